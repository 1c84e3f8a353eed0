// Routing of output bytes: the bytes whose meaning depends on the emulation,
// the graphics hand-over and printer pass-through started by the host, the
// deferred reset, the Terminal menu and Reset through the real main window,
// and random bytes under every emulation.
#include "term_fixture.h"
#include "tests/main_window.h"

#include "resources/ids.h"
#include "shell/corvane.h"

#include <cstdio>
#include <random>
#include <unistd.h>

namespace {

using term::Case;
using term::State;

const std::string E = "\x1b";

// Adds nothing to the shared terminal fixture; it only gives these tests a suite name of their
// own.
class Dispatch : public term::Term {};

TEST_F(Dispatch, DumbTeletype)
{
    // ESC itself leaves no cell behind: from column 0 the three characters [2J are shown and the
    // cursor stops at column 3. Row 1 must keep its filler, which an obeyed ESC [2J would have
    // blanked.
    check(TT_DUMB, {
        {"escape sequences are shown, not obeyed", 0, 0, E + "[2J", 3, 0, -1,
         {{0, 0, "[2Ja"}, {1, 0, "b"}}},
        {"FF clears and homes", 5, 5, "\f", 0, 0, -1, {{5, 0, "    "}}},
        {"CAN and SUB are ignored", 5, 5, "\x18\x1a" "x", 6, 5, -1, {{5, 5, "x"}}},
    }, true);
}

TEST_F(Dispatch, AnsiBytes)
{
    // ESC [2J homes the cursor as well as clearing, so ok lands at the start of row 0 and the
    // cursor goes from 5,5 to 2,0.
    check(TT_ANSI, {
        {"FF clears and homes", 5, 5, "\f", 0, 0, -1, {{5, 0, "    "}}},
        {"CAN and SUB are ignored", 5, 5, "\x18\x1a" "x", 6, 5, -1, {{5, 5, "x"}}},
        {"a sequence may come in pieces", 5, 5, E + "[2J" + "ok", 2, 0, -1, {{0, 0, "ok  "}}},
    }, true);
}

TEST_F(Dispatch, Vt100Bytes)
{
    // CAN and SUB clear the screen and leave a 0xB2 cell at the home position, so the cursor ends
    // at column 1, or at 3 once ok follows. The attribute is 0x07 again even after ESC [44m.
    // Inside an open sequence CAN does none of this: 3;4H still ends at column 3, row 2, counted
    // from 0.
    check(TT_VT100, {
        {"FF is a line feed", 7, 5, "\f", 7, 6, -1, {{5, 0, "ff"}}},
        {"FF at the bottom scrolls", 7, 24, "\f", 7, 24, -1, {{23, 0, "yy"}, {24, 0, "    "}}},
        {"CAN resets and shows a shaded block", 7, 7, "\x18", 1, 0, 0x07,
         {{0, 0, "\xb2 ", 0x07}, {7, 0, "    "}}},
        {"SUB does the same, text follows", 7, 7, E + "[44m" + "\x1a" "ok", 3, 0, 0x07,
         {{0, 0, "\xb2ok ", 0x07}}},
        {"CAN inside a sequence is a parameter", 7, 7, E + "[3\x18;4H", 3, 2},
    }, true);
}

TEST_F(Dispatch, GraphicsAutoSense)
{
    for (int type : {TT_ANSI, TT_VT100}) {
        SCOPED_TRACE(type);
        // The numbers after the cells are the expected graphics flag and printer flag. While
        // graphics is on, the text cursor stays at 3,3 and the cells stay blank. In the third case
        // ab is ordinary text and moves the cursor to column 5.
        check(type, {
            {"the bytes after it go to graphics", 3, 3, E + "[<1h" + "abc", 3, 3, -1,
             {{3, 3, "   "}}, 1, 0},
            {"ESC CAN hands back to text", 3, 3, E + "[<1h" + "ab" + E + "\x18" + "xy", 5, 3, -1,
             {{3, 3, "xy "}}, 0, 0},
            {"other parameters do nothing", 3, 3, E + "[<2h" + E + "[?1h" + E + "[1h" + "ab", 5, 3, -1,
             {{3, 3, "ab"}}, 0, 0},
        });
    }
    // With the switch off the sequence is still swallowed, so only ab shows.
    v.tek_autosense = 0;
    check(TT_ANSI, {
        {"not when it is off", 3, 3, E + "[<1h" + "ab", 5, 3, -1, {{3, 3, "ab"}}, 0, 0},
    });
}

TEST_F(Dispatch, PrintAutoSense)
{
    for (int type : {TT_ANSI, TT_VT100}) {
        SCOPED_TRACE(type);
        // The end sequence arrives among the printed bytes, and a partial match must not get lost.
        // ESC [4; breaks off at x, a second ESC starts the match afresh, and ESC [4;7 breaks off
        // at the CR; all of these are printed in order. Only the complete ESC [4;7i is left out.
        check(type, {
            {"5 i starts pass-through", 3, 3, E + "[5i" + "abc", 3, 3, -1, {{3, 3, "   "}}, 0, 1, "abc"},
            {"any i does", 3, 3, E + "[4i" + "a" + E + "[4;7i" + E + "[i" + "b", 3, 3, -1, {}, 0, 1, "ab"},
            {"ESC [ 4 ; 7 i ends it", 3, 3, E + "[5i" + "ab" + E + "[4;7i" + "cd", 5, 3, -1,
             {{3, 3, "cd "}}, 0, 0, "ab"},
            {"everything else reaches the printer", 3, 3,
             E + "[5i" + E + "[4i" + E + "[4;x" + E + E + "[4;7" + "\r\n" + E + "[4;7i", 3, 3, -1,
             {}, 0, 0, "\x1b[4i\x1b[4;x\x1b\x1b[4;7\r\n"},
        });
    }
    v.transparent_enable = 0;
    check(TT_ANSI, {
        {"not when it is off", 3, 3, E + "[5i" + "ab", 5, 3, -1, {{3, 3, "ab"}}, 0, 0, ""},
    });
}

TEST_F(Dispatch, DeferredResetClearsAgainAndSetsSeven)
{
    for (int type : {TT_DUMB, TT_ANSI, TT_VT100}) {
        SCOPED_TRACE(type);
        pristine(type);
        fill();
        v.textattr = 0x1E;
        v.gotoxy(9, 9);
        // Only the flag is set here; the next write does the work before it shows its text. So ok
        // lands at 0,0 and not at 9,9, in attribute 7 and not 0x1E.
        v.terminal_reset = 1;
        feed("ok");
        EXPECT_EQ(v.terminal_reset, 0);
        EXPECT_EQ(text(0, 0, 3), "ok ");
        EXPECT_EQ(v.attrib[0][0], 7);
        EXPECT_EQ(text(9, 0, 3), "   ");
        EXPECT_EQ(v.curx, 2);
    }
    // A half-received sequence does not survive the reset.
    pristine(TT_ANSI);
    // If ESC [12 stayed open, 3H would complete it as a cursor move and nothing would be shown.
    feed(E + "[12");
    v.terminal_reset = 1;
    feed("3H");
    EXPECT_EQ(text(0, 0, 3), "3H ");
}

TEST_F(Dispatch, EmulationChangeDropsAnOpenSequence)
{
    pristine(TT_ANSI);
    feed(E + "[1");
    v.terminal_type = TT_DUMB;
    feed("2J");
    EXPECT_EQ(text(0, 0, 3), "2J ") << "shown under the dumb teletype";
    v.terminal_type = TT_ANSI;
    feed(E + "[1");
    v.terminal_type = TT_VT100;
    // The column is 2 after the shown 2J. ESC D takes it to 1 and x brings it back to 2; an
    // ignored ESC D would leave 3.
    feed(E + "D" + "x");
    EXPECT_EQ(v.curx, 2) << "cursor left, then x";
}

TEST_F(Dispatch, GraphicsTypeSendsEverythingThere)
{
    pristine(TT_TEK4010);
    v.gotoxy(4, 4);
    State before = state();
    // Graphics is the terminal type here, not a mode the host switched on, so tekmode_active stays
    // 0 and ESC CAN hands nothing back: def must not reach the text screen either.
    feed(E + "[2J" + "abc" + E + "\x18" + "def");
    State after = state();
    EXPECT_EQ(after.screen, before.screen) << "nothing reaches the text screen";
    EXPECT_EQ(v.curx, 4);
    EXPECT_EQ(v.tekmode_active, 0);
    EXPECT_NE(after.page, before.page) << "the text is drawn on the graphics page";
}

TEST_F(Dispatch, LeavingGraphicsShowsTheTextScreenAgain)
{
    pristine(TT_ANSI);
    feed("hello");
    // Counts the client pels whose colour index is not 0, which tells a black window from painted
    // text without depending on glyph shapes.
    auto lit = [&] {
        pmtest::Pixels px = pmtest::pixels(client);
        int n = 0;
        for (uint8_t i : px.index)
            n += i != 0;
        return n;
    };
    int text = lit();
    ASSERT_GT(text, 0);
    feed(E + "[<1h");
    EXPECT_EQ(lit(), 0) << "graphics starts on a black window";
    // ESC CAN alone has to bring the repaint; no text follows that could cause it.
    feed(E + "\x18");
    EXPECT_EQ(lit(), text) << "the text is painted again";
}

TEST_F(Dispatch, RandomBytesUnderEveryEmulation)
{
    // The fixed seed gives the same bytes on each run, so the type and round in the trace lead
    // back to a failure.
    std::mt19937 rng(5);
    for (int type : {TT_DUMB, TT_ANSI, TT_VT100, TT_TEK4010}) {
        for (int round = 0; round < 20; ++round) {
            SCOPED_TRACE(std::to_string(type) + "/" + std::to_string(round));
            pristine(type);
            v.optimize_lf = round & 1;
            std::string bytes;
            for (int i = 0; i < 3000; ++i) {
                // Mostly escape-sequence material, so the parsers get deep.
                int r = (int)(rng() % 8);
                // Out of eight draws two give ESC, one gives [, two a parameter character and
                // three some byte from 1 to 255. The literal has 13 characters, so % 13 never
                // picks its closing null. Zero is kept out because the bytes pass through c_str()
                // later and a null would cut the chunk short.
                char c = r < 2 ? E[0] : r < 3 ? '[' : r < 5 ? "0123456789;<?"[rng() % 13]
                                                            : (char)(1 + rng() % 255);
                bytes += c;
            }
            // 100 writes of 30 bytes cut sequences at arbitrary points, so the parser state has to
            // last between calls. The %s format keeps a random percent sign from being read as a
            // conversion.
            for (size_t i = 0; i < bytes.size(); i += 30)
                v.writes(hab, client, "%s", bytes.substr(i, 30).c_str());
            expect_on_grid();
            // Reset always brings back a working text screen.
            v.tekmode_active = v.transparent_mode = 0;
            // The type has to change too, since under TT_TEK4010 the probe would go to the
            // graphics page. The probe's own write carries out the reset first, and then 5;5 puts
            // ok at row 4, column 4.
            v.terminal_type = TT_ANSI;
            v.terminal_reset = 1;
            feed(E + "[5;5Hok");
            EXPECT_EQ(text(4, 4, 2), "ok");
        }
    }
}

// The menu commands of the real main window.
class Menu : public MainWindow {};

TEST_F(Menu, TerminalItemsChooseTheEmulation)
{
    const struct { USHORT id; int type; } items[] = {
        {IDM_ANSI, TT_ANSI}, {IDM_VT100, TT_VT100}, {IDM_TEK4010, TT_TEK4010},
        {IDM_VT102, TT_VT102}, {IDM_DUMB_TTY, TT_DUMB}};
    for (auto item : items) {
        choose(item.id);
        EXPECT_EQ(vs.terminal_type, item.type);
    }
    choose(IDM_VT100);
    vs.gotoxy(5, 5);
    // ESC is left open on purpose. D completes it and the column goes from 5 to 4; had the second
    // choice reset the interpreter, D would be shown as a letter and the column would be 6.
    vs.writes(hab, client, "%s", E.c_str());
    choose(IDM_VT100);  // the current type again: nothing happens, the sequence goes on
    vs.writes(hab, client, "%s", "D");
    EXPECT_EQ(vs.curx, 4) << "VT52 cursor left";
}

TEST_F(Menu, ResetClearsNowAndResetsTheInterpretersWithTheNextText)
{
    choose(IDM_ANSI);
    // Gives Reset something to undo: a changed attribute, written cells and running pass-through.
    vs.writes(hab, client, "%s", (E + "[44mblue" + E + "[5i").c_str());
    ASSERT_EQ(vs.transparent_mode, 1);
    size_t beeps = pmtest::beeps().size();
    // Reset works in two stages. The command beeps once, stops pass-through and blanks the screen
    // in 0x0F, but for the interpreters it only sets terminal_reset. The next write then clears
    // again, in 0x07.
    choose(IDM_RESET);
    EXPECT_EQ(pmtest::beeps().size(), beeps + 1);
    EXPECT_EQ(vs.transparent_mode, 0);
    EXPECT_EQ(vs.textattr, 0x0F);
    EXPECT_EQ(vs.screen[0][0], ' ');
    EXPECT_EQ(vs.attrib[0][0], 0x0F);
    EXPECT_EQ(vs.terminal_reset, 1);
    vs.writes(hab, client, "%s", "ok");
    EXPECT_EQ(vs.terminal_reset, 0);
    EXPECT_EQ(vs.screen[0][0], 'o');
    EXPECT_EQ(vs.attrib[0][0], 0x07);
    // Column 2 lies behind ok, so its attribute can only come from the second clear.
    EXPECT_EQ(vs.attrib[0][2], 0x07) << "cleared again in attribute 7";

    // Out of host-started graphics.
    vs.tek_autosense = 1;
    vs.writes(hab, client, "%s", (E + "[<1h").c_str());
    ASSERT_EQ(vs.tekmode_active, 1);
    choose(IDM_RESET);
    EXPECT_EQ(vs.tekmode_active, 0);
    // This write also runs the reset the command left pending, and its sequence must still be
    // obeyed afterwards: 2;2 becomes row 1, column 1.
    vs.writes(hab, client, "%s", (E + "[2;2Hx").c_str());
    EXPECT_EQ(vs.screen[1][1], 'x');
}

}  // namespace
