// The screen model, its primitives and the plain teletype handling of
// output bytes.  Every change is painted into the window at once.
#include "terminal/vscreen.h"

#include "platform/gpi.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Background colours 0..7 as colour indices.
const LONG back_color[8] = {CLR_BLACK,    CLR_DARKBLUE, CLR_DARKGREEN, CLR_DARKCYAN,
                            CLR_DARKRED,  CLR_DARKPINK, CLR_BROWN,     CLR_PALEGRAY};

int clamp(int v, int lo, int hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

}  // namespace

const char *const terminal_names[TT_COUNT] = {"DUMB TTY", "ANSI", "VT-100", "TEK 4010", "VT-102"};

vscreen::vscreen()
    : curx(0), cury(0), lastx(0), lasty(0), cursor_enable(1), cursor_state(0), cursor_rate(5),
      cursor_new_shape(0), cursor_shape(0), textattr(7), scroll_begin(0), scroll_end(24),
      font_face(2), font_size(1), font_attrib(0), optimize_lf(0), terminal_type(TT_DUMB),
      terminal_reset(0), tek_autosense(0), tekmode_active(0), tekhdc(0), tekhps(0), tekhbm(0),
      printer_exists(0), transparent_mode(0), transparent_enable(1), view_back(0),
      selecting(false), sel_from{}, sel_to{}
{
    memset(screen, ' ', sizeof screen);
    memset(attrib, 7, sizeof attrib);
    memset(alMatch, 0, sizeof alMatch);
    logprtname[0] = 0;
    logprtdevice[0] = 0;
}

void vscreen::cursor_hide() { cursor_enable = 0; }
void vscreen::cursor_show() { cursor_enable = 1; }
int vscreen::cursor_get_enable() { return cursor_enable; }
void vscreen::cursor_blink(int n) { cursor_rate = n; }
int vscreen::cursor_get_blink() { return cursor_rate; }
void vscreen::cursor_mode(int n) { cursor_new_shape = n; }
int vscreen::cursor_get_mode() { return cursor_shape; }

void vscreen::textcolor(int x)
{
    textattr = (UCHAR)((textattr & 0xF0) | (x & 0x0F));
}

// Bit 7 and the foreground stay: 0x87 with background 1 becomes 0x97, which get_textattr reports
// as 0x17 because it drops bit 7.
void vscreen::textbackground(int x)
{
    textattr = (UCHAR)((textattr & 0x8F) | ((x & 7) << 4));
}

int vscreen::get_textattr()
{
    return textattr & 0x7F;
}

// Columns and rows count from 0 and are pulled into the grid, (100, -1) becoming (79, 0), because
// the cursor later indexes screen and attrib directly.
void vscreen::gotoxy(int x, int y)
{
    curx = clamp(x, 0, 79);
    cury = clamp(y, 0, 24);
}

int vscreen::wherex() { return curx; }
int vscreen::wherey() { return cury; }

vscreen::Paint vscreen::begin_paint(HWND hwnd)
{
    // WinBeginPaint clips drawing to the update region, so the whole window is invalidated first;
    // otherwise a direct paint could be clipped away.
    WinInvalidateRect(hwnd, nullptr, FALSE);
    Paint p{};
    p.hps = WinBeginPaint(hwnd, 0, nullptr);
    create_font(p.hps, 1, font_face, font_size, font_attrib);
    GpiSetCharSet(p.hps, 1);
    FONTMETRICS fm;
    GpiQueryFontMetrics(p.hps, sizeof fm, &fm);
    p.W = fm.lMaxCharInc;
    p.H = fm.lMaxBaselineExt;
    p.D = fm.lMaxDescender;
    p.A = fm.lAveCharWidth;
    return p;
}

void vscreen::end_paint(const Paint &p)
{
    // A character set cannot be deleted while it is selected, so the default set comes back first.
    // Deleting it frees id 1 for the font of the next begin_paint.
    GpiSetCharSet(p.hps, 0);
    GpiDeleteSetId(p.hps, 1);
    WinEndPaint(p.hps);
}

// Changes only the model, columns x0 to x1 - 1; the window has to be filled separately. Blanks
// take the current attribute, so model and window agree on the background.
void vscreen::blank_cells(int row, int x0, int x1)
{
    memset(&screen[row][x0], ' ', (size_t)(x1 - x0));
    memset(&attrib[row][x0], textattr, (size_t)(x1 - x0));
}

void vscreen::fill_cells(const Paint &p, int x0, int row, int x1)
{
    // Row 0 is at the top but the window's origin is bottom left: with H 16, row 0 spans y 384 to
    // 400 and row 24 spans 0 to 16.
    RECTL r{x0 * p.W, (24 - row) * p.H, x1 * p.W, (25 - row) * p.H};
    WinFillRect(p.hps, &r, back_color[(textattr >> 4) & 7]);
}

