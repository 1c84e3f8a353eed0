// Fuzz target: arbitrary bytes through vscreen::writes on a real window,
// under every emulation.  Built and run by bench/fuzz, not by the tests.
//
// Input: the first byte picks the emulation (low two bits, or VT-102 when
// bit 5 is set) and the switches (optimize_lf, tek_autosense,
// transparent_enable); the rest is split at NUL
// bytes into separate writes calls, since a NUL can never reach writes.  An
// empty piece (two NULs in a row) acts as the user's Reset command.  BEL
// becomes BS: a beep waits 100 ms and would only slow the search down.
// In graphics mode the window must show exactly the page (ink white on black)
// after every call.  Print jobs stay in memory, so none reaches a real printer.
#include "terminal/vscreen.h"

#include "platform/gpi.h"
#include "platform/pmtest.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

HAB hab;
HWND client;
vscreen v;

void must(bool ok)
{
    if (!ok)
        __builtin_trap();
}

bool graphics_shown()
{
    return v.terminal_type == TT_TEK4010 || v.tekmode_active;
}

void check_page_mirrored()
{
    static BYTE page[1024 / 8 * 768];
    BITMAPINFO2 info{};
    info.cbFix = 16;
    info.cPlanes = 1;
    info.cBitCount = 1;
    GpiQueryBitmapBits((HPS)v.tekhps, 0, 768, page, &info);
    pmtest::Pixels px = pmtest::pixels(client);
    for (int y = 0; y < px.height && y < 768; ++y) {
        const BYTE *row = page + (size_t)(px.height - 1 - y) * (1024 / 8);
        for (int x = 0; x < px.width && x < 1024; ++x) {
            bool ink = !((row[x >> 3] >> (7 - (x & 7))) & 1);
            must(ink == (px.index[(size_t)y * px.width + x] != 0));
        }
    }
}

void check_invariants()
{
    must(v.curx >= 0 && v.curx <= 79 && v.cury >= 0 && v.cury <= 24);
    must(v.scroll_begin >= 0 && v.scroll_begin <= 24 && v.scroll_end >= 0 && v.scroll_end <= 24);
    must(v.cursor_new_shape >= 0 && v.cursor_new_shape <= 2);
    must(v.terminal_reset == 0);
    if (graphics_shown())
        check_page_mirrored();
}

void user_reset()
{
    v.terminal_reset = 1;
    v.transparent_mode = 0;
    v.tekmode_active = 0;
    v.textcolor(15);
    v.textbackground(0);
    if (v.terminal_type == TT_TEK4010) {
        v.tekclr(client);
        v.paint(client);  // the repaint the cleared window asks for
    } else {
        v.clrscr(client);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    hab = WinInitialize(0);
    WinCreateMsgQueue(hab, 0);
    WinRegisterClass(hab, "fuzz", WinDefWindowProc, 0, 0);
    ULONG flags = 0;
    WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "fuzz", "fuzz", 0, 0, 1, &client);
    v.create(hab, client);
    pmtest::spoolInMemory(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    v.terminal_type = (data[0] & 0x20) ? TT_VT102 : data[0] & 3;
    v.optimize_lf = (data[0] >> 2) & 1;
    v.tek_autosense = (data[0] >> 3) & 1;
    v.transparent_enable = (data[0] >> 4) & 1;
    v.tekmode_active = v.transparent_mode = 0;
    v.terminal_reset = 1;
    v.writes(hab, client, "%s", "");
    check_invariants();

    std::string piece;
    for (size_t i = 1; i <= size; ++i) {
        if (i < size && data[i] != 0 && piece.size() < 1023) {
            piece += data[i] == 7 ? '\b' : (char)data[i];
            continue;
        }
        if (piece.empty() && i < size)
            user_reset();
        v.writes(hab, client, "%s", piece.c_str());
        check_invariants();
        piece.clear();
        if (i < size && data[i] != 0)
            piece += data[i] == 7 ? '\b' : (char)data[i];
    }
    pmtest::beeps().clear();
    pmtest::spooledJobs().clear();
    return 0;
}
