/*
 * Turns a port name into an open line by its prefix or exact word. Names with a host are split
 * into host and port, checked for empty parts and passed to the matching opener, while shell and
 * modem go straight to theirs. A null result with error 0 means the name was not one of these.
 */
#include "port/channel.h"

#include <cerrno>

namespace {

// "host:port" with the port optional; IPv6 literals go in brackets.
void split_host(const std::string &rest, const std::string &default_port, std::string *host,
                std::string *port)
{
    std::string h = rest, p = default_port;
    if (!h.empty() && h[0] == '[') {
        size_t close = h.find(']');
        if (close != std::string::npos) {
            if (close + 1 < h.size() && h[close + 1] == ':')
                p = h.substr(close + 2);
            // For "[::1]:23" this leaves "::1", with port "23" taken above.
            h = h.substr(1, close - 1);
        }
    } else if (size_t colon = h.rfind(':'); colon != std::string::npos) {
        p = h.substr(colon + 1);
        h = h.substr(0, colon);
    }
    *host = h;
    *port = p;
}

bool starts(const std::string &s, const char *prefix, std::string *rest)
{
    std::string p = prefix;
    if (s.compare(0, p.size(), p) != 0)
        return false;
    *rest = s.substr(p.size());
    return true;
}

}  // namespace

std::unique_ptr<channel> open_channel(const std::string &name, const terminal_namer &namer,
                                      const std::string &phonebook, int *error, std::string *why)
{
    *error = 0;
    std::string rest, host, port;
    if (starts(name, "tcp:", &rest)) {
        // The empty default makes a missing port fail the check below, whereas telnet falls back
        // to 23.
        split_host(rest, "", &host, &port);
        if (host.empty() || port.empty()) {
            *error = EINVAL;
            *why = "a TCP line is named tcp:HOST:PORT";
            return nullptr;
        }
        return open_tcp(host, port, error, why);
    }
    if (starts(name, "telnet:", &rest)) {
        split_host(rest, "23", &host, &port);
        if (host.empty() || port.empty()) {
            *error = EINVAL;
            *why = "a telnet line is named telnet:HOST or telnet:HOST:PORT";
            return nullptr;
        }
        return open_telnet(host, port, namer, error, why);
    }
    if (name == "shell")
        return open_shell(namer, error, why);
    if (name == "modem")
        return open_modem(namer, phonebook);
    // The error is still 0, which tells the caller to treat the name as a device.
    return nullptr;
}
