// The screen model under the plain teletype, and what the direct paint puts
// in the window's pixels, on a real window.
#include "terminal/vscreen.h"

#include "platform/gpi.h"
#include "platform/pmtest.h"
#include "tests/cell_metrics.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {

// Each test gets a fresh window and screen model. Bytes go in through put, and the result is read
// back in two ways: characters from v.screen through row, and colours from the window's pixels
// through cell_colors. W and H, the cell size in pels, tie the two together, so the pixel tests
// depend on SetUp having measured the font after v.create.
class Screen : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        hab = WinInitialize(0);
        WinCreateMsgQueue(hab, 0);
        WinRegisterClass(hab, "vstest", WinDefWindowProc, 0, 0);
    }
    void SetUp() override
    {
        ULONG flags = FCF_TITLEBAR | FCF_MENU;
        frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flags, "vstest", "t", 0, 0, 1, &client);
        v.create(hab, client);
        v.clrscr(client);
        FONTMETRICS fm = cell_metrics(v, client);
        W = fm.lMaxCharInc;
        H = fm.lMaxBaselineExt;
    }
    void TearDown() override
    {
        v.destroy(client);
        WinDestroyWindow(frame);
    }
    void put(const std::string &bytes)
    {
        // Input goes in pieces of at most 30 bytes, so 80 bytes make three calls of 30, 30 and 20,
        // and a longer run also tests that the cursor carries over between calls. The bytes are an
        // argument to %s, so a percent sign in them is plain text, but a NUL would end its piece
        // early.
        for (size_t i = 0; i < bytes.size(); i += 30)
            v.writes(hab, client, "%s", bytes.substr(i, 30).c_str());
    }
    // A screen row has no terminating NUL, hence the explicit length.
    std::string row(int r) { return std::string((const char *)v.screen[r], 80); }
    // Palette indices found inside one cell (column, row from the top).
    std::set<int> cell_colors(const pmtest::Pixels &p, int col, int r)
    {
        std::set<int> seen;
        for (int y = r * H; y < (r + 1) * H; ++y)
            for (int x = col * W; x < (col + 1) * W; ++x)
                seen.insert(p.index[(size_t)y * p.width + x]);
        return seen;
    }

    static inline HAB hab;
    vscreen v;
    HWND frame = 0, client = 0;
    LONG W = 0, H = 0;
};

TEST_F(Screen, WindowIsSizedForEightyByTwentyFiveCells)
{
    ASSERT_GT(W, 0);
    ASSERT_GT(H, 0);
    RECTL r;
    // The rectangle is in the window's own coordinates, with the origin at its lower left corner,
    // so xRight and yTop are its width and height.
    WinQueryWindowRect(client, &r);
    EXPECT_EQ(r.xRight, 80 * W);
    EXPECT_EQ(r.yTop, 25 * H);
}

struct TeletypeCase {
    const char *name;
    int x, y;           // cursor before
    std::string input;
    int ex, ey;         // cursor after
    int checkRow;       // a row to compare, or -1
    std::string rowText;  // its first characters
};

