// The settings dialogs in the real program, COM1 and COM3 on pseudo-
// terminals: the Port dialog reconfiguring the line, a speed not in its
// list, the cursor, colour and modem dialogs, and what each leaves in the
// settings file.
#include "shell/dialogs.h"

#include "dial/modem.h"
#include "platform/pmtest.h"
#include "port/linespeed.h"
#include "ptyline.h"
#include "resources/ids.h"
#include "shell/corvane.h"
#include "shell/settings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Reads four bytes at a byte offset as a little-endian number, so 40 38 00 00 in hex gives 14400.
// A missing file reads as empty, and that or a file too short for the field gives INT32_MIN, which
// no test here expects.
int32_t ini_field(size_t off)
{
    std::ifstream in("CORVANE.INI", std::ios::binary);
    std::string b(std::istreambuf_iterator<char>(in), {});
    if (b.size() < off + 4)
        return INT32_MIN;
    // The top byte is widened to uint32_t before the shift by 24, since a byte of 0x80 or more
    // would not fit a signed int there.
    return (int32_t)((uint8_t)b[off] | (uint8_t)b[off + 1] << 8 | (uint8_t)b[off + 2] << 16 |
                     (uint32_t)(uint8_t)b[off + 3] << 24);
}

// Text fields take 32 bytes and the result ends at the first zero byte. A missing or short file
// gives "(short)", so a field stored empty can be told from one not stored.
std::string ini_string(size_t off)
{
    std::ifstream in("CORVANE.INI", std::ios::binary);
    std::string b(std::istreambuf_iterator<char>(in), {});
    return b.size() >= off + 32 ? std::string(b.c_str() + off) : "(short)";
}

// Asks for the value as text, as the user sees it, and SPBQ_DONOTUPDATE keeps the query from
// changing the spin button. Index-based picks go through SPBM_SETCURRENTVALUE instead.
std::string spin_text(HWND dlg, ULONG id)
{
    char t[32] = "";
    WinSendDlgItemMsg(dlg, id, SPBM_QUERYVALUE, MPFROMP(t), MPFROM2SHORT(sizeof t, SPBQ_DONOTUPDATE));
    return t;
}

bool is_checked(HWND dlg, ULONG id)
{
    return SHORT1FROMMR(WinSendDlgItemMsg(dlg, id, BM_QUERYCHECK, nullptr, nullptr)) != 0;
}

// Queues the message and returns, so a callback can finish before the dialog acts on it. Posted
// messages keep their order: a WM_CONTROL posted before OK is handled before OK.
void post(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2 = nullptr)
{
    WinPostMsg(dlg, msg, mp1, mp2);
}

class Dialogs : public ::testing::Test {
protected:
    // The port table must exist and the old settings file be gone before corvane_start, so each
    // test begins from defaults. The open port is asserted because the tests read the line
    // straight away.
    void SetUp() override
    {
        write_ports_conf({{1, &com1}, {3, &com3}});
        remove("CORVANE.INI");
        client = corvane_start();
        ASSERT_NE(client, 0u);
        frame = WinQueryWindow(client, QW_PARENT);
        ASSERT_EQ(cp.GetStatus(), 1);
    }
    // The screen, modem and port settings are globals that outlive a test, so they are put back by
    // hand after the program stops. Draining the queue keeps leftover messages from reaching the
    // next test's windows.
    void TearDown() override
    {
        corvane_stop();
        vs = vscreen();
        mo = modem{};
        flow_mode = port_buffer = 0;
        remove("CORVANE.INI");
        QMSG q;
        while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE))
            ;
    }
    // Sends rather than posts, so the dialog has been run and closed when this returns and results
    // can be checked at once. The onDialog callback must therefore be registered first.
    void command(USHORT id) { WinSendMsg(client, WM_COMMAND, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_MENU, 0)); }
    PtyLine com1, com3;
    HWND client = 0, frame = 0;
};

