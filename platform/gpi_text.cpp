// Text: cached glyph masks of code page 437 blitted straight into the indexed
// picture, eight pels at a time, one fixed cell per byte.
#include "platform/gpi_internal.h"

#include <algorithm>
#include <cstring>

namespace {

using plat::Font;
using plat::Target;

constexpr uint64_t kOnes = 0x0101010101010101ull;

// Each combiner gives the new pels from the old pels and the glyph mask
// (0xFF where the glyph is set), eight pels at once or one in the low byte.
struct Boxed {  // background box painted first, glyph pels fixed
    uint64_t fg, bg;
    uint64_t operator()(uint64_t, uint64_t m) const { return (m & fg) | (~m & bg); }
};
template <LONG Mix>
struct Plain {  // background left alone
    uint64_t fg;
    uint64_t operator()(uint64_t d, uint64_t m) const
    {
        uint64_t f;
        if constexpr (Mix == FM_XOR)
            f = d ^ fg;
        else if constexpr (Mix == FM_OR)
            f = d | fg;
        else if constexpr (Mix == FM_AND)
            f = d & fg;
        else
            f = fg;
        return (m & f) | (~m & d);
    }
};

// Draws count cells whose top-left pel is (x0, qtTop) in Qt orientation.
// Whole cells write a full mask stride, spilling into the cells that follow
// (which are drawn afterwards); the padding of a mask is clear, and a boxed
// cell's result does not depend on the old pels, so the spill is harmless.
template <class Combine>
QRect drawCells(const Target &t, const Font &f, int64_t x0, int64_t qtTop, const uint8_t *text,
                int count, Combine c)
{
    const int W = f.width, H = f.height, stride = f.stride;
    int left = (int)std::max<int64_t>(0, x0);
    int right = (int)std::min<int64_t>(t.width, x0 + (int64_t)count * W);
    int top = (int)std::max<int64_t>(0, qtTop), bottom = (int)std::min<int64_t>(t.height, qtTop + H);
    if (left >= right || top >= bottom)
        return QRect();
    // Locals, so that stores through the picture do not force reloads.
    const uint8_t *masks = f.masks.data();
    const size_t glyphSize = (size_t)H * stride, rowSkip = (size_t)(top - qtTop) * stride;
    uint8_t *const bits = t.bits;
    const ptrdiff_t bpl = t.bpl;
    const int rows = bottom - top;
    uint8_t *const rows0 = bits + top * bpl;
    int first = (int)((left - x0) / W), last = (int)std::min<int64_t>(count, (right - x0 + W - 1) / W);
    for (int i = first; i < last; ++i) {
        int x = (int)(x0 + (int64_t)i * W);
        const uint8_t *m = masks + text[i] * glyphSize + rowSkip;
        if (x >= 0 && x + stride <= right && stride == 8) {
            uint8_t *p = rows0 + x;
            for (int y = 0; y < rows; ++y, p += bpl, m += 8) {  // the common narrow cell
                uint64_t d, mv;
                memcpy(&d, p, 8);
                memcpy(&mv, m, 8);
                d = c(d, mv);
                memcpy(p, &d, 8);
            }
        } else if (x >= 0 && x + stride <= right) {
            uint8_t *p = rows0 + x;
            for (int y = 0; y < rows; ++y, p += bpl, m += stride) {
                for (int k = 0; k < stride; k += 8) {
                    uint64_t d, mv;
                    memcpy(&d, p + k, 8);
                    memcpy(&mv, m + k, 8);
                    d = c(d, mv);
                    memcpy(p + k, &d, 8);
                }
            }
        } else {
            int a = std::max(x, 0), b = std::min(x + W, right);
            uint8_t *p = rows0;
            for (int y = 0; y < rows; ++y, p += bpl, m += stride)
                for (int px = a; px < b; ++px)
                    p[px] = (uint8_t)c(p[px], m[px - x]);
        }
    }
    return QRect(left, top, right - left, bottom - top);
}

QRect drawText(const Target &t, const plat::PS &ps, const Font &f, const uint8_t *text, int count)
{
    int fg = plat::penIndex(ps.color, t.mono), bg = plat::backIndex(ps.backColor, t.mono);
    int64_t x0 = ps.pos.x, qtTop = t.height - ((int64_t)ps.pos.y - f.descent + f.height);
    if (ps.backMix == BM_OVERPAINT) {
        int v;
        switch (ps.mix) {
        case FM_XOR: v = bg ^ fg; break;
        case FM_OR: v = bg | fg; break;
        case FM_AND: v = bg & fg; break;
        case FM_LEAVEALONE: v = bg; break;
        default: v = fg; break;
        }
        return drawCells(t, f, x0, qtTop, text, count, Boxed{v * kOnes, bg * kOnes});
    }
    uint64_t F = fg * kOnes;
    switch (ps.mix) {
    case FM_LEAVEALONE: return QRect();
    case FM_XOR: return drawCells(t, f, x0, qtTop, text, count, Plain<FM_XOR>{F});
    case FM_OR: return drawCells(t, f, x0, qtTop, text, count, Plain<FM_OR>{F});
    case FM_AND: return drawCells(t, f, x0, qtTop, text, count, Plain<FM_AND>{F});
    default: return drawCells(t, f, x0, qtTop, text, count, Plain<FM_OVERPAINT>{F});
    }
}

}  // namespace

LONG GpiCharString(HPS hps, LONG count, const char *text)
{
    plat::PS *ps = plat::findPS(hps);
    if (!ps || count < 0 || (count > 0 && !text))
        return GPI_ERROR;
    const Font &f = plat::currentFont(*ps);
    if (count > 0) {
        if (Target t = plat::targetOf(*ps)) {
            f.ensureGlyphs();
            plat::reportChange(t, drawText(t, *ps, f, reinterpret_cast<const uint8_t *>(text), count));
        }
    }
    ps->pos.x = (LONG)std::clamp<int64_t>(ps->pos.x + (int64_t)count * f.width, INT32_MIN, INT32_MAX);
    return GPI_OK;
}

LONG GpiCharStringAt(HPS hps, const POINTL *pt, LONG count, const char *text)
{
    plat::PS *ps = plat::findPS(hps);
    if (!ps || !pt)
        return GPI_ERROR;
    ps->pos = *pt;
    return GpiCharString(hps, count, text);
}
