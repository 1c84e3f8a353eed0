// Presentation spaces and device contexts, colours and mixes, and the line,
// pel and box primitives, all drawing palette indices into Indexed8 images.
#include "platform/gpi_internal.h"
#include "platform/print.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace plat {

// The classic VGA text colours, in PC colour number order.
const QRgb palette16[16] = {
    qRgb(0x00, 0x00, 0x00), qRgb(0x00, 0x00, 0xAA), qRgb(0x00, 0xAA, 0x00), qRgb(0x00, 0xAA, 0xAA),
    qRgb(0xAA, 0x00, 0x00), qRgb(0xAA, 0x00, 0xAA), qRgb(0xAA, 0x55, 0x00), qRgb(0xAA, 0xAA, 0xAA),
    qRgb(0x55, 0x55, 0x55), qRgb(0x55, 0x55, 0xFF), qRgb(0x55, 0xFF, 0x55), qRgb(0x55, 0xFF, 0xFF),
    qRgb(0xFF, 0x55, 0x55), qRgb(0xFF, 0x55, 0xFF), qRgb(0xFF, 0xFF, 0x55), qRgb(0xFF, 0xFF, 0xFF),
};

// Value 2 gives 12, the bright red of palette16, and 10 gives 4, the dark one. Colours outside the
// list come out as 7, light grey.
int colorIndex(LONG clr)
{
    // CLR_BACKGROUND (0) .. CLR_PALEGRAY (15) in PM order, as PC colour numbers.
    static const int table[16] = {0, 9, 12, 13, 10, 11, 14, 15, 8, 1, 4, 5, 2, 3, 6, 7};
    switch (clr) {
    case CLR_FALSE: return 0;
    case CLR_TRUE: return 15;
    case CLR_DEFAULT: return 7;
    case CLR_WHITE: return 15;
    case CLR_BLACK: return 0;
    default: return (clr >= 0 && clr < 16) ? table[clr] : 7;
    }
}

// A mono picture has just two indices: background, black and false give 0 and any other colour
// gives 1, CLR_DEFAULT included.
int penIndex(LONG clr, bool mono)
{
    if (mono)
        return (clr == CLR_BACKGROUND || clr == CLR_BLACK || clr == CLR_FALSE) ? 0 : 1;
    return colorIndex(clr);
}

// The default differs by role: on a colour target CLR_DEFAULT is 7 as a pen but 0 as a background.
int backIndex(LONG clr, bool mono)
{
    return penIndex(clr == CLR_DEFAULT ? CLR_BACKGROUND : clr, mono);
}

namespace {

// Handles count up from here and are not reused. The separate ranges keep a device context handle
// from being taken for a presentation space, as long as fewer than 0x100000 spaces have been made.
constexpr ULONG kFirstPS = 0x100000, kFirstDc = 0x200000;

// Owns all presentation spaces and device contexts. The unique_ptr keeps each object at a fixed
// address while the maps grow, which the pointer in last and those handed out by findPS() and
// findDc() rely on.
struct Tables {
    std::unordered_map<HPS, std::unique_ptr<PS>> ps;
    std::unordered_map<HDC, std::unique_ptr<Dc>> dc;
    HPS nextPS = kFirstPS;
    HDC nextDc = kFirstDc;
    HPS lastHandle = 0;
    PS *last = nullptr;
};

Tables &tables()
{
    static Tables t;
    return t;
}

HPS newPS(std::unique_ptr<PS> ps)
{
    Tables &t = tables();
    HPS h = t.nextPS++;
    t.ps.emplace(h, std::move(ps));
    return h;
}

void dropPS(HPS hps)
{
    Tables &t = tables();
    PS *ps = findPS(hps);
    if (!ps)
        return;
    if (Bitmap *b = findBitmap(ps->bitmap))
        b->selectedIn = 0;
    // A window's device context can be shared: GpiQueryDevice() lends it to other spaces without
    // setting dc->ps. The comparison leaves the link alone when it names a different space.
    if (Dc *dc = findDc(ps->hdc); dc && dc->ps == hps)
        dc->ps = 0;
    // findPS() above has just made this space the remembered one, so it must be forgotten before
    // the erase frees it; the next lookup of the handle would otherwise return a dangling pointer.
    t.last = nullptr;
    t.lastHandle = 0;
    t.ps.erase(hps);
}

// Mixes work on palette indices, not on RGB values. Exclusive-or with 7 turns 12 into 11 and,
// repeated, back into 12. Mixes not listed overwrite.
void applyMix(uint8_t &d, int c, LONG mix)
{
    switch (mix) {
    case FM_XOR: d ^= c; break;
    case FM_OR: d |= c; break;
    case FM_AND: d &= c; break;
    case FM_LEAVEALONE: break;
    default: d = c; break;
    }
}

// Fills a Qt-oriented rectangle (already clipped) with a colour under a mix.
void fill(const Target &t, const QRect &r, int c, LONG mix)
{
    if (r.isEmpty() || mix == FM_LEAVEALONE)
        return;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        uint8_t *p = t.row(y) + r.left();
        if (mix == FM_OVERPAINT || mix == FM_DEFAULT) {
            memset(p, c, r.width());
        } else {
            for (int x = 0; x < r.width(); ++x)
                applyMix(p[x], c, mix);
        }
    }
    reportChange(t, r);
}

