// Kermit: the packet layer (checks, Send-Init, prefixing, framing and the
// packet reader's limits), and the real protocol against C-Kermit over
// socat pty pairs in both directions, unattended and from the Transfer
// menu.
#include "noisy_line.h"
#include "peer.h"

#include "resources/ids.h"
#include "transfer/kermit_packet.h"
#include "transfer/transfer.h"

#include <gtest/gtest.h>

#include <poll.h>

namespace fs = std::filesystem;

namespace {

// ---- packet layer ---------------------------------------------------------------

kparams basic(char qbin = ' ', char rept = ' ')
{
    kparams p;
    p.QBIN = qbin;
    p.REPT = rept;
    return p;
}

TEST(KermitCheck, ThreeBlockChecksOfKnownPackets)
{
    struct Case {
        std::string body;  // LEN to the end of DATA
        char chkt;
        std::string check;
    };
    const Case cases[] = {
        // C-Kermit's own Send-Init and an acknowledgement of it, as it sent them.
        {"9 S~/ @-#Y3~^>J)0___B\"U1@", '1', ";"},
        {"%!Y", '3', ",\\I"},
        // 0x25 + 0x21 + 0x59 = 159: 2 and 31.
        {"%!Y", '2', "\"?"},
        // CRC-16/KERMIT of "123456789" is 0x2189: 2, 6, 9.
        {"123456789", '3', "\"&)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(kcheck(c.body.data(), c.body.size(), c.chkt), c.check) << c.body << " " << c.chkt;
}

TEST(KermitSendInit, BasicOfferIsTheBasicBytesAndLongPacketsAddCapabilities)
{
    kparams p;
    p.MAXL = 94;
    p.REPT = '~';
    p.CHKT = '3';
    EXPECT_EQ(kinitdata(p, false, koffer{}), "~% @-# 3~    ");
    p.QBIN = '&';
    EXPECT_EQ(kinitdata(p, false, koffer{}), "~% @-#&3~    ");
    // Long packets: CAPAS 2, window 0, 9024 = 94 * 95 + 94.
    EXPECT_EQ(kinitdata(p, false, koffer{true, KLONGMAX}), "~% @-#&3~\" ~~");
    EXPECT_EQ(kinitdata(p, false, koffer{true, KLONGMAX, true}), "~% @-#&3~* ~~") << "and attributes: CAPAS 10";
    EXPECT_EQ(kinitdata(p, false, koffer{true, KLONGMAX, true, 30}), "~% @-#&3~.>~~") << "and windows: 14, 30";
    // A receiver answering sends a space QBIN as N.
    p.QBIN = ' ';
    EXPECT_EQ(kinitdata(p, true, koffer{}).substr(6, 1), "N");
}

TEST(KermitSendInit, PeerFieldsAreTakenByTheirRules)
{
    struct Case {
        const char *name;
        std::string peer;
        int word;
        bool sender;
        koffer offer;
        int maxl, time;
        char qbin, chkt, rept;
        int maxlx;
    };
    const koffer none{}, longs{true, KLONGMAX};
    const Case cases[] = {
        {"no CHKT field: check 1", "~% @-#Y", 8, true, none, 80, 5, ' ', '1', ' ', 0},
        {"CHKT 3, repeats", "^% @-#N3~", 8, true, none, 62, 5, ' ', '3', '~', 0},
        {"Y on a 7-bit line", "~% @-#Y2", 7, true, none, 80, 5, '&', '2', ' ', 0},
        {"blank MAXL and TIME keep theirs", "  ", 8, false, none, 80, 5, ' ', '1', ' ', 0},
        {"unknown check type kept out", "~/ @-#&9~", 8, false, none, 80, 15, '&', '1', '~', 0},
        {"long packets, C-Kermit's offer", "~/ @-#Y3~^>J)0___B\"U1@", 8, false, longs, 80, 15, ' ', '3', '~', 3999},
        {"long packets without a length", "~/ @-#Y3~\"", 8, true, longs, 80, 15, ' ', '3', '~', KLONGDEFAULT},
        {"long packets not offered by us", "~/ @-#Y3~^>J)", 8, true, none, 80, 15, ' ', '3', '~', 0},
        {"continued CAPAS", "~/ @-#Y3~#  ~~", 8, true, longs, 80, 15, ' ', '3', '~', KLONGMAX},
    };
    // Windows: the smaller of the two counts, when both offer them.
    const struct { const char *name; std::string peer; int offered, window; } windows[] = {
        {"C-Kermit's 30", "~/ @-#Y3~^>J)", 30, 30},
        {"ours smaller", "~/ @-#Y3~^>J)", 8, 8},
        {"not offered by the peer", "~/ @-#Y3~*>J)", 30, 1},
        {"not offered by us", "~/ @-#Y3~^>J)", 0, 1},
    };
    for (const auto &w : windows) {
        kparams p;
        kparseinit(p, w.peer.data(), (int)w.peer.size(), 8, true, koffer{true, KLONGMAX, true, w.offered});
        EXPECT_EQ(p.WINDO, w.window) << w.name;
    }
    for (const Case &c : cases) {
        kparams p;
        kparseinit(p, c.peer.data(), (int)c.peer.size(), c.word, c.sender, c.offer);
        EXPECT_EQ(p.MAXL, c.maxl) << c.name;
        EXPECT_EQ(p.TIME, c.time) << c.name;
        EXPECT_EQ(p.QBIN, c.qbin) << c.name;
        EXPECT_EQ(p.CHKT, c.chkt) << c.name;
        EXPECT_EQ(p.REPT, c.rept) << c.name;
        EXPECT_EQ(p.MAXLX, c.maxlx) << c.name;
    }
}

TEST(KermitAttributes, SizeAndDateGoAndComeBack)
{
    kattrs a{123456789, 981173106};  // 2001-02-03 04:05:06 UTC
    std::string d = kattrdata(a);
    EXPECT_EQ(d.substr(0, 4), "\"\"B8") << "binary";
    EXPECT_NE(d.find("1)123456789"), std::string::npos) << d;
    kattrs back = kparseattrs((const unsigned char *)d.data(), (int)d.size());
    EXPECT_EQ(back.size, a.size);
    EXPECT_EQ(back.date, a.date);
    // As C-Kermit sends them, with attributes we do not read and one
    // whose length runs past the end.
    const std::string ck = "!#293\"\"B81&300000#120010203 04:05:06*!A.-1";
    kattrs c = kparseattrs((const unsigned char *)ck.data(), (int)ck.size());
    EXPECT_EQ(c.size, 300000);
    EXPECT_NE(c.date, -1);
    kattrs none = kparseattrs((const unsigned char *)"1~12", 4);
    EXPECT_EQ(none.size, -1);
}

TEST(KermitField, PrefixingAndRepeatsAsOnTheLine)
{
    struct Case {
        const char *name;
        std::string data;
        kparams p;
        std::string field;
    };
    const Case cases[] = {
        {"200 equal bytes: 93, 93, 14", std::string(200, 'A'), basic(' ', '~'), "~}A~}A~.A"},
        {"two equal bytes", "AA", basic(' ', '~'), "~\"A"},
        {"0x9B, 8-bit line", "\x9b", basic(), "#\xdb"},
        {"0x9B, 7-bit line", "\x9b", basic('&'), "&#["},
        {"prefix characters", "#&~", basic('&', '~'), "###&#~"},
        {"& and ~ unprefixed when not in use", "&~", basic(), "&~"},
        {"controls, DEL and 0xFF", std::string("\x01\r\x7f\xff", 4), basic(), "#A#M\x7f\xff"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(kencode(c.data, c.p), c.field) << c.name;
        EXPECT_EQ(kdecode((const unsigned char *)c.field.data(), (int)c.field.size(), c.p), c.data) << c.name;
    }
}

TEST(KermitField, EveryByteSurvivesEveryPrefixingAndTheFileEncoderFillsToTheLimit)
{
    std::string all;
    for (int i = 0; i < 256; i++)
        all += std::string((size_t)(i % 5 + 1), (char)i);
    for (bool dense : {false, true}) {
        for (char qbin : {' ', '&'}) {
            for (char rept : {' ', '~'}) {
                kparams p = basic(qbin, rept);
                p.dense = dense;
                std::string field = kencode(all, p);
                EXPECT_EQ(kdecode((const unsigned char *)field.data(), (int)field.size(), p), all) << qbin << rept;

                // Basic: the field stops at MAXL - 8 or more, so the last
                // byte takes it to MAXL - 4 at most; dense: LEN (data + 3)
                // reaches MAXL exactly, or as near as the next byte allows.
                FILE *f = fmemopen(all.data(), all.size(), "rb");
                std::string joined;
                unsigned char buf[100];
                int fullest = 0;
                for (int n; (n = kreadf(buf, f, p)) > 0;) {
                    EXPECT_LE(n, dense ? p.MAXL - 3 : p.MAXL - 4);
                    fullest = std::max(fullest, n);
                    joined += kdecode(buf, n, p);
                }
                fclose(f);
                EXPECT_EQ(joined, all) << dense << qbin << rept;
                if (dense) {
                    EXPECT_EQ(fullest, p.MAXL - 3) << qbin << rept;
                }
            }
        }
    }
}

TEST(KermitField, RepeatCountsOutsideTheRangeWriteAtMost94)
{
    kparams p = basic(' ', '~');
    const unsigned char low[] = {'~', 0x10, 'A'}, high[] = {'~', 0xff, 'B'};
    EXPECT_EQ(kdecode(low, 3, p), "");
    EXPECT_EQ(kdecode(high, 3, p), std::string(94, 'B'));
}

// A line that gives the characters of s, then time-outs.
struct Script {
    std::string s;
    size_t at = 0;
    int operator()(int) { return at < s.size() ? (unsigned char)s[at++] : XF_NOBYTE; }
};

kread readFrom(Script &line, const kparams &p, std::string *data, kpacket *pkt, int capacity = 100)
{
    unsigned char buf[1000];
    kread r = kgetpkt(std::ref(line), p, false, buf, capacity, pkt);
    if (r == kread::good)
        data->assign((const char *)buf, (size_t)pkt->length);
    return r;
}

TEST(KermitPacket, FramesAreReadBackShortAndLong)
{
    kparams p;
    p.CHKT = '3';
    p.NPAD = 2;
    p.PADC = 'x';
    std::string data(300, 'q');
    Script line;
    line.s = "noise" + kframe(p, 'D', 5, (const unsigned char *)"hello", 5);
    p.MAXLX = 1000;
    line.s += kframe(p, 'D', 6, (const unsigned char *)data.data(), (int)data.size());
    EXPECT_EQ(line.s.substr(5, 7), "xx\x01*%Dh") << "padding, MARK, LEN 5 + 5, SEQ, TYPE";
    std::string got;
    kpacket pkt;
    ASSERT_EQ(readFrom(line, p, &got, &pkt, 400), kread::good);
    EXPECT_EQ(pkt.type, 'D');
    EXPECT_EQ(pkt.seq, 5);
    EXPECT_EQ(got, "hello");
    ASSERT_EQ(readFrom(line, p, &got, &pkt, 400), kread::good);
    EXPECT_EQ(pkt.seq, 6);
    EXPECT_EQ(got, data);
    EXPECT_EQ(readFrom(line, p, &got, &pkt), kread::none);
}

TEST(KermitPacket, BrokenPacketsAreBadWithoutReadingPastTheBuffer)
{
    kparams p;
    std::string good = kframe(p, 'Y', 3, nullptr, 0);
    std::string longOne;
    {
        kparams q = p;
        q.MAXLX = 500;
        std::string d(200, 'z');
        longOne = kframe(q, 'D', 1, (const unsigned char *)d.data(), (int)d.size());
    }
    std::string badHeader = longOne;
    badHeader[6] ^= 1;  // the long header's check
    struct Case {
        const char *name;
        std::string line;
        kread result;
    };
    const Case cases[] = {
        {"LEN claims more than arrives, then the next packet", "\x01~!Dabc\r" + good, kread::good},
        {"LEN too small for its own check", "\x01\"!Y\r", kread::bad},
        {"more data than the buffer", longOne, kread::bad},
        {"long header check wrong", badHeader, kread::bad},
        {"block check wrong", good.substr(0, 4) + "!\r", kread::bad},
        {"cut off", good.substr(0, 3), kread::none},
    };
    for (const Case &c : cases) {
        Script line{c.line};
        std::string got;
        kpacket pkt;
        EXPECT_EQ(readFrom(line, p, &got, &pkt, 100), c.result) << c.name;
        if (c.result == kread::good) {
            EXPECT_EQ(pkt.seq, 3) << c.name;
        }
    }
}

TEST(KermitPacket, SendInitIsCheckedWithTypeOneWhateverWasAgreed)
{
    kparams one, three;
    three.CHKT = '3';
    std::string init = kinitdata(one, false, koffer{});
    Script line{kframe(one, 'S', 0, (const unsigned char *)init.data(), (int)init.size())};
    std::string got;
    kpacket pkt;
    ASSERT_EQ(readFrom(line, three, &got, &pkt), kread::good);
    EXPECT_EQ(got, init);
}

// Bit 7 as a parity rule sets it on each character of s; "none" flips it
// on one character only, as noise would.
std::string withParity(std::string s, const std::string &rule)
{
    for (size_t i = 0; i < s.size(); i++) {
        bool ones = __builtin_parity((unsigned char)s[i]);
        bool set = rule == "even" ? ones : rule == "odd" ? !ones : rule == "mark" ? true : i == 2;
        s[i] = (char)(set ? s[i] | 0x80 : s[i]);
    }
    return s;
}

TEST(KermitPacket, ParityInBitSevenIsStrippedAndReported)
{
    kparams p;
    std::string init = kinitdata(p, false, koffer{});
    std::string plain = kframe(p, 'S', 0, (const unsigned char *)init.data(), (int)init.size());
    const struct { const char *rule; bool parity; } cases[] = {
        {"even", true}, {"odd", true}, {"mark", true}, {"none", false},
    };
    for (const auto &c : cases) {
        Script line{"\x81" + withParity(plain, c.rule)};
        unsigned char buf[100];
        kpacket pkt;
        ASSERT_EQ(kgetpkt(std::ref(line), p, true, buf, 100, &pkt), kread::good) << c.rule;
        EXPECT_EQ(std::string((const char *)buf, (size_t)pkt.length), init) << c.rule;
        EXPECT_EQ(pkt.parity, c.parity) << c.rule;
    }
    Script line{plain};
    std::string got;
    kpacket pkt;
    ASSERT_EQ(readFrom(line, p, &got, &pkt), kread::good);
    EXPECT_FALSE(pkt.parity);
}

// ---- against C-Kermit --------------------------------------------------------------

struct Payload {
    const char *name;
    std::string data;
};

std::string runs()
{
    std::string s = std::string(200, 'A') + std::string(5000, '\0');
    for (int i = 0; i < 50; i++)
        s += "#~&";
    for (int k = 0; k < 4; k++)
        for (int i = 0; i < 256; i++)
            s += (char)i;
    return s + std::string(300, '\xff');
}

const std::string kText = "A text file\r\nwith two lines\n";

// Text, random binary of n bytes, an empty file and one of long runs.
std::vector<Payload> batch(size_t n)
{
    return {{"text.txt", kText}, {"random.bin", peer::randomBytes(n, 7)}, {"empty.bin", ""}, {"runs.bin", runs()}};
}

// C-Kermit on line, given its settings, then "send" or "receive"; its log
// goes to logDir.
bool startCKermit(peer::Process &p, const std::string &line, const std::string &logDir,
                  const std::string &settings, const std::string &action, const std::string &cwd)
{
    std::string cmd = "set line " + line +
                      ", set speed 115200, set carrier-watch off, set flow none, set file type binary, "
                      "set transfer mode manual, set file names literal, " +
                      settings + action + ", exit";
    return p.start({"kermit", "-Y", "-B", "-H", "-C", cmd}, "", cwd, logDir + "/ckermit.log");
}

bool startCKermit(peer::Process &p, const peer::Link &link, const std::string &settings,
                  const std::string &action, const std::string &cwd)
{
    return startCKermit(p, link.b, link.dir, settings, action, cwd);
}

// Basic Kermit on C-Kermit's side: short packets, one at a time, no
// attributes.  91, not 94: C-Kermit's check 3 breaks at 92 to 94.
const char *const kBasicSettings =
    "set send packet-length 91, set receive packet-length 91, set window 1, set attributes off, ";

struct Matrix {
    const char *name;
    const char *settings;  // C-Kermit's, each ending with ", "
    size_t random;         // size of the random file
    bool attributes;       // dates travel with the files
    bool sevenBit = false; // our port set to 7 data bits, even parity
};

// The files' modification time, which attribute packets carry across.
const auto kDate = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);

void PrintTo(const Matrix &m, std::ostream *os)
{
    *os << m.name;
}

class KermitLink : public peer::LinkedPort {
protected:
    void SetUp() override
    {
        LinkedPort::SetUp();
        if (HasFatalFailure())
            return;
        src = link.dir + "/src";
        dst = link.dir + "/dst";
        fs::create_directories(src);
        fs::create_directories(dst);
        u.silence = 30;
    }
    void writeBatch(size_t random)
    {
        files = batch(random);
        for (const Payload &f : files) {
            peer::writeFile(src + "/" + f.name, f.data);
            fs::last_write_time(src + "/" + f.name, kDate);
        }
    }

    void expectBatchIn(const std::string &dir, bool dated)
    {
        using namespace std::chrono;
        for (const Payload &f : files) {
            std::string got = dir + "/" + f.name;
            EXPECT_TRUE(peer::readFile(got) == f.data) << f.name;
            auto off = duration_cast<seconds>(fs::last_write_time(got) - kDate).count();
            if (dated)
                EXPECT_LE(std::abs(off), 1) << f.name;
            else
                EXPECT_GT(std::abs(off), 1000) << f.name;
        }
    }
    unsigned long long batchBytes() const
    {
        unsigned long long n = 0;
        for (const Payload &f : files)
            n += f.data.size();
        return n;
    }

    peer::Watchdog dog{110};
    std::string src, dst;
    std::vector<Payload> files;
    xfunattended u;
    peer::Process ck;
};

class KermitInterop : public KermitLink, public ::testing::WithParamInterface<Matrix> {
protected:
    void SetUp() override
    {
        KermitLink::SetUp();
        // A pty refuses 7 data bits, but the port keeps the format asked
        // for, and that is what Kermit goes by.
        if (GetParam().sevenBit)
            port.SetDataFormat(7, 2, 0);
        writeBatch(GetParam().random);
    }
};

TEST_P(KermitInterop, BatchToCKermit)
{
    for (const Payload &f : files)
        u.files.push_back(src + "/" + f.name);
    ASSERT_TRUE(startCKermit(ck, link, GetParam().settings, "receive", dst));
    xfoutcome o = KermitSend(1, HWND_DESKTOP, &port, &u);
    EXPECT_EQ(ck.wait(20000), 0) << peer::readFile(link.dir + "/ckermit.log");
    EXPECT_EQ(o.result, xfresult::succeeded) << o.message;
    EXPECT_EQ(o.files, 4);
    EXPECT_EQ(o.bytes, batchBytes());
    EXPECT_EQ(o.message, "Transfer Complete");
    expectBatchIn(dst, GetParam().attributes);
}

TEST_P(KermitInterop, BatchFromCKermit)
{
    u.dir = dst;
    std::string names;
    for (const Payload &f : files)
        names += std::string(" ") + f.name;
    ASSERT_TRUE(startCKermit(ck, link, GetParam().settings, "msend" + names, src));
    xfoutcome o = KermitRecv(1, HWND_DESKTOP, &port, &u);
    EXPECT_EQ(ck.wait(20000), 0) << peer::readFile(link.dir + "/ckermit.log");
    EXPECT_EQ(o.result, xfresult::succeeded) << o.message;
    EXPECT_EQ(o.files, 4);
    EXPECT_EQ(o.bytes, batchBytes());
    expectBatchIn(dst, GetParam().attributes);
}

INSTANTIATE_TEST_SUITE_P(
    CKermit, KermitInterop,
    ::testing::Values(
        // C-Kermit's defaults meet our long packets.
        Matrix{"Defaults", "", 1 << 20, true},
        Matrix{"BlockCheck1", "set block-check 1, ", 1 << 20, true},
        Matrix{"BlockCheck2", "set block-check 2, ", 1 << 20, true},
        // Basic Kermit on both ends: short packets, one at a time, no
        // attributes.  91, not
        // 94: C-Kermit's check 3 breaks at 92 to 94.
        Matrix{"BasicCheck3", "set block-check 3, set send packet-length 91, set receive packet-length 91, "
                              "set window 1, set attributes off, ", 100000, false},
        Matrix{"BasicCheck1", "set block-check 1, set send packet-length 80, set receive packet-length 80, "
                              "set window 1, set attributes off, ", 100000, false},
        // A 7-bit line: C-Kermit puts even parity in bit 7 and prefixes
        // the eighth bit of the data.
        Matrix{"ParityEven", "set parity even, ", 100000, true, true}),
    [](const auto &info) { return std::string(info.param.name); });

class KermitPeer : public KermitLink {
protected:
    void SetUp() override
    {
        KermitLink::SetUp();
        writeBatch(1000);
    }
};

// C-Kermit refusing the file (a directory holds its name) ends the send
// with its error packet: cancelled by the peer, with the peer's reason.
TEST_F(KermitPeer, ReceiverThatRefusesCancels)
{
    fs::create_directories(dst + "/text.txt");
    u.files = {src + "/text.txt"};
    ASSERT_TRUE(startCKermit(ck, link, "set file collision overwrite, ", "receive", dst));
    xfoutcome o = KermitSend(1, HWND_DESKTOP, &port, &u);
    EXPECT_NE(ck.wait(20000), 0);
    EXPECT_EQ(o.result, xfresult::cancelled) << o.message;
    EXPECT_EQ(o.files, 0);
    EXPECT_EQ(o.message.rfind("ABORT: ", 0), 0u) << o.message;
    EXPECT_GT(o.message.size(), 7u) << "the reason C-Kermit gave";
}

// C-Kermit with even parity on a port left at 8 data bits: the receiver
// sees the parity in the Send-Init and strips it, and eighth-bit prefixing
// carries the binary file; the sender, whose Send-Init asked for no
// prefixing, gives up rather than send bytes the peer would cut to 7 bits.
TEST_F(KermitPeer, ParityIsDetectedInTheSendInit)
{
    u.dir = dst;
    ASSERT_TRUE(startCKermit(ck, link, "set parity even, ", "send random.bin", src));
    xfoutcome o = KermitRecv(1, HWND_DESKTOP, &port, &u);
    EXPECT_EQ(ck.wait(20000), 0) << peer::readFile(link.dir + "/ckermit.log");
    EXPECT_EQ(o.result, xfresult::succeeded) << o.message;
    EXPECT_TRUE(peer::readFile(dst + "/random.bin") == peer::readFile(src + "/random.bin"));

    u.files = {src + "/random.bin"};
    std::string back = link.dir + "/back";
    fs::create_directories(back);
    ASSERT_TRUE(startCKermit(ck, link, "set parity even, ", "receive", back));
    o = KermitSend(1, HWND_DESKTOP, &port, &u);
    EXPECT_NE(ck.wait(20000), 0);
    EXPECT_EQ(o.result, xfresult::failed) << o.message;
    EXPECT_EQ(o.files, 0);
}

// C-Kermit declining one file in its answer to the attributes: that file
// is given up and the batch goes on, but does not count as a success.
TEST_F(KermitPeer, ReceiverThatDeclinesAFileSkipsIt)
{
    peer::writeFile(dst + "/text.txt", "kept");
    u.files = {src + "/text.txt", src + "/runs.bin"};
    ASSERT_TRUE(startCKermit(ck, link, "set file collision reject, ", "receive", dst));
    xfoutcome o = KermitSend(1, HWND_DESKTOP, &port, &u);
    EXPECT_EQ(ck.wait(20000), 0);
    EXPECT_EQ(o.result, xfresult::failed) << o.message;
    EXPECT_EQ(o.files, 1);
    EXPECT_EQ(peer::readFile(dst + "/text.txt"), "kept");
    EXPECT_TRUE(peer::readFile(dst + "/runs.bin") == runs());
}

// Names with directories land under their last component in the chosen
// directory; a symbolic link there is not followed.
TEST_F(KermitPeer, HostileNamesLandInTheDirectoryOrAreRefused)
{
    u.dir = dst;
    fs::create_directories(link.dir + "/outside");
    fs::create_symlink(link.dir + "/outside/victim", dst + "/victim");
    struct Case {
        const char *sent;
        const char *lands;  // under dst; null: refused
    };
    const Case cases[] = {{"../../x", "x"}, {"/etc/passwd", "passwd"}, {"victim", nullptr}};
    for (const Case &c : cases) {
        peer::Process one;
        ASSERT_TRUE(startCKermit(one, link, "", std::string("send text.txt ") + c.sent, src));
        xfoutcome o = KermitRecv(1, HWND_DESKTOP, &port, &u);
        one.wait(20000);
        if (c.lands) {
            EXPECT_EQ(o.result, xfresult::succeeded) << c.sent << ": " << o.message;
            EXPECT_EQ(peer::readFile(dst + "/" + c.lands), kText) << c.sent;
        } else {
            EXPECT_EQ(o.result, xfresult::failed) << c.sent;
            EXPECT_EQ(o.files, 0);
        }
    }
    EXPECT_FALSE(fs::exists(link.dir + "/outside/victim"));
    EXPECT_FALSE(fs::exists(link.dir + "/x"));
}

// ---- scripted peers ------------------------------------------------------------------

// A peer of our own on the link's far end, playing a script with the
// packet layer: a receiver or sender that misbehaves in one chosen way.
class ScriptedPeer {
public:
    struct Wire {
        int fd;
        const std::atomic<bool> &quit;
        kparams p;  // TIME 1, so that each silence costs the other end one second
        kpacket pkt;
        unsigned char data[KLONGMAX + 8];

        kread get()
        {
            auto getc = [this](int seconds) {
                for (int waited = 0; waited < seconds * 1000 && !quit; waited += 50) {
                    pollfd pf{fd, POLLIN, 0};
                    unsigned char c;
                    if (poll(&pf, 1, 50) > 0 && read(fd, &c, 1) == 1)
                        return (int)c;
                }
                return XF_NOBYTE;
            };
            return kgetpkt(getc, p, false, data, KLONGMAX, &pkt);
        }
        // The next good packet (of type, when given), or false once told to quit.
        bool await(char type = 0)
        {
            while (!quit)
                if (get() == kread::good && (!type || pkt.type == type))
                    return true;
            return false;
        }
        void send(char type, int seq, const std::string &d = "", bool damaged = false)
        {
            std::string f = kframe(p, type, seq, (const unsigned char *)d.data(), (int)d.size());
            if (damaged)
                f[f.size() - 2] ^= 1;  // the block check
            if (write(fd, f.data(), f.size()) != (ssize_t)f.size())
                ADD_FAILURE() << "scripted peer: write";
        }
        std::string text() const { return std::string((const char *)data, (size_t)pkt.length); }
        void drain()
        {
            while (!quit)
                get();
        }
    };
    using Script = std::function<void(Wire &)>;

    ScriptedPeer(const std::string &tty, Script script)
        : fd_(::open(tty.c_str(), O_RDWR | O_NOCTTY)), thread_([this, script] {
              Wire w{fd_, quit_, {}, {}, {}};
              w.p.TIME = 1;
              script(w);
          })
    {
    }
    ~ScriptedPeer()
    {
        quit_ = true;
        thread_.join();
        close(fd_);
    }

private:
    int fd_;
    std::atomic<bool> quit_{false};
    std::thread thread_;
};

// The Send-Init of a basic peer, or of an extended one (long packets and
// a window of 4), with TIME 1.
std::string scriptedInit(bool ack, bool extended = false)
{
    kparams p;
    p.TIME = 1;
    return kinitdata(p, ack, koffer{extended, 500, false, extended ? 4 : 0});
}

// As a receiver: answers the S.  As a sender: sends S until answered.
void receiverInit(ScriptedPeer::Wire &w, bool extended = false)
{
    if (w.await('S'))
        w.send('Y', 0, scriptedInit(true, extended));
}
void senderInit(ScriptedPeer::Wire &w)
{
    do
        w.send('S', 0, scriptedInit(false));
    while (!w.quit && !(w.get() == kread::good && w.pkt.type == 'Y'));
}

TEST_F(KermitPeer, HostilePeersEndTheTransferAfterTheRetryLimit)
{
    using Wire = ScriptedPeer::Wire;
    struct Case {
        const char *name;
        bool weSend;
        ScriptedPeer::Script script;
        const char *message;
    };
    const Case cases[] = {
        {"receiver NAKs every packet", true,
         [](Wire &w) {
             receiverInit(w);
             while (w.await())
                 w.send('N', w.pkt.seq);
         },
         "Too many retries: the receiver does not acknowledge"},
        {"receiver with a window NAKs every data packet", true,
         [](Wire &w) {
             receiverInit(w, true);
             while (w.await())
                 w.send(w.pkt.type == 'D' ? 'N' : 'Y', w.pkt.seq);
         },
         "Too many retries: the receiver does not acknowledge"},
        {"receiver silent after Send-Init", true,
         [](Wire &w) {
             receiverInit(w);
             w.drain();
         },
         "Timed out: no answer from the receiver"},
        {"sender silent after Send-Init", false,
         [](Wire &w) {
             senderInit(w);
             w.drain();
         },
         "Timed out: nothing from the sender"},
        {"sender sends only damaged packets", false,
         [](Wire &w) {
             senderInit(w);
             while (!w.quit) {
                 w.send('F', 1, "x", true);
                 std::this_thread::sleep_for(std::chrono::milliseconds(50));
             }
         },
         "Too many bad packets from the sender"},
        // A Z that is not the next packet does not end the file.
        {"sender's Z out of sequence", false,
         [](Wire &w) {
             senderInit(w);
             w.send('F', 1, "short.bin");
             w.await('Y');
             w.send('D', 2, "abc");
             w.await('Y');
             w.send('Z', 4);
             w.drain();
         },
         "Timed out: nothing from the sender"},
    };
    u.files = {src + "/text.txt"};
    u.dir = dst;
    for (const Case &c : cases) {
        ScriptedPeer peer(link.b, c.script);
        auto t0 = std::chrono::steady_clock::now();
        xfoutcome o = c.weSend ? KermitSend(1, HWND_DESKTOP, &port, &u) : KermitRecv(1, HWND_DESKTOP, &port, &u);
        auto secs = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - t0).count();
        EXPECT_EQ(o.result, xfresult::failed) << c.name;
        EXPECT_EQ(o.message, c.message) << c.name;
        EXPECT_EQ(o.files, 0) << c.name;
        // Ten tries of one second each, and the ending's quiet wait.
        EXPECT_LT(secs, 20) << c.name;
    }
}

// A file received over one of the same name replaces it only once it is
// whole: a sender that gives up with its error packet ends the transfer
// there and then, its text shown, and leaves the old file as it was.
TEST_F(KermitPeer, ExistingFileStaysUntilTheNewOneIsWhole)
{
    using Wire = ScriptedPeer::Wire;
    u.dir = dst;
    const std::string old = "the file that was there";
    peer::writeFile(dst + "/keep.bin", old);
    auto sendFile = [](bool complete) {
        return [complete](Wire &w) {
            senderInit(w);
            w.send('F', 1, "keep.bin");
            w.await('Y');
            w.send('D', 2, "new");
            w.await('Y');
            if (!complete) {
                w.send('E', 0, "given up");
                return w.drain();
            }
            w.send('Z', 3);
            w.await('Y');
            w.send('B', 4);
            w.await('Y');
            w.drain();
        };
    };
    {
        ScriptedPeer peer(link.b, sendFile(false));
        xfoutcome o = KermitRecv(1, HWND_DESKTOP, &port, &u);
        EXPECT_EQ(o.result, xfresult::cancelled) << o.message;
        // Ended by the E itself, not by the tries of a sender gone quiet.
        EXPECT_EQ(o.message, "ABORT: given up");
        EXPECT_EQ(o.files, 0);
    }
    EXPECT_EQ(peer::readFile(dst + "/keep.bin"), old);
    {
        ScriptedPeer peer(link.b, sendFile(true));
        xfoutcome o = KermitRecv(1, HWND_DESKTOP, &port, &u);
        EXPECT_EQ(o.result, xfresult::succeeded) << o.message;
    }
    EXPECT_EQ(peer::readFile(dst + "/keep.bin"), "new");
    int entries = 0;
    for ([[maybe_unused]] const auto &e : fs::directory_iterator(dst))
        entries++;
    EXPECT_EQ(entries, 1) << "no temporary file left behind";
}

// An A packet out of sequence (a repeat, or the next file's sent while
// this one's Z is retried) changes nothing of the file being received.
TEST_F(KermitPeer, AttributesOutOfSequenceChangeNothing)
{
    using Wire = ScriptedPeer::Wire;
    u.dir = dst;
    kattrs mine, stale;
    mine.size = 3;
    mine.date = 1600000000;
    stale.size = 1300;
    stale.date = 900000000;
    ScriptedPeer peer(link.b, [&](Wire &w) {
        senderInit(w);
        w.send('F', 1, "dated.bin");
        w.await('Y');
        w.send('A', 2, kattrdata(mine));
        w.await('Y');
        w.send('D', 3, "abc");
        w.await('Y');
        w.send('A', 6, kattrdata(stale));
        w.await('Y');
        w.send('Z', 4);
        w.await('Y');
        w.send('B', 5);
        w.await('Y');
        w.drain();
    });
    long long shownSize = -1;
    u.progress = [&](const xfprogress &p, bool) { shownSize = p.size; };
    xfoutcome o = KermitRecv(1, HWND_DESKTOP, &port, &u);
    EXPECT_EQ(o.result, xfresult::succeeded) << o.message;
    EXPECT_EQ(peer::readFile(dst + "/dated.bin"), "abc");
    EXPECT_EQ(shownSize, 3);
    struct stat st;
    ASSERT_EQ(stat((dst + "/dated.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, mine.date);
}

// A basic receiver gets every control character prefixed, as the basic
// protocol has it; an extended one (it offers long packets) gets those no
// line acts on as they are.
TEST_F(KermitPeer, ControlCharactersGoPrefixedToABasicPeerOnly)
{
    using Wire = ScriptedPeer::Wire;
    peer::writeFile(src + "/ctl.bin", std::string("a\x05" "b\x11", 4));
    u.files = {src + "/ctl.bin"};
    const struct { bool extended; std::string field; } cases[] = {
        {false, "a#Eb#Q"},
        {true, "a\x05" "b#Q"},
    };
    for (const auto &c : cases) {
        std::string field;
        {
            ScriptedPeer peer(link.b, [&](Wire &w) {
                receiverInit(w, c.extended);
                while (w.await()) {
                    if (w.pkt.type == 'D')
                        field = w.text();
                    w.send('Y', w.pkt.seq);
                }
            });
            xfoutcome o = KermitSend(1, HWND_DESKTOP, &port, &u);
            EXPECT_EQ(o.result, xfresult::succeeded) << o.message;
        }
        EXPECT_EQ(field, c.field) << (c.extended ? "extended" : "basic");
    }
}

// Our receiver's answer to a Send-Init: to a basic sender exactly the basic
// fields; to one offering a window, that window and the capability bit.
TEST_F(KermitPeer, ReceiverAnswersWithWhatWasAgreed)
{
    using Wire = ScriptedPeer::Wire;
    u.dir = dst;
    const struct { koffer offer; std::string answer; } cases[] = {
        {koffer{}, "p! @-#N1     "},
        {koffer{false, 0, false, 5}, "p! @-#N1 $%  "},
    };
    for (const auto &c : cases) {
        std::string answer;
        {
            ScriptedPeer peer(link.b, [&](Wire &w) {
                kparams p;
                p.TIME = 1;
                w.send('S', 0, kinitdata(p, false, c.offer));
                if (w.await('Y'))
                    answer = w.text();
                w.send('E', 0);
                w.drain();
            });
            KermitRecv(1, HWND_DESKTOP, &port, &u);
        }
        EXPECT_EQ(answer, c.answer);
    }
}

// A noisy line (bits flipped, bytes lost and inserted, bursts): the file
// arrives whole, or the transfer fails; it is never reported good with
// other bytes in it.  With C-Kermit's defaults the window recovers lost
// and damaged packets in both directions.
TEST_F(KermitPeer, NoisyLineDeliversTheFileOrFails)
{
    const std::string data = peer::randomBytes(200000, 9);
    peer::writeFile(src + "/noisy.bin", data);
    // Short time-outs, so that each lost packet costs two seconds.
    const std::string quick = "set send timeout 2, set receive timeout 2, ";
    const struct { bool weSend; const char *settings; unsigned seed; } cases[] = {
        {true, "", 11}, {false, "", 12},
        {true, kBasicSettings, 13}, {false, kBasicSettings, 14},
    };
    port.CloseComPort();
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.weSend ? "we send" : "we receive") + (*c.settings ? ", basic" : ", defaults"));
        NoisyLine line(3e-5, c.seed);
        ASSERT_TRUE(line.ok());
        ASSERT_EQ(port.OpenDevice(line.a), 0);
        fs::remove(dst + "/noisy.bin");
        peer::Process one;
        xfoutcome o;
        if (c.weSend) {
            ASSERT_TRUE(startCKermit(one, line.b, link.dir, quick + c.settings, "receive", dst));
            u.files = {src + "/noisy.bin"};
            o = KermitSend(1, HWND_DESKTOP, &port, &u);
        } else {
            ASSERT_TRUE(startCKermit(one, line.b, link.dir, quick + c.settings, "send noisy.bin", src));
            u.dir = dst;
            o = KermitRecv(1, HWND_DESKTOP, &port, &u);
        }
        one.wait(30000);
        port.CloseComPort();
        EXPECT_GT(line.damage(0) + line.damage(1), 0);
        if (o.result == xfresult::succeeded)
            EXPECT_TRUE(peer::readFile(dst + "/noisy.bin") == data);
        else
            EXPECT_EQ(o.files, 0) << o.message;
        printf("noisy line, %s: %s (%s), %ld and %ld bytes spoilt\n", c.weSend ? "we send" : "we receive",
               o.result == xfresult::succeeded ? "whole" : "failed", o.message.c_str(), line.damage(0),
               line.damage(1));
    }
    port.OpenComPort(0);
}

// The Transfer menu's Kermit commands run the same protocol in the real
// program, the progress dialog showing the agreed parameters.
TEST(KermitMenu, SendAndReceiveShowTheLinkParameters)
{
    peer::Watchdog dog(110);
    peer::Link link;
    ASSERT_TRUE(link.open());
    std::string data = peer::randomBytes(20000, 3);
    peer::writeFile(link.dir + "/menu.bin", data);
    fs::create_directories(link.dir + "/in");
    peer::Program prog;
    {
        peer::Process ck;
        ASSERT_TRUE(startCKermit(ck, link, "", "receive", link.dir + "/in"));
        prog.transfer(IDM_SEND_KERMIT, {link.dir + "/menu.bin"}, "", 17);
        EXPECT_EQ(ck.wait(20000), 0);
        EXPECT_TRUE(peer::readFile(link.dir + "/in/menu.bin") == data);
        EXPECT_EQ(prog.field(1050), "SEND");
        EXPECT_EQ(prog.field(1008), "Transfer Complete");
        EXPECT_EQ(prog.field(1001), "20000");
        EXPECT_EQ(prog.field(2005), "3") << "the check type a sender asks for";
        EXPECT_EQ(prog.field(2006), "#");
        EXPECT_EQ(prog.field(2008), "~");
    }
    {
        peer::Process ck;
        fs::create_directories(link.dir + "/back");
        ASSERT_TRUE(startCKermit(ck, link, "set block-check 1, ", "send menu.bin", link.dir));
        prog.transfer(IDM_RECV_KERMIT, {}, link.dir + "/back", 17);
        EXPECT_EQ(ck.wait(20000), 0);
        EXPECT_TRUE(peer::readFile(link.dir + "/back/menu.bin") == data);
        EXPECT_EQ(prog.field(1050), "RECEIVE");
        EXPECT_EQ(prog.field(1008), "Transfer Complete");
        EXPECT_EQ(prog.field(1001), "20000");
        EXPECT_EQ(prog.field(2005), "1");
        EXPECT_EQ(prog.field(2002), "0x0D");
    }
}

}  // namespace
