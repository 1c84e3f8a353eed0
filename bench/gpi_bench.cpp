// Text drawing speed: runs of ten cells with a colour change before each,
// drawn over an 80 by 25 cell picture in the default font.
#include "platform/gpi.h"

#include <chrono>
#include <cstdio>

int main()
{
    WinInitialize(0);
    HDC dc = DevOpenDC(1, OD_MEMORY, "*", 0, nullptr, 0);
    SIZEL size{0, 0};
    HPS ps = GpiCreatePS(1, dc, &size, PU_PELS | GPIT_MICRO | GPIA_ASSOC);
    FONTMETRICS fm{};
    GpiQueryFontMetrics(ps, sizeof fm, &fm);
    LONG W = fm.lMaxCharInc, H = fm.lMaxBaselineExt, D = fm.lMaxDescender;
    // The 16 is the header's length in bytes, covering just the fields up to the bit count: one
    // plane, 8 bits per pixel.
    BITMAPINFOHEADER2 info{16, (ULONG)(80 * W), (ULONG)(25 * H), 1, 8};
    HBITMAP bm = GpiCreateBitmap(ps, &info, 0, nullptr, nullptr);
    GpiSetBitmap(ps, bm);
    GpiSetMix(ps, FM_OVERPAINT);
    // The default background mix leaves the background alone, so without this the cell backgrounds
    // would not be painted.
    GpiSetBackMix(ps, BM_OVERPAINT);

    char text[256];
    // Codes stay within 32 to 255, so no control codes are drawn; the pattern repeats every 32
    // characters.
    for (int i = 0; i < 256; ++i)
        text[i] = (char)(32 + (i * 7) % 224);
    const LONG colors[] = {CLR_PALEGRAY, CLR_YELLOW, CLR_CYAN, CLR_WHITE, CLR_GREEN, CLR_RED};

    using clock = std::chrono::steady_clock;
    long long cells = 0;
    auto start = clock::now();
    double seconds = 0;
    for (int frame = 0; seconds < 1.0; ++frame) {
        for (int row = 0; row < 25; ++row)
            for (int col = 0; col < 80; col += 10) {
                // Columns step by 10, which moves the index by 4 modulo 6, so neighbouring runs
                // never share a colour.
                GpiSetColor(ps, colors[(frame + row + col) % 6]);
                GpiSetBackColor(ps, (row + col) % 3 ? CLR_BLACK : CLR_DARKBLUE);
                POINTL pt{col * W, (24 - row) * H + D};
                // The offset is at most 239, so ten characters end by index 248.
                GpiCharStringAt(ps, &pt, 10, text + (frame + row * 3 + col) % 240);
                cells += 10;
            }
        seconds = std::chrono::duration<double>(clock::now() - start).count();
    }
    printf("gpi_text_mcells_per_s: %.1f\n", cells / seconds / 1e6);

    // A bitmap still selected cannot be deleted.
    GpiSetBitmap(ps, 0);
    GpiDeleteBitmap(bm);
    GpiDestroyPS(ps);
    DevCloseDC(dc);
    return 0;
}
