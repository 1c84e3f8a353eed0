// The Auto-Dial dialog: editing the directory, and Dial, Redial, Assign
// and Stop, which configure the line from the current entry and then drive
// the modem or run the entry's script.
#include "dial/dialdlg.h"

#include "dial/autodial.h"
#include "dial/dialentry.h"
#include "dial/modem.h"
#include "dial/script.h"
#include "shell/corvane.h"
#include "shell/files.h"
#include "shell/keymap.h"
#include "shell/settings.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Turns dialog messages into changes to the directory entry at current and, for the action
// buttons, into traffic on the shared line cp. Control notifications write straight into the entry
// in memory; savedial puts the table on disk on Exit, on Assign or after a connection. An action
// goes from run through configure to dial_once or run_script. The modem waits dispatch messages on
// this same thread, so Stop arrives nested inside a running dial and ends it through
// autodial_abort. A request in dial_at_open is consumed while the dialog initialises and carried
// out by a posted message.
dial_start dial_at_open;

namespace {

// ID_SPEED to ID_STOPBITS must stay consecutive and in this order, because show_entry and edited
// turn them into array positions by adding to or subtracting from ID_SPEED.
enum : USHORT {
    ID_DIAL = 1, ID_STOP = 2, ID_EXIT = 3, ID_SERVICE = 1000, ID_TRANSCRIPT = 1001,
    ID_SCRIPT = 1003, ID_PHONE = 1004, ID_KEYMAP = 1005, ID_XONXOFF = 1006, ID_HARDWARE = 1007,
    ID_NOFLOW = 1008, ID_SPEED = 1009, ID_PARITY = 1010, ID_WORD = 1011, ID_STOPBITS = 1012,
    ID_RENAME = 1013, ID_REDIAL = 1014, ID_TERMINAL = 1016, ID_PORT = 1017, ID_ASSIGN = 1020,
    ID_HOSTNAME = 100,
};
// Posted to the dialog by itself: show the current entry; run the start-up script.
constexpr ULONG WM_SHOWENTRY = WM_USER;
constexpr ULONG WM_RUNSCRIPT = WM_USER + 1;

// Every control a running Dial, Redial or Assign disables, Stop aside.
const USHORT kBusyControls[] = {
    ID_DIAL, ID_REDIAL, ID_ASSIGN, ID_EXIT, ID_SERVICE, ID_PHONE, ID_SCRIPT, ID_KEYMAP, ID_XONXOFF,
    ID_HARDWARE, ID_NOFLOW, ID_SPEED, ID_PARITY, ID_WORD, ID_STOPBITS, ID_TERMINAL, ID_PORT, ID_RENAME,
};

// Carries the name into HostNameDlgProc and back to rename.
char hostname[64];
HWND owner;
std::string start_script;  // the script WM_RUNSCRIPT runs

// Looks current up afresh at each call and does not check it. A reference taken before current
// changes stays with the old entry.
dialentry &entry() { return autodial[current]; }

void enable(HWND hwnd, USHORT id, bool on)
{
    WinEnableWindow(WinWindowFromID(hwnd, id), on ? TRUE : FALSE);
}

// Empties the list first, so it can also refresh one already shown. The selection comes last
// because the item has to exist by then.
void fill_list(HWND hwnd, USHORT id, const char *const *items, int n, int selected)
{
    WinSendDlgItemMsg(hwnd, id, LM_DELETEALL, nullptr, nullptr);
    for (int i = 0; i < n; ++i)
        WinSendDlgItemMsg(hwnd, id, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(items[i]));
    WinSendDlgItemMsg(hwnd, id, LM_SELECTITEM, MPFROMSHORT(selected), MPFROMSHORT(TRUE));
}

void fill_services(HWND hwnd)
{
    const char *names[kDialEntries];
    for (int i = 0; i < kDialEntries; ++i)
        names[i] = autodial[i].service;
    fill_list(hwnd, ID_SERVICE, names, kDialEntries, current);
}

// The cast to SHORT keeps "nothing selected" negative (-1 rather than 65535), which the callers' i
// >= 0 tests rely on.
int selection(HWND hwnd, USHORT id)
{
    return (SHORT)SHORT1FROMMR(WinSendDlgItemMsg(hwnd, id, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), nullptr));
}