TEST_F(Dialogs, PortDialogShowsTheLineAndOkReconfiguresIt)
{
    cp.SetFlow(2);
    port_buffer = 1;
    std::string shown[5];
    // Both start at the opposite of what is expected, so a callback that did not run fails the
    // test.
    bool flowShown = false, bufferEnabled = true;
    pmtest::onDialog(4, [&](HWND d) {
        // In the order port, speed, parity, data bits, stop bits. The arrays shown, pick and
        // stored follow the same order.
        const ULONG spins[5] = {100, 102, 103, 104, 105};
        for (int i = 0; i < 5; ++i)
            shown[i] = spin_text(d, spins[i]);
        flowShown = is_checked(d, 110) && !is_checked(d, 111) && !is_checked(d, 112);
        bufferEnabled = WinIsWindowEnabled(WinWindowFromID(d, 113));
        // COM3, 14400 bit/s, odd parity, 7 bits, 2 stop bits, no flow control.
        const LONG pick[5] = {2, 7, 1, 1, 2};
        // The picks are zero-based list positions, not values: 7 selects 14400 and 2 selects COM3.
        for (int i = 0; i < 5; ++i)
            WinSendDlgItemMsg(d, spins[i], SPBM_SETCURRENTVALUE, MPFROMLONG(pick[i]), nullptr);
        WinSendDlgItemMsg(d, 112, BM_CLICK, nullptr, nullptr);
        post(d, WM_COMMAND, MPFROMSHORT(DID_OK), MPFROM2SHORT(CMDSRC_PUSHBUTTON, 0));
    });
    command(IDM_PORT);

    EXPECT_EQ(shown[0], "Com1");
    EXPECT_EQ(shown[1], "9600");
    EXPECT_EQ(shown[2], "None");
    EXPECT_EQ(shown[3], "8");
    EXPECT_EQ(shown[4], "1");
    EXPECT_TRUE(flowShown) << "the flow control read from the device";
    EXPECT_FALSE(bufferEnabled) << "a pty has no FIFO";
    EXPECT_EQ(port_buffer, 0);

    EXPECT_EQ(cp.GetStatus(), 1);
    // Ports count from 0 here, so 2 is COM3, both in cp and in the stored field.
    EXPECT_EQ(cp.GetPort(), 2);
    EXPECT_EQ(line_speed(com3.slave), 14400u);
    termios t = com3.state();
    EXPECT_TRUE(t.c_cflag & CSTOPB);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF), 0u);
    EXPECT_EQ(cp.GetParity(), 1);
    EXPECT_EQ(cp.GetWord(), 7);
    EXPECT_EQ(flow_mode, 0);
    EXPECT_EQ(pmtest::windowTitle(frame),
              "Corvane | COM3:14400,ODD,7,2 | DUMB TTY | LFO:OFF | ECHO:OFF | TEKAUTO:OFF");
    // Five consecutive fields from offset 28, so the speed is at 32 and the stop bits at 44. The
    // speed is kept as its value, 14400, not as list position 7.
    const int32_t stored[] = {2, 14400, 1, 7, 2};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(ini_field(28 + 4 * i), stored[i]) << "field at " << 28 + 4 * i;
    EXPECT_EQ(ini_field(620), 0);
    EXPECT_EQ(ini_field(624), 0);
}

TEST_F(Dialogs, PortDialogOkWithXonXoffSetsItOnTheDevice)
{
    // Only the flow button is touched. The speed check below shows that OK with the other controls
    // as they stood leaves the line at 9600.
    pmtest::onDialog(4, [&](HWND d) {
        WinSendDlgItemMsg(d, 110, BM_CLICK, nullptr, nullptr);
        post(d, WM_COMMAND, MPFROMSHORT(DID_OK), MPFROM2SHORT(CMDSRC_PUSHBUTTON, 0));
    });
    command(IDM_PORT);
    EXPECT_EQ(flow_mode, 2);
    EXPECT_EQ(com1.state().c_iflag & (IXON | IXOFF), (tcflag_t)(IXON | IXOFF));
    EXPECT_EQ(line_speed(com1.slave), 9600u);
    EXPECT_EQ(ini_field(620), 2);
}

TEST_F(Dialogs, PortSpeedListGoesOnPast38400AndAnUnlistedSpeedBecomes300)
{
    // Both fast speeds exceed 16 bits: cut to a short, 115200 would come back as 49664 and 921600
    // as 4096.
    const struct { uint32_t set; const char *shown; uint32_t after; } cases[] = {
        {115200, "115200", 115200},
        {921600, "921600", 921600},
        {28800, "300", 300},  // not in the list
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.set);
        cp.SetBaud(c.set);
        std::string shown;
        pmtest::onDialog(4, [&](HWND d) {
            shown = spin_text(d, 102);
            // OK is pressed with nothing edited, so what the list shows is what gets applied: a
            // line at 28800 drops to 300.
            post(d, WM_COMMAND, MPFROMSHORT(DID_OK), MPFROM2SHORT(CMDSRC_PUSHBUTTON, 0));
        });
        command(IDM_PORT);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ((uint32_t)cp.GetBaud(), c.after);
        EXPECT_EQ(line_speed(com1.slave), c.after);
        EXPECT_EQ((uint32_t)ini_field(32), c.after) << "the settings file keeps the whole speed";
    }
}