// Coordinates beyond the picture behave like its first row or column outside.
LONG clampTo(LONG v, int size)
{
    // One step outside is enough to keep an off-picture edge invisible: at width 640, 10000
    // becomes 640 and -50 becomes -1. Clamping to 639 or 0 would draw that edge on the border.
    return std::clamp<LONG>(v, -1, size);
}

// PM corners, both included, to a Qt rectangle clipped to the target.
QRect qtBox(const Target &t, LONG x0, LONG y0, LONG x1, LONG y1)
{
    x0 = clampTo(x0, t.width), x1 = clampTo(x1, t.width);
    y0 = clampTo(y0, t.height), y1 = clampTo(y1, t.height);
    if (x0 > x1)
        std::swap(x0, x1);
    if (y0 > y1)
        std::swap(y0, y1);
    // PM counts rows from the bottom, Qt from the top. With height 400, rows 0 to 9 become 390 to
    // 399; the larger y gives the top.
    QRect r(QPoint(x0, t.height - 1 - y1), QPoint(x1, t.height - 1 - y0));
    return r & QRect(0, 0, t.width, t.height);
}

// A line far longer than the picture is first cut to it, so that drawing
// never walks billions of pels outside; lines of sane length stay exact.
bool clipLong(const Target &t, POINTL &a, POINTL &b)
{
    double span = std::max(std::abs((double)b.x - a.x), std::abs((double)b.y - a.y));
    if (span <= 4.0 * (t.width + t.height))
        return true;
    // Liang-Barsky clipping: t runs from 0 at a to 1 at b, and t0 to t1 is the part still inside.
    // The box reaches from -1 to width and height, one pel beyond the picture, so cut ends fall
    // outside the visible area.
    double t0 = 0, t1 = 1, dx = (double)b.x - a.x, dy = (double)b.y - a.y;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x + 1.0, t.width - a.x * 1.0, a.y + 1.0, t.height - a.y * 1.0};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0)
                return false;
            continue;
        }
        double r = q[i] / p[i];
        // A negative p means the line enters across this edge and raises t0; a positive one means
        // it leaves and lowers t1. If the two pass each other, no part is inside.
        if (p[i] < 0)
            t0 = std::max(t0, r);
        else
            t1 = std::min(t1, r);
    }
    if (t0 > t1)
        return false;
    POINTL na{(LONG)std::lround(a.x + t0 * dx), (LONG)std::lround(a.y + t0 * dy)};
    POINTL nb{(LONG)std::lround(a.x + t1 * dx), (LONG)std::lround(a.y + t1 * dy)};
    a = na;
    b = nb;
    return true;
}

// Draws one pel in PM coordinates and drops those outside. It does not report the change; callers
// report the whole figure once.
void plot(const Target &t, LONG x, LONG y, int c, LONG mix)
{
    if (x < 0 || y < 0 || x >= t.width || y >= t.height)
        return;
    applyMix(t.row(t.height - 1 - y)[x], c, mix);
}

int dpiOf(QScreen *s)
{
    return s ? (int)(s->logicalDotsPerInchY() + 0.5) : 96;
}

}  // namespace

PS *findPS(HPS hps)
{
    Tables &t = tables();
    // The last hit is tried before the map, which saves a hash lookup when calls repeat the same
    // handle. dropPS() clears the pair.
    if (hps == t.lastHandle && t.last)
        return t.last;
    auto it = t.ps.find(hps);
    if (it == t.ps.end())
        return nullptr;
    t.lastHandle = hps;
    t.last = it->second.get();
    return t.last;
}

