// Box-drawing, shade and block characters built from the cell geometry: every
// line runs to the cell edges at the same place in every cell, so lines join
// across neighbouring cells and rows whatever the font.
#include "platform/gpi_internal.h"

#include <algorithm>

namespace plat {

namespace {

// Arms of codes 0xB3..0xDA: up, down, left, right; 0 none, 1 single, 2 double.
const uint8_t kArms[][4] = {
    {1, 1, 0, 0}, {1, 1, 1, 0}, {1, 1, 2, 0}, {2, 2, 1, 0},  // B3 │ ┤ ╡ ╢
    {0, 2, 1, 0}, {0, 1, 2, 0}, {2, 2, 2, 0}, {2, 2, 0, 0},  // B7 ╖ ╕ ╣ ║
    {0, 2, 2, 0}, {2, 0, 2, 0}, {2, 0, 1, 0}, {1, 0, 2, 0},  // BB ╗ ╝ ╜ ╛
    {0, 1, 1, 0}, {1, 0, 0, 1}, {1, 0, 1, 1}, {0, 1, 1, 1},  // BF ┐ └ ┴ ┬
    {1, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 1}, {1, 1, 0, 2},  // C3 ├ ─ ┼ ╞
    {2, 2, 0, 1}, {2, 0, 0, 2}, {0, 2, 0, 2}, {2, 0, 2, 2},  // C7 ╟ ╚ ╔ ╩
    {0, 2, 2, 2}, {2, 2, 0, 2}, {0, 0, 2, 2}, {2, 2, 2, 2},  // CB ╦ ╠ ═ ╬
    {1, 0, 2, 2}, {2, 0, 1, 1}, {0, 1, 2, 2}, {0, 2, 1, 1},  // CF ╧ ╨ ╤ ╥
    {2, 0, 0, 1}, {1, 0, 0, 2}, {0, 1, 0, 2}, {0, 2, 0, 1},  // D3 ╙ ╘ ╒ ╓
    {2, 2, 1, 1}, {1, 1, 2, 2}, {1, 0, 1, 0}, {0, 1, 0, 1},  // D7 ╫ ╪ ┘ ┌
};

struct Band {
    int start, end;  // [start, end)
};

struct Mask {
    uint8_t *bits;
    int width, height, stride;
    void fill(int x0, int x1, int y0, int y1) const
    {
        for (int y = std::max(0, y0); y < std::min(height, y1); ++y)
            for (int x = std::max(0, x0); x < std::min(width, x1); ++x)
                bits[y * stride + x] = 0xFF;
    }
};

// A double line is two single lines with a gap of one line width between.
void bands(int size, int thick, int style, Band *a, Band *b)
{
    int c = (size - thick) / 2;
    if (style == 2) {
        *a = {c - thick, c};
        *b = {c + thick, c + 2 * thick};
    } else {
        *a = *b = {c, c + thick};
    }
}

void drawBox(const Mask &m, const uint8_t arms[4])
{
    int u = arms[0], d = arms[1], l = arms[2], r = arms[3];
    int vStyle = std::max(u, d), hStyle = std::max(l, r);
    int W = m.width, H = m.height;
    int tv = std::max(1, W / 8), th = std::max(1, H / 16);
    Band vl, vr, ht, hb;  // left/right vertical lines, top/bottom horizontal lines
    bands(W, tv, vStyle, &vl, &vr);
    bands(H, th, hStyle, &ht, &hb);

    // How far each line of an arm runs towards the centre: to the near line of
    // a crossing structure when that continues on its side, else the far one.
    if (l) {
        int endT = u ? vl.end : (r ? W : vr.end);
        int endB = d ? vl.end : (r ? W : vr.end);
        if (l == 2) {
            m.fill(0, endT, ht.start, ht.end);
            m.fill(0, endB, hb.start, hb.end);
        } else {
            m.fill(0, r ? W : std::max(endT, endB), ht.start, ht.end);
        }
    }
    if (r) {
        int startT = u ? vr.start : (l ? 0 : vl.start);
        int startB = d ? vr.start : (l ? 0 : vl.start);
        if (r == 2) {
            m.fill(startT, W, ht.start, ht.end);
            m.fill(startB, W, hb.start, hb.end);
        } else {
            m.fill(l ? 0 : std::min(startT, startB), W, ht.start, ht.end);
        }
    }
    if (u) {
        int endL = l ? ht.end : (d ? H : hb.end);
        int endR = r ? ht.end : (d ? H : hb.end);
        if (u == 2) {
            m.fill(vl.start, vl.end, 0, endL);
            m.fill(vr.start, vr.end, 0, endR);
        } else {
            m.fill(vl.start, vl.end, 0, d ? H : std::max(endL, endR));
        }
    }
    if (d) {
        int startL = l ? hb.start : (u ? 0 : ht.start);
        int startR = r ? hb.start : (u ? 0 : ht.start);
        if (d == 2) {
            m.fill(vl.start, vl.end, startL, H);
            m.fill(vr.start, vr.end, startR, H);
        } else {
            m.fill(vl.start, vl.end, u ? 0 : std::min(startL, startR), H);
        }
    }
}

bool shadeSet(int level, int x, int y)
{
    switch (level) {
    case 0: return (y % 2 == 0) ? x % 4 == 0 : x % 4 == 2;  // light, a quarter
    case 1: return (x + y) % 2 == 0;                        // medium, a half
    default: return !((y % 2 == 0) ? x % 4 == 2 : x % 4 == 0);  // dark, three quarters
    }
}

}  // namespace

bool synthesizeGlyph(uint8_t code, int width, int height, int stride, uint8_t *mask)
{
    Mask m{mask, width, height, stride};
    if (code >= 0xB0 && code <= 0xB2) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (shadeSet(code - 0xB0, x, y))
                    mask[y * stride + x] = 0xFF;
        return true;
    }
    if (code >= 0xB3 && code <= 0xDA) {
        drawBox(m, kArms[code - 0xB3]);
        return true;
    }
    switch (code) {
    case 0xDB: m.fill(0, width, 0, height); return true;           // full block
    case 0xDC: m.fill(0, width, height / 2, height); return true;  // lower half
    case 0xDD: m.fill(0, width / 2, 0, height); return true;       // left half
    case 0xDE: m.fill(width / 2, width, 0, height); return true;   // right half
    case 0xDF: m.fill(0, width, 0, height / 2); return true;       // upper half
    default: return false;
    }
}

}  // namespace plat
