// SEALink against a peer of the tests' own (tests/sealink_peer.h) on the
// far end of a pseudo-terminal, both directions: file sizes around the
// block and the 255-block wrap of the number, CRC and checksum, the
// peer's window of one block or six, a lost block, a lost acknowledgement,
// a damaged check, noise, Stop; the Transfer menu; and our sender against
// our receiver from the command line.  Files are compared byte for byte.
#include "noisy_line.h"
#include "peer.h"
#include "sealink_peer.h"
#include "tests/ptyline.h"

#include "resources/ids.h"
#include "transfer/transfer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

const std::vector<size_t> kAllSizes = {0, 1, 127, 128, 129, 32640, 200000};

std::vector<slpeer::File> makeFiles(const std::vector<size_t> &sizes)
{
    std::vector<slpeer::File> files;
    for (size_t n : sizes)
        files.push_back({"f" + std::to_string(n) + ".bin", peer::randomBytes(n, (unsigned)n + 1)});
    return files;
}

enum class fault {
    none, lostBlock, lostAck, damagedCheck, stop,
    repeatedAck,  // an ACK comes twice: the second is for a block no longer on the line
    eotsInBlock,  // a block without its SOH, EOT EOT at the start of its data
    // The peer sender cancels, or falls silent, at a block, the name of
    // its file already taken by a file in the directory.
    cancelOver, silentOver,
};

struct Case {
    const char *name;
    bool weSend;
    std::vector<size_t> sizes;
    bool crc = true;     // the mode the receiver gets
    int window = 6;      // the peer's sending window
    int ackEvery = 1;    // the peer receiver acknowledges every n-th block
    fault f = fault::none;
    int at = 0;          // the data block the fault hits
    double noise = 0;    // a noisy line in place of the pty
    int silence = 30;    // seconds of a silent peer that end our side
};

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

const Case kCases[] = {
    {"SendAllSizesCrc", true, kAllSizes},
    {"SendAllSizesChecksum", true, kAllSizes, false},
    {"SendCumulativeAcks", true, {129, 32640}, true, 6, 3},
    {"SendLostBlock", true, {32640}, true, 6, 1, fault::lostBlock, 20},
    {"SendLostAck", true, {32640}, true, 6, 1, fault::lostAck, 20},
    {"SendDamagedCheck", true, {32640}, true, 6, 1, fault::damagedCheck, 20},
    {"SendRepeatedAck", true, {32640}, true, 6, 1, fault::repeatedAck, 20},
    {"SendNoise", true, {200000}, true, 6, 1, fault::none, 0, 1e-4},
    // Stop while the file goes: the peer pauses at block 200 for the
    // progress to show.
    {"SendStop", true, {200000}, true, 6, 1, fault::stop, 200},
    {"ReceiveAllSizesWindow6", false, kAllSizes},
    {"ReceiveAllSizesWindow1", false, kAllSizes, true, 1},
    {"ReceiveChecksum", false, {32640}, false},
    {"ReceiveLostBlock", false, {32640}, true, 6, 1, fault::lostBlock, 20},
    // The last block's acknowledgement: the peer sends it again.
    {"ReceiveLostAck", false, {32640}, true, 6, 1, fault::lostAck, 255},
    {"ReceiveDamagedCheck", false, {32640}, true, 6, 1, fault::damagedCheck, 20},
    {"ReceiveEotsInALostBlock", false, {32640}, true, 6, 1, fault::eotsInBlock, 20},
    {"ReceiveNoise", false, {200000}, true, 6, 1, fault::none, 0, 1e-4},
    {"ReceiveStop", false, {200000}, true, 6, 1, fault::stop, 200},
    {"ReceiveCancelledOverAFile", false, {32640}, true, 6, 1, fault::cancelOver, 2},
    {"ReceiveSilenceOverAFile", false, {32640}, true, 6, 1, fault::silentOver, 2, 0, 3},
};

class SEALinkPeer : public ::testing::TestWithParam<Case> {
protected:
    static void SetUpTestSuite()
    {
        WinInitialize(0);
        WinCreateMsgQueue(1, 0);
    }
};

// The far end's device: the pty master, or the noisy line's other end.
struct Line {
    explicit Line(double noise)
    {
        if (noise > 0) {
            noisy = std::make_unique<NoisyLine>(noise, 3);
            std::ofstream("ports.conf", std::ios::trunc) << "COM1 = " << noisy->a << "\n";
            fd = open(noisy->b.c_str(), O_RDWR | O_NOCTTY);
        } else {
            write_ports_conf({{1, &pty}});
            fd = pty.master;
        }
    }
    ~Line()
    {
        if (noisy)
            close(fd);
    }
    PtyLine pty;
    std::unique_ptr<NoisyLine> noisy;
    int fd = -1;
};

