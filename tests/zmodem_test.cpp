// ZModem: the frame layer on a real pty, then whole transfers over socat
// against lrzsz and against our own other side (this binary re-executed).
#include "peer.h"

#include "platform/pm.h"
#include "platform/pmtest.h"
#include "port/comport.h"
#include "transfer/crc.h"
#include "transfer/transfer.h"
#include "transfer/zmodem_frame.h"

#include <atomic>
#include <fstream>
#include <functional>
#include <map>
#include <poll.h>
#include <pty.h>
#include <termios.h>

namespace fs = std::filesystem;

namespace {

// True also when poll reports a hang-up or an error, so the read that follows can still return 0
// or -1 and callers check for that. A failed poll counts as not readable. With fd -1 poll ignores
// the entry and merely waits out the time, so readable(-1, ms) serves as a short sleep in this
// code.
bool readable(int fd, int ms)
{
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, ms) > 0;
}

void writeAll(int fd, const std::string &data)
{
    // A tty may take less than is offered, so the loop goes on from what has been written. A full
    // non-blocking descriptor or an interrupted call is tried again after a millisecond; on
    // another error the rest is dropped without a word, and the caller notices by what does not
    // arrive.
    for (size_t done = 0; done < data.size();) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n > 0)
            done += (size_t)n;
        else if (errno != EINTR && errno != EAGAIN)
            return;
        else
            readable(-1, 1);
    }
}

std::string hex2(int c)
{
    char b[3];
    snprintf(b, sizeof b, "%02x", c & 0xff);
    return b;
}

std::string headerBytes(int type, uint32_t v)
{
    // The five bytes a header carries before its CRC: the type, then the value with its low byte
    // first. For 0x03000800 the value bytes are 00 08 00 03.
    return {(char)type, (char)(v & 0xff), (char)(v >> 8), (char)(v >> 16), (char)(v >> 24)};
}

unsigned short crcOf(std::string s)
{
    // The length is cut to 16 bits, so a string must be shorter than 65536 bytes for its CRC to
    // cover it whole.
    return doCRC(s.data(), (unsigned short)s.size());
}

// A hexadecimal header as the wire carries it, ending with CR and `end`.
std::string hexHeader(int type, uint32_t v, const std::string &end = "\n\x11")
{
    // The literal is split before "B" because B is a hexadecimal digit and would otherwise be read
    // as part of the \x18 escape. The same split appears wherever such a letter follows.
    std::string b = headerBytes(type, v), out = "**\x18" "B";
    for (char c : b)
        out += hex2(c);
    // The CRC is taken over the five raw bytes, not over their digits. With the default end a
    // header is 4 + 10 + 4 + 3 = 21 characters: prefix, digits of the five bytes, digits of the
    // CRC, then CR, LF and XON.
    unsigned short crc = crcOf(b);
    return out + hex2(crc >> 8) + hex2(crc) + "\r" + end;
}

std::string upper(std::string s)
{
    for (auto &c : s)
        c = (char)toupper((unsigned char)c);
    return s;
}

// ---- the frame layer ----------------------------------------------------------

class ZFrame : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        WinInitialize(0);
        WinCreateMsgQueue(1, 0);
    }
    void SetUp() override
    {
        // The port finds its device through ports.conf, so the file has to name the pty before
        // OpenComPort is called.
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        peer::writeFile("ports.conf", std::string("COM1 = ") + ptsname(master) + "\n");
        ASSERT_EQ(port.OpenComPort(0), 0);
        // These are globals of the transfer code that outlive a test. A left-over abort, last
        // byte, CRC width or header kind would change what the next test sees. The escape flags
        // are not reset here, so a test that sets them must put them back itself.
        xf_abort = 0;
        lastsent = 0;
        zsetcrc32(false);
        ZHdrMode = ZBIN;
    }
    void TearDown() override
    {
        port.CloseComPort();
        close(master);
        close(slave);
        std::remove("ports.conf");
    }
    // What the port has sent, read from the far end until it is quiet.
    std::string wire()
    {
        // Flush comes first so that buffered output reaches the pty. The end is recognised by 200
        // ms of silence, which means each call takes at least that long, and also that the next
        // case finds nothing left over at the far end.
        port.Flush();
        std::string out;
        char buf[8192];
        while (readable(master, 200)) {
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0)
                break;
            out.append(buf, (size_t)n);
        }
        return out;
    }
    // Far-end bytes, waited for until the port's device holds them (or as
    // many as a tty's input buffer takes; the pty keeps the rest).
    void feed(const std::string &s)
    {
        writeAll(master, s);
        // Waits up to 500 times 10 ms for the bytes to cross the pty. Without this a read with a
        // short time-out could run before its input is there. A failure here ends feed but not the
        // calling test, which goes on to its own checks.
        for (int i = 0; i < 500; i++) {
            int queued = 0;
            ASSERT_EQ(ioctl(slave, FIONREAD, &queued), 0);
            // FIONREAD counts the queued bytes without taking them. The fixture's own slave
            // descriptor is used because it shares its input queue with the port's. The cap
            // matters for long input: 4100 fed bytes count as arrived once 4095 are queued.
            if (queued >= (int)std::min<size_t>(s.size(), 4095))
                return;
            readable(-1, 10);
        }
        FAIL() << "fed bytes did not arrive";
    }
    // Throws away what the port holds, so that the next case starts clean.
    void drain()
    {
        // Emptying the port's buffer can make room for more from the device, so both are looked at
        // in turn until the device has been quiet for 100 ms. The closing wire() discards whatever
        // the port itself sent meanwhile.
        for (;;) {
            while (port.RXFilling())
                port.RXC();
            if (!readable((int)port.Comport, 100))
                break;
        }
        wire();
    }

    int master = -1, slave = -1;
    comport port;
};

TEST_F(ZFrame, EscapesTheFixedSetAndCarriageReturnOnlyAfterAnAtSign)
{
    // An escaped byte goes out as ZDLE (0x18) and the byte xor 0x40, so 0x11 becomes 18 51. CR is
    // escaped after '@' with or without the top bit on either of them: 0x8d after 0xc0 becomes 18
    // cd, while after 'A' it passes as it is. The last row has an explicit length because it
    // starts with a NUL.
    static const struct { std::string in, out; } cases[] = {
        {"\x10\x11\x13\x18", "\x18\x50\x18\x51\x18\x53\x18\x58"},
        {"\x90\x91\x93", "\x18\xd0\x18\xd1\x18\xd3"},
        {"@\r", "@\x18M"},
        {"\xc0\x8d", "\xc0\x18\xcd"},
        {"A\r\x8d", "A\r\x8d"},
        {std::string("\x00\x01\x12\x1b\x7f\xff\x0a\x8a", 8), std::string("\x00\x01\x12\x1b\x7f\xff\x0a\x8a", 8)},
    };
    for (const auto &c : cases) {
        // Whether CR is escaped depends on the byte sent before it, so each case starts without a
        // predecessor.
        lastsent = 0;
        for (char b : c.in)
            zsendc(1, &port, (unsigned char)b);
        EXPECT_EQ(wire(), c.out) << testing::PrintToString(c.in);
    }
}

