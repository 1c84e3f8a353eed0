// The VT-102 interpreter through the real writes path, for what vttest does
// not reach: cancelled sequences, controls inside them, the margin, tab
// stops, regions, editing, renditions, character sets, screen modes and
// reports; each case also split at every byte boundary.
#include "term_fixture.h"

namespace {

using term::Case;

// Kept apart from the text after it for the same reason the literals "\x07" "ab" and "\x7f" "2Cb"
// are split below: a hex escape would swallow following letters and digits that are hex digits.
const std::string E = "\x1b";

// Cases list column before row, while the cells to compare list row before column. A cursor or
// colour of -1 makes no claim, which suits cases that only look at the other one.
class Vt102 : public term::Term {};

TEST_F(Vt102, ParserCancelsAndActsInsideSequences)
{
    // Controls take effect before the sequence around them finishes. With CSI 2, LF, C from column
    // 5, row 5, the LF first moves to row 6, then the pending 2 is still used and the cursor goes
    // to column 7.
    check(TT_VT102, {
        {"CAN ends a sequence and clears nothing", 0, 0, "ab" + E + "[3\x18J", 3, 0, -1, {{0, 0, "abJ"}}},
        {"SUB ends it as well", 0, 0, E + "[2\x1aJ", 1, 0, -1, {{0, 0, "J"}}},
        {"CR inside a sequence acts at once", 5, 5, E + "[1\rC", 1, 5},
        {"LF inside a sequence acts at once", 5, 5, E + "[2\nC", 7, 6},
        {"ESC restarts a sequence", 5, 5, E + "[3" + E + "[2C", 7, 5},
        {"empty and zero parameters are 1", 5, 5, E + "[;H" + E + "[0;0H", 0, 0},
        {"a mode sequence without parameters does nothing", 5, 5, E + "[?h" + E + "[lX", 6, 5, -1,
         {{5, 5, "X"}}},
        {"a private sequence it does not know does nothing", 5, 5, E + "[>5cX", 6, 5, -1, {{5, 5, "X"}}},
        {"an intermediate it does not know swallows the sequence", 5, 5, E + "[1 qX", 6, 5},
        {"OSC text is swallowed up to BEL", 0, 0, E + "]0;title\x07" "ab", 2, 0, -1, {{0, 0, "ab "}}},
        {"DCS text is swallowed up to ST", 0, 0, E + "Pqtext" + E + "\\ab", 2, 0, -1, {{0, 0, "ab "}}},
        {"DEL is ignored anywhere", 0, 0, "a\x7f" + E + "[\x7f" "2Cb", 4, 0, -1, {{0, 0, "a  b"}}},
    });
}

TEST_F(Vt102, MarginTabsAndModes)
{
    // Exactly one full row: the 80th character leaves the cursor at column 79 with a wrap pending.
    // Only a further printed character carries it out, so CR or BS in between must cancel it.
    std::string row80(80, 'x');
    // Names count columns from 1, values from 0: BS from the margin goes to index 78, and the Y
    // written there moves the cursor to 79 again. In the HTS case the stop at 3 catches the first
    // tab; once it is cleared, the same tab runs on to 8.
    check(TT_VT102, {
        {"the 80th character leaves the cursor on it", 0, 0, row80, 79, 0},
        {"the next one wraps first", 0, 0, row80 + "Y", 1, 1, -1, {{1, 0, "Y"}, {0, 79, "x"}}},
        {"CR cancels the wrap", 0, 0, row80 + "\rY", 1, 0, -1, {{0, 0, "Yx"}}},
        {"BS from the margin goes to column 79", 0, 0, row80 + "\bY", 79, 0, -1, {{0, 78, "Yx"}}},
        {"the wrap at the bottom scrolls", 0, 24, row80 + "Y", 1, 24, -1, {{23, 0, "xx"}, {24, 0, "Y "}}},
        {"without DECAWM the last column is overwritten", 0, 0, E + "[?7l" + row80 + "YZ", 79, 0, -1,
         {{0, 78, "xZ"}, {1, 0, " "}}},
        {"tabs every 8", 0, 0, "\tA\tB", 17, 0, -1, {{0, 8, "A"}, {0, 16, "B"}}},
        {"the last tab goes to the margin", 75, 0, "\t", 79, 0},
        {"HTS and TBC 0", 0, 0, E + "[3C" + E + "H\r\tA\r" + E + "[3C" + E + "[g\r\tB", 9, 0, -1,
         {{0, 3, "A"}, {0, 8, "B"}}},
        {"TBC 3 clears every stop", 0, 0, E + "[3g\tA", 79, 0, -1, {{0, 79, "A"}}},
        {"IRM pushes the row right", 0, 0, "abc\r" + E + "[4hXY", 2, 0, -1, {{0, 0, "XYabc "}}},
        {"LNM makes LF a new line", 5, 5, E + "[20h\n", 0, 6},
        {"DECSTR ends insert mode", 0, 0, "abc\r" + E + "[4h" + E + "[!pX", 1, 0, -1, {{0, 0, "Xbc "}}},
        {"DECSTR keeps the screen and the cursor", 0, 0, "ab" + E + "[!p", 2, 0, 7, {{0, 0, "ab"}}},
    });
}

// Margins 5;10 are rows 4 to 9 here, so 'd' in row 3 and 'k' in row 10 must never move. IL 2 at
// row 5 pushes 'f' to row 7 and drops 'i' and 'j' at the margin; DL 2 there brings 'h' up to row 5
// and blanks rows 8 and 9. Under DECOM, CSI 2;3H means the region's second row, which is row 5,
// and row 20 is held at row 9.
TEST_F(Vt102, RegionsAndEditing)
{
    // Rows are filled 'a', 'b', ...
    check(TT_VT102, {
        {"LF at the region's bottom scrolls only the region", 0, 0, E + "[5;10r" + E + "[10;1H\n", 0, 9,
         -1, {{3, 0, "d"}, {4, 0, "f"}, {8, 0, "j"}, {9, 0, "  "}, {10, 0, "k"}}},
        {"RI at the region's top scrolls it down", 0, 0, E + "[5;10r" + E + "[5;1H" + E + "M", 0, 4, -1,
         {{4, 0, "  "}, {5, 0, "e"}, {9, 0, "i"}, {10, 0, "k"}}},
        {"LF below the region scrolls nothing", 0, 0, E + "[5;10r" + E + "[25;1H\n", 0, 24, -1,
         {{0, 0, "a"}, {24, 0, "y"}}},
        {"a full-screen region scrolls the whole screen", 0, 24, E + "[r" + E + "[25;1H\n", 0, 24, -1,
         {{0, 0, "b"}, {24, 0, "  "}}},
        {"DECSTBM homes the cursor", 5, 5, E + "[3;7r", 0, 0},
        {"a region of one line is refused", 5, 5, E + "[4;4r" + E + "[25;1H\n", 0, 24, -1, {{0, 0, "b"}}},
        {"IL inside the region", 0, 0, E + "[5;10r" + E + "[6;1H" + E + "[2L", 0, 5, -1,
         {{4, 0, "e"}, {5, 0, "  "}, {6, 0, "  "}, {7, 0, "f"}, {9, 0, "h"}, {10, 0, "k"}}},
        {"DL inside the region", 0, 0, E + "[5;10r" + E + "[6;1H" + E + "[2M", 0, 5, -1,
         {{5, 0, "h"}, {7, 0, "j"}, {8, 0, "  "}, {9, 0, "  "}, {10, 0, "k"}}},
        {"IL outside the region does nothing", 0, 0, E + "[5;10r" + E + "[12;1H" + E + "L", 0, 11, -1,
         {{11, 0, "l"}}},
        {"ED 1 clears through the cursor", 40, 10, E + "[1J", 40, 10, -1, {{9, 79, " "}, {10, 40, " k"}}},
        {"EL 1 clears through the cursor", 40, 10, E + "[1K", 40, 10, -1, {{10, 0, " "}, {10, 40, " k"}}},
        {"ED 2 keeps the cursor", 40, 10, E + "[2J", 40, 10, -1, {{0, 0, " "}, {24, 79, " "}}},
        {"ICH", 0, 11, "abcdef\r" + E + "[C" + E + "[2@", 1, 11, -1, {{11, 0, "a  bcdef"}, {11, 79, "l"}}},
        {"DCH", 0, 11, "abcdef\r" + E + "[C" + E + "[2P", 1, 11, -1, {{11, 0, "adefll"}, {11, 78, "  "}}},
        {"ECH", 0, 11, "abcdef\r" + E + "[C" + E + "[2X", 1, 11, -1, {{11, 0, "a  def"}}},
        {"DECOM counts rows from the margin", 0, 0, E + "[5;10r" + E + "[?6h" + E + "[2;3H", 2, 5},
        {"... and keeps the cursor inside", 0, 0, E + "[5;10r" + E + "[?6h" + E + "[20;1H", 0, 9},
        {"CUU stops at the region's top", 0, 0, E + "[5;10r" + E + "[7;1H" + E + "[9A", 0, 4},
        {"DECALN fills with E and homes", 5, 5, E + "#8", 0, 0, -1, {{0, 0, "EEE"}, {24, 77, "EEE"}}},
    }, true);
}

TEST_F(Vt102, RenditionsCharsetsAndScreens)
{
    // The colour byte has the background in the high digit and the foreground in the low one, with
    // 8 added for bold. Yellow on blue, bold and reversed, swaps 6 and 1 and gives 0x69. Erased
    // cells get 0x17 instead: the blue background as it was before the swap, with the default
    // foreground. Unlike ESC 7 and 8 in the VT-100 cases, DECSC and DECRC bring back the colour
    // and the character set too.
    check(TT_VT102, {
        {"bold red on blue", 0, 0, E + "[1;31;44mR", 1, 0, 0x1C, {{0, 0, "R", 0x1C}}},
        {"bright colours; no bright backgrounds", 0, 0, E + "[93;105m", -1, -1, 0x5E},
        {"reverse", 0, 0, E + "[7m", -1, -1, 0x70},
        {"bold reverse keeps the brightness", 0, 0, E + "[1;7m", -1, -1, 0x78},
        {"blink is bit 7", 0, 0, E + "[5m", -1, -1, 0x87},
        {"39 and 49 give the defaults back", 0, 0, E + "[32;44m" + E + "[39;49m", -1, -1, 0x07},
        {"22 27 25 undo bold, reverse, blink", 0, 0, E + "[1;5;7m" + E + "[22;25;27m", -1, -1, 0x07},
        {"erasing keeps the background only", 0, 0, E + "[1;7;44;33m" + E + "[2K", -1, -1, 0x69,
         {{0, 0, "  ", 0x17}}},
        {"DEC graphics in G0", 0, 0, E + "(0lqkxa`" + E + "(Bq", 7, 0, -1,
         {{0, 0, "\xDA\xC4\xBF\xB3\xB1\x04q"}}},
        {"G1 through SO and SI", 0, 0, E + ")0\x0eq\x0fq", 2, 0, -1, {{0, 0, "\xC4q"}}},
        {"the British set's pound", 0, 0, E + "(A#", 1, 0, -1, {{0, 0, "\x9C"}}},
        {"DECSC and DECRC keep rendition and sets", 3, 3,
         E + "[31m" + E + "7" + E + "[0m" + E + "(0" + E + "[10;10H" + E + "8q", 4, 3, 0x04,
         {{3, 3, "q", 0x04}}},
        {"DECSCNM reverses what is there and what comes", 0, 0, "a" + E + "[?5hb", 2, 0, 0x70,
         {{0, 0, "ab", 0x70}, {5, 5, " ", 0x70}}},
        {"and back", 0, 0, "a" + E + "[?5h" + E + "[?5lb", 2, 0, 0x07, {{0, 0, "ab", 0x07}}},
        {"RIS clears, homes and resets", 5, 5, E + "[1;31m" + E + "[?5h" + "x" + E + "c", 0, 0, 0x07,
         {{5, 5, " ", 0x07}}},
    });
}

TEST_F(Vt102, AlternateScreenKeepsTheMainOne)
{
    // The rows are filled beforehand, so blanks show that the alternate screen does not start as a
    // copy, and "aa" and "ff" show that the X written at its top left never reached the main one.
    check(TT_VT102, {
        {"the alternate screen starts blank", 5, 5, E + "[?1049hX", 6, 5, -1,
         {{0, 0, "  "}, {5, 5, "X"}}},
        {"leaving it brings back screen and cursor", 5, 5, E + "[?1049h" + E + "[HX" + E + "[?1049l",
         5, 5, -1, {{0, 0, "aa"}, {5, 5, "ff"}}},
    }, true);
}

// The lambda that collects replies captures nothing, so they gather here, outside the test.
std::string answered;

TEST_F(Vt102, Reports)
{
    // Set once for all cases, so this relies on pristine leaving the hook in place.
    v.answer = [](const char *s, size_t n) { answered.append(s, n); };
    // Replies are compared whole, so an empty string demands silence. Under DECOM the position is
    // reported from the margin: CSI 3;4H with margins 5;10 stands on the screen's seventh row, yet
    // the reply says row 3.
    const struct { const char *name; std::string in, out; } cases[] = {
        {"DA", E + "[c", E + "[?6c"},
        {"DA 0", E + "[0c", E + "[?6c"},
        {"DECID", E + "Z", E + "[?6c"},
        {"DSR 5", E + "[5n", E + "[0n"},
        {"DSR 6", E + "[7;12H" + E + "[6n", E + "[7;12R"},
        {"DSR 6 under DECOM", E + "[5;10r" + E + "[?6h" + E + "[3;4H" + E + "[6n", E + "[3;4R"},
        {"DECREQTPARM", E + "[x" + E + "[1x", E + "[2;1;1;112;112;1;0x" + E + "[3;1;1;112;112;1;0x"},
        {"secondary DA is not a VT-102's", E + "[>c", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        pristine(TT_VT102);
        // Cleared after pristine and before the input, so that each case sees only its own
        // replies.
        answered.clear();
        feed(c.in);
        EXPECT_EQ(answered, c.out);
    }
    // Unhooked so that nothing answered after this test is added to the string.
    v.answer = nullptr;
}

TEST_F(Vt102, ModesForTheKeyboardAndPaste)
{
    // These modes leave no mark on the screen, so each case names the vscreen field to read. Where
    // 0 is expected, the input first turns the mode on, so that the 0 proves it was switched off
    // again.
    const struct { std::string in; int vscreen::*mode; int value; } cases[] = {
        {E + "[?1h", &vscreen::cursor_keys_application, 1},
        {E + "[?1h" + E + "[?1l", &vscreen::cursor_keys_application, 0},
        {E + "=", &vscreen::keypad_application, 1},
        {E + "=" + E + ">", &vscreen::keypad_application, 0},
        {E + "[?2004h", &vscreen::bracketed_paste, 1},
        {E + "[20h", &vscreen::newline_mode, 1},
        {E + "[?1h" + E + "[?2004h" + E + "c", &vscreen::cursor_keys_application, 0},
        {E + "[?2004h" + E + "c", &vscreen::bracketed_paste, 0},
    };
    for (const auto &c : cases) {
        // Without a fresh start a mode set by one case would still be on in the next.
        pristine(TT_VT102);
        feed(c.in);
        // The message drops the first byte, which is ESC in every case here; an ESC further in is
        // still printed.
        EXPECT_EQ(v.*c.mode, c.value) << c.in.substr(1);
    }
}

}  // namespace
