// Telnet lines (RFC 854) through libtelnet: BINARY both ways when the host
// agrees, SUPPRESS-GO-AHEAD, the host's ECHO, TERMINAL-TYPE after the
// emulation in use and NAWS at 80x25; every other option is refused.
// Without BINARY, CR goes out as CR NUL and CR NUL comes in as CR.
#include "port/channel.h"

#include <libtelnet.h>

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The columns are the option, our side and the host's side. ECHO goes one way: we refuse to echo
// (WONT) but let the host do it (DO). The -1 entry ends the table for libtelnet.
constexpr telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_TTYPE, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_NAWS, TELNET_WILL, TELNET_DONT},
    {-1, 0, 0},
};
constexpr int kWriteTimeoutMs = 5000;
constexpr unsigned char kColumns = 80, kRows = 25;

// Incoming bytes go from the socket through telnet_recv, whose DATA events fill in_ for read to
// hand out. Outgoing bytes go through telnet_send, whose SEND events reach the socket in send_all.
// Reading can send too, since libtelnet answers an option request as soon as it is parsed.
// libtelnet keeps the object's address for on_event, so the object must stay where it was built.
class telnet_channel final : public channel {
public:
    // The object owns fd from here on and closes it in the destructor. The offers below go out
    // during construction.
    telnet_channel(int fd, terminal_namer namer) : fd_(fd), namer_(std::move(namer))
    {
        t_ = telnet_init(kOptions, on_event, 0, this);
        // Offer what we want; the host's answers settle it.
        telnet_negotiate(t_, TELNET_DO, TELNET_TELOPT_SGA);
        telnet_negotiate(t_, TELNET_WILL, TELNET_TELOPT_SGA);
        telnet_negotiate(t_, TELNET_DO, TELNET_TELOPT_BINARY);
        telnet_negotiate(t_, TELNET_WILL, TELNET_TELOPT_BINARY);
        telnet_negotiate(t_, TELNET_WILL, TELNET_TELOPT_TTYPE);
        telnet_negotiate(t_, TELNET_WILL, TELNET_TELOPT_NAWS);
    }
    ~telnet_channel() override
    {
        telnet_free(t_);
        close(fd_);
    }
    int fd() const override { return fd_; }
    // Decoded bytes waiting in in_ no longer show up on fd, so a caller that polls has to ask here
    // as well.
    bool pending() const override { return in_pos_ < in_.size(); }

    ssize_t read(unsigned char *buf, size_t n) override
    {
        // The socket is read only when in_ is used up, so in_ never holds more than one raw read
        // yields.
        if (!pending() && !ended_) {
            char raw[4096];
            ssize_t k = ::read(fd_, raw, sizeof raw);
            if (k < 0)
                return -1;
            if (k == 0)
                ended_ = true;
            else
                telnet_recv(t_, raw, (size_t)k);
        }
        if (!pending()) {
            // Data decoded before the end or a protocol error is still delivered; 0 is returned
            // only once in_ is empty.
            if (ended_)
                return 0;
            errno = EAGAIN;  // only negotiation arrived
            return -1;
        }
        size_t k = std::min(n, in_.size() - in_pos_);
        std::copy_n(in_.data() + in_pos_, k, buf);
        in_pos_ += k;
        if (in_pos_ == in_.size())
            in_.clear(), in_pos_ = 0;
        return (ssize_t)k;
    }

    ssize_t write(const unsigned char *buf, size_t n) override
    {
        // telnet_send returns no result, so send_all leaves a failure in this flag, and the loop
        // stops on it.
        failed_ = false;
        size_t from = 0;
        for (size_t i = 0; i < n && !failed_; ++i) {
            if (buf[i] != '\r' || us_binary_)
                continue;
            // For "a\rb" this sends "a\r", the next line adds the NUL, and the tail after the loop
            // sends "b".
            telnet_send(t_, (const char *)buf + from, i + 1 - from);
            telnet_send(t_, "", 1);  // CR NUL: a bare CR in the network's text form
            from = i + 1;
        }
        if (from < n && !failed_)
            telnet_send(t_, (const char *)buf + from, n - from);
        if (failed_)
            return -1;
        return (ssize_t)n;
    }

private:
    static void on_event(telnet_t *, telnet_event_t *ev, void *self)
    {
        static_cast<telnet_channel *>(self)->event(*ev);
    }