// What a receiver's ZRINIT asks for: every control character (ESCCTL),
// and with ESC8 DEL and 0xFF too; each decodes back.
TEST_F(ZFrame, ReceiverFlagsWidenTheEscapes)
{
    // DEL and 0xFF do not follow the xor rule: they go as ZDLE with 'l' and 'm'. With ESCCTL a CR
    // is escaped without an '@' before it, while the space and 'A' still pass. The row with flags
    // 0 shows that the wider set can be switched off again.
    static const struct { int flags; std::string in, out; } cases[] = {
        {ESCCTL, "\x01\x1f\x81\r A", "\x18\x41\x18\x5f\x18\xc1\x18M A"},
        {ESC8, "\x7f\xff\x9b", "\x18l\x18m\x18\xdb"},
        {0, "\x01\x7f\xff", "\x01\x7f\xff"},
    };
    for (const auto &c : cases) {
        zsetescape(c.flags);
        lastsent = 0;
        for (char b : c.in)
            zsendc(1, &port, (unsigned char)b);
        std::string sent = wire();
        EXPECT_EQ(sent, c.out) << c.flags;
        // The port's own output is fed back to it, so the decoder has to undo exactly what the
        // encoder did, without being told which flags were in force.
        feed(sent);
        for (char b : c.in)
            EXPECT_EQ(zzgetRXC(1, &port, 1), (unsigned char)b) << c.flags;
    }
    // SetUp does not touch the escape flags, so they are cleared here for the tests that follow.
    zsetescape(0);
}

TEST_F(ZFrame, HexHeadersUseLowerCaseDigitsAndOmitXonAfterZackAndZfin)
{
    // 0xdeadbeef goes out as the digits efbeadde, which shows both the low-byte-first order and
    // the lower case. ZACK and ZFIN end with LF and have no XON behind it.
    static const struct { int type; uint32_t value; std::string end; } cases[] = {
        {ZRINIT, 0x03000800, "\n\x11"}, {ZRPOS, 0xdeadbeef, "\n\x11"},
        {ZACK, 0x1234, "\n"}, {ZFIN, 0, "\n"},
    };
    for (const auto &c : cases) {
        zsendhhdr(&port, c.type, c.value);
        EXPECT_EQ(wire(), hexHeader(c.type, c.value, c.end)) << c.type;
    }
}

TEST_F(ZFrame, BinaryZdataHeaderHasOneNulAndEscapedFields)
{
    // The value goes out as 18 13 11 00: the first three bytes need an escape and the last does
    // not, so one header covers both ways.
    zsendbhdr(1, &port, ZDATA, 0x00111318);
    unsigned short crc = crcOf(headerBytes(ZDATA, 0x00111318));
    // Twelve bytes with the length given, since the string begins and ends with a NUL that a plain
    // literal would lose. The 0x0a after the "A" is the type ZDATA, which is not in the escaped
    // set.
    std::string expect("\0*\x18" "A\x0a\x18\x58\x18\x53\x18\x51\0", 12);
    // The CRC is computed over the unescaped bytes, goes out high byte first and is itself escaped
    // where needed. The set is spelled out here so that the expected bytes do not come from the
    // encoder being tested.
    for (int c : {crc >> 8, crc & 0xff}) {
        if (c == 0x10 || c == 0x11 || c == 0x13 || c == 0x18 || c == 0x90 || c == 0x91 || c == 0x93)
            expect += {'\x18', (char)(c ^ 0x40)};
        else
            expect += (char)c;
    }
    EXPECT_EQ(wire(), expect);
}

// Headers go out and come back in through the hunt; the bytes that end a
// hexadecimal header are taken with it, so the marker behind is next.
// Binary ones carry a CRC-16 (A) or, where asked for, a CRC-32 (C).
TEST_F(ZFrame, HeadersRoundTrip)
{
    // 0x18131190 consists of four bytes that need an escape in a binary header; 0xffffff7f holds
    // bytes that pass as they are unless ESC8 is set.
    static const struct { int mode; int type; uint32_t value; } cases[] = {
        {'A', ZDATA, 0x18131190}, {'A', ZFILE, 0}, {'A', ZDATA, 0xffffff7f},
        {'C', ZDATA, 0x18131190}, {'C', ZFILE, 0}, {'C', ZDATA, 0xffffff7f},
        {'B', ZRINIT, 0x03000800}, {'B', ZACK, 4096}, {'B', ZFIN, 0}, {'B', ZEOF, 0x8d0d4018},
    };
    for (const auto &c : cases) {
        zsetcrc32(c.mode == 'C');
        if (c.mode != 'B')
            zsendbhdr(1, &port, c.type, c.value);
        else
            zsendhhdr(&port, c.type, c.value);
        std::string sent = wire();
        // The '#' stands for whatever follows a header. Reading it next proves that zgethdr took
        // the whole header, line end included, and not a byte more.
        feed(sent + "#");
        uint32_t value = 0;
        EXPECT_EQ(zgethdr(1, &port, &value), 1) << c.type;
        EXPECT_EQ(ZHdrType, c.type);
        EXPECT_EQ(ZHdrMode, c.mode);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(zgetRXC(1, &port, 1), '#');

        // A hexadecimal header ends in CR and LF, perhaps with XON, so the byte changed below
        // would be part of its line end and not of its CRC.
        if (c.mode == 'B')
            continue;
        // In a binary header the last but one byte belongs to the CRC. One changed bit there
        // leaves type and value intact, so the refusal can come from the CRC check alone.
        sent[sent.size() - 2] ^= 0x04;
        feed(sent);
        EXPECT_EQ(zgethdr(1, &port, &value), 0) << "damaged, " << c.type;
        drain();
    }
}

TEST_F(ZFrame, HuntFindsOnlyWellFormedHeaders)
{
    std::string rpos = hexHeader(ZRPOS, 0xabcdef01);
    std::string bad = rpos;
    // Index 8 is the first digit of the value's second byte: four characters of prefix, two of
    // type, two of the byte 01. The 'e' there becomes 'd', still a good digit, so just the CRC can
    // tell.
    bad[8] ^= 1;
    static const std::string fourCans = "\x18\x18\x18\x18";
    // The types are what successive zgethdr calls should deliver, -1 standing for a call that
    // fails. A binary header takes one ZPAD and a hexadecimal one two, so a binary marker after
    // two pads or a hexadecimal one after three is passed over and the header behind it is found.
    // Four CANs are noise; a fifth in a row is the peer's cancel and sets xf_abort.
    const struct { std::string name, in; std::vector<int> types; bool aborted; } cases[] = {
        {"after noise", "rz\r\x11**x*\x18" "B" + rpos, {ZRPOS}, false},
        {"upper-case digits", upper(rpos), {ZRPOS}, false},
        {"binary after two pads", "**\x18" "A" + hexHeader(ZACK, 1, "\n"), {ZACK}, false},
        {"hex after three pads", "*" + hexHeader(ZEOF, 7) + hexHeader(ZFIN, 0, "\n"), {ZFIN}, false},
        {"ended by CR 0x8A", hexHeader(ZRINIT, 0, "\x8a\x11") + rpos, {ZRINIT, ZRPOS}, false},
        {"bad CRC", bad, {-1}, false},
        {"four CANs", fourCans + rpos, {ZRPOS}, false},
        {"five CANs", fourCans + "\x18" + rpos, {-1}, true},
    };
    for (const auto &c : cases) {
        // xf_abort stays set once raised, so the case with five CANs would otherwise spoil
        // whatever is run after it.
        xf_abort = 0;
        feed(c.in);
        for (int type : c.types) {
            uint32_t value = 0;
            int got = zgethdr(1, &port, &value);
            EXPECT_EQ(got, type >= 0 ? 1 : 0) << c.name;
            if (got) {
                EXPECT_EQ(ZHdrType, type) << c.name;
            }
            // The value is compared for ZRPOS alone, since the ZRPOS headers in this table share
            // one value.
            if (got && type == ZRPOS) {
                EXPECT_EQ(value, 0xabcdef01u) << c.name;
            }
        }
        EXPECT_EQ(xf_abort, c.aborted ? 1 : 0) << c.name;
        drain();
    }
}

