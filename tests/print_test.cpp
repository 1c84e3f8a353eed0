// Printing: the pass-through recogniser and the screen and page prints as
// the jobs they make, then the real main window printing through CUPS to a
// PDF printer (tests/helpers/cups_setup makes one the default), read back
// with pdftotext and pdftoppm, and the paths with no printer.
#include "peer.h"
#include "term_fixture.h"
#include "tests/main_window.h"
#include "tests/screen_text.h"

#include "platform/print.h"
#include "resources/ids.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <pwd.h>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;
// A std::string rather than a literal, so + joins it to the pieces that follow and a hex digit
// after it cannot be swallowed into the \x escape.
const std::string E = "\x1b";

// An empty subclass, there to give these tests a suite name of their own on top of the shared
// terminal fixture.
class Passthrough : public term::Term {};

TEST_F(Passthrough, OnlyTheWholeEndSequenceEndsIt)
{
    // While printing goes on nothing reaches the screen, so the first two cases start and finish
    // at 3, 3 and the lookalike sequence shows up in the printed text. In the third, the first ESC
    // is data and the second begins the real end, so "ok" moves the column from 3 to 5. In the
    // fourth just "z" is displayed, ending at column 4.
    check(TT_ANSI, {
        {"ESC [ 4 i is printed and printing goes on", 3, 3, E + "[5i" + "a" + E + "[4i" + "b", 3, 3,
         -1, {}, 0, 1, "a\x1b[4ib"},
        {"ESC [ 4 ; 8 i is printed and printing goes on", 3, 3, E + "[5i" + E + "[4;8i" + "c", 3, 3,
         -1, {}, 0, 1, "\x1b[4;8ic"},
        {"ESC ESC [ 4 ; 7 i prints one ESC and ends", 3, 3, E + "[5i" + E + E + "[4;7i" + "ok", 5, 3,
         -1, {{3, 3, "ok"}}, 0, 0, "\x1b"},
        {"the end may come in pieces over many calls", 3, 3, E + "[5ixy" + E + "[4" + ";7" + "iz", 4,
         3, -1, {{3, 3, "z"}}, 0, 0, "xy"},
    });
}

TEST_F(Passthrough, EachPassThroughIsOneTextJob)
{
    // Both pass-throughs arrive in one feed with nothing between them, so a job left open at the
    // first end sequence would show up as a single "onetwo".
    feed(E + "[5i" + "one" + E + "[4;7i" + E + "[5i" + "two" + E + "[4;7i");
    auto &jobs = pmtest::spooledJobs();
    ASSERT_EQ(jobs.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(jobs[i].title, "text");
        EXPECT_TRUE(jobs[i].ended);
        EXPECT_EQ(jobs[i].format, "application/octet-stream") << "raw: the spooler types it";
    }
    EXPECT_EQ(jobs[0].data, "one");
    EXPECT_EQ(jobs[1].data, "two");
}

TEST_F(Passthrough, AResetEndsTheJobWithWhatCameSoFar)
{
    feed(E + "[5i" + "half");
    ASSERT_EQ(v.transparent_mode, 1);
    // No end sequence arrives; the flags are set by hand, and the feed of "x" is the one call that
    // can act on them before the job is checked. Finding "x" at the top left shows that it went to
    // the screen and not into the job.
    v.transparent_mode = 0;
    v.terminal_reset = 1;
    feed("x");
    auto &jobs = pmtest::spooledJobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_TRUE(jobs[0].ended);
    EXPECT_EQ(jobs[0].data, "half");
    EXPECT_EQ(v.screen[0][0], 'x');
}

TEST_F(Passthrough, TextScreenPrintsTwentyFiveLinesOfEighty)
{
    pristine(TT_DUMB);
    v.gotoxy(0, 0);
    feed("first line");
    // Copies exactly 80 bytes, 79 dashes and a plus, without the terminating NUL. Writing the row
    // directly keeps cursor movement out of the test, and the plus shows whether the last column
    // gets printed.
    memcpy(v.screen[24], (std::string(79, '-') + "+").data(), 80);  // the last row full
    v.prtscrtxt(hab);
    auto &jobs = pmtest::spooledJobs();
    ASSERT_EQ(jobs.size(), 1u);
    const std::string &d = jobs[0].data;
    // Each row takes 80 characters plus CR LF, so row 24 starts at byte 24 * 82 = 1968 and the
    // whole job is 2050 bytes. Blanks at the end of a row are kept, not trimmed.
    ASSERT_EQ(d.size(), 25u * 82);
    for (int row = 0; row < 25; ++row) {
        EXPECT_EQ(d.substr(row * 82 + 80, 2), "\r\n") << row;
        EXPECT_EQ(d.substr(row * 82, 80), std::string((const char *)v.screen[row], 80)) << row;
    }
    EXPECT_EQ(d.substr(0, 10), "first line");
    EXPECT_EQ(d.substr(24 * 82, 80), std::string(79, '-') + "+");
}