TEST_F(Screen, TeletypeBytes)
{
    const std::string eighty(80, 'x');
    std::string ninety;
    for (int i = 0; i < 90; ++i)
        ninety += (char)('a' + i % 26);
    // Expected texts that end in a space also prove that nothing was drawn after the last
    // character. Some literals are split because a hex escape swallows every hex digit after it,
    // and the letter a is one. In the second case the 80th x wraps at once and scrolls, so the
    // text is found in row 23 while the cursor waits at the start of row 24.
    const TeletypeCase cases[] = {
        {"80 bytes wrap at once", 0, 3, eighty, 0, 4, 3, eighty},
        {"80 bytes on the last row scroll", 0, 24, eighty, 0, 24, 23, eighty},
        {"LF keeps the column", 7, 5, "\n", 7, 6, -1, ""},
        {"CR LF", 7, 5, "\r\n", 0, 6, -1, ""},
        {"BS at column 0", 0, 2, "\b", 0, 2, -1, ""},
        {"BS moves back, erases nothing", 0, 2, "ab\b", 1, 2, 2, "ab "},
        {"TAB and other controls print nothing", 0, 2, "\t\x01\x1b\x18\x1a\x1f" "a", 1, 2, 2, "a "},
        {"DEL first is dropped, later drawn", 0, 2, "\x7f" "a\x7f", 2, 2, 2, "a\x7f "},
        {"high bytes are characters", 0, 2, "\xb3\xc4\xff", 3, 2, 2, "\xb3\xc4\xff"},
        {"VT is a line feed", 3, 2, "\x0b", 3, 3, -1, ""},
    };
    for (const TeletypeCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing comes before gotoxy because clrscr can home the cursor, and the trailing spaces
        // compared below need a blank row.
        v.clrscr(client);
        v.gotoxy(c.x, c.y);
        put(c.input);
        EXPECT_EQ(v.wherex(), c.ex);
        EXPECT_EQ(v.wherey(), c.ey);
        if (c.checkRow >= 0) {
            EXPECT_EQ(row(c.checkRow).substr(0, c.rowText.size()), c.rowText);
        }
    }
}

TEST_F(Screen, NinetyBytesFromColumn75OfTheLastRow)
{
    std::string ninety;
    for (int i = 0; i < 90; ++i)
        ninety += (char)('a' + i % 26);
    v.gotoxy(75, 24);
    put(ninety);
    // 5 drawn in the last row, which scrolled up twice; 80 filled the next
    // row and wrapped; the last 5 start the bottom row.
    EXPECT_EQ(row(22).substr(75), ninety.substr(0, 5));
    EXPECT_EQ(row(23), ninety.substr(5, 80));
    // The added space shows that the row opened by the second scroll was blank beyond the five
    // letters.
    EXPECT_EQ(row(24).substr(0, 6), ninety.substr(85) + " ");
    EXPECT_EQ(v.wherex(), 5);
    EXPECT_EQ(v.wherey(), 24);
}

TEST_F(Screen, LineFeedBurstAtTheBottom)
{
    // Both settings of optimize_lf must end in the same screen.
    for (int lfo : {1, 0}) {
        SCOPED_TRACE(lfo);
        v.optimize_lf = lfo;
        v.clrscr(client);
        for (int r = 0; r < 25; ++r) {
            // One letter a row, A to Y, identifies each row after the scroll. A single byte at
            // column 0 of row 24 doesn't wrap, so the filling itself scrolls nothing.
            v.gotoxy(0, r);
            put(std::string(1, (char)('A' + r)));
        }
        v.gotoxy(10, 24);
        // Three line feeds with a carriage return among them: Y moves from row 24 to 21, D from
        // row 3 to 0, and the column drops from 10 to 0.
        put("\n\r\n\n");
        EXPECT_EQ(v.wherex(), 0);
        EXPECT_EQ(v.wherey(), 24);
        EXPECT_EQ(v.screen[21][0], 'Y') << "scrolled by three lines";
        EXPECT_EQ(v.screen[0][0], 'D');
        EXPECT_EQ(v.screen[24][0], ' ');
    }
}

