// A port that does not open: the message naming the port, its device and
// the system's reason with a hint for the usual causes, shown once at start
// and after the Port dialog, the status line saying so, and the program
// running on.  Real failures on pseudo-terminals and missing paths; the
// permission case only as text, since these tests may run as root.
#include "shell/portfail.h"

#include "platform/pmtest.h"
#include "resources/ids.h"
#include "shell/corvane.h"
#include "tests/ptyline.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/file.h>
#include <vector>

namespace {

bool has(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

TEST(PortFailureText, NamesPortDeviceReasonAndTheHintForTheCause)
{
    const std::string conf = "/home/user/ports.conf";
    const struct {
        int n;
        const char *device;
        int err;
        std::vector<std::string> present, absent;
    } cases[] = {
        {0, "/dev/ttyUSB0", ENOENT,
         {"COM1 (/dev/ttyUSB0)", "No such file or directory", conf, "COM1 = /dev/ttyUSB0"}, {"dialout"}},
        {1, "/dev/ttyS1", EIO, {"COM2 (/dev/ttyS1)", "Input/output error", conf, "COM2 = "}, {"dialout"}},
        {3, "/dev/ttyACM0", EACCES,
         {"COM4 (/dev/ttyACM0)", "Permission denied", "dialout group", "sudo usermod -aG dialout $USER",
          "log out and in again"},
         {conf}},
        {2, "/dev/ttyS2", EBUSY, {"COM3 (/dev/ttyS2)", "Device or resource busy", "Another program"},
         {conf, "dialout"}},
        {9, "/dev/x", EINVAL, {"COM1 (/dev/x)", "Invalid argument"}, {"\n", conf, "dialout", "Another"}},
    };
    for (const auto &c : cases) {
        std::string text = port_failure_text(c.n, c.device, c.err, conf);
        SCOPED_TRACE(text);
        for (const auto &p : c.present)
            EXPECT_TRUE(has(text, p)) << p;
        for (const auto &a : c.absent)
            EXPECT_FALSE(has(text, a)) << a;
    }
}

// The program started as a user starts it, with a ports.conf written by
// each test.
class PortFailure : public ::testing::Test {
protected:
    void SetUp() override
    {
        pmtest::shownMessageBoxes().clear();
        remove("CORVANE.INI");
    }
    void TearDown() override
    {
        corvane_stop();
        vs = vscreen();
        remove("CORVANE.INI");
        remove("ports.conf");
        QMSG q;
        while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE))
            ;
    }
    void start()
    {
        client = corvane_start();
        ASSERT_NE(client, 0u);
        frame = WinQueryWindow(client, QW_PARENT);
    }
    void command(USHORT id) { WinSendMsg(client, WM_COMMAND, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_MENU, 0)); }
    // Runs the loop until n boxes have been shown, then a little longer so
    // that one more would show too.
    void run_for_boxes(size_t n)
    {
        pmtest::runUntil([n] { return pmtest::shownMessageBoxes().size() >= n; }, 3000);
        pmtest::runUntil([] { return false; }, 300);
    }
    // The one box shown; fails unless exactly one was.
    std::string the_box()
    {
        const auto &boxes = pmtest::shownMessageBoxes();
        EXPECT_EQ(boxes.size(), 1u);
        if (boxes.empty())
            return {};
        EXPECT_EQ(boxes[0].title, "Corvane");
        EXPECT_EQ(boxes[0].style, (ULONG)(MB_OK | MB_ICONEXCLAMATION));
        return boxes[0].text;
    }
    std::string title() { return pmtest::windowTitle(frame); }
    std::string missing() { return (std::filesystem::current_path() / "no-such-tty").string(); }
    std::string conf() { return (std::filesystem::current_path() / "ports.conf").string(); }

    HWND client = 0, frame = 0;
};

