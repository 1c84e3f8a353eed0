// Transfers from the command line over a noisy line (a relay that flips,
// drops and inserts bytes and garbles bursts, the same damage for the same
// seed): each protocol, both directions, against lrzsz and against our own
// program.  However the noise falls, a run ends with the file whole and
// exit 0, or with exit 1 and no file counted as received.
#include "noise_matrix.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// The relay itself: damage at about the rate asked for, the same for the
// same seed, and none at rate 0.
TEST(NoisyLine, DamagesAtTheRateAndRepeatsPerSeed)
{
    const std::string sent = peer::randomBytes(400'000, 9);
    auto through = [&](double rate, unsigned seed, long *events) {
        NoisyLine line(rate, seed);
        EXPECT_TRUE(line.ok());
        int a = open(line.a.c_str(), O_RDWR | O_NOCTTY), b = open(line.b.c_str(), O_RDWR | O_NOCTTY);
        std::thread writer([&] {
            for (size_t at = 0; at < sent.size();) {
                ssize_t n = write(a, sent.data() + at, std::min<size_t>(4096, sent.size() - at));
                if (n > 0)
                    at += (size_t)n;
            }
        });
        std::string got;
        char buf[4096];
        for (;;) {
            pollfd p{b, POLLIN, 0};
            if (poll(&p, 1, 500) <= 0)
                break;
            ssize_t n = read(b, buf, sizeof buf);
            if (n <= 0)
                break;
            got.append(buf, (size_t)n);
        }
        writer.join();
        close(a);
        close(b);
        *events = line.damage(0);
        return got;
    };
    long events = 0, again = 0, none = 0;
    std::string first = through(1e-3, 4, &events);
    EXPECT_GT(events, 250);  // 400 expected
    EXPECT_LT(events, 550);
    EXPECT_NE(first, sent);
    EXPECT_TRUE(through(1e-3, 4, &again) == first);
    EXPECT_EQ(again, events);
    EXPECT_NE(through(1e-3, 5, &again), first);
    EXPECT_TRUE(through(0, 4, &none) == sent);
    EXPECT_EQ(none, 0);
}

class NoisyTransfer : public ::testing::TestWithParam<noise::Case> {};

TEST_P(NoisyTransfer, EndsWithTheFileOrAReportedFailure)
{
    const noise::Case &c = GetParam();
    peer::Watchdog dog(110);
    noise::Run r = noise::run(c, (fs::current_path() / noise::name(c)).string());
    EXPECT_GT(r.damage[1], 0) << "the seed spoilt nothing";
    EXPECT_EQ(r.fault(), "") << "sender " << r.sender << ":\n"
                             << peer::readFile(r.senderLog) << "receiver " << r.receiver << ":\n"
                             << peer::readFile(r.receiverLog);
}

INSTANTIATE_TEST_SUITE_P(Matrix, NoisyTransfer, ::testing::ValuesIn(noise::cases({1, 2})),
                         [](const auto &info) { return noise::name(info.param); });

}  // namespace
