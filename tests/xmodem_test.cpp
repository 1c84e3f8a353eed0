// XModem and XModem-1K in the real program against lrzsz and against
// itself over a socat pty pair, files compared byte for byte.
#include "file_limit.h"
#include "peer.h"

#include "resources/ids.h"
#include "transfer/session.h"

#include <gtest/gtest.h>

namespace {

constexpr USHORT kSendX = IDM_SEND_XMODEM, kSend1K = IDM_SEND_XMODEM1K, kRecvX = IDM_RECV_XMODEM,
                 kRecv1K = IDM_RECV_XMODEM1K;
const std::string kData = peer::randomBytes(10000, 7);  // not a whole number of blocks

// XModem carries no length: the received file is the data followed by the
// last block's SUB filling, and whole blocks long.
void expectFilled(const std::string &got, const std::string &sent, size_t block)
{
    ASSERT_GE(got.size(), sent.size());
    EXPECT_EQ(got.substr(0, sent.size()), sent);
    EXPECT_EQ(got.size() % 128, 0u);
    EXPECT_LT(got.size() - sent.size(), block);
    EXPECT_EQ(got.find_first_not_of('\x1a', sent.size()), std::string::npos);
}

// One run: a fresh link, the data to send in dir/src.bin, dir/dst.bin for
// what arrives, and the program on COM1 (started once the link exists).
struct Session {
    Session() { peer::writeFile(src, kData); }
    peer::Watchdog dog{100};
    peer::Link link;
    bool ok = link.open();
    std::string src = link.dir + "/src.bin", dst = link.dir + "/dst.bin";
    peer::Program prog;
    peer::Process p;
};

struct PeerCase {
    const char *name;
    std::vector<std::string> argv;  // the lrzsz command, the file name last
    USHORT cmd;
    size_t block;
    const char *checkMode;
};

void PrintTo(const PeerCase &c, std::ostream *os)
{
    *os << c.name;
}

class XModemSx : public ::testing::TestWithParam<PeerCase> {};

TEST_P(XModemSx, PeerSends)
{
    const PeerCase &c = GetParam();
    Session s;
    ASSERT_TRUE(s.ok);
    std::vector<std::string> argv = c.argv;
    argv.push_back(s.src);
    ASSERT_TRUE(peer::startLrzsz(s.p, s.link, argv, s.link.dir));
    s.prog.transfer(c.cmd, {s.dst}, "", 12);
    EXPECT_EQ(s.p.wait(20000), 0) << peer::readFile(s.link.dir + "/" + argv[0] + ".log");
    EXPECT_EQ(transfer_mode, 0);
    EXPECT_EQ(s.prog.field(XF_LASTMSG), "END OF TRANSMISSION");
    EXPECT_EQ(s.prog.field(XF_DIRECTION), "RECEIVE");
    expectFilled(peer::readFile(s.dst), kData, c.block);
}

INSTANTIATE_TEST_SUITE_P(
    Sx, XModemSx,
    ::testing::Values(PeerCase{"X", {"sx"}, kRecvX, 128, "CRC"},
                      PeerCase{"X1K", {"sx", "-k"}, kRecv1K, 1024, "CRC"}),
    [](const auto &info) { return std::string(info.param.name); });

// A file that cannot take the data (here one past the process's file size
// limit, as on a full disk) ends the transfer as a failure, not only once
// the last bytes fail to reach it on closing.
TEST(XModemFull, WriteFailureIsReportedNotEndOfTransmission)
{
    peer::Watchdog dog(100);
    peer::Link link;
    ASSERT_TRUE(link.open());
    std::string src = link.dir + "/src.bin";
    peer::writeFile(src, kData.substr(0, 300));
    peer::Program prog;
    peer::Process p;
    ASSERT_TRUE(peer::startLrzsz(p, link, {"sx", src}, link.dir));
    {
        FileSizeLimit full(256);  // two of the three blocks fit
        ASSERT_TRUE(full.ok());
        prog.transfer(kRecvX, {link.dir + "/dst.bin"}, "", 12);
    }
    p.wait(20000);
    EXPECT_EQ(prog.field(XF_LASTMSG), "ABORT: Error writing file... ");
    EXPECT_EQ(peer::readFile(link.dir + "/dst.bin"), kData.substr(0, 256)) << "a new name keeps what came";
}

// Our sender to rx, asking with C for CRC or with NAK for the checksum.
class XModemRx : public ::testing::TestWithParam<PeerCase> {};

TEST_P(XModemRx, PeerReceives)
{
    const PeerCase &c = GetParam();
    Session s;
    ASSERT_TRUE(s.ok);
    std::vector<std::string> argv = c.argv;
    argv.push_back("dst.bin");  // rx refuses absolute paths
    ASSERT_TRUE(peer::startLrzsz(s.p, s.link, argv, s.link.dir));
    s.prog.transfer(c.cmd, {s.src}, "", 12);
    EXPECT_EQ(s.p.wait(20000), 0) << peer::readFile(s.link.dir + "/rx.log");
    EXPECT_EQ(s.prog.field(XF_LASTMSG), "End of Transmission");
    EXPECT_EQ(s.prog.field(XF_CHECKMODE), c.checkMode);
    EXPECT_EQ(s.prog.field(XF_ERRORS), "0");
    expectFilled(peer::readFile(s.dst), kData, c.block);
}

INSTANTIATE_TEST_SUITE_P(
    Rx, XModemRx,
    ::testing::Values(PeerCase{"XCrc", {"rx", "-c"}, kSendX, 128, "CRC"},
                      PeerCase{"XSum", {"rx"}, kSendX, 128, "Check Sum"},
                      PeerCase{"X1KCrc", {"rx", "-c"}, kSend1K, 1024, "CRC"},
                      PeerCase{"X1KSum", {"rx"}, kSend1K, 1024, "Check Sum"}),
    [](const auto &info) { return std::string(info.param.name); });

// Our sender against our receiver, the receiver running in a child program.
class XModemSelf : public ::testing::TestWithParam<PeerCase> {};

TEST_P(XModemSelf, OwnReceiverGetsTheFile)
{
    const PeerCase &c = GetParam();
    Session s;
    ASSERT_TRUE(s.ok);
    ASSERT_TRUE(peer::startSelf(s.p, s.link, "XModemChild.Side", c.cmd == kSendX ? kRecvX : kRecv1K,
                                s.dst, "", 12));
    s.prog.transfer(c.cmd, {s.src}, "", 12);
    EXPECT_EQ(s.p.wait(30000), 0) << peer::readFile(s.link.dir + "/self.log");
    EXPECT_EQ(s.prog.field(XF_LASTMSG), "End of Transmission");
    EXPECT_EQ(s.prog.field(XF_CHECKMODE), c.checkMode);
    std::string got = peer::readFile(s.dst);
    expectFilled(got, kData, c.block);
    EXPECT_EQ(got.size() % c.block, 0u) << "our sender fills its own block size";
    EXPECT_NE(peer::readFile(s.link.dir + "/self.log").find("peer last message: END OF TRANSMISSION"),
              std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Self, XModemSelf,
    ::testing::Values(PeerCase{"X", {}, kSendX, 128, "CRC"},
                      PeerCase{"X1K", {}, kSend1K, 1024, "CRC"}),
    [](const auto &info) { return std::string(info.param.name); });

// The far end of XModemSelf; nothing in an ordinary run.
TEST(XModemChild, Side)
{
    if (!peer::runChildIfAsked())
        GTEST_SKIP() << "runs only as the far end of a link";
}

}  // namespace
