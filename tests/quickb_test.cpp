// CIS QuickB against a B+ host of our own (tests/bplus_host.h) on the far
// end of a socat pty pair: both directions, the checks, send-ahead, block
// sizes, faults, noise, aborts from either side, the menu and the command
// line.
#include "bplus_host.h"
#include "noisy_line.h"
#include "peer.h"

#include "resources/ids.h"
#include "shell/cli.h"
#include "transfer/transfer.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace {

const std::string kTheirParams{1, 1, 8, 1, 1};  // the terminal's + packet after its type

// The host's own checks agree with the worked examples of the protocol.
TEST(QuickBHost, ChecksMatchTheirDefinitions)
{
    EXPECT_EQ(bplus::checksum(bplus::checksum(0, 0x80), 0x80), 0x81u);
    EXPECT_EQ(bplus::checksum(bplus::checksum(0, 0xff), 0x01), 0x01u);
    unsigned reg = 0xffff;
    for (char c : std::string("123456789"))
        reg = bplus::crc(reg, (unsigned char)c);
    EXPECT_EQ(reg, 0x29b1u);
}

class QuickBLink : public peer::LinkedPort {
protected:
    void SetUp() override
    {
        LinkedPort::SetUp();
        if (HasFatalFailure())
            return;
        dir = link.dir + "/files";
        fs::create_directories(dir);
        u.dir = dir;
        u.silence = 30;
    }

    // One run of ours against the host on tty (the link's far end unless
    // given).
    xfoutcome run(const bplus::HostConfig &cfg, bplus::HostResult *r, const std::string &tty = "")
    {
        bplus::Host host(tty.empty() ? link.b : tty, cfg);
        xfoutcome o = QuickBSlave(1, HWND_DESKTOP, &port, &u);
        *r = host.wait();
        return o;
    }

    peer::Watchdog dog{110};
    std::string dir;
    xfunattended u;
};

struct Case {
    std::string name;
    char direction;
    size_t size;
    bool crc = true, sendAhead = true;
    int units = 8;
    int losePacket = -1, loseAck = -1, damageCheck = -1;
    bool plainB = false;
    int oversizeAt = -1;
};

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

class QuickBTransfer : public QuickBLink, public ::testing::WithParamInterface<Case> {};

// The file arrives byte for byte, the faults recovered on the way.
TEST_P(QuickBTransfer, FileGoesThroughWhole)
{
    const Case &c = GetParam();
    std::string data = peer::randomBytes(c.size, (unsigned)c.size + 7);
    bplus::HostConfig cfg;
    cfg.direction = c.direction;
    cfg.crc = c.crc;
    cfg.sendAhead = c.sendAhead;
    cfg.blockUnits = c.units;
    cfg.losePacket = c.losePacket;
    cfg.loseAck = c.loseAck;
    cfg.damageCheck = c.damageCheck;
    cfg.plainB = c.plainB;
    cfg.oversizeAt = c.oversizeAt;
    if (c.direction == 'D')
        cfg.data = data;
    else
        peer::writeFile(dir + "/" + cfg.name, data);
    bplus::HostResult r;
    xfoutcome o = run(cfg, &r);
    EXPECT_TRUE(r.ok) << r.why;
    EXPECT_EQ(r.faults, (c.losePacket >= 0) + (c.loseAck >= 0) + (c.damageCheck >= 0) + (c.oversizeAt >= 0));
    EXPECT_EQ(r.termParams, kTheirParams);
    EXPECT_EQ(o.result, xfresult::succeeded) << o.message;
    EXPECT_EQ(o.message, "Transfer successfully completed!");
    EXPECT_EQ(o.files, 1);
    EXPECT_EQ(o.bytes, c.size);
    if (c.direction == 'D')
        EXPECT_TRUE(peer::readFile(dir + "/" + cfg.name) == data);
    else
        EXPECT_TRUE(r.data == data) << r.data.size() << " bytes of " << c.size;
}

