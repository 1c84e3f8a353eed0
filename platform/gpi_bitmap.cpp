// Memory bitmaps: creation, selection, reading their bits, and block
// transfers between presentation spaces (and from caller-supplied bits).
#include "platform/gpi_internal.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace plat {

namespace {

// Handles count up from here, so no bitmap gets 0, which GpiSetBitmap takes to mean "select
// nothing".
constexpr ULONG kFirstBitmap = 0x300000;
// Longest side in pels that GpiCreateBitmap and GpiDrawBits accept; both refuse anything larger
// before allocating an image.
constexpr int kMaxSide = 16384;

struct BitmapTable {
    // Held by pointer, so a Bitmap * from findBitmap stays good while other bitmaps are added;
    // only erasing that entry ends it.
    std::unordered_map<HBITMAP, std::unique_ptr<Bitmap>> map;
    HBITMAP next = kFirstBitmap;
};

BitmapTable &bitmaps()
{
    static BitmapTable t;
    return t;
}

const QList<QRgb> &monoColors()
{
    static const QList<QRgb> c{qRgb(0, 0, 0), qRgb(0xFF, 0xFF, 0xFF)};
    return c;
}

// Smallest squared RGB distance wins. The strict comparison keeps the lower index on a tie, and
// the largest possible sum, 3 * 255 * 255, fits easily in an int.
int nearestIndex(QRgb c)
{
    int best = 0, bestDist = INT32_MAX;
    for (int i = 0; i < 16; ++i) {
        int dr = qRed(c) - qRed(palette16[i]), dg = qGreen(c) - qGreen(palette16[i]),
            db = qBlue(c) - qBlue(palette16[i]);
        int d = dr * dr + dg * dg + db * db;
        if (d < bestDist) {
            best = i;
            bestDist = d;
        }
    }
    return best;
}

// A pel value of one depth as a pel value of another: one-bit 1 is white.
inline int convertPel(int v, bool fromMono, bool toMono)
{
    if (fromMono == toMono)
        return v;
    // Going to one bit, only index 0 stays 0 and every other index becomes 1, so a colour picture
    // does not survive a round trip through a one-bit bitmap.
    return fromMono ? (v ? 15 : 0) : (v ? 1 : 0);
}

int rowBytes(int bits, int cx)
{
    // Rounds up to whole 32-bit words: 33 one-bit pels give (33 + 31) / 32 * 4 = 8 bytes, and 3
    // pels of 24 bits give 103 / 32 * 4 = 12.
    return (bits * cx + 31) / 32 * 4;
}

bool validDepth(int bits)
{
    return bits == 1 || bits == 4 || bits == 8 || bits == 24;
}

// Reads one pel of a caller's bottom-up bitmap row as a colour.
QRgb externalPel(const BYTE *row, int x, int bits, const RGB2 *table)
{
    // The leftmost pel sits in the highest bits: at one bit, x = 10 is byte 1 shifted right by 5;
    // at four bits, even x is the high nibble. 24-bit pels are stored blue, green, red and use no
    // table.
    int i = 0;
    switch (bits) {
    case 1: i = (row[x >> 3] >> (7 - (x & 7))) & 1; break;
    case 4: i = (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF; break;
    case 8: i = row[x]; break;
    default: return qRgb(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
    }
    return qRgb(table[i].bRed, table[i].bGreen, table[i].bBlue);
}

// Loads caller bits (format of info, rows bottom-up) into an image of ours.
void loadBits(QImage &img, bool mono, const BYTE *bits, const BITMAPINFO2 &info)
{
    int bpp = info.cBitCount;
    int stride = rowBytes(bpp, (int)info.cx);
    // Only the overlap is loaded; pels of img beyond the caller's bits keep what they held.
    int w = std::min<int>(img.width(), (int)info.cx), h = std::min<int>(img.height(), (int)info.cy);
    for (int s = 0; s < h; ++s) {
        const BYTE *row = bits + (size_t)s * stride;
        uint8_t *dst = img.scanLine(img.height() - 1 - s);
        for (int x = 0; x < w; ++x) {
            int v = nearestIndex(externalPel(row, x, bpp, info.argbColor));
            dst[x] = mono ? (v ? 1 : 0) : v;
        }
    }
}

// The view borrows the bitmap's pels, so b must outlive it. No window is set, leaving hwnd at 0.
Target viewOf(Bitmap &b)
{
    Target t;
    t.bits = b.image.bits();
    t.width = b.image.width();
    t.height = b.image.height();
    t.bpl = (int)b.image.bytesPerLine();
    t.mono = b.mono();
    return t;
}

// Copies (stretching by nearest pel) a PM rectangle of src onto one of dst.
LONG blit(const Target &dst, const Target &src, const POINTL *pts, LONG count, LONG rop)
{
    // The top-right corners are exclusive, so plain differences give the sizes. Without a fourth
    // point the source takes the target's size and nothing is stretched.
    LONG tx0 = pts[0].x, ty0 = pts[0].y, tw = pts[1].x - pts[0].x, th = pts[1].y - pts[0].y;
    LONG sx0 = pts[2].x, sy0 = pts[2].y;
    LONG sw = count >= 4 ? pts[3].x - sx0 : tw, sh = count >= 4 ? pts[3].y - sy0 : th;
    if (tw <= 0 || th <= 0 || sw <= 0 || sh <= 0)
        return GPI_OK;
    // Keeps a complemented pel inside the target's index range: on a colour target ~3 & 15 is 12,
    // on a one-bit target ~1 & 1 is 0.
    int mask = dst.mono ? 1 : 15;
    // Source rows first, so a transfer within one image reads unchanged pels.
    std::vector<int16_t> pels((size_t)sw * sh, -1);
    for (LONG y = 0; y < sh; ++y) {
        // Pels outside the source stay at -1 in the buffer, a value no index can have, and the
        // second pass skips them.
        LONG py = sy0 + y;
        if (py < 0 || py >= src.height)
            continue;
        const uint8_t *row = src.row(src.height - 1 - py);
        for (LONG x = 0; x < sw; ++x) {
            LONG px = sx0 + x;
            if (px >= 0 && px < src.width)
                pels[(size_t)y * sw + x] = (int16_t)convertPel(row[px], src.mono, dst.mono);
        }
    }
    for (LONG y = 0; y < th; ++y) {
        LONG py = ty0 + y;
        if (py < 0 || py >= dst.height)
            continue;
        uint8_t *row = dst.row(dst.height - 1 - py);
        // Scales by integer division: 2 source rows onto 4 target rows are read as 0, 0, 1, 1, and
        // 4 onto 2 as 0, 2. Columns work the same way.
        const int16_t *srow = &pels[(size_t)(y * sh / th) * sw];
        for (LONG x = 0; x < tw; ++x) {
            LONG px = tx0 + x;
            // A negative value had no source pel, so the target pel there is left as it was.
            int s = srow[x * sw / tw];
            if (px < 0 || px >= dst.width || s < 0)
                continue;
            uint8_t &d = row[px];
            switch (rop) {
            case ROP_SRCCOPY: d = s; break;
            case ROP_NOTSRCCOPY: d = ~s & mask; break;
            case ROP_SRCINVERT: d ^= s; break;
            }
        }
    }
    // Flips the target to top-down rows with inclusive corners: in a height of 100, ty0 = 10 and
    // th = 20 become rows 70 to 89. The part off the picture is cut away before reporting.
    QRect r(QPoint(tx0, dst.height - (ty0 + th)), QPoint(tx0 + tw - 1, dst.height - 1 - ty0));
    reportChange(dst, r & QRect(0, 0, dst.width, dst.height));
    return GPI_OK;
}

bool knownRop(LONG rop)
{
    return rop == ROP_SRCCOPY || rop == ROP_NOTSRCCOPY || rop == ROP_SRCINVERT;
}

}  // namespace

Bitmap *findBitmap(HBITMAP hbm)
{
    auto it = bitmaps().map.find(hbm);
    return it == bitmaps().map.end() ? nullptr : it->second.get();
}

// The conversion yields a separate picture, so later drawing into the bitmap does not alter it. An
// unknown handle gives a null image.
QImage bitmapImage(HBITMAP hbm)
{
    Bitmap *b = findBitmap(hbm);
    return b ? b->image.convertToFormat(QImage::Format_RGB32) : QImage();
}

}  // namespace plat

using namespace plat;

HBITMAP GpiCreateBitmap(HPS, const BITMAPINFOHEADER2 *info, ULONG options, const BYTE *init,
                        const BITMAPINFO2 *initInfo)
{
    if (!info || info->cx < 1 || info->cy < 1 || info->cx > kMaxSide || info->cy > kMaxSide)
        return NULLHANDLE;
    auto b = std::make_unique<Bitmap>();
    // An unsupported depth such as 16 is recorded as 8. The depth is what queries report and what
    // decides mono; the pels take one byte each in every case.
    b->bitCount = info->cBitCount == 1 ? 1 : (validDepth(info->cBitCount) ? info->cBitCount : 8);
    b->image = QImage((int)info->cx, (int)info->cy, QImage::Format_Indexed8);
    if (b->image.isNull())
        return NULLHANDLE;
    b->image.setColorTable(b->mono() ? monoColors() : QList<QRgb>(palette16, palette16 + 16));
    // A new QImage has undefined contents, and initial bits smaller than the bitmap would leave
    // part of it unset.
    b->image.fill(0);
    // Absent or unusable initial bits are not an error; the bitmap is then created filled with
    // index 0.
    if ((options & CBM_INIT) && init && initInfo && validDepth(initInfo->cBitCount))
        loadBits(b->image, b->mono(), init, *initInfo);
    HBITMAP h = bitmaps().next++;
    bitmaps().map.emplace(h, std::move(b));
    return h;
}

HBITMAP GpiSetBitmap(HPS hps, HBITMAP hbm)
{
    PS *ps = findPS(hps);
    // Only a presentation space without a window can have a bitmap selected.
    if (!ps || ps->hwnd)
        return HBM_ERROR;
    Bitmap *b = nullptr;
    if (hbm) {
        b = findBitmap(hbm);
        // A bitmap belongs to one presentation space at a time. This is checked before anything
        // changes, so a refused call leaves the old selection in place.
        if (!b || (b->selectedIn && b->selectedIn != hps))
            return HBM_ERROR;
    }
    HBITMAP previous = ps->bitmap;
    // Release the old bitmap before marking the new one: when the same bitmap is selected again,
    // the reverse order would leave it marked free while still in use.
    if (Bitmap *old = findBitmap(previous))
        old->selectedIn = 0;
    ps->bitmap = hbm;
    if (b)
        b->selectedIn = hps;
    return previous;
}

BOOL GpiDeleteBitmap(HBITMAP hbm)
{
    Bitmap *b = findBitmap(hbm);
    // A selected bitmap must first be deselected with GpiSetBitmap, since the presentation space
    // still holds its handle.
    if (!b || b->selectedIn)
        return FALSE;
    bitmaps().map.erase(hbm);
    return TRUE;
}

BOOL GpiQueryBitmapInfoHeader(HBITMAP hbm, BITMAPINFOHEADER2 *info)
{
    Bitmap *b = findBitmap(hbm);
    if (!b || !info)
        return FALSE;
    info->cx = (ULONG)b->image.width();
    info->cy = (ULONG)b->image.height();
    info->cPlanes = 1;
    info->cBitCount = b->bitCount;
    return TRUE;
}

LONG GpiQueryBitmapBits(HPS hps, LONG scanStart, LONG scans, BYTE *buffer, BITMAPINFO2 *info)
{
    PS *ps = findPS(hps);
    Bitmap *b = ps ? findBitmap(ps->bitmap) : nullptr;
    if (!b || !info || !buffer || scanStart < 0 || scans < 0 || !validDepth(info->cBitCount))
        return -1;
    int bpp = info->cBitCount, w = b->image.width(), h = b->image.height();
    bool wantMono = bpp == 1;
    const QList<QRgb> colors = b->image.colorTable();
    if (bpp <= 8) {
        int entries = 1 << bpp;
        for (int i = 0; i < entries; ++i) {
            // Table entries past the bitmap's own colours are black: an 8-bit request on a colour
            // bitmap gets 16 colours and 240 black entries.
            QRgb c = wantMono ? monoColors()[i]
                              : (i < colors.size() ? colors[i] : qRgb(0, 0, 0));
            info->argbColor[i] = RGB2{(BYTE)qBlue(c), (BYTE)qGreen(c), (BYTE)qRed(c), 0};
        }
    }
    info->cx = (ULONG)w;
    info->cy = (ULONG)h;
    int stride = rowBytes(bpp, w);
    // Rows past the top are dropped: with h = 10, scanStart 8 and scans 5, two rows are written
    // and 2 is returned.
    LONG end = std::min<LONG>(h, scanStart + scans);
    for (LONG s = scanStart; s < end; ++s) {
        BYTE *row = buffer + (size_t)(s - scanStart) * stride;
        // The one-bit and four-bit cases OR their pels in, so the row must start at zero; this
        // also clears the padding.
        memset(row, 0, stride);
        const uint8_t *src = b->image.constScanLine(h - 1 - s);
        for (int x = 0; x < w; ++x) {
            int v = src[x];
            switch (bpp) {
            case 1: row[x >> 3] |= (b->mono() ? v : (v ? 1 : 0)) << (7 - (x & 7)); break;
            case 4: row[x >> 1] |= v << ((x & 1) ? 0 : 4); break;
            case 8: row[x] = v; break;
            default: {
                QRgb c = colors[v];
                row[3 * x] = qBlue(c);
                row[3 * x + 1] = qGreen(c);
                row[3 * x + 2] = qRed(c);
            }
            }
        }
    }
    // A start beyond the last row makes the difference negative, which is reported as no rows.
    return std::max<LONG>(0, end - scanStart);
}

LONG GpiBitBlt(HPS target, HPS source, LONG count, const POINTL *points, LONG rop, ULONG)
{
    PS *tps = findPS(target), *sps = findPS(source);
    if (!tps || !sps || !points || count < 3 || !knownRop(rop))
        return GPI_ERROR;
    Target dst = targetOf(*tps), src = targetOf(*sps);
    // Having nothing to draw on or read from counts as success, unlike an invalid handle or an
    // unsupported rop.
    if (!dst || !src)
        return GPI_OK;
    return blit(dst, src, points, count, rop);
}

LONG GpiDrawBits(HPS hps, const void *bits, const BITMAPINFO2 *info, LONG count,
                 const POINTL *points, LONG rop, ULONG)
{
    PS *ps = findPS(hps);
    if (!ps || !bits || !info || !points || count < 3 || !knownRop(rop) ||
        !validDepth(info->cBitCount) || info->cx < 1 || info->cy < 1 || info->cx > kMaxSide ||
        info->cy > kMaxSide)
        return GPI_ERROR;
    Target dst = targetOf(*ps);
    if (!dst)
        return GPI_OK;
    // The bits become a temporary bitmap first, so blit clips, stretches and converts them just as
    // it does for GpiBitBlt. It lives until blit has returned, as the view requires.
    Bitmap tmp;
    tmp.bitCount = info->cBitCount;
    tmp.image = QImage((int)info->cx, (int)info->cy, QImage::Format_Indexed8);
    if (tmp.image.isNull())
        return GPI_ERROR;
    loadBits(tmp.image, tmp.mono(), static_cast<const BYTE *>(bits), *info);
    return blit(dst, viewOf(tmp), points, count, rop);
}