// For a spin button filled with SPBM_SETARRAY the value is the index of the shown string, which is
// what the entry stores. The zero length in the last parameter asks for that number instead of
// text.
int spin_index(HWND hwnd, USHORT id)
{
    LONG v = 0;
    WinSendDlgItemMsg(hwnd, id, SPBM_QUERYVALUE, MPFROMP(&v), MPFROM2SHORT(0, SPBQ_DONOTUPDATE));
    return (int)v;
}

// Needs current to be set already: the values come from entry(), and any notification the controls
// send meanwhile is stored by edited in that same entry.
void show_entry(HWND hwnd)
{
    const dialentry &e = entry();
    WinSetDlgItemText(hwnd, ID_PHONE, e.phone);
    WinCheckButton(hwnd, ID_SCRIPT, e.is_script != 0);
    enable(hwnd, ID_REDIAL, e.is_script == 0);
    WinSetDlgItemText(hwnd, ID_KEYMAP, e.keymap);
    WinSendDlgItemMsg(hwnd, ID_TERMINAL, LM_SELECTITEM, MPFROMSHORT(e.terminal), MPFROMSHORT(TRUE));
    WinSendDlgItemMsg(hwnd, ID_PORT, LM_SELECTITEM, MPFROMSHORT(e.port), MPFROMSHORT(TRUE));
    // In the order of the ids from ID_SPEED up, so that ID_SPEED + 2 is ID_WORD and gets e.word.
    const int spins[4] = {e.baud, e.parity, e.word, e.stop};
    for (int i = 0; i < 4; ++i)
        WinSendDlgItemMsg(hwnd, ID_SPEED + i, SPBM_SETCURRENTVALUE, MPFROMLONG(spins[i]), nullptr);
    const USHORT flows[3] = {ID_NOFLOW, ID_HARDWARE, ID_XONXOFF};
    WinCheckButton(hwnd, flows[e.flow >= 0 && e.flow <= 2 ? e.flow : 0], true);
}

// Reads the directory from disk at each opening, so edits that never reached savedial are dropped.
void init_dialog(HWND hwnd)
{
    owner = WinQueryWindow(hwnd, QW_OWNER);
    if (!loaddial())
        DosBeep(4000, 100);  // loaddial has put the default entries in what it lacked
    // Must come before the first use of entry(), which indexes the table with current as it
    // stands.
    if (current < 0 || current >= kDialEntries)
        current = 0;
    fill_services(hwnd);
    fill_list(hwnd, ID_PORT, kPortNames, 4, 0);
    fill_list(hwnd, ID_TERMINAL, terminal_names, TT_COUNT, 0);
    struct { USHORT id; const char *const *items; int n; } spins[] = {
        {ID_SPEED, kDialSpeedNames, kDialSpeedCount}, {ID_PARITY, kParityNames, 3},
        {ID_WORD, kWordNames, 2}, {ID_STOPBITS, kStopNames, 3},
    };
    for (const auto &s : spins)
        WinSendDlgItemMsg(hwnd, s.id, SPBM_SETARRAY, MPFROMP(s.items), MPFROMSHORT(s.n));
    // Comes after the lists are filled, since it selects by index within them.
    show_entry(hwnd);
}

// A number 0 to 127, else the first entry of that service name; -1 for none.
int find_entry(const std::string &name)
{
    // "5" gives entry 5 even if another entry has that name. "128" is out of range and "12a"
    // leaves text unread, so both are looked up as names. The test for an empty name is needed
    // because strtol gives 0 for it and would pick entry 0.
    char *end = nullptr;
    long n = strtol(name.c_str(), &end, 10);
    if (!name.empty() && *end == 0 && n >= 0 && n < kDialEntries)
        return (int)n;
    for (int i = 0; i < kDialEntries; ++i)
        if (name == autodial[i].service)
            return i;
    return -1;
}