std::vector<Case> cases()
{
    std::vector<Case> v;
    static const struct { const char *name; size_t size; } sizes[] = {
        {"Empty", 0}, {"One", 1}, {"S127", 127}, {"S128", 128}, {"S129", 129},
        {"S32640", 32640}, {"S200000", 200000},
    };
    auto add = [&](std::string name, Case c) {
        c.name = std::move(name);
        v.push_back(c);
    };
    for (char d : {'D', 'U'}) {
        std::string way = d == 'D' ? "Down" : "Up";
        for (const auto &s : sizes)
            add(way + s.name, Case{"", d, s.size});
        for (bool crc : {true, false})
            for (bool sa : {true, false})
                for (int units : {1, 4, 8})
                    add(way + (crc ? "Crc" : "Sum") + (sa ? "Ahead" : "Stepwise") + std::to_string(units * 128),
                        Case{"", d, 3000, crc, sa, units});
        add(way + "PlainBAfterEnq", Case{"", d, 3000, true, true, 8, -1, -1, -1, true});
        add(way + "BlockSize0Means512", Case{"", d, 3000, true, true, 0});
        for (bool sa : {true, false}) {
            std::string mode = sa ? "Ahead" : "Stepwise";
            add(way + "LostPacket" + mode, Case{"", d, 20000, true, sa, 8, 3});
            add(way + "LostAck" + mode, Case{"", d, 20000, true, sa, 8, -1, 3});
            add(way + "DamagedCheck" + mode, Case{"", d, 20000, false, sa, 8, -1, -1, 3});
        }
    }
    // A packet past the agreed 128 bytes is a bad one, not data.
    add("DownOversizePacket", Case{"", 'D', 3000, true, true, 1, -1, -1, -1, false, 3});
    return v;
}

INSTANTIATE_TEST_SUITE_P(Host, QuickBTransfer, ::testing::ValuesIn(cases()),
                         [](const auto &info) { return info.param.name; });

// Noise on the line at 1e-4 a byte, both ways: the file arrives whole.
TEST_F(QuickBLink, NoisyLineDeliversTheFile)
{
    const std::string data = peer::randomBytes(200000, 21);
    peer::writeFile(dir + "/NOISY.BIN", data);
    for (char d : {'D', 'U'}) {
        SCOPED_TRACE(d == 'D' ? "download" : "upload");
        NoisyLine line(1e-4, d == 'D' ? 5u : 6u);
        ASSERT_TRUE(line.ok());
        port.CloseComPort();
        ASSERT_EQ(port.OpenDevice(line.a), 0);
        bplus::HostConfig cfg;
        cfg.direction = d;
        cfg.name = d == 'D' ? "DOWN.BIN" : "NOISY.BIN";
        cfg.data = data;
        bplus::HostResult r;
        xfoutcome o = run(cfg, &r, line.b);
        // The data's direction: toward us in a download.
        long spoilt = line.damage(d == 'D' ? 1 : 0);
        EXPECT_GE(spoilt, 5);
        fprintf(stderr, "%c: %ld spoilt in the data's direction, %ld the other way, %.2f s\n", d, spoilt,
                line.damage(d == 'D' ? 0 : 1), r.seconds);
        EXPECT_EQ(o.result, xfresult::succeeded) << o.message;
        EXPECT_TRUE(r.ok) << r.why;
        if (d == 'D')
            EXPECT_TRUE(peer::readFile(dir + "/DOWN.BIN") == data);
        else
            EXPECT_TRUE(r.data == data);
        port.CloseComPort();
    }
}

