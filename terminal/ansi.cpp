// The ANSI interpreter: ESC [ parameters final-byte.  Shared by the ANSI
// emulation and, for every CSI sequence, by the VT-100 one.
#include "terminal/vscreen.h"

#include <cstdlib>
#include <cstring>

namespace {

int state;          // 0 idle, 1 ESC seen, 2 inside ESC [
char buff[64];      // parameter text since ESC [
int count;
int oldx, oldy;     // saved by ESC [ s
int oldtextattr;
int oldcursor;      // saved by ESC [ 1 q

// atoi, but saturating: a huge parameter must not wrap round into a small one.
int number(const char *s)
{
    long v = strtol(s, nullptr, 10);
    if (v > 100000)
        return 100000;
    if (v < -100000)
        return -100000;
    return (int)v;
}

// Semicolon-separated fields as strtok finds them: empty ones are skipped.
// A field's number is read in place, since the reading stops at the ';'.
bool next_field(const char *&p, const char *&field)
{
    while (*p == ';')
        ++p;
    if (!*p)
        return false;
    field = p;
    while (*p && *p != ';')
        ++p;
    return true;
}

// Two parameters, each 1 when not given.
void two_numbers(int &first, int &second)
{
    first = second = 1;
    const char *p = buff, *f;
    if (next_field(p, f)) {
        first = number(f);
        if (next_field(p, f))
            second = number(f);
    }
}

UCHAR with_attribute(UCHAR t, int v)
{
    // Foreground bits 0-2 for 30..37 and the background nibble for 40..47.
    static const UCHAR fore[8] = {0, 4, 2, 14, 1, 5, 3, 15};
    static const UCHAR back[8] = {0x0, 0x4, 0x2, 0xE, 0x1, 0x5, 0x3, 0xF};
    switch (v) {
    case 0:
        return 0x07;
    case 1:
        return t | 0x08;
    case 2:
        return t & ~0x08;
    case 7:
        return 0x70;
    case 8:
        return (UCHAR)((t & 0x70) | ((t >> 4) & 7));
    case 33:
    case 37:
        return (UCHAR)((t & 0xF0) | fore[v - 30]);
    default:
        break;
    }
    if (v >= 30 && v <= 37)
        return (UCHAR)((t & ~7) | fore[v - 30]);
    if (v >= 40 && v <= 47)
        return (UCHAR)((t & 0x0F) | (back[v - 40] << 4));
    return t;
}

}  // namespace

int vscreen::ansiterm(HAB hab, HWND hwnd, char ch, int reset)
{
    unsigned char c = (unsigned char)ch;
    if (c == 27) {
        state = 1;
        return 1;
    }
    if (reset) {
        scroll_begin = 0;
        scroll_end = 24;
        state = 0;
        return 0;
    }
    if (state == 0)
        return 0;
    if (state == 1) {
        if (c == '[') {
            buff[0] = 0;
            count = 0;
            state = 2;
            return 1;
        }
        state = 0;
        return 0;
    }

    state = 0;
    int n = buff[0] ? number(buff) : 1;
    switch (c) {
    case 'A':
        gotoxy(curx, cury - n);
        return 0;
    case 'B':
        gotoxy(curx, cury + n);
        return 0;
    case 'C':
        gotoxy(curx + n, cury);
        return 0;
    case 'D':
        gotoxy(curx - n, cury);
        return 0;
    case 'H':
    case 'f':
    case 'F': {
        int row, col;
        two_numbers(row, col);
        gotoxy(col - 1, row - 1);
        return 0;
    }
    case 'J':
        switch (number(buff)) {
        case 0: clreos(hwnd); break;
        case 1: clrbos(hwnd); break;
        case 2: clrscr(hwnd); break;
        }
        return 0;
    case 'K':
        switch (number(buff)) {
        case 0: clreol(hwnd); break;
        case 1: clrsol(hwnd); break;
        case 2: clrline(hwnd); break;
        }
        return 0;
    case 'c': case 'g': case 'l': case 'n': case 'x': case 'y':
        return 0;
    case 'h':
        if (tek_autosense && strcmp(buff, "<1") == 0) {
            tekmode_active = 1;
            cursor_state = 0;
            lastx = curx;
            lasty = cury;
            cursor_shape = cursor_new_shape;
            if (terminal_type != TT_TEK4010)
                tekmode(hab, hwnd, "", 1);
        }
        return 0;
    case 'i':
        if (transparent_enable) {
            transparent_mode = 1;
            printmode(hab, 0, 1);
        }
        return 0;
    case 'm': {
        const char *p = buff, *f;
        if (!next_field(p, f)) {
            textattr = 7;
            return 0;
        }
        do
            textattr = with_attribute(textattr, number(f));
        while (next_field(p, f));
        return 0;
    }
    case 'q':
        switch (number(buff)) {
        case 1:
            oldcursor = cursor_new_shape;
            cursor_mode(cursor_new_shape == 1 ? 2 : 1);
            break;
        case 0:
            cursor_mode(oldcursor);
            break;
        }
        return 0;
    case 'r': {
        int top, bottom;
        two_numbers(top, bottom);
        scroll_begin = (top < 1 ? 1 : top > 25 ? 25 : top) - 1;
        scroll_end = (bottom < 1 ? 1 : bottom > 25 ? 25 : bottom) - 1;
        return 0;
    }
    case 's':
        oldx = wherex();
        oldy = wherey();
        oldtextattr = textattr;
        return 0;
    case 'u':
        gotoxy(oldx, oldy);
        textattr = (UCHAR)oldtextattr;
        return 0;
    default:
        break;
    }

    // Anything else is parameter text, up to 62 bytes.
    buff[count++] = (char)c;
    buff[count] = 0;
    if (count < 63) {
        state = 2;
        return 1;
    }
    return 0;
}