void start_at_open(HWND hwnd)
{
    // Taken and cleared before anything else, so that the request serves one opening and a failed
    // lookup is not tried again at the next.
    dial_start s = dial_at_open;
    dial_at_open = {};
    if (s.what == dial_start::SCRIPT) {
        // Kept outside this function because s is gone by the time the posted message is handled.
        start_script = s.arg;
        WinPostMsg(hwnd, WM_RUNSCRIPT, nullptr, nullptr);
    } else if (s.what == dial_start::DIAL) {
        int i = find_entry(s.arg);
        if (i < 0) {
            post(hwnd, ("No entry named " + s.arg).c_str());
            return;
        }
        current = i;
        fill_services(hwnd);
        show_entry(hwnd);
        // Posted, so that WM_INITDLG finishes first; the dial then takes the same path as a press
        // of the button.
        WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(ID_DIAL), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
    }
}

void edited(HWND hwnd, USHORT id, USHORT code)
{
    dialentry &e = entry();
    switch (id) {
    case ID_SERVICE:
        if (code == CBN_ENTER) {
            int i = selection(hwnd, ID_SERVICE);
            if (i >= 0 && i < kDialEntries) {
                // Changed before the controls are refreshed, so that notifications from them land
                // in the new entry and not in the one just left.
                current = i;
                WinSendMsg(hwnd, WM_SHOWENTRY, nullptr, nullptr);
            }
        }
        break;
    case ID_SCRIPT:
        e.is_script = WinQueryButtonCheckstate(hwnd, ID_SCRIPT) ? 1 : 0;
        enable(hwnd, ID_REDIAL, e.is_script == 0);
        break;
    case ID_PHONE:
    case ID_KEYMAP:
        // The length of 31 counts the terminating zero, so at most 30 characters are stored, the
        // limit unpack_entry applies when reading the file.
        if (code == EN_CHANGE)
            WinQueryDlgItemText(hwnd, id, 31, id == ID_PHONE ? e.phone : e.keymap);
        break;
    case ID_XONXOFF: e.flow = 2; break;
    case ID_HARDWARE: e.flow = 1; break;
    case ID_NOFLOW: e.flow = 0; break;
    case ID_SPEED: case ID_PARITY: case ID_WORD: case ID_STOPBITS:
        if (code == SPBN_ENDSPIN) {
            // Indexed by distance from ID_SPEED: ID_WORD is 1011 - 1009 = 2, the third pointer,
            // &e.word.
            int *fields[4] = {&e.baud, &e.parity, &e.word, &e.stop};
            *fields[id - ID_SPEED] = spin_index(hwnd, id);
        }
        break;
    case ID_TERMINAL:
    case ID_PORT:
        if (code == CBN_ENTER) {
            int i = selection(hwnd, id);
            if (i >= 0 && i < (id == ID_TERMINAL ? TT_COUNT : 4))
                *(id == ID_TERMINAL ? &e.terminal : &e.port) = i;
        }
        break;
    default:
        break;
    }
}

// The modal box returns once HostNameDlgProc has put the text in hostname. Leading spaces are
// dropped, and a name of nothing but spaces leaves the entry as it was.
void rename(HWND hwnd)
{
    snprintf(hostname, sizeof hostname, "%s", entry().service);
    WinDlgBox(HWND_DESKTOP, hwnd, HostNameDlgProc, 0, 20, nullptr);
    const char *name = hostname;
    while (*name == ' ')
        ++name;
    if (!*name)
        return;
    char *service = entry().service;  // a longer name is cut to 31 characters
    // The size is taken from the array member because service is just a pointer. A 40-character
    // name gives n = 31, leaving room for the zero.
    size_t n = std::min(strlen(name), sizeof entry().service - 1);
    memcpy(service, name, n);
    service[n] = 0;
    fill_services(hwnd);
}

