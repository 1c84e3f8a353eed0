// YModem batch and YModem-G in the real program against lrzsz and against
// itself over a socat pty pair: names, sizes and contents of every file.
#include "peer.h"

#include "resources/ids.h"
#include "transfer/session.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

constexpr USHORT kSendY = IDM_SEND_YMODEM, kSendG = IDM_SEND_YMODEMG, kRecvY = IDM_RECV_YMODEM,
                 kRecvG = IDM_RECV_YMODEMG;
const std::string kRandom = peer::randomBytes(100000, 11);

// Two files to send, an empty one and 100 000 random bytes, in dir/out.
struct Batch {
    explicit Batch(const std::string &dir) : out(dir + "/out")
    {
        fs::create_directories(out);
        peer::writeFile(out + "/empty.bin", "");
        peer::writeFile(out + "/random.bin", kRandom);
    }
    std::string out;
};

std::string madeDir(const std::string &dir)
{
    fs::create_directories(dir);
    return dir;
}

// One run: a fresh link, the batch to send in dir/out, an empty receive
// directory dir/in, and the program on COM1 (started once the link exists).
struct Session {
    peer::Watchdog dog{110};
    peer::Link link;
    bool ok = link.open();
    Batch batch{link.dir};
    std::string in = madeDir(link.dir + "/in");
    peer::Program prog;
    peer::Process p;
};

// The two files of the batch arrived under these names, intact.
void expectBatch(const std::string &empty, const std::string &random)
{
    ASSERT_TRUE(fs::exists(empty)) << empty;
    EXPECT_EQ(fs::file_size(empty), 0u);
    EXPECT_TRUE(peer::readFile(random) == kRandom) << random << " differs";
}

struct SbCase {
    const char *name;
    std::vector<std::string> argv;
    USHORT cmd;
    ULONG progress;
};

void PrintTo(const SbCase &c, std::ostream *os)
{
    *os << c.name;
}

class YModemSb : public ::testing::TestWithParam<SbCase> {};