Dc *findDc(HDC hdc)
{
    auto it = tables().dc.find(hdc);
    return it == tables().dc.end() ? nullptr : it->second.get();
}

Target targetOf(const PS &ps)
{
    Target t;
    QImage *img = nullptr;
    // A window takes precedence over a selected bitmap. A space with neither, or with a null
    // image, gives an empty Target, and drawing calls then succeed without drawing.
    if (ps.hwnd) {
        img = surface(ps.hwnd);
        t.hwnd = ps.hwnd;
    } else if (Bitmap *b = findBitmap(ps.bitmap)) {
        img = &b->image;
        t.mono = b->mono();
    }
    if (!img || img->isNull())
        return Target{};
    t.bits = img->bits();
    t.width = img->width();
    t.height = img->height();
    t.bpl = (int)img->bytesPerLine();
    return t;
}

void reportChange(const Target &t, const QRect &r)
{
    if (t.hwnd && !r.isEmpty())
        surfaceChanged(t.hwnd, r);
}

int displayDpi()
{
    return dpiOf(QGuiApplication::primaryScreen());
}

HPS createWindowPS(HWND hwnd)
{
    auto ps = std::make_unique<PS>();
    ps->hwnd = hwnd;
    // Makes GpiDestroyPS() refuse this handle; destroyPS() is the way to free it.
    ps->cached = true;
    return newPS(std::move(ps));
}

void destroyPS(HPS hps)
{
    dropPS(hps);
}

}  // namespace plat

using namespace plat;

// ---- device contexts --------------------------------------------------------

HDC DevOpenDC(HAB, LONG type, PCSZ, LONG count, PVOID data, HDC)
{
    auto dc = std::make_unique<Dc>();
    if (type == OD_QUEUED) {
        const auto *open = static_cast<const DEVOPENSTRUC *>(data);
        if (count < 1 || !open || !open->pszLogAddress)
            return NULLHANDLE;
        dc->kind = DcKind::Printer;
        dc->job = openPrintJob(open->pszLogAddress);
        if (!dc->job)
            return NULLHANDLE;
    } else if (type != OD_MEMORY) {
        return NULLHANDLE;
    }
    Tables &t = tables();
    HDC h = t.nextDc++;
    t.dc.emplace(h, std::move(dc));
    return h;
}

HMODULE DevCloseDC(HDC hdc)
{
    Dc *dc = findDc(hdc);
    if (!dc)
        return 0;
    if (PS *ps = findPS(dc->ps))
        ps->hdc = 0;
    if (Bitmap *page = findBitmap(dc->page)) {
        // Both sides of the selection are undone before the page is deleted, so the space is left
        // without a bitmap and later drawing has no target.
        if (PS *ps = findPS(page->selectedIn))
            ps->bitmap = 0;
        page->selectedIn = 0;
        GpiDeleteBitmap(dc->page);
    }
    tables().dc.erase(hdc);
    return 1;
}

BOOL DevQueryCaps(HDC hdc, LONG start, LONG count, LONG *array)
{
    Dc *dc = findDc(hdc);
    if (!dc || !array || start < 0 || count < 0)
        return FALSE;
    QScreen *s = QGuiApplication::primaryScreen();
    int dpi = dpiOf(s);
    // Rounded from dots per inch: 96 / 0.0254 is 3779.5, reported as 3780.
    LONG pelsPerMetre = (LONG)(dpi / 0.0254 + 0.5);
    bool printer = dc->kind == DcKind::Printer;
    for (LONG i = 0; i < count; ++i) {
        LONG v = 0;
        switch (start + i) {
        case CAPS_FAMILY:
            v = dc->kind == DcKind::Memory ? OD_MEMORY : dc->kind == DcKind::Printer ? OD_QUEUED : OD_DIRECT;
            break;
        case CAPS_WIDTH: v = printer ? kPrinterPageWidth : s ? s->geometry().width() : 1024; break;
        case CAPS_HEIGHT: v = printer ? kPrinterPageHeight : s ? s->geometry().height() : 768; break;
        case CAPS_HORIZONTAL_RESOLUTION:
        case CAPS_VERTICAL_RESOLUTION: v = printer ? kPrinterPelsPerMetre : pelsPerMetre; break;
        case CAPS_HORIZONTAL_FONT_RES:
        case CAPS_VERTICAL_FONT_RES: v = dpi; break;
        case CAPS_COLORS: v = 16; break;
        // Items not handled are answered with 0 and do not fail the call.
        default: break;
        }
        array[i] = v;
    }
    return TRUE;
}

