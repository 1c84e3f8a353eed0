// The directory-selection dialog used by the receiving side of transfers.
#pragma once

#include "platform/pm.h"

struct getdir {
    char *pszPath;   // in: start directory ("" keeps the current one); out: the chosen one (260 bytes)
    char *pszTitle;  // "" keeps "Select a Directory"
    char *pszOK;     // "" keeps "OK"
};

// Runs the dialog modally; 1 for OK, 2 for Cancel.  Either way the directory
// shown last is current and in pszPath.
int getDirectory(HWND hwnd, getdir *dinfo);
MRESULT GetDirDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
