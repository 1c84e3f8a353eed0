// A CompuServe B+ host for the tests, the side that directs a transfer,
// written from the protocol's wire format: packets DLE 'B' digit, the
// body with control characters masked as DLE and the character + 0x40,
// ETX and a checksum or CRC; ACK DLE digit, NAK 0x15; ENQ asks the other
// side to repeat its last ACK, so ENQ ENQ brings DLE d DLE d back; the
// `+` packet carries each side's send and receive windows, block size
// and check method, and the lesser of both sides' values is used.
// It runs in a thread of its own on a tty.
#pragma once

#include <chrono>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace bplus {

constexpr unsigned char ETX = 0x03, ENQ = 0x05, DLE = 0x10, NAK = 0x15;

// Rotate left, add, carry out of bit 7 added back in.
inline unsigned checksum(unsigned sum, unsigned char c)
{
    sum = ((sum << 1) | (sum >> 7)) & 0xff;
    sum += c;
    return sum > 0xff ? (sum & 0xff) + 1 : sum;
}

// CRC-16/CCITT-FALSE, one bit at a time.
inline unsigned crc(unsigned reg, unsigned char c)
{
    reg ^= (unsigned)c << 8;
    for (int i = 0; i < 8; i++)
        reg = reg & 0x8000 ? (reg << 1) ^ 0x1021 : reg << 1;
    return reg & 0xffff;
}

struct HostConfig {
    char direction = 'D';  // 'D': the terminal downloads (we send); 'U': it uploads; others sent as they are
    char fileType = 'B';   // 'A' ASCII or 'B' binary
    std::string name = "DATA.BIN";
    std::string data;       // what a download sends
    bool crc = true;
    bool sendAhead = true;
    int blockUnits = 8;     // our block size, in 128 bytes
    bool plainB = false;    // after the + exchange an ENQ again: plain B from there
    // Faults, each once, at data packet n (0 the first): its loss, the loss
    // of its ACK, a spoilt check, and a failure packet F A in its place
    // (when we send) or in place of its ACK (when we receive).
    int losePacket = -1, loseAck = -1, damageCheck = -1, abortAt = -1;
    // Data packet n sent once with more data than the agreed block, its
    // check good: the terminal must take it as a bad packet.
    int oversizeAt = -1;
    // Told of each data packet sent or taken, by its number.
    std::function<void(int)> atData;
};

struct HostResult {
    bool ok = false;
    bool aborted = false;       // our F A was acknowledged
    bool terminalLeft = false;  // the terminal sent DLE + in the middle
    std::string why;            // what went wrong
    std::string data;           // what an upload brought
    std::string termParams;     // the terminal's + packet after the type
    char failure = 0;           // the reason of the terminal's failure packet
    int faults = 0;             // of the configured ones, how many were made
    double seconds = 0;         // from our first ENQ to the end
};

class Host {
public:
    Host(const std::string &tty, HostConfig config) : cfg_(std::move(config))
    {
        fd_ = ::open(tty.c_str(), O_RDWR | O_NOCTTY);
        if (fd_ >= 0) {
            termios t;
            tcgetattr(fd_, &t);
            cfmakeraw(&t);
            tcsetattr(fd_, TCSANOW, &t);
        }
        thread_ = std::thread([this] {
            auto start = std::chrono::steady_clock::now();
            res_.ok = fd_ >= 0 && run();
            res_.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            res_.faults = lostPacket_ + lostAck_ + damaged_ + oversized_;
        });
    }
    ~Host()
    {
        wait();
        if (fd_ >= 0)
            ::close(fd_);
    }
    const HostResult &wait()
    {
        if (thread_.joinable())
            thread_.join();
        return res_;
    }

private:
    static constexpr int kAckWait = 3000;     // ms we wait for an ACK before ENQ ENQ
    static constexpr int kPacketWait = 12000; // ms we wait for the terminal's next packet
    static constexpr int kTries = 12;

    // ---- bytes ------------------------------------------------------------------

