// Terminal throughput: plain text lines from a pseudo-terminal through the
// real timer-tick reading and the screen's writes path with painting, beside
// xterm showing the same file under Xvfb in the same run.
#include "bench/xterm.h"
#include "platform/pmtest.h"
#include "shell/corvane.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

std::string plain_lines(size_t bytes)
{
    std::string out;
    out.reserve(bytes + 100);
    const char *words[] = {"serial ", "terminal ", "line ", "modem ", "baud ", "carrier ", "ok "};
    for (unsigned n = 0; out.size() < bytes; ++n) {
        std::string line;
        while (line.size() < 72)
            line += words[(n + line.size()) % 7];
        out += line + "\r\n";
    }
    return out;
}

const char kMarker[] = "END-OF-BENCHMARK-TEXT";

bool marker_shown()
{
    for (int r = 0; r < 25; ++r)
        if (memmem(vs.screen[r], 80, kMarker, sizeof kMarker - 1))
            return true;
    return false;
}

// Megabytes per second of text through the program's own loop: the timer
// tick reads the port and writes to the screen, as when a host sends.
double through_tick(int master, const std::string &text)
{
    std::string all = text + kMarker + "\r\n";
    std::thread feeder([&] {
        size_t off = 0;
        while (off < all.size()) {
            ssize_t n = write(master, all.data() + off, std::min<size_t>(65536, all.size() - off));
            if (n > 0)
                off += (size_t)n;
        }
    });
    auto t0 = std::chrono::steady_clock::now();
    bool done = pmtest::runUntil(marker_shown, 300000);
    auto t1 = std::chrono::steady_clock::now();
    feeder.join();
    struct rusage ru;
    getrusage(RUSAGE_THREAD, &ru);
    printf("term_plain_cpu_s: %.2f\n",
           ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6);
    if (!done)
        return 0;
    return (double)all.size() / 1e6 / std::chrono::duration<double>(t1 - t0).count();
}

}  // namespace

int main()
{
    int master = -1, slave = -1;
    char name[128];
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0)
        return 1;
    close(slave);
    FILE *f = fopen("ports.conf", "w");
    fprintf(f, "COM1 = %s\n", name);
    fclose(f);
    HWND client = corvane_start();
    if (!client || !cp.GetStatus())
        return 1;

    std::string text = plain_lines(20'000'000);
    double ours = through_tick(master, text);
    printf("term_plain_mbps: %.2f\n", ours);
    double xterm = xterm_mbps(text);
    if (xterm > 0)
        printf("term_plain_vs_xterm: %.2f\n", ours / xterm);
    else
        printf("term_plain_vs_xterm: n/a\n");
    corvane_stop();
    close(master);
    return 0;
}
