// Graphics mode, for now without drawing: it keeps the bytes it is given,
// clears the page on reset and on FF, and leaves graphics on ESC CAN so that
// the bytes after it go back to the text path.
#include "terminal/interim.h"
#include "terminal/vscreen.h"

namespace {

int mode;              // 0 alpha, 5 after ESC
std::string received;  // bounded: only the newest bytes are kept
const size_t kKeep = 1 << 16;

void keep(char c)
{
    if (received.size() >= kKeep)
        received.erase(0, kKeep / 2);
    received += c;
}

}  // namespace

std::string tek_take_received()
{
    std::string r;
    r.swap(received);
    return r;
}

int vscreen::tekmode(HAB hab, HWND hwnd, const char *s, int reset)
{
    if (reset) {
        mode = 0;
        tekclr(hwnd);
    }
    for (; *s; ++s) {
        keep(*s);
        if (mode == 5) {
            mode = 0;
            if (*s == 24) {
                tekmode_active = 0;
                if (terminal_type != TT_TEK4010) {
                    if (s[1])
                        writes(hab, hwnd, "%s", s + 1);
                    return 0;
                }
                continue;
            }
            if (*s != 12)
                continue;
        }
        if (*s == 27)
            mode = 5;
        else if (*s == 12)
            tekclr(hwnd);
    }
    return 0;
}
