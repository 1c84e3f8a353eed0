// The Auto-Dial dialog (template 19) with its rename dialog (template 20),
// and the "~Dial" command that runs it.
#pragma once

#include "platform/pm.h"

#include <string>

MRESULT AutoDialDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT HostNameDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// Runs the dialog modally over the main window with transfer_mode set.
void dial_command(HWND hwnd);

// What the next opening of the dialog does by itself: dial an entry, named
// by its number or its service name, or run a script file.
struct dial_start {
    enum { NONE, DIAL, SCRIPT } what = NONE;
    std::string arg;
};
extern dial_start dial_at_open;