TEST_P(YModemSb, PeerSendsTwoFiles)
{
    const SbCase &c = GetParam();
    Session s;
    ASSERT_TRUE(s.ok);
    std::vector<std::string> argv = c.argv;
    argv.insert(argv.end(), {"empty.bin", "random.bin"});
    ASSERT_TRUE(peer::startLrzsz(s.p, s.link, argv, s.batch.out));
    s.prog.transfer(c.cmd, {}, s.in, c.progress);
    EXPECT_EQ(s.p.wait(30000), 0) << peer::readFile(s.link.dir + "/sb.log");
    EXPECT_EQ(transfer_mode, 0);
    EXPECT_EQ(s.prog.field(XF_LASTMSG), "END OF TRANSMISSION");
    expectBatch(s.in + "/empty.bin", s.in + "/random.bin");
    EXPECT_EQ(std::distance(fs::directory_iterator(s.in), {}), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Sb, YModemSb,
    ::testing::Values(SbCase{"Y128", {"sb"}, kRecvY, 13}, SbCase{"Y1K", {"sb", "-k"}, kRecvY, 13},
                      SbCase{"G1K", {"sb", "-k"}, kRecvG, 13}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(YModemRb, PeerReceivesTwoFiles)
{
    Session s;
    ASSERT_TRUE(s.ok);
    // Block 0 carries the modification time, which rb gives the file.
    const auto mtime = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    fs::last_write_time(s.batch.out + "/random.bin", mtime);
    ASSERT_TRUE(peer::startLrzsz(s.p, s.link, {"rb"}, s.in));
    s.prog.transfer(kSendY, {s.batch.out + "/empty.bin", s.batch.out + "/random.bin"}, "", 13);
    EXPECT_EQ(s.p.wait(30000), 0) << peer::readFile(s.link.dir + "/rb.log");
    EXPECT_EQ(s.prog.field(XF_FILECOUNT), "3") << "two files and the end-of-batch header";
    // The names go out upper-cased; rb lower-cases some of them (not always
    // the same ones), so either spelling counts.
    auto named = [&](const std::string &upper, const std::string &lower) {
        return fs::exists(s.in + "/" + upper) ? s.in + "/" + upper : s.in + "/" + lower;
    };
    expectBatch(named("EMPTY.BIN", "empty.bin"), named("RANDOM.BIN", "random.bin"));
    EXPECT_EQ(std::distance(fs::directory_iterator(s.in), {}), 2);
    auto got = fs::last_write_time(named("RANDOM.BIN", "random.bin"));
    EXPECT_LT(std::chrono::abs(got - mtime), std::chrono::seconds(2));
}

// Our batch senders against our receivers, the receiver in a child program.
struct SelfCase {
    const char *name;
    USHORT send, recv;
    const char *senderLast;
};

void PrintTo(const SelfCase &c, std::ostream *os)
{
    *os << c.name;
}

class YModemSelf : public ::testing::TestWithParam<SelfCase> {};

TEST_P(YModemSelf, OwnReceiverGetsBothFiles)
{
    const SelfCase &c = GetParam();
    Session s;
    ASSERT_TRUE(s.ok);
    ASSERT_TRUE(peer::startSelf(s.p, s.link, "YModemChild.Side", c.recv, "", s.in, 13));
    s.prog.transfer(c.send, {s.batch.out + "/empty.bin", s.batch.out + "/random.bin"}, "", 13);
    EXPECT_EQ(s.p.wait(40000), 0) << peer::readFile(s.link.dir + "/self.log");
    EXPECT_EQ(s.prog.field(XF_LASTMSG), c.senderLast);
    EXPECT_NE(peer::readFile(s.link.dir + "/self.log").find("peer last message: END OF TRANSMISSION"),
              std::string::npos);
    expectBatch(s.in + "/EMPTY.BIN", s.in + "/RANDOM.BIN");
}

INSTANTIATE_TEST_SUITE_P(
    Self, YModemSelf,
    ::testing::Values(SelfCase{"Y", kSendY, kRecvY, "Resending Header..."},
                      // The receiver's closing CANs end the last header phase.
                      SelfCase{"G", kSendG, kRecvG, "CANCELLED by Receiver"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(YModemChild, Side)
{
    if (!peer::runChildIfAsked())
        GTEST_SKIP() << "runs only as the far end of a link";
}

// Names a sender offers with directory parts land under their last
// component in the chosen directory; a symbolic link there is not followed.
TEST(YModemNames, ReceivedFilesStayInTheChosenDirectory)
{
    peer::Watchdog dog(110);
    peer::Link link;
    ASSERT_TRUE(link.open());
    std::string deep = link.dir + "/d1/d2/d3";
    fs::create_directories(deep);
    peer::writeFile(link.dir + "/d1/x", "dot-dot x");
    peer::writeFile(link.dir + "/passwd", "not the system's");
    std::string in = link.dir + "/d1/d2/d3/in";
    fs::create_directories(in);
    peer::Program prog;
    peer::Process p;
    // sb -f sends the names as given on its command line.
    ASSERT_TRUE(peer::startLrzsz(p, link, {"sb", "-f", "../../x", link.dir + "/passwd"}, deep));
    prog.transfer(kRecvY, {}, in, 13);
    EXPECT_EQ(p.wait(30000), 0) << peer::readFile(link.dir + "/sb.log");
    EXPECT_EQ(peer::readFile(in + "/x"), "dot-dot x");
    EXPECT_EQ(peer::readFile(in + "/passwd"), "not the system's");
    EXPECT_EQ(std::distance(fs::directory_iterator(in), {}), 2);
    EXPECT_EQ(peer::readFile(link.dir + "/d1/x"), "dot-dot x");
}

TEST(YModemNames, AnExistingLinkIsNotFollowed)
{
    Session s;
    ASSERT_TRUE(s.ok);
    peer::writeFile(s.link.dir + "/precious", "keep");
    fs::create_symlink(s.link.dir + "/precious", s.in + "/random.bin");
    ASSERT_TRUE(peer::startLrzsz(s.p, s.link, {"sb", "random.bin"}, s.batch.out));
    s.prog.transfer(kRecvY, {}, s.in, 13);
    s.p.wait(30000);  // sb fails: the receiver cancels
    EXPECT_EQ(s.prog.field(XF_LASTMSG), "FATAL: Couldn't open random.bin");
    EXPECT_EQ(peer::readFile(s.link.dir + "/precious"), "keep");
    EXPECT_TRUE(fs::is_symlink(s.in + "/random.bin"));
}

}  // namespace
