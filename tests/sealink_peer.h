// A SEALink end of the tests' own, written from the wire format alone
// (128-byte XModem blocks numbered from the header block 0, three-byte
// response packets: ACK, NAK or C, the number, its complement; the
// receiver's C or NAK for block 0 chooses CRC-16 or the arithmetic sum;
// EOT, NAKed then ACKed, ends a file; an EOT for a header ends the batch).
// It sends as a go-back-n sender with a window of its own, receives
// acknowledging every block or only every few, and can lose, damage or
// ignore one block or acknowledgement on purpose.
#pragma once

#include <chrono>
#include <cstdint>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace slpeer {

constexpr int SOH = 0x01, EOT = 0x04, ACK = 0x06, NAK = 0x15, CAN = 0x18;
constexpr int kRetries = 10;
// Long enough for the other end to show its progress.
constexpr std::chrono::milliseconds kPause{300};

inline uint16_t crc16(const std::string &d)
{
    uint16_t r = 0;
    for (unsigned char c : d) {
        r ^= (uint16_t)(c << 8);
        for (int i = 0; i < 8; i++)
            r = (uint16_t)(r & 0x8000 ? (r << 1) ^ 0x1021 : r << 1);
    }
    return r;
}

struct File {
    std::string name, data;
};

// One end of the line, byte by byte with time-outs.
class Wire {
public:
    explicit Wire(int fd) : fd_(fd) {}
    // A byte, or -1 after ms without one.
    int get(int ms)
    {
        if (at_ < got_.size())
            return (unsigned char)got_[at_++];
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0)
            return -1;
        char buf[4096];
        ssize_t n = read(fd_, buf, sizeof buf);
        if (n <= 0)
            return -1;
        got_.assign(buf, (size_t)n);
        at_ = 0;
        return (unsigned char)got_[at_++];
    }
    void put(const std::string &bytes)
    {
        for (size_t at = 0; at < bytes.size();) {
            ssize_t n = write(fd_, bytes.data() + at, bytes.size() - at);
            if (n > 0) {
                at += (size_t)n;
            } else {
                pollfd p{fd_, POLLOUT, 0};
                if (poll(&p, 1, 2000) <= 0)
                    return;
            }
        }
    }
    void packet(int byte, int n) { put(std::string{(char)byte, (char)n, (char)(255 - n)}); }

private:
    int fd_;
    std::string got_;
    size_t at_ = 0;
};

struct Result {
    bool ok = false;
    bool cancelled = false;  // two CANs came
    std::string why;         // what went wrong
    std::vector<File> files; // receiving: what arrived
    std::vector<std::string> headers;  // receiving: the data of each block 0
    int resent = 0;          // sending: blocks sent more than once
};

// ---- sending ----------------------------------------------------------------------

struct SendOptions {
    int window = 6;
    int dropBlock = -1;      // this data block is not sent the first time
    int damageBlock = -1;    // ... sent with a wrong check the first time
    int ignoreAck = -1;      // the first ACK of this block is taken as lost
    int pauseAt = -1;        // waits a while before sending this data block
    int headless = -1;       // first sent without its SOH, two EOTs leading its data
    int ignoreRequests = 0;  // C requests not answered for each file, so the receiver falls back to NAK
    int cancelAt = -1;       // two CANs in place of this data block, and nothing more
    int quitAt = -1;         // nothing more from this data block on
    int ackWaitMs = 3000;    // then the window goes again from its oldest block
};

class Sender {
public:
    Sender(Wire &w, const SendOptions &o) : w_(w), o_(o) {}

    Result send(const std::vector<File> &files)
    {
        Result r;
        for (const File &f : files)
            if (!file(f, r))
                return r;
        if (!request(r))
            return r;
        r.ok = eot(0, r);  // the end of the batch: an EOT for the next header
        return r;
    }

private:
    struct Reply {
        int byte = -1;  // ACK, NAK, 'C'; CAN for two CANs; -1 for nothing
        int n = 0;
    };