// The enabled state of ID_EXIT doubles as the busy flag: AutoDialDlgProc tests it before it starts
// a run, so ID_EXIT has to stay in kBusyControls.
void set_busy(HWND hwnd, bool busy)
{
    for (USHORT id : kBusyControls)
        enable(hwnd, id, !busy);
    // The loop has just enabled Redial for every kind of entry; a script entry must have it off
    // again.
    if (!busy)
        enable(hwnd, ID_REDIAL, entry().is_script == 0);
}

// Dispatches no messages while it sounds; the sleeps alone take 6 x (25 + 800) = 4950 ms.
void connect_signal()
{
    for (int i = 0; i < 6; ++i) {
        DosBeep(1000, 50);
        DosSleep(25);
        DosBeep(1000, 50);
        DosSleep(800);
    }
}

void connected(HWND hwnd)
{
    connect_signal();
    savedial();
    WinDismissDlg(hwnd, DID_OK);
}

// The line, terminal and key map of the current entry; false (reported)
// when the key map did not load, and then nothing is changed.
bool configure(HWND hwnd)
{
    const dialentry &e = entry();
    std::string path = home_path(e.keymap);
    // Done first because it is the step that can refuse, before the terminal or the port is
    // touched.
    if (!kb.loadkeymap(path.c_str())) {
        post(hwnd, "Failed to load keymap-");
        post(hwnd, path.c_str());
        return false;
    }
    if (e.terminal >= 0 && e.terminal < TT_COUNT)
        vs.terminal_type = e.terminal;
    // The port is reopened at each run, even when it is the same one, and the settings below apply
    // to the newly opened port.
    cp.CloseComPort();
    cp.OpenComPort(e.port);
    cp.SetRTS(1);
    // e.baud is an index, not a rate: 9 gives 38400. It is used unchecked, relying on unpack_entry
    // and the spin list to keep it within 0 to 14.
    cp.SetBaud(kDialSpeeds[e.baud]);
    cp.SetDataFormat(e.word ? 7 : 8, (unsigned char)e.parity, (unsigned char)e.stop);
    if (e.flow >= 0 && e.flow <= 2)
        cp.SetFlow(e.flow);
    saveini();  // the entry's line becomes the stored one; flow_mode stays the Port dialog's
    return true;
}

// One attempt with the modem; true when it connected.
bool dial_once(HWND hwnd)
{
    post(hwnd, "Initializing modem,");
    send(owner, mo.init);
    // Swallows the modem's answer to the init string, so that waitfor does not match against it.
    // Each byte starts a new three-second wait; the loop ends after three silent seconds or on an
    // abort.
    while (agetRXC(hab, &cp, 3) != -1)
        ;
    if (autodial_abort) {
        // Stopped while the modem answered its init: the number is not dialled.
        post(hwnd, "ABORTED BY USER.");
        return false;
    }
    post(hwnd, "Dialing...");
    // The three strings go out back to back and form one dial command around the number.
    send(owner, mo.dial);
    send(owner, entry().phone);
    send(owner, mo.suffix);
    post(hwnd, "Waiting for connect,");
    // connect_responses runs before waitfor is entered, so hitlist is filled in time; it gives 13
    // + 5 = 18 entries to search for up to 120 seconds.
    int r = waitfor(hab, &cp, 120, connect_responses());
    if (r < 0) {
        post(hwnd, autodial_abort ? "ABORTED BY USER." : "Timed out waiting for response.");
        return false;
    }
    char line[64];
    snprintf(line, sizeof line, "Response: %s", hitlist[r]);
    post(hwnd, line);
    if (r < kFirstConnect) {
        post(hwnd, "NO CONNECTION.");
        return false;
    }
    post(hwnd, "COMPLETE!");
    // Brings the port to the rate the response named: position 10 is con14400 and gives 14400,
    // position 13 is the first built one and gives 57600.
    if (mo.autospeed)
        cp.SetBaud(connect_speed(r));
    return true;
}

void run_script(HWND hwnd, const char *name)
{
    // Only the transcript line is cut, after 46 characters of the name; RunScript gets the whole
    // name.
    char line[64];
    snprintf(line, sizeof line, "Invoking script: %s", name);
    post(hwnd, line);
    if (RunScript(hwnd, name))
        connected(hwnd);
}