// The host's F A, and Stop on our side, end the transfer either way as
// cancelled; a download stopped keeps what came, never more, and only
// where no file had its name: one that had stays as it was.
TEST_F(QuickBLink, AbortFromEitherSideEndsAsCancelled)
{
    const std::string data = peer::randomBytes(200000, 4);
    peer::writeFile(dir + "/UP.BIN", data);
    const struct {
        const char *what;
        char direction;
        bool hostAborts;  // else Stop here
        const char *message;
        const char *existing = nullptr;  // DOWN.BIN before the run
    } cases[] = {
        {"host aborts a download", 'D', true, "** Failure packet received...aborting **"},
        {"host aborts a download over a file", 'D', true, "** Failure packet received...aborting **", "precious"},
        {"host aborts an upload", 'U', true, "** Failure packet received...aborting **"},
        {"Stop in a download", 'D', false, "** Failed to receive packet...aborting **"},
        {"Stop in an upload", 'U', false, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(dir + "/DOWN.BIN");
        if (c.existing)
            peer::writeFile(dir + "/DOWN.BIN", c.existing);
        bplus::HostConfig cfg;
        cfg.direction = c.direction;
        cfg.name = c.direction == 'D' ? "DOWN.BIN" : "UP.BIN";
        cfg.data = data;
        if (c.hostAborts)
            cfg.abortAt = 5;
        else  // Stop, as Ctrl+C gives it, from the host's thread
            cfg.atData = [](int n) {
                if (n == 5)
                    xfCancel();
            };
        bplus::HostResult r;
        xfoutcome o = run(cfg, &r);
        EXPECT_EQ(o.result, xfresult::cancelled) << o.message;
        EXPECT_EQ(o.files, 0);
        EXPECT_EQ(o.message, c.message);
        EXPECT_FALSE(r.ok);
        if (c.hostAborts)
            EXPECT_TRUE(r.aborted) << r.why;
        else
            EXPECT_TRUE(r.terminalLeft) << r.why;
        if (c.existing) {
            EXPECT_EQ(peer::readFile(dir + "/DOWN.BIN"), c.existing);
        } else if (c.direction == 'D') {
            std::string got = peer::readFile(dir + "/DOWN.BIN");
            EXPECT_LT(got.size(), data.size());
            EXPECT_TRUE(got == data.substr(0, got.size()));
        }
        for (const auto &e : fs::directory_iterator(dir))
            EXPECT_TRUE(e.path().filename() == "UP.BIN" || e.path().filename() == "DOWN.BIN")
                << e.path() << " left behind";
    }
}

struct Request {
    const char *what;
    char direction, type;
    std::string name;
    char failure;       // 0: it goes through
    const char *lands;  // a download's file, under the directory
};

void PrintTo(const Request &r, std::ostream *os)
{
    *os << r.what;
}

class QuickBRequest : public QuickBLink, public ::testing::WithParamInterface<Request> {};

// What the host asks for that cannot be done gets a failure packet with
// its reason: N for what is not understood, E for a file that cannot be
// had.  Names are taken by their last component, and an upload reads only
// a regular file of the directory.
TEST_P(QuickBRequest, IsMetOrGetsAFailurePacket)
{
    const Request &c = GetParam();
    fs::create_directories(link.dir + "/outside");
    peer::writeFile(link.dir + "/outside/secret", "secret");
    peer::writeFile(link.dir + "/secret", "secret");
    fs::create_symlink(link.dir + "/outside/secret", dir + "/link");
    fs::create_directories(dir + "/sub");
    u.silence = 3;  // the run waits on after a refusal; the host has gone
    bplus::HostConfig cfg;
    cfg.direction = c.direction;
    cfg.fileType = c.type;
    cfg.name = c.name;
    cfg.data = "line one\r\nline two\n\x1a";
    bplus::HostResult r;
    xfoutcome o = run(cfg, &r);
    EXPECT_EQ(r.failure, c.failure) << r.why;
    EXPECT_EQ(o.result, c.failure ? xfresult::failed : xfresult::succeeded) << o.message;
    if (c.lands) {
        EXPECT_EQ(peer::readFile(dir + "/" + c.lands), cfg.data);
    }
    EXPECT_EQ(peer::readFile(link.dir + "/outside/secret"), "secret");
    EXPECT_FALSE(fs::exists(fs::path(link.dir).parent_path() / "X.TXT"));
}

INSTANTIATE_TEST_SUITE_P(
    Host, QuickBRequest,
    ::testing::Values(Request{"UnknownDirection", 'X', 'B', "A.BIN", 'N', nullptr},
                      Request{"UnknownFileType", 'D', 'Q', "A.BIN", 'N', nullptr},
                      Request{"NameTooLong", 'D', 'B', std::string(255, 'n'), 'N', nullptr},
                      Request{"UploadOutOfTheDirectory", 'U', 'B', "../secret", 'E', nullptr},
                      Request{"UploadThroughALink", 'U', 'B', "link", 'E', nullptr},
                      Request{"UploadOfADirectory", 'U', 'B', "sub", 'E', nullptr},
                      Request{"UploadOfAMissingFile", 'U', 'B', "none", 'E', nullptr},
                      Request{"DownloadNamedIntoAParent", 'D', 'B', "..\\..\\X.TXT", 0, "X.TXT"},
                      Request{"DownloadThroughALink", 'D', 'B', "link", 'E', nullptr},
                      Request{"AsciiDownloadByteForByte", 'D', 'A', "C:TEXT.TXT", 0, "TEXT.TXT"}),
    [](const auto &info) { return std::string(info.param.what); });

// Both CIS QuickB menu items run the same host-directed transfer in the
// real program, the progress dialog showing its fields.
TEST(QuickBMenu, BothItemsDoWhatTheHostAsks)
{
    peer::Watchdog dog(110);
    peer::Link link;
    ASSERT_TRUE(link.open());
    std::string dir = link.dir + "/files";
    fs::create_directories(dir);
    std::string data = peer::randomBytes(20000, 3);
    peer::writeFile(dir + "/MENU.BIN", data);
    peer::Program prog;
    {
        bplus::HostConfig cfg;
        cfg.name = "C:\\CIS\\GOT.BIN";
        cfg.data = data;
        bplus::Host host(link.b, cfg);
        prog.transfer(IDM_RECV_QUICKB, {}, dir, 18);
        EXPECT_TRUE(host.wait().ok) << host.wait().why;
        EXPECT_TRUE(peer::readFile(dir + "/GOT.BIN") == data);
        EXPECT_EQ(prog.field(1050), "RECEIVE");
        EXPECT_EQ(prog.field(1000), "C:\\CIS\\GOT.BIN");
        EXPECT_EQ(prog.field(1002), "Binary");
        EXPECT_EQ(prog.field(1003), "CRC-16");
        EXPECT_EQ(prog.field(1001), "20000");
        EXPECT_EQ(prog.field(1007), "0");
        EXPECT_EQ(prog.field(1008), "Transfer successfully completed!");
    }
    {
        bplus::HostConfig cfg;
        cfg.direction = 'U';
        cfg.fileType = 'A';
        cfg.crc = false;
        cfg.name = "MENU.BIN";
        bplus::Host host(link.b, cfg);
        prog.transfer(IDM_SEND_QUICKB, {}, dir, 18);
        EXPECT_TRUE(host.wait().ok) << host.wait().why;
        EXPECT_TRUE(host.wait().data == data);
        EXPECT_EQ(prog.field(1050), "SEND");
        EXPECT_EQ(prog.field(1002), "ASCII");
        EXPECT_EQ(prog.field(1003), "Check Sum");
        EXPECT_EQ(prog.field(1001), "20000 of 20000 bytes");
        EXPECT_EQ(prog.field(1008), "Transfer successfully completed!");
    }
}

TEST(QuickBCommandLine, BplusTakesADirectoryAndNoFile)
{
    std::string here = fs::current_path().string();
    const struct {
        std::vector<std::string> args;
        bool ok;
    } cases[] = {
        {{"--port", "COM1", "--bplus"}, true},
        {{"--port", "COM1", "--bplus", "--dir", here}, true},
        {{"--port", "COM1", "--bplus", "FILE"}, false},
        {{"--port", "COM1", "--bplus", "--dir", here + "/none"}, false},
        {{"--port", "COM1", "--bplus", "--receive", "zmodem"}, false},
        {{"--port", "COM1", "--send", "bplus", "x"}, false},
    };
    for (const auto &c : cases) {
        cli_options o;
        std::string error;
        EXPECT_EQ(cli_parse(c.args, &o, &error), c.ok) << c.args.back() << ": " << error;
    }
}

// The command line answers the host in --dir and ends with the statuses
// of the other transfers.
TEST(QuickBCommandLine, RunsWhatTheHostAsksInTheDirectory)
{
    peer::Watchdog dog(110);
    peer::Link link;
    ASSERT_TRUE(link.open());
    std::string dir = link.dir + "/files";
    fs::create_directories(dir);
    std::string data = peer::randomBytes(50000, 8);
    peer::writeFile(dir + "/UP.BIN", data);
    peer::writeFile(link.dir + "/OUT.BIN", data);
    const struct {
        const char *what;
        char direction;
        const char *name;
        int abortAt;
        int status;
    } cases[] = {
        {"download", 'D', "../DOWN.BIN", -1, CLI_SUCCEEDED},
        {"upload", 'U', "UP.BIN", -1, CLI_SUCCEEDED},
        {"host abort", 'D', "GONE.BIN", 10, CLI_FAILED},
        {"upload out of the directory", 'U', "../OUT.BIN", -1, CLI_FAILED},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        bplus::HostConfig cfg;
        cfg.direction = c.direction;
        cfg.name = c.name;
        cfg.data = data;
        cfg.abortAt = c.abortAt;
        bplus::Host host(link.b, cfg);
        peer::Process p;
        ASSERT_TRUE(peer::startCorvane(p, {"--port", link.a, "--bplus", "--dir", dir, "--timeout", "3"},
                                       link.dir, link.dir + "/corvane.log"));
        EXPECT_EQ(p.wait(60000), c.status) << peer::readFile(link.dir + "/corvane.log");
        const bplus::HostResult &r = host.wait();
        EXPECT_EQ(r.ok, c.status == CLI_SUCCEEDED) << r.why;
        if (c.direction == 'U' && r.ok) {
            EXPECT_TRUE(r.data == data);
        }
    }
    EXPECT_TRUE(peer::readFile(dir + "/DOWN.BIN") == data);
    EXPECT_FALSE(fs::exists(link.dir + "/DOWN.BIN"));
}

}  // namespace
