// Printer pass-through, for now without a printer: it keeps the bytes a
// print job would get and ends on ESC [ 4 ; 7 i, handing the screen back.
#include "terminal/interim.h"
#include "terminal/vscreen.h"

namespace {

// 0 no job yet, 1 passing bytes, 2..6 holding ESC, ESC [, ESC [ 4, ESC [ 4 ;, ESC [ 4 ; 7
int state;
std::string sent;  // bounded: only the newest bytes are kept
const size_t kKeep = 1 << 16;
const char kEnd[] = "\x1b[4;7i";

void send(const char *p, size_t n)
{
    if (sent.size() + n > kKeep)
        sent.erase(0, kKeep / 2);
    sent.append(p, n);
}

}  // namespace

std::string print_take_sent()
{
    std::string r;
    r.swap(sent);
    return r;
}

void vscreen::printmode(HAB, char c, int reset)
{
    if (reset) {
        state = 0;
        return;
    }
    if (state == 0)
        state = 1;
    if (state >= 2 && c == kEnd[state - 1]) {
        if (++state == 7) {
            transparent_mode = 0;
            state = 0;
        }
        return;
    }
    if (state >= 2)
        send(kEnd, (size_t)(state - 1));
    if (c == 27) {
        state = 2;
        return;
    }
    send(&c, 1);
    state = 1;
}
