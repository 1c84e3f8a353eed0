// The ANSI interpreter through the real writes path: cursor movement,
// clears, attributes, save and restore, cursor shape, scroll region, and
// malformed sequences, each case also split across writes calls.
#include "term_fixture.h"

#include <set>

namespace {

using term::Case;
using term::Cells;

// Kept as a string of its own because a hex escape takes in the hex digits after it: written as
// one literal, "\x1b7" would not be ESC followed by 7.
const std::string E = "\x1b";

// Gives the tests their suite name; the screen v, the window client and the helpers come from
// term::Term.
class Ansi : public term::Term {};

// Pins where this interpreter differs from the VT-102 one: negative and literal zero counts, an
// empty first field that is passed over, and control characters taken as parameters.
TEST_F(Ansi, CursorMovesAndPositions)
{
    // A case lists start column and row, the input, then the expected column and row, all from 0;
    // -1 stands for an attribute left unchecked. Cell checks name the row first. In "[2LHello" the
    // L does not end the sequence, so H does: it moves to row 1, column 0, and "ello" is then
    // printed from there.
    check(TT_ANSI, {
        {"H homes", 10, 5, E + "[H", 0, 0},
        {"empty fields home", 10, 5, E + "[;H", 0, 0},
        {"an empty first field is skipped", 10, 5, E + "[;5H", 0, 4},
        {"row and column", 0, 0, E + "[5;10H", 9, 4},
        {"f is a position", 0, 0, E + "[5;10f", 9, 4},
        {"F is a position", 0, 0, E + "[5;10F", 9, 4},
        {"zeros stay on the screen", 10, 5, E + "[0;0H", 0, 0},
        {"too far is clamped", 0, 0, E + "[30;100H", 79, 24},
        {"huge numbers are clamped", 3, 3, E + "[99999999999999999999;-99999999999999999999H", 0, 24},
        {"0 A is taken literally", 3, 3, E + "[0A", 3, 3},
        {"A defaults to one", 3, 3, E + "[A", 3, 2},
        {"A stops at row 0", 3, 3, E + "[9A", 3, 0},
        {"negative A moves down", 3, 3, E + "[-5A", 3, 8},
        {"B stops at row 24", 3, 3, E + "[99B", 3, 24},
        {"C stops at column 79", 3, 3, E + "[200C", 79, 3},
        {"D stops at column 0", 3, 3, E + "[D" + E + "[D" + E + "[9D", 0, 3},
        {"several in one text", 0, 0, E + "[10;10H" + E + "[2A" + E + "[3C", 12, 7},
        {"an unsupported letter grows the parameters", 0, 0, E + "[2LHello", 4, 1,
         -1, {{1, 0, "ello "}}},
        {"CR and LF inside are parameters", 5, 5, E + "[2\r\nH", 0, 1},
        {"ESC restarts a sequence", 5, 5, E + "[12" + E + "[3;4H", 3, 2},
        {"ESC and another byte do nothing", 5, 5, E + "7X" + E + "MY", 7, 5, -1,
         {{5, 5, "XY "}}},
        {"high bytes are parameters", 5, 5, E + "[\x80\xff" "5;3HZ", 3, 0, -1,
         {{0, 2, "Z"}}},
        {"ignored finals end the sequence", 0, 0,
         E + "[6n" + E + "[?25l" + E + "[0c" + E + "[g" + E + "[x" + E + "[y" + "ok", 2, 0, -1,
         {{0, 0, "ok "}}},
        {"62 parameter bytes keep it alive", 10, 10, E + "[" + std::string(62, ';') + "H", 0, 0},
        {"the 63rd abandons it", 10, 10, E + "[" + std::string(63, ';') + "H", 11, 10, -1,
         {{10, 10, "H "}}},
    });
}

// The three forms of J and K differ at the cursor cell: clearing to the end takes it, clearing up
// to the cursor leaves it.
TEST_F(Ansi, Clears)
{
    // Rows are filled 'a', 'b', ...; the cursor starts at column 40 of row 10.
    const std::string k(40, 'k'), sp(40, ' ');
    // Row 10 holds 'k', with 'j' above and 'l' below, so the neighbours show a clear that reaches
    // too far. After "1 J" column 38 must read two blanks and then "kk", the first k being the
    // cursor's own cell. In the last case 0x17 is blue shifted into the background, 1 << 4, plus
    // foreground 7.
    check(TT_ANSI, {
        {"J clears to the end", 40, 10, E + "[J", 40, 10, -1,
         {{10, 0, (k + sp).c_str()}, {11, 0, "    "}, {9, 79, "j"}}},
        {"1 J clears to the cursor, keeping its cell", 40, 10, E + "[1J", 40, 10, -1,
         {{9, 0, "    "}, {10, 38, "  kk"}, {11, 0, "l"}}},
        {"2 J clears all and homes", 40, 10, E + "[2J", 0, 0, -1,
         {{10, 0, "        "}, {24, 79, " "}}},
        {"3 J does nothing", 40, 10, E + "[3J", 40, 10, -1, {{10, 39, "kk"}}},
        {"K clears to the end of the row", 40, 10, E + "[K", 40, 10, -1,
         {{10, 38, "kk  "}, {11, 0, "l"}}},
        {"1 K clears to the cursor", 40, 10, E + "[1K", 40, 10, -1, {{10, 38, "  kk"}}},
        {"2 K clears the row", 40, 10, E + "[2K", 40, 10, -1,
         {{10, 0, "    "}, {10, 76, "    "}, {9, 0, "j"}}},
        {"clears use the current attribute", 40, 10, E + "[44m" + E + "[K", 40, 10, 0x17,
         {{10, 40, " ", 0x17}, {10, 39, "k", 7}}},
    }, true);
}

// Expected values are PC attribute bytes: foreground in the low four bits, background above.
TEST_F(Ansi, Attributes)
{
    // The position is -1 where only the attribute counts. "1;31;44" must give 0x1C: blue
    // background 0x10, bright 8, red 4. The cases listing several colours in a row expect the last
    // one to stand.
    check(TT_ANSI, {
        {"no field is 7", 0, 0, E + "[1;44m" + E + "[m", -1, -1, 0x07},
        {"only semicolons are no field", 0, 0, E + "[1;44m" + E + "[;;m", -1, -1, 0x07},
        {"0 is 7", 0, 0, E + "[1;44m" + E + "[0m", -1, -1, 0x07},
        {"bold black is dark grey", 0, 0, E + "[1;30m", -1, -1, 0x08},
        {"33 is always bright", 0, 0, E + "[33m", -1, -1, 0x0E},
        {"blue background, white", 0, 0, E + "[44;37m", -1, -1, 0x1F},
        {"7 after colours", 0, 0, E + "[44;33m" + E + "[7m", -1, -1, 0x70},
        {"red on grey after 7", 0, 0, E + "[7m" + E + "[31m", -1, -1, 0x74},
        {"bright stays for later colours", 0, 0, E + "[37;32m", -1, -1, 0x0A},
        {"2 clears bright", 0, 0, E + "[1;2m", -1, -1, 0x07},
        {"8 hides the foreground", 0, 0, E + "[44;37;8m", -1, -1, 0x11},
        {"43 sets bit 7", 0, 0, E + "[43m", -1, -1, 0xE7},
        {"47 sets bit 7", 0, 0, E + "[47;30m", -1, -1, 0xF0},
        {"each background", 0, 0, E + "[41m" + E + "[42m" + E + "[45m" + E + "[46m", -1, -1, 0x37},
        {"each foreground", 0, 0, E + "[34;35;36m", -1, -1, 0x03},
        {"unlisted values change nothing", 0, 0, E + "[31m" + E + "[3;4;5;6;9;29;38;39;48;99m", -1, -1,
         0x04},
        {"text takes the attribute", 0, 0, E + "[1;31;44mRed" + E + "[0m.", 4, 0, 0x07,
         {{0, 0, "Red", 0x1C}, {0, 3, ".", 0x07}}},
    });
}

TEST_F(Ansi, SaveRestoreShapeAndRegion)
{
    // Without an earlier s, u is expected to restore zeros, attribute included; the second case
    // then shows that position and attribute come back together.
    check(TT_ANSI, {
        {"u without s: home and black on black", 9, 9, E + "[u", 0, 0, 0x00},
        {"s and u", 9, 7, E + "[1;32m" + E + "[s" + E + "[H" + E + "[0m" + E + "[u", 9, 7, 0x0A},
    });
    // start is the cursor shape set before the input, shape the one expected after it.
    struct Shape { const char *name; int start; std::string input; int shape; };
    const Shape shapes[] = {
        {"1 q from a bar", 0, E + "[1q", 1},
        {"1 q from a block", 2, E + "[1q", 1},
        {"1 q from an underline", 1, E + "[1q", 2},
        {"0 q brings back the saved shape", 2, E + "[1q" + E + "[0q", 2},
        {"empty q is 0 q", 1, E + "[1q" + E + "[q", 1},
        {"0 q without 1 q gives 0", 2, E + "[q", 0},
        {"other values do nothing", 2, E + "[5q", 2},
    };
    for (const Shape &s : shapes) {
        SCOPED_TRACE(s.name);
        pristine(TT_ANSI);
        // Set before the input because the result of "1 q" depends on it: from 1 it gives 2, from
        // 0 or 2 it gives 1.
        v.cursor_mode(s.start);
        feed(s.input);
        EXPECT_EQ(v.cursor_new_shape, s.shape);
    }
    struct Region { std::string input; int begin, end; };
    // Margins are sent from 1 and recorded from 0, so "5;20" becomes 4 and 19, and 99 is cut to
    // 24. A missing second field is recorded as 0, even below a larger begin.
    for (const Region &r : {Region{E + "[r", 0, 0}, Region{E + "[5;20r", 4, 19},
                            Region{E + "[0;99r", 0, 24}, Region{E + "[7r", 6, 0}}) {
        // Leaves out the ESC so that the trace stays printable.
        SCOPED_TRACE(r.input.substr(1));
        pristine(TT_ANSI);
        feed(r.input);
        EXPECT_EQ(v.scroll_begin, r.begin);
        EXPECT_EQ(v.scroll_end, r.end);
    }
    // The region is only recorded: a line feed at the bottom scrolls it all.
    pristine(TT_ANSI);
    // The cursor sits on the bottom row, outside region 4..9. If the line feed honoured the
    // region, "Top" would stay on row 1.
    feed(E + "[5;10r" + E + "[2;1HTop" + E + "[25;1H\n");
    EXPECT_EQ(text(0, 0, 3), "Top") << "row 1 moved to row 0";
}

TEST_F(Ansi, ColoursArePainted)
{
    pristine(TT_ANSI);
    // Puts A and B on row 2, columns 3 and 4, the block of pixels scanned below.
    feed(E + "[3;4H" + E + "[1;33;44mAB");
    pmtest::Pixels p = pmtest::pixels(client);
    // Stops the test when no picture was taken, before the sizes are used to index it.
    ASSERT_GT(p.width, 0);
    int W = p.width / 80, H = p.height / 25;
    std::set<int> seen;
    for (int y = 2 * H; y < 3 * H; ++y)
        for (int x = 3 * W; x < 5 * W; ++x)
            seen.insert(p.index[(size_t)y * p.width + x]);
    // Comparing the whole set also fails on a third colour, such as a leftover of the old
    // background inside the two cells.
    EXPECT_EQ(seen, (std::set<int>{1, 14})) << "yellow on dark blue";
}

TEST_F(Ansi, MalformedInputStaysOnTheGrid)
{
    // 10 000 parameter bytes: the sequence is abandoned after 62, the rest
    // is text; the interpreter answers the next sequence normally.
    pristine(TT_ANSI);
    // No final byte is sent, so what follows the abandoned sequence is printed as digits, enough
    // to wrap and scroll many times.
    feed(E + "[" + std::string(10000, '9'));
    expect_on_grid();
    feed(E + "[3;3H");
    EXPECT_EQ(v.curx, 2);
    EXPECT_EQ(v.cury, 2);
    // Every high byte as a parameter, then a final.
    std::string high = E + "[";
    // Starts at 128 as an int, since the loop has to reach 256 to end and a char could not hold
    // that.
    for (int b = 128; b < 256; ++b)
        high += (char)b;
    pristine(TT_ANSI);
    v.gotoxy(5, 5);
    // The first 60 characters are ESC, the bracket and 58 high bytes, within the limit of 62, so H
    // still ends the sequence. The remaining 70 high bytes and the A then arrive outside it.
    feed(high.substr(0, 60) + "H" + high.substr(60) + "A");
    expect_on_grid();
    // Sequences cut off by ESC over and over.
    pristine(TT_ANSI);
    std::string cut;
    // Each pass ends in a lone ESC and the next begins with one, so the parser meets ESC ESC [
    // again and again. The final position is reached only if the second ESC starts a new sequence.
    for (int i = 0; i < 500; ++i)
        cut += E + "[" + std::to_string(i) + ";" + E;
    feed(cut + "[2;2H");
    EXPECT_EQ(v.curx, 1);
    EXPECT_EQ(v.cury, 1);
}

}  // namespace
