// The timer tick's reading of the port: received bytes go out in batches of
// at most 30, and the queue is looked at after every byte so the window
// stays alive during a long burst.
#include "shell/corvane.h"
#include "shell/files.h"
#include "shell/autostart.h"

#include <cstdio>
#include <string>

bool tick_read(HWND hwnd, void (*batch)(HWND, const char *), request_watch *watch)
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
    auto put = [&](char c) {
        if (c)
            buffer[count++] = c;
        if (count == 30)
            flush();
    };
    auto put_all = [&](const std::string &shown) {
        for (char s : shown)
            put(s);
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
        if (!watch || watch->pass(c)) {
            put(c);
        } else {
            std::string shown;
            bool found = watch->feed(c, shown) != request_watch::none;
            put_all(shown);
            if (found) {
                flush();
                return true;  // the rest is the transfer's
            }
        }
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
    if (watch) {
        std::string shown;
        watch->tick_end(shown);
        put_all(shown);
    }
    flush();
    return true;
}
