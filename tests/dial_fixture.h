// The program started with COM1 and COM3 on pseudo-terminals, a simulated
// modem on COM1, and the Auto-Dial dialog run under a driver that acts on
// what its transcript shows: each step waits for a line, then acts (posts a
// button, say).  The whole transcript is kept as the dialog closes.
#pragma once

#include "dial/autodial.h"
#include "dial/dialdlg.h"
#include "dial/dialentry.h"
#include "dial/modem.h"
#include "hayes_modem.h"
#include "platform/pmtest.h"
#include "ptyline.h"
#include "shell/corvane.h"
#include "shell/keymap.h"
#include "shell/settings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace dialtest {

using Lines = std::vector<std::string>;

struct Step {
    std::function<bool(HWND dlg)> when;
    std::function<void(HWND dlg)> act;
};

inline Lines transcript(HWND dlg)
{
    Lines out;
    LONG n = LONGFROMMR(WinSendDlgItemMsg(dlg, 1001, LM_QUERYITEMCOUNT, nullptr, nullptr));
    for (LONG i = 0; i < n; ++i) {
        char t[256] = "";
        WinSendDlgItemMsg(dlg, 1001, LM_QUERYITEMTEXT, MPFROM2SHORT(i, sizeof t), MPFROMP(t));
        out.push_back(t);
    }
    return out;
}

inline bool has(const Lines &lines, const std::string &line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

inline void press(HWND dlg, USHORT id)
{
    WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
}

// Step conditions: at the first look, or once the transcript shows a line.
inline bool at_once(HWND) { return true; }
inline std::function<bool(HWND)> seen(std::string line)
{
    return [line](HWND dlg) { return has(transcript(dlg), line); };
}

// The driver: a dialog procedure around the real one, taking at most one
// step per look, so what a step posts is handled before the next.
struct Drive {
    std::vector<Step> steps;
    size_t next = 0;
    Lines lines;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    bool gave_up = false;
};
inline Drive *running;
constexpr ULONG kDriveTimer = 77;

inline MRESULT DriverProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_TIMER && SHORT1FROMMP(mp1) == kDriveTimer) {
        Drive &r = *running;
        if (r.next < r.steps.size() && r.steps[r.next].when(hwnd))
            r.steps[r.next++].act(hwnd);
        // A run that hangs ends instead of holding the suite.
        if (!r.gave_up && std::chrono::steady_clock::now() - r.start > std::chrono::seconds(40)) {
            r.gave_up = true;
            press(hwnd, 2);
            press(hwnd, 3);
        }
        return nullptr;
    }
    if (msg == WM_DESTROY) {
        running->lines = transcript(hwnd);
        WinStopTimer(hab, hwnd, kDriveTimer);
    }
    MRESULT r = AutoDialDlgProc(hwnd, msg, mp1, mp2);
    if (msg == WM_INITDLG)
        WinStartTimer(hab, hwnd, kDriveTimer, 20);
    return r;
}

class Dial : public ::testing::Test {
protected:
    void SetUp() override
    {
        write_ports_conf({{1, &com1}, {3, &com3}});
        remove("CORVANE.INI");
        remove("AUTODIAL.INI");
        pmtest::instantSleeps(true);
        client = corvane_start();
        ASSERT_NE(client, 0u);
        ASSERT_EQ(kb.savekeymap("default.kbd"), 1);
        mo = modem{};
        snprintf(mo.init, sizeof mo.init, "ATZ\\r");
        snprintf(mo.dial, sizeof mo.dial, "ATDT");
        snprintf(mo.suffix, sizeof mo.suffix, "\\r");
        snprintf(mo.nc1, sizeof mo.nc1, "BUSY");
        snprintf(mo.nc2, sizeof mo.nc2, "NO CARRIER");
        snprintf(mo.nc3, sizeof mo.nc3, "NO DIALTONE");
        snprintf(mo.nc4, sizeof mo.nc4, "NO ANSWER");
        const struct { char *field; const char *text; } con[] = {
            {mo.con1200, "CONNECT 1200"}, {mo.con2400, "CONNECT 2400"}, {mo.con9600, "CONNECT 9600"},
            {mo.con19200, "CONNECT 19200"}, {mo.con38400, "CONNECT 38400"},
        };
        for (const auto &c : con)
            snprintf(c.field, 32, "%s", c.text);
        mo.autospeed = 1;
        default_directory();
        current = 0;
        autodial_abort = 0;
    }
    void TearDown() override
    {
        modem_.reset();
        corvane_stop();
        vs = vscreen();
        mo = modem{};
        flow_mode = port_buffer = 0;
        remove("CORVANE.INI");
        remove("AUTODIAL.INI");
        QMSG q;
        while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE))
            ;
    }

    HayesModem &modem_on_com1()
    {
        modem_ = std::make_unique<HayesModem>(com1.master);
        return *modem_;
    }

    // Entry i as the directory file will hold it when the dialog opens.
    void set_entry(int i, const dialentry &e)
    {
        loaddial();
        autodial[i] = e;
        savedial();
        current = i;
    }

    // Opens the dialog as "~Dial" does and runs the steps; the transcript
    // as the dialog closed.
    Lines run(std::vector<Step> steps)
    {
        Drive r;
        r.steps = std::move(steps);
        running = &r;
        transfer_mode = 1;
        WinDlgBox(HWND_DESKTOP, client, DriverProc, 0, 19, nullptr);
        transfer_mode = 0;
        running = nullptr;
        EXPECT_FALSE(r.gave_up) << "the dialog had to be stopped";
        return r.lines;
    }

    static dialentry modem_entry(const char *phone)
    {
        dialentry e{};
        snprintf(e.service, sizeof e.service, "Test host");
        snprintf(e.phone, sizeof e.phone, "%s", phone);
        snprintf(e.keymap, sizeof e.keymap, "default.kbd");
        e.baud = 6;  // 9600
        return e;
    }

    PtyLine com1, com3;
    HWND client = 0;
    std::unique_ptr<HayesModem> modem_;
};

}  // namespace dialtest