TEST_F(Dialogs, EscapeLeavesThePortAsItWas)
{
    cp.SetBaud(2400);
    // The edit is made before cancelling, so the test proves that a changed spin button is
    // discarded, not merely that an untouched dialog does nothing. The 2400 set first differs from
    // the 9600 the line starts with.
    pmtest::onDialog(4, [&](HWND d) {
        WinSendDlgItemMsg(d, 102, SPBM_SETCURRENTVALUE, MPFROMLONG(9), nullptr);
        post(d, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPFROM2SHORT(CMDSRC_OTHER, 0));
    });
    command(IDM_PORT);
    EXPECT_EQ(cp.GetBaud(), 2400);
    EXPECT_EQ(line_speed(com1.slave), 2400u);
}

// On a line given for the run (--port), OK with the port left as shown sets
// the new speed on that line; another port chosen is the device COMn names.
TEST_F(Dialogs, PortDialogKeepsTheRunsLineUnlessAnotherPortIsChosen)
{
    // A null lands stands for the pty made inside the loop, which does not exist yet when this
    // table is built.
    const struct { const char *name; LONG port; PtyLine *lands; bool keeps; } cases[] = {
        {"port as shown", 0, nullptr, true},
        {"COM3 chosen", 2, &com3, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PtyLine run;
        cp.SetLineOverride(run.path);
        // The port is already open on COM1 from SetUp, so it is closed and opened again after the
        // override is set to move it to the new line.
        cp.CloseComPort();
        ASSERT_EQ(cp.OpenComPort(0), 0);
        pmtest::onDialog(4, [&](HWND d) {
            WinSendDlgItemMsg(d, 100, SPBM_SETCURRENTVALUE, MPFROMLONG(c.port), nullptr);
            WinSendDlgItemMsg(d, 102, SPBM_SETCURRENTVALUE, MPFROMLONG(11), nullptr);  // 115200
            post(d, WM_COMMAND, MPFROMSHORT(DID_OK), MPFROM2SHORT(CMDSRC_PUSHBUTTON, 0));
        });
        command(IDM_PORT);
        EXPECT_EQ(cp.GetStatus(), 1);
        // Picking another port drops the override altogether, leaving it empty, while the
        // unchanged port keeps it along with the new speed.
        EXPECT_EQ(cp.LineOverride(), c.keeps ? run.path : "");
        EXPECT_EQ(line_speed((c.lands ? *c.lands : run).slave), 115200u);
        // cp outlives this pass but the pty does not, so the override is cleared before its path
        // goes stale.
        cp.SetLineOverride("");
    }
}

TEST_F(Dialogs, CursorDialogShowsAndAppliesShapeVisibilityAndRate)
{
    vs.cursor_mode(1);
    vs.cursor_blink(3);
    bool underline = false, shown = false;
    LONG arm = -1;
    pmtest::onDialog(2, [&](HWND d) {
        underline = is_checked(d, 502) && !is_checked(d, 501) && !is_checked(d, 503);
        shown = is_checked(d, 600) && !is_checked(d, 604);
        // The same pair serves the query and the set, so both count the arm in scale steps rather
        // than pixels.
        MPARAM steps = MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_INCREMENTVALUE);
        arm = LONGFROMMR(WinSendDlgItemMsg(d, 499, SLM_QUERYSLIDERINFO, steps, nullptr));
        WinSendDlgItemMsg(d, 503, BM_CLICK, nullptr, nullptr);
        WinSendDlgItemMsg(d, 604, BM_CLICK, nullptr, nullptr);
        WinSendDlgItemMsg(d, 499, SLM_SETSLIDERINFO, steps, MPFROMLONG(8));
        // The change notification is posted by hand, ahead of OK, so the dialog has it before it
        // closes. Arm 8 means rate 9 - 8 = 1, the value checked below.
        post(d, WM_CONTROL, MPFROM2SHORT(499, SLN_CHANGE), MPFROMLONG(8));
        post(d, WM_COMMAND, MPFROMSHORT(DID_OK), MPFROM2SHORT(CMDSRC_PUSHBUTTON, 0));
    });
    command(IDM_CURSOR);
    EXPECT_TRUE(underline);
    EXPECT_TRUE(shown);
    EXPECT_EQ(arm, 6) << "the arm stands at 9 minus the rate";
    EXPECT_EQ(vs.cursor_new_shape, 2);
    EXPECT_EQ(vs.cursor_get_enable(), 0);
    EXPECT_EQ(vs.cursor_get_blink(), 1);
    // Shape, rate and visibility are stored at 12, 16 and 20. Button 502 showed mode 1 and 503
    // gives shape 2.
    EXPECT_EQ(ini_field(12), 2);
    EXPECT_EQ(ini_field(16), 1);
    EXPECT_EQ(ini_field(20), 0);
}

