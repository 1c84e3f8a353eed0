// Printing: printer pass-through of received bytes, finding the default
// printer, and printing the text screen or the graphics page, each as a job
// on the default printer.
#include "terminal/vscreen.h"

#include "platform/print.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Recogniser of the pass-through and its end, ESC [ 4 ; 7 i.
enum PrintState : int {
    no_job = 0,     // no print job yet
    printing = 1,   // bytes go to the printer
    held_esc = 2,   // ESC held back
    held_csi = 3,   // ESC [
    held_4 = 4,     // ESC [ 4
    held_semi = 5,  // ESC [ 4 ;
    held_7 = 6,     // ESC [ 4 ; 7
};
const char kEnd[] = "\x1b[4;7i";

int state;
HDC hdc;  // 0 while no job is open, or when the pass-through found no printer

void send(const char *bytes, LONG n)
{
    if (hdc)
        DevEscape(hdc, DEVESC_RAWDATA, n, bytes, nullptr, nullptr);
}

// Every job is opened the same way; fields is 4 for text, 5 for graphics.
HDC open_job(HAB hab, const vscreen &v, LONG fields)
{
    DEVOPENSTRUC dop{v.logprtname, v.logprtdevice, nullptr, "PM_Q_RAW", ""};
    return DevOpenDC(hab, OD_QUEUED, "*", fields, &dop, 0);
}

void set_pointer(LONG id)
{
    WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, id, FALSE));
}

// The job of a pass-through that has just begun.  With no printer its bytes
// are dropped, but its end is still recognised, so the screen comes back
// when the host ends printing; the user is told once.
void start_job(HAB hab, vscreen &v)
{
    v.prtRUThere();
    if (!v.printer_exists) {
        state = printing;
        WinMessageBox(HWND_DESKTOP, HWND_DESKTOP,
                      "The host sent print data, but there is no default printer: "
                      "it is discarded until the host ends printing.",
                      "Corvane", 0, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    set_pointer(SPTR_WAIT);
    hdc = open_job(hab, v, 4);
    DevEscape(hdc, DEVESC_STARTDOC, 4, "text", nullptr, nullptr);
    state = printing;
    set_pointer(SPTR_ARROW);
}

void end_job()
{
    if (hdc) {
        DevEscape(hdc, DEVESC_ENDDOC, 0, nullptr, nullptr, nullptr);
        DevCloseDC(hdc);
    }
    hdc = 0;
    state = no_job;
}

}  // namespace

void vscreen::prtRUThere()
{
    printer_exists = 0;
    logprtname[0] = 0;
    logprtdevice[0] = 0;
    PRDEVINFO info;
    if (!SplQueryDefaultDevice(&info) || !info.szLogAddress[0])
        return;
    printer_exists = 1;
    snprintf(logprtname, sizeof logprtname, "%s", info.szLogAddress);
    size_t n = strcspn(info.szDriverName, ".");
    snprintf(logprtdevice, sizeof logprtdevice, "%.*s", (int)n, info.szDriverName);
}

void vscreen::printmode(HAB hab, char c, int reset)
{
    if (reset) {
        // What was printed so far is not lost: the job ends here.
        end_job();
        return;
    }
    if (state == no_job)
        start_job(hab, *this);
    if (state >= held_esc && c == kEnd[state - 1]) {
        if (++state > held_7) {
            end_job();
            transparent_mode = 0;
        }
        return;
    }
    if (state >= held_esc)
        send(kEnd, state - 1);
    if (c == 27) {
        state = held_esc;
        return;
    }
    send(&c, 1);
    state = printing;
}

void vscreen::prtscrtxt(HAB hab)
{
    prtRUThere();
    if (!printer_exists)
        return;
    HDC job = open_job(hab, *this, 4);
    if (!job)
        return;
    DevEscape(job, DEVESC_STARTDOC, 4, "text", nullptr, nullptr);
    for (int row = 0; row < 25; ++row) {
        DevEscape(job, DEVESC_RAWDATA, 80, screen[row], nullptr, nullptr);
        DevEscape(job, DEVESC_RAWDATA, 2, "\r\n", nullptr, nullptr);
    }
    DevEscape(job, DEVESC_ENDDOC, 0, nullptr, nullptr, nullptr);
    DevCloseDC(job);
}

void vscreen::prtscrtek(HAB hab, HWND hwnd)
{
    prtRUThere();
    if (!printer_exists)
        return;
    HDC job = open_job(hab, *this, 5);
    if (!job)
        return;
    RECTL r;
    WinQueryWindowRect(hwnd, &r);
    LONG W = r.xRight - r.xLeft + 1, H = r.yTop - r.yBottom + 1;
    LONG P = 0;
    DevQueryCaps(job, CAPS_HEIGHT, 1, &P);
    SIZEL size{P, P * H / W};
    HPS hps = GpiCreatePS(hab, job, &size, PU_PELS | GPIT_MICRO | GPIA_ASSOC);
    if (hps) {
        GpiErase(hps);
        DevEscape(job, DEVESC_STARTDOC, 8, "graphics", nullptr, nullptr);
        BITMAPINFOHEADER2 header{};
        header.cbFix = sizeof header;
        GpiQueryBitmapInfoHeader((HBITMAP)tekhbm, &header);
        std::vector<BYTE> bits((size_t)((1 * header.cx + 31) / 32 * 4) * header.cy);
        BITMAPINFO2 info{};
        info.cbFix = 16;
        info.cPlanes = 1;
        info.cBitCount = 1;
        GpiQueryBitmapBits((HPS)tekhps, 0, (LONG)header.cy, bits.data(), &info);
        // Inverted: what is light on the screen prints dark.
        POINTL pts[4] = {{0, 0}, {size.cx, size.cy}, {0, 0}, {W, H}};
        GpiDrawBits(hps, bits.data(), &info, 4, pts, ROP_NOTSRCCOPY, BBO_IGNORE);
        DevEscape(job, DEVESC_NEWFRAME, 0, nullptr, nullptr, nullptr);
        DevEscape(job, DEVESC_ENDDOC, 0, nullptr, nullptr, nullptr);
        GpiDestroyPS(hps);
    }
    DevCloseDC(job);
}
