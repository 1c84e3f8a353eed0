// The Auto-Dial dialog in the real program against a simulated modem on a
// pseudo-terminal: Redial through BUSY to CONNECT 2400, Stop while the modem
// dials, Assign, Rename, the response list, and the "~Dial" command.
#include "dial_fixture.h"

#include "port/linespeed.h"
#include "resources/ids.h"

#include <fstream>
#include <iterator>

namespace {

using namespace dialtest;
using Answer = HayesModem::Answer;

// Reads four bytes at off, low byte first, so 00 C2 01 00 gives 115200. A file that is absent or
// ends before off + 4 gives INT32_MIN, which matches none of the expected values, so the check
// fails instead of indexing past the end of the string.
int32_t file_int(const char *name, size_t off)
{
    std::ifstream in(name, std::ios::binary);
    std::string b(std::istreambuf_iterator<char>(in), {});
    if (b.size() < off + 4)
        return INT32_MIN;
    // Without the uint8_t casts a byte of 0x80 or more would sign-extend and set every higher bit.
    // The top byte is widened to uint32_t so that its shift by 24 cannot overflow an int.
    return (int32_t)((uint8_t)b[off] | (uint8_t)b[off + 1] << 8 | (uint8_t)b[off + 2] << 16 |
                     (uint32_t)(uint8_t)b[off + 3] << 24);
}

TEST_F(Dial, RedialGoesThroughBusyToConnect2400AndFollowsItsSpeed)
{
    HayesModem &m = modem_on_com1();
    // The answers are filed under bare digits, while the entry and the DT commands expected below
    // keep brackets, blank and dash: punctuation must reach the modem unchanged. They are used in
    // order, so the first attempt is busy and the second connects.
    m.answer("5550100", {{Answer::Busy}, {Answer::Connect, 2400}});
    set_entry(5, modem_entry("(555) 01-00"));

    Lines t = run({{at_once, [](HWND d) { press(d, 1014); }}});

    // The line parameters are set once per run. Only the steps from "Initializing modem," onwards
    // repeat for the second attempt.
    const Lines want = {
        "Setting communication parameters,",
        "Initializing modem,", "Dialing...", "Waiting for connect,", "Response: BUSY", "NO CONNECTION.",
        "Initializing modem,", "Dialing...", "Waiting for connect,", "Response: CONNECT 2400", "COMPLETE!",
    };
    EXPECT_EQ(t, want);
    EXPECT_EQ(line_speed(com1.slave), 2400u) << "autospeed";
    EXPECT_TRUE(m.online());
    const std::vector<std::string> cmds = m.commands();
    const std::vector<std::string> sent = {"Z", "DT(555) 01-00", "Z", "DT(555) 01-00"};
    EXPECT_EQ(cmds, sent);
    std::ifstream dir("AUTODIAL.INI", std::ios::binary);
    // 128 entries of 125 bytes make 16000. The test has not saved the directory itself after the
    // connection, so the full size shows the dialog did.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(dir), {}).size(), 16000u) << "saved on connection";
    // The connect signal: seven beeps and six more.
    int beeps = 0;
    // Only beeps of 1000 Hz and 50 ms are counted, so other sounds made during the run do not add
    // to the sum.
    for (auto [hz, ms] : pmtest::beeps())
        beeps += hz == 1000 && ms == 50;
    EXPECT_GE(beeps, 12);
}

TEST_F(Dial, DialStopsAfterOneFailureAndAConnectAboveTheRecordUsesTheClosestLowerString)
{
    HayesModem &m = modem_on_com1();
    // One answer for each press of button 1. Unlike Redial, a failed Dial must wait for the second
    // press before it uses the CONNECT.
    m.answer("1", {{Answer::NoCarrier}, {Answer::Connect, 115200}});
    set_entry(0, modem_entry("1"));

    Lines t = run({
        {at_once, [](HWND d) { press(d, 1); }},
        {seen("NO CONNECTION."), [](HWND d) { press(d, 1); }},
    });
    const Lines want = {
        "Setting communication parameters,", "Initializing modem,", "Dialing...",
        "Waiting for connect,", "Response: CONNECT 115200", "COMPLETE!",
    };
    EXPECT_EQ(t, want) << "the second Dial empties the transcript";
    EXPECT_EQ(line_speed(com1.slave), 115200u);
}

TEST_F(Dial, EveryFailureResponseEndsADial)
{
    HayesModem &m = modem_on_com1();
    m.answer("2", {{Answer::NoDialtone}, {Answer::NoAnswer}});
    set_entry(0, modem_entry("2"));
    // Copied inside the second step, before its press, because starting another Dial empties the
    // transcript and the first response would be lost.
    Lines first;
    // The second and third steps look for the same text. The third therefore also requires button
    // 1 to be enabled again, which tells a finished dial from one still running.
    Lines t = run({
        {at_once, [](HWND d) { press(d, 1); }},
        {seen("NO CONNECTION."), [&](HWND d) { first = transcript(d); press(d, 1); }},
        {[](HWND d) { return WinIsWindowEnabled(WinWindowFromID(d, 1)) && has(transcript(d), "NO CONNECTION."); },
         [](HWND d) { press(d, 3); }},
    });
    // Guards the index below: "NO CONNECTION." is the last line, so the modem's response is the
    // one before it, at size() - 2.
    ASSERT_GE(first.size(), 2u);
    EXPECT_EQ(first[first.size() - 2], "Response: NO DIALTONE");
    ASSERT_GE(t.size(), 2u);
    EXPECT_EQ(t[t.size() - 2], "Response: NO ANSWER");
    EXPECT_FALSE(m.off_hook());
}

TEST_F(Dial, StopWhileTheModemDialsEndsTheAttemptAndTheModemHangsUp)
{
    HayesModem &m = modem_on_com1();
    // The 60000 keeps the CONNECT far enough away that Stop arrives while the dialog is still
    // waiting for it.
    m.answer("5550199", {{Answer::Connect, 9600, 60000}});
    set_entry(0, modem_entry("555-0199"));

    Lines t = run({
        {at_once, [](HWND d) { press(d, 1014); }},
        {seen("Waiting for connect,"), [](HWND d) { press(d, 2); }},
        {seen("ABORTED BY USER."), [](HWND d) { press(d, 3); }},
    });
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t.back(), "ABORTED BY USER.") << "Redial stops too";
    EXPECT_EQ(m.abandoned(), 1);
    // The hang-up reaches the modem in its own time, so messages are pumped for up to two seconds
    // instead of looking once.
    EXPECT_TRUE(pmtest::runUntil([&] { return !m.off_hook(); }, 2000));
    EXPECT_FALSE(m.online());
}

