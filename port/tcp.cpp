// Raw TCP lines, as serial device servers offer them: the bytes as they are.
#include "port/channel.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kConnectTimeoutMs = 10000;

class tcp_channel final : public channel {
public:
    explicit tcp_channel(int fd) : fd_(fd) {}
    ~tcp_channel() override { close(fd_); }
    int fd() const override { return fd_; }
    ssize_t read(unsigned char *buf, size_t n) override { return ::read(fd_, buf, n); }
    ssize_t write(const unsigned char *buf, size_t n) override
    {
        return ::send(fd_, buf, n, MSG_NOSIGNAL);
    }

private:
    int fd_;
};

// Waits for a non-blocking connect; 0 or the errno.
int finish_connect(int fd)
{
    pollfd p{fd, POLLOUT, 0};
    int n;
    do
        n = poll(&p, 1, kConnectTimeoutMs);
    while (n < 0 && errno == EINTR);
    if (n == 0)
        return ETIMEDOUT;
    int err = 0;
    socklen_t len = sizeof err;
    if (n < 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) < 0)
        return errno;
    return err;
}

// The socket options every line wants once connected.
void connected(int fd)
{
    int one = 1;
    // Typed keys go out one by one; waiting to batch them is felt.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Urgent data stays in the stream: a telnet host's Synch (IAC DM after
    // Ctrl+C) sends its IAC urgent, and pulled out it left the DM as text.
    setsockopt(fd, SOL_SOCKET, SO_OOBINLINE, &one, sizeof one);
}

// A socket connecting to host:port.  Waiting, every address is tried until
// one connects; otherwise the first address's connect is left under way.
int tcp_open(const std::string &host, const std::string &port, bool wait, int *error, std::string *why)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &found)) {
        *error = rc == EAI_SYSTEM ? errno : EHOSTUNREACH;
        *why = host + ":" + port + ": " + gai_strerror(rc);
        return -1;
    }
    int last = ECONNREFUSED;
    for (addrinfo *a = found; a; a = a->ai_next) {
        int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            last = errno;
            continue;
        }
        int rc = connect(fd, a->ai_addr, a->ai_addrlen) == 0 ? 0 : errno;
        if (rc == EINPROGRESS && wait)
            rc = finish_connect(fd);
        if (rc == 0 || rc == EINPROGRESS) {
            freeaddrinfo(found);
            if (rc == 0)
                connected(fd);
            return fd;
        }
        last = rc;
        close(fd);
    }
    freeaddrinfo(found);
    *error = last;
    *why = host + ":" + port + ": " + strerror(last);
    return -1;
}

}  // namespace

int tcp_start(const std::string &host, const std::string &port, int *error, std::string *why)
{
    return tcp_open(host, port, false, error, why);
}

int tcp_progress(int fd)
{
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, 0) == 0)
        return EINPROGRESS;
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) < 0)
        return errno;
    if (err == 0)
        connected(fd);
    return err;
}

int tcp_connect(const std::string &host, const std::string &port, int *error, std::string *why)
{
    return tcp_open(host, port, true, error, why);
}

std::unique_ptr<channel> open_tcp(const std::string &host, const std::string &port, int *error,
                                  std::string *why)
{
    int fd = tcp_connect(host, port, error, why);
    if (fd < 0)
        return nullptr;
    return std::make_unique<tcp_channel>(fd);
}
