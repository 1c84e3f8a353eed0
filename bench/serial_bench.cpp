// Serial port throughput against raw read()/write() on the same kind of pty,
// interleaved; and the processor time of an idle wait.
#include "platform/pm.h"
#include "port/comport.h"
#include "tests/ptyline.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t total = 64u << 20;

double seconds_since(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

double mbps(double secs)
{
    return total / secs / 1e6;
}

void wait_fd(int fd, short events)
{
    pollfd p{fd, events, 0};
    poll(&p, 1, 1000);
}

// The far end: writes total bytes as fast as the pty takes them.
void feed(int fd)
{
    static char buf[65536];
    for (size_t done = 0; done < total;) {
        ssize_t n = write(fd, buf, std::min(sizeof buf, total - done));
        if (n > 0)
            done += n;
    }
}

// The far end: reads total bytes as fast as they come.
void sink(int fd)
{
    static char buf[65536];
    for (size_t done = 0; done < total;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0)
            done += n;
    }
}

double raw_rx()
{
    PtyLine pty;
    pty.make_raw();
    int fd = open(pty.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    std::thread far(feed, pty.master);
    auto start = Clock::now();
    char buf[4096];
    unsigned sum = 0;
    for (size_t done = 0; done < total;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) {
            wait_fd(fd, POLLIN);
            continue;
        }
        for (ssize_t i = 0; i < n; ++i)
            sum += (unsigned char)buf[i];
        done += n;
    }
    double secs = seconds_since(start);
    far.join();
    close(fd);
    return sum == 1 ? 0 : secs;  // sum keeps the byte loop from being optimised away
}

double port_rx(comport &port, PtyLine &pty)
{
    std::thread far(feed, pty.master);
    auto start = Clock::now();
    unsigned sum = 0;
    for (size_t done = 0; done < total;) {
        int n = port.RXFilling();
        if (n == 0) {
            port.WaitRX(1000);
            continue;
        }
        for (int i = 0; i < n; ++i)
            sum += (unsigned char)port.RXC();
        done += n;
    }
    double secs = seconds_since(start);
    far.join();
    return sum == 1 ? 0 : secs;
}

double raw_tx()
{
    PtyLine pty;
    pty.make_raw();
    int fd = open(pty.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    std::thread far(sink, pty.master);
    auto start = Clock::now();
    char buf[4096] = {};
    for (size_t done = 0; done < total;) {
        ssize_t n = write(fd, buf, std::min(sizeof buf, total - done));
        if (n > 0)
            done += n;
        else
            wait_fd(fd, POLLOUT);
    }
    far.join();
    double secs = seconds_since(start);
    close(fd);
    return secs;
}

double port_tx(comport &port, PtyLine &pty)
{
    std::thread far(sink, pty.master);
    auto start = Clock::now();
    for (size_t done = 0; done < total; ++done)
        port.TXC((char)done);
    port.Flush();
    far.join();
    return seconds_since(start);
}

// The round whose ratio raw/ours is the median.
size_t median_pair(const std::vector<double> &raw, const std::vector<double> &ours)
{
    std::vector<size_t> order(raw.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return raw[a] / ours[a] < raw[b] / ours[b]; });
    return order[order.size() / 2];
}

double cpu_seconds()
{
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main()
{
    WinInitialize(0);
    PtyLine pty;
    pty.make_raw();
    write_ports_conf({{1, &pty}});
    comport port;
    if (port.OpenComPort(0) != 0) {
        fprintf(stderr, "cannot open %s\n", pty.path.c_str());
        return 1;
    }

    // Load on the machine changes from second to second, so each of our runs
    // is compared with the raw run next to it; the median pair is reported.
    std::vector<double> rx, raw_r, tx, raw_t;
    for (int round = 0; round < 7; ++round) {
        raw_r.push_back(raw_rx());
        rx.push_back(port_rx(port, pty));
        raw_t.push_back(raw_tx());
        tx.push_back(port_tx(port, pty));
    }
    size_t r = median_pair(raw_r, rx), t = median_pair(raw_t, tx);
    printf("serial_rx_ratio: %.2f\n", raw_r[r] / rx[r]);
    printf("serial_tx_ratio: %.2f\n", raw_t[t] / tx[t]);
    printf("serial_rx_mbps: %.1f\n", mbps(rx[r]));
    printf("serial_raw_rx_mbps: %.1f\n", mbps(raw_r[r]));
    printf("serial_tx_mbps: %.1f\n", mbps(tx[t]));
    printf("serial_raw_tx_mbps: %.1f\n", mbps(raw_t[t]));

    // Nobody sends: the wait must sleep, not poll.
    double cpu = cpu_seconds();
    auto start = Clock::now();
    while (seconds_since(start) < 10.0)
        port.WaitRX(std::max(1, (int)((10.0 - seconds_since(start)) * 1000)));
    printf("serial_idle_cpu_percent: %.2f\n", (cpu_seconds() - cpu) / seconds_since(start) * 100);
    return 0;
}
