// The VT-100 interpreter through the real writes path: the VT52-style mode
// it starts in, ANSI mode after ESC <, direct addressing, the swallowed
// sequences, save and restore, full reset; each case also split.
#include "term_fixture.h"

namespace {

using term::Case;

// ESC is joined on with + instead of being written inside the literals, because a hex escape takes
// in every hex digit after it: "\x1bD" would be read as one character, not ESC and D.
const std::string E = "\x1b";

// A case gives the starting column and row, the input, the column and row expected afterwards,
// then optionally a colour and cells as row, column, text. All positions count from 0 on an 80 by
// 25 grid.
class Vt100 : public term::Term {};

TEST_F(Vt100, Vt52ModeMovesAndAddresses)
{
    // ESC Y takes the row first, then the column, each as a byte less 32: '%' is 37 and '*' is 42,
    // so the cursor lands on row 5, column 10. '~' gives row 94, which is clamped to 24.
    check(TT_VT100, {
        {"D after a reset is cursor left", 5, 5, E + "D", 4, 5},
        {"moves stop at the top left", 0, 0, E + "A" + E + "D", 0, 0},
        {"moves stop at the bottom right", 79, 24, E + "B" + E + "C", 79, 24},
        {"one step each", 5, 5, E + "A" + E + "B" + E + "B" + E + "C", 6, 6},
        {"H homes", 5, 5, E + "H", 0, 0},
        {"I moves up", 4, 3, E + "I", 4, 2},
        {"Y addresses row and column", 0, 0, E + "Y%*", 10, 5},
        {"Y rows past the screen are clamped", 0, 0, E + "Y~!", 1, 24},
        {"Y bytes of 128 and more give 0", 9, 9, E + "Y\x80\xfe", 0, 0},
        {"= > F G Z do nothing", 5, 5, E + "=" + E + ">" + E + "F" + E + "G" + E + "Zx", 6, 5, -1,
         {{5, 5, "x "}}},
        {"unknown bytes after ESC do nothing", 5, 5, E + "q" + E + "!x", 6, 5, -1, {{5, 5, "x "}}},
        {"E is a line feed keeping the column", 4, 3, E + "E", 4, 4},
    });
}

// The fill puts 'a' in row 0 and 'y' in row 24, so a letter tells where its row went: after
// scrolling down, row 1 holds "aa" and row 24 holds 'x'.
TEST_F(Vt100, ScrollsAndClears)
{
    // Rows are filled 'a', 'b', ...
    check(TT_VT100, {
        {"I at the top scrolls down", 4, 0, E + "I", 4, 0, -1, {{0, 0, "    "}, {1, 0, "aa"}}},
        {"M at the top scrolls down", 4, 0, E + "M", 4, 0, -1, {{0, 0, "    "}, {1, 0, "aa"}, {24, 0, "x"}}},
        {"E at the bottom scrolls up", 7, 24, E + "E", 7, 24, -1, {{23, 0, "yy"}, {24, 0, "    "}}},
        {"ANSI-mode D at the bottom is an index", 3, 24, E + "<" + E + "D", 3, 24, -1,
         {{0, 0, "b"}, {23, 0, "yy"}, {24, 0, "    "}}},
        {"J clears to the end of the screen", 40, 10, E + "J", 40, 10, -1,
         {{10, 38, "kk  "}, {11, 0, "    "}, {9, 0, "j"}}},
        {"K clears to the end of the row", 40, 10, E + "K", 40, 10, -1,
         {{10, 38, "kk  "}, {11, 0, "l"}}},
        {"CSI 2 J clears and keeps the cursor", 40, 10, E + "[2J", 40, 10, -1, {{10, 0, "    "}}},
    }, true);
}

TEST_F(Vt100, AnsiModeAndCsi)
{
    // CSI works without ESC < and does not leave VT52 mode: after ESC c and a CSI move to column
    // 5, ESC D still goes left to 4. In ANSI mode it would go down.
    check(TT_VT100, {
        {"D below the bottom moves down", 3, 5, E + "<" + E + "D", 3, 6},
        {"A, H and I do nothing in ANSI mode", 4, 3, E + "<" + E + "A" + E + "H" + E + "I", 4, 3},
        {"M moves up", 4, 3, E + "<" + E + "M", 4, 2},
        {"CSI positions", 0, 0, E + "[5;10H", 9, 4},
        {"CSI colours", 0, 0, E + "[1;31;44mR", 1, 0, 0x1C, {{0, 0, "R", 0x1C}}},
        {"( ) # swallow one byte each", 0, 0, E + "(B1" + E + ")02" + E + "#83", 3, 0, -1,
         {{0, 0, "123 "}}},
        {"ESC 7 and 8 keep the position, not the colour", 5, 5,
         E + "7" + E + "[10;20H" + E + "[31m" + E + "8", 5, 5, 0x04},
        {"ESC 7 is apart from CSI s", 5, 5,
         E + "[s" + E + "[3;3H" + E + "7" + E + "[H" + E + "[u", 5, 5},
        {"... and ESC 8 still has its own", 5, 5,
         E + "[s" + E + "[3;3H" + E + "7" + E + "[H" + E + "[u" + E + "8", 2, 2},
        {"ESC c resets and returns to VT52 mode", 7, 7,
         E + "<" + E + "[1;31mab" + E + "c" + E + "[6;6H" + E + "D", 4, 5, 0x07, {{7, 7, "  "}}},
        {"ESC interrupts a sequence and starts anew", 5, 5, E + "[1" + E + "D" + E + "(" + E + "D", 3, 5},
        {"ESC interrupts an address", 5, 5, E + "Y" + E + "Y%*", 10, 5},
    });
}

TEST_F(Vt100, FullResetBeeps)
{
    pristine(TT_VT100);
    // Counted after pristine, so that only beeps caused by ESC c make the difference.
    size_t before = pmtest::beeps().size();
    feed(E + "c");
    ASSERT_EQ(pmtest::beeps().size(), before + 1);
    EXPECT_EQ(pmtest::beeps().back(), (std::pair<ULONG, ULONG>{1000, 100}));
}

TEST_F(Vt100, MalformedInputStaysOnTheGrid)
{
    pristine(TT_VT100);
    std::string all;
    // Each round adds two sequences, and bytes left over from one run into the next. The last
    // round ends in a NUL.
    for (int b = 1; b < 256; ++b)
        all += E + (char)b + (char)b + (char)(256 - b) + E + "Y" + (char)b + (char)(255 - b);
    feed(all);
    expect_on_grid();
    // The sequence gets no final byte, so the next ESC must abandon it.
    feed(E + "[" + std::string(10000, '7'));
    expect_on_grid();
    feed(E + "[3;3H");
    EXPECT_EQ(v.curx, 2);
    EXPECT_EQ(v.cury, 2);
}

}  // namespace