TEST_P(SEALinkPeer, FilesArriveWhole)
{
    const Case &c = GetParam();
    peer::Watchdog dog(110);
    fs::path dir = fs::current_path() / c.name;
    fs::remove_all(dir);
    fs::create_directories(dir / "src");
    fs::create_directories(dir / "in");
    const auto files = makeFiles(c.sizes);

    Line line(c.noise);
    ASSERT_GE(line.fd, 0);
    comport port;
    ASSERT_EQ(port.OpenComPort(0), 0);
    xfunattended u;
    u.silence = c.silence;
    u.dir = (dir / "in").string();
    for (const auto &f : files) {
        peer::writeFile((dir / "src" / f.name).string(), f.data);
        u.files.push_back((dir / "src" / f.name).string());
    }
    const bool over = c.f == fault::cancelOver || c.f == fault::silentOver;
    const fs::path existing = dir / "in" / files[0].name;
    if (over)
        peer::writeFile(existing.string(), "precious");
    if (c.f == fault::stop)
        u.progress = [](const xfprogress &p, bool) {
            if (p.bytes >= 20000)
                xfCancel();
        };

    slpeer::Wire wire(line.fd);
    slpeer::Result got;
    std::thread far([&] {
        if (c.weSend) {
            slpeer::ReceiveOptions o;
            o.crc = c.crc;
            o.ackEvery = c.ackEvery;
            for (auto [f, field] : {std::pair{fault::lostBlock, &o.ignoreBlock}, {fault::lostAck, &o.dropAck},
                                    {fault::damagedCheck, &o.damageBlock}, {fault::stop, &o.pauseAt},
                                    {fault::repeatedAck, &o.repeatAck}})
                if (c.f == f)
                    *field = c.at;
            got = slpeer::Receiver(wire, o).receive();
        } else {
            slpeer::SendOptions o;
            o.window = c.window;
            o.ignoreRequests = c.crc ? 0 : 3;
            for (auto [f, field] : {std::pair{fault::lostBlock, &o.dropBlock}, {fault::lostAck, &o.ignoreAck},
                                    {fault::damagedCheck, &o.damageBlock}, {fault::stop, &o.pauseAt},
                                    {fault::eotsInBlock, &o.headless}, {fault::cancelOver, &o.cancelAt},
                                    {fault::silentOver, &o.quitAt}})
                if (c.f == f)
                    *field = c.at;
            got = slpeer::Sender(wire, o).send(files);
        }
    });
    xfoutcome o = c.weSend ? SEALinkSend(1, HWND_DESKTOP, &port, &u) : SEALinkRecv(1, HWND_DESKTOP, &port, &u);
    far.join();
    port.CloseComPort();

    if (c.f == fault::stop) {
        EXPECT_EQ(o.result, xfresult::cancelled) << o.message;
        EXPECT_TRUE(got.cancelled) << got.why;
        EXPECT_EQ(got.why, c.weSend ? "cancelled by the sender" : "cancelled in the data");
        EXPECT_EQ(o.files, 0);
        EXPECT_TRUE(got.files.empty());
        EXPECT_LT(o.bytes, files[0].data.size());
        return;
    }
    if (over) {
        EXPECT_EQ(o.result, c.f == fault::cancelOver ? xfresult::cancelled : xfresult::failed) << o.message;
        EXPECT_EQ(o.message, c.f == fault::cancelOver
                                 ? "CANCELLED BY SENDER"
                                 : "Timed out: nothing from the peer for " + std::to_string(c.silence) + " seconds");
        EXPECT_EQ(o.files, 0);
        EXPECT_EQ(peer::readFile(existing.string()), "precious");
        EXPECT_EQ(std::distance(fs::directory_iterator(dir / "in"), {}), 1) << "no temporary left";
        return;
    }
    EXPECT_EQ(o.result, xfresult::succeeded) << o.message;
    EXPECT_EQ(o.files, (int)files.size());
    EXPECT_TRUE(got.ok) << got.why;
    if (c.weSend) {
        ASSERT_EQ(got.files.size(), files.size());
        for (size_t i = 0; i < files.size(); i++) {
            std::string upper = files[i].name;
            for (char &ch : upper)
                ch = (char)toupper((unsigned char)ch);
            EXPECT_EQ(got.files[i].name, upper);
            EXPECT_TRUE(got.files[i].data == files[i].data) << files[i].name;
        }
    } else {
        for (const auto &f : files)
            EXPECT_TRUE(peer::readFile((dir / "in" / f.name).string()) == f.data) << f.name;
        EXPECT_EQ(std::distance(fs::directory_iterator(dir / "in"), {}), (long)files.size());
    }
    if (c.f == fault::lostAck && !c.weSend) {
        EXPECT_GT(got.resent, 0) << "the peer sent the block again";
    }
    if (c.noise > 0) {
        EXPECT_GT(line.noisy->damage(c.weSend ? 0 : 1), 0) << "the seed spoilt nothing";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SEALinkPeer, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Block 0 of data.bin of 300 bytes: the size little-endian, the time
// stamp, the name in upper case, zeros elsewhere.
TEST_F(SEALinkPeer, HeaderLayout)
{
    peer::Watchdog dog(60);
    peer::writeFile("data.bin", std::string(300, 'x'));
    struct stat st;
    ASSERT_EQ(stat("data.bin", &st), 0);
    PtyLine pty;
    write_ports_conf({{1, &pty}});
    comport port;
    ASSERT_EQ(port.OpenComPort(0), 0);
    xfunattended u;
    u.files = {(fs::current_path() / "data.bin").string()};
    slpeer::Wire wire(pty.master);
    slpeer::Result got;
    std::thread far([&] { got = slpeer::Receiver(wire, {}).receive(); });
    xfoutcome o = SEALinkSend(1, HWND_DESKTOP, &port, &u);
    far.join();
    port.CloseComPort();
    EXPECT_EQ(o.result, xfresult::succeeded) << o.message;
    ASSERT_EQ(got.headers.size(), 1u);
    std::string want(128, '\0');
    want.replace(0, 4, "\x2c\x01\x00\x00", 4);
    for (int i = 0; i < 4; i++)
        want[4 + (size_t)i] = (char)((uint32_t)st.st_mtime >> (8 * i));
    want.replace(8, 8, "DATA.BIN");
    EXPECT_TRUE(got.headers[0] == want);
}

// The Transfer menu's SEALink commands, with the progress dialog's fields.
TEST(SEALinkMenu, SendAndReceiveShowTheirFields)
{
    peer::Watchdog dog(110);
    PtyLine pty;
    write_ports_conf({{1, &pty}});
    const auto files = makeFiles({1000});
    const fs::path home = fs::current_path();
    peer::writeFile((home / "menu.bin").string(), files[0].data);
    fs::create_directories(home / "menu_in");
    peer::Program prog;
    slpeer::Wire wire(pty.master);
    {
        slpeer::Result got;
        std::thread far([&] { got = slpeer::Receiver(wire, {}).receive(); });
        prog.transfer(IDM_SEND_SEALINK, {(home / "menu.bin").string()}, "", 15);
        far.join();
        EXPECT_TRUE(got.ok) << got.why;
        ASSERT_EQ(got.files.size(), 1u);
        EXPECT_TRUE(got.files[0].data == files[0].data);
        EXPECT_EQ(prog.field(XF_DIRECTION), "SEND");
        EXPECT_EQ(prog.field(XF_FILE), "MENU.BIN");
        EXPECT_EQ(prog.field(XF_CHECKMODE), "CRC");
        EXPECT_EQ(prog.field(XF_PKTSIZE), "128");
        EXPECT_EQ(prog.field(XF_BYTES), "1000");
        EXPECT_EQ(prog.field(XF_SIZE), "1000");
        EXPECT_EQ(prog.field(XF_FILECOUNT), "1");
        EXPECT_EQ(prog.field(XF_LASTMSG), "End of Transmission");
    }
    {
        slpeer::Result got;
        std::thread far([&] { got = slpeer::Sender(wire, {}).send(files); });
        prog.transfer(IDM_RECV_SEALINK, {}, (home / "menu_in").string(), 15);
        far.join();
        EXPECT_TRUE(got.ok) << got.why;
        EXPECT_TRUE(peer::readFile((home / "menu_in" / files[0].name).string()) == files[0].data);
        EXPECT_EQ(prog.field(XF_DIRECTION), "RECEIVE");
        EXPECT_EQ(prog.field(XF_FILE), files[0].name);
        EXPECT_EQ(prog.field(XF_CHECKMODE), "CRC");
        EXPECT_EQ(prog.field(XF_BYTES), "1000");
        EXPECT_EQ(prog.field(XF_SIZE), "1000");
        EXPECT_EQ(prog.field(XF_PKTCOUNT), "8");
        EXPECT_EQ(prog.field(XF_FILECOUNT), "1");
        EXPECT_EQ(prog.field(XF_LASTMSG), "END OF TRANSMISSION");
    }
}

// Our sender against our receiver, two programs from the command line
// over a socat pty pair: the whole batch, exit 0 at both ends.
TEST(SEALinkSelf, CommandLineBatch)
{
    peer::Watchdog dog(110);
    peer::Link link;
    ASSERT_TRUE(link.open());
    const auto files = makeFiles(kAllSizes);
    fs::create_directories(link.dir + "/src");
    fs::create_directories(link.dir + "/in");
    std::vector<std::string> send = {"--port", link.b, "--send", "sealink"};
    for (const auto &f : files) {
        peer::writeFile(link.dir + "/src/" + f.name, f.data);
        send.push_back(link.dir + "/src/" + f.name);
    }
    peer::Process rx, tx;
    ASSERT_TRUE(peer::startCorvane(rx, {"--port", link.a, "--receive", "sealink", "--dir", link.dir + "/in"},
                                   link.dir, link.dir + "/rx.log"));
    ASSERT_TRUE(peer::startCorvane(tx, send, link.dir, link.dir + "/tx.log"));
    EXPECT_EQ(tx.wait(60000), 0) << peer::readFile(link.dir + "/tx.log");
    EXPECT_EQ(rx.wait(20000), 0) << peer::readFile(link.dir + "/rx.log");
    for (const auto &f : files)
        EXPECT_TRUE(peer::readAnyCase(link.dir + "/in", f.name) == f.data) << f.name;
}

}  // namespace
