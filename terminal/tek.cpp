// Tektronix 4010 graphics: text at a graphic cursor, vectors, point plot and
// incremental plot on a 1024 by 1024 address space scaled to the window.
// Everything is drawn twice, into the window and into the off-screen page,
// so the window can be repainted from the page.
#include "terminal/vscreen.h"

#include "platform/gpi.h"

namespace {

enum Mode : int { alpha = 0, vector = 1, point_plot = 2, incremental = 3, after_esc = 5 };

// Progress through the address bytes of vector and point-plot mode.
enum AddressState : int { no_address = 0, after_hiy = 1, after_loy = 2, after_hix = 3, complete = 4 };

// Tags in bits 5 and 6 of an address byte.
enum Tag { tag_hi, tag_lox, tag_loy, tag_none };

Tag tag_of(signed char c)
{
    if (c >= 0x20 && c <= 0x3F)
        return tag_hi;
    if (c >= 0x40 && c <= 0x5F)
        return tag_lox;
    if (c >= 0x60)
        return tag_loy;
    return tag_none;
}

// Interpreter state, kept between calls (all 0 until the first reset).
int mode;
int state;
signed char hiy, loy, hix, lox;
signed char lsbxy;  // the extra-precision byte: kept, not drawn with
int plot;           // 1: the next address draws, incremental steps plot
POINTL pen;         // graphic cursor in Tektronix units, origin bottom-left

const int kCharStep = 8;  // units per character cell and per line
const int kFontFace = 3;  // "8x6"
const LONG kGraphicsSet = 1;

// The window and the page, drawn alike.
struct Surfaces {
    HPS win, page;
    LONG cx, cy;  // client size as the scaling takes it

    POINTL scaled(POINTL p) const { return POINTL{cx * p.x / 1024, cy * p.y / 1024}; }
    void erase(HWND hwnd) const
    {
        RECTL r;
        WinQueryWindowRect(hwnd, &r);
        WinFillRect(win, &r, CLR_BLACK);
        WinFillRect(page, &r, CLR_TRUE);
    }
    void move(POINTL p) const
    {
        POINTL s = scaled(p);
        GpiMove(win, &s);
        GpiMove(page, &s);
    }
    void line(POINTL p) const
    {
        POINTL s = scaled(p);
        GpiLine(win, &s);
        GpiLine(page, &s);
    }
    void pel(POINTL p) const
    {
        POINTL s = scaled(p);
        GpiSetPel(win, &s);
        GpiSetPel(page, &s);
    }
    void character(POINTL p, char c) const
    {
        POINTL s = scaled(p);
        GpiCharStringAt(win, &s, 1, &c);
        GpiCharStringAt(page, &s, 1, &c);
    }
};

void line_down()
{
    pen.y = pen.y >= kCharStep ? pen.y - kCharStep : 0;
}

void advance()
{
    pen.x += kCharStep;
    if (pen.x > 1024) {
        pen.x = 0;
        line_down();
    }
}

// The address is complete: move to the old pen, draw to the new one.
void address_complete(const Surfaces &s)
{
    s.move(pen);
    pen.x = (hix & 0x1F) * 32 + (lox & 0x1F);
    pen.y = (hiy & 0x1F) * 32 + (loy & 0x1F);
    if (plot) {
        if (mode == vector)
            s.line(pen);
        else
            s.pel(pen);
    }
    plot = 1;
    state = no_address;
}

// One address byte; false when it does not fit the state, which ends the
// graphics input.
bool address_byte(const Surfaces &s, signed char c)
{
    Tag tag = tag_of(c);
    if (tag == tag_none || (state == after_hix && tag != tag_lox))
        return false;
    switch (tag) {
    case tag_hi:
        if (state == no_address) {
            hiy = c;
            state = after_hiy;
        } else {
            hix = c;
            state = after_hix;
        }
        break;
    case tag_loy:
        if (state == after_loy)
            lsbxy = loy;
        loy = c;
        state = after_loy;
        break;
    default:
        lox = c;
        state = complete;
        address_complete(s);
        break;
    }
    return true;
}

struct Step {
    char code;
    int dx, dy;
};
const Step kSteps[] = {{'A', 1, 0},  {'B', -1, 0}, {'D', 0, 1},  {'E', 1, 1},
                       {'F', -1, 1}, {'H', 0, -1}, {'I', 1, -1}, {'J', -1, -1}};

void incremental_byte(const Surfaces &s, char c)
{
    if (c == ' ') {
        plot = 0;
        return;
    }
    if (c == 'P') {
        plot = 1;
        return;
    }
    for (const Step &step : kSteps) {
        if (step.code != c)
            continue;
        if (plot)
            s.pel(pen);
        pen.x += step.dx;
        pen.y += step.dy;
        if (plot)
            s.pel(pen);
        return;
    }
    mode = alpha;
}

void alpha_byte(const Surfaces &s, HWND hwnd, char c)
{
    switch (c) {
    case 7: DosBeep(1000, 100); break;
    case 8: pen.x = pen.x >= kCharStep ? pen.x - kCharStep : 0; break;
    case 9: advance(); break;
    case 10: case 11: line_down(); break;
    case 12:
        s.erase(hwnd);
        pen = POINTL{0, 0};
        break;
    case 13: pen.x = 0; break;
    case 27: mode = after_esc; state = no_address; break;
    case 28: mode = point_plot; state = no_address; plot = 0; break;
    case 29: mode = vector; state = no_address; plot = 0; break;
    case 30: mode = incremental; state = no_address; break;
    case 31: mode = alpha; state = no_address; break;
    default:
        if (c >= 32 && c <= 126) {
            s.character(pen, c);
            advance();
        }
        break;
    }
}

void reset(const Surfaces &s, HWND hwnd)
{
    mode = alpha;
    state = no_address;
    hiy = 0x20;
    lsbxy = 0x60;
    loy = 0x60;
    hix = 0x20;
    lox = 0x40;
    pen = POINTL{0, 0};
    s.erase(hwnd);
}

void set_up(HPS hps, LONG color, LONG back)
{
    GpiSetCharSet(hps, kGraphicsSet);
    GpiSetColor(hps, color);
    GpiSetBackColor(hps, back);
    GpiSetMix(hps, FM_OVERPAINT);
    GpiSetBackMix(hps, BM_LEAVEALONE);
}

void tear_down(HPS hps)
{
    GpiSetCharSet(hps, LCID_DEFAULT);
    GpiDeleteSetId(hps, kGraphicsSet);
}

}  // namespace