TEST_F(Dial, AssignAppliesTheEntryWithoutAByteOnTheLine)
{
    keymap other = keymap::builtin();
    snprintf(other.f1, sizeof other.f1, "assigned F1");
    // The key map has to exist on disk under the name the entry carries, or Assign would stop at
    // loading it and none of the later checks would mean anything.
    ASSERT_EQ(other.savekeymap("other.kbd"), 1);
    // Deliberately different from the entry's flow of 2: the line must take 2 while the saved
    // setting, read at offset 620 below, stays 0.
    flow_mode = 0;
    dialentry e = modem_entry("555-0100");
    snprintf(e.keymap, sizeof e.keymap, "other.kbd");
    e.port = 2;       // COM3
    e.baud = 11;      // 115200
    e.parity = 2;
    e.word = 1;       // 7 bits
    e.stop = 2;
    e.flow = 2;       // XON/XOFF
    e.terminal = TT_VT102;  // the last type
    set_entry(9, e);

    Lines t = run({{at_once, [](HWND d) { press(d, 1020); }}});

    EXPECT_EQ(t, (Lines{"Setting communication parameters,", "Parameters have been assigned."}));
    EXPECT_EQ(cp.GetPort(), 2);
    EXPECT_EQ(line_speed(com3.slave), 115200u);
    EXPECT_EQ(cp.GetParity(), 2);
    EXPECT_EQ(cp.GetWord(), 7);
    EXPECT_EQ(cp.GetStop(), 2);
    EXPECT_EQ(cp.GetFlow(), 2);
    termios tio = com3.state();
    EXPECT_TRUE(tio.c_cflag & CSTOPB);
    // Compares the masked value with both bits, since a plain truth test would pass with only one
    // of IXON and IXOFF set.
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF), (tcflag_t)(IXON | IXOFF));
    EXPECT_EQ(vs.terminal_type, TT_VT102);
    EXPECT_STREQ(kb.f1, "assigned F1");
    // An empty string means no byte came within 300 ms. COM1 is checked too, as the port in use
    // before the entry moved to COM3.
    EXPECT_EQ(com3.read(1, 300), "");
    EXPECT_EQ(com1.read(1, 100), "");
    // The settings file takes the line but keeps the Port dialog's flow control.
    EXPECT_EQ(file_int("CORVANE.INI", 28), 2);
    EXPECT_EQ(file_int("CORVANE.INI", 32), 115200);
    EXPECT_EQ(file_int("CORVANE.INI", 620), 0);
    // Entry 9 starts at 9 * 125 = 1125 and its baud field lies 105 bytes in, at 1230. The
    // directory keeps the list index 11, whereas the settings file above holds the rate itself,
    // 115200.
    EXPECT_EQ(file_int("AUTODIAL.INI", 9 * 125 + 105), 11);
}