void vscreen::clrscr(HWND hwnd)
{
    memset(screen, ' ', sizeof screen);
    memset(attrib, textattr, sizeof attrib);
    // Under TT_VT100 the cursor stays put; vt100term sets it to the home position itself before
    // clearing on a reset.
    if (terminal_type != TT_VT100) {
        curx = 0;
        cury = 0;
    }
    // The fill below wipes any drawn cursor, so the state goes to 0 and output does not try to
    // take away one that is gone.
    cursor_state = 0;
    cursor_shape = cursor_new_shape;
    lastx = curx;
    lasty = cury;
    WinInvalidateRect(hwnd, nullptr, FALSE);
    HPS hps = WinBeginPaint(hwnd, 0, nullptr);
    RECTL r;
    WinQueryWindowRect(hwnd, &r);
    WinFillRect(hps, &r, back_color[(textattr >> 4) & 7]);
    WinEndPaint(hps);
}

void vscreen::clreos(HWND hwnd)
{
    Paint p = begin_paint(hwnd);
    blank_cells(cury, curx, 80);
    fill_cells(p, curx, cury, 80);
    for (int row = cury + 1; row < 25; ++row) {
        blank_cells(row, 0, 80);
        fill_cells(p, 0, row, 80);
    }
    end_paint(p);
}

// The cell under the cursor is kept, since the last range ends at curx - 1, whereas clreos starts
// with that cell. In column 0 only the rows above are cleared.
void vscreen::clrbos(HWND hwnd)
{
    Paint p = begin_paint(hwnd);
    for (int row = 0; row < cury; ++row) {
        blank_cells(row, 0, 80);
        fill_cells(p, 0, row, 80);
    }
    blank_cells(cury, 0, curx);
    fill_cells(p, 0, cury, curx);
    end_paint(p);
}

void vscreen::clreol(HWND hwnd)
{
    Paint p = begin_paint(hwnd);
    blank_cells(cury, curx, 80);
    fill_cells(p, curx, cury, 80);
    end_paint(p);
}

void vscreen::clrline(HWND hwnd)
{
    Paint p = begin_paint(hwnd);
    blank_cells(cury, 0, 80);
    fill_cells(p, 0, cury, 80);
    end_paint(p);
}

void vscreen::clrsol(HWND hwnd)
{
    Paint p = begin_paint(hwnd);
    blank_cells(cury, 0, curx);
    fill_cells(p, 0, cury, curx);
    end_paint(p);
}

void vscreen::doSCROLL(HWND hwnd, int n)
{
    if (n <= 0)
        return;
    if (n > 25)
        n = 25;
    // The departing rows must be saved before the memmove overwrites them, top row first so the
    // history keeps its order.
    for (int row = 0; row < n; ++row)
        scrollback.push(screen[row], attrib[row]);
    Paint p = begin_paint(hwnd);
    WinScrollWindow(hwnd, 0, n * p.H, nullptr, nullptr, 0, nullptr, 0);
    RECTL r{0, 0, 80 * p.W, n * p.H};
    WinFillRect(p.hps, &r, back_color[(textattr >> 4) & 7]);
    // Moving all rows at once is the same as n single-line moves.
    memmove(screen[0], screen[n], (size_t)(25 - n) * 80);
    memmove(attrib[0], attrib[n], (size_t)(25 - n) * 80);
    for (int row = 25 - n; row < 25; ++row)
        blank_cells(row, 0, 80);
    end_paint(p);
}

// The reverse of doSCROLL, except that rows leaving at the bottom are not put in the scrollback.
// The cursor is not moved. With n at 25 nothing is left to move and every row is blanked.
void vscreen::doRSCROLL(HWND hwnd, int n)
{
    if (n <= 0)
        return;
    if (n > 25)
        n = 25;
    Paint p = begin_paint(hwnd);
    WinScrollWindow(hwnd, 0, -n * p.H, nullptr, nullptr, 0, nullptr, 0);
    RECTL r{0, (25 - n) * p.H, 80 * p.W, 25 * p.H};
    WinFillRect(p.hps, &r, back_color[(textattr >> 4) & 7]);
    memmove(screen[n], screen[0], (size_t)(25 - n) * 80);
    memmove(attrib[n], attrib[0], (size_t)(25 - n) * 80);
    for (int row = 0; row < n; ++row)
        blank_cells(row, 0, 80);
    end_paint(p);
}