int vscreen::tekmode(HAB hab, HWND hwnd, const char *s, int reset_first)
{
    WinInvalidateRect(hwnd, nullptr, FALSE);
    Surfaces out{WinBeginPaint(hwnd, 0, nullptr), (HPS)tekhps, 0, 0};
    RECTL r;
    WinQueryWindowRect(hwnd, &r);
    out.cx = (SHORT)(r.xRight - r.xLeft + 1);
    out.cy = (SHORT)(r.yTop - r.yBottom + 1);
    if (reset_first)
        reset(out, hwnd);
    create_font(out.win, kGraphicsSet, kFontFace, 0, 0);
    create_font(out.page, kGraphicsSet, kFontFace, 0, 0);
    set_up(out.win, CLR_WHITE, CLR_BLACK);
    set_up(out.page, CLR_FALSE, CLR_TRUE);

    for (; *s; ++s) {
        char c = *s;
        if (mode == after_esc) {
            mode = alpha;
            if (c == 24) {
                tekmode_active = 0;
                if (terminal_type != TT_TEK4010) {
                    tear_down(out.win);
                    tear_down(out.page);
                    WinEndPaint(out.win);
                    // The text screen comes back at once, then the rest is text.
                    WinInvalidateRect(hwnd, nullptr, FALSE);
                    paint(hwnd);
                    if (s[1])
                        writes(hab, hwnd, "%s", s + 1);
                    return 0;
                }
                continue;
            }
            if (c != 12)
                continue;
        }
        if ((mode == vector || mode == point_plot) && address_byte(out, (signed char)c))
            continue;
        if (mode == vector || mode == point_plot)
            mode = alpha;  // the byte that ended the address is taken again as alpha input
        if (mode == incremental)
            incremental_byte(out, c);
        else
            alpha_byte(out, hwnd, c);
    }
    tear_down(out.win);
    tear_down(out.page);
    WinEndPaint(out.win);
    return 0;
}
