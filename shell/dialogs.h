// The settings dialogs: cursor, text colour, communications port, modem.
// Each applies its changes at once; there is no Cancel.
#pragma once

#include "platform/pm.h"

MRESULT CursorSetProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);   // template 2
MRESULT TextColorProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);   // template 3
MRESULT PortDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);     // template 4
MRESULT ModemDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);    // template 6
MRESULT PreferencesDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);  // template 21: corvane.conf
