// Echo latency on the real window under a private Xvfb: one byte written on
// the far end of a pseudo-terminal, then the window's pixels polled until
// they change; the same for xterm showing another pty's bytes on the same
// display, in interleaved rounds.  Also the processor time the program takes
// for 20 s of text paced at 115 200 bit/s.
#include "bench/xterm.h"
#include "tests/ptyline.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSamples = 31;
constexpr auto kPoll = std::chrono::milliseconds(2);
constexpr auto kGiveUp = std::chrono::seconds(2);

// The top-level window whose name starts with prefix; 0 when none (yet).
Window find_window(Display *d, Window w, const std::string &prefix)
{
    char *name = nullptr;
    if (XFetchName(d, w, &name) && name) {
        bool match = std::string(name).rfind(prefix, 0) == 0;
        XFree(name);
        XWindowAttributes a;
        if (match && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable)
            return w;
    }
    Window root, parent, *kids = nullptr;
    unsigned n = 0;
    Window found = 0;
    if (XQueryTree(d, w, &root, &parent, &kids, &n)) {
        for (unsigned i = 0; i < n && !found; ++i)
            found = find_window(d, kids[i], prefix);
        if (kids)
            XFree(kids);
    }
    return found;
}

Window wait_window(Display *d, const std::string &prefix)
{
    for (int i = 0; i < 500; ++i) {
        if (Window w = find_window(d, DefaultRootWindow(d), prefix))
            return w;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
}

// The same strip of every window is read, wide and high enough for the first
// text row under our menu bar, so that reading costs both sides alike.
constexpr int kStripWidth = 480, kStripHeight = 80;

std::string pixels(Display *d, Window w)
{
    XImage *img = XGetImage(d, w, 0, 0, kStripWidth, kStripHeight, AllPlanes, ZPixmap);
    if (!img)
        return {};
    std::string bytes(img->data, (size_t)img->bytes_per_line * img->height);
    XDestroyImage(img);
    return bytes;
}

// Milliseconds from writing c until the window shows a change; -1 on none.
double one_sample(Display *d, Window w, int master, char c)
{
    std::string before = pixels(d, w);
    auto t0 = Clock::now();
    if (write(master, &c, 1) != 1)
        return -1;
    while (Clock::now() - t0 < kGiveUp) {
        if (pixels(d, w) != before)
            return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        std::this_thread::sleep_for(kPoll);
    }
    return -1;
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, (size_t)(p * (double)(v.size() - 1) + 0.5))];
}

// User and system time of a process so far, in seconds.
double cpu_seconds(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(f)), {});
    size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::vector<std::string> fields;
    std::string field;
    for (size_t i = close + 2; i <= stat.size(); ++i) {
        if (i == stat.size() || stat[i] == ' ') {
            fields.push_back(field);
            field.clear();
        } else {
            field += stat[i];
        }
    }
    // utime and stime are fields 14 and 15 of the line, 12 and 13 after the name.
    if (fields.size() < 13)
        return 0;
    return (std::stod(fields[11]) + std::stod(fields[12])) / (double)sysconf(_SC_CLK_TCK);
}

}  // namespace

int main()
{
    if (system("command -v Xvfb >/dev/null 2>&1 && command -v xterm >/dev/null 2>&1") != 0) {
        fprintf(stderr, "latency: needs Xvfb and xterm\n");
        return 1;
    }
    pid_t server = 0;
    std::string display = xterm_ref::start_xvfb(&server);
    Display *d = display.size() > 1 ? XOpenDisplay(display.c_str()) : nullptr;
    if (!d) {
        fprintf(stderr, "latency: no Xvfb\n");
        return 1;
    }
    PtyLine ours, theirs;
    ours.make_raw();
    theirs.make_raw();
    write_ports_conf({{1, &ours}});
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    const char *corvane[] = {CORVANE_BIN, nullptr};
    pid_t us = xterm_ref::spawn(corvane, -1, display.c_str());
    std::string cat = "cat " + theirs.path;
    const char *xterm[] = {"xterm", "-T", "latency-reference", "-geometry", "80x25", "-e", "sh", "-c",
                           cat.c_str(), nullptr};
    pid_t ref = xterm_ref::spawn(xterm, -1, display.c_str());
    Window usw = wait_window(d, "Corvane"), refw = wait_window(d, "latency-reference");
    std::vector<double> mine, xterms;
    if (usw && refw) {
        std::this_thread::sleep_for(std::chrono::seconds(1));  // start-up drawing settles
        for (int i = 0; i < kSamples; ++i) {
            char c = (char)('a' + i % 26);  // 31 samples stay on the first row
            // Alternate who goes first, and vary the phase against the tick.
            bool oursFirst = i % 2 == 0;
            for (int k = 0; k < 2; ++k) {
                bool measureUs = (k == 0) == oursFirst;
                double ms = measureUs ? one_sample(d, usw, ours.master, c) : one_sample(d, refw, theirs.master, c);
                if (ms >= 0)
                    (measureUs ? mine : xterms).push_back(ms);
                std::this_thread::sleep_for(std::chrono::milliseconds(37 + (i * 53) % 150));
            }
        }
    }
    double p90 = percentile(mine, 0.9), xp90 = percentile(xterms, 0.9);
    printf("echo_latency_p90_ms: %.1f\n", p90);
    printf("echo_latency_median_ms: %.1f\n", percentile(mine, 0.5));
    printf("xterm_latency_p90_ms: %.1f\n", xp90);
    printf("latency_vs_xterm: %.2f\n", p90 > 0 ? xp90 / p90 : 0.0);

    // 20 s of text at 115 200 bit/s: 1152 bytes every 100 ms, in 10 ms pieces.
    const std::string line = "The quick brown fox jumps over the lazy dog 0123456789 ABCDEFGHIJ\r\n";
    double cpu0 = cpu_seconds(us);
    auto t0 = Clock::now();
    size_t pos = 0;
    for (int slice = 0; slice < 2000; ++slice) {
        std::string piece;
        for (int i = 0; i < 115; ++i)
            piece += line[pos++ % line.size()];
        if (write(ours.master, piece.data(), piece.size()) < 0)
            break;
        std::this_thread::sleep_until(t0 + std::chrono::milliseconds(10 * (slice + 1)));
    }
    double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
    printf("stream_115200_cpu_percent: %.2f\n", 100.0 * (cpu_seconds(us) - cpu0) / elapsed);

    kill(us, SIGTERM);
    kill(ref, SIGTERM);
    xterm_ref::finish(us, 5000);
    xterm_ref::finish(ref, 5000);
    XCloseDisplay(d);
    kill(server, SIGTERM);
    xterm_ref::finish(server, 5000);
    return mine.size() >= 25 && xterms.size() >= 25 ? 0 : 1;
}
