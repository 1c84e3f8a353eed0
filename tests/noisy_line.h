// A serial line with noise on it: two pseudo-terminals, one for each end,
// joined by a thread that copies what each end sends to the other and now
// and then flips a bit, drops a byte, inserts one or garbles a burst.  The
// damage follows only from the seed and each byte's place in its
// direction's stream, so a run can be repeated.
#pragma once

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <random>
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
        dir_[0].rng.seed(seed * 2);
        dir_[1].rng.seed(seed * 2 + 1);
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
    // Spoilt bytes so far, from a to b and from b to a.
    long damage(int direction) const { return dir_[direction].events; }

    std::string a, b;  // the slaves' paths: one end's port and the other's

private:
    struct Direction {
        int from = -1, to = -1;
        std::mt19937_64 rng;
        std::string pending;  // spoilt, not yet written
        int burst = 0;        // bytes still to garble
        std::chrono::steady_clock::time_point stuck;  // since the far end last took bytes
        std::atomic<long> events{0};
    };

    void spoil(Direction &d, unsigned char c)
    {
        std::uniform_real_distribution<double> chance(0.0, 1.0);
        if (d.burst > 0) {
            d.burst--;
            d.pending += (char)d.rng();
            return;
        }
        if (chance(d.rng) >= rate_) {
            d.pending += (char)c;
            return;
        }
        d.events++;
        switch (d.rng() % 8) {
        case 0: case 1: case 2: case 3:  // a flipped bit
            d.pending += (char)(c ^ (1u << (d.rng() % 8)));
            break;
        case 4:  // a lost byte
            break;
        case 5: case 6:  // a byte from nowhere
            d.pending += (char)c;
            d.pending += (char)d.rng();
            break;
        default:  // a burst of noise over the next few bytes
            d.burst = 8 + (int)(d.rng() % 120);
            d.pending += (char)d.rng();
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
                        spoil(d, buf[k]);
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

    double rate_;
    int master_[2] = {-1, -1}, slave_[2] = {-1, -1};
    Direction dir_[2];
    std::atomic<bool> quit_{false};
    std::thread thread_;
};
