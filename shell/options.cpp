// Commands of the Options menu and their neighbours: the settings dialogs,
// capture and ASCII send, Load and Save Keyboard Map, the function pad, the
// macro accelerators and the session and keyboard log switches.
#include "shell/options.h"

#include "dial/modem.h"
#include "shell/capture.h"
#include "shell/corvane.h"
#include "resources/ids.h"
#include "shell/dialogs.h"
#include "shell/files.h"
#include "shell/keymap.h"
#include "shell/portfail.h"
#include "shell/settings.h"

#include <cstdio>
#include <cstring>

namespace {

// Carries out menu commands: most settings dialogs run modally and are followed by saveini, the
// key-map commands go through keymap_file to kb, and the macro accelerators go to send.
// keymap_changed is set after the Keyboard dialog, cleared by a successful load or save, and
// decides whether options_shutdown asks. hwndFuncPad keeps the pad's window even after it is
// dismissed, so function_pad is what tells whether the pad is open.
HWND hwndFuncPad;
char lastkmpath[260] = "*.kbd";
int keymap_changed;
FILEDLG fd;

void warn(HWND hwnd, const char *text)
{
    WinMessageBox(HWND_DESKTOP, hwnd, text, "Corvane", 0, MB_OK | MB_ICONEXCLAMATION);
}

// The key-map file dialog; true when the user chose a file, now in lastkmpath.
bool keymap_file(HWND hwnd, bool save)
{
    memset(&fd, 0, sizeof fd);
    fd.cbSize = sizeof fd;
    fd.fl = save ? FDS_CENTER | FDS_SAVEAS_DIALOG | FDS_ENABLEFILELB : FDS_CENTER | FDS_OPEN_DIALOG;
    // The dialog structure takes pointers to writable text, hence these copies. fd outlives them,
    // but the memset above clears the old pointers before the next use.
    char title[16], button[8];
    snprintf(title, sizeof title, "%s", save ? "Save Keymap" : "Load Keymap");
    snprintf(button, sizeof button, "%s", save ? "Save" : "Load");
    fd.pszTitle = title;
    fd.pszOKButton = button;
    // A bare name, like the first "*.kbd", starts the dialog in the home directory.
    snprintf(fd.szFullFile, sizeof fd.szFullFile, "%s", home_path(lastkmpath).c_str());
    // The call can succeed and still end in Cancel, so lReturn is tested as well; lastkmpath then
    // keeps the earlier choice.
    if (!WinFileDlg(HWND_DESKTOP, hwnd, &fd) || fd.lSRC != FDS_SUCCESSFUL || fd.lReturn != DID_OK)
        return false;
    snprintf(lastkmpath, sizeof lastkmpath, "%s", fd.szFullFile);
    return true;
}

void open_pad(HWND hwnd, HWND hwndFrame)
{
    if (function_pad) {
        DosBeep(1000, 100);
        return;
    }
    // Dismissing a dialog made by WinLoadDlg only hides it, so the old window must be destroyed
    // before its handle is overwritten.
    if (hwndFuncPad)
        WinDestroyWindow(hwndFuncPad);  // the one dismissed last time
    hwndFuncPad = WinLoadDlg(HWND_DESKTOP, hwnd, FuncPadDlgProc, 0, 8, nullptr);
    if (!hwndFuncPad)
        return;
    SetFuncWindowPos(hwndFrame, hwndFuncPad);
    // Set only once the window exists, so a failed load is not saved as an open pad.
    function_pad = 1;
    saveini();
}

}  // namespace

