// The built-in Hayes-style modem: AT command lines in command mode, and ATDT
// dialling a telnet host (a name with an optional :port, or a number from
// the phone book).  Online, bytes pass to the host; "+++" between guard
// times returns to command mode; the host closing drops carrier.
#include "port/channel.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Where the modem is.
enum class modem_state {
    // Also the state after an escape, when host_ may still hold a live call that ATO can return
    // to.
    command,    // collecting an AT command line
    dialling,   // a connect is under way; any byte aborts it
    online,     // bytes pass between the terminal and the host
};

// Result codes: verbose text and the numeric code of V0.
enum result { MR_OK, MR_CONNECT, MR_RING, MR_NO_CARRIER, MR_ERROR, MR_NO_DIALTONE, MR_BUSY, MR_NO_ANSWER };
// Indexed by result, so both lists must keep the same order. The index is not the numeric code:
// MR_NO_DIALTONE is entry 5 but answers 6 under V0.
constexpr struct {
    const char *text;
    int code;
} kResults[] = {
    {"OK", 0},    {"CONNECT 38400", 1}, {"RING", 2}, {"NO CARRIER", 3},
    {"ERROR", 4}, {"NO DIALTONE", 6},   {"BUSY", 7}, {"NO ANSWER", 8},
};

// S-registers the dialler and the escape need, with their defaults.
constexpr int kRegisters = 13;
// The position is the register number: S2 is 43 ('+'), S7 is 50 seconds of waiting for a
// connection, S12 is 50 units of 20 ms, a guard time of one second.
constexpr unsigned char kDefaultS[kRegisters] = {0, 0, 43, 13, 10, 8, 2, 50, 2, 6, 14, 95, 50};
constexpr int S_ESCAPE = 2, S_CR = 3, S_LF = 4, S_BS = 5, S_CARRIER_WAIT = 7, S_GUARD = 12;
constexpr size_t kMaxLine = 255;