HDC WinQueryWindowDC(HWND hwnd)
{
    for (auto &[h, dc] : tables().dc)
        if (dc->kind == DcKind::Window && dc->hwnd == hwnd)
            return h;
    return NULLHANDLE;
}

HDC WinOpenWindowDC(HWND hwnd)
{
    if (!find(hwnd))
        return NULLHANDLE;
    if (HDC h = WinQueryWindowDC(hwnd))
        return h;
    Tables &t = tables();
    HDC h = t.nextDc++;
    auto dc = std::make_unique<Dc>();
    dc->kind = DcKind::Window;
    dc->hwnd = hwnd;
    t.dc.emplace(h, std::move(dc));
    return h;
}

HDC GpiQueryDevice(HPS hps)
{
    PS *ps = findPS(hps);
    if (!ps)
        return NULLHANDLE;
    if (!ps->hdc && ps->hwnd)
        ps->hdc = WinOpenWindowDC(ps->hwnd);
    return ps->hdc;
}

// ---- presentation spaces ----------------------------------------------------

HPS GpiCreatePS(HAB, HDC hdc, SIZEL *size, ULONG)
{
    Dc *dc = findDc(hdc);
    // A device context serves one created space at a time; dropPS() clears the link when that
    // space goes.
    if (!dc || dc->ps)
        return NULLHANDLE;
    auto ps = std::make_unique<PS>();
    ps->hdc = hdc;
    ps->hwnd = dc->kind == DcKind::Window ? dc->hwnd : 0;
    if (dc->kind == DcKind::Printer) {
        // A printer's presentation space draws one page of the size asked.
        if (dc->page || !size)
            return NULLHANDLE;
        dc->page = createPrinterPage(size->cx, size->cy);
        if (!dc->page)
            return NULLHANDLE;
        ps->bitmap = dc->page;
    }
    HPS h = newPS(std::move(ps));
    dc->ps = h;
    if (Bitmap *page = findBitmap(dc->page))
        page->selectedIn = h;
    return h;
}

BOOL GpiDestroyPS(HPS hps)
{
    PS *ps = findPS(hps);
    if (!ps || ps->cached)
        return FALSE;
    dropPS(hps);
    return TRUE;
}

BOOL GpiErase(HPS hps)
{
    PS *ps = findPS(hps);
    if (!ps)
        return FALSE;
    if (Target t = targetOf(*ps))
        fill(t, QRect(0, 0, t.width, t.height), backIndex(CLR_BACKGROUND, t.mono), FM_OVERPAINT);
    return TRUE;
}

BOOL GpiSetColor(HPS hps, LONG color)
{
    PS *ps = findPS(hps);
    if (!ps)
        return FALSE;
    // Kept as the PM value and turned into an index at drawing time, since a mono target maps it
    // differently.
    ps->color = color;
    return TRUE;
}

BOOL GpiSetBackColor(HPS hps, LONG color)
{
    PS *ps = findPS(hps);
    if (!ps)
        return FALSE;
    ps->backColor = color;
    return TRUE;
}

LONG GpiQueryColor(HPS hps)
{
    PS *ps = findPS(hps);
    return ps ? ps->color : CLR_DEFAULT;
}

BOOL GpiSetMix(HPS hps, LONG mix)
{
    PS *ps = findPS(hps);
    if (!ps)
        return FALSE;
    ps->mix = mix == FM_DEFAULT ? FM_OVERPAINT : mix;
    return TRUE;
}

BOOL GpiSetBackMix(HPS hps, LONG mix)
{
    PS *ps = findPS(hps);
    if (!ps)
        return FALSE;
    ps->backMix = mix == BM_OVERPAINT ? BM_OVERPAINT : BM_LEAVEALONE;
    return TRUE;
}

BOOL GpiMove(HPS hps, const POINTL *pt)
{
    PS *ps = findPS(hps);
    if (!ps || !pt)
        return FALSE;
    ps->pos = *pt;
    return TRUE;
}

BOOL GpiQueryCurrentPosition(HPS hps, POINTL *pt)
{
    PS *ps = findPS(hps);
    if (!ps || !pt)
        return FALSE;
    *pt = ps->pos;
    return TRUE;
}