// Width and height of a PNG, from its header.
std::pair<long, long> png_size(const std::string &png)
{
    // Reads four bytes, highest first: 00 00 03 20 gives 800. The casts to unsigned char stop
    // bytes from 0x80 up being sign-extended and spoiling the sum.
    auto be = [&](size_t at) {
        return ((long)(unsigned char)png[at] << 24) | ((long)(unsigned char)png[at + 1] << 16) |
               ((long)(unsigned char)png[at + 2] << 8) | (long)(unsigned char)png[at + 3];
    };
    // The length is tested first, which keeps compare and the reads below inside the string. Width
    // is at byte 16 and height at 20, after the 8-byte signature and the length and type of the
    // first chunk.
    if (png.size() < 24 || png.compare(1, 3, "PNG") != 0)
        return {0, 0};
    return {be(16), be(20)};
}

TEST_F(Passthrough, GraphicsPageIsAnImageAsWideAsThePageIsHigh)
{
    pristine(TT_TEK4010);
    feed("\x1d" + std::string("!r\"[7g>U"));
    v.prtscrtek(hab, client);
    auto &jobs = pmtest::spooledJobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].title, "graphics");
    EXPECT_EQ(jobs[0].format, "image/png");
    RECTL r;
    WinQueryWindowRect(client, &r);
    long W = r.xRight - r.xLeft + 1, H = r.yTop - r.yBottom + 1;
    PRDEVINFO device;
    ASSERT_TRUE(SplQueryDefaultDevice(&device));
    // Opens a queued device context of its own on the default printer, just to ask the page height
    // that the image's width is compared with.
    DEVOPENSTRUC dop{device.szLogAddress, device.szDriverName, nullptr, "PM_Q_RAW", ""};
    HDC printer = DevOpenDC(hab, OD_QUEUED, "*", 5, &dop, 0);
    LONG P = 0;
    DevQueryCaps(printer, CAPS_HEIGHT, 1, &P);
    DevCloseDC(printer);
    ASSERT_GT(P, 0);
    auto [w, h] = png_size(jobs[0].data);
    EXPECT_EQ(w, P);
    // The image keeps the window's proportions. Multiplying before dividing matters in integers:
    // with P 3000, W 800 and H 600 this is 2250, while H / W taken first would be 0.
    EXPECT_EQ(h, P * H / W);
}

// ---- through CUPS ---------------------------------------------------------------

fs::path pdf_dir()
{
    // The home directory comes from the password database by user id, so a changed HOME does not
    // move the search.
    return fs::path(getpwuid(getuid())->pw_dir) / "PDF";
}

std::set<fs::path> pdfs()
{
    std::set<fs::path> all;
    std::error_code ec;
    // With the error code, a directory that does not exist yet yields an empty set instead of an
    // exception.
    for (const auto &e : fs::directory_iterator(pdf_dir(), ec))
        all.insert(e.path());
    return all;
}

// The first page of a PDF as grey pels (a PGM), empty when it does not read (yet).
std::string page_image(const fs::path &pdf, int dpi = 40)
{
    return peer::commandOutput("pdftoppm -r " + std::to_string(dpi) + " -gray -f 1 -l 1 '" + pdf.string() +
                               "' 2>/dev/null");
}

