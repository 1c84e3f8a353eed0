// ANSI-coloured terminal input (colour and cursor sequences every few
// characters) through the real writes path with painting, in the timer
// tick's batches of 30 bytes, beside xterm showing the same file under Xvfb.
#include "bench/xterm.h"
#include "terminal/vscreen.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

std::string ansi_text(size_t bytes)
{
    static const char *const words[] = {"serial", "terminal", "modem", "carrier", "ok",
                                        "baud", "line", "host"};
    std::string out;
    out.reserve(bytes + 200);
    char seq[32];
    for (unsigned n = 0; out.size() < bytes; ++n) {
        if (n % 7 == 0) {
            snprintf(seq, sizeof seq, "\x1b[%u;%uH", n % 25 + 1, n % 11 + 1);
            out += seq;
        }
        std::string line;
        for (unsigned w = 0; line.size() < 60; ++w) {
            snprintf(seq, sizeof seq, "\x1b[%u;%u;%um", (n + w) % 2, 30 + (n + w) % 8, 40 + w % 8);
            line += seq;
            line += words[(n * 3 + w) % 8];
            line += (w % 3 == 2) ? "\x1b[0m " : " ";
            if (w % 4 == 3)
                line += "\x1b[2C";
        }
        out += line + "\x1b[K\r\n";
    }
    return out;
}

// Megabytes per second through writes, 30 bytes a call, dispatching what
// the queue holds between calls as the main loop would.
double ours_mbps(const std::string &text)
{
    HAB hab = WinInitialize(0);
    WinCreateMsgQueue(hab, 0);
    WinRegisterClass(hab, "ansibench", WinDefWindowProc, 0, 0);
    ULONG flags = FCF_TITLEBAR;
    HWND client = 0;
    HWND frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flags, "ansibench", "bench", 0, 0, 1,
                                    &client);
    static vscreen v;
    v.create(hab, client);
    v.terminal_type = TT_ANSI;
    auto t0 = Clock::now();
    for (size_t i = 0; i < text.size(); i += 30) {
        std::string batch = text.substr(i, 30);
        v.writes(hab, client, "%s", batch.c_str());
        QMSG q;
        while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE))
            WinDispatchMsg(hab, &q);
    }
    double s = std::chrono::duration<double>(Clock::now() - t0).count();
    v.destroy(client);
    WinDestroyWindow(frame);
    return (double)text.size() / 1e6 / s;
}

}  // namespace

int main()
{
    std::string text = ansi_text(20'000'000);
    double ours = ours_mbps(text);
    printf("term_ansi_mbps: %.2f\n", ours);
    fflush(stdout);
    double xterm = xterm_mbps(text);
    if (xterm > 0)
        printf("term_ansi_vs_xterm: %.2f\n", ours / xterm);
    else
        printf("term_ansi_vs_xterm: n/a\n");
    return 0;
}
