// The serial port class on real pseudo-terminals.  A pty cannot show some of
// what a UART does: it forces 8 data bits and no parity into its termios,
// has no modem lines (DTR, RTS, CTS, DSR, RI, DCD give ENOTTY), ignores
// RTS/CTS flow, shows no BREAK and has no FIFO.
#include "platform/pm.h"
#include "port/comport.h"
#include "port/lineformat.h"
#include "port/linespeed.h"
#include "port/portmap.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// The software flow control characters, sent from the far end by from_remote() and by the remote
// thread in XoffHoldsOutputUntilXon.
constexpr char XON = 0x11, XOFF = 0x13;

void write_file(const std::string &name, const std::string &text)
{
    // The temporary stream is destroyed at the end of this statement, so the file is complete on
    // disk before a port reads it. Earlier contents are replaced.
    std::ofstream(name) << text;
}

bool readable(int fd, int ms)
{
    // A hang-up or error on fd also makes poll() return a positive count, so true means that a
    // read will not block, not that bytes are there. A failing poll() counts as not readable.
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, ms) > 0;
}

// Writes data to the non-blocking fd, giving up after a second of no progress.
void write_all(int fd, const std::string &data)
{
    for (size_t done = 0; done < data.size();) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n > 0) {
            done += n;
            continue;
        }
        pollfd p{fd, POLLOUT, 0};
        // Any error but a full buffer or an interrupted call ends the write silently; the caller
        // notices it by the bytes missing at the other end.
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return;
        if (poll(&p, 1, 1000) <= 0)
            return;
    }
}

// Reads up to n bytes from fd, giving up after a quiet second.
std::string read_fd(int fd, size_t n)
{
    std::string out;
    char buf[65536];
    while (out.size() < n && readable(fd, 1000)) {
        // The request is capped at what is still wanted, so bytes beyond n stay in the descriptor
        // for the next read.
        ssize_t got = read(fd, buf, std::min(sizeof buf, n - out.size()));
        if (got <= 0)
            break;
        out.append(buf, got);
    }
    return out;
}

// Reads up to n bytes through the port, giving up after a quiet second.
std::string read_port(comport &port, size_t n)
{
    // The status is asked again on each pass, so the loop also ends when the port closes itself on
    // a hang-up. Bytes the port has already buffered are taken before waiting on its descriptor,
    // which would not signal them again.
    std::string out;
    while (out.size() < n && port.GetStatus()) {
        if (port.RXFilling() > 0)
            out += port.RXC();
        else if (!readable((int)port.Comport, 1000))
            break;
    }
    return out;
}

std::string all_bytes()
{
    // Contains NUL, CR, LF, XON and XOFF, so translation or interpretation of such characters on
    // the way would show up as a difference.
    std::string s;
    for (int i = 0; i < 256; ++i)
        s += (char)i;
    return s;
}

std::string pseudo_random(size_t n)
{
    std::string s(n, 0);
    // A linear congruential generator with a fixed seed, so each run sends the same data. The
    // arithmetic wraps at 32 bits and bits 16 to 23 become the byte: the first step gives
    // 3554416254, shifted 54236, stored as 0xDC.
    uint32_t x = 12345;
    for (auto &c : s)
        c = (char)((x = x * 1103515245 + 12345) >> 16);
    return s;
}

// A pseudo-terminal pair: the tests act as the remote device on the master, while the port opens
// the slave by its path. It owns both descriptors. An empty path means that openpty() failed.
struct Pty {
    int master = -1;
    int slave = -1;  // kept open for reading the termios state back
    std::string path;
    Pty()
    {
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) == 0) {
            path = ptsname(master);
            fcntl(master, F_SETFL, O_NONBLOCK);
        }
    }
    ~Pty()
    {
        close_master();
        if (slave >= 0)
            close(slave);
    }
    // Hangs up the line as a vanished device would. Setting master to -1 keeps the destructor from
    // closing the number a second time.
    void close_master()
    {
        if (master >= 0)
            close(master);
        master = -1;
    }
    termios state() const
    {
        termios t{};
        tcgetattr(slave, &t);
        return t;
    }
};

