// A small telnet server of our own for the tests: one connection on
// 127.0.0.1, a program (sz, rz...) run on a socket pair behind it, and the
// telnet framing in between (IAC doubled towards the client and undone from
// it, BINARY and SUPPRESS-GO-AHEAD agreed, every other option refused).
// Without telnet it is a raw TCP server for the same program.
#pragma once

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <poll.h>
#include <set>
#include <signal.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// A listening socket on 127.0.0.1 at a port the system picks.
inline int listenLoopback(int *port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, (sockaddr *)&a, sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, (sockaddr *)&a, &len);
    *port = ntohs(a.sin_port);
    listen(fd, 4);
    return fd;
}

class TelnetHost {
public:
    // argv runs in cwd once a client connects.
    TelnetHost(std::vector<std::string> argv, std::string cwd, bool telnet = true)
        : argv_(std::move(argv)), cwd_(std::move(cwd)), telnet_(telnet)
    {
        listener_ = listenLoopback(&port_);
        worker_ = std::thread([this] { serve(); });
    }
    ~TelnetHost()
    {
        stop_ = true;
        shutdown(listener_, SHUT_RDWR);
        worker_.join();
        close(listener_);
    }
    int port() const { return port_; }
    // The program's exit status once it ended, -1 before.
    int status() const { return status_; }

private:
    enum { IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240 };
    enum class rx { data, iac, option, sub, sub_iac };

    void serve()
    {
        int net = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (net < 0)
            return;
        int sp[2];
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sp);
        pid_t pid = fork();
        if (pid == 0) {
            dup2(sp[1], 0);
            dup2(sp[1], 1);
            if (chdir(cwd_.c_str()) != 0)
                _exit(126);
            std::vector<char *> args;
            for (auto &a : argv_)
                args.push_back(a.data());
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
        close(sp[1]);
        int child = sp[0];
        if (telnet_)
            send_all(net, std::string{(char)IAC, (char)WILL, 0, (char)IAC, (char)DO, 0, (char)IAC, (char)WILL, 3});
        std::string toChild, toNet;
        bool childOpen = true;
        while (!stop_) {
            pollfd p[2] = {{net, POLLIN, 0}, {child, (short)(childOpen ? POLLIN : 0), 0}};
            if (poll(p, 2, 50) <= 0) {
                if (!childOpen)
                    break;
                continue;
            }
            unsigned char buf[8192];
            if (p[0].revents) {
                ssize_t n = read(net, buf, sizeof buf);
                if (n <= 0)
                    break;
                std::string reply;
                for (ssize_t i = 0; i < n; ++i) {
                    if (telnet_)
                        take(buf[i], &toChild, &reply);
                    else
                        toChild += (char)buf[i];
                }
                send_all(net, reply);
                send_all(child, toChild);
                toChild.clear();
            }
            if (p[1].revents) {
                ssize_t n = read(child, buf, sizeof buf);
                if (n <= 0) {
                    childOpen = false;  // the program is done: close after its last bytes
                    break;
                }
                for (ssize_t i = 0; i < n; ++i) {
                    toNet += (char)buf[i];
                    if (buf[i] == IAC && telnet_)
                        toNet += (char)IAC;
                }
                send_all(net, toNet);
                toNet.clear();
            }
        }
        close(child);
        int st = 0;
        if (!childOpen || waitpid(pid, &st, WNOHANG) == 0) {
            if (childOpen)
                kill(pid, SIGTERM);
            waitpid(pid, &st, 0);
        }
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        close(net);
    }

    // One byte from the client: data for the program, or framing answered in reply.
    void take(unsigned char c, std::string *data, std::string *reply)
    {
        switch (state_) {
        case rx::data:
            if (c == IAC)
                state_ = rx::iac;
            else
                *data += (char)c;
            break;
        case rx::iac:
            if (c == IAC) {
                *data += (char)c;
                state_ = rx::data;
            } else if (c >= WILL && c <= DONT) {
                verb_ = c;
                state_ = rx::option;
            } else {
                state_ = c == SB ? rx::sub : rx::data;
            }
            break;
        case rx::option: {
            bool ours = c == 0 || c == 3;  // BINARY, SUPPRESS-GO-AHEAD
            if (answered_.insert(verb_ * 256 + c).second) {
                unsigned char answer = verb_ == WILL ? (ours ? DO : DONT)
                                       : verb_ == DO ? (ours ? WILL : WONT)
                                       : verb_ == WONT ? DONT : WONT;
                // Only what we do not already agree to needs an answer.
                if (!(ours && (verb_ == WILL || verb_ == DO) && offered(verb_, c)))
                    *reply += std::string{(char)IAC, (char)answer, (char)c};
            }
            state_ = rx::data;
            break;
        }
        case rx::sub:
            if (c == IAC)
                state_ = rx::sub_iac;
            break;
        case rx::sub_iac:
            state_ = c == SE ? rx::data : rx::sub;
            break;
        }
    }
    // Our opening offers: DO BINARY, WILL BINARY, WILL SGA.
    static bool offered(unsigned char verb, unsigned char option)
    {
        return (verb == WILL && option == 0) || (verb == DO && (option == 0 || option == 3));
    }

    static void send_all(int fd, const std::string &s)
    {
        size_t done = 0;
        while (done < s.size()) {
            ssize_t n = ::send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
            if (n <= 0) {
                pollfd p{fd, POLLOUT, 0};
                if (n < 0 && errno != EAGAIN && errno != EINTR)
                    return;
                poll(&p, 1, 100);
                continue;
            }
            done += (size_t)n;
        }
    }

    std::vector<std::string> argv_;
    std::string cwd_;
    bool telnet_;
    int listener_ = -1, port_ = 0;
    std::thread worker_;
    std::atomic<bool> stop_{false};
    std::atomic<int> status_{-1};
    rx state_ = rx::data;
    unsigned char verb_ = 0;
    std::set<int> answered_;
};