    int get(int ms)
    {
        if (at_ == len_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, ms) <= 0)
                return -1;
            ssize_t n = ::read(fd_, buf_, sizeof buf_);
            if (n <= 0)
                return -1;
            at_ = 0;
            len_ = (int)n;
        }
        return buf_[at_++];
    }
    void put(const std::string &s)
    {
        for (size_t at = 0; at < s.size();) {
            ssize_t n = ::write(fd_, s.data() + at, s.size() - at);
            if (n > 0)
                at += (size_t)n;
            else
                poll(nullptr, 0, 1);
        }
    }
    bool fail(const std::string &why)
    {
        if (res_.why.empty())
            res_.why = why;
        return false;
    }

    // ---- packets ------------------------------------------------------------------

    // Every control character, and 0x80-0x9F as DLE 0x60-0x7F.
    static void masked(std::string &out, unsigned char c)
    {
        if (c < 0x20) {
            out += (char)DLE;
            out += (char)(c + 0x40);
        } else if (c >= 0x80 && c < 0xa0) {
            out += (char)DLE;
            out += (char)(c - 0x20);
        } else {
            out += (char)c;
        }
    }
    unsigned run_check(unsigned reg, unsigned char c) const { return useCrc_ ? crc(reg, c) : checksum(reg, c); }

    std::string frame(int seq, const std::string &body, bool spoil) const
    {
        std::string out = {(char)DLE, 'B', (char)('0' + seq)};
        unsigned reg = useCrc_ ? 0xffff : 0;
        reg = run_check(reg, (unsigned char)('0' + seq));
        for (unsigned char c : body) {
            masked(out, c);
            reg = run_check(reg, c);
        }
        out += (char)ETX;
        reg = run_check(reg, ETX);
        if (spoil)
            reg ^= 0x01;
        if (useCrc_)
            masked(out, (unsigned char)(reg >> 8));
        masked(out, (unsigned char)reg);
        return out;
    }
    void ack(int seq) { put({(char)DLE, (char)('0' + seq)}); }

    enum class got { good, bad, none, enq, left };

    // After DLE +: DLE 0 makes it an answer to ENQ, a late repeat of one
    // already seen; anything else is the terminal leaving the transfer.
    bool left()
    {
        if (get(kAckWait) == DLE && get(kAckWait) == '0')
            return false;
        res_.terminalLeft = true;
        return !fail("the terminal left the transfer");
    }

    // The rest of a packet after DLE 'B'.
    got packetBody(int *seq, std::string *body)
    {
        int c = get(kAckWait);
        if (c < 0)
            return got::bad;
        if (c == ENQ)
            return got::enq;
        *seq = c - '0';
        unsigned reg = run_check(useCrc_ ? 0xffff : 0, (unsigned char)c);
        body->clear();
        for (;;) {
            c = get(kAckWait);
            if (c < 0 || body->size() > 1100)
                return got::bad;
            if (c == ENQ)
                return got::enq;  // never raw inside a packet
            if (c == ETX)
                break;
            if (c == DLE) {
                c = get(kAckWait);
                if (c < 0)
                    return got::bad;
                c = c >= 0x60 ? c + 0x20 : c - 0x40;
            }
            *body += (char)c;
            reg = run_check(reg, (unsigned char)c);
        }
        reg = run_check(reg, ETX);
        unsigned want = 0;
        for (int i = 0; i < (useCrc_ ? 2 : 1); i++) {
            c = get(kAckWait);
            if (c == DLE)
                c = get(kAckWait) - 0x40;
            if (c < 0)
                return got::bad;
            want = (want << 8) | (unsigned)c;
        }
        return want == reg && *seq >= 0 && *seq <= 9 ? got::good : got::bad;
    }

    got readPacket(int *seq, std::string *body, int ms)
    {
        for (;;) {
            int c = get(ms);
            if (c < 0)
                return got::none;
            if (c == ENQ)
                return got::enq;
            if (c != DLE)
                continue;
            c = get(kAckWait);
            if (c == 'B')
                return packetBody(seq, body);
            if (c == '+' && left())
                return got::left;
            if (c == ENQ)
                return got::enq;
        }
    }

    // The terminal's next packet, acknowledged (unless a fault says
    // otherwise); request, when given, is sent again on a NAK or silence,
    // since the terminal's packet is its answer.  dataIndex: the data
    // packet this will be, for the faults.
    bool receive(std::string *body, const std::string *request, int dataIndex)
    {
        for (int errors = 0; errors < kTries;) {
            int s = 0;
            got g = readPacket(&s, body, request ? kAckWait : kPacketWait);
            switch (g) {
            case got::left:
                return false;
            case got::enq:
                ack(seq_);
                continue;
            case got::none:
                errors++;
                if (request)
                    put(*request);
                continue;
            case got::bad:
                errors++;
                put({(char)NAK});
                continue;
            case got::good:
                break;
            }
            if (s == seq_) {
                ack(seq_);  // a repeat
                continue;
            }
            if (s != (seq_ + 1) % 10) {
                errors++;
                put({(char)NAK});
                continue;
            }
            bool data = !body->empty() && (*body)[0] == 'N';
            if (data && dataIndex == cfg_.losePacket && !lostPacket_) {
                lostPacket_ = true;
                continue;
            }
            if (data && dataIndex == cfg_.damageCheck && !damaged_) {
                damaged_ = true;
                put({(char)NAK});
                continue;
            }
            seq_ = s;
            if (data && cfg_.atData)
                cfg_.atData(dataIndex);
            if (data && dataIndex == cfg_.abortAt)
                return sendAbort();
            if (!(data && dataIndex == cfg_.loseAck && !lostAck_))
                ack(seq_);
            else
                lostAck_ = true;
            if (!body->empty() && (*body)[0] == 'F')
                res_.failure = body->size() > 1 ? (*body)[1] : '?';
            return true;
        }
        return fail("no good packet from the terminal");
    }

    // ---- sending with send-ahead ------------------------------------------------------

    struct Sent {
        int seq;
        std::string wire;
    };

    // Takes an ACK digit: the packets up to it are done.  A digit before
    // the oldest after our ENQ means they were all lost.
    void acked(int d, bool afterEnq)
    {
        for (size_t i = 0; i < out_.size(); i++) {
            if (out_[i].seq == d) {
                out_.erase(out_.begin(), out_.begin() + (long)i + 1);
                return;
            }
        }
        if (afterEnq && !out_.empty() && d == (out_.front().seq + 9) % 10)
            for (const Sent &p : out_)
                put(p.wire);
    }

    // ENQ ENQ and the two equal ACKs that answer it.
    bool resync()
    {
        for (int tries = 0; tries < kTries; tries++) {
            put({(char)ENQ, (char)ENQ});
            int first = -1, last = -2;
            for (int c; (c = get(kAckWait)) >= 0;) {
                if (c != DLE)
                    continue;
                c = get(kAckWait);
                if (c == '+' && left())
                    return false;
                if (c < '0' || c > '9')
                    continue;
                first = last;
                last = c - '0';
                if (first == last) {
                    acked(last, true);
                    return true;
                }
            }
        }
        return fail("no answer to ENQ ENQ");
    }

    bool awaitAck()
    {
        int c = get(kAckWait);
        if (c < 0 || c == NAK)
            return resync();
        if (c != DLE)
            return true;
        c = get(kAckWait);
        if (c >= '0' && c <= '9') {
            if (lostAckPending_) {
                lostAckPending_ = false;  // as if the line had eaten it
                return true;
            }
            acked(c - '0', false);
            return true;
        }
        if (c == '+')
            return !left();
        if (c == 'B') {
            int s = 0;
            std::string body;
            if (packetBody(&s, &body) == got::good && !body.empty() && body[0] == 'F') {
                seq_ = s;
                ack(s);
                res_.failure = body.size() > 1 ? body[1] : '?';
                return fail("the terminal sent a failure packet");
            }
        }
        return true;
    }

    bool send(const std::string &body, int dataIndex = -1)
    {
        while ((int)out_.size() >= window_)
            if (!awaitAck())
                return false;
        seq_ = (seq_ + 1) % 10;
        bool spoil = dataIndex >= 0 && dataIndex == cfg_.damageCheck && !damaged_;
        damaged_ = damaged_ || spoil;
        bool oversize = dataIndex >= 0 && dataIndex == cfg_.oversizeAt && !oversized_;
        oversized_ = oversized_ || oversize;
        out_.push_back({seq_, frame(seq_, body, false)});
        if (dataIndex >= 0 && dataIndex == cfg_.losePacket && !lostPacket_)
            lostPacket_ = true;
        else if (oversize)
            put(frame(seq_, body + std::string(200, 'x'), false));
        else
            put(spoil ? frame(seq_, body, true) : out_.back().wire);
        if (dataIndex >= 0 && dataIndex == cfg_.loseAck && !lostAck_)
            lostAck_ = lostAckPending_ = true;
        return true;
    }
    bool flush()
    {
        while (!out_.empty())
            if (!awaitAck())
                return false;
        return true;
    }

    // ---- the run ------------------------------------------------------------------------

    bool enq()
    {
        for (int tries = 0; tries < 5; tries++) {
            put({(char)ENQ});
            auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
            // DLE + DLE 0
            const unsigned char want[] = {DLE, '+', DLE, '0'};
            size_t matched = 0;
            while (std::chrono::steady_clock::now() < end) {
                int c = get(200);
                if (c < 0)
                    continue;
                matched = c == want[matched] ? matched + 1 : c == DLE ? 1 : 0;
                if (matched == sizeof want) {
                    seq_ = 0;
                    useCrc_ = false;
                    window_ = 1;
                    return true;
                }
            }
        }
        return fail("no answer to ENQ");
    }

    // A packet of ours answered by one of the terminal's, which we ACK.
    bool exchange(const std::string &ours, std::string *theirs)
    {
        seq_ = (seq_ + 1) % 10;
        std::string wire = frame(seq_, ours, false);
        put(wire);
        return receive(theirs, &wire, -1);
    }

    bool parameters()
    {
        char w = cfg_.sendAhead ? 1 : 0;
        std::string reply;
        if (!exchange(std::string{'+', w, w, (char)cfg_.blockUnits, cfg_.crc ? (char)1 : (char)0}, &reply))
            return false;
        if (reply.empty() || reply[0] != '+' || reply.size() < 5)
            return fail("no + packet in answer");
        res_.termParams = reply.substr(1);
        int units = std::min(cfg_.blockUnits, (int)(unsigned char)reply[3]);
        block_ = (units ? units : 4) * 128;
        useCrc_ = cfg_.crc && reply[4] == 1;
        window_ = cfg_.sendAhead && reply[2] >= 1 ? 2 : 1;
        if (!exchange(std::string{'?', 1, 0, 1}, &reply))
            return false;
        if (reply != std::string{'?', 1})
            return fail("no ? packet in answer");
        if (cfg_.plainB) {
            if (!enq())
                return false;
            block_ = 512;
        }
        return true;
    }

    bool sendAbort()
    {
        out_.clear();
        window_ = 1;
        if (!send(std::string{'F', 'A'}) || !flush())
            return false;
        res_.aborted = true;
        return fail("aborted as asked");
    }

    bool download()
    {
        if (!send(std::string{'T', cfg_.direction, cfg_.fileType} + cfg_.name) || !flush())
            return false;
        int n = 0;
        for (size_t at = 0; at < cfg_.data.size(); at += (size_t)block_, n++) {
            if (n == cfg_.abortAt)
                return sendAbort();
            if (!send("N" + cfg_.data.substr(at, (size_t)block_), n))
                return false;
            if (cfg_.atData)
                cfg_.atData(n);
        }
        if (!send("TC") || !flush())
            return false;
        return res_.failure ? fail("the terminal sent a failure packet") : true;
    }

    bool upload()
    {
        seq_ = (seq_ + 1) % 10;
        std::string wire = frame(seq_, std::string{'T', 'U', cfg_.fileType} + cfg_.name, false);
        put(wire);
        std::string body;
        bool shortSeen = false;
        for (int n = 0;; n++) {
            if (!receive(&body, n == 0 ? &wire : nullptr, n))
                return false;
            if (body.empty())
                return fail("an empty packet");
            if (body[0] == 'F')
                return fail("the terminal sent a failure packet");
            if (body == "TC")
                return true;
            if (body[0] != 'N')
                return fail("unexpected packet type");
            // Full blocks, then at most one short one, never an empty one
            // (plain B leaves the size to the sender).
            size_t n_data = body.size() - 1;
            if (n_data == 0 || (int)n_data > block_ || (shortSeen && !cfg_.plainB))
                return fail("a data packet of " + std::to_string(n_data) + " bytes");
            shortSeen = (int)n_data < block_;
            res_.data += body.substr(1);
        }
    }

    bool run() { return enq() && parameters() && (cfg_.direction == 'U' ? upload() : download()); }

    HostConfig cfg_;
    HostResult res_;
    int fd_ = -1;
    unsigned char buf_[4096];
    int at_ = 0, len_ = 0;
    int seq_ = 0;       // of the last packet sent or taken, either side's
    bool useCrc_ = false;
    int window_ = 1;    // packets we may have unacknowledged
    int block_ = 512;
    std::deque<Sent> out_;
    bool lostPacket_ = false, lostAck_ = false, damaged_ = false, oversized_ = false, lostAckPending_ = false;
    std::thread thread_;
};

}  // namespace bplus