// A PDF made since `before` by a job titled `title` (cups-pdf names the file
// from the title) that holds what `wanted` says, once it reads whole.
fs::path new_pdf(const std::set<fs::path> &before, const std::string &title,
                 const std::function<bool(const fs::path &)> &wanted)
{
    fs::path found;
    // Polls for up to 30 seconds, since the spooler writes the file in its own time; on a timeout
    // the path returned is empty. The rfind from position 0 is a prefix test, so "text" accepts
    // "text-job.pdf". A file pdfinfo cannot read yet is passed over and tried again on the next
    // round, and `wanted` runs only on one it can.
    pmtest::runUntil([&] {
        for (const fs::path &p : pdfs()) {
            if (before.count(p) || p.filename().string().rfind(title, 0) != 0)
                continue;
            if (system(("pdfinfo '" + p.string() + "' >/dev/null 2>&1").c_str()) == 0 && wanted(p)) {
                found = p;
                return true;
            }
        }
        return false;
    }, 30000);
    return found;
}

// The page the spooler makes of these bytes printed with lp: the text filter
// embeds its font without a Unicode map, so pdftotext cannot read the text
// back, but the same text renders to the same page.
std::string reference_page(const std::string &bytes)
{
    static int n;
    // Process id and counter together keep titles apart between calls and between test programs
    // running at once, so the prefix test in new_pdf finds this job's file.
    std::string title = "corvane-reference-" + std::to_string(getpid()) + "-" + std::to_string(++n);
    std::ofstream(title, std::ios::binary) << bytes;
    // The snapshot has to come before lp, or a quickly made PDF would count as an old one.
    auto before = pdfs();
    peer::commandOutput("lp -t " + title + " " + title + " >/dev/null 2>&1");
    fs::path pdf = new_pdf(before, title, [](const fs::path &) { return true; });
    if (pdf.empty())
        return "";
    std::string page = page_image(pdf);
    fs::remove(pdf);
    fs::remove(title);
    return page;
}

class Window : public MainWindow {
protected:
    // The window is taken down first, then PRINTER is removed so that NoPrinter's setting does not
    // leak into later tests in the same process.
    void TearDown() override
    {
        MainWindow::TearDown();
        unsetenv("PRINTER");
    }
};

class Cups : public Window {
protected:
    // Runs once before the suite's first test, and the helper is tried only as root. Its result is
    // ignored because SetUp looks for a usable printer itself.
    static void SetUpTestSuite()
    {
        if (getuid() == 0)
            (void)system(CUPS_SETUP " >/dev/null 2>&1");
    }
    // Checks the printer before starting the window. A skip returns from here at once, yet
    // GoogleTest still calls TearDown afterwards, so that has to cope with a window that was not
    // started.
    void SetUp() override
    {
        PRDEVINFO info;
        if (!SplQueryDefaultDevice(&info))
            GTEST_SKIP() << "no CUPS scheduler with a default destination answers here; "
                            "tests/helpers/cups_setup (run by .ci/run) starts one";
        if (std::string(info.szDriverName).find("CUPS-PDF") == std::string::npos)
            GTEST_SKIP() << "the default destination " << info.szLogAddress
                         << " is not a cups-pdf printer; tests/helpers/cups_setup makes one";
        Window::SetUp();
    }
};

TEST_F(Cups, PassThroughLandsAsAPdfWithTheTextSent)
{
    choose(IDM_ANSI);
    auto before = pdfs();
    const std::string job = "Quarterly report\r\nline two of the print job\r\n";
    send(E + "[5i" + job + E + "[4;7i" + "back on screen");
    EXPECT_EQ(vs.transparent_mode, 0);
    EXPECT_EQ(screen_row(0).substr(0, 14), "back on screen") << "the job's text never reaches the screen";
    std::string expected = reference_page(job);
    ASSERT_FALSE(expected.empty()) << "lp made no reference PDF";
    // Pages are compared as rendered images, byte for byte. The reference PDF is also newer than
    // `before`, but its title starts with "corvane-reference-", so it cannot be taken for the
    // "text" job.
    fs::path pdf = new_pdf(before, "text", [&](const fs::path &p) { return page_image(p) == expected; });
    EXPECT_FALSE(pdf.empty()) << "no PDF of the pass-through text in " << pdf_dir();
    std::error_code ignored;
    fs::remove(pdf, ignored);
}

