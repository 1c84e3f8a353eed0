// Times xterm showing a file under a private Xvfb, as the reference the
// terminal benchmarks compare against.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace xterm_ref {

using Clock = std::chrono::steady_clock;

inline pid_t spawn(const char *const argv[], int keep_fd, const char *display)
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
inline bool finish(pid_t pid, int ms)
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

// A private Xvfb on a display it picks itself and reports when ready; the
// display (":N"), or ":" when it did not start.
inline std::string start_xvfb(pid_t *server)
{
    int pipefd[2];
    if (pipe(pipefd) != 0)
        return ":";
    std::string fdarg = std::to_string(pipefd[1]);
    const char *xvfb[] = {"Xvfb", "-displayfd", fdarg.c_str(), "-screen", "0", "1280x1024x24",
                          "-nolisten", "tcp", nullptr};
    *server = spawn(xvfb, pipefd[1], nullptr);
    close(pipefd[1]);
    std::string display = ":";
    pollfd p{pipefd[0], POLLIN, 0};
    char c;
    while (poll(&p, 1, 10000) == 1 && read(pipefd[0], &c, 1) == 1 && c != '\n')
        display += c;
    close(pipefd[0]);
    return display;
}

// xterm showing the file under its own Xvfb, timed as a whole; 0 when either
// is missing or fails.
inline double xterm_mbps(const std::string &text)
{
    if (system("command -v Xvfb >/dev/null 2>&1 && command -v xterm >/dev/null 2>&1") != 0)
        return 0;
    char path[] = "/tmp/ansibench-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0)
        return 0;
    bool written = write(fd, text.data(), text.size()) == (ssize_t)text.size();
    close(fd);
    if (!written) {
        unlink(path);
        return 0;
    }
    pid_t server = 0;
    std::string display = start_xvfb(&server);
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

}  // namespace xterm_ref

using xterm_ref::xterm_mbps;
