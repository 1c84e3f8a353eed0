// The product-information box and the helper that centres a window.
#include "shell/corvane.h"

MRESULT AboutWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_COMMAND) {
        // Any command closes the box, with the command's id as the result.
        WinDismissDlg(hwnd, SHORT1FROMMP(mp1));
        return nullptr;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

void CenterWindowPos(HWND hwnd)
{
    SWP swp;
    WinQueryWindowPos(hwnd, &swp);
    // A window 1200 wide on a 1024 screen would start at -88; the tests below make that 0.
    LONG x = (WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN) - swp.cx) / 2;
    LONG y = (WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN) - swp.cy) / 2;
    if (x < 0)
        x = 0;
    if (y < 0)
        y = 0;
    WinSetWindowPos(hwnd, HWND_TOP, x, y, 0, 0, SWP_MOVE | SWP_SHOW | SWP_ACTIVATE);
}
