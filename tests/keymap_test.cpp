// Key macros on a real pseudo-terminal: `send` and its escapes, the WM_CHAR
// rules through the real main window, the keyboard log, ".kbd" files, the
// Keyboard dialog, Load/Save Keyboard Map and the function pad.
#include "shell/keymap.h"

#include "dial/modem.h"
#include "platform/pmtest.h"
#include "ptyline.h"
#include "resources/ids.h"
#include "shell/corvane.h"
#include "shell/settings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace {

// Binary mode keeps byte counts and offsets exact for the size and substr checks. A file that
// can't be opened gives an empty string.
std::string file_text(const std::string &name)
{
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each macro names itself, so the bytes on the line tell which one was sent.
void label_macros()
{
    // The order must be that of keymap's index: F keys at 0 to 23, cursor keys from 24, PAD- at
    // 34, PAD+ at 35, then A0 at 36 to A9 at 45. A name out of place would make right bytes look
    // wrong.
    static const char *const names[keymap::count] = {
        "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12",
        "F13", "F14", "F15", "F16", "F17", "F18", "F19", "F20", "F21", "F22", "F23", "F24",
        "UP", "DOWN", "LEFT", "RIGHT", "PGUP", "PGDN", "HOME", "END", "INS", "DEL", "PAD-", "PAD+",
        "A0", "A1", "A2", "A3", "A4", "A5", "A6", "A7", "A8", "A9",
    };
    // The brackets end each label, so "<F1>" can't be taken for the start of "<F12>".
    for (int i = 0; i < keymap::count; ++i)
        snprintf(kb.macro(i), 32, "<%s>", names[i]);
}

// ---- send, on the port alone ------------------------------------------------

class Send : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The port list has to be on disk before the port is opened; index 0 is the port listed as
        // 1. Local echo is a global that an earlier test may have left on.
        write_ports_conf({{1, &line}});
        cp.SetHome(std::filesystem::current_path().string());
        ASSERT_EQ(cp.OpenComPort(0), 0);
        local_echo = 0;
    }
    void TearDown() override { cp.CloseComPort(); }
    PtyLine line;
};

TEST_F(Send, EscapesBecomeBytes)
{
    const struct { const char *macro; std::string bytes; } cases[] = {
        {"ATZ\\r", "\x41\x54\x5A\x0D"},
        {"^C", "\x03"},
        {"^[^m^M", "\x1B\x0D\x0D"},
        {"\\x1b[2J", "\x1B\x5B\x32\x4A"},
        {"\\xfF\\xA0\\x7e", "\xFF\xA0\x7E"},
        {"\\e\\n\\r\\s\\t", "\x1B\x0A\x0D\x20\x09"},
        {"\\\\\\^\\~\\q", "\\^~q"},
        {"ab\\x4", "ab"},   // incomplete escapes are dropped
        {"ab\\x", "ab"},
        {"ab\\", "ab"},
        {"ab^", "ab"},
        {"", ""},
        {"x\\x00y", std::string("x\0y", 3)},
    };
    for (const auto &c : cases) {
        send(0, c.macro);
        send(0, "|");  // a marker ends each case
        // Reading one byte more than expected catches both errors: an extra byte pushes the marker
        // out of the result, a lost one leaves it short. For "ab\\x4" the three bytes must be
        // "ab|".
        EXPECT_EQ(line.read(c.bytes.size() + 1), c.bytes + "|") << c.macro;
    }
}

TEST_F(Send, TildePausesAfterSendingWhatCameBefore)
{
    // The send blocks during its pause, so a second thread watches the line. It records the byte
    // only while this flag is still set; an "a" that came out after the send returned would leave
    // the string empty and fail the test.
    std::atomic<bool> sending{true};
    std::string seenWhileSending;
    std::thread reader([&] {
        std::string a = line.read(1);
        if (sending)
            seenWhileSending = a;
    });
    send(0, "a~b");
    sending = false;
    // The join comes before both the check and the next read: the string is a plain one written by
    // the other thread, and two threads must not read the line at once.
    reader.join();
    EXPECT_EQ(seenWhileSending, "a") << "the byte before the pause is on the line during it";
    EXPECT_EQ(line.read(1), "b");
}