    Reply reply(int ms)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        int cans = 0;
        for (;;) {
            int left = (int)std::chrono::duration_cast<std::chrono::milliseconds>(
                           end - std::chrono::steady_clock::now()).count();
            int c = left > 0 ? w_.get(left) : -1;
            if (c < 0)
                return {};
            if (c == CAN) {
                if (++cans == 2)
                    return {CAN};
                continue;
            }
            cans = 0;
            if (c != ACK && c != NAK && c != 'C')
                continue;
            int n = w_.get(1000), cmpl = n < 0 ? -1 : w_.get(1000);
            if (n >= 0 && cmpl == 255 - n)
                return {c, n};
        }
    }

    std::string block(int n, std::string data)
    {
        data.resize(128, '\0');
        std::string b{(char)SOH, (char)n, (char)(255 - n)};
        b += data;
        if (crc_) {
            uint16_t c = crc16(data);
            b += (char)(c >> 8);
            b += (char)c;
        } else {
            unsigned char sum = 0;
            for (unsigned char c : data)
                sum = (unsigned char)(sum + c);
            b += (char)sum;
        }
        return b;
    }

    // Waits for the receiver's request for block 0.
    bool request(Result &r)
    {
        int ignoring = o_.ignoreRequests;
        for (int tries = 0; tries < kRetries; tries++) {
            Reply a = reply(12000);
            if (a.byte == CAN) {
                r.cancelled = true;
                r.why = "cancelled waiting for a request";
                return false;
            }
            if (a.byte == 'C' && ignoring > 0) {
                ignoring--;
                continue;
            }
            if ((a.byte == 'C' || a.byte == NAK) && a.n == 0) {
                crc_ = a.byte == 'C';
                return true;
            }
        }
        r.why = "no request for block 0";
        return false;
    }

    bool file(const File &f, Result &r)
    {
        if (!request(r))
            return false;
        std::string h(128, '\0');
        for (int i = 0; i < 4; i++)
            h[(size_t)i] = (char)(f.data.size() >> (8 * i));
        h.replace(8, std::min<size_t>(f.name.size(), 16), f.name.substr(0, 16));
        const std::string header = block(0, h);
        // Block 0 alone, until it is acknowledged.
        for (int tries = 0;; tries++) {
            if (tries == kRetries) {
                r.why = "block 0 not acknowledged";
                return false;
            }
            w_.put(header);
            Reply a = reply(o_.ackWaitMs);
            if (a.byte == CAN) {
                r.cancelled = true;
                return false;
            }
            if (a.byte == ACK && a.n == 0)
                break;
            if ((a.byte == NAK || a.byte == 'C') && a.n == 1)
                break;  // it came, and its ACK did not
        }
        const long blocks = (long)(f.data.size() + 127) / 128;
        long base = 1, next = 1;  // the oldest unacknowledged block; the next to send
        std::vector<bool> sent((size_t)blocks + 2, false);
        int idle = 0;
        bool ackLost = false, dropped = false, damaged = false, beheaded = false;
        while (base <= blocks) {
            for (; next <= blocks && next < base + o_.window; next++) {
                std::string b = block((int)(next & 0xff), f.data.substr((size_t)(next - 1) * 128, 128));
                if (sent[(size_t)next])
                    r.resent++;
                sent[(size_t)next] = true;
                if (next == o_.pauseAt)
                    std::this_thread::sleep_for(kPause);
                if (next == o_.cancelAt) {
                    w_.put(std::string(2, (char)CAN));
                    r.why = "cancelled as asked";
                    return false;
                }
                if (next == o_.quitAt) {
                    r.why = "fell silent as asked";
                    return false;
                }
                if (next == o_.dropBlock && !dropped) {
                    dropped = true;
                    continue;
                }
                if (next == o_.headless && !beheaded) {
                    beheaded = true;
                    b = b.substr(1, 2) + "\x04\x04" + b.substr(5);
                }
                if (next == o_.damageBlock && !damaged) {
                    damaged = true;
                    b.back() ^= 0x10;
                }
                w_.put(b);
            }
            Reply a = reply(o_.ackWaitMs);
            if (a.byte == CAN) {
                r.cancelled = true;
                r.why = "cancelled in the data";
                return false;
            }
            if (a.byte < 0) {
                if (++idle == kRetries) {
                    r.why = "no response to the data";
                    return false;
                }
                next = base;  // go back to the oldest block
                continue;
            }
            idle = 0;
            // The block a response means: within the window, or (a NAK) the one after it.
            long i = base;
            while (i <= next && (i & 0xff) != a.n)
                i++;
            if (i > next || (a.byte == ACK && i == next))
                continue;  // not about what is on the line
            if (a.byte == ACK) {
                if (i == o_.ignoreAck && !ackLost) {
                    ackLost = true;
                    continue;
                }
                base = i + 1;
            } else {
                base = next = i;
            }
        }
        return eot((int)((blocks + 1) & 0xff), r);
    }

    // EOT until it is acknowledged with the number that follows the file.
    bool eot(int expect, Result &r)
    {
        for (int tries = 0; tries < kRetries; tries++) {
            w_.put(std::string(1, (char)EOT));
            Reply a = reply(o_.ackWaitMs);
            if (a.byte == CAN) {
                r.cancelled = true;
                r.why = "cancelled at the EOT";
                return false;
            }
            if (a.byte == ACK && a.n == expect)
                return true;
        }
        r.why = "EOT not acknowledged";
        return false;
    }

    Wire &w_;
    SendOptions o_;
    bool crc_ = true;
};

// ---- receiving ----------------------------------------------------------------------