TEST_F(Dial, AKeyMapThatDoesNotLoadStopsTheDialBeforeTheLineIsTouched)
{
    dialentry e = modem_entry("1");
    snprintf(e.keymap, sizeof e.keymap, "missing.kbd");
    // Differs from port 0, which is in use, so GetPort() still giving 0 below proves the key map
    // is loaded before the port is changed.
    e.port = 2;
    set_entry(0, e);
    Lines t = run({
        {at_once, [](HWND d) { press(d, 1); }},
        {seen("Failed to load keymap-"), [](HWND d) { press(d, 3); }},
    });
    EXPECT_EQ(t, (Lines{"Setting communication parameters,", "Failed to load keymap-",
                        std::string(homedir) + "/missing.kbd"}));
    EXPECT_EQ(cp.GetPort(), 0);
    EXPECT_EQ(com1.read(1, 200), "");
}

TEST_F(Dial, EditsAndRenameGoIntoTheDirectory)
{
    set_entry(0, modem_entry("1"));
    std::string shown_phone;
    bool redial_enabled = true;
    // Registered before run, because the rename dialog opens from inside the press of 1013. The
    // leading blanks must be dropped: the wait further down looks for 'N' as the first character.
    pmtest::onDialog(20, [](HWND d) {
        WinSetDlgItemText(d, 100, "   New name");
        press(d, 1);
    });
    run({
        {at_once, [&](HWND d) {
             char phone[32];
             WinQueryDlgItemText(d, 1004, sizeof phone, phone);
             shown_phone = phone;
             // The user ticks Script and picks entry 3 in the list.
             WinSendDlgItemMsg(d, 1003, BM_SETCHECK, MPFROMSHORT(1), nullptr);
             // Setting the check mark by message does not notify the dialog, so the click
             // notification is posted by hand, as a user's click would cause it.
             WinPostMsg(d, WM_CONTROL, MPFROM2SHORT(1003, BN_CLICKED), nullptr);
             press(d, 1013);
         }},
        {[](HWND) { return autodial[0].is_script == 1 && autodial[0].service[0] == 'N'; },
         [&](HWND d) {
             redial_enabled = WinIsWindowEnabled(WinWindowFromID(d, 1014));
             press(d, 3);
         }},
    });
    EXPECT_EQ(shown_phone, "1");
    EXPECT_FALSE(redial_enabled) << "a script entry runs once";
    // Reads the directory back from disk, so the checks below see what was saved and not what the
    // dialog left in memory.
    loaddial();
    EXPECT_STREQ(autodial[0].service, "New name");
    EXPECT_EQ(autodial[0].is_script, 1);
}