// ---- the keyboard through the real main window ---------------------------------

class Keyboard : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The port list and the clean settings must be in place before the program starts. The
        // labels go in afterwards, because start-up fills the key map itself, from default.kbd or
        // with built-in strings, and would replace them.
        write_ports_conf({{1, &line}});
        remove("CORVANE.INI");
        client = corvane_start();
        ASSERT_NE(client, 0u);
        frame = WinQueryWindow(client, QW_PARENT);
        label_macros();
        snprintf(mo.hangup, sizeof mo.hangup, "ATH\\r");
        settle();
    }
    void TearDown() override
    {
        // The program keeps its state in globals, so they go back to their defaults here for the
        // next test. The settings file is removed after the stop, and the queue is emptied so that
        // no posted key reaches the next window.
        corvane_stop();
        remove("CORVANE.INI");
        vs = vscreen();
        kb = keymap();
        mo = modem{};
        local_echo = transfer_mode = log_keyboard = function_pad = 0;
        QMSG q;
        while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE))
            ;
    }
    // The condition is never true, so this runs for the full time and lets queued messages be
    // handled.
    void settle(int ms = 100) { pmtest::runUntil([] { return false; }, ms); }
    // Types keys, then a marker, and returns what reached the line before it.
    std::string typed(const std::string &keys)
    {
        pmtest::typeKeys(client, keys);
        // The marker takes the same route as the keys, so once it arrives, whatever they sent is
        // already in front of it. That makes "sends nothing" quick to prove. A macro tested this
        // way must not contain a small z, or the wait could end inside it.
        pmtest::typeKeys(client, "z");
        std::string got;
        pmtest::runUntil([&] {
            // The read must not wait for data, since the keys are handled on this same thread
            // between two calls of this condition.
            got += line.read(64, 0);
            return !got.empty() && got.back() == 'z';
        }, 3000);
        // The prefix makes a lost marker differ from an expected empty result, which would
        // otherwise pass.
        if (got.empty() || got.back() != 'z')
            return "(no marker) " + got;
        got.pop_back();
        return got;
    }
    void post_char(USHORT flags, UCHAR scan, USHORT ch, USHORT vkey)
    {
        // Building the message by hand lets a test choose flags, scan code, character and virtual
        // key freely, including releases. The repeat count is fixed at 1.
        WinPostMsg(client, WM_CHAR, MPFROMSH2CH(flags, 1, scan), MPFROM2SHORT(ch, vkey));
    }
    PtyLine line;
    HWND client = 0, frame = 0;
};