// With the CRC of either width: the data subpackets' CRC follows the kind
// of the header before them.
TEST_F(ZFrame, SubpacketsRoundTripWithEveryTerminator)
{
    // The 256 byte values are followed by both forms of CR after '@' and by five CANs in a row.
    // Sent bare, those five would cancel the transfer; escaped, each becomes 18 58 and the run
    // never forms on the wire.
    std::string data;
    for (int i = 0; i < 256; i++)
        data += (char)i;
    data += "@\r@\x8d\x18\x18\x18\x18\x18";
    for (bool wide : {false, true})
    for (int term : {ZCRCE, ZCRCG, ZCRCQ, ZCRCW}) {
        SCOPED_TRACE(wide ? "CRC-32" : "CRC-16");
        zsetcrc32(wide);
        // No header is received in this test, so the kind that zrecvdata goes by is set by hand.
        // It has to agree with the width given to zsetcrc32, or the receiver would look for a CRC
        // of the other size.
        ZHdrMode = wide ? ZBIN32 : ZBIN;
        zsenddata(1, &port, (const unsigned char *)data.data(), (int)data.size(), term);
        std::string sent = wire();
        EXPECT_EQ(sent.find(std::string(5, '\x18')), std::string::npos);
        feed(sent + "#");
        unsigned char buf[4096];
        int n = 0;
        EXPECT_EQ(zrecvdata(1, &port, buf, sizeof buf, &n), 1) << term;
        EXPECT_EQ(std::string((char *)buf, (size_t)n), data);
        EXPECT_EQ(ZFrameEnd, term);
        EXPECT_EQ(zgetRXC(1, &port, 1), '#') << "XON after ZCRCW is taken, nothing else";

        // The middle of the wire bytes lies within the data, well away from the terminator and the
        // CRC, so the subpacket still ends where it should and is refused for its CRC.
        sent[sent.size() / 2] ^= 0x01;
        feed(sent);
        EXPECT_EQ(zrecvdata(1, &port, buf, sizeof buf, &n), 0) << "damaged, " << term;
        drain();
    }
}

// Two subpackets where the first one's end lost its ZDLE: its end letter
// and CRC run into the second as data.  The CRC-16 of data followed by its
// own CRC is 0, its starting value, so the whole passes for the second
// subpacket; the CRC-32 does not.
TEST_F(ZFrame, AnEndThatLostItsZdleFailsTheCrc32)
{
    const std::string first(100, 'a'), second(100, 'b');
    for (bool wide : {false, true}) {
        zsetcrc32(wide);
        ZHdrMode = wide ? ZBIN32 : ZBIN;
        zsenddata(1, &port, (const unsigned char *)first.data(), (int)first.size(), ZCRCG);
        std::string sent = wire();
        // 'a' needs no escape, so the end of the first subpacket stands right behind its 100 data
        // bytes. The check makes sure that the erase below hits the ZDLE and nothing else.
        ASSERT_EQ(sent.substr(first.size(), 2), "\x18i");
        sent.erase(first.size(), 1);
        zsenddata(1, &port, (const unsigned char *)second.data(), (int)second.size(), ZCRCG);
        feed(sent + wire());
        unsigned char buf[4096];
        int n = 0;
        // Read as one subpacket, the data would be 100 + 1 + 2 + 100 = 203 bytes with the 16-bit
        // CRC: the first data, the letter 'i', its CRC and the second data. That this is accepted
        // is the expected result for CRC-16, and the reason the 32-bit case expects a refusal.
        EXPECT_EQ(zrecvdata(1, &port, buf, sizeof buf, &n), wide ? 0 : 1) << wide;
        drain();
    }
}

TEST_F(ZFrame, SubpacketLongerThanTheBufferEndsTheTransfer)
{
    // 4096 bytes fill the buffer exactly and are accepted. One more is not handled like a CRC
    // error, which could be cured by asking again: it raises xf_abort.
    for (int len : {4096, 4097}) {
        xf_abort = 0;
        std::string data(len, 'a');
        zsenddata(1, &port, (const unsigned char *)data.data(), len, ZCRCE);
        feed(wire());
        static unsigned char buf[4096];
        int n = 0;
        EXPECT_EQ(zrecvdata(1, &port, buf, 4096, &n), len == 4096 ? 1 : 0);
        EXPECT_EQ(xf_abort, len == 4096 ? 0 : 1);
        drain();
    }
}

TEST_F(ZFrame, EscapeDecoderTable)
{
    // ZDLE with a terminator letter yields the letter marked with ZFRAMEEND, so it cannot be
    // confused with a data byte. After four CANs the 'A' is decoded as an escape, 0x41 xor 0x40 =
    // 0x01. ZNOBYTE has two meanings that xf_abort tells apart: an escape that is not valid (18
    // 21) leaves it clear, five CANs set it. A bare XON is handed on as data.
    static const struct { std::string in; int out; bool aborted; } cases[] = {
        {"\x18l", 0x7f, false}, {"\x18m", 0xff, false}, {"\x18\x58", 0x18, false},
        {"\x18\xd1", 0x91, false}, {"\x18h", ZFRAMEEND | 'h', false}, {"\x18k", ZFRAMEEND | 'k', false},
        {"\x18\x18\x18\x18" "A", 0x01, false}, {"\x18\x18\x18\x18\x18", ZNOBYTE, true},
        {"\x18\x21", ZNOBYTE, false}, {"\x11", 0x11, false},
    };
    for (const auto &c : cases) {
        xf_abort = 0;
        feed(c.in);
        EXPECT_EQ(zzgetRXC(1, &port, 1), c.out) << testing::PrintToString(c.in);
        EXPECT_EQ(xf_abort, c.aborted ? 1 : 0);
        drain();
    }
}

TEST_F(ZFrame, HexPairAcceptsBothCasesAndSkipsFewerThanFiveCans)
{
    // CANs may stand before or between the two digits: 18 18 '3' 18 'c' still gives 0x3c. The
    // fifth CAN in a row ends the attempt without a value.
    static const struct { std::string in; int out; } cases[] = {
        {"a5", 0xa5}, {"A5", 0xa5}, {"0f", 0x0f}, {"\x18\x18" "3\x18" "c", 0x3c},
        {"\x18\x18\x18\x18\x18", ZNOBYTE},
    };
    for (const auto &c : cases) {
        xf_abort = 0;
        feed(c.in);
        EXPECT_EQ(zgetHEX(1, &port, 1), c.out) << testing::PrintToString(c.in);
        drain();
    }
}

