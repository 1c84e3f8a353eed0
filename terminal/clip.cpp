// Copying to the clipboard: the text screen as 25 lines of 80 characters, or
// the graphics page as a bitmap of the window's size.
#include "terminal/vscreen.h"

#include "platform/clipboard.h"
#include "platform/gpi.h"

#include <cstdio>
#include <cstring>

namespace {

// Row r of the copied text starts at offset r * kLine, so row 2 begins at byte 164.
const size_t kLine = 82;                 // 80 characters, CR, LF
// 25 rows of 82 bytes fill offsets 0 to 2049, which puts the closing NUL at 2050.
const size_t kText = 25 * kLine + 1;     // and one NUL

void warn(HWND hwnd, const char *text, const char *title)
{
    WinMessageBox(HWND_DESKTOP, hwnd, text, title, 0, MB_OK | MB_ICONEXCLAMATION);
}

}  // namespace

// The text goes into giveable shared memory because a CFI_POINTER block passes to the system when
// WinSetClipbrdData accepts it. From then on it must not be freed here, so only the failing paths
// call DosFreeMem.
void vscreen::copyalltxt(HAB hab, HWND hwnd)
{
    const char *title = "copyalltxt()";
    PVOID mem = nullptr;
    APIRET rc = DosAllocSharedMem(&mem, nullptr, kText, PAG_COMMIT | OBJ_GIVEABLE | PAG_READ | PAG_WRITE);
    if (rc) {
        char text[64];
        snprintf(text, sizeof text, "DosAllocSharedMem: RC=%u\n", (unsigned)rc);
        warn(hwnd, text, title);
        return;
    }
    char *p = static_cast<char *>(mem);
    for (int row = 0; row < 25; ++row) {
        memcpy(p + row * kLine, screen[row], 80);
        memcpy(p + row * kLine + 80, "\r\n", 2);
    }
    p[kText - 1] = 0;
    if (!WinOpenClipbrd(hab)) {
        warn(hwnd, "WinOpenClipbrd: RC=FALSE", title);
        DosFreeMem(mem);
        return;
    }
    WinEmptyClipbrd(hab);
    if (!WinSetClipbrdData(hab, (uintptr_t)mem, CF_TEXT, CFI_POINTER)) {
        warn(hwnd, "WinSetClipbrdData: RC=FALSE", title);
        DosFreeMem(mem);
    }
    WinCloseClipbrd(hab);
}

void vscreen::copyalltek(HAB hab, HWND hwnd)
{
    const char *title = "copyalltek()";
    HDC hdc = DevOpenDC(hab, OD_MEMORY, "*", 0, nullptr, 0);
    SIZEL none{0, 0};
    HPS hps = GpiCreatePS(hab, hdc, &none, PU_PELS | GPIT_MICRO | GPIA_ASSOC);
    RECTL r;
    WinQueryWindowRect(hwnd, &r);
    LONG W = r.xRight - r.xLeft + 1, H = r.yTop - r.yBottom + 1;
    // One plane of one bit per pel, the same format as the page that create makes.
    BITMAPINFOHEADER2 bmp{sizeof bmp, (ULONG)W, (ULONG)H, 1, 1};
    HBITMAP hbm = GpiCreateBitmap(hps, &bmp, 0, nullptr, nullptr);
    if (!hbm) {
        warn(hwnd, "GpiCreateBitmap: hbmDst=NULL", title);
        GpiDestroyPS(hps);
        DevCloseDC(hdc);
        return;
    }
    GpiSetBitmap(hps, hbm);
    POINTL pts[3] = {{0, 0}, {W, H}, {0, 0}};
    // Three points mean a copy without scaling: the target's two corners, then the source's lower
    // left. The bits go over unchanged, so the copy keeps paper as 1 and ink as 0, where paint
    // inverts them.
    GpiBitBlt(hps, (HPS)tekhps, 3, pts, ROP_SRCCOPY, BBO_IGNORE);
    // The bitmap is taken out of the presentation space first, so that it outlives the space and
    // can be handed to the clipboard.
    GpiSetBitmap(hps, 0);
    GpiDestroyPS(hps);
    DevCloseDC(hdc);
    if (!WinOpenClipbrd(hab)) {
        warn(hwnd, "WinOpenClipbrd: RC=FALSE", title);
        GpiDeleteBitmap(hbm);
        return;
    }
    WinEmptyClipbrd(hab);
    if (!WinSetClipbrdData(hab, hbm, CF_BITMAP, CFI_HANDLE)) {
        warn(hwnd, "WinSetClipbrdData: RC=FALSE", title);
        GpiDeleteBitmap(hbm);
    }
    WinCloseClipbrd(hab);
}