// COM1 is mapped to a fresh pty and open.
class ComportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(pty.path.empty());
        // The port finds its device through this file in the current directory, so it must be
        // written before the open. Port numbers count from 0: COM1 is port 0.
        write_file("ports.conf", "COM1 = " + pty.path + "\n");
        port = std::make_unique<comport>();
        ASSERT_EQ(port->OpenComPort(0), 0);
    }
    void TearDown() override
    {
        // The port goes first, while both ends of the pty are still open; pty itself is only
        // destroyed after TearDown.
        port.reset();
        std::remove("ports.conf");
    }
    // Sends XOFF or XON from the far end and waits until the port has seen it.
    void from_remote(char flow)
    {
        // The marker "m" follows the flow character in the same stream, so once it is read the
        // flow character has been handled. This needs SetFlow(2) beforehand: without it the flow
        // character would arrive as data and the comparison would fail.
        write_all(pty.master, std::string(1, flow) + "m");
        ASSERT_EQ(read_port(*port, 1), "m");
    }

    Pty pty;
    std::unique_ptr<comport> port;
};

TEST_F(ComportTest, OpensRawAndExclusive)
{
    EXPECT_EQ(port->GetStatus(), 1);
    EXPECT_EQ(port->GetPort(), 0);
    termios t = pty.state();
    EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_FALSE(t.c_oflag & OPOST);
    EXPECT_FALSE(t.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP));
    EXPECT_TRUE(t.c_cflag & CLOCAL);
    EXPECT_TRUE(t.c_cflag & CREAD);
    int excl = 0;
    // The exclusive flag belongs to the terminal, not to one descriptor, so it can be read through
    // the fixture's own slave.
    ASSERT_EQ(ioctl(pty.slave, TIOCGEXCL, &excl), 0);
    EXPECT_EQ(excl, 1);

    comport other;
    // A failed open still records the port number, the device path and the error for reporting,
    // while the status stays 0 and closing is harmless.
    EXPECT_EQ(other.OpenComPort(0), EBUSY);
    EXPECT_EQ(other.OpenError(), EBUSY);
    EXPECT_EQ(other.PortDevice(), pty.path);
    EXPECT_EQ(other.GetStatus(), 0);
    EXPECT_EQ(other.GetPort(), 0);
    EXPECT_EQ(other.CloseComPort(), 0);

    // The holder is unaffected, and closing hands the device on.
    port->TXC('h');
    port->Flush();
    EXPECT_EQ(read_fd(pty.master, 1), "h");
    EXPECT_EQ(port->CloseComPort(), 0);
    ASSERT_EQ(ioctl(pty.slave, TIOCGEXCL, &excl), 0);
    // The fixture's slave keeps the terminal alive after the port closes, so the flag would remain
    // set unless the port cleared it.
    EXPECT_EQ(excl, 0);
    EXPECT_EQ(other.OpenComPort(0), 0);
    EXPECT_EQ(other.OpenError(), 0);
    EXPECT_EQ(other.GetStatus(), 1);
}

TEST_F(ComportTest, ReopenClosesFirst)
{
    // Would fail on our own lock if the first open were still held.
    EXPECT_EQ(port->OpenComPort(0), 0);
    EXPECT_EQ(port->GetStatus(), 1);
    write_all(pty.master, "x");
    EXPECT_EQ(read_port(*port, 1), "x");
}