TEST_F(Cups, TextPrtScrLandsAsAPdfOfTheScreen)
{
    send("alpha bravo charlie\r\n\r\n  delta echo\r\n");
    // Rows are collected before printing and joined with CR LF, the layout the text print uses, so
    // lp gets the same bytes to render.
    std::string screen;
    for (int r = 0; r < 25; ++r)
        screen += screen_row(r) + "\r\n";
    ASSERT_EQ(screen.substr(0, 19), "alpha bravo charlie");
    auto before = pdfs();
    choose(IDM_PRTSCR);
    std::string expected = reference_page(screen);
    ASSERT_FALSE(expected.empty()) << "lp made no reference PDF";
    fs::path pdf = new_pdf(before, "text", [&](const fs::path &p) { return page_image(p) == expected; });
    EXPECT_FALSE(pdf.empty()) << "no PDF of the screen's text in " << pdf_dir();
    std::error_code ignored;
    fs::remove(pdf, ignored);
}

TEST_F(Cups, GraphicsPrtScrLandsAsAPageWithThePlot)
{
    choose(IDM_TEK4010);
    // A frame round the plot area and one diagonal.
    std::string frame = "\x1d" + std::string("!`!@") + "!`>_" + "8`>_" + "8`!@" + "!`!@" + "8`>_";
    send(E + "\f" + frame);
    auto before = pdfs();
    choose(IDM_PRTSCR);
    // There is no reference page for the plot, so a new readable PDF with the right title is
    // accepted here and its pels are judged below.
    fs::path pdf = new_pdf(before, "graphics", [](const fs::path &) { return true; });
    ASSERT_FALSE(pdf.empty()) << "no PDF from PrtScr in graphics mode in " << pdf_dir();
    std::string info = peer::commandOutput("pdfinfo '" + pdf.string() + "'");
    EXPECT_NE(info.find("Pages:           1\n"), std::string::npos) << info;
    // The page as grey pels: some dark ink, most of it paper.
    std::string pgm = page_image(pdf, 30);
    ASSERT_GT(pgm.size(), 100u);
    std::istringstream in(pgm);
    std::string magic;
    int w = 0, h = 0, max = 0;
    in >> magic >> w >> h >> max;
    // Takes exactly the one whitespace byte that ends the PGM header. The pels are then read
    // unformatted, because >> would drop those whose value happens to be a space or newline.
    in.get();
    std::string pels((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(magic, "P5");
    ASSERT_EQ(pels.size(), (size_t)w * h);
    size_t dark = 0;
    // Unsigned char is needed: as signed values, light pels of 128 and up would be negative and
    // count as dark.
    for (unsigned char c : pels)
        dark += c < 128;
    // The bounds are loose on purpose of rendering differences: of 84150 pels, more than 84 and
    // fewer than 16830 must be dark. An empty page fails the first and an inverted one the second.
    EXPECT_GT(dark, pels.size() / 1000) << "the plot's lines print dark";
    EXPECT_LT(dark, pels.size() / 5) << "the background prints light";
    std::error_code ignored;
    fs::remove(pdf, ignored);
}

// With CUPS or without: a default destination the spooler does not know is
// no printer at all.
class NoPrinter : public Window {
protected:
    void SetUp() override
    {
        // Set before the window starts, so the program meets the unknown destination from its
        // first look for a printer.
        setenv("PRINTER", "corvane-no-such-printer", 1);
        Window::SetUp();
    }
};

TEST_F(NoPrinter, PassThroughStillEndsAndSaysSoOnce)
{
    choose(IDM_ANSI);
    size_t boxes = pmtest::shownMessageBoxes().size();
    pmtest::answerMessageBox(MBID_OK);
    // The ESC [ 4 i in the middle does not end the pass-through, so "more" is discarded with "lost
    // data" and only "output returns" is displayed. One box is expected for the whole
    // pass-through, not one per piece.
    send(E + "[5i" + "lost data" + E + "[4i" + "more" + E + "[4;7i" + "output returns");
    EXPECT_EQ(vs.transparent_mode, 0);
    EXPECT_EQ(screen_row(0).substr(0, 14), "output returns");
    ASSERT_EQ(pmtest::shownMessageBoxes().size(), boxes + 1);
    EXPECT_NE(pmtest::shownMessageBoxes().back().text.find("no default printer"), std::string::npos);

    EXPECT_EQ(vs.printer_exists, 0);
    EXPECT_STREQ(vs.logprtname, "");

    // A screen print with no printer prints nothing and says nothing.
    choose(IDM_PRTSCR);
    // The count is still one above the starting value, the box from the pass-through, so the
    // screen print added none.
    EXPECT_EQ(pmtest::shownMessageBoxes().size(), boxes + 1);
    EXPECT_EQ(vs.printer_exists, 0);
}

}  // namespace