TEST_F(ZFrame, QuitStopsWaitingAndSendingAndStaysQueued)
{
    // The message is queued before the wait begins, so zgetRXC finds it while no byte is there.
    // From then on xf_abort also keeps zsendc from putting anything on the wire.
    WinPostMsg(0, WM_QUIT, nullptr, nullptr);
    EXPECT_EQ(zgetRXC(1, &port, 5), ZNOBYTE);
    EXPECT_EQ(xf_abort, 1);
    zsendc(1, &port, 'x');
    EXPECT_EQ(wire(), "");
    // Taking the message out proves that the wait had just looked at it. It also clears the queue,
    // which the tests of this suite share and where a left-over WM_QUIT would abort the next one.
    QMSG m;
    ASSERT_TRUE(WinPeekMsg(1, &m, 0, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.msg, (ULONG)WM_QUIT);
}

TEST_F(ZFrame, StopButtonIsHandledWhileWaitingButAWaitingByteComesFirst)
{
    HWND dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, xfDlgProc, 0, 16, nullptr);
    ASSERT_NE(dlg, 0u);
    feed("q");
    // Both the byte and the Stop command are waiting before the first read. The first call must
    // return the byte with the command still unhandled; the second finds no byte, handles the
    // command and gives up.
    WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(2), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
    EXPECT_EQ(zgetRXC(1, &port, 5), 'q');
    EXPECT_EQ(zgetRXC(1, &port, 5), ZNOBYTE);
    EXPECT_EQ(xf_abort, 1);
    EXPECT_TRUE(WinIsWindow(1, dlg)) << "Stop keeps the dialog up";
    WinSendMsg(dlg, WM_COMMAND, MPFROMSHORT(999), nullptr);
}

// ---- whole transfers ------------------------------------------------------------

// Passes bytes between a tty and a fresh pty (path) for a peer; the stream
// from the peer (or, with towardPeer, to it) loses or damages a few bytes
// once, at a given offset.
class Relay {
public:
    enum Damage { None, Drop, Corrupt };
    // Opens the tty to pass bytes to, makes the pty for the peer and starts the thread last, when
    // the descriptors and path it depends on are ready. towardPeer chooses which direction is
    // damaged; at counts the bytes of that direction from the start.
    Relay(const std::string &toward, Damage damage, size_t at, bool towardPeer = false)
        : damage_(damage), at_(at), towardPeer_(towardPeer)
    {
        // O_NOCTTY keeps the tty from becoming this process's controlling terminal. Both ends are
        // non-blocking, so a full one makes writeAll pause and try again.
        a_ = ::open(toward.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        openpty(&m_, &s_, nullptr, nullptr, nullptr);
        termios t;
        tcgetattr(s_, &t);
        // Raw mode is set before a peer has opened the pty, so early bytes are neither echoed nor
        // translated. The relay holds s_ open for its whole life, which keeps the pty's slave side
        // in use before the peer starts and after it has gone.
        cfmakeraw(&t);
        tcsetattr(s_, TCSANOW, &t);
        fcntl(m_, F_SETFL, O_NONBLOCK);
        path = ptsname(m_);
        thread_ = std::thread([this] { run(); });
    }
    ~Relay()
    {
        // The thread must have ended before the descriptors are closed, or it could go on using
        // numbers that have since been given to other files.
        stop_ = true;
        thread_.join();
        close(a_);
        close(m_);
        close(s_);
    }
    std::string path;  // where the far side's peer sits
    // Set by the relay's thread and read by the test, hence atomic. Tests check it to be sure that
    // the damage was really done and the transfer did not just pass untouched.
    std::atomic<bool> damaged{false};

private:
    void run()
    {
        char buf[65536];
        while (!stop_) {
            pollfd p[2] = {{m_, POLLIN, 0}, {a_, POLLIN, 0}};
            // The 50 ms limit is what lets the thread notice stop_ on a quiet line.
            if (poll(p, 2, 50) <= 0)
                continue;
            if (p[0].revents & POLLIN) {
                ssize_t n = read(m_, buf, sizeof buf);
                if (n > 0)
                    writeAll(a_, towardPeer_ ? std::string(buf, (size_t)n) : mangle(buf, (size_t)n));
            }
            if (p[1].revents & POLLIN) {
                ssize_t n = read(a_, buf, sizeof buf);
                if (n > 0)
                    writeAll(m_, towardPeer_ ? mangle(buf, (size_t)n) : std::string(buf, (size_t)n));
            }
        }
    }
    std::string mangle(const char *buf, size_t n)
    {
        std::string s(buf, n);
        // Fires for the first chunk that reaches past at_, and once only. With at_ 300000, 299000
        // bytes passed and a chunk of 4096, the damage starts at index 1000 of the chunk.
        if (damage_ != None && !damaged && passed_ + n > at_) {
            size_t i = at_ - std::min(at_, passed_);
            if (damage_ == Drop)
                s.erase(i, 5);
            else
                s[i] ^= 0x5a;
            damaged = true;
        }
        // Counts the bytes as they were read, before any drop, so offsets refer to the sender's
        // stream.
        passed_ += n;
        return s;
    }

    Damage damage_;
    size_t at_, passed_ = 0;
    bool towardPeer_;
    int a_ = -1, m_ = -1, s_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class ZTransfer : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        WinInitialize(0);
        WinCreateMsgQueue(1, 0);
        pmtest::instantSleeps(true);
    }
    void SetUp() override
    {
        // The receive dialog's hook changes the process's current directory, so the starting point
        // is kept and gone back to after each transfer. The src and dst paths are absolute for the
        // same reason.
        home = fs::current_path().string();
        ASSERT_TRUE(link.open());
        ASSERT_EQ(port.OpenComPort(0), 0);
        src = home + "/src";
        dst = home + "/dst";
        fs::remove_all(src);
        fs::remove_all(dst);
        fs::create_directories(src);
        fs::create_directories(dst);
    }
    void TearDown() override
    {
        port.CloseComPort();
        ASSERT_EQ(chdir(home.c_str()), 0);
    }
    void receive()
    {
        std::string into = dst;
        // Stands in for the user at dialog 14: picks the directory and presses OK. The button
        // press is posted, not sent, so it is handled once the dialog runs its message loop. The
        // path is captured by value because the hook is kept beyond this statement.
        pmtest::onDialog(14, [into](HWND dlg) {
            DosSetCurrentDir(into.c_str());
            WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_OK), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
        });
        watchLastMessage();
        ZModemRecv(1, HWND_DESKTOP, &port);
        keepLastMessage();
        ASSERT_EQ(chdir(home.c_str()), 0);
    }
    void send(const std::vector<std::string> &names)
    {
        std::vector<std::string> paths;
        for (const auto &n : names)
            paths.push_back(src + "/" + n);
        // The answers for the file dialog have to be in place before ZModemSend opens it. Names
        // are relative to src.
        pmtest::answerFileDlg(paths);
        watchLastMessage();
        ZModemSend(1, HWND_DESKTOP, &port);
        keepLastMessage();
        ASSERT_EQ(chdir(home.c_str()), 0);
    }
    // The Last Message field as the (hidden, not destroyed) dialog left it.
    void watchLastMessage()
    {
        // Zero means that dialog 16 never came up; keepLastMessage then leaves both strings empty
        // instead of asking a window from an earlier transfer.
        progress = 0;
        pmtest::onDialog(16, [this](HWND dlg) { progress = dlg; });
    }
    void keepLastMessage()
    {
        char text[300] = "", file[300] = "";
        if (progress) {
            WinQueryDlgItemText(progress, 1008, sizeof text, text);
            WinQueryDlgItemText(progress, 1000, sizeof file, file);
        }
        lastMessage = text;
        lastFile = file;
    }
    std::string make(const std::string &name, const std::string &data)
    {
        // The parent directories are made first, so a name such as sub/dir/short.txt works. The
        // data is handed back for the comparison after the transfer.
        fs::create_directories(fs::path(src + "/" + name).parent_path());
        peer::writeFile(src + "/" + name, data);
        return data;
    }

    std::string home, src, dst, lastMessage, lastFile;
    HWND progress = 0;
    peer::Link link;
    comport port;
};

