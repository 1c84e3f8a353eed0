// Copy ALL through the desktop clipboard: the real main window on an X
// server of its own (Xvfb), read back by xclip as another program would, the
// text screen as UTF-8 and the graphics page as an image.
#include "resources/ids.h"
#include "tests/main_window.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

pid_t xvfb;

// Runs a program to its end while our message loop runs, so that we can
// answer its requests for the clipboard; returns what it wrote.
std::string output_of(std::vector<std::string> args)
{
    int fds[2];
    if (pipe(fds) != 0)
        return "";
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    std::string out;
    int status = 0;
    bool done = false;
    pmtest::runUntil([&] {
        char buf[65536];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof buf)) > 0)
            out.append(buf, (size_t)n);
        if (!done && waitpid(pid, &status, WNOHANG) == pid)
            done = true;
        return done && n == 0;
    }, 10000);
    if (!done) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    close(fds[0]);
    return out;
}

std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> all;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        all.push_back(l);
    return all;
}

// Characters of a UTF-8 string.
size_t code_points(const std::string &s)
{
    size_t n = 0;
    for (unsigned char c : s)
        n += (c & 0xC0) != 0x80;
    return n;
}

class Clipboard : public MainWindow {
protected:
    // An X server of our own, before the program's first window.
    static void SetUpTestSuite()
    {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        xvfb = fork();
        if (xvfb == 0) {
            close(fds[0]);
            std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
                   "1280x1024x24", (char *)nullptr);
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb (Debian xvfb) did not start";
        setenv("DISPLAY", (":" + number).c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    }
    static void TearDownTestSuite()
    {
        if (xvfb > 0) {
            kill(xvfb, SIGTERM);
            waitpid(xvfb, nullptr, 0);
        }
    }
};

TEST_F(Clipboard, TextIsTwentyFiveLinesOfUtf8)
{
    // Code page 437: a double box, a shade and an accented letter.
    send("Menu \xC9\xCD\xCD\xBB \xB1 caf\x82\r\n\r\nlast");
    choose(IDM_COPY_ALL);
    std::string text = output_of({"xclip", "-o", "-selection", "clipboard"});
    std::vector<std::string> rows = lines(text);
    ASSERT_EQ(rows.size(), 25u) << text;
    for (const std::string &r : rows)
        EXPECT_EQ(code_points(r), 80u) << r;
    EXPECT_EQ(rows[0], "Menu \u2554\u2550\u2550\u2557 \u2592 caf\u00e9" + std::string(64, ' '));
    EXPECT_EQ(rows[1], std::string(80, ' '));
    EXPECT_EQ(rows[2].substr(0, 4), "last");
    EXPECT_EQ(text.find('\r'), std::string::npos) << "Linux line ends";
}

// A 24- or 32-bit BMP's pel at (x, y), y from the bottom: true when dark.
struct Bmp {
    std::string data;
    long width = 0, height = 0, bits = 0, offset = 0;
    explicit Bmp(std::string d) : data(std::move(d))
    {
        auto le = [&](size_t at, int n) {
            long v = 0;
            for (int i = n - 1; i >= 0; --i)
                v = v << 8 | (unsigned char)data[at + i];
            return v;
        };
        if (data.size() < 54 || data.compare(0, 2, "BM") != 0)
            return;
        offset = le(10, 4);
        width = le(18, 4);
        height = le(22, 4);
        bits = le(28, 2);
    }
    bool dark(long x, long y) const
    {
        long stride = (bits * width + 31) / 32 * 4;
        size_t at = (size_t)(offset + y * stride + x * bits / 8);
        return (unsigned char)data[at] < 128;
    }
};

TEST_F(Clipboard, GraphicsIsThePageAsAnImage)
{
    choose(IDM_TEK4010);
    // A horizontal line at y 400 from x 100 to 600.
    send("\x1b\x0c\x1d" + std::string(",p#D") + ",p2X");
    choose(IDM_COPY_ALL);
    std::string targets = output_of({"xclip", "-o", "-selection", "clipboard", "-t", "TARGETS"});
    EXPECT_NE(targets.find("image/png"), std::string::npos) << targets;

    RECTL r;
    WinQueryWindowRect(client, &r);
    long W = r.xRight - r.xLeft + 1, H = r.yTop - r.yBottom + 1;
    std::string png = output_of({"xclip", "-o", "-selection", "clipboard", "-t", "image/png"});
    ASSERT_GT(png.size(), 24u);
    ASSERT_EQ(png.substr(1, 3), "PNG");
    auto be = [&](size_t at) {
        return (long)(unsigned char)png[at] << 24 | (long)(unsigned char)png[at + 1] << 16 |
               (long)(unsigned char)png[at + 2] << 8 | (long)(unsigned char)png[at + 3];
    };
    EXPECT_EQ(be(16), W) << "as wide as the window";
    EXPECT_EQ(be(20), H);

    // The pels, through the uncompressed form the clipboard also offers.
    Bmp bmp(output_of({"xclip", "-o", "-selection", "clipboard", "-t", "image/bmp"}));
    ASSERT_EQ(bmp.width, W);
    ASSERT_GE(bmp.bits, 24);
    long y = H * 400 / 1024, x0 = W * 100 / 1024, x1 = W * 600 / 1024;
    for (long x = x0; x <= x1; ++x)
        EXPECT_TRUE(bmp.dark(x, y)) << "ink on the line at " << x;
    long dark = 0;
    for (long yy = 0; yy < bmp.height; ++yy)
        for (long x = 0; x < bmp.width; ++x)
            dark += bmp.dark(x, yy);
    EXPECT_EQ(dark, x1 - x0 + 1) << "paper everywhere else";
}

}  // namespace
