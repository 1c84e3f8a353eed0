// Lines that are not tty devices: a TCP socket, a telnet session, a local
// shell on a pseudo-terminal, the built-in modem.  comport reads and writes
// through one of these when its port names such a line; termios settings
// and modem lines do not apply to them.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>

class channel {
public:
    virtual ~channel() = default;
    // What poll waits on for input; -1 when nothing can arrive by itself.
    virtual int fd() const = 0;
    // Like read(2) on a non-blocking descriptor: bytes, or -1 with errno
    // (EAGAIN: nothing now); 0 means the line has ended.
    virtual ssize_t read(unsigned char *buf, size_t n) = 0;
    // Like write(2) on a non-blocking descriptor.
    virtual ssize_t write(const unsigned char *buf, size_t n) = 0;
    // Bytes that read would return without waiting on fd().
    virtual bool pending() const { return false; }
    // Carrier: the modem's DCD; other lines have it while they are up.
    virtual bool carrier() const { return true; }
};

// How a line names the terminal to the other side ("vt100", "ansi"...).
using terminal_namer = std::function<std::string()>;

// The line a port name stands for: "tcp:HOST:PORT", "telnet:HOST[:PORT]",
// "shell" or "modem".  Null with *error 0 for any other name (a tty device);
// null with *error set and *why filled when such a line does not open.
std::unique_ptr<channel> open_channel(const std::string &name, const terminal_namer &namer,
                                      const std::string &phonebook, int *error, std::string *why);

// The pieces open_channel builds from.
std::unique_ptr<channel> open_tcp(const std::string &host, const std::string &port, int *error,
                                  std::string *why);
std::unique_ptr<channel> open_telnet(const std::string &host, const std::string &port,
                                     const terminal_namer &namer, int *error, std::string *why);
std::unique_ptr<channel> open_shell(const terminal_namer &namer, int *error, std::string *why);
// The modem's phone book maps numbers to hosts (modem.conf, "NUMBER = HOST[:PORT]").
std::unique_ptr<channel> open_modem(const terminal_namer &namer, const std::string &phonebook);
// Telnet over a socket that is already connected; the channel owns it.
std::unique_ptr<channel> telnet_over(int fd, const terminal_namer &namer);

// A TCP connection to host:port, non-blocking, or -1 with *error and *why.
int tcp_connect(const std::string &host, const std::string &port, int *error, std::string *why);
// The same without waiting: a socket whose connect is under way, or -1.
int tcp_start(const std::string &host, const std::string &port, int *error, std::string *why);
// Where a started connect is: 0 connected, EINPROGRESS, or the errno it failed with.
int tcp_progress(int fd);