struct Case {
    std::string name;
    std::string data;
};

std::vector<Case> batch()
{
    // The lengths are chosen for their edges: no data at all, a round 8192, 1 MiB that takes many
    // subpackets, and a short text whose "@\r" needs the special CR escape.
    return {
        {"empty.dat", ""},
        {"exact.bin", peer::randomBytes(8192, 1)},  // a whole number of subpackets and bursts
        {"random.bin", peer::randomBytes(1 << 20, 2)},
        {"short.txt", "one line\r\n@\r\n"},
    };
}

TEST_F(ZTransfer, SzBatchToOurReceiver)
{
    peer::Watchdog dog(100);
    std::vector<std::string> args = {"sz", "-f"};
    auto files = batch();
    // One name gets directories so that the path goes along to the receiver, which must keep the
    // last part alone and create no "sub" in dst.
    files.back().name = "sub/dir/short.txt";
    for (auto &f : files) {
        make(f.name, f.data);
        args.push_back(f.name);
    }
    peer::Process sz;
    ASSERT_TRUE(peer::startLrzsz(sz, link, args, src));
    receive();
    EXPECT_EQ(sz.wait(20000), 0);
    for (auto &f : files) {
        std::string bare = fs::path(f.name).filename().string();
        EXPECT_TRUE(fs::exists(dst + "/" + bare)) << bare;
        EXPECT_TRUE(peer::readFile(dst + "/" + bare) == f.data) << bare;
    }
    EXPECT_FALSE(fs::exists(dst + "/sub"));
}

TEST_F(ZTransfer, OurSenderToRz)
{
    peer::Watchdog dog(100);
    auto files = batch();
    std::vector<std::string> names;
    for (auto &f : files) {
        make(f.name, f.data);
        names.push_back(f.name);
    }
    peer::Process rz;
    ASSERT_TRUE(peer::startLrzsz(rz, link, {"rz"}, dst));
    send(names);
    EXPECT_EQ(lastMessage, "GOT ZFIN");
    // rz gets its "OO" and ends at once, successfully (by the time our
    // closing beeps are over), instead of waiting out three ten-second tries.
    EXPECT_EQ(rz.wait(3000), 0);
    // The name goes on the line in upper case.
    for (auto &f : files) {
        EXPECT_TRUE(fs::exists(dst + "/" + upper(f.name))) << f.name;
        EXPECT_TRUE(peer::readFile(dst + "/" + upper(f.name)) == f.data) << f.name;
    }
}

TEST_F(ZTransfer, UnsafeNamesLandInTheChosenDirectoryAndSymlinksAreNotFollowed)
{
    peer::Watchdog dog(100);
    make("x", "from above");
    // This file is not sent. It brings the directory a/b into being, from which sz runs, so that
    // ../../x leads back to src/x.
    make("a/b/keep", "");
    std::string victim = home + "/victim";
    peer::writeFile(victim, "untouched");
    // The link bears the name under which /etc/passwd arrives. Were it followed on opening, the
    // received data would end up in victim, outside the chosen directory.
    fs::create_symlink(victim, dst + "/passwd");
    fs::create_symlink(victim, dst + "/hosts");
    peer::Process sz;
    ASSERT_TRUE(peer::startLrzsz(sz, link, {"sz", "-f", "../../x", "/etc/hostname", "/etc/passwd"},
                                 src + "/a/b"));
    receive();
    // The exit status is not checked, since the transfer is meant to be broken off by our side at
    // the third file.
    sz.wait(20000);
    EXPECT_EQ(peer::readFile(dst + "/x"), "from above");
    EXPECT_EQ(peer::readFile(dst + "/hostname"), peer::readFile("/etc/hostname"));
    EXPECT_TRUE(fs::is_symlink(dst + "/passwd"));
    EXPECT_EQ(peer::readFile(victim), "untouched");
    EXPECT_EQ(lastFile, "/etc/passwd") << "the name came with its directory part";
    EXPECT_EQ(lastMessage, "Can't open file.  Aborting transfer...");
}

// Bytes lost or damaged in the middle of the data are asked for again.
TEST_F(ZTransfer, DamagedLinkRecoversByResending)
{
    for (auto damage : {Relay::Drop, Relay::Corrupt}) {
        peer::Watchdog dog(100);
        fs::remove_all(dst);
        fs::create_directories(dst);
        // The seed differs for the two kinds of damage, 4 for Drop and 5 for Corrupt, so data of
        // the first round could not pass for that of the second.
        std::string data = make("random.bin", peer::randomBytes(600000, 3 + damage));
        // Half-way through 600000 bytes the offset is far from the headers at either end. The
        // relay is declared before the process and so outlives it when the round ends.
        Relay relay(link.b, damage, 300000);
        peer::Process sz;
        ASSERT_TRUE(sz.start({"sz", "random.bin"}, relay.path, src, link.dir + "/sz.log",
                             {"LD_PRELOAD=" + peer::preloadLib()}));
        receive();
        EXPECT_EQ(sz.wait(20000), 0);
        EXPECT_TRUE(relay.damaged);
        EXPECT_TRUE(peer::readFile(dst + "/random.bin") == data) << "damage " << damage;
    }
}

// Against rz and its options: every control character escaped (-e), and
// bytes lost or damaged on the way to rz, which then asks for the data
// again several times per error.  The file keeps its time and mode.
TEST_F(ZTransfer, OurSenderToRzWithOptionsAndDamage)
{
    const struct { const char *name; std::vector<std::string> rz; Relay::Damage damage; } cases[] = {
        {"rz", {"rz"}, Relay::None},
        {"rz -e", {"rz", "-e"}, Relay::None},
        {"damaged toward rz", {"rz"}, Relay::Corrupt},
        {"dropped toward rz", {"rz"}, Relay::Drop},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        peer::Watchdog dog(100);
        fs::remove_all(dst);
        fs::create_directories(dst);
        std::string data = make("stamped.bin", peer::randomBytes(600000, 9));
        // 1000000000 seconds after the Unix epoch, converted to the clock that file times use. A
        // time far in the past cannot be mistaken for the moment at which the file was received.
        const auto when = fs::file_time_type::clock::from_sys(
            std::chrono::sys_seconds(std::chrono::seconds(1000000000)));
        fs::last_write_time(src + "/stamped.bin", when);
        fs::permissions(src + "/stamped.bin", fs::perms(0640));
        // The last argument turns the damage to the direction of rz, because here the file data
        // flows toward the peer.
        Relay relay(link.b, c.damage, 300000, true);
        peer::Process rz;
        ASSERT_TRUE(rz.start(c.rz, relay.path, dst, link.dir + "/rz.log", {"LD_PRELOAD=" + peer::preloadLib()}));
        send({"stamped.bin"});
        EXPECT_EQ(rz.wait(20000), 0) << peer::readFile(link.dir + "/rz.log");
        EXPECT_EQ(lastMessage, "GOT ZFIN");
        // Works both ways: a clean case must not have been damaged, and a damaged one must have
        // been.
        EXPECT_EQ(relay.damaged, c.damage != Relay::None);
        std::string got = dst + "/STAMPED.BIN";
        EXPECT_TRUE(peer::readFile(got) == data);
        // last_write_time throws for a file that does not exist, which would hide the failure
        // already reported by the comparison above.
        if (fs::exists(got)) {
            EXPECT_TRUE(fs::last_write_time(got) == when);
            EXPECT_EQ(fs::status(got).permissions() & fs::perms::all, fs::perms(0640));
        }
    }
}