TEST_F(Keyboard, KeysSendThemselvesOrTheirMacros)
{
    // Bracketed bytes mean the key sent its macro, plain ones that it sent itself. Shift with a
    // function key adds twelve, so Shift+F3 must send F15's macro. An empty string means that the
    // key sends nothing at all, as with Alt+A and Shift+Up.
    const struct { const char *keys; std::string bytes; } cases[] = {
        {"a", "a"},
        {"Shift+A", "A"},
        {"-", "-"},
        {"Num+-", "<PAD->"},
        {"Num++", "<PAD+>"},
        {"Num+5", "5"},
        {"Ctrl+C", "\x03"},
        {"Ctrl+[", "\x1B"},
        // With Shift the control code is that of the shifted character, as on
        // a terminal: Ctrl+_ is readline's undo, not Return.
        {"Ctrl+Shift+_", "\x1F"},
        {"Ctrl+Shift+^", "\x1E"},
        {"Ctrl+Shift+@", std::string(1, '\0')},
        {"Ctrl+Shift+C", "\x03"},
        {"Esc", "\x1B"},
        {"Return", "\r"},
        {"Backspace", "\x08"},
        {"Tab", "\t"},
        {"Alt+1", "<A1>"},
        {"Alt+0", "<A0>"},
        {"Alt+A", ""},
        {"F1", "<F1>"},        // the accelerator
        {"F2", "<F2>"},
        {"F10", "<F10>"},
        {"F12", "<F12>"},
        {"Ctrl+F2", "<F2>"},   // Ctrl with a virtual key follows the virtual-key rules
        {"Shift+F1", "<F13>"},
        {"Shift+F3", "<F15>"},
        {"Shift+F10", "<F22>"},
        {"Shift+F11", "<F23>"},
        {"Shift+F12", "<F24>"},
        {"Up", "<UP>"}, {"Down", "<DOWN>"}, {"Left", "<LEFT>"}, {"Right", "<RIGHT>"},
        {"PgUp", "<PGUP>"}, {"PgDown", "<PGDN>"}, {"Home", "<HOME>"}, {"End", "<END>"},
        {"Ins", "<INS>"}, {"Del", "<DEL>"},
        {"Shift+Up", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(typed(c.keys), c.bytes) << c.keys;
}

TEST_F(Keyboard, ReleasesAndTransfersSendNothing)
{
    // One release is of a character key and one of a virtual key, as the two follow different
    // rules. Typing nothing but the marker then shows whether either left bytes on the line.
    post_char(KC_CHAR | KC_SCANCODE | KC_KEYUP | KC_PREVDOWN, 0x1E, 'a', 0);
    post_char(KC_VIRTUALKEY | KC_SCANCODE | KC_KEYUP, 0x3C, 0, VK_F2);
    EXPECT_EQ(typed(""), "");
    transfer_mode = 1;
    pmtest::typeKeys(client, "b");
    pmtest::typeKeys(client, "F2");
    // The queued keys have to be handled while the transfer flag is still set. Clearing it first
    // would let them through as normal typing, and leaving it set would swallow the marker as
    // well.
    settle();
    transfer_mode = 0;
    EXPECT_EQ(typed(""), "");
}

TEST_F(Keyboard, LocalEchoShowsTypedBytesAndMacrosThroughTheEmulator)
{
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(IDM_ANSI), nullptr);
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(IDM_LOCAL_ECHO), nullptr);
    ASSERT_EQ(local_echo, 1);
    // The macro clears the screen, goes to row 3, column 5 and prints Q. Rows and columns count
    // from one in the sequence and from zero in the array, so the Q belongs at screen[2][4].
    snprintf(kb.f5, sizeof kb.f5, "\\e[2J\\e[3;5HQ");
    EXPECT_EQ(typed("x"), "x");
    EXPECT_EQ(vs.screen[0][0], 'x');
    EXPECT_EQ(typed("F5"), "\x1B[2J\x1B[3;5HQ");
    EXPECT_EQ(vs.screen[0][0], ' ') << "the echoed ESC [ 2 J cleared the screen";
    EXPECT_EQ(vs.screen[2][4], 'Q');
}

TEST_F(Keyboard, KeyboardLogHasItsHeaderAndOneLinePerEvent)
{
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(IDM_LOG_KEYBOARD), nullptr);
    ASSERT_EQ(log_keyboard, 1);
    post_char(KC_CHAR | KC_SCANCODE, 0x1E, 'a', 0);
    post_char(KC_VIRTUALKEY | KC_SHIFT | KC_SCANCODE | KC_KEYUP, 0x57, 0x8700, VK_F11);
    // The events are posted but the menu command is sent, and a sent message does not wait for the
    // queue. Without this pause logging could end before the two events were written.
    settle();
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(IDM_LOG_KEYBOARD), nullptr);
    post_char(KC_CHAR | KC_SCANCODE, 0x30, 'b', 0);  // logging is off again
    settle();
    // The whole file is compared, so a line for the later "b" would fail too. The second event
    // sets just KU, SH, SC and VK: a release is logged although it sends nothing.
    EXPECT_EQ(file_text("wm_char.log"),
              "Scan  Rept  IN TG IC CM DK LK PD KU AL CT SH SC VK CH  Virt  Char\n"
              "----  ----  -- -- -- -- -- -- -- -- -- -- -- -- -- --  ----  ----\n"
              "  1E    1x   0  0  0  0  0  0  0  0  0  0  0  1  0  1     0   61  a\n"
              "  57    1x   0  0  0  0  0  0  0  1  0  0  1  1  1  0    2A 8700   \n");
}