TEST_F(PortFailure, StartOnAMissingDeviceSaysSoOnceAndRunsOn)
{
    std::ofstream("ports.conf") << "COM1 = " << missing() << "\n";
    pmtest::answerMessageBox(MBID_OK);
    start();
    run_for_boxes(1);
    std::string text = the_box();
    EXPECT_TRUE(has(text, "COM1")) << text;
    EXPECT_TRUE(has(text, missing())) << text;
    EXPECT_TRUE(has(text, "No such file or directory")) << text;
    EXPECT_TRUE(has(text, conf())) << text;

    EXPECT_EQ(cp.GetStatus(), 0);
    EXPECT_TRUE(has(title(), "COM1:9600,NONE,8,1 NOT OPEN |")) << title();
    // Still taking commands.
    ASSERT_TRUE(WinIsWindow(hab, client));
    command(IDM_ANSI);
    EXPECT_EQ(vs.terminal_type, TT_ANSI);
    EXPECT_TRUE(has(title(), "| ANSI |")) << title();
}

TEST_F(PortFailure, StartWithSettingsOnAPortHeldByAnotherProgramSaysSoOnce)
{
    // A settings file from an earlier run picks COM2, which loading opens.
    std::vector<char> ini(628, 0);
    ini[28] = 1;
    std::ofstream("CORVANE.INI", std::ios::binary).write(ini.data(), (std::streamsize)ini.size());
    PtyLine com2;
    std::ofstream("ports.conf") << "COM2 = " << com2.path << "\n";
    int holder = open(com2.path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);

    pmtest::answerMessageBox(MBID_OK);
    start();
    run_for_boxes(1);
    std::string text = the_box();
    EXPECT_TRUE(has(text, "COM2 (" + com2.path + ")")) << text;
    EXPECT_TRUE(has(text, strerror(EBUSY))) << text;
    EXPECT_TRUE(has(text, "Another program")) << text;
    EXPECT_TRUE(has(title(), "COM2:9600,NONE,8,1 NOT OPEN |")) << title();
    close(holder);
}

TEST_F(PortFailure, PortDialogOnAnUnopenablePortSaysSoAndAWorkingOneClearsIt)
{
    PtyLine com1;
    std::ofstream("ports.conf") << "COM1 = " << com1.path << "\nCOM2 = " << missing() << "\n";
    start();
    run_for_boxes(0);
    EXPECT_TRUE(pmtest::shownMessageBoxes().empty());
    EXPECT_FALSE(has(title(), "NOT OPEN")) << title();

    auto choose_port = [](LONG index, USHORT button) {
        pmtest::onDialog(4, [=](HWND d) {
            WinSendDlgItemMsg(d, 100, SPBM_SETCURRENTVALUE, MPFROMLONG(index), nullptr);
            WinPostMsg(d, WM_COMMAND, MPFROMSHORT(button), MPFROM2SHORT(CMDSRC_PUSHBUTTON, 0));
        });
    };
    choose_port(1, DID_OK);
    pmtest::answerMessageBox(MBID_OK);
    command(IDM_PORT);
    std::string text = the_box();
    EXPECT_TRUE(has(text, "COM2 (" + missing() + ")")) << text;
    EXPECT_TRUE(has(text, "No such file or directory")) << text;
    EXPECT_TRUE(has(title(), "COM2:9600,NONE,8,1 NOT OPEN |")) << title();

    // Escape reopens nothing and so reports nothing again.
    choose_port(0, DID_CANCEL);
    command(IDM_PORT);
    EXPECT_EQ(pmtest::shownMessageBoxes().size(), 1u);

    choose_port(0, DID_OK);
    command(IDM_PORT);
    EXPECT_EQ(pmtest::shownMessageBoxes().size(), 1u);
    EXPECT_EQ(cp.GetStatus(), 1);
    EXPECT_TRUE(has(title(), "COM1:9600,NONE,8,1 |")) << title();
}

TEST_F(PortFailure, ADeviceThatGoesAwayShowsOnTheStatusLine)
{
    PtyLine com1;
    std::ofstream("ports.conf") << "COM1 = " << com1.path << "\n";
    start();
    ASSERT_EQ(cp.GetStatus(), 1);
    close(com1.master);
    com1.master = -1;
    EXPECT_TRUE(pmtest::runUntil([this] { return has(title(), "NOT OPEN"); }, 3000)) << title();
    EXPECT_TRUE(pmtest::shownMessageBoxes().empty());
}

}  // namespace