// sz with its options: 8 KiB subpackets (-8), every control character
// escaped (-e).
TEST_F(ZTransfer, SzOptionsToOurReceiver)
{
    for (const char *option : {"-8", "-e"}) {
        SCOPED_TRACE(option);
        peer::Watchdog dog(100);
        fs::remove_all(dst);
        fs::create_directories(dst);
        std::string data = make("big.bin", peer::randomBytes(200000, 11));
        peer::Process sz;
        ASSERT_TRUE(peer::startLrzsz(sz, link, {"sz", option, "big.bin"}, src));
        receive();
        EXPECT_EQ(sz.wait(20000), 0);
        EXPECT_EQ(lastMessage, "Finished.");
        EXPECT_TRUE(peer::readFile(dst + "/big.bin") == data);
    }
}

// ---- our own other side ---------------------------------------------------------

// This binary, re-executed with ZMODEM_PEER set, receives into
// ZMODEM_PEER_DIR on ZMODEM_PEER_TTY.
class PeerRole : public ZTransfer {
public:
    // SetUp and TearDown of the base are emptied because the parent process owns the directories:
    // the inherited SetUp would delete dst, into which this process is to receive, and open a link
    // of its own.
    void SetUp() override {}
    void TearDown() override {}
    void TestBody() override
    {
        // receive() works on the members home, dst and port, so they are filled in by hand. The
        // environment variables must be set, as getenv gives a null pointer otherwise; the tests
        // that start this role pass them.
        home = fs::current_path().string();
        dst = getenv("ZMODEM_PEER_DIR");
        peer::writeFile("ports.conf", std::string("COM1 = ") + getenv("ZMODEM_PEER_TTY") + "\n");
        ASSERT_EQ(port.OpenComPort(0), 0);
        receive();
        port.CloseComPort();
    }
};

// Runs while static objects are initialised, in time for the registration to count before the
// tests are run. Without ZMODEM_PEER nothing is registered, so an ordinary run does not show this
// role.
[[maybe_unused]] const bool peerRegistered = [] {
    if (!getenv("ZMODEM_PEER"))
        return false;
    // The factory's declared return type tells the test library which fixture the suite belongs
    // to. Through ZTransfer the child also gets its SetUpTestSuite, and with it the message queue
    // that receive() needs.
    testing::RegisterTest("ZModemPeer", "Receive", nullptr, nullptr, __FILE__, __LINE__,
                          []() -> ZTransfer * { return new PeerRole; });
    return true;
}();

TEST_F(ZTransfer, OurSenderToOurReceiver)
{
    for (auto damage : {Relay::None, Relay::Drop}) {
        peer::Watchdog dog(100);
        fs::remove_all(dst);
        fs::create_directories(dst);
        auto files = batch();
        std::vector<std::string> names;
        for (auto &f : files) {
            make(f.name, f.data);
            names.push_back(f.name);
        }
        // Offset 400000 falls inside random.bin: the files before it hold 8192 bytes and it is 1
        // MiB long. The damage is on the way to the receiver.
        Relay relay(link.b, damage, 400000, true);
        peer::Process other;
        ASSERT_TRUE(other.start({"/proc/self/exe", "--gtest_filter=ZModemPeer.Receive"}, "", "",
                                link.dir + "/peer.log",
                                {"ZMODEM_PEER=1", "ZMODEM_PEER_TTY=" + relay.path,
                                 "ZMODEM_PEER_DIR=" + dst}));
        send(names);
        // The child's exit status is that of its one test, so 0 means that its checks passed as
        // well.
        EXPECT_EQ(other.wait(30000), 0);
        for (auto &f : files)
            EXPECT_TRUE(peer::readFile(dst + "/" + upper(f.name)) == f.data) << f.name;
        EXPECT_EQ(relay.damaged, damage != Relay::None);
    }
}

// A file header lost on the way makes the receiver ask again; the same file
// is offered again, never skipped.
TEST_F(ZTransfer, LostFileHeaderIsOfferedAgain)
{
    peer::Watchdog dog(100);
    std::string data = make("one.txt", "the only file\r\n");
    // 21 bytes of ZRQINIT go first; the drop takes the start of ZFILE.
    Relay relay(link.b, Relay::Drop, 21, true);
    peer::Process other;
    ASSERT_TRUE(other.start({"/proc/self/exe", "--gtest_filter=ZModemPeer.Receive"}, "", "",
                            link.dir + "/peer.log",
                            {"ZMODEM_PEER=1", "ZMODEM_PEER_TTY=" + relay.path,
                             "ZMODEM_PEER_DIR=" + dst}));
    // The five bytes dropped from offset 21 take the beginning of the file header, so the receiver
    // sees no header there and has to ask again before it can learn the name.
    send({"one.txt"});
    EXPECT_EQ(other.wait(30000), 0);
    EXPECT_TRUE(relay.damaged);
    EXPECT_EQ(peer::readFile(dst + "/ONE.TXT"), data);
}

// ---- hostile peers ----------------------------------------------------------------