TEST_F(Keyboard, FunctionPadSendsMacrosAndStaysRightOfTheFrame)
{
    HWND pad = 0;
    // The hook must be set before the command, because the pad is created while the command is
    // being handled.
    pmtest::onDialog(8, [&](HWND d) { pad = d; });
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(IDM_FNPAD), nullptr);
    ASSERT_NE(pad, 0u);
    EXPECT_EQ(function_pad, 1);
    // The settings file holds the flag at offset 600 as four bytes, low byte first, so 1 is 01 00
    // 00 00. It is checked while the program runs, so opening the pad must store it at once and
    // not at exit.
    EXPECT_EQ(file_text("CORVANE.INI").substr(600, 4), std::string("\1\0\0\0", 4));
    SWP f, p;
    ASSERT_TRUE(WinQueryWindowPos(frame, &f) && WinQueryWindowPos(pad, &p));
    // Presentation Manager measures y upwards from the bottom, so level top edges mean equal sums
    // of y and height, not equal y.
    EXPECT_EQ(p.x, f.x + f.cx);
    EXPECT_EQ(p.y + p.cy, f.y + f.cy);

    // Button ids are 1000 plus the F key's number and 2000 plus the Alt digit. Button 3001 sends
    // the hang-up string from SetUp, expanded like a macro: its \\r arrives as a carriage return.
    const struct { USHORT id; std::string bytes; } buttons[] = {
        {1001, "<F1>"}, {1013, "<F13>"}, {1024, "<F24>"}, {2000, "<A0>"}, {2009, "<A9>"},
        {3001, "ATH\r"},
    };
    for (const auto &b : buttons) {
        WinPostMsg(pad, WM_COMMAND, MPFROMSHORT(b.id), MPFROM2SHORT(CMDSRC_PUSHBUTTON, 0));
        EXPECT_EQ(typed(""), b.bytes) << b.id;
    }
    transfer_mode = 1;
    WinPostMsg(pad, WM_COMMAND, MPFROMSHORT(1001), MPFROM2SHORT(CMDSRC_PUSHBUTTON, 0));
    settle();
    transfer_mode = 0;
    EXPECT_EQ(typed(""), "") << "buttons do nothing during a transfer";

    pmtest::beeps().clear();
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(IDM_FNPAD), nullptr);
    EXPECT_EQ(pmtest::beeps().size(), 1u) << "asking again only beeps";

    WinPostMsg(pad, WM_COMMAND, MPFROMSHORT(4000), MPFROM2SHORT(CMDSRC_PUSHBUTTON, 0));
    settle();
    EXPECT_EQ(function_pad, 0);
    EXPECT_FALSE(WinIsWindowVisible(pad));
    EXPECT_EQ(file_text("CORVANE.INI").substr(600, 4), std::string(4, '\0'));
}

TEST_F(Keyboard, PadStoredOpenReopensAtStart)
{
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(IDM_FNPAD), nullptr);
    corvane_stop();
    HWND pad = 0;
    // Set only after the stop, so the handle can come from no pad but the one that the second
    // start opens by itself.
    pmtest::onDialog(8, [&](HWND d) { pad = d; });
    client = corvane_start();
    ASSERT_NE(client, 0u);
    settle(300);
    EXPECT_NE(pad, 0u);
    EXPECT_EQ(function_pad, 1);
}

// ---- key-map files ------------------------------------------------------------------

