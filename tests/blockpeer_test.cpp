// The XModem and YModem sides against a scripted peer on a pseudo-terminal
// that damages blocks, cuts files short, cancels, never acknowledges or
// hangs up: every run ends, and only a whole file is called complete.
#include "platform/pmtest.h"
#include "tests/ptyline.h"
#include "transfer/crc.h"
#include "transfer/transfer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace fs = std::filesystem;

namespace {

std::string slurp(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// One step of the peer: bytes to send, a byte to wait for (others are
// skipped), reading until the line has been quiet for ms, or hanging up
// the line.
struct Step {
    enum Kind { send, await, swallow, hangup } kind;
    std::string bytes;
    int ms = 3000;
};
Step say(const std::string &b) { return {Step::send, b}; }
Step await(char c, int ms = 3000) { return {Step::await, std::string(1, c), ms}; }
Step swallow(int ms) { return {Step::swallow, "", ms}; }
const Step kHangUp{Step::hangup, ""};

// A block with CRC-16; corrupt changes the byte at that offset of the block
// on the line (0: the start byte) by the bits of flip after the check was
// computed.
std::string block(int seq, const std::string &payload, int corrupt = -1, char flip = 0x02)
{
    size_t n = payload.size() > 128 ? 1024 : 128;
    std::string data = payload;
    data.resize(n, '\x1a');
    std::string b(1, n == 1024 ? '\x02' : '\x01');
    b += (char)seq;
    b += (char)(255 - seq);
    b += data;
    unsigned short crc = doCRC(data.data(), (unsigned short)n);
    b += (char)(crc >> 8);
    b += (char)crc;
    if (corrupt >= 0)
        b[(size_t)corrupt] ^= flip;
    return b;
}

std::string header(const std::string &name, size_t size)
{
    std::string d = name;
    d += '\0';
    d += std::to_string(size);
    d.resize(128, '\0');
    return block(0, d);
}

const std::string kA(1024, 'a'), kB(1024, 'b');
const std::string kEot = "\x04", kCan = "\x18\x18";
constexpr char ACK = 0x06, NAK = 0x15;

// Our side: a receiver (XModem into in/out.bin, the batch forms into in/)
// or a sender of src.bin.
struct Side {
    std::function<xfoutcome(comport *, const xfunattended *)> run;
    bool sends;
};
const Side kXRecv1K{[](comport *p, const xfunattended *u) { return XModemRecv(1, HWND_DESKTOP, p, 1, u); }, false};
const Side kYRecv{[](comport *p, const xfunattended *u) { return YModemRecv(1, HWND_DESKTOP, p, u); }, false};
const Side kGRecv{[](comport *p, const xfunattended *u) { return YModemGRecv(1, HWND_DESKTOP, p, u); }, false};
const Side kXSend{[](comport *p, const xfunattended *u) { return XModemSend(1, HWND_DESKTOP, p, 0, u); }, true};
const Side kXSend1K{[](comport *p, const xfunattended *u) { return XModemSend(1, HWND_DESKTOP, p, 1, u); }, true};
const Side kYSend{[](comport *p, const xfunattended *u) { return YModemSend(1, HWND_DESKTOP, p, u); }, true};
const Side kGSend{[](comport *p, const xfunattended *u) { return YModemGSend(1, HWND_DESKTOP, p, u); }, true};

// What was in the receive directory before, and is to be there after.
struct Found {
    const char *name;
    std::string content;
};

struct Case {
    const char *name;
    Side side;
    std::vector<Step> script;
    xfresult result;
    const char *message;
    std::vector<Found> before, after;  // files of the receive directory
    const char *hardLink = nullptr;    // made a second name of ../outside
    size_t sent = 1024;                // the size of the file our sender sends
    int silence = 20;                  // seconds of a silent peer that end our side
};

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

// The good end of a file: EOT, NAKed; EOT again, ACKed.
std::vector<Step> endOfFile()
{
    return {say(kEot), await(NAK), say(kEot), await(ACK)};
}

std::vector<Step> join(std::initializer_list<std::vector<Step>> parts)
{
    std::vector<Step> all;
    for (const auto &p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

const Case kCases[] = {
    // Two 0x04 bytes in a block whose start byte was lost are data being
    // hunted through, not the end of the file.
    {"XModemLostStartByteBeforeTwoEots",
     kXRecv1K,
     {await('C'), say(block(1, kA)), await(ACK), say(block(2, kB)), await(ACK),
      say(block(3, "xx\x04\x04" + kA.substr(4), 0)), say(kCan)},
     xfresult::cancelled, "CANCELLED BY SENDER",
     {}, {{"out.bin", kA + kB}}},
    // A start byte turned EOT before block 4, whose number is 4: an EOT
    // with the rest of a block behind it ends nothing.
    {"XModemStartByteTurnedEot",
     kXRecv1K,
     join({{await('C'), say(block(1, kA)), await(ACK), say(block(2, kB)), await(ACK),
            say(block(3, kA)), await(ACK), say(block(4, kB, 0, 0x06)), await(NAK),
            say(block(4, kB)), await(ACK)},
           endOfFile()}),
     xfresult::succeeded, "END OF TRANSMISSION",
     {}, {{"out.bin", kA + kB + kA + kB}}},
    // A flipped bit in the block number: its complement shows the block is
    // bad, so it is asked for again instead of ending the transfer.
    {"XModemFlippedBlockNumberIsABadBlock",
     kXRecv1K,
     join({{await('C'), say(block(1, kA)), await(ACK), say(block(2, kB, 1)), await(NAK),
            say(block(2, kB)), await(ACK)},
           endOfFile()}),
     xfresult::succeeded, "END OF TRANSMISSION",
     {}, {{"out.bin", kA + kB}}},
    // A block cut short (its tail lost on the line) is asked for again as
    // soon as the line is quiet, not after the wait for a sender's answer.
    {"XModemCutShortBlockIsAskedForAgain",
     kXRecv1K,
     join({{await('C'), say(block(1, kA)), await(ACK), say(block(2, kB).substr(0, 600)), await(NAK),
            say(block(2, kB)), await(ACK)},
           endOfFile()}),
     xfresult::succeeded, "END OF TRANSMISSION",
     {}, {{"out.bin", kA + kB}}},
    // A sender with an empty file answers the first request with its EOTs:
    // the file counted is there, empty.
    {"XModemEmptyFileIsThere",
     kXRecv1K, join({{await('C')}, endOfFile()}),
     xfresult::succeeded, "END OF TRANSMISSION",
     {}, {{"out.bin", ""}}},
    // A sender that cancels after the first block leaves the file that
    // was there whole.
    {"XModemCancelKeepsTheExistingFile",
     kXRecv1K,
     {await('C'), say(block(1, kA)), await(ACK), say(kCan)},
     xfresult::cancelled, "CANCELLED BY SENDER",
     {{"out.bin", "precious"}}, {{"out.bin", "precious"}}},
    {"YModemCancelKeepsTheExistingFile",
     kYRecv,
     {await('C'), say(header("keep.txt", 5000)), await(ACK), await('C'), say(block(1, kA)),
      await(ACK), say(kCan)},
     xfresult::cancelled, "CANCELLED BY SENDER",
     {{"keep.txt", "precious"}}, {{"keep.txt", "precious"}}},
    // A file that ends before its announced size is no file received.
    {"YModemShortFileFails",
     kYRecv,
     {await('C'), say(header("short.bin", 5000)), await(ACK), await('C'), say(block(1, kA)),
      await(ACK), say(kEot), await(NAK), say(kEot)},
     xfresult::failed, "ABORT: The file ended at 1024 of 5000 bytes",
     {}, {{"short.bin", kA}}},
    // After block 0 and after the end of a file the request goes out as
    // soon as the line is empty, not after three quiet seconds.
    {"YModemAsksAtOnce",
     kYRecv,
     join({{await('C'), say(header("one.bin", 1024)), await(ACK), await('C', 1500),
            say(block(1, kA)), await(ACK)},
           endOfFile(),
           {await('C', 1500), say(header("", 0)), await(ACK)}}),
     xfresult::succeeded, "END OF TRANSMISSION",
     {}, {{"one.bin", kA}}},
    // A second hard link in the receive directory is refused as a symbolic
    // link is: its other name lies elsewhere.
    {"YModemRefusesAHardLink",
     kYRecv,
     {await('C'), say(header("linked", 1024)), await(ACK)},
     xfresult::failed, "FATAL: Couldn't open linked",
     {}, {{"linked", "outside"}}, "linked"},
    // A size past the 32-bit count is refused, not cut to its low bits.
    {"YModemRefusesAFileOf4GiB",
     kYRecv,
     {await('C'), say(header("huge.bin", 5'000'000'000)), await(ACK)},
     xfresult::failed, "FATAL: huge.bin is 4 GiB or larger, too large to receive"},
    // YModem-G cannot resend: one bad block fails the file and the batch.
    {"YModemGBadBlockFails",
     kGRecv,
     join({{await('G'), say(header("g.bin", 3000)), await('G'),
            say(block(1, kA) + block(2, kB, 500) + block(3, kA))},
           {say(kEot), say(kEot), say(header("", 0))}}),
     xfresult::failed, "ABORT: CRC Failure.",
     {}, {{"g.bin", kA}}},
    // Header senders whose receiver never takes block 0 give up.
    {"YModemHeaderNeverAcknowledged",
     kYSend,
     {say(std::string(12, 'C'))},
     xfresult::failed, "FATAL: File header not acknowledged", {}, {}},
    {"YModemGHeaderOnlyNaked",
     kGSend,
     {say(std::string(12, NAK))},
     xfresult::failed, "FATAL: File header not acknowledged", {}, {}},
    // A YModem-G receiver that gives up mid-stream cancels; the sender
    // stops streaming there and then, rather than sending the rest of the
    // file into a line nobody reads.
    {"YModemGSendReceiverCancels",
     kGSend,
     {say("G"), await(0x01), say("\x06G"), await(0x02), say(kCan), swallow(1000)},
     xfresult::cancelled, "CANCELLED by Receiver", {}, {}, nullptr, 8u << 20},
    // ... or once the stream has gone out, in answer to the EOT.
    {"YModemGSendCancelledAtTheEnd",
     kGSend,
     {say("G"), await(0x01), say("\x06G"), await(0x04), say(kCan)},
     xfresult::cancelled, "CANCELLED by Receiver", {}, {}},
    {"YModemSendReceiverCancels",
     kYSend,
     {say("C"), await(0x01), say("\x06" "C"), await(0x02), say(kCan)},
     xfresult::cancelled, "CANCELLED by Receiver", {}, {}, nullptr, 8192},
    {"YModemGReceiveSenderCancels",
     kGRecv,
     {await('G'), say(header("gone.bin", 3000)), await('G'), say(block(1, kA)), say(kCan)},
     xfresult::cancelled, "CANCELLED BY SENDER",
     {}, {{"gone.bin", kA}}},
    // A peer that falls silent once the file has begun is given up on
    // after the silence limit, in either direction.
    {"YModemSendReceiverFallsSilent",
     kYSend,
     {say("C"), await(0x01), say("\x06" "C"), await(0x02)},
     xfresult::failed, "Timed out: nothing from the peer for 3 seconds", {}, {}, nullptr, 8192, 3},
    {"YModemGSendReceiverFallsSilent",
     kGSend,
     {say("G"), await(0x01), say("\x06")},
     xfresult::failed, "Timed out: nothing from the peer for 3 seconds", {}, {}, nullptr, 1024, 3},
    {"YModemReceiveSenderFallsSilent",
     kYRecv,
     {await('C'), say(header("mute.bin", 3000)), await(ACK), await('C')},
     xfresult::failed, "Timed out: nothing from the peer for 3 seconds",
     {}, {{"mute.bin", ""}}, nullptr, 1024, 3},
    {"YModemGReceiveSenderFallsSilent",
     kGRecv,
     {await('G'), say(header("mute.bin", 3000)), await('G')},
     xfresult::failed, "Timed out: nothing from the peer for 3 seconds",
     {}, {{"mute.bin", ""}}, nullptr, 1024, 3},
    {"XModem1KSendReceiverFallsSilent",
     kXSend1K,
     {say("C"), await(0x02), say("\x06"), await(0x02)},
     xfresult::failed, "Timed out: nothing from the peer for 3 seconds", {}, {}, nullptr, 8192, 3},
    // ... as is one that never asks for the first block.
    {"XModemSendReceiverNeverAsks",
     kXSend, {},
     xfresult::failed, "Timed out: nothing from the peer for 3 seconds", {}, {}, nullptr, 1024, 3},
    // A line that goes away ends the transfer at once.
    {"YModemSendHangUp",
     kYSend,
     {say("C"), kHangUp},
     xfresult::failed, "ABORT: The line was hung up or went away", {}, {}},
    {"XModemReceiveHangUp",
     kXRecv1K,
     {await('C'), say(block(1, kA)), await(ACK), kHangUp},
     xfresult::failed, "ABORT: The line was hung up or went away",
     {}, {{"out.bin", kA}}},
};

class BlockPeer : public ::testing::TestWithParam<Case> {
protected:
    static void SetUpTestSuite()
    {
        WinInitialize(0);
        WinCreateMsgQueue(1, 0);
    }
};

// Runs the script against the line's master end; false at the first byte
// awaited in vain.
bool play(PtyLine &line, const std::vector<Step> &script)
{
    for (const Step &s : script) {
        switch (s.kind) {
        case Step::send:
            if (write(line.master, s.bytes.data(), s.bytes.size()) != (ssize_t)s.bytes.size())
                return false;
            break;
        case Step::await: {
            auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(s.ms);
            std::string got;
            while (got != s.bytes) {
                int left = (int)std::chrono::duration_cast<std::chrono::milliseconds>(
                               end - std::chrono::steady_clock::now()).count();
                if (left <= 0)
                    return false;
                got = line.read(1, left);
            }
            break;
        }
        case Step::swallow:
            while (!line.read(4096, s.ms).empty())
                ;
            break;
        case Step::hangup:
            close(line.master);
            line.master = -1;
            break;
        }
    }
    return true;
}

TEST_P(BlockPeer, EndsAsThePeerLeftIt)
{
    const Case &c = GetParam();
    pmtest::instantSleeps(true);
    fs::path dir = fs::current_path() / "blockpeer" / c.name;
    fs::remove_all(dir);
    fs::create_directories(dir / "in");
    fs::path in = dir / "in";
    for (const Found &f : c.before)
        std::ofstream(in / f.name, std::ios::binary) << f.content;
    if (c.hardLink) {
        std::ofstream(dir / "outside") << "outside";
        fs::create_hard_link(dir / "outside", in / c.hardLink);
    }
    std::ofstream(dir / "src.bin", std::ios::binary) << std::string(c.sent, 'a');

    PtyLine line;
    ASSERT_FALSE(line.path.empty());
    write_ports_conf({{1, &line}});
    comport port;
    ASSERT_EQ(port.OpenComPort(0), 0);
    xfunattended u;
    u.silence = c.silence;
    u.dir = in.string();
    u.files = {c.side.sends ? (dir / "src.bin").string() : (in / "out.bin").string()};

    bool played = false;
    std::thread peer([&] { played = play(line, c.script); });
    xfoutcome o = c.side.run(&port, &u);
    peer.join();
    port.CloseComPort();

    EXPECT_TRUE(played) << "the peer's script did not run to its end";
    EXPECT_EQ(o.result, c.result) << o.message;
    EXPECT_EQ(o.message, c.message);
    EXPECT_EQ(o.files, c.result == xfresult::succeeded ? 1 : 0);
    size_t files = 0;
    for (const auto &e : fs::directory_iterator(in)) {
        (void)e;
        files++;
    }
    EXPECT_EQ(files, c.after.size()) << "no other file, no temporary left";
    for (const Found &f : c.after)
        EXPECT_TRUE(slurp((in / f.name).string()) == f.content) << f.name;
    if (c.hardLink) {
        EXPECT_EQ(slurp((dir / "outside").string()), "outside");
    }
}

INSTANTIATE_TEST_SUITE_P(Hostile, BlockPeer, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