TEST_F(Screen, ClearsAndTheCursorCell)
{
    // The kept range is inclusive, and -1 to -1 keeps no column. The cell under the cursor is
    // cleared by clreol but kept by clrsol.
    struct Case { const char *name; void (vscreen::*op)(HWND); int firstKept, lastKept; };
    // Cursor at column 40 of row 10, every cell of rows 9..11 filled.
    const Case cases[] = {
        {"clreol", &vscreen::clreol, 0, 39},
        {"clrsol", &vscreen::clrsol, 40, 79},
        {"clrline", &vscreen::clrline, -1, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each 80-byte fill wraps to the row below; the last one ends at row 12, well above the
        // bottom, so nothing scrolls.
        for (int r = 9; r <= 11; ++r) {
            v.gotoxy(0, r);
            put(std::string(80, 'z'));
        }
        v.gotoxy(40, 10);
        (v.*c.op)(client);
        for (int x = 0; x < 80; ++x)
            EXPECT_EQ(v.screen[10][x], (x >= c.firstKept && x <= c.lastKept) ? 'z' : ' ') << x;
        EXPECT_EQ(row(9), std::string(80, 'z'));
        EXPECT_EQ(row(11), std::string(80, 'z'));
    }
    for (int r = 9; r <= 11; ++r) {
        v.gotoxy(0, r);
        put(std::string(80, 'z'));
    }
    v.gotoxy(40, 10);
    v.clreos(client);
    EXPECT_EQ(v.screen[10][39], 'z');
    EXPECT_EQ(v.screen[10][40], ' ');
    EXPECT_EQ(row(11), std::string(80, ' '));
    // Refilled because clreos has just emptied the right half of row 10 and all of row 11.
    for (int r = 9; r <= 11; ++r) {
        v.gotoxy(0, r);
        put(std::string(80, 'z'));
    }
    v.gotoxy(40, 10);
    // Clearing back to the top stops before the cursor: column 39 goes, column 40 stays. With
    // clreos it is the other way round.
    v.clrbos(client);
    EXPECT_EQ(row(9), std::string(80, ' '));
    EXPECT_EQ(v.screen[10][39], ' ');
    EXPECT_EQ(v.screen[10][40], 'z');
}

TEST_F(Screen, ClrscrHomesExceptUnderVt100)
{
    v.gotoxy(12, 7);
    v.terminal_type = TT_VT100;
    v.clrscr(client);
    EXPECT_EQ(v.wherex(), 12);
    EXPECT_EQ(v.wherey(), 7);
    v.terminal_type = TT_ANSI;
    v.clrscr(client);
    EXPECT_EQ(v.wherex(), 0);
    EXPECT_EQ(v.wherey(), 0);
}

TEST_F(Screen, AttributeAndCursorEncodings)
{
    v.textattr = 0x87;
    // 9 & 7 is 1, which goes into bits 4 to 6 and turns 0x87 into 0x97. textcolor then replaces
    // just the low four bits, giving 0x9F, and get_textattr leaves out bit 7, giving 0x1F.
    v.textbackground(9);
    EXPECT_EQ(v.textattr, 0x97) << "only the low three bits count; bit 7 stays";
    v.textcolor(0x1F);
    EXPECT_EQ(v.textattr, 0x9F);
    EXPECT_EQ(v.get_textattr(), 0x1F);
    // Each coordinate is clamped on its own, to 0..79 and 0..24.
    v.gotoxy(-1, 30);
    EXPECT_EQ(v.wherex(), 0);
    EXPECT_EQ(v.wherey(), 24);
    v.gotoxy(200, -5);
    EXPECT_EQ(v.wherex(), 79);
    EXPECT_EQ(v.wherey(), 0);
}

TEST_F(Screen, RunPaintsExactlyItsCellsInItsColours)
{
    v.textattr = 0x1E;  // yellow on dark blue
    v.gotoxy(3, 2);
    put("AB");
    pmtest::Pixels p = pmtest::pixels(client);
    ASSERT_EQ(p.width, 80 * W);
    for (int col : {3, 4}) {
        std::set<int> c = cell_colors(p, col, 2);
        EXPECT_TRUE(c.count(1) && c.count(14)) << "cell " << col;
        EXPECT_EQ(c.size(), 2u);
    }
    // The cells to the left, right, above and below must still be plain background, so a run that
    // paints one pel too far fails.
    for (auto [col, r] : {std::pair{2, 2}, {5, 2}, {3, 1}, {3, 3}})
        EXPECT_EQ(cell_colors(p, col, r), std::set<int>{0}) << col << "," << r;
}

TEST_F(Screen, ScrollMovesPixelsWithTheModel)
{
    v.textattr = 0x4F;
    v.gotoxy(0, 24);
    put("Q");
    pmtest::Pixels before = pmtest::pixels(client);
    // The attribute changes before the line feed so that the row it opens is expected in colour 0,
    // apart from the 0x4F colours that move up with the Q.
    v.textattr = 0x07;
    put("\n");
    pmtest::Pixels after = pmtest::pixels(client);
    EXPECT_EQ(v.screen[23][0], 'Q');
    // Row 24's pixels are now row 23's; row 24 is background.
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            EXPECT_EQ(after.index[(size_t)(23 * H + y) * after.width + x],
                      before.index[(size_t)(24 * H + y) * before.width + x]);
            EXPECT_EQ(after.index[(size_t)(24 * H + y) * after.width + x], 0);
        }
    }
}

