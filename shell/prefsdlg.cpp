// The Preferences dialog: the options of corvane.conf.  OK applies them and
// rewrites the file; Cancel leaves everything as it was.
#include "shell/conf.h"
#include "shell/corvane.h"
#include "shell/dialogs.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Carries options between conf and the dialog's controls: show fills them at the start, and on OK
// take checks and stores them before saveconf writes the file. conf changes only in take, after
// its check has passed, so Cancel has nothing to undo.
constexpr USHORT kScrollback = 100, kZModemFirst = 110, kKermitFirst = 120, kEntryDir = 140;

// Ties a check box to its option by a member pointer, so show and take walk the same table and a
// new box needs only a row there.
struct Check {
    USHORT id;
    bool conf_options::*flag;
};
constexpr Check kChecks[] = {
    {130, &conf_options::transfer_beeps},
    {131, &conf_options::reconnect},
    {132, &conf_options::upper_case_names},
};

// The three radio buttons of an auto-start, in the order of autostart_mode.
void show_mode(HWND hwnd, USHORT first, autostart_mode m)
{
    // The enum value is the offset from the first button, so the control ids must be consecutive
    // and follow the enum's order.
    WinCheckButton(hwnd, (USHORT)(first + (int)m), 1);
}

autostart_mode chosen_mode(HWND hwnd, USHORT first)
{
    for (autostart_mode m : {autostart_mode::on, autostart_mode::ask, autostart_mode::off})
        if (WinQueryButtonCheckstate(hwnd, (USHORT)(first + (int)m)))
            return m;
    // Reached only when no button of the group is checked.
    return autostart_mode::on;
}

void show(HWND hwnd)
{
    WinSetDlgItemText(hwnd, kScrollback, std::to_string(conf.scrollback).c_str());
    show_mode(hwnd, kZModemFirst, conf.zmodem_autostart);
    show_mode(hwnd, kKermitFirst, conf.kermit_autostart);
    for (const Check &c : kChecks)
        WinCheckButton(hwnd, c.id, conf.*c.flag);
    WinSetDlgItemText(hwnd, kEntryDir, conf.receive_dir.c_str());
}

// False, with the reason shown, when the scrollback length is no number.
bool take(HWND hwnd)
{
    char text[260];
    WinQueryDlgItemText(hwnd, kScrollback, sizeof text, text);
    char *end = nullptr;
    long lines = strtol(text, &end, 10);
    // end == text catches an empty field and *end trailing characters, as in "500 lines". A number
    // too big for long comes back as LONG_MAX and fails the range, which also makes the cast to
    // int below exact.
    if (end == text || *end || lines < 0 || lines > 1000000) {
        WinMessageBox(HWND_DESKTOP, hwnd, "Scrollback lines must be a number from 0 to 1000000.",
                      "Corvane", 0, MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    conf.scrollback = (int)lines;
    conf.zmodem_autostart = chosen_mode(hwnd, kZModemFirst);
    conf.kermit_autostart = chosen_mode(hwnd, kKermitFirst);
    for (const Check &c : kChecks)
        conf.*c.flag = WinQueryButtonCheckstate(hwnd, c.id) != 0;
    WinQueryDlgItemText(hwnd, kEntryDir, sizeof text, text);
    conf.receive_dir = text;
    return true;
}

}  // namespace

MRESULT PreferencesDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_INITDLG:
        show(hwnd);
        return nullptr;
    case WM_COMMAND:
        if (SHORT1FROMMP(mp1) == DID_OK) {
            // A refused entry leaves the dialog open for correction.
            if (!take(hwnd))
                return nullptr;
            // A failed write is only reported: the dialog still closes and the new values stay in
            // conf.
            if (!saveconf())
                WinMessageBox(HWND_DESKTOP, hwnd, "Couldn't write corvane.conf.", "Corvane", 0,
                              MB_OK | MB_ICONEXCLAMATION);
        }
        WinDismissDlg(hwnd, SHORT1FROMMP(mp1));
        return nullptr;
    default:
        return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}
