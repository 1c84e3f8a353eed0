// A local shell on a pseudo-terminal, as a line: $SHELL at 80x25 with TERM
// naming the emulation in use.  The line ends when the shell exits.
#include "port/channel.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class shell_channel final : public channel {
public:
    shell_channel(int fd, pid_t pid) : fd_(fd), pid_(pid) {}
    ~shell_channel() override
    {
        close(fd_);  // the shell gets SIGHUP from its terminal going away
        if (waitpid(pid_, nullptr, WNOHANG) == 0) {
            kill(pid_, SIGHUP);
            waitpid(pid_, nullptr, 0);
        }
    }
    int fd() const override { return fd_; }
    ssize_t read(unsigned char *buf, size_t n) override
    {
        ssize_t k = ::read(fd_, buf, n);
        // EIO on the master: every holder of the terminal has gone.
        if (k < 0 && errno == EIO)
            return 0;
        return k;
    }
    ssize_t write(const unsigned char *buf, size_t n) override { return ::write(fd_, buf, n); }

private:
    int fd_;
    pid_t pid_;
};

}  // namespace

std::unique_ptr<channel> open_shell(const terminal_namer &namer, int *error, std::string *why)
{
    const char *shell = getenv("SHELL");
    if (!shell || !*shell)
        shell = "/bin/sh";
    std::string term = namer ? namer() : "dumb";
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    int fd = -1;
    pid_t pid = forkpty(&fd, nullptr, nullptr, &size);
    if (pid < 0) {
        *error = errno;
        *why = std::string("no pseudo-terminal for the shell: ") + strerror(errno);
        return nullptr;
    }
    if (pid == 0) {
        // Whatever started us may have ignored or blocked signals (a script's
        // background job ignores Ctrl+C and Ctrl+\); the shell's jobs need them.
        for (int sig = 1; sig < NSIG; ++sig)
            signal(sig, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        setenv("TERM", term.c_str(), 1);
        setenv("LINES", "25", 1);
        setenv("COLUMNS", "80", 1);
        execl(shell, shell, static_cast<char *>(nullptr));
        _exit(127);
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    return std::make_unique<shell_channel>(fd, pid);
}
