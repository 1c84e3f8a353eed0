// The VT-100 interpreter: single-character ESC sequences in a VT52-style
// mode (the start) or, after ESC <, in ANSI mode; CSI sequences are handed
// to the ANSI interpreter.
#include "terminal/vscreen.h"

namespace {

int VTMode;     // 0 idle, 1 ESC seen, 2 CSI to ansiterm, 3 ESC #, 4 ESC Y address, 5 ESC ( or )
char buff[64];  // the address bytes of ESC Y
int count;
int ANSI;       // 0 VT52 mode, 1 ANSI mode
int oldx, oldy; // saved by ESC 7

}  // namespace

int vscreen::vt100term(HAB hab, HWND hwnd, char ch, int reset)
{
    unsigned char c = (unsigned char)ch;
    if (reset) {
        VTMode = count = ANSI = 0;
        buff[0] = 0;
        ansiterm(hab, hwnd, 0, 1);
        curx = cury = 0;
        textattr = 7;
        scroll_begin = 0;
        scroll_end = 24;
        clrscr(hwnd);
        return 0;
    }

    // An ESC starts a new sequence whatever came before, as under ANSI, so
    // a sequence cut short does not swallow the one after it.
    if (c == 27) {
        VTMode = 1;
        buff[0] = 0;
        count = 0;
        return 1;
    }
    switch (VTMode) {
    case 0:
        return 1;
    case 2:
        if (ansiterm(hab, hwnd, ch, 0))
            return 1;
        VTMode = 0;
        return 0;
    case 3:
    case 5:
        VTMode = 0;
        count = 0;
        buff[0] = 0;
        return 0;
    case 4:
        buff[count++] = ch;
        buff[count] = 0;
        if (count == 1)
            return 1;
        VTMode = 0;
        count = 0;
        gotoxy((signed char)buff[1] - 32, (signed char)buff[0] - 32);
        return 0;
    default:
        break;
    }

    // The byte after ESC.
    switch (c) {
    case '#':
        VTMode = 3;
        return 1;
    case '(':
    case ')':
        VTMode = 5;
        return 1;
    case '[':
        VTMode = 2;
        ansiterm(hab, hwnd, 27, 0);
        ansiterm(hab, hwnd, '[', 0);
        return 1;
    default:
        break;
    }
    VTMode = 0;
    if (!ANSI) {
        switch (c) {
        case '<':
            ANSI = 1;
            return 0;
        case '=': case '>': case 'F': case 'G': case 'Z':
            return 0;
        case 'A':
            if (cury > 0)
                --cury;
            return 0;
        case 'B':
            if (cury < 24)
                ++cury;
            return 0;
        case 'C':
            if (curx < 79)
                ++curx;
            return 0;
        case 'D':
            if (curx > 0)
                --curx;
            return 0;
        case 'H':
            curx = cury = 0;
            return 0;
        case 'I':
            if (cury > 0)
                --cury;
            else
                doRSCROLL(hwnd, 1);
            return 0;
        case 'J':
            clreos(hwnd);
            return 0;
        case 'K':
            clreol(hwnd);
            return 0;
        case 'Y':
            VTMode = 4;
            return 1;
        default:
            break;
        }
    }
    switch (c) {
    case '7':
        oldx = curx;
        oldy = cury;
        break;
    case '8':
        curx = oldx;
        cury = oldy;
        break;
    case 'D':
    case 'E':
        if (cury >= 24)
            doSCROLL(hwnd, 1);
        else
            ++cury;
        break;
    case 'M':
        if (cury > 0)
            --cury;
        else
            doRSCROLL(hwnd, 1);
        break;
    case 'c':
        ansiterm(hab, hwnd, 0, 1);
        ANSI = 0;
        curx = cury = 0;
        textattr = 7;
        DosBeep(1000, 100);
        clrscr(hwnd);
        break;
    default:
        break;
    }
    return 0;
}
