// ANSI-coloured terminal input (colour and cursor sequences every few
// characters) through the real writes path with painting, in the timer
// tick's batches of 30 bytes, beside xterm showing the same file under Xvfb.
#include "terminal/vscreen.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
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
    v.terminal_type = 1;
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

pid_t spawn(const char *const argv[], int keep_fd, const char *display)
{
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        for (int fd = 3; fd < 256; ++fd)
            if (fd != keep_fd)
                close(fd);
        if (display)
            setenv("DISPLAY", display, 1);
        execvp(argv[0], (char *const *)argv);
        _exit(127);
    }
    return pid;
}

// Waits for pid at most ms; kills it when that runs out.  True if it exited 0.
bool finish(pid_t pid, int ms)
{
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > end) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return false;
        }
        usleep(5000);
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// xterm showing the file under its own Xvfb, timed as a whole; 0 when either
// is missing or fails.  Xvfb picks a free display and reports it when ready.
double xterm_mbps(const std::string &text)
{
    if (system("command -v Xvfb >/dev/null 2>&1 && command -v xterm >/dev/null 2>&1") != 0)
        return 0;
    char path[] = "/tmp/ansibench-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0)
        return 0;
    bool written = write(fd, text.data(), text.size()) == (ssize_t)text.size();
    close(fd);
    int pipefd[2];
    if (!written || pipe(pipefd) != 0) {
        unlink(path);
        return 0;
    }
    std::string fdarg = std::to_string(pipefd[1]);
    const char *xvfb[] = {"Xvfb", "-displayfd", fdarg.c_str(), "-screen", "0", "1280x1024x24",
                          "-nolisten", "tcp", nullptr};
    pid_t server = spawn(xvfb, pipefd[1], nullptr);
    close(pipefd[1]);
    std::string display = ":";
    pollfd p{pipefd[0], POLLIN, 0};
    char c;
    while (poll(&p, 1, 10000) == 1 && read(pipefd[0], &c, 1) == 1 && c != '\n')
        display += c;
    close(pipefd[0]);
    double mbps = 0;
    if (display.size() > 1) {
        const char *xterm[] = {"xterm", "-geometry", "80x25", "-e", "cat", path, nullptr};
        auto t0 = Clock::now();
        pid_t term = spawn(xterm, -1, display.c_str());
        if (finish(term, 120000))
            mbps = (double)text.size() / 1e6 / std::chrono::duration<double>(Clock::now() - t0).count();
    }
    kill(server, SIGTERM);
    if (!finish(server, 5000))
        fprintf(stderr, "Xvfb had to be killed\n");
    unlink(path);
    return mbps;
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