TEST(KeymapFile, SavesMagicAndFieldsAndLoadsThemBack)
{
    keymap m;
    // The lengths vary so that a shifted field would show. The longest, such as number 39 with 19
    // stars, takes 28 characters and its terminator, which fits the 32 bytes.
    for (int i = 0; i < keymap::count; ++i)
        snprintf(m.macro(i), 32, "macro %d %s", i, std::string(i % 20, '*').c_str());
    ASSERT_EQ(m.savekeymap("a.kbd"), 1);
    std::string f = file_text("a.kbd");
    // Four bytes of magic and 46 fields of 32 bytes: 4 + 1472 = 1476. Field 45 thus starts at 1444
    // and field 34 at 1092.
    ASSERT_EQ(f.size(), 1476u);
    EXPECT_EQ(f.substr(0, 4), std::string("\x01\xAA\x00\x00", 4));
    EXPECT_STREQ(f.c_str() + 4 + 32 * 45, m.alt9);
    EXPECT_STREQ(f.c_str() + 4 + 32 * 34, m.gyminus);

    keymap n;
    ASSERT_EQ(n.loadkeymap("a.kbd"), 1);
    // This compares the bytes behind each terminator too, so a save must write whole fields and
    // not only their text.
    EXPECT_EQ(memcmp(&n, &m, sizeof m), 0);
}

TEST(KeymapFile, RejectsWrongMagicMissingAndShortFiles)
{
    keymap m;
    snprintf(m.f1, 32, "keep");
    std::string good(1476, '\0');
    memcpy(&good[0], "\x01\xAA\x00\x00", 4);
    memcpy(&good[4], "new f1", 6);
    memcpy(&good[4 + 32], "new f2", 6);

    std::ofstream("wrong.kbd", std::ios::binary) << "\x02\xAA" + good.substr(2);
    EXPECT_EQ(m.loadkeymap("wrong.kbd"), 0);
    EXPECT_STREQ(m.f1, "keep") << "a wrong magic leaves the map alone";

    EXPECT_EQ(m.loadkeymap("missing.kbd"), 0);
    EXPECT_STREQ(m.f1, "keep");

    // These 46 bytes hold the magic, all of the first field and ten bytes of the second. The load
    // reports failure and yet has replaced f1, so a result of 0 does not mean that the map is
    // unchanged; f2 must still end within its field.
    std::ofstream("short.kbd", std::ios::binary) << good.substr(0, 4 + 32 + 10);
    EXPECT_EQ(m.loadkeymap("short.kbd"), 0);
    EXPECT_STREQ(m.f1, "new f1") << "read as far as it goes";
    EXPECT_LT(strlen(m.f2), 32u);
}