void vscreen::writes(HAB hab, HWND hwnd, const char *format, ...)
{
    char buff[1024];
    va_list ap;
    va_start(ap, format);
    vsnprintf(buff, sizeof buff, format, ap);
    va_end(ap);
    output(hab, hwnd, (unsigned char *)buff);
}

void vscreen::line_feed(HWND hwnd, const Paint &, const unsigned char *buf, size_t *i)
{
    if (++cury < 25)
        return;
    int lines = 1;
    // Adjacent line ends are gathered into one scroll: on row 24, "\n\r\n\n" gives lines = 3, curx
    // = 0 and *i three bytes further on, at the last byte consumed, since the loop in output steps
    // past it. The terminating zero stops the look-ahead.
    if (optimize_lf) {
        while (buf[*i + 1] == '\n' || buf[*i + 1] == '\r') {
            ++*i;
            if (buf[*i] == '\n')
                ++lines;
            else
                curx = 0;
        }
    }
    doSCROLL(hwnd, lines);
    cury = 24;
}

void vscreen::output(HAB hab, HWND hwnd, unsigned char *buf)
{
    // This comes before any drawing, because new text is painted at live-screen positions and
    // would land on history rows.
    if (view_back || selecting)
        view_live(hwnd);
    if (graphics_route(hab, hwnd, (const char *)buf))
        return;
    Paint p = begin_paint(hwnd);
    // The old cursor is taken away at lastx, lasty in the shape it was drawn with. That is why a
    // new shape is adopted only at the end, just before the cursor is drawn again.
    if (cursor_state == 1)
        draw_cursor(p.hps, lastx, lasty, cursor_shape);
    GpiSetMix(p.hps, FM_OVERPAINT);
    GpiSetBackMix(p.hps, BM_OVERPAINT);
    paintcolor(p.hps, textattr);
    int lastattr = textattr;
    if (terminal_reset)
        reset_interpreters(hab, hwnd);

    size_t graphics_from = 0;
    bool to_graphics = false;
    if (terminal_type == TT_VT102)
        vt102term(hab, hwnd, p, buf);
    for (size_t i = 0; terminal_type != TT_VT102 && buf[i]; ++i) {
        // An interpreter may have changed the attribute while taking earlier bytes, so the colours
        // are brought up to date before the next text is drawn.
        if (textattr != lastattr) {
            paintcolor(p.hps, textattr);
            lastattr = textattr;
        }
        Route r = route(hab, hwnd, buf, i);
        if (r == route_taken)
            continue;
        // Only the position is noted here: tekmode opens its own paint on the window, so it gets
        // the rest of the buffer after end_paint.
        if (r == route_graphics) {
            graphics_from = i;
            to_graphics = true;
            break;
        }
        unsigned char c = buf[i];
        switch (c) {
        case 7:
            DosBeep(1000, 100);
            continue;
        case 8:
            if (curx > 0)
                --curx;
            continue;
        case 10:
        case 11:
            line_feed(hwnd, p, buf, &i);
            continue;
        case 12:
            clrscr(hwnd);
            continue;
        case 13:
            curx = 0;
            continue;
        case 127:
            continue;
        default:
            if (c < 32)
                continue;
        }
        // A printable run: as many bytes >= 32 as fit in the row, one text call.
        size_t n = 0;
        // The run holds at least one byte, as c is printable and curx is at most 79. ESC and the
        // terminating zero are below 32 and end it. From column 78, "abcd" gives n = 2, and "cd"
        // follows on the next row.
        while (buf[i + n] >= 32 && (int)n < 80 - curx)
            ++n;
        // The text origin is the baseline, D above the bottom of the cell: with H 16, D 3 and cury
        // 0, y is 400 - 16 + 3 = 387.
        POINTL pt{curx * p.W, 25 * p.H - (cury + 1) * p.H + p.D};
        GpiCharStringAt(p.hps, &pt, (LONG)n, (const char *)&buf[i]);
        memcpy(&screen[cury][curx], &buf[i], n);
        memset(&attrib[cury][curx], textattr, n);
        curx += (int)n;
        // One less than the run, because the loop adds the last step itself.
        i += n - 1;
        // Wrapping happens as soon as column 79 is filled, not at the next character, so curx
        // stays a valid index for the next byte.
        if (curx >= 80) {
            curx = 0;
            if (++cury >= 25) {
                doSCROLL(hwnd, 1);
                cury = 24;
            }
        }
    }

    if (cursor_state == 1) {
        lastx = curx;
        lasty = cury;
        cursor_shape = cursor_new_shape;
        draw_cursor(p.hps, lastx, lasty, cursor_shape);
    }
    end_paint(p);
    if (to_graphics)
        tekmode(hab, hwnd, (const char *)&buf[graphics_from], 0);
}