TEST_F(Dialogs, ColorDialogAppliesForegroundAndBackgroundAtOnce)
{
    vs.textcolor(3);
    vs.textbackground(5);
    LONG fg = 0, bg = 0;
    pmtest::onDialog(3, [&](HWND d) {
        fg = LONGFROMMR(WinSendDlgItemMsg(d, 500, VM_QUERYSELECTEDITEM, nullptr, nullptr));
        bg = LONGFROMMR(WinSendDlgItemMsg(d, 501, VM_QUERYSELECTEDITEM, nullptr, nullptr));
        // Columns count from 1 and colours from 0, so column 15 is colour 14 and column 2 below is
        // colour 1. With the background in the high four bits that makes 0x1E.
        WinSendDlgItemMsg(d, 500, VM_SELECTITEM, MPFROM2SHORT(1, 15), nullptr);
        post(d, WM_CONTROL, MPFROM2SHORT(500, VN_SELECT), MPFROM2SHORT(1, 15));
        WinSendDlgItemMsg(d, 501, VM_SELECTITEM, MPFROM2SHORT(1, 2), nullptr);
        post(d, WM_CONTROL, MPFROM2SHORT(501, VN_SELECT), MPFROM2SHORT(1, 2));
        post(d, WM_COMMAND, MPFROMSHORT(DID_OK), MPFROM2SHORT(CMDSRC_PUSHBUTTON, 0));
    });
    command(IDM_COLOR);
    // The row is in the low word and the column in the high one: foreground 3 gives 1 + 4 * 65536.
    EXPECT_EQ(fg, 1 | (3 + 1) << 16) << "row 1, column foreground + 1";
    EXPECT_EQ(bg, 1 | (5 + 1) << 16);
    EXPECT_EQ(vs.get_textattr(), 0x1E) << "yellow on blue";
    // With no file the field would read INT32_MIN, so the 2 also proves that OK wrote one.
    EXPECT_EQ(ini_field(0), 2) << "the file is written, without the colours";
}

TEST_F(Dialogs, ModemDialogStoresStringsAndBlankOnesAsEmpty)
{
    // Filled beforehand so that clearing the field in the dialog has something to erase.
    snprintf(mo.con2400, sizeof mo.con2400, "CONNECT 2400");
    std::string con2400Shown;
    pmtest::onDialog(6, [&](HWND d) {
        con2400Shown = pmtest::text(WinWindowFromID(d, 1011));
        // Only a string made wholly of blanks becomes empty. The dial string below keeps its
        // leading and trailing space, so nothing is trimmed.
        WinSetDlgItemText(d, 1000, "   ");
        WinSetDlgItemText(d, 1001, " ATDT ");
        WinSetDlgItemText(d, 3001, "~~~+++~~~ATH0\\r");
        WinSetDlgItemText(d, 1016, "CONNECT 38400");
        WinSetDlgItemText(d, 1011, "");
        WinSendDlgItemMsg(d, 1017, BM_CLICK, nullptr, nullptr);
        post(d, WM_COMMAND, MPFROMSHORT(DID_OK), MPFROM2SHORT(CMDSRC_PUSHBUTTON, 0));
    });
    command(IDM_MODEM);
    EXPECT_EQ(con2400Shown, "CONNECT 2400");
    EXPECT_STREQ(mo.init, "");
    EXPECT_STREQ(mo.dial, " ATDT ");
    EXPECT_STREQ(mo.hangup, "~~~+++~~~ATH0\\r");
    EXPECT_STREQ(mo.con38400, "CONNECT 38400");
    EXPECT_STREQ(mo.con2400, "");
    EXPECT_EQ(mo.autospeed, 1);
    // An empty result means the field is present and blank, since a short file would give
    // "(short)". The 32-byte slots show in the offsets: 52 + 32 = 84, and 564 + 32 = 596 for the
    // autospeed flag.
    EXPECT_EQ(ini_string(52), "");
    EXPECT_EQ(ini_string(84), " ATDT ");
    EXPECT_EQ(ini_string(148), "~~~+++~~~ATH0\\r");
    EXPECT_EQ(ini_string(564), "CONNECT 38400");
    EXPECT_EQ(ini_field(596), 1);
}

}  // namespace