struct ReceiveOptions {
    bool crc = true;        // ask with C, otherwise with NAK
    int ackEvery = 1;       // acknowledge only every n-th block (and the last of a file)
    int dropAck = -1;       // this data block's first ACK is not sent
    int ignoreBlock = -1;   // this data block is taken as lost the first time
    int damageBlock = -1;   // ... as damaged the first time
    int pauseAt = -1;       // waits a while before acknowledging this data block
    int repeatAck = -1;     // this data block is acknowledged twice
};

class Receiver {
public:
    Receiver(Wire &w, const ReceiveOptions &o) : w_(w), o_(o) {}

    Result receive()
    {
        Result r;
        const int ask = o_.crc ? 'C' : NAK;
        long expect = 0;  // blocks of this file taken: the header is block 0
        bool inFile = false, eotSeen = false, nakked = false;
        uint32_t size = 0;
        File f;
        int quiet = 0, cans = 0;
        w_.packet(ask, 0);
        for (;;) {
            int c = w_.get(inFile ? 10000 : 3000);
            if (c < 0) {
                if (++quiet == kRetries) {
                    r.why = "the sender went quiet";
                    return r;
                }
                w_.packet(expect == 0 ? ask : NAK, (int)(expect & 0xff));
                eotSeen = false;
                continue;
            }
            quiet = 0;
            if (c == CAN) {
                if (++cans == 2) {
                    r.cancelled = true;
                    r.why = "cancelled by the sender";
                    return r;
                }
                continue;
            }
            cans = 0;
            if (c == EOT) {
                if (!eotSeen) {
                    eotSeen = true;
                    w_.packet(NAK, (int)(expect & 0xff));
                    continue;
                }
                eotSeen = false;
                w_.packet(ACK, (int)(expect & 0xff));
                if (!inFile) {
                    r.ok = true;
                    return r;
                }
                if (size && f.data.size() > size)
                    f.data.resize(size);
                r.files.push_back(f);
                inFile = false;
                expect = 0;
                w_.packet(ask, 0);
                continue;
            }
            eotSeen = false;
            if (c != SOH)
                continue;
            int n = w_.get(1000), cmpl = n < 0 ? -1 : w_.get(1000);
            if (n < 0 || cmpl != 255 - n)
                continue;
            std::string data;
            int b = 0;
            for (int i = 0; i < 128 && b >= 0; i++) {
                b = w_.get(1000);
                data += (char)b;
            }
            int hi = w_.get(1000), lo = o_.crc ? w_.get(1000) : 0;
            if (b < 0 || hi < 0 || lo < 0)
                continue;
            bool good;
            if (o_.crc) {
                good = crc16(data) == (hi << 8 | lo);
            } else {
                unsigned char sum = 0;
                for (unsigned char d : data)
                    sum = (unsigned char)(sum + d);
                good = sum == hi;
            }
            if (n != (expect & 0xff)) {
                // Ahead (a block lost): ask once for the one expected; behind: a repeat.
                if ((n - expect) & 0x80)
                    continue;
                if (!nakked)
                    w_.packet(NAK, (int)(expect & 0xff));
                nakked = true;
                continue;
            }
            if (expect > 0 && expect == o_.ignoreBlock && !ignored_) {
                ignored_ = true;
                continue;
            }
            if (!good || (expect > 0 && expect == o_.damageBlock && !damaged_)) {
                damaged_ = damaged_ || good;
                w_.packet(NAK, (int)(expect & 0xff));
                nakked = true;
                continue;
            }
            nakked = false;
            if (expect == 0) {
                r.headers.push_back(data);
                size = (uint32_t)(unsigned char)data[0] | (uint32_t)(unsigned char)data[1] << 8 |
                       (uint32_t)(unsigned char)data[2] << 16 | (uint32_t)(unsigned char)data[3] << 24;
                f = {data.substr(8, std::min<size_t>(16, data.find('\0', 8) - 8)), ""};
                if (f.name.empty()) {
                    w_.packet(ACK, 0);
                    r.ok = true;
                    return r;
                }
                inFile = true;
            } else {
                f.data += data;
            }
            if (expect == o_.pauseAt)
                std::this_thread::sleep_for(kPause);
            bool last = expect > 0 && f.data.size() >= size;
            bool skipAck = expect > 0 && expect == o_.dropAck && !ackDropped_;
            ackDropped_ = ackDropped_ || skipAck;
            if (!skipAck && (expect == 0 || last || expect % o_.ackEvery == 0))
                w_.packet(ACK, (int)(expect & 0xff));
            if (expect == o_.repeatAck)
                w_.packet(ACK, (int)(expect & 0xff));
            expect++;
        }
    }

private:
    Wire &w_;
    ReceiveOptions o_;
    bool ignored_ = false, damaged_ = false, ackDropped_ = false;
};

}  // namespace slpeer