TEST_F(Dial, EveryTerminalTypeOfTheListGoesIntoTheEntry)
{
    set_entry(0, modem_entry("1"));
    // Each pass picks a type other than the one the previous pass saved, so a choice that was not
    // stored shows up as the old value. List positions must equal the type numbers.
    for (int type = TT_COUNT - 1; type >= 0; --type) {
        run({{at_once, [type](HWND d) {
            // The user picks the type in the drop-down list, and COM4.
            const struct { USHORT id; int item; } picks[] = {{1016, type}, {1017, 3}};
            for (const auto &p : picks) {
                WinSendDlgItemMsg(d, p.id, LM_SELECTITEM, MPFROMSHORT(p.item), MPFROMSHORT(TRUE));
                WinPostMsg(d, WM_CONTROL, MPFROM2SHORT(p.id, CBN_ENTER), nullptr);
            }
            press(d, 3);
        }}});
        loaddial();
        EXPECT_EQ(autodial[0].terminal, type) << terminal_names[type];
        EXPECT_EQ(autodial[0].port, 3);
    }
}

TEST_F(Dial, TheDialCommandOwnsThePortWhileTheDialogIsOpen)
{
    int mode_seen = -1;
    int entries = 0;
    // Drops earlier beeps so that front() below is the first one this command makes.
    pmtest::beeps().clear();
    // Must be in place before the command is sent, since the dialog opens and closes within
    // WinSendMsg. transfer_mode is sampled here because it is back to 0 once the call returns.
    pmtest::onDialog(19, [&](HWND d) {
        mode_seen = transfer_mode;
        entries = LONGFROMMR(WinSendDlgItemMsg(d, 1000, LM_QUERYITEMCOUNT, nullptr, nullptr));
        press(d, 3);
    });
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(IDM_DIAL), MPFROM2SHORT(CMDSRC_MENU, 0));
    EXPECT_EQ(mode_seen, 1);
    EXPECT_EQ(transfer_mode, 0);
    EXPECT_EQ(entries, 128);
    EXPECT_TRUE(pmtest::shownMessageBoxes().empty()) << "Dial is built";
    ASSERT_FALSE(pmtest::beeps().empty());
    EXPECT_EQ(pmtest::beeps().front(), (std::pair<ULONG, ULONG>{4000, 100})) << "no directory file";
    loaddial();
    EXPECT_STREQ(autodial[127].service, "127") << "Exit wrote the default directory";
    EXPECT_STREQ(autodial[127].keymap, "default.kbd");
}

TEST(ConnectResponses, ListAndSpeeds)
{
    mo = modem{};
    snprintf(mo.nc1, 32, "BUSY");
    snprintf(mo.con300, 32, "CONNECT");
    snprintf(mo.con19200, 32, "CONNECT 19200");
    int n = connect_responses();
    // Four responses that carry no speed, then fourteen connect rates from 300 to 921600, at
    // indexes 4 to 17.
    ASSERT_EQ(n, 18);
    EXPECT_STREQ(hitlist[0], "BUSY");
    EXPECT_STREQ(hitlist[4], "CONNECT");
    EXPECT_STREQ(hitlist[11], "CONNECT 19200");
    // Index 12 is the 38400 string, which belongs to the record and stays empty when not filled
    // in. Only the rates from index 13 up are made, here by putting 57600 in place of the 19200 in
    // "CONNECT 19200".
    EXPECT_STREQ(hitlist[12], "");
    EXPECT_STREQ(hitlist[13], "CONNECT 57600") << "from the closest lower string filled in";
    EXPECT_STREQ(hitlist[17], "CONNECT 921600");
    const uint32_t speeds[] = {0, 0, 0, 0, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400,
                               57600, 115200, 230400, 460800, 921600};
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(connect_speed(i), speeds[i]) << i;
    // A connect string that does not end in its rate gives nothing faster.
    snprintf(mo.con38400, 32, "CONNECT 38400/ARQ");
    connect_responses();
    EXPECT_STREQ(hitlist[13], "");
    // The record is global, so it is cleared for whatever test runs next in this process.
    mo = modem{};
}

}  // namespace