    void event(const telnet_event_t &ev)
    {
        switch (ev.type) {
        case TELNET_EV_DATA:
            take(ev.data.buffer, ev.data.size);
            break;
        case TELNET_EV_SEND:
            send_all(ev.data.buffer, ev.data.size);
            break;
        case TELNET_EV_DO:
            if (ev.neg.telopt == TELNET_TELOPT_BINARY)
                us_binary_ = true;
            if (ev.neg.telopt == TELNET_TELOPT_NAWS) {
                // Width and height take two bytes each, high byte first: 0 80 0 25.
                const char size[] = {0, (char)kColumns, 0, (char)kRows};
                telnet_subnegotiation(t_, TELNET_TELOPT_NAWS, size, sizeof size);
            }
            break;
        case TELNET_EV_DONT:
            if (ev.neg.telopt == TELNET_TELOPT_BINARY)
                us_binary_ = false;
            break;
        case TELNET_EV_WILL:
            if (ev.neg.telopt == TELNET_TELOPT_BINARY)
                him_binary_ = true;
            break;
        case TELNET_EV_WONT:
            if (ev.neg.telopt == TELNET_TELOPT_BINARY)
                him_binary_ = false;
            break;
        case TELNET_EV_TTYPE:
            // The namer is asked at each request, so a changed emulation shows in the next answer.
            // Its temporary string lives until the call returns.
            if (ev.ttype.cmd == TELNET_TTYPE_SEND)
                telnet_ttype_is(t_, namer_ ? namer_().c_str() : "dumb");
            break;
        case TELNET_EV_ERROR:
            ended_ = true;  // the host broke the protocol beyond repair
            break;
        default:
            break;
        }
    }

    // Received data; without BINARY the NUL of CR NUL is framing, not data.
    void take(const char *p, size_t n)
    {
        for (size_t i = 0; i < n; ++i) {
            char c = p[i];
            // after_cr_ outlives the call, so a CR that ends one read still pairs with a NUL that
            // starts the next.
            bool framing = !him_binary_ && after_cr_ && c == 0;
            after_cr_ = c == '\r';
            if (!framing)
                in_.push_back(c);
        }
    }

    void send_all(const char *p, size_t n)
    {
        // One deadline covers the whole buffer, and partial sends do not renew it.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWriteTimeoutMs);
        while (n && !failed_) {
            ssize_t k = ::send(fd_, p, n, MSG_NOSIGNAL);
            if (k > 0) {
                p += k, n -= (size_t)k;
                continue;
            }
            if (k < 0 && errno == EINTR)
                continue;
            int left = (int)std::chrono::duration_cast<std::chrono::milliseconds>(
                           deadline - std::chrono::steady_clock::now()).count();
            if ((k < 0 && errno != EAGAIN) || left <= 0) {
                failed_ = true;
                // EAGAIN would ask the caller to write the same bytes again, though some may
                // already be sent; EIO makes the timeout final.
                if (errno == EAGAIN)
                    errno = EIO;
                break;
            }
            pollfd w{fd_, POLLOUT, 0};
            poll(&w, 1, left);
        }
    }

    int fd_;
    terminal_namer namer_;
    telnet_t *t_;
    std::string in_;
    size_t in_pos_ = 0;
    bool ended_ = false, failed_ = false;
    bool us_binary_ = false, him_binary_ = false, after_cr_ = false;
};

}  // namespace

std::unique_ptr<channel> open_telnet(const std::string &host, const std::string &port,
                                     const terminal_namer &namer, int *error, std::string *why)
{
    int fd = tcp_connect(host, port, error, why);
    if (fd < 0)
        return nullptr;
    return telnet_over(fd, namer);
}

// The socket must already be connected, because the channel's constructor sends its first offers
// on it.
std::unique_ptr<channel> telnet_over(int fd, const terminal_namer &namer)
{
    return std::make_unique<telnet_channel>(fd, namer);
}