// The rates of the lists in their order, so that rates with a termios code
// and rates without one (code 0) follow each other.
const struct {
    uint32_t bps;
    speed_t code;
} speed_cases[] = {
    {300, B300}, {600, B600}, {1200, B1200}, {1800, B1800}, {2400, B2400}, {4800, B4800},
    {9600, B9600}, {14400, 0}, {19200, B19200}, {28800, 0}, {38400, B38400}, {57600, B57600},
    {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

TEST_F(ComportTest, EveryRateReadsBackAsOtherToolsSeeItAndCarriesAllBytes)
{
    const std::string bytes = all_bytes();
    for (const auto &c : speed_cases) {
        SCOPED_TRACE(c.bps);
        EXPECT_EQ(port->SetBaud(c.bps), 0);
        EXPECT_EQ(port->GetBaud(), (int)c.bps);
        // What stty reads: the code, where the rate has one.
        termios t = pty.state();
        // Code 0 marks a rate without a termios constant, here 14400 and 28800; for these only the
        // exact rate below is checked.
        if (c.code) {
            EXPECT_EQ(cfgetospeed(&t), c.code);
        }
        // The exact rate, the same for input and output.
        EXPECT_EQ(line_speed(pty.slave), c.bps);

        // 256 bytes fit into the pty's buffer, so one thread can write them all and read them
        // afterwards. A pty does not pace data by its rate; this shows that changing the rate
        // leaves the line raw.
        write_all(pty.master, bytes);
        EXPECT_EQ(read_port(*port, bytes.size()), bytes);
        for (char ch : bytes)
            port->TXC(ch);
        port->Flush();
        EXPECT_EQ(read_fd(pty.master, bytes.size()), bytes);
    }
}

TEST_F(ComportTest, RatesOutsideTheRangeAreRejectedButRemembered)
{
    // A starting rate other than the rejected ones shows that the device keeps its old setting
    // while GetBaud() reports the requested one.
    ASSERT_EQ(port->SetBaud(14400), 0);
    for (uint32_t bad : {0u, kMaxLineSpeed + 1}) {
        EXPECT_NE(port->SetBaud(bad), 0);
        EXPECT_EQ(port->GetBaud(), (int)bad);
        EXPECT_EQ(line_speed(pty.slave), 14400u);
    }
    EXPECT_EQ(port->SetBaud(kMaxLineSpeed), 0);
    EXPECT_EQ(line_speed(pty.slave), kMaxLineSpeed);
}

// Format codes and the termios flags expected from them. Word is the number of data bits; parity
// is 0 for none, 1 for odd, 2 for even; stop is 0 for one bit, 1 for one and a half, 2 for two.
struct FormatCase {
    int word, parity, stop;
    tcflag_t size;
    bool parenb, parodd, cstopb;
};

const FormatCase format_cases[] = {
    {8, 0, 0, CS8, false, false, false},
    {7, 1, 0, CS7, true, true, false},
    {7, 2, 2, CS7, true, false, true},
    {8, 0, 1, CS8, false, false, true},  // 1.5 stop bits: two
    {5, 1, 1, CS5, true, true, true},
    {6, 2, 0, CS6, true, false, false},
};

TEST(LineFormat, MapsEveryCode)
{
    for (const auto &c : format_cases) {
        SCOPED_TRACE(testing::Message() << c.word << "/" << c.parity << "/" << c.stop);
        termios t{};
        // All format bits start out set, so each case must clear what it does not want as well as
        // set what it does. CREAD stands for the unrelated flags that must survive.
        t.c_cflag = CSIZE | PARENB | PARODD | CSTOPB | CREAD;
        ASSERT_EQ(apply_format(t, c.word, c.parity, c.stop), 0);
        EXPECT_EQ(t.c_cflag & CSIZE, c.size);
        EXPECT_EQ(bool(t.c_cflag & PARENB), c.parenb);
        EXPECT_EQ(bool(t.c_cflag & PARODD), c.parodd);
        EXPECT_EQ(bool(t.c_cflag & CSTOPB), c.cstopb);
        EXPECT_TRUE(t.c_cflag & CREAD);
    }
    // One step or more outside each range: data bits 9 and 4, parity 3 and -1, stop code 3. The
    // termios must come back unchanged, not half converted.
    for (auto [w, p, s] : {std::tuple{9, 0, 0}, {4, 0, 0}, {8, 3, 0}, {8, -1, 0}, {8, 0, 3}}) {
        termios t{};
        t.c_cflag = CS7 | PARENB;
        EXPECT_NE(apply_format(t, w, p, s), 0);
        EXPECT_EQ(t.c_cflag, tcflag_t(CS7 | PARENB));
    }
}

TEST_F(ComportTest, DataFormatReachesDevice)
{
    // 14400 has no termios code, so a format change that rewrote the speed from the plain codes
    // would lose it.
    ASSERT_EQ(port->SetBaud(14400), 0);
    for (const auto &c : format_cases) {
        SCOPED_TRACE(testing::Message() << c.word << "/" << c.parity << "/" << c.stop);
        EXPECT_EQ(port->SetDataFormat(c.word, c.parity, c.stop), 0);
        EXPECT_EQ(port->GetWord(), c.word);
        EXPECT_EQ(port->GetParity(), c.parity);
        EXPECT_EQ(port->GetStop(), c.stop);
        // What a pty keeps of the format; it forces CS8 and clears PARENB.
        termios t = pty.state();
        EXPECT_EQ(bool(t.c_cflag & PARODD), c.parodd);
        EXPECT_EQ(bool(t.c_cflag & CSTOPB), c.cstopb);
        EXPECT_EQ(line_speed(pty.slave), 14400u);
    }
}

TEST_F(ComportTest, RejectedFormatLeavesDeviceButIsRemembered)
{
    // Odd parity and two stop bits set PARODD and CSTOPB, which a pty keeps, so applying the 0, 0
    // of the rejected call would visibly change the flags.
    ASSERT_EQ(port->SetDataFormat(8, 1, 2), 0);
    tcflag_t before = pty.state().c_cflag;
    EXPECT_NE(port->SetDataFormat(9, 0, 0), 0);
    EXPECT_EQ(pty.state().c_cflag, before);
    EXPECT_EQ(port->GetWord(), 9);
    EXPECT_EQ(port->GetParity(), 0);
    EXPECT_EQ(port->GetStop(), 0);
}

TEST_F(ComportTest, ModemLinesAsFarAsAPtyHasThem)
{
    // A pty rejects modem control, yet the requested state is remembered.
    EXPECT_NE(port->SetDTR(0), 0);
    EXPECT_EQ(port->GetDTR(), 0);
    // Any nonzero request is meant as on: 5 reads back as 1.
    port->SetDTR(5);
    EXPECT_EQ(port->GetDTR(), 1);
    EXPECT_NE(port->SetRTS(0), 0);
    EXPECT_EQ(port->GetRTS(), 0);
    port->SetRTS(1);
    EXPECT_EQ(port->GetRTS(), 1);
    EXPECT_EQ(port->CTS(), 0);
    EXPECT_EQ(port->DSR(), 0);
    EXPECT_EQ(port->RING(), 0);
    EXPECT_EQ(port->DCD(), 0);
}

TEST_F(ComportTest, FlowCodesSetAndReadBackFromDevice)
{
    // Each case goes from one flow code to another, so the flags of the old one must be cleared
    // too. Code 0 is none, 1 is RTS/CTS, 2 is XON/XOFF; the unknown 5 acts as 0, even coming from
    // 1 or 2.
    struct {
        int before, n, flow;
        bool ixon, ixoff, crtscts;
    } cases[] = {
        {0, 2, 2, true, true, false},
        {2, 1, 1, false, false, true},
        {1, 0, 0, false, false, false},
        {2, 5, 0, false, false, false},
        {1, 5, 0, false, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.before << " -> " << c.n);
        port->SetFlow(c.before);
        port->SetFlow(c.n);
        EXPECT_EQ(port->GetFlow(), c.flow);
        termios t = pty.state();
        EXPECT_EQ(bool(t.c_iflag & IXON), c.ixon);
        EXPECT_EQ(bool(t.c_iflag & IXOFF), c.ixoff);
        EXPECT_EQ(bool(t.c_cflag & CRTSCTS), c.crtscts);
    }
    // Only IXON set by someone else is not XON/XOFF flow in both directions.
    termios t = pty.state();
    // The last case left all flow off, so IXON now stands alone. GetFlow() must ask the device to
    // see this change, made through another descriptor.
    t.c_iflag |= IXON;
    tcsetattr(pty.slave, TCSANOW, &t);
    EXPECT_EQ(port->GetFlow(), 0);
}

TEST_F(ComportTest, XoffHoldsOutputUntilXon)
{
    port->SetFlow(2);
    from_remote(XOFF);
    bool early = true;
    // Flush() blocks while output is held, so the far end needs its own thread. It checks for 300
    // ms that nothing arrives, then releases the line; the port's write time-out must be longer
    // than that or the byte would be dropped.
    std::thread remote([&] {
        early = readable(pty.master, 300);
        write_all(pty.master, std::string(1, XON));
    });
    port->TXC('A');
    port->Flush();
    remote.join();
    EXPECT_FALSE(early);
    EXPECT_EQ(read_fd(pty.master, 1), "A");
    EXPECT_EQ(port->GetStatus(), 1);
}

TEST_F(ComportTest, OutputHeldTooLongIsDroppedNotFrozen)
{
    port->SetFlow(2);
    from_remote(XOFF);
    port->TXC('A');
    port->Flush();  // returns after the write time-out
    EXPECT_EQ(port->GetStatus(), 1);
    from_remote(XON);
    port->TXC('B');
    port->Flush();
    // Two bytes are asked for so that a late "A" would be caught; the read then ends after a quiet
    // second.
    EXPECT_EQ(read_fd(pty.master, 2), "B");
}

TEST_F(ComportTest, NoExtendedBufferOnPty)
{
    EXPECT_EQ(port->GetBufferExists(), 0);
    EXPECT_EQ(port->GetBuffer(), 0);
    port->SetBuffer(1);
    EXPECT_EQ(port->GetBuffer(), 0);
}

TEST_F(ComportTest, BreakTakesItsTimeAfterPendingOutput)
{
    port->TXC('a');
    auto start = std::chrono::steady_clock::now();
    // No Flush() comes before this, so the "a" read below was sent by SendBreak() itself.
    port->SendBreak(300);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
    EXPECT_EQ(read_fd(pty.master, 1), "a");
    EXPECT_EQ(port->GetStatus(), 1);
}

TEST_F(ComportTest, LargeStreamsKeepOrderBothWays)
{
    const std::string data = pseudo_random(1 << 20);
    // A megabyte is far more than a pty buffers, so the other end must work at the same time or
    // the writer would stall.
    std::thread feeder([&] { write_all(pty.master, data); });
    EXPECT_EQ(read_port(*port, data.size()), data);
    feeder.join();

    std::string got;
    std::thread drainer([&] { got = read_fd(pty.master, data.size()); });
    for (char c : data)
        port->TXC(c);
    port->Flush();
    drainer.join();
    EXPECT_EQ(got, data);

    // Runs of bytes between single ones, some larger than the buffer, some
    // ending just past it.
    std::thread runs([&] { got = read_fd(pty.master, data.size()); });
    // Run lengths go 0, 2903, 5806, 2558 and so on, each followed by one single byte. That byte
    // moves the loop on even when the run is empty, and the last run is cut to what remains.
    for (size_t at = 0, k = 0; at < data.size(); k++) {
        size_t n = std::min(data.size() - at, (size_t)(k * 2903 % 6151));
        port->TXBytes((const unsigned char *)data.data() + at, (int)n);
        at += n;
        if (at < data.size())
            port->TXC(data[at++]);
    }
    port->Flush();
    runs.join();
    EXPECT_EQ(got, data);
}

TEST_F(ComportTest, CloseSendsPendingOutput)
{
    for (char c : std::string("bye"))
        port->TXC(c);
    EXPECT_EQ(port->CloseComPort(), 0);
    EXPECT_EQ(port->GetStatus(), 0);
    EXPECT_EQ(read_fd(pty.master, 3), "bye");
}

TEST_F(ComportTest, FarEndClosingEndsSessionCleanly)
{
    // The kernel discards unread input on hang-up, so read it first.
    write_all(pty.master, "tail");
    EXPECT_EQ(read_port(*port, 4), "tail");
    pty.close_master();
    int calls = 0;
    // The port learns of the hang-up only by being polled; the limit of three calls turns a port
    // that never closes into a failure instead of an endless loop.
    while (port->GetStatus() && calls < 3) {
        EXPECT_EQ(port->RXFilling(), 0);
        ++calls;
    }
    EXPECT_EQ(port->GetStatus(), 0);
    EXPECT_EQ(port->RXFilling(), 0);
    port->TXC('x');
    port->Flush();
    EXPECT_EQ(port->CloseComPort(), 0);
}

TEST_F(ComportTest, WriteToVanishedFarEndClosesPort)
{
    pty.close_master();
    // Nothing is read here, so the failing write alone must close the port.
    port->TXC('x');
    port->Flush();
    EXPECT_EQ(port->GetStatus(), 0);
}

TEST_F(ComportTest, WaitRXFlushesAndWakesOnInput)
{
    WinInitialize(0);
    port->TXC('q');
    // Nothing comes in, so the wait times out with 0, but the pending "q" must have gone out
    // without a Flush().
    EXPECT_EQ(port->WaitRX(20), 0);
    EXPECT_EQ(read_fd(pty.master, 1), "q");
    write_all(pty.master, "zz");
    EXPECT_EQ(port->WaitRX(10000), 1);
    EXPECT_EQ(port->RXC(), 'z');
    EXPECT_EQ(port->WaitRX(10000), 1);  // still buffered
    EXPECT_EQ(port->RXC(), 'z');
    pty.close_master();
    EXPECT_EQ(port->WaitRX(10000), 0);  // the hang-up wakes it once and closes
    EXPECT_EQ(port->GetStatus(), 0);
}

TEST(Comport, ClosedPortDoesNothing)
{
    comport port;
    EXPECT_EQ(port.GetStatus(), 0);
    EXPECT_EQ(port.RXFilling(), 0);
    EXPECT_EQ(port.RXC(), 0);
    EXPECT_EQ(port.CTS() + port.DSR() + port.RING() + port.DCD(), 0);
    EXPECT_EQ(port.GetFlow(), 0);
    EXPECT_EQ(port.GetBuffer(), 0);
    EXPECT_EQ(port.GetBufferExists(), 0);
    // Setters fail on a closed port yet remember the value, as the getters after them show.
    EXPECT_NE(port.SetBaud(2400), 0);
    EXPECT_EQ(port.GetBaud(), 2400);
    EXPECT_NE(port.SetDataFormat(7, 2, 0), 0);
    EXPECT_EQ(port.GetWord(), 7);
    EXPECT_NE(port.SetDTR(1), 0);
    EXPECT_EQ(port.GetDTR(), 1);
    EXPECT_EQ(port.CloseComPort(), 0);
}

TEST(Comport, ClosedPortNeverTouchesItsOldDescriptor)
{
    Pty pty;
    write_file("ports.conf", "COM2 = " + pty.path + "\n");
    comport port;
    ASSERT_EQ(port.OpenComPort(1), 0);
    EXPECT_EQ(port.GetPort(), 1);
    int old = (int)port.Comport;
    port.CloseComPort();
    int reused = open("reused", O_RDWR | O_CREAT | O_TRUNC, 0600);
    // The system hands out the lowest free descriptor, so the file gets the number the port just
    // gave up. If the port still used it, the "x" would land in the file and its length would no
    // longer be 0.
    ASSERT_EQ(reused, old);
    port.TXC('x');
    port.Flush();
    port.SetFlow(2);
    EXPECT_EQ(lseek(reused, 0, SEEK_END), 0);
    close(reused);
    std::remove("reused");
    std::remove("ports.conf");
}

TEST(Comport, SocatPeerGoingAwayClosesPort)
{
    auto dir = std::filesystem::current_path() / "socat";
    std::filesystem::create_directory(dir);
    std::string a = (dir / "a").string(), b = (dir / "b").string();
    std::string la = "pty,raw,echo=0,link=" + a, lb = "pty,raw,echo=0,link=" + b;
    char *argv[] = {(char *)"socat", (char *)la.c_str(), (char *)lb.c_str(), nullptr};
    pid_t pid;
    ASSERT_EQ(posix_spawnp(&pid, "socat", nullptr, nullptr, argv, environ), 0);
    // socat makes the two links some time after it starts, so wait for both, at most 500 times 10
    // ms, or 5 seconds.
    for (int i = 0; i < 500 && !(std::filesystem::exists(a) && std::filesystem::exists(b)); ++i)
        std::this_thread::sleep_for(10ms);
    int peer = open(b.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(peer, 0);
    write_file("ports.conf", "COM4 = " + a + "\n");
    comport port;
    ASSERT_EQ(port.OpenComPort(3), 0);

    write_all(peer, "ping");
    EXPECT_EQ(read_port(port, 4), "ping");
    for (char c : std::string("pong"))
        port.TXC(c);
    port.Flush();
    EXPECT_EQ(read_fd(peer, 4), "pong");

    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    // Called only for its polling, which lets the port notice the hang-up; the result does not
    // matter.
    read_port(port, 1);
    EXPECT_EQ(port.GetStatus(), 0);
    EXPECT_EQ(port.RXFilling(), 0);
    close(peer);
    std::remove("ports.conf");
}

TEST(PortMap, DevicesFromFile)
{
    // n counts from 0, so 0 is COM1. Without a usable entry the device is /dev/ttyS with that
    // number. Names ignore case, a later entry replaces an earlier one, and an n out of range,
    // such as 9, gives the device of COM1. Bad lines are reported and skipped while the others
    // still count.
    struct {
        const char *text;  // nullptr: no file
        int n;
        const char *device;
        const char *warning;  // nullptr: none
    } cases[] = {
        {nullptr, 0, "/dev/ttyS0", nullptr},
        {nullptr, 3, "/dev/ttyS3", nullptr},
        {"COM1 = /dev/ttyUSB0\n", 0, "/dev/ttyUSB0", nullptr},
        {"COM1 = /dev/ttyUSB0\n", 1, "/dev/ttyS1", nullptr},
        {"# ports\n\n  com3=/dev/ttyACM0   # modem\r\n", 2, "/dev/ttyACM0", nullptr},
        {"COM2 = /dev/a\nCOM2 = /dev/b\n", 1, "/dev/b", nullptr},
        {"COM1 = /dev/x\n", 9, "/dev/x", nullptr},
        {"COM1 /dev/ttyUSB0\nCOM2 = /dev/y\n", 0, "/dev/ttyS0", "ports.conf:1:"},
        {"COM2 =\n", 1, "/dev/ttyS1", "ports.conf:1:"},
        {"= /dev/y\nCOM1 = /dev/z\n", 0, "/dev/z", "ports.conf:1:"},
        {"COM1 = /dev/z\nCOM5 = /dev/q\n", 0, "/dev/z", "\"COM5\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(no file)");
        std::remove("ports.conf");
        if (c.text)
            write_file("ports.conf", c.text);
        testing::internal::CaptureStderr();
        EXPECT_EQ(port_device("ports.conf", c.n), c.device);
        std::string err = testing::internal::GetCapturedStderr();
        // A warning need only contain the given text, but where none is expected stderr must stay
        // empty.
        if (c.warning)
            EXPECT_NE(err.find(c.warning), std::string::npos) << err;
        else
            EXPECT_EQ(err, "");
    }
    std::remove("ports.conf");
}

}  // namespace
