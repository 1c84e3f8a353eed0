// Shared by the drawing files only: presentation spaces, device contexts,
// bitmaps and the rasterised fonts they draw with.
#pragma once

#include "platform/gpi.h"
#include "platform/internal.h"

#include <QImage>
#include <QRect>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace plat {

extern const char16_t cp437ToUnicode[256];

// A fixed-pitch font rasterised for indexed drawing: every code 0..255 is a
// mask of width x height bytes (0 or 0xFF), rows padded to `stride`.
struct Font {
    std::string face;    // our face name ("System VIO", "8x6", ...)
    std::string family;  // the installed family that draws it
    LONG match = 0;
    SHORT nominal = 0;   // decipoints
    int pixelSize = 0;
    bool bold = false, italic = false;
    int width = 0, height = 0, ascent = 0, descent = 0;
    int xHeight = 0, emHeight = 0, externalLeading = 0;
    int stride = 0;

    // Rasterising costs a few milliseconds, so it waits for the first text.
    void ensureGlyphs() const;
    const uint8_t *glyph(uint8_t code) const
    {
        return masks.data() + (size_t)code * height * stride;
    }

    mutable std::vector<uint8_t> masks;
    std::function<void(const Font &)> rasterise;
};

using FontPtr = std::shared_ptr<const Font>;

FontPtr defaultFont();
FontPtr fontForMatch(LONG match, bool bold, bool italic);
void fillMetrics(const Font &f, FONTMETRICS *m);
int displayDpi();

// Box-drawing, shade and block codes are drawn from the cell geometry so that
// they join across cells; returns false for codes a font draws.
bool synthesizeGlyph(uint8_t code, int width, int height, int stride, uint8_t *mask);

struct Bitmap {
    QImage image;  // Indexed8: palette16 indices, or 0/1 for one-bit bitmaps
    USHORT bitCount = 1;
    HPS selectedIn = 0;
    bool mono() const { return bitCount == 1; }
};

// A print job in the making: its document grows until DEVESC_ENDDOC.
struct PrintJob {
    std::string device, title;
    std::string data;  // raw bytes
    bool started = false, ended = false;
};

enum class DcKind { Memory, Window, Printer };
struct Dc {
    DcKind kind = DcKind::Memory;
    HWND hwnd = 0;
    HPS ps = 0;  // the associated presentation space
    std::unique_ptr<PrintJob> job;  // printers only
    HBITMAP page = 0;               // the page a presentation space on a printer draws
};

// Print jobs: a job on a device the spooler knows, and a printer page of a
// size in pels (a one-bit bitmap whose set pels are ink).
std::unique_ptr<PrintJob> openPrintJob(const char *device);
HBITMAP createPrinterPage(LONG cx, LONG cy);
// Printer pages are A4 at 150 pels to the inch.
constexpr LONG kPrinterPageWidth = 1240, kPrinterPageHeight = 1754, kPrinterPelsPerMetre = 5906;

struct PS {
    HDC hdc = 0;
    HWND hwnd = 0;       // drawing into a window's surface
    HBITMAP bitmap = 0;  // drawing into a memory bitmap
    bool cached = false; // made by WinGetPS/WinBeginPaint
    LONG color = CLR_DEFAULT;
    LONG backColor = CLR_BACKGROUND;
    LONG mix = FM_OVERPAINT;
    LONG backMix = BM_LEAVEALONE;
    POINTL pos{0, 0};
    LONG charSet = LCID_DEFAULT;
    std::map<LONG, FontPtr> sets;
};

// Where a presentation space draws right now.
struct Target {
    uint8_t *bits = nullptr;
    int width = 0, height = 0, bpl = 0;
    bool mono = false;
    HWND hwnd = 0;
    explicit operator bool() const { return bits != nullptr; }
    uint8_t *row(int qtY) const { return bits + (ptrdiff_t)qtY * bpl; }
};

PS *findPS(HPS hps);
Bitmap *findBitmap(HBITMAP hbm);
Dc *findDc(HDC hdc);
Target targetOf(const PS &ps);
// Tells the window (if any) that a Qt-oriented rectangle of its picture changed.
void reportChange(const Target &t, const QRect &qtRect);

int penIndex(LONG clr, bool mono);
int backIndex(LONG clr, bool mono);
const Font &currentFont(const PS &ps);

// The picture of a bitmap with its real colours, for the clipboard.
QImage bitmapImage(HBITMAP hbm);

}  // namespace plat
