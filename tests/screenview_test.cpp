// Scrollback, selection and paste in the real main window under a private
// X server, with COM1 on a pseudo-terminal: what the history holds, where
// the view goes on keys, the wheel and output, what a selection puts on the
// desktop's clipboard and primary selection, and what a paste sends.
#include "shell/capture.h"
#include "shell/corvane.h"
#include "shell/settings.h"

#include "platform/pmtest.h"
#include "resources/ids.h"
#include "tests/cell_metrics.h"
#include "tests/main_window.h"
#include "tests/ptyline.h"
#include "tests/xvfb.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

const auto *x_server = ::testing::AddGlobalTestEnvironment(new PrivateX);

class ScreenView : public MainWindow {
protected:
    void SetUp() override
    {
        MainWindow::SetUp();
        FONTMETRICS fm = cell_metrics(vs, client);
        W = fm.lMaxCharInc;
        H = fm.lMaxBaselineExt;
    }
    void TearDown() override
    {
        MainWindow::TearDown();
        asciisend_mode = 0;
    }
    // Bytes from the host, shown once the screen holds the last line of them.
    void host(const std::string &bytes, const char *last)
    {
        ASSERT_EQ(write(line.master, bytes.data(), bytes.size()), (ssize_t)bytes.size());
        ASSERT_TRUE(pmtest::runUntil([&] { return shown(last); }, 5000)) << last;
    }
    static bool shown(const char *text)
    {
        for (int r = 0; r < 25; ++r)
            if (memmem(vs.screen[r], 80, text, strlen(text)))
                return true;
        return false;
    }
    std::string view_row(int row) const
    {
        const UCHAR *c = vs.line_chars(vs.view_line(row));
        std::string s = c ? std::string((const char *)c, 80) : "";
        return s.substr(0, s.find_last_not_of(' ') + 1);
    }
    // The middle of the cell the view shows at a row and column, in pels from the top left.
    void mouse(pmtest::Mouse a, int row, int col) { pmtest::mouse(client, a, col * W + W / 2, row * H + H / 2); }
    void drag(int row0, int col0, int row1, int col1)
    {
        mouse(pmtest::Mouse::Press, row0, col0);
        mouse(pmtest::Mouse::Move, row1, col1);
        mouse(pmtest::Mouse::Release, row1, col1);
        pmtest::runUntil([] { return false; }, 50);
    }
    void numbered_lines(int n)
    {
        std::string text;
        char l[16];
        for (int i = 1; i <= n; ++i) {
            snprintf(l, sizeof l, "line %03d\r\n", i);
            text += l;
        }
        snprintf(l, sizeof l, "line %03d", n);
        host(text, l);
    }

    // The next progress window, in progress (a hook only where one comes:
    // a hook left waiting would outlive the test).
    void watch_progress()
    {
        pmtest::onDialog(9, [this](HWND d) { progress = d; });
    }

    HWND progress = 0;
    LONG W = 0, H = 0;
};

TEST_F(ScreenView, HistoryKeepsWhatScrolledOffAndTheViewReturnsOnAKeyOrOutput)
{
    numbered_lines(100);
    // 100 lines and the empty one after them: 76 went over the top, oldest first.
    ASSERT_EQ(vs.scrollback.size(), 76);
    for (int i = 0; i < 76; ++i) {
        char l[16];
        snprintf(l, sizeof l, "line %03d", i + 1);
        ASSERT_EQ(std::string((const char *)vs.scrollback.chars(i), 8), l);
    }
    EXPECT_EQ(view_row(0), "line 077");

    pmtest::typeKeys(client, "Shift+PgUp");
    pmtest::runUntil([] { return vs.view_back == 24; }, 2000);
    EXPECT_EQ(vs.view_back, 24);
    EXPECT_EQ(view_row(0), "line 053");
    EXPECT_EQ(view_row(23), "line 076");
    EXPECT_EQ(view_row(24), "line 077") << "the screen's top row under the history";
    // The marker in the top right corner: pale grey behind dark text.
    pmtest::Pixels px = pmtest::pixels(client);
    ASSERT_GT(px.width, 0);
    EXPECT_EQ(px.index[(size_t)(H - 1) * (size_t)px.width + (size_t)px.width - 1], 7) << "marker";
    pmtest::typeKeys(client, "Shift+PgUp");
    pmtest::typeKeys(client, "Shift+PgUp");
    pmtest::typeKeys(client, "Shift+PgUp");
    pmtest::runUntil([] { return false; }, 100);
    EXPECT_EQ(vs.view_back, 76) << "no further back than the history goes";
    EXPECT_EQ(view_row(0), "line 001");
    pmtest::typeKeys(client, "Shift+PgDown");
    pmtest::runUntil([] { return vs.view_back == 52; }, 2000);
    EXPECT_EQ(vs.view_back, 52);

    // A modifier alone stays in the history; a key for the line comes back.
    pmtest::typeKeys(client, "Shift");
    pmtest::runUntil([] { return false; }, 50);
    EXPECT_EQ(vs.view_back, 52);
    pmtest::typeKeys(client, "x");
    pmtest::runUntil([] { return vs.view_back == 0; }, 2000);
    EXPECT_EQ(vs.view_back, 0);
    EXPECT_EQ(line.read(1), "x");
    px = pmtest::pixels(client);
    EXPECT_NE(px.index[(size_t)(H - 1) * (size_t)px.width + (size_t)px.width - 1], 7) << "marker gone";

    // The wheel, three lines a notch; then output brings the view back.
    mouse(pmtest::Mouse::WheelUp, 10, 10);
    mouse(pmtest::Mouse::WheelUp, 10, 10);
    mouse(pmtest::Mouse::WheelDown, 10, 10);
    pmtest::runUntil([] { return false; }, 100);
    EXPECT_EQ(vs.view_back, 3);
    host("new output\r\n", "new output");
    EXPECT_EQ(vs.view_back, 0);
    EXPECT_EQ(vs.scrollback.size(), 77);
}