// Dial, Redial or Assign; returns with the dialog idle unless it was dismissed.
void run(HWND hwnd, USHORT button)
{
    set_busy(hwnd, true);
    // Clears a Stop left from an earlier run, which would otherwise end the first wait at once.
    autodial_abort = 0;
    WinSendDlgItemMsg(hwnd, ID_TRANSCRIPT, LM_DELETEALL, nullptr, nullptr);
    post(hwnd, "Setting communication parameters,");
    if (configure(hwnd)) {
        if (button == ID_ASSIGN) {
            savedial();
            post(hwnd, "Parameters have been assigned.");
            WinDismissDlg(hwnd, DID_OK);
            return;
        }
        if (entry().is_script) {
            run_script(hwnd, entry().phone);
        } else {
            // Dial leaves after one failed attempt; Redial goes on until it connects or is
            // aborted.
            for (int attempt = 1;; ++attempt) {
                if (dial_once(hwnd)) {
                    connected(hwnd);
                    return;
                }
                // Empties the transcript after every fifth failure so that a long Redial does not
                // fill it without limit. The 0 becomes 1 in the loop's own increment.
                if (attempt == 5) {
                    WinSendDlgItemMsg(hwnd, ID_TRANSCRIPT, LM_DELETEALL, nullptr, nullptr);
                    attempt = 0;
                }
                if (button != ID_REDIAL || autodial_abort)
                    break;
            }
        }
    }
    set_busy(hwnd, false);
}

}  // namespace

MRESULT AutoDialDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_INITDLG:
        init_dialog(hwnd);
        start_at_open(hwnd);
        return nullptr;
    case WM_SHOWENTRY:
        show_entry(hwnd);
        return nullptr;
    case WM_RUNSCRIPT:
        // Does what run does around a script, but without configure: the script starts with the
        // line, terminal and key map as they are.
        set_busy(hwnd, true);
        autodial_abort = 0;
        run_script(hwnd, start_script.c_str());
        set_busy(hwnd, false);
        return nullptr;
    case WM_CONTROL:
        edited(hwnd, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1));
        return nullptr;
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case ID_RENAME:
            rename(hwnd);
            break;
        case ID_STOP:
            cp.TXC(' ');  // a byte on the line makes a dialling modem give up
            cp.Flush();
            // During a dial this runs inside pump_message, called from agetRXC, so the wait sees
            // the flag once the dispatch returns.
            autodial_abort = 1;
            break;
        case ID_EXIT:
            savedial();
            WinDismissDlg(hwnd, DID_OK);
            break;
        case ID_DIAL:
        case ID_REDIAL:
        case ID_ASSIGN:
            // A button disabled while a dial runs can still arrive posted.
            if (WinIsWindowEnabled(WinWindowFromID(hwnd, ID_EXIT)))
                run(hwnd, SHORT1FROMMP(mp1));
            break;
        default:
            break;
        }
        return nullptr;
    default:
        return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}

// Works on the shared hostname: the box opens with what rename put there, and a command overwrites
// it before the box closes.
MRESULT HostNameDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_INITDLG:
        WinSetDlgItemText(hwnd, ID_HOSTNAME, hostname);
        return nullptr;
    case WM_COMMAND:
        WinQueryDlgItemText(hwnd, ID_HOSTNAME, sizeof hostname, hostname);
        WinDismissDlg(hwnd, 1);
        return nullptr;
    default:
        return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}

// WinDlgBox returns once the dialog is dismissed, so transfer_mode stays 1 through all dialling
// and scripts run from it. The window and the status bar are redrawn afterwards.
void dial_command(HWND hwnd)
{
    transfer_mode = 1;
    WinDlgBox(HWND_DESKTOP, hwnd, AutoDialDlgProc, 0, 19, nullptr);
    transfer_mode = 0;
    WinInvalidateRect(hwnd, nullptr, FALSE);
    DisplayStatusBar(WinQueryWindow(hwnd, QW_PARENT));
}