namespace hostile {

// Escapes the fixed set and leaves CR after '@' as it is. Being separate from the program's own
// encoder, it keeps an error there from cancelling itself out in these tests.
std::string escaped(const std::string &s)
{
    std::string out;
    for (char ch : s) {
        int c = (unsigned char)ch;
        if (c == 0x10 || c == 0x11 || c == 0x13 || c == 0x18 || c == 0x90 || c == 0x91 || c == 0x93)
            out += {'\x18', (char)(c ^ 0x40)};
        else
            out += ch;
    }
    return out;
}

std::string crcBytes(const std::string &s)
{
    unsigned short crc = crcOf(s);
    return {(char)(crc >> 8), (char)crc};
}

std::string binHeader(int type, uint32_t v)
{
    std::string b = headerBytes(type, v);
    // The CRC is computed first and escaped together with the fields it covers; the receiver
    // checks it after undoing the escapes.
    return "*\x18" "A" + escaped(b + crcBytes(b));
}

// A data subpacket with a CRC-16 and the terminator end.
std::string subpacket(const std::string &data, char end)
{
    // The CRC covers the data and the terminator letter, but not the ZDLE before the letter.
    // Terminator 'k' (ZCRCW) is followed by an XON outside the CRC.
    return escaped(data) + '\x18' + end + escaped(crcBytes(data + end)) + (end == 'k' ? "\x11" : "");
}

std::string fileHeader(const std::string &name, const std::string &size)
{
    // The subpacket holds the name, a NUL, the size as text and another NUL. The NULs are added as
    // characters, since a string literal would end at them. The size is a string so that a script
    // can leave it empty or make it too large.
    return binHeader(ZFILE, 0) + subpacket(name + '\0' + size + '\0', 'k');
}

// Hang up instead of answering.
const std::string kHangUp = "hang up";
// Within an answer: a second's pause before the rest.
const std::string kPause = "\x01pause\x01";

// What the peer answers to the n-th (from 1) header of a type we send.
using Script = std::function<std::string(int type, int n)>;

// A far side on a pty's master that reads our headers and answers them.
class Peer {
public:
    // Takes over the master descriptor, which the caller must not close. thread_ is declared last
    // among the members, so the script and the stop flag exist before run() starts.
    Peer(int master, Script script) : master_(master), script_(std::move(script)), thread_([this] { run(); }) {}
    ~Peer()
    {
        // Joined before closing, since the thread uses the descriptor. After a hang-up master_ is
        // already -1 and there is nothing left to close.
        stop_ = true;
        thread_.join();
        if (master_ >= 0)
            close(master_);
    }

private:
    void run()
    {
        std::string in;
        std::map<int, int> seen;
        char buf[4096];
        while (!stop_ && master_ >= 0) {
            if (!readable(master_, 50))
                continue;
            ssize_t n = read(master_, buf, sizeof buf);
            if (n <= 0)
                continue;
            in.append(buf, (size_t)n);
            for (;;) {
                // Looks for whichever marker comes first. npos is the largest size_t, so the
                // minimum is right when just one is found, and is npos when neither is. Headers
                // with a CRC-32, marked "C", are not recognised here.
                size_t bin = in.find("*\x18" "A"), hex = in.find("**\x18" "B");
                size_t at = std::min(bin, hex);
                size_t need = at == hex ? at + 6 : at + 5;
                // A header can arrive in pieces; until its type is there it stays in the buffer
                // for the next read.
                if (at == std::string::npos || in.size() < need)
                    break;
                int type = at == hex ? std::stoi(in.substr(at + 4, 2), nullptr, 16)
                                     : (unsigned char)in[at + 3];
                // Drops the header up to its type along with the noise before it. What remains of
                // it is passed over by the next search.
                in.erase(0, need);
                // The count starts at 1 and is kept per type, so a script can answer the first
                // ZEOF differently from the second.
                std::string answer = script_(type, ++seen[type]);
                if (answer == kHangUp) {
                    // Closing the master hangs up the port's side. The -1 keeps the destructor
                    // from closing the same number again, which could by then belong to another
                    // file.
                    close(master_);
                    master_ = -1;
                    return;
                }
                say(answer);
            }
        }
    }

    void say(const std::string &answer)
    {
        for (size_t from = 0;;) {
            size_t at = answer.find(kPause, from);
            // When no pause follows, at is npos and the rest of the answer is written in one go.
            writeAll(master_, answer.substr(from, at - from));
            if (at == std::string::npos)
                return;
            // 20 steps of 50 ms make the second. stop_ is looked at between them so that a long
            // script does not hold up the destructor after the transfer has ended.
            for (int i = 0; i < 20 && !stop_; i++)
                readable(-1, 50);
            if (stop_)
                return;
            from = at + kPause.size();
        }
    }

