// A pseudo-terminal standing in for a serial line: the program opens the
// slave as COM1 (or another port) through ports.conf in the current
// directory; the test reads what was sent at the master and reads the
// line settings from the slave.
#pragma once

#include <fstream>
#include <poll.h>
#include <pty.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

struct PtyLine {
    int master = -1, slave = -1;
    std::string path;
    PtyLine()
    {
        char name[128];
        if (openpty(&master, &slave, name, nullptr, nullptr) == 0)
            path = name;
    }
    ~PtyLine()
    {
        close(master);
        close(slave);
    }
    PtyLine(const PtyLine &) = delete;
    PtyLine &operator=(const PtyLine &) = delete;

    termios state() const
    {
        termios t{};
        tcgetattr(slave, &t);
        return t;
    }
    // The line without echo or line editing, as a serial line is.
    void make_raw() const
    {
        termios t = state();
        cfmakeraw(&t);
        tcsetattr(slave, TCSANOW, &t);
    }
    // What arrived at the master: up to n bytes, waiting at most ms for them.
    std::string read(size_t n, int ms = 2000) const
    {
        std::string got;
        char buf[256];
        while (got.size() < n) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, ms) <= 0)
                break;
            ssize_t k = ::read(master, buf, std::min(sizeof buf, n - got.size()));
            if (k <= 0)
                break;
            got.append(buf, (size_t)k);
        }
        return got;
    }
};

// Names the ports for the program (ports.conf in the current directory).
inline void write_ports_conf(const std::vector<std::pair<int, const PtyLine *>> &ports)
{
    std::ofstream f("ports.conf");
    for (const auto &[n, line] : ports)
        f << "COM" << n << " = " << line->path << "\n";
}