std::string trim(const std::string &s)
{
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return {};
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// Reduces a number to what is compared, so "555-1234" and "5551234" are the same phone-book entry.
std::string digits_of(const std::string &s)
{
    std::string d;
    for (char c : s)
        if (isdigit((unsigned char)c) || c == '*' || c == '#')
            d += c;
    return d;
}

// Terminal bytes enter through write(), which acts on them according to state_. Whatever depends
// on time or on the host, such as a finished connect, the escape or a hang-up, is noticed in
// read(), so dialling only advances while someone reads. The modem's own text collects in out_ and
// leaves through read() too.
class modem_channel final : public channel {
public:
    modem_channel(terminal_namer namer, std::string phonebook)
        : namer_(std::move(namer)), phonebook_(std::move(phonebook))
    {
        reset();
    }
    ~modem_channel() override { hang_up(); }

    // In command mode there is no descriptor to wait on, even while a call is held, so the host's
    // bytes stay unread until ATO.
    int fd() const override
    {
        if (state_ == modem_state::online && host_)
            return host_->fd();
        return state_ == modem_state::dialling ? dial_fd_ : -1;
    }
    // Queued replies and a completed escape never show up on the descriptor; comport::WaitRX asks
    // here before it sleeps.
    bool pending() const override
    {
        return !out_.empty() || (host_ && host_->pending()) || escape_due();
    }
    // Stays true in command mode after an escape, because the call lasts until hang_up().
    bool carrier() const override { return host_ != nullptr; }

    ssize_t read(unsigned char *buf, size_t n) override
    {
        if (state_ == modem_state::dialling)
            progress_dial();
        // Checked before the host is read. Only the state changes: host_ stays open, so this is a
        // pause and not a hang-up.
        if (escape_due()) {
            plus_count_ = 0;
            state_ = modem_state::command;
            respond(MR_OK);
        }
        // Replies already queued go out first, so CONNECT reaches the terminal ahead of the host's
        // first bytes.
        if (out_.empty() && state_ == modem_state::online && host_) {
            ssize_t k = host_->read(buf, n);
            if (k > 0)
                return k;
            // The end of the call is not the end of the modem. Passing the 0 on would make
            // comport::rx_fill give up the whole line, so it becomes a NO CARRIER reply delivered
            // below.
            if (k == 0) {
                hang_up();
                respond(MR_NO_CARRIER);
            } else if (errno != EAGAIN) {
                return -1;
            }
        }
        // Nothing to give is EAGAIN and not 0, for the same reason; it also happens after a
        // hang-up under Q1, when no reply was queued.
        if (out_.empty()) {
            errno = EAGAIN;
            return -1;
        }
        size_t k = std::min(n, out_.size());
        std::copy_n(out_.data(), k, buf);
        out_.erase(0, k);
        return (ssize_t)k;
    }

    ssize_t write(const unsigned char *buf, size_t n) override
    {
        // The state is looked at again for each byte, since one buffer can cross a change: after
        // the CR that starts a dial, the next byte already aborts it.
        for (size_t i = 0; i < n; ++i) {
            switch (state_) {
            case modem_state::command:
                command_byte((char)buf[i]);
                break;
            case modem_state::dialling:
                abort_dial();
                break;
            case modem_state::online:
                // Reports only the bytes the host took, so that comport::Flush offers the rest
                // again; -1 leaves errno as the host's write set it.
                if (online_byte(buf + i) < 0)
                    return i ? (ssize_t)i : -1;
                break;
            }
        }
        return (ssize_t)n;
    }

private:
    // Restores settings only; a call in progress is untouched, which is why ATZ hangs up
    // separately and AT&F keeps the line.
    void reset()
    {
        std::copy(std::begin(kDefaultS), std::end(kDefaultS), s_);
        echo_ = verbose_ = true;
        quiet_ = false;
    }

    void respond(result r)
    {
        if (quiet_)
            return;
        // Read at the moment of the reply, so settings changed earlier on the same command line
        // already apply: ATV0 answers "0" and a CR, not "OK".
        char cr = (char)s_[S_CR], lf = (char)s_[S_LF];
        if (verbose_)
            out_ += std::string{cr, lf} + kResults[r].text + std::string{cr, lf};
        else
            out_ += std::to_string(kResults[r].code) + cr;
    }

    // An information line ahead of the result code.
    void say(const std::string &line)
    {
        char cr = (char)s_[S_CR], lf = (char)s_[S_LF];
        out_ += std::string{cr, lf} + line + std::string{cr, lf};
    }

    // ---- command mode ------------------------------------------------------

    void command_byte(char c)
    {
        if (c == (char)s_[S_BS] || c == 0x7f) {
            // With nothing typed there is no echo either, so the cursor cannot eat into text
            // before the command.
            if (!line_.empty()) {
                line_.pop_back();
                if (echo_)
                    out_ += "\b \b";
            }
            return;
        }
        if (echo_)
            out_ += c;
        if (c == (char)s_[S_CR]) {
            // execute() works on a reference, so it gets a copy that clearing line_ cannot empty.
            std::string l = line_;
            line_.clear();
            execute(l);
            return;
        }
        if (c == '\n' || (line_.empty() && c != 'A' && c != 'a'))
            return;  // nothing before the A of AT is part of a command
        if (line_.size() < kMaxLine)
            line_ += c;
        else
            overflow_ = true;
    }

    void execute(const std::string &l)
    {
        bool overflow = overflow_;
        overflow_ = false;
        // Tested before the overflow, so a long line that is no AT command stays unanswered, while
        // an overlong AT line gets ERROR instead of running cut short.
        if (l.size() < 2 || toupper((unsigned char)l[0]) != 'A' || toupper((unsigned char)l[1]) != 'T')
            return;
        if (overflow)
            return respond(MR_ERROR);
        std::string cmd = l.substr(2);
        size_t i = 0;
        // Reads the digits at i and moves past them. No digits give 0, so ATE means ATE0; the cap
        // of 999 keeps long digit strings from overflowing.
        auto number = [&] {
            int v = 0;
            while (i < cmd.size() && isdigit((unsigned char)cmd[i]))
                v = std::min(v * 10 + (cmd[i++] - '0'), 999);
            return v;
        };
        // Commands run from left to right and share one final OK. A return ends the line at once,
        // but what ran before it stays in effect.
        while (i < cmd.size()) {
            char c = (char)toupper((unsigned char)cmd[i++]);
            switch (c) {
            case ' ':
                break;
            // Takes the rest of the line as the dial string. No OK follows; the result comes when
            // the connect ends.
            case 'D':
                return dial(cmd.substr(i));
            case 'E': echo_ = number() != 0; break;
            case 'V': verbose_ = number() != 0; break;
            case 'Q': quiet_ = number() != 0; break;
            case 'Z': hang_up(); reset(); number(); break;
            case 'H': number(); hang_up(); break;
            case 'A': return respond(MR_NO_CARRIER);  // no calls come in
            case 'O':
                number();
                if (!host_)
                    return respond(MR_NO_CARRIER);
                state_ = modem_state::online;
                return respond(MR_CONNECT);
            case 'I':
                number();
                say("Corvane built-in modem (ATDT host[:port])");
                break;
            // S7=30 stores 30 in register 7, and S7? shows it as "030". Values are capped at 255
            // to fit the byte, which also keeps the three digits within v.
            case 'S': {
                int reg = number();
                if (reg >= kRegisters)
                    return respond(MR_ERROR);
                if (i < cmd.size() && cmd[i] == '=') {
                    ++i;
                    s_[reg] = (unsigned char)std::min(number(), 255);
                } else if (i < cmd.size() && cmd[i] == '?') {
                    ++i;
                    char v[4];
                    snprintf(v, sizeof v, "%03d", s_[reg]);
                    say(v);
                } else {
                    return respond(MR_ERROR);
                }
                break;
            }
            case '&':  // &C, &D, &F, &K, &W...: settings a line without wires has no use for
                if (i < cmd.size() && toupper((unsigned char)cmd[i]) == 'F')
                    reset();
                // Steps over the letter and then its number, so &C1 is used up whole and not read
                // as a command C.
                if (i < cmd.size())
                    ++i;
                number();
                break;
            // Accepted without effect, so that usual initialisation strings do not end in ERROR.
            case 'L': case 'M': case 'X': case 'B': case 'N': case 'W': case 'Y':
                number();
                break;
            default:
                return respond(MR_ERROR);
            }
        }
        respond(MR_OK);
    }

    // ---- dialling ----------------------------------------------------------

    // The host a dial string means: a phone-book number, or a host name.
    bool target(const std::string &dial, std::string *host, std::string *port)
    {
        std::string d = trim(dial);
        // T and P choose tone or pulse, as on every modem: ATDT host, ATD 555-1234.
        if (!d.empty() && (toupper((unsigned char)d[0]) == 'T' || toupper((unsigned char)d[0]) == 'P'))
            d = trim(d.substr(1));
        while (!d.empty() && d.back() == ';')
            d.pop_back();
        std::string entry = looked_up(d);
        if (entry.empty()) {
            bool number = std::none_of(d.begin(), d.end(), [](char c) { return isalpha((unsigned char)c) || c == '.'; });
            if (number || d.empty())
                return false;
            entry = d;
        }
        // Applies to phone-book entries too: "host:2323" gives port 2323, "host" gives 23, and
        // "host:" is refused below for its empty port.
        size_t colon = entry.rfind(':');
        *host = colon == std::string::npos ? entry : entry.substr(0, colon);
        *port = colon == std::string::npos ? "23" : entry.substr(colon + 1);
        return !host->empty() && !port->empty();
    }

    // The file is read anew for each dial, so edits count at once. The first matching line wins; a
    // missing file simply matches nothing.
    std::string looked_up(const std::string &dial)
    {
        std::string want = digits_of(dial);
        std::ifstream in(phonebook_);
        std::string line;
        while (!want.empty() && std::getline(in, line)) {
            line = trim(line.substr(0, line.find('#')));
            size_t eq = line.find('=');
            if (eq != std::string::npos && digits_of(line.substr(0, eq)) == want)
                return trim(line.substr(eq + 1));
        }
        return {};
    }

    void dial(const std::string &d)
    {
        // A call held since an escape is dropped first, even if the new dial string turns out to
        // be unusable.
        hang_up();
        std::string host, port, why;
        int error = 0;
        if (!target(d, &host, &port))
            return respond(MR_NO_CARRIER);
        dial_fd_ = tcp_start(host, port, &error, &why);
        if (dial_fd_ < 0)
            return respond(error == ECONNREFUSED ? MR_BUSY : MR_NO_CARRIER);
        // S7=0 still allows one second.
        dial_deadline_ = Clock::now() + std::chrono::seconds(std::max<int>(s_[S_CARRIER_WAIT], 1));
        state_ = modem_state::dialling;
    }

    void progress_dial()
    {
        int rc = tcp_progress(dial_fd_);
        // Past the deadline rc is still EINPROGRESS, which is reported as NO ANSWER below.
        if (rc == EINPROGRESS && Clock::now() < dial_deadline_)
            return;
        state_ = modem_state::command;
        if (rc == 0) {
            host_ = telnet_over(dial_fd_, namer_);
            // The descriptor now belongs to the telnet channel; keeping it here would let
            // hang_up() close it a second time.
            dial_fd_ = -1;
            state_ = modem_state::online;
            // Starts the first guard time at the connection, so an escape needs that much silence
            // after CONNECT.
            last_online_byte_ = Clock::now();
            return respond(MR_CONNECT);
        }
        close(dial_fd_);
        dial_fd_ = -1;
        respond(rc == ECONNREFUSED ? MR_BUSY : rc == EINPROGRESS || rc == ETIMEDOUT ? MR_NO_ANSWER : MR_NO_CARRIER);
    }

    void abort_dial()
    {
        close(dial_fd_);
        dial_fd_ = -1;
        state_ = modem_state::command;
        respond(MR_NO_CARRIER);
    }

    // Usable in any state and silent; callers queue whatever reply fits.
    void hang_up()
    {
        host_.reset();
        if (dial_fd_ >= 0)
            close(dial_fd_);
        dial_fd_ = -1;
        plus_count_ = 0;
        state_ = modem_state::command;
    }

    // ---- online ------------------------------------------------------------

    Clock::duration guard() const { return std::chrono::milliseconds(s_[S_GUARD] * 20); }

    // The escape: a guard time of silence, three escape characters within
    // it, and another guard time of silence.
    bool escape_due() const
    {
        return state_ == modem_state::online && plus_count_ == 3 && Clock::now() - last_online_byte_ >= guard();
    }

    // With the default S12, the first '+' needs a second of silence before it, and the next two
    // must each follow within a second. A fourth or any other byte starts over. The escape
    // characters still go to the host.
    ssize_t online_byte(const unsigned char *b)
    {
        auto now = Clock::now();
        // An S2 value above 127 turns the escape off.
        bool escape_char = s_[S_ESCAPE] <= 127 && *b == s_[S_ESCAPE];
        if (escape_char && plus_count_ < 3 &&
            (plus_count_ > 0 ? now - last_online_byte_ < guard() : now - last_online_byte_ >= guard()))
            ++plus_count_;
        else
            plus_count_ = 0;
        last_online_byte_ = now;
        return host_->write(b, 1);
    }

    terminal_namer namer_;
    std::string phonebook_;
    modem_state state_ = modem_state::command;
    unsigned char s_[kRegisters];
    bool echo_ = true, verbose_ = true, quiet_ = false, overflow_ = false;
    std::string line_, out_;
    std::unique_ptr<channel> host_;
    // Open only while dialling, otherwise -1.
    int dial_fd_ = -1;
    Clock::time_point dial_deadline_;
    Clock::time_point last_online_byte_;
    int plus_count_ = 0;
};

}  // namespace

std::unique_ptr<channel> open_modem(const terminal_namer &namer, const std::string &phonebook)
{
    return std::make_unique<modem_channel>(namer, phonebook);
}