TEST_F(Keyboard, DialogEditsKeepAfterEscapeAndLoadSaveCommandsReport)
{
    std::string f3shown;
    pmtest::onDialog(7, [&](HWND d) {
        // Control ids run from 1001 for F1, so 1003 is F3 and 1024 is F24; 1041 is the pad's plus
        // and 1059 is Alt+9.
        f3shown = pmtest::text(WinWindowFromID(d, 1003));
        WinSetDlgItemText(d, 1024, "shift f12");
        WinSetDlgItemText(d, 1041, "pad plus");
        WinSetDlgItemText(d, 1059, "alt nine");
        WinPostMsg(d, WM_COMMAND, MPFROMSHORT(DID_CANCEL), nullptr);  // Escape
    });
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(IDM_KEYBOARD), nullptr);
    EXPECT_EQ(f3shown, "<F3>");
    EXPECT_STREQ(kb.f24, "shift f12");
    EXPECT_STREQ(kb.gyplus, "pad plus");
    EXPECT_STREQ(kb.alt9, "alt nine");

    // Answers are queued before the command that needs them, since the command returns only when
    // its dialogs are done.
    pmtest::answerFileDlg({"mine.kbd"});
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(IDM_SAVE_KEYMAP), nullptr);
    ASSERT_EQ(file_text("mine.kbd").size(), 1476u);
    ASSERT_FALSE(pmtest::shownFileDlgs().empty());
    EXPECT_EQ(pmtest::shownFileDlgs().back().title, "Save Keymap");

    std::ofstream("bad.kbd") << "not a key map";
    // The list of boxes grows through the whole run, so the checks count from here.
    size_t boxes = pmtest::shownMessageBoxes().size();
    pmtest::answerFileDlg({"bad.kbd"});
    pmtest::answerMessageBox(MBID_OK);
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(IDM_LOAD_KEYMAP), nullptr);
    ASSERT_EQ(pmtest::shownMessageBoxes().size(), boxes + 1);
    EXPECT_EQ(pmtest::shownMessageBoxes().back().text, "Invalid or nonexistant key map file.");
    EXPECT_EQ(pmtest::shownFileDlgs().back().title, "Load Keymap");

    // With the map emptied, "alt nine" can only come from the file. The unchanged box count below
    // shows that a good load reports nothing.
    kb = keymap();
    pmtest::answerFileDlg({"mine.kbd"});
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(IDM_LOAD_KEYMAP), nullptr);
    EXPECT_STREQ(kb.alt9, "alt nine");
    EXPECT_EQ(pmtest::shownMessageBoxes().size(), boxes + 1);
}

TEST_F(Keyboard, SavingOverAKeyMapFileAsksFirst)
{
    std::ofstream("old.kbd") << "the user's old map";
    size_t boxes = pmtest::shownMessageBoxes().size();
    // The answers are used in order: pick the file, refuse to overwrite it, then leave the file
    // dialog, which opens again after the refusal.
    pmtest::answerFileDlg({"old.kbd"});
    pmtest::answerMessageBox(MBID_NO);
    pmtest::answerFileDlg({});  // back in the dialog, the user cancels
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(IDM_SAVE_KEYMAP), nullptr);
    ASSERT_EQ(pmtest::shownMessageBoxes().size(), boxes + 1);
    EXPECT_EQ(pmtest::shownMessageBoxes().back().style, (ULONG)(MB_YESNO | MB_ICONHAND));
    EXPECT_EQ(file_text("old.kbd"), "the user's old map");

    pmtest::answerFileDlg({"old.kbd"});
    pmtest::answerMessageBox(MBID_YES);
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(IDM_SAVE_KEYMAP), nullptr);
    EXPECT_EQ(file_text("old.kbd").size(), 1476u);
}

TEST_F(Keyboard, UnsavedMapIsOfferedForSavingAtShutdown)
{
    // Nothing is edited here; closing the dialog with OK is enough for the shutdown to offer a
    // save.
    pmtest::onDialog(7, [](HWND d) { WinPostMsg(d, WM_COMMAND, MPFROMSHORT(DID_OK), nullptr); });
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(IDM_KEYBOARD), nullptr);
    size_t boxes = pmtest::shownMessageBoxes().size();
    // The shutdown uses these in turn: yes to saving, the file name, and OK to the report that it
    // was saved.
    pmtest::answerMessageBox(MBID_YES);
    pmtest::answerFileDlg({"atexit.kbd"});
    pmtest::answerMessageBox(MBID_OK);
    corvane_stop();
    client = corvane_start();  // for TearDown
    auto &shown = pmtest::shownMessageBoxes();
    ASSERT_EQ(shown.size(), boxes + 2);
    EXPECT_EQ(shown[boxes].text, "The keyboard map has not been saved.  Would you like to save it now?");
    EXPECT_EQ(shown[boxes].style, (ULONG)(MB_YESNO | MB_ICONHAND));
    EXPECT_EQ(shown[boxes + 1].text, "The key map has been saved.");
    EXPECT_EQ(file_text("atexit.kbd").size(), 1476u);
}