LONG GpiLine(HPS hps, const POINTL *pt)
{
    PS *ps = findPS(hps);
    if (!ps || !pt)
        return GPI_ERROR;
    POINTL from = ps->pos;
    // The position moves to the end point unclipped and even if nothing can be drawn, so the next
    // line starts where the caller expects.
    ps->pos = *pt;
    Target t = targetOf(*ps);
    if (!t)
        return GPI_OK;
    POINTL a = from, b = *pt;
    if (!clipLong(t, a, b))
        return GPI_OK;
    int c = penIndex(ps->color, t.mono);
    LONG x = a.x, y = a.y;
    // Bresenham's algorithm with dy negative, so err balances both axes in any direction. From
    // (0,0) to (4,2), dx is 4, dy -2 and err starts at 2; the pels are (0,0), (1,1), (2,1), (3,2)
    // and (4,2). Both ends are drawn.
    LONG dx = std::abs(b.x - x), dy = -std::abs(b.y - y);
    LONG sx = x < b.x ? 1 : -1, sy = y < b.y ? 1 : -1;
    LONG err = dx + dy;
    for (;;) {
        plot(t, x, y, c, ps->mix);
        if (x == b.x && y == b.y)
            break;
        LONG e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
    reportChange(t, qtBox(t, a.x, a.y, b.x, b.y));
    return GPI_OK;
}

LONG GpiSetPel(HPS hps, const POINTL *pt)
{
    PS *ps = findPS(hps);
    if (!ps || !pt)
        return GPI_ERROR;
    if (Target t = targetOf(*ps)) {
        plot(t, pt->x, pt->y, penIndex(ps->color, t.mono), ps->mix);
        reportChange(t, qtBox(t, pt->x, pt->y, pt->x, pt->y));
    }
    return GPI_OK;
}

LONG GpiQueryPel(HPS hps, const POINTL *pt)
{
    PS *ps = findPS(hps);
    Target t = ps && pt ? targetOf(*ps) : Target{};
    if (!t || pt->x < 0 || pt->y < 0 || pt->x >= t.width || pt->y >= t.height)
        return -1;
    return t.row(t.height - 1 - pt->y)[pt->x];
}

LONG GpiBox(HPS hps, LONG control, const POINTL *pt, LONG, LONG)
{
    PS *ps = findPS(hps);
    if (!ps || !pt)
        return GPI_ERROR;
    Target t = targetOf(*ps);
    if (!t)
        return GPI_OK;
    int c = penIndex(ps->color, t.mono);
    // Outline and fill share one colour here, so both kinds come to one filled rectangle. The
    // current position stays where it was.
    if (control == DRO_FILL || control == DRO_OUTLINEFILL) {
        fill(t, qtBox(t, ps->pos.x, ps->pos.y, pt->x, pt->y), c, ps->mix);
        return GPI_OK;
    }
    // Outline: every border pel exactly once, so exclusive-or undoes itself.
    LONG x0 = clampTo(std::min(ps->pos.x, pt->x), t.width), x1 = clampTo(std::max(ps->pos.x, pt->x), t.width);
    LONG y0 = clampTo(std::min(ps->pos.y, pt->y), t.height), y1 = clampTo(std::max(ps->pos.y, pt->y), t.height);
    // The rows take the corners and the columns below leave them out. Corners (0,0) and (3,2) give
    // 4 + 4 + 2 = 10 pels; a flat box has one row, which the test keeps from being drawn twice.
    for (LONG x = x0; x <= x1; ++x) {
        plot(t, x, y0, c, ps->mix);
        if (y1 != y0)
            plot(t, x, y1, c, ps->mix);
    }
    for (LONG y = y0 + 1; y < y1; ++y) {
        plot(t, x0, y, c, ps->mix);
        if (x1 != x0)
            plot(t, x1, y, c, ps->mix);
    }
    reportChange(t, qtBox(t, x0, y0, x1, y1));
    return GPI_OK;
}

BOOL WinFillRect(HPS hps, const RECTL *rcl, LONG color)
{
    PS *ps = findPS(hps);
    if (!ps || !rcl)
        return FALSE;
    Target t = targetOf(*ps);
    if (!t)
        return TRUE;
    // An empty or inverted rectangle is a success that draws nothing; without the test, qtBox()
    // would swap its corners and fill it.
    if (rcl->xRight <= rcl->xLeft || rcl->yTop <= rcl->yBottom)
        return TRUE;
    // Right and top are exclusive in a RECTL while qtBox() includes both corners: 0 to 10 covers
    // pels 0 to 9. The space's mix is ignored.
    fill(t, qtBox(t, rcl->xLeft, rcl->yBottom, rcl->xRight - 1, rcl->yTop - 1),
         penIndex(color, t.mono), FM_OVERPAINT);
    return TRUE;
}
