// A serial line with noise on it: two pseudo-terminals, one for each end,
// joined by a thread that copies what each end sends to the other and now
// and then flips a bit, drops a byte, inserts one or garbles a burst.
//
// What happens to a byte follows only from the seed and the byte's place in
// its direction's stream, so a run can be repeated; the one thing timing
// decides is how far a burst reaches.  A burst lasts a span of line time,
// as noise on a real line does: the bytes on the line within a few
// milliseconds of its start.  The relay does not pace the bytes, so a byte
// counts as on the line when it came, or when the one before it was through
// at the line's speed if that is later: over a busy line a burst covers as
// many bytes as that speed carries in its span, the same for the same seed;
// over a quiet one (the few headers a receiver sends back) only the bytes
// that arrived within the span, whenever they came.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>

class NoisyLine {
public:
    // rate: the chance, per byte, that something happens to it.
    NoisyLine(double rate, unsigned seed) : rate_(rate)
    {
        for (int i = 0; i < 2; i++) {
            char name[128];
            if (openpty(&master_[i], &slave_[i], name, nullptr, nullptr) != 0)
                return;
            termios t;
            tcgetattr(slave_[i], &t);
            cfmakeraw(&t);
            tcsetattr(slave_[i], TCSANOW, &t);
            fcntl(master_[i], F_SETFL, O_NONBLOCK);
            (i == 0 ? a : b) = name;
        }
        dir_[0].from = master_[0];
        dir_[0].to = master_[1];
        dir_[1].from = master_[1];
        dir_[1].to = master_[0];
        dir_[0].key = mix(seed * 2);
        dir_[1].key = mix(seed * 2 + 1);
        thread_ = std::thread([this] { relay(); });
    }
    ~NoisyLine()
    {
        quit_ = true;
        if (thread_.joinable())
            thread_.join();
        // The slaves stay open until here, so neither end sees a hang-up
        // when the other closes.
        for (int i = 0; i < 2; i++) {
            close(master_[i]);
            close(slave_[i]);
        }
    }
    NoisyLine(const NoisyLine &) = delete;
    NoisyLine &operator=(const NoisyLine &) = delete;

    bool ok() const { return !a.empty() && !b.empty(); }
    // Things that happened to the bytes so far (a burst is one), from a to
    // b and from b to a.
    long damage(int direction) const { return dir_[direction].events; }

    std::string a, b;  // the slaves' paths: one end's port and the other's

private:
    using Clock = std::chrono::steady_clock;

    struct Direction {
        int from = -1, to = -1;
        uint64_t key = 0;         // the seed of this direction
        uint64_t place = 0;       // the next byte's place in the stream
        std::string pending;      // spoilt, not yet written
        Clock::time_point onLine;    // when the last byte was on the line
        Clock::time_point burstEnd;  // the noise lasts until then
        Clock::time_point stuck;  // since the far end last took bytes
        std::atomic<long> events{0};
    };

    // A well-mixed 64-bit function of x (splitmix64's finaliser).
    static uint64_t mix(uint64_t x)
    {
        x += 0x9e3779b97f4a7c15u;
        x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9u;
        x = (x ^ (x >> 27)) * 0x94d049bb133111ebu;
        return x ^ (x >> 31);
    }

    // The k-th random number of the byte at place in d's stream.
    static uint64_t draw(const Direction &d, uint64_t place, unsigned k) { return mix(d.key ^ mix(place * 4 + k)); }

    void spoil(Direction &d, unsigned char c, Clock::time_point now)
    {
        uint64_t at = d.place++;
        d.onLine = std::max(now, d.onLine + kByteTime);
        if (d.onLine < d.burstEnd) {
            d.pending += (char)draw(d, at, 0);
            return;
        }
        if ((double)(draw(d, at, 0) >> 11) * 0x1p-53 >= rate_) {
            d.pending += (char)c;
            return;
        }
        d.events++;
        uint64_t value = draw(d, at, 2);
        switch (draw(d, at, 1) % 8) {
        case 0: case 1: case 2: case 3:  // a flipped bit
            d.pending += (char)(c ^ (1u << (value % 8)));
            break;
        case 4:  // a lost byte
            break;
        case 5: case 6:  // a byte from nowhere
            d.pending += (char)c;
            d.pending += (char)value;
            break;
        default:  // a burst of noise: this byte and the line's next 0.7 to 11 ms
            d.burstEnd = d.onLine + kByteTime * (int)(8 + value % 120);
            d.pending += (char)value;
        }
    }

    void relay()
    {
        unsigned char buf[4096];
        while (!quit_) {
            pollfd p[2];
            for (int i = 0; i < 2; i++)
                p[i] = dir_[i].pending.empty() ? pollfd{dir_[i].from, POLLIN, 0}
                                                : pollfd{dir_[i].to, POLLOUT, 0};
            poll(p, 2, 20);
            for (int i = 0; i < 2; i++) {
                Direction &d = dir_[i];
                auto now = std::chrono::steady_clock::now();
                if (d.pending.empty()) {
                    ssize_t n = read(d.from, buf, sizeof buf);
                    for (ssize_t k = 0; k < n; k++)
                        spoil(d, buf[k], now);
                    d.stuck = now;
                } else {
                    ssize_t n = write(d.to, d.pending.data(), d.pending.size());
                    if (n > 0) {
                        d.pending.erase(0, (size_t)n);
                        d.stuck = now;
                    } else if (now - d.stuck > kDeaf) {
                        d.pending.clear();
                    }
                }
            }
        }
    }

    // A pty holds back a writer whose reader has stopped reading; a serial
    // line sends on regardless and the bytes are lost.  Bytes the far end
    // has not taken for this long are dropped.
    static constexpr std::chrono::milliseconds kDeaf{2000};
    // A byte's time on the line: ten bits at 115 200 bit/s.
    static constexpr std::chrono::nanoseconds kByteTime{86806};

    double rate_;
    int master_[2] = {-1, -1}, slave_[2] = {-1, -1};
    Direction dir_[2];
    std::atomic<bool> quit_{false};
    std::thread thread_;
};