TEST_F(ScreenView, SelectionGoesToClipboardAndPrimaryAsUtf8)
{
    // Box drawing and accented letters in code page 437.
    host("\xC9\xCD\xCD\xBB caf\x82 na\x8Bve\r\n\xC8\xCD\xCD\xBC \x84rger\r\n", "rger");
    int top = vs.cury - 2;
    drag(top, 2, top + 1, 3);
    const std::string across = "\u2550\u2557 caf\u00e9 na\u00efve\n\u255a\u2550\u2550\u255d";
    EXPECT_EQ(xclip("clipboard"), across);
    EXPECT_EQ(xclip("primary"), across);

    // A double click takes a word, a triple click the line.
    mouse(pmtest::Mouse::Press, top, 8);
    mouse(pmtest::Mouse::Release, top, 8);
    mouse(pmtest::Mouse::Press, top, 8);
    mouse(pmtest::Mouse::Release, top, 8);
    pmtest::runUntil([] { return false; }, 50);
    EXPECT_EQ(xclip("clipboard"), "caf\u00e9");
    mouse(pmtest::Mouse::Press, top, 8);
    mouse(pmtest::Mouse::Release, top, 8);
    pmtest::runUntil([] { return false; }, 50);
    EXPECT_EQ(xclip("primary"), "\u2554\u2550\u2550\u2557 caf\u00e9 na\u00efve");
}

TEST_F(ScreenView, SelectionReachesIntoTheHistory)
{
    numbered_lines(60);
    mouse(pmtest::Mouse::WheelUp, 0, 0);  // three lines back: row 0 shows line 034
    pmtest::runUntil([] { return vs.view_back == 3; }, 2000);
    ASSERT_EQ(view_row(0), "line 034");
    drag(0, 5, 4, 7);  // from "034" in the history to "038" on the screen
    EXPECT_EQ(xclip("clipboard"), "034\nline 035\nline 036\nline 037\nline 038");
    EXPECT_EQ(vs.view_back, 3) << "selecting leaves the view where it is";
}

TEST_F(ScreenView, PasteGoesOutPacedWithLineEndsAsCrAndCharactersCp437LacksDropped)
{
    asciisend_pacing = 0;
    // 10 000 characters of lines ending LF and CR LF, with a character code
    // page 437 lacks in each, and accented letters that it has.
    std::string text, expected;
    for (int i = 0; expected.size() < 10000; ++i) {
        char l[64];
        snprintf(l, sizeof l, "%04d caf", i);
        text += l + std::string("\u00e9 \u20ac") + (i % 2 ? "\r\n" : "\n");
        expected += l + std::string("\x82 ") + "\r";
    }
    xclip("clipboard", &text);
    watch_progress();
    ASSERT_TRUE(pmtest::chooseMenu(menu, IDM_PASTE));
    ASSERT_TRUE(pmtest::runUntil([] { return asciisend_mode == 1; }, 3000));
    EXPECT_EQ(pmtest::text(WinWindowFromID(progress, 1000)), "Paste");

    // Each tick sends its share: drive the ticks ourselves and count what
    // each one sent.
    std::string got;
    int ticks = 0, most = 0;
    while (asciisend_mode && ticks < 2000) {
        int before = capture_bytecount;
        WinSendMsg(client, WM_TIMER, MPFROMSHORT(1), nullptr);
        ++ticks;
        most = std::max(most, capture_bytecount - before);
        got += line.read(64, 0);
    }
    got += line.read(expected.size() - got.size(), 2000);
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected) << "the paste arrives byte for byte";
    EXPECT_EQ(most, 10) << "ten bytes a tick, as an unpaced ASCII send";
    EXPECT_GE(ticks, (int)expected.size() / 10);
}

TEST_F(ScreenView, StopEndsAPasteAndTheMiddleButtonPastesThePrimarySelection)
{
    asciisend_pacing = 3;
    std::string text = "primary text that is long enough to be stopped";
    xclip("primary", &text);
    watch_progress();
    mouse(pmtest::Mouse::Middle, 5, 5);
    ASSERT_TRUE(pmtest::runUntil([] { return asciisend_mode == 1; }, 3000));
    EXPECT_EQ(sent(1, 3000), "p");
    WinPostMsg(progress, WM_COMMAND, MPFROMSHORT(1), MPFROM2SHORT(CMDSRC_PUSHBUTTON, 0));
    ASSERT_TRUE(pmtest::runUntil([] { return !asciisend_mode; }, 2000));
    std::string rest = sent(text.size(), 800);
    EXPECT_LT(rest.size(), 3u) << "Stop ends the paste";

    // Shift+Insert pastes the clipboard, a tab as it is; inside brackets
    // when the host asked for them.
    asciisend_pacing = 0;
    std::string clip = "cl\tip\n";
    xclip("clipboard", &clip);
    pmtest::typeKeys(client, "Shift+Ins");
    EXPECT_EQ(sent(6, 3000), "cl\tip\r");
    ASSERT_TRUE(pmtest::runUntil([] { return !asciisend_mode; }, 2000));
    vs.bracketed_paste = 1;
    pmtest::typeKeys(client, "Shift+Ins");
    EXPECT_EQ(sent(18, 3000), "\x1b[200~cl\tip\r\x1b[201~");
}

}  // namespace