bool options_command(HWND hwnd, HWND hwndFrame, USHORT id)
{
    switch (id) {
    case IDM_CURSOR:
        WinDlgBox(HWND_DESKTOP, hwnd, CursorSetProc, 0, 2, nullptr);
        saveini();
        return true;
    case IDM_COLOR:
        WinDlgBox(HWND_DESKTOP, hwnd, TextColorProc, 0, 3, nullptr);
        saveini();
        return true;
    case IDM_PORT: {
        // DID_OK is taken to mean the port was opened anew. A failure is reported last, after the
        // settings are saved and the status bar is redrawn.
        bool reopened = WinDlgBox(HWND_DESKTOP, hwnd, PortDlgProc, 0, 4, nullptr) == DID_OK;
        saveini();
        DisplayStatusBar(hwndFrame);
        if (reopened)
            report_port_failure(hwnd);
        return true;
    }
    case IDM_MODEM:
        WinDlgBox(HWND_DESKTOP, hwnd, ModemDlgProc, 0, 6, nullptr);
        saveini();
        return true;
    case IDM_KEYBOARD:
        WinDlgBox(HWND_DESKTOP, hwnd, KeybdDlgProc, 0, 7, nullptr);
        // Set however the dialog was closed, since KeybdDlgProc stores its texts on every way out.
        keymap_changed = 1;
        return true;
    case IDM_LOAD_KEYMAP:
        if (keymap_file(hwnd, false)) {
            // A failed load leaves keymap_changed alone, so edits made earlier still count as
            // unsaved.
            if (kb.loadkeymap(lastkmpath))
                keymap_changed = 0;
            else
                warn(hwnd, "Invalid or nonexistant key map file.");
        }
        return true;
    case IDM_SAVE_KEYMAP:
        if (keymap_file(hwnd, true)) {
            if (kb.savekeymap(lastkmpath))
                keymap_changed = 0;
            else
                warn(hwnd, "Couldn't write the key map file.");
        }
        return true;
    case IDM_RECV_ASCII:
        CaptureBegin(hwnd);
        return true;
    case IDM_SEND_ASCII:
        ASCIISendBegin(hwnd);
        return true;
    case IDM_PACING:
        WinDlgBox(HWND_DESKTOP, hwnd, PacingDlgProc, 0, 11, nullptr);
        saveini();
        return true;
    case IDM_PREFERENCES:
        // No saveini here: these options belong to corvane.conf, which the dialog writes itself.
        WinDlgBox(HWND_DESKTOP, hwnd, PreferencesDlgProc, 0, 21, nullptr);
        return true;
    case IDM_FNPAD:
        open_pad(hwnd, hwndFrame);
        return true;
    case IDM_MACRO_F1: send(hwnd, kb.f1); return true;
    case IDM_MACRO_F10: send(hwnd, kb.f10); return true;
    // The shifted keys follow f12 in the map, so Shift+F1 is f13 and Shift+F10 is f22.
    case IDM_MACRO_SHIFT_F1: send(hwnd, kb.f13); return true;
    case IDM_MACRO_SHIFT_F10: send(hwnd, kb.f22); return true;
    case IDM_LOG_SESSION:
        if (log_session) {
            log_session = 0;
        } else {
            log_session = 1;
            // Each switching on starts the log afresh: "w" empties the old file, leaving a single
            // newline.
            if (FILE *f = fopen(home_path("session.log").c_str(), "w")) {
                fputc('\n', f);
                fclose(f);
            }
        }
        return false;
    case IDM_LOG_KEYBOARD:
        if (log_keyboard) {
            log_keyboard = 0;
        } else {
            log_keyboard = 1;
            keylog_start();
        }
        return false;
    default:
        return false;
    }
}

void options_frame_moved(HWND hwndFrame)
{
    if (function_pad && hwndFuncPad)
        SetFuncWindowPos(hwndFrame, hwndFuncPad);
}

void options_shutdown(HWND hwnd)
{
    if (!keymap_changed)
        return;
    // Cleared before asking, so the question comes once whatever the answer.
    keymap_changed = 0;
    if (WinMessageBox(HWND_DESKTOP, hwnd,
                      "The keyboard map has not been saved.  Would you like to save it now?",
                      "Corvane", 0, MB_YESNO | MB_ICONHAND) != MBID_YES)
        return;
    if (!keymap_file(hwnd, true))
        return;
    // The save runs while the argument is worked out, so the box reports its result.
    warn(hwnd, kb.savekeymap(lastkmpath) ? "The key map has been saved." : "Couldn't write the key map file.");
}