    int master_;
    Script script_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The receiver's greeting: streaming, or a 2048-byte buffer.
const std::string kRinit = hexHeader(ZRINIT, 0x03000000);
// The low 16 bits give the buffer length: 0x0800 is 2048, and 0 above means no limit.
const std::string kRinitBuffered = hexHeader(ZRINIT, 0x03000800);

}  // namespace hostile

// Peers that loop, stall, hang up or announce what cannot be carried: each
// transfer ends, as failed, with a message that says why; and peers that ask
// for data again in ways rz does, or ask for a header again (ZNAK) and wait
// less long than our time-out, which the transfer survives.
TEST(ZHostile, EveryTransferEndsAndSaysWhy)
{
    using namespace hostile;
    WinInitialize(0);
    WinCreateMsgQueue(1, 0);
    pmtest::instantSleeps(true);
    const std::string rpos0 = hexHeader(ZRPOS, 0), zfin = hexHeader(ZFIN, 0, "\n");
    const std::string znak = hexHeader(6, 0);
    // A sender's peer that takes one file and the ZFIN.
    auto takes = [&](int type, int) -> std::string {
        // Types without an entry, ZDATA among them, get an empty answer, so nothing is sent. Most
        // of the sending scripts fall back on this one for the headers they do not treat
        // specially.
        switch (type) {
        case ZRQINIT: return kRinit;
        case ZFILE: return rpos0;
        case ZEOF: return kRinit;
        case ZFIN: return zfin;
        }
        return "";
    };
    // One script with its expected outcome. The defaults describe a transfer that fails with no
    // file finished and none begun, so the rows state just what differs from that.
    struct Case {
        const char *name;
        bool send;
        std::vector<std::string> files;  // to send; "huge" is a sparse 4 GiB file
        Script script;
        std::string message;
        int files_done = 0;
        bool created = false;  // a received file was begun
        xfresult result = xfresult::failed;
        int silence = 5;  // the unattended limit, in seconds
        long long bytes = -1;  // the outcome's bytes, where the case is about them
    };
    // rz asks again for every stretch of data it hunts through after an
    // error: here a dozen requests for one error, after the ZEOF.
    std::string rposRepeated;
    // The file is 5000 bytes long, so these ask for its last 100 bytes twelve times over. As they
    // belong to one error, they must not add up to the limit on repeated requests.
    for (int i = 0; i < 12; i++)
        rposRepeated += hexHeader(ZRPOS, 4900);
    // rz's ZRPOS with its first ZPAD hit by noise: no header, only bytes;
    // a receiver on a bad line back sends them again and again.
    const std::string spoilt = "+" + rpos0.substr(1);
    std::string spoiltForever;
    // 90 copies a second apart last far longer than the five-second limit. Bytes thus keep coming
    // although no header does, and the transfer must still end as silent.
    for (int i = 0; i < 90; i++)
        spoiltForever += spoilt + kPause;
    const Case cases[] = {
        {"ZNAK to every ZRQINIT", true, {"f.bin"},
         [&](int type, int) { return type == ZRQINIT ? znak : ""; }, "No ZRINIT from the receiver"},
        {"ZRINIT to every file header", true, {"f.bin"},
         [&](int type, int) { return type == ZRQINIT || type == ZFILE ? kRinit : ""; },
         "The receiver does not answer the file header"},
        {"ZRPOS 0 to every ZDATA and ZEOF", true, {"f.bin"},
         [&](int type, int n) { return type == ZDATA || type == ZEOF ? rpos0 : takes(type, n); },
         "Too many requests to send the same data again"},
        {"ZNAKs instead of a ZACK", true, {"f.bin"},
         [&](int type, int n) {
             // With a stated buffer size our sender waits for a ZACK, and the twelve ZNAKs to each
             // ZDATA arrive in its place.
             if (type == ZRQINIT)
                 return kRinitBuffered;
             std::string nak;
             for (int i = 0; i < 12; i++)
                 nak += znak;
             return type == ZDATA ? nak : takes(type, n);
         },
         "No ZACK from the receiver"},
        {"ZRINIT to every ZFIN", true, {"f.bin"},
         [&](int type, int n) { return type == ZFIN ? kRinit : takes(type, n); }, "No ZFIN from the receiver", 1},
        {"the first file skipped", true, {"f.bin", "g.bin"},
         [&](int type, int n) { return type == ZFILE && n == 1 ? hexHeader(ZSKIP, 0) : takes(type, n); },
         "GOT ZFIN", 1},
        {"a dozen ZRPOS for one error after ZEOF", true, {"f.bin"},
         [&](int type, int n) { return type == ZEOF && n == 1 ? rposRepeated : takes(type, n); }, "GOT ZFIN", 1,
         false, xfresult::succeeded},
        {"spoilt headers only after ZEOF", true, {"f.bin"},
         [&](int type, int n) { return type == ZEOF ? spoiltForever : takes(type, n); },
         "Timed out: nothing from the peer for 5 seconds"},
        {"spoilt headers, then a good ZRPOS, after ZEOF", true, {"f.bin"},
         [&](int type, int n) {
             return type == ZEOF && n == 1 ? spoilt + kPause + spoilt + kPause + rpos0 : takes(type, n);
         },
         "GOT ZFIN", 1, false, xfresult::succeeded},
        {"the data asked for again lost, and ZEOF past it ignored", true, {"f.bin"},
         [&, resent = false](int type, int n) mutable -> std::string {
             // The first ZEOF is answered with ZRPOS 0, which brings the second ZDATA. That one is
             // treated as lost, so its ZEOF gets no answer. The third ZDATA sets resent, and the
             // next ZEOF is then accepted. The row allows 15 seconds of silence because of the
             // stretch without an answer.
             resent |= type == ZDATA && n == 3;
             if (type == ZEOF)
                 return n == 1 ? rpos0 : resent ? kRinit : "";
             return takes(type, n);
         },
         "GOT ZFIN", 1, false, xfresult::succeeded, 15},
        {"a file of 4 GiB", true, {"huge"}, takes, "HUGE is 4 GiB or larger: ZModem cannot carry its size!"},
        {"hang-up after the file header", true, {"f.bin"},
         [&](int type, int n) { return type == ZFILE ? kHangUp : takes(type, n); }, "ABORT: The line was hung up or went away"},
        {"ZRQINIT to every ZRINIT", false, {},
         [&](int type, int) { return type == ZRINIT ? hexHeader(ZRQINIT, 0) : ""; },
         "The sender does not take our ZRINIT"},
        {"ZDATA at another position", false, {},
         [&](int type, int) {
             // We ask for position 0 and get data for position 5. The file has been begun by then,
             // so it is expected in the directory although none counts as finished.
             return type == ZRINIT ? fileHeader("a.bin", "100") : type == ZRPOS ? binHeader(ZDATA, 5) : "";
         },
         "The sender does not send the data asked for", 0, true},
        {"ZNAK to the first ZRPOS", false, {},
         [&](int type, int n) -> std::string {
             // ZRINIT comes twice: at the start, answered with the file, and again after the ZEOF,
             // answered with the ZFIN. The ZEOF carries 5, the length of "hello".
             if (type == ZRINIT)
                 return n == 1 ? fileHeader("a.bin", "5") : zfin;
             if (type == ZRPOS)
                 return n == 1 ? znak : binHeader(ZDATA, 0) + subpacket("hello", 'h') + hexHeader(ZEOF, 5);
             return "";
         },
         "Finished.", 1, true, xfresult::succeeded},
        // Noise in the file header's subpacket: our ZNAK, and the sender
        // offers it again.
        {"a spoilt file header offered again", false, {},
         [&](int type, int n) -> std::string {
             std::string spoilt = fileHeader("a.bin", "5");
             // The name changes from a.bin to b.bin while the CRC stays that of a.bin, so the
             // subpacket must be refused and no file begun under the wrong name.
             spoilt[spoilt.find("a.bin")] = 'b';
             if (type == ZRINIT)
                 return n == 1 ? spoilt : zfin;
             if (type == ZNAK)
                 return fileHeader("a.bin", "5");
             if (type == ZRPOS)
                 return binHeader(ZDATA, 0) + subpacket("hello", 'h') + hexHeader(ZEOF, 5);
             return "";
         },
         "Finished.", 1, true, xfresult::succeeded},
        {"a file without a size", false, {},
         [&](int type, int n) -> std::string {
             // An empty size must not be taken for a file of no bytes: the outcome has to count
             // the 5 that arrived.
             if (type == ZRINIT)
                 return n == 1 ? fileHeader("a.bin", "") : zfin;
             return type == ZRPOS ? binHeader(ZDATA, 0) + subpacket("hello", 'h') + hexHeader(ZEOF, 5) : "";
         },
         "Finished.", 1, true, xfresult::succeeded, 5, 5},
        {"a size that overflows", false, {},
         [&](int type, int) { return type == ZRINIT ? fileHeader("a.bin", "99999999999999999999999") : ""; },
         "The file is 4 GiB or larger: ZModem cannot carry its size!"},
        {"a size of 4 GiB", false, {},
         [&](int type, int) { return type == ZRINIT ? fileHeader("a.bin", "4294967296 0 100644") : ""; },
         "The file is 4 GiB or larger: ZModem cannot carry its size!"},
        {"hang-up after ZRINIT", false, {},
         [&](int type, int) { return type == ZRINIT ? kHangUp : ""; }, "ABORT: The line was hung up or went away"},
    };
    std::string dir = (fs::current_path() / "hostile").string();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        peer::Watchdog dog(60);
        fs::remove_all(dir);
        fs::create_directories(dir);
        peer::writeFile(dir + "/f.bin", peer::randomBytes(5000, 1));
        peer::writeFile(dir + "/g.bin", "second");
        std::ofstream(dir + "/huge").close();
        // 4294967296 bytes is the first length that no longer fits the 32-bit value of a header.
        // Resizing makes the file sparse, so it needs next to no disk space.
        fs::resize_file(dir + "/huge", 1ull << 32);
        int master = -1, slave = -1;
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        termios t;
        tcgetattr(slave, &t);
        cfmakeraw(&t);
        tcsetattr(master, TCSANOW, &t);
        peer::writeFile("ports.conf", std::string("COM1 = ") + ptsname(master) + "\n");
        comport port;
        ASSERT_EQ(port.OpenComPort(0), 0);
        // Closed once the port holds the slave side itself, so that the pty is not without an
        // opener in between.
        close(slave);
        xfunattended u;
        u.silence = c.silence;
        // A directory of its own, apart from the files to send, so that the last check sees what
        // was received and nothing else.
        u.dir = dir + "/in";
        fs::create_directories(u.dir);
        for (const auto &f : c.files)
            u.files.push_back(dir + "/" + f);
        xfoutcome o;
        {
            // The braces bound the peer's life. The port is closed while the peer still reads;
            // then the peer's thread is joined, before the outcome is looked at. The script is
            // copied, so state kept inside one starts afresh.
            Peer far(master, c.script);
            o = c.send ? ZModemSend(1, HWND_DESKTOP, &port, &u) : ZModemRecv(1, HWND_DESKTOP, &port, &u);
            port.CloseComPort();
        }
        EXPECT_EQ(o.result, c.result);
        EXPECT_EQ(o.message, c.message);
        EXPECT_EQ(o.files, c.files_done);
        if (c.bytes >= 0) {
            EXPECT_EQ(o.bytes, (unsigned long long)c.bytes);
        }
        // A file that was begun stays in the directory even when the transfer fails, while a
        // refused or unannounced one must leave no trace.
        EXPECT_EQ(fs::is_empty(u.dir), !c.created);
    }
    std::remove("ports.conf");
}

}  // namespace
