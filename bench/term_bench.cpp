// Terminal throughput: plain text lines, and ANSI-coloured text (colour and
// cursor sequences every few characters) under ANSI and under VT-102, from
// a pseudo-terminal through the real timer-tick reading and the screen's
// writes path with painting,
// beside xterm showing the same file under Xvfb.  Each of our rounds is set
// against the xterm round next to it; the median ratio is reported.
#include "bench/xterm.h"
#include "platform/pmtest.h"
#include "resources/ids.h"
#include "shell/corvane.h"

#include <algorithm>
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
#include <vector>

namespace {

constexpr int kRounds = 5;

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

struct Workload {
    const char *name;  // the figures' prefix
    std::string (*text)(size_t bytes);
    USHORT emulation;  // the menu command that picks it
};

const Workload kWorkloads[] = {
    {"term_plain", plain_lines, IDM_DUMB_TTY},
    {"term_ansi", ansi_text, IDM_ANSI},
    {"term_vt102", ansi_text, IDM_VT102},
};

bool shown(const std::string &marker)
{
    for (int r = 0; r < 25; ++r)
        if (memmem(vs.screen[r], 80, marker.data(), marker.size()))
            return true;
    return false;
}

double thread_cpu()
{
    struct rusage ru;
    getrusage(RUSAGE_THREAD, &ru);
    return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

struct Round {
    double mbps = 0, cpu = 0;
};

// Text through the program's own loop: the timer tick reads the port and
// writes to the screen, as when a host sends.  The marker, new each round,
// says the last byte has been shown.
Round through_tick(int master, const std::string &text, const std::string &marker)
{
    std::string all = text + "\r\n" + marker + "\r\n";
    std::thread feeder([&] {
        size_t off = 0;
        while (off < all.size()) {
            ssize_t n = write(master, all.data() + off, std::min<size_t>(65536, all.size() - off));
            if (n > 0)
                off += (size_t)n;
        }
    });
    double cpu0 = thread_cpu();
    auto t0 = std::chrono::steady_clock::now();
    bool done = pmtest::runUntil([&] { return shown(marker); }, 300000);
    auto t1 = std::chrono::steady_clock::now();
    feeder.join();
    Round r;
    r.cpu = thread_cpu() - cpu0;
    if (done)
        r.mbps = (double)all.size() / 1e6 / std::chrono::duration<double>(t1 - t0).count();
    return r;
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

    int status = 0;
    for (const Workload &w : kWorkloads) {
        WinSendMsg(client, WM_COMMAND, MPFROMSHORT(w.emulation), MPFROM2SHORT(CMDSRC_MENU, 0));
        std::string text = w.text(20'000'000);
        std::vector<Round> ours;
        std::vector<double> ratio;
        for (int round = 0; round < kRounds; round++) {
            std::string marker = std::string("END-OF-BENCHMARK-TEXT-") + w.name + std::to_string(round);
            Round r = through_tick(master, text, marker);
            double xterm = xterm_mbps(text);
            if (r.mbps <= 0)
                status = 1;
            ours.push_back(r);
            if (xterm > 0)
                ratio.push_back(r.mbps / xterm);
        }
        std::sort(ours.begin(), ours.end(), [](const Round &a, const Round &b) { return a.mbps < b.mbps; });
        std::sort(ratio.begin(), ratio.end());
        const Round &mid = ours[ours.size() / 2];
        printf("%s_mbps: %.2f\n", w.name, mid.mbps);
        printf("%s_cpu_s: %.2f\n", w.name, mid.cpu);
        if (ratio.empty())
            printf("%s_vs_xterm: n/a\n", w.name);
        else
            printf("%s_vs_xterm: %.2f\n", w.name, ratio[ratio.size() / 2]);
        fflush(stdout);
    }
    corvane_stop();
    close(master);
    return status;
}