TEST_F(Screen, CursorMarkTwiceRestoresThePixels)
{
    put("hello");
    pmtest::Pixels before = pmtest::pixels(client);
    for (int shape : {0, 1, 2}) {
        HPS hps = WinGetPS(client);
        // The mark is drawn with character set 1 selected. Set 0 is selected again before the
        // delete, since GPI won't delete the set in use.
        v.create_font(hps, 1, v.font_face, v.font_size, v.font_attrib);
        GpiSetCharSet(hps, 1);
        v.draw_cursor(hps, 2, 0, shape);
        pmtest::Pixels marked = pmtest::pixels(client);
        EXPECT_NE(marked.index, before.index) << "shape " << shape << " drew nothing";
        v.draw_cursor(hps, 2, 0, shape);
        GpiSetCharSet(hps, 0);
        GpiDeleteSetId(hps, 1);
        WinReleasePS(hps);
        // The whole window is compared, so pels left outside the marked cell count as well.
        EXPECT_EQ(pmtest::pixels(client).index, before.index) << "shape " << shape;
    }
}

TEST_F(Screen, RepaintAfterExposureMatchesTheDirectPaint)
{
    v.textattr = 0x2E;
    put("green\r\n");
    v.textattr = 0x71;
    put("\xda\xc4\xc4\xbf grey box");
    pmtest::Pixels direct = pmtest::pixels(client);
    WinInvalidateRect(client, nullptr, FALSE);
    // Called by hand, since the window class uses WinDefWindowProc, which knows nothing of v. The
    // current attribute is still 0x71 here, so the green line comes out right only if its colours
    // are taken from the stored cells.
    v.paint(client);
    EXPECT_EQ(pmtest::pixels(client).index, direct.index);
}

TEST_F(Screen, TestScreenLayout)
{
    v.test_chars(client);
    EXPECT_EQ(v.wherex(), 0);
    EXPECT_EQ(v.wherey(), 24);
    EXPECT_EQ(row(2).substr(10, 11), "TEST SCREEN");
    for (int r = 9; r <= 13; ++r)
        EXPECT_NE(v.screen[r][72], ' ') << "box line " << r << " has 63 cells";
    // Codes stand 60 to a row from column 9 of row 17, so a cell holds 60 * (row - 17) + (column -
    // 9): column 68 of row 17 is 59, and column 23 of row 21 is 240 + 14 = 254.
    EXPECT_EQ(v.screen[17][10], 1);
    EXPECT_EQ(v.screen[17][68], 59);
    EXPECT_EQ(v.screen[18][9], 60);
    EXPECT_EQ(v.screen[21][9 + 14], 254);
    EXPECT_EQ(v.screen[21][9 + 15], ' ') << "255 is not shown";
    EXPECT_EQ(v.screen[17][9], ' ') << "0 is not shown";
}

}  // namespace

