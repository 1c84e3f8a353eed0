// The timer tick's reading of the port: received bytes go out in batches of
// at most 30, and the queue is looked at after every byte so the window
// stays alive during a long burst.
#include "shell/corvane.h"
#include "shell/files.h"

#include <cstdio>

bool tick_read(HWND hwnd, void (*batch)(HWND, const char *))
{
    char buffer[31];  // each tick stages its own batch, so nested ticks don't disturb it
    int count = 0;
    auto flush = [&] {
        if (count) {
            buffer[count] = 0;
            batch(hwnd, buffer);
            count = 0;
        }
    };
    if (!cp.GetStatus())
        return true;
    cp.Flush();
    while (cp.RXFilling()) {
        char c = cp.RXC();
        if (log_session) {
            if (FILE *f = fopen(home_path("session.log").c_str(), "a")) {
                fprintf(f, "%c", c);
                fclose(f);
            }
        }
        if (c)
            buffer[count++] = c;
        if (count == 30)
            flush();
        QMSG qmsg;
        while (WinPeekMsg(hab, &qmsg, 0, 0, 0, PM_NOREMOVE)) {
            if (qmsg.msg == WM_QUIT)
                return false;
            if (qmsg.msg == WM_TIMER) {
                flush();
                return false;
            }
            if (WinGetMsg(hab, &qmsg, 0, 0, 0))
                WinDispatchMsg(hab, &qmsg);
        }
    }
    flush();
    return true;
}