TEST_F(Keyboard, DefaultKeyMapIsLoadedAtStart)
{
    keymap m;
    snprintf(m.f7, 32, "from default.kbd");
    ASSERT_EQ(m.savekeymap("default.kbd"), 1);
    corvane_stop();
    // The map is a global that outlives the stop, so it is emptied to prove that the start reads
    // the file.
    kb = keymap();
    client = corvane_start();
    ASSERT_NE(client, 0u);
    EXPECT_STREQ(kb.f7, "from default.kbd");
    remove("default.kbd");
}

TEST_F(Keyboard, WithoutASavedMapTheKeysSendWhatHostsExpect)
{
    const struct { const char *key; std::string builtin; } cases[] = {
        {"Up", "\x1B[A"}, {"Down", "\x1B[B"}, {"Right", "\x1B[C"}, {"Left", "\x1B[D"},
        {"Home", "\x1B[1~"}, {"Ins", "\x1B[2~"}, {"Del", "\x1B[3~"}, {"End", "\x1B[4~"},
        {"PgUp", "\x1B[5~"}, {"PgDown", "\x1B[6~"},
        {"F1", "\x1BOP"}, {"F2", "\x1BOQ"}, {"F3", "\x1BOR"}, {"F4", "\x1BOS"},
        {"F5", ""}, {"Shift+F1", ""}, {"Alt+1", ""},
    };
    // The map is emptied between stop and start; otherwise the labels from SetUp would still be
    // there and hide the built-in strings.
    auto restart = [this] {
        corvane_stop();
        kb = keymap();
        client = corvane_start();
        ASSERT_NE(client, 0u);
        settle();
    };
    remove("default.kbd");
    restart();
    for (const auto &c : cases)
        EXPECT_EQ(typed(c.key), c.builtin) << c.key;

    // A saved map wins, empty macros and all.
    keymap mine;
    // Only one macro is filled. The saved map replaces the built-in strings as a whole, so Down
    // must send nothing and not fall back to ESC [ B.
    snprintf(mine.up, sizeof mine.up, "mine");
    ASSERT_EQ(mine.savekeymap("default.kbd"), 1);
    restart();
    EXPECT_EQ(typed("Up"), "mine");
    for (const char *key : {"Down", "Home", "Del", "F1", "F4"})
        EXPECT_EQ(typed(key), "") << key;
    remove("default.kbd");
}

TEST_F(Keyboard, CursorKeysAndReturnFollowTheVt102Modes)
{
    remove("default.kbd");
    // A fresh start brings back the built-in strings, which are the ones that follow the modes.
    // The labels from SetUp would be sent as they are.
    corvane_stop();
    kb = keymap();
    client = corvane_start();
    ASSERT_NE(client, 0u);
    settle();
    const struct { int type, ckm, lnm; const char *key; std::string bytes; } cases[] = {
        {TT_VT102, 1, 0, "Up", "\x1BOA"},   {TT_VT102, 1, 0, "Left", "\x1BOD"},
        {TT_VT102, 1, 0, "Home", "\x1B[1~"}, {TT_VT102, 0, 0, "Up", "\x1B[A"},
        {TT_ANSI, 1, 0, "Up", "\x1B[A"},     {TT_VT102, 0, 1, "Return", "\r\n"},
        {TT_VT100, 0, 1, "Return", "\r"},    {TT_VT102, 0, 0, "Return", "\r"},
    };
    // All three settings are written for each case, so none carries over. Application mode turns
    // ESC [ A into ESC O A under the VT102 type only, and leaves Home alone.
    for (const auto &c : cases) {
        vs.terminal_type = c.type;
        vs.cursor_keys_application = c.ckm;
        vs.newline_mode = c.lnm;
        EXPECT_EQ(typed(c.key), c.bytes) << c.key << " under type " << c.type;
    }
    // A map of the user's own is sent as it is.
    vs.terminal_type = TT_VT102;
    vs.cursor_keys_application = 1;
    snprintf(kb.up, sizeof kb.up, "mine");
    EXPECT_EQ(typed("Up"), "mine");
}

}  // namespace