namespace {

// Is the cursor mark drawn at a cell: its pixels differ from a clean paint.
class Cursor : public Screen {
protected:
    // Works only for a blank cell on colour 0, where text would also count as a mark. The second
    // test catches a mark that fills the cell with one other colour.
    bool mark_at(int col, int r)
    {
        pmtest::Pixels now = pmtest::pixels(client);
        std::set<int> c = cell_colors(now, col, r);
        return c.size() > 1 || !c.count(0);
    }
};

TEST_F(Cursor, BlinksAtItsRateAndStaysAtNine)
{
    for (int rate : {5, 2, 9}) {
        SCOPED_TRACE(rate);
        v.clrscr(client);
        v.cursor_blink(rate);
        v.gotoxy(10, 3);
        std::vector<bool> shown;
        // One repaint stands for one tick. The flag and the pixels are compared on each, so
        // neither can change without the other.
        for (int tick = 0; tick < 40; ++tick) {
            v.repaint(client);
            shown.push_back(v.cursor_state == 1);
            ASSERT_EQ(mark_at(10, 3), shown.back()) << "tick " << tick;
        }
        // Lengths of the runs of equal state, the first (partial) one left out.
        std::vector<int> runs;
        // The pass with i equal to the size closes the last run, which is left out too because the
        // end of the loop may have cut it. With off, off, five on, off, off, only the 5 is
        // recorded.
        for (size_t i = 1, start = 0; i <= shown.size(); ++i) {
            if (i == shown.size() || shown[i] != shown[start]) {
                if (start > 0 && i < shown.size())
                    runs.push_back((int)(i - start));
                start = i;
            }
        }
        if (rate < 9) {
            ASSERT_GE(runs.size(), 4u);
            for (int r : runs)
                EXPECT_EQ(r, rate) << "on and off for `rate` ticks each";
        } else {
            EXPECT_TRUE(shown.back());
            EXPECT_LE(runs.size(), 1u) << "once drawn, a rate of 9 keeps it on";
        }
    }
}

TEST_F(Cursor, HidingRemovesTheMarkAndMovingOrReshapingRedrawsIt)
{
    v.cursor_blink(9);
    v.gotoxy(4, 4);
    // The blink may start in its off phase, so repaint until the mark appears; at rate 9 it then
    // stays on.
    for (int i = 0; i < 10 && !v.cursor_state; ++i)
        v.repaint(client);
    ASSERT_TRUE(mark_at(4, 4));
    v.gotoxy(6, 4);
    // A single repaint must both clear the old cell and mark the new one.
    v.repaint(client);
    EXPECT_FALSE(mark_at(4, 4));
    EXPECT_TRUE(mark_at(6, 4));
    pmtest::Pixels bar = pmtest::pixels(client);
    v.cursor_mode(2);
    v.repaint(client);
    EXPECT_NE(pmtest::pixels(client).index, bar.index) << "block drawn instead of the bar";
    EXPECT_EQ(v.cursor_get_mode(), 2);
    v.cursor_hide();
    // Several repaints, so that a hidden cursor coming back at a later blink would show.
    for (int i = 0; i < 9; ++i)
        v.repaint(client);
    EXPECT_FALSE(mark_at(6, 4));
    EXPECT_EQ(v.cursor_state, 0);
}

TEST_F(Screen, GraphicsRepaintShowsThePageAndNoCursor)
{
    put("text under the page");
    // Set by hand so that the check after paint proves the flag was cleared, not merely never set.
    v.cursor_state = 1;
    v.terminal_type = TT_TEK4010;
    WinInvalidateRect(client, nullptr, FALSE);
    v.paint(client);
    EXPECT_EQ(v.cursor_state, 0);
    pmtest::Pixels p = pmtest::pixels(client);
    std::set<int> seen(p.index.begin(), p.index.end());
    EXPECT_EQ(seen, std::set<int>{0}) << "an empty page shows black, without the text";
}

}  // namespace

namespace {

TEST_F(Screen, ClearFillsExactlyItsCellsWithTheBackground)
{
    v.gotoxy(0, 6);
    put(std::string(80, '#'));
    // The foreground is 0 and the cleared cells are blank, so just index 4 may appear in them. The
    // first, a middle and the last cleared column are sampled.
    v.textattr = 0x40;  // dark red background
    v.gotoxy(30, 6);
    v.clreol(client);
    pmtest::Pixels p = pmtest::pixels(client);
    EXPECT_EQ(cell_colors(p, 29, 6), (std::set<int>{0, 7})) << "left of the cursor stays";
    for (int col : {30, 55, 79})
        EXPECT_EQ(cell_colors(p, col, 6), std::set<int>{4}) << col;
    EXPECT_EQ(cell_colors(p, 30, 5), std::set<int>{0});
    EXPECT_EQ(cell_colors(p, 30, 7), std::set<int>{0});
}

}  // namespace
