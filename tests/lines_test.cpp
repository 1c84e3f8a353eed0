// Lines that are not tty devices, through the port class as the program
// uses it: raw TCP, telnet against a small server of our own, the local
// shell, and the built-in modem dialling a local host.
#include "platform/pm.h"
#include "platform/pmtest.h"
#include "port/comport.h"
#include "shell/cli.h"
#include "shell/corvane.h"
#include "tests/peer.h"
#include "tests/screen_text.h"
#include "tests/telnet_host.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <poll.h>
#include <sys/resource.h>
#include <termios.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// One TCP connection at a time on 127.0.0.1: records every raw byte it
// receives and sends what the test gives it.
class Host {
public:
    Host()
    {
        // The listener exists and its port is known before the thread starts, so a test can
        // connect as soon as the constructor returns.
        listener = listenLoopback(&port);
        worker = std::thread([this] { serve(); });
    }
    ~Host()
    {
        // The order matters. Shutting the listener down wakes a thread still waiting in accept,
        // and the flag ends one that is reading. The descriptors are closed only after the join,
        // so that the thread never uses a number that has been given to another file.
        stop = true;
        shutdown(listener, SHUT_RDWR);
        worker.join();
        close(listener);
        if (conn >= 0)
            close(conn);
    }
    std::string address() const { return "127.0.0.1:" + std::to_string(port); }
    std::string got()
    {
        // The result is a copy made under the lock, because the worker thread may be appending at
        // the same moment.
        std::lock_guard<std::mutex> l(m);
        return received;
    }
    bool waitFor(const std::string &bytes, int ms = 3000)
    {
        // This searches everything received since the connection began, so bytes that came earlier
        // match at once. Tests that need only the new ones note the length first. With 3000 ms it
        // looks 600 times, 5 ms apart.
        for (int i = 0; i < ms / 5; ++i) {
            if (got().find(bytes) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    void send(const std::string &bytes, int flags = 0)
    {
        // A connect can succeed before the worker has returned from accept, so the socket may not
        // be known yet. MSG_NOSIGNAL turns a write to a closed line into an error instead of a
        // SIGPIPE that would end the test program.
        awaitConnection();
        ASSERT_EQ(::send(conn, bytes.data(), bytes.size(), MSG_NOSIGNAL | flags), (ssize_t)bytes.size());
    }
    void hangUp()
    {
        awaitConnection();
        // A shutdown ends the stream for the far side but keeps the descriptor valid for the
        // worker, which may be polling it. The worker then reads an end of file as well, so
        // closedByPeer also becomes true after this call.
        shutdown(conn, SHUT_RDWR);
    }
    bool closedByPeer() const { return peerClosed; }

private:
    void awaitConnection()
    {
        // Waits at most 3 seconds (600 times 5 ms). If nobody connects, conn stays -1 and the call
        // that follows fails.
        for (int i = 0; i < 600 && conn < 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    void serve()
    {
        // Only one connection is accepted in the object's life. When the destructor shuts the
        // listener down first, accept fails and the thread ends here.
        int c = accept(listener, nullptr, nullptr);
        if (c < 0)
            return;
        conn = c;
        char buf[4096];
        while (!stop) {
            pollfd p{c, POLLIN, 0};
            // The short timeout brings the loop back to the stop flag at least every 50 ms on a
            // silent line.
            if (poll(&p, 1, 50) <= 0)
                continue;
            ssize_t n = read(c, buf, sizeof buf);
            if (n <= 0) {
                peerClosed = true;
                return;
            }
            std::lock_guard<std::mutex> l(m);
            received.append(buf, (size_t)n);
        }
    }
    int listener = -1;
    std::atomic<int> conn{-1};
    int port = 0;
    std::thread worker;
    std::atomic<bool> stop{false}, peerClosed{false};
    std::mutex m;
    std::string received;
};

// What the port delivers within ms, stopping early once it holds want (if given).
std::string readPort(comport &cp, const std::string &want, int ms = 3000)
{
    static HAB hab = WinInitialize(0);  // the port waits on the message queue too
    (void)hab;
    std::string got;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // With an empty want the loop runs for the full time. Tests use that to let the port work
    // through telnet requests that deliver no text.
    while (std::chrono::steady_clock::now() < end && (want.empty() || got.find(want) == std::string::npos)) {
        if (cp.WaitRX(20))
            while (cp.RXFilling())
                got += cp.RXC();
        // Checked after the received bytes are taken, so what came just before a close is kept. A
        // dead line ends the wait early: calls that want "never" return when the line drops, and
        // their time is only an upper limit.
        if (!cp.GetStatus())
            break;
    }
    return got;
}

void type(comport &cp, const std::string &s)
{
    for (char c : s)
        cp.TXC(c);
    cp.Flush();
}

// Where char is signed these are negative, so the messages below cast through unsigned char to
// print DO as 253 and not as -3.
constexpr char IAC = '\xff', DO = '\xfd', DONT = '\xfe', WILL = '\xfb', WONT = '\xfc', SB = '\xfa',
               SE = '\xf0';

TEST(Lines, RawTcpCarriesBytesAsTheyAreAndReportsWhyItDidNotOpen)
{
    Host host;
    // This local port hides the program's global of the same name, which the tests that start the
    // whole program use.
    comport cp;
    ASSERT_EQ(cp.OpenDevice("tcp:" + host.address()), 0);
    EXPECT_FALSE(cp.IsTty());
    EXPECT_EQ(cp.SetBaud(115200), 0) << "a speed is kept, not applied";
    EXPECT_EQ(cp.GetBaud(), 115200);
    // All 256 values, zero and 0xFF among them, show that a raw line neither escapes a byte nor
    // stops at one.
    std::string all(256, 0);
    for (int i = 0; i < 256; ++i)
        all[i] = (char)i;
    type(cp, all);
    ASSERT_TRUE(host.waitFor(all));
    EXPECT_EQ(host.got(), all);
    host.send(all);
    EXPECT_EQ(readPort(cp, all), all);
    host.hangUp();
    // The awaited text never comes; the call returns once the port notices the close.
    readPort(cp, "never", 2000);
    EXPECT_EQ(cp.GetStatus(), 0) << "the far end closing ends the line";

    const struct { const char *name; const char *reason; } bad[] = {
        {"tcp:127.0.0.1:1", "Connection refused"},
        {"tcp:no-such-host.invalid:23", "no-such-host.invalid:23"},
        {"tcp:nohostport", "tcp:HOST:PORT"},
        {"telnet:127.0.0.1:1", "Connection refused"},
    };
    // The same object is tried again after each failure. Every failed open must leave the line
    // down and give a reason that names the cause or, for the malformed name, the form it should
    // have.
    for (const auto &b : bad) {
        EXPECT_NE(cp.OpenDevice(b.name), 0) << b.name;
        EXPECT_EQ(cp.GetStatus(), 0);
        EXPECT_NE(cp.OpenReason().find(b.reason), std::string::npos) << b.name << ": " << cp.OpenReason();
    }
}

TEST(Lines, TelnetNegotiatesWhatATerminalNeedsAndRefusesTheRest)
{
    Host host;
    comport cp;
    // Set before the open, as the host may ask for the terminal's name as soon as the line is up.
    cp.SetTerminalNamer([] { return std::string("vt100"); });
    ASSERT_EQ(cp.OpenDevice("telnet:" + host.address()), 0);
    // We offer these at once.
    for (std::string offer : {std::string{IAC, DO, 3}, std::string{IAC, WILL, 24}, std::string{IAC, WILL, 31},
                              std::string{IAC, DO, 0}, std::string{IAC, WILL, 0}})
        EXPECT_TRUE(host.waitFor(offer)) << (int)(unsigned char)offer[1] << " " << (int)offer[2];

    // The host's requests, each with the answer it must get.
    const struct { std::string from_host, answer; } table[] = {
        {{IAC, DO, 31}, {IAC, SB, 31, 0, 80, 0, 25, IAC, SE}},              // NAWS: 80x25
        {{IAC, SB, 24, 1, IAC, SE}, std::string{IAC, SB, 24, 0} + "vt100" + std::string{IAC, SE}},
        {{IAC, WILL, 1}, {IAC, DO, 1}},                                      // the host echoes
        {{IAC, DO, 1}, {IAC, WONT, 1}},                                      // we do not
        {{IAC, DO, 39}, {IAC, WONT, 39}},                                    // NEW-ENVIRON: refused
        {{IAC, WILL, 42}, {IAC, DONT, 42}},                                  // unknown: refused
    };
    // Option 31 is the window size, sent as two-byte numbers with the high byte first: 0 80 and 0
    // 25. For option 24, the terminal type, the 1 asks for the name and the 0 introduces it.
    for (const auto &row : table) {
        host.send(row.from_host);
        // Nothing is expected here; the call gives the port time to read the request and answer
        // it.
        readPort(cp, "", 50);
        EXPECT_TRUE(host.waitFor(row.answer)) << "no answer to option " << (int)(unsigned char)row.from_host[2];
    }

    // Binary both ways: IAC doubled on the wire and undone on receipt; CR alone.
    host.send({IAC, WILL, 0, IAC, DO, 0});
    readPort(cp, "", 100);
    // Taken after the negotiation has settled, so that its answers are not counted as typed bytes.
    size_t before = host.got().size();
    // The literal is split because "\xffb" would be read as one long hex escape. The length is
    // given so that the same form also serves the strings holding a zero byte.
    type(cp, std::string("a\xff" "b\r", 4));
    ASSERT_TRUE(host.waitFor(std::string("a\xff\xff" "b\r", 5)));
    EXPECT_EQ(host.got().substr(before), std::string("a\xff\xff" "b\r", 5));
    // Seven bytes become six: the doubled 0xFF shrinks to one, but CR NUL stays two bytes because
    // binary mode gives it no special meaning.
    host.send(std::string("x\xff\xffy\r\0z", 7));
    EXPECT_EQ(readPort(cp, "z"), std::string("x\xffy\r\0z", 6));

    // A megabyte of escaped 0xFF bytes is data; endless negotiation of an
    // option we refuse gets at most one answer each and ends nothing.
    host.send(std::string(2 << 20, '\xff') + "end");
    std::string flood = readPort(cp, "end", 10000);
    EXPECT_TRUE(flood == std::string(1 << 20, '\xff') + "end") << flood.size();
    std::string nagging;
    for (int i = 0; i < 20000; ++i)
        nagging += std::string{IAC, WILL, 42, IAC, WONT, 42};
    before = host.got().size();
    host.send(nagging + "still here");
    EXPECT_EQ(readPort(cp, "still here", 10000), "still here");
    // Each of the 20,000 rounds holds two requests of three bytes. The limit of 60,000 bytes
    // allows one three-byte refusal a round: the WILL may be refused, while the WONT only confirms
    // what already holds.
    EXPECT_LE(host.got().size() - before, (size_t)20000 * 3) << "answers without end";

    host.hangUp();
    readPort(cp, "never", 2000);
    EXPECT_EQ(cp.GetStatus(), 0) << "a remote close is a hang-up";
}

TEST(Lines, TelnetWithoutBinarySendsCrNulAndDropsItOnReceipt)
{
    Host host;
    comport cp;
    ASSERT_EQ(cp.OpenDevice("telnet:" + host.address()), 0);
    // Binary is refused in both directions, since each is agreed separately. The wait after it
    // lets this take effect before anything is typed.
    host.send({IAC, DONT, 0, IAC, WONT, 0});
    readPort(cp, "", 100);
    size_t before = host.got().size();
    type(cp, "ls\r");
    ASSERT_TRUE(host.waitFor(std::string("ls\r\0", 4)));
    EXPECT_EQ(host.got().substr(before), std::string("ls\r\0", 4));
    // In text mode CR NUL stands for a bare carriage return, so its NUL must go, while CR LF must
    // stay as both characters.
    host.send(std::string("ok\r\0next\r\n", 10));
    EXPECT_EQ(readPort(cp, "\n"), "ok\rnext\r\n");
}

// Ctrl+C at a telnet server: it answers with a Synch, IAC DM as urgent
// data with the IAC as the urgent byte.  The DM is a command, not a
// character on the screen.
TEST(Lines, TelnetSynchFromTheHostIsNoText)
{
    Host host;
    comport cp;
    ASSERT_EQ(cp.OpenDevice("telnet:" + host.address()), 0);
    host.send({IAC, DONT, 0, IAC, WONT, 0});
    readPort(cp, "", 100);
    // A socket normally takes the urgent byte out of the stream. The DM, 0xF2, would then arrive
    // without its IAC and pass for text, so the port has to keep the two together.
    host.send(std::string(1, IAC), MSG_OOB);
    host.send("\xf2^C\r\n");
    EXPECT_EQ(readPort(cp, "\n"), "^C\r\n");
}

TEST(Lines, LocalShellRunsWithTheTerminalNameAndEndsWhenItExits)
{
    // A fixed shell keeps the result independent of whoever runs the test.
    setenv("SHELL", "/bin/sh", 1);
    comport cp;
    cp.SetTerminalNamer([] { return std::string("ansi"); });
    ASSERT_EQ(cp.OpenDevice("shell"), 0);
    // The terminal echoes the typed line, but that holds "$TERM" and not its value, so only the
    // shell's own output can match. stty prints rows before columns, hence 25 80.
    type(cp, "echo \"T=$TERM S=$(stty size)\"\r");
    std::string out = readPort(cp, "T=ansi S=25 80");
    EXPECT_NE(out.find("T=ansi S=25 80"), std::string::npos) << out;
    type(cp, "exit\r");
    readPort(cp, "never", 3000);
    EXPECT_EQ(cp.GetStatus(), 0);
}

// Started from a script in the background, the program has Ctrl+C and
// Ctrl+\ ignored; the shell it runs must still get them, as in any terminal.
TEST(Lines, LocalShellGetsTheSignalsOfATerminalWhateverStartedUs)
{
    setenv("SHELL", "/bin/sh", 1);
    // Ignored signals are inherited through fork and exec, so they must be ignored while the shell
    // is started. The old handlers return before the assertion, so that a failed open can't leave
    // the test program deaf to them.
    sighandler_t oldInt = signal(SIGINT, SIG_IGN), oldQuit = signal(SIGQUIT, SIG_IGN);
    comport cp;
    int opened = cp.OpenDevice("shell");
    signal(SIGINT, oldInt);
    signal(SIGQUIT, oldQuit);
    ASSERT_EQ(opened, 0);
    // grep reads its own status, which shows what a child of the shell inherits. The newline in
    // the wait below matters: in the echoed command a space stands before the same word, so only
    // the real output matches.
    type(cp, "grep -E 'Sig(Ign|Blk)' /proc/self/status; echo end-of-list\r");
    std::string out = readPort(cp, "\nend-of-list");
    EXPECT_NE(out.find("SigBlk:\t0000000000000000"), std::string::npos) << out;
    EXPECT_NE(out.find("SigIgn:\t0000000000000000"), std::string::npos) << out;
    type(cp, "exit\r");
}

class Modem : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The phone book is written before the modem opens. It has to be made anew for each test
        // because the host's port is only known at run time.
        std::ofstream("modem.conf") << "# number = host\n555-0100 = " << host.address() << "\n";
        ASSERT_EQ(cp.OpenDevice("modem"), 0);
        EXPECT_EQ(cp.DCD(), 0);
    }
    void TearDown() override { remove("modem.conf"); }
    std::string command(const std::string &line, const std::string &until, int ms = 3000)
    {
        type(cp, line + "\r");
        return readPort(cp, until, ms);
    }
    // Declared before the port, so it is destroyed after it and the line closes while the host
    // still exists.
    Host host;
    comport cp;
};

TEST_F(Modem, CommandTable)
{
    // The rows share one modem, so their order counts. S7 is set and then read back as 030; after
    // ATV0 the answers are digits, 0 for OK and 4 for ERROR; ATE0V1 is itself still echoed, and
    // the next line no longer is.
    const struct { const char *line, *response; } table[] = {
        {"AT", "AT\r\r\nOK\r\n"},
        {"at", "at\r\r\nOK\r\n"},
        {"ATS7=30", "ATS7=30\r\r\nOK\r\n"},
        {"ATS7?", "ATS7?\r\r\n030\r\n\r\nOK\r\n"},
        {"ATS99=1", "ATS99=1\r\r\nERROR\r\n"},
        {"ATQ0X4M1L2&C1&D2", "ATQ0X4M1L2&C1&D2\r\r\nOK\r\n"},
        {"ATJ", "ATJ\r\r\nERROR\r\n"},
        {"ATA", "ATA\r\r\nNO CARRIER\r\n"},
        {"ATO", "ATO\r\r\nNO CARRIER\r\n"},
        {"ATH0", "ATH0\r\r\nOK\r\n"},
        {"ATV0", "ATV0\r0\r"},
        {"AT", "AT\r0\r"},
        {"ATJ", "ATJ\r4\r"},
        {"ATE0V1", "ATE0V1\r\r\nOK\r\n"},
        {"AT", "\r\nOK\r\n"},
        {"ATDT 555-0199", "\r\nNO CARRIER\r\n"},  // not in the phone book
        {"ATZ", "\r\nOK\r\n"},
        {"AT", "AT\r\r\nOK\r\n"},  // ATZ brought echo back
    };
    for (const auto &row : table) {
        EXPECT_EQ(command(row.line, row.response), row.response) << row.line;
    }
    std::string info = command("ATI", "OK\r\n");
    EXPECT_NE(info.find("built-in modem"), std::string::npos) << info;
}

TEST_F(Modem, DialsAHostEscapesAndHangsUp)
{
    std::string c = command("ATDT" + host.address(), "CONNECT 38400\r\n", 5000);
    ASSERT_NE(c.find("CONNECT 38400"), std::string::npos) << c;
    EXPECT_EQ(cp.DCD(), 1);
    host.send({IAC, WILL, 0, IAC, DO, 0});
    host.send("hello from the host");
    EXPECT_NE(readPort(cp, "host").find("hello from the host"), std::string::npos);
    type(cp, "typed");
    EXPECT_TRUE(host.waitFor("typed"));

    // +++ between guard times returns to command mode; the call stays up.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    type(cp, "+++");
    std::string ok = readPort(cp, "OK\r\n", 4000);
    EXPECT_NE(ok.find("\r\nOK\r\n"), std::string::npos) << ok;
    EXPECT_EQ(cp.DCD(), 1);
    // ATO goes back to the same call without dialling, after which the escape needs its silence
    // again.
    EXPECT_NE(command("ATO", "CONNECT 38400\r\n").find("CONNECT 38400"), std::string::npos);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    type(cp, "+++");
    readPort(cp, "OK\r\n", 4000);
    EXPECT_NE(command("ATH", "OK\r\n").find("OK"), std::string::npos);
    EXPECT_EQ(cp.DCD(), 0);
    // The host learns of the close on its own thread, possibly after the modem has said OK, so
    // this looks for up to 2 seconds.
    for (int i = 0; i < 200 && !host.closedByPeer(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(host.closedByPeer()) << "ATH hangs up";
}

TEST_F(Modem, PhoneBookNumbersConnectAndAHostClosingIsNoCarrier)
{
    std::string c = command("ATDT 555-0100", "CONNECT 38400\r\n", 5000);
    ASSERT_NE(c.find("CONNECT 38400"), std::string::npos) << c;
    // The modem lies between the program and the call. A lost call must drop only the carrier and
    // print its message, whereas on a tcp: line the same close ends the line itself.
    host.hangUp();
    std::string gone = readPort(cp, "NO CARRIER\r\n", 3000);
    EXPECT_NE(gone.find("NO CARRIER"), std::string::npos) << gone;
    EXPECT_EQ(cp.DCD(), 0);
    EXPECT_EQ(cp.GetStatus(), 1) << "the modem itself stays";
    EXPECT_NE(command("ATDT127.0.0.1:1", "BUSY\r\n").find("BUSY"), std::string::npos) << "refused is busy";
}

TEST(Lines, TheProgramStartedOnTheModemAnswersAtAndKeepsTheStoredPort)
{
    // The override goes into the global port before the start, which is when the line is opened.
    cp.SetLineOverride("modem");
    HWND client = corvane_start();
    ASSERT_NE(client, 0u);
    HWND frame = WinQueryWindow(client, QW_PARENT);
    // rfind with position 0 asks whether the title begins with this text; what follows it may
    // vary.
    EXPECT_EQ(pmtest::windowTitle(frame).rfind("Corvane | modem:9600,NONE,8,1 | ", 0), 0u)
        << pmtest::windowTitle(frame);
    for (char c : std::string("AT\r"))
        WinPostMsg(client, WM_CHAR, MPFROMSH2CH(KC_CHAR, 1, 0), MPFROM2SHORT(c, 0));
    // Row 0 shows the echoed command, so the answer belongs in row 1.
    EXPECT_TRUE(pmtest::runUntil([] { return screen_row(1).rfind("OK", 0) == 0; }, 3000))
        << screen_row(0) << "|" << screen_row(1);
    EXPECT_EQ(cp.GetPort(), 0) << "the settings keep COM1";
    corvane_stop();
    // The port object outlives this test, so the override has to be cleared or a later start would
    // use it.
    cp.SetLineOverride("");
    remove("CORVANE.INI");
}

TEST(Lines, AHostHangingUpIsNoticedOnTheScreen)
{
    Host host;
    cp.SetLineOverride("tcp:" + host.address());
    HWND client = corvane_start();
    ASSERT_NE(client, 0u);
    ASSERT_EQ(cp.GetStatus(), 1);
    host.hangUp();
    std::string want = "[tcp:" + host.address() + " is gone]";
    EXPECT_TRUE(pmtest::runUntil([&] {
        for (int r = 0; r < 25; ++r)
            if (screen_row(r).rfind(want, 0) == 0)
                return true;
        return false;
    }, 5000));
    EXPECT_EQ(cp.LostDevice(), "") << "a network line is not waited for";
    corvane_stop();
    cp.SetLineOverride("");
    remove("CORVANE.INI");
}

// A USB adapter unplugged and plugged in again, as a socat pty pair whose
// link goes away and comes back under the same path.
TEST(Lines, AVanishedDeviceIsReopenedWhenItComesBack)
{
    std::string dir = (std::filesystem::current_path() / "replug").string();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::string a = dir + "/a", b = dir + "/b";
    auto plugIn = [&](peer::Process &socat) {
        ASSERT_TRUE(socat.start({"socat", "pty,raw,echo=0,link=" + a, "pty,raw,echo=0,link=" + b}, "", "",
                                dir + "/socat.log"));
        // The start returns before socat has made its links, so both are awaited for up to 5
        // seconds. Without that the program could start before its device exists.
        for (int i = 0; i < 500 && !(std::filesystem::exists(a) && std::filesystem::exists(b)); i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    peer::Process socat;
    plugIn(socat);
    std::ofstream("ports.conf") << "COM1 = " << a << "\n";
    HWND client = corvane_start();
    ASSERT_NE(client, 0u);
    ASSERT_EQ(cp.GetStatus(), 1);
    // Differs from the 9600 the program starts with, so finding it again later proves that the
    // reopening set it.
    cp.SetBaud(19200);

    socat.signal(SIGTERM);  // unplugged: the device and its path go
    // Only once socat has ended are its links gone, and the program must not find the device still
    // there.
    socat.wait(5000);
    ASSERT_TRUE(pmtest::runUntil([&] { return screen_text().find("went away") != std::string::npos; }, 5000))
        << screen_text();
    EXPECT_NE(screen_text().find("[COM1 (" + a + ") went away; waiting for it to come back]"), std::string::npos)
        << screen_text();
    EXPECT_EQ(cp.GetStatus(), 0);

    rusage before{}, after{};
    // Measures processor time, user and system, over one second of waiting. A busy loop would use
    // close to 1000 ms of it; the limit is 200.
    getrusage(RUSAGE_SELF, &before);
    pmtest::runUntil([] { return false; }, 1000);
    getrusage(RUSAGE_SELF, &after);
    auto cpu_ms = [](const rusage &r) {
        return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000 + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1000;
    };
    EXPECT_LT(cpu_ms(after) - cpu_ms(before), 200) << "waiting for the device must not spin";

    peer::Process again;
    plugIn(again);
    // Nothing tells the program that the device is back; it must find out by itself while the
    // message loop runs.
    ASSERT_TRUE(pmtest::runUntil([] { return cp.GetStatus() == 1; }, 5000));
    termios t{};
    // Asks the terminal device itself, because GetBaud could merely repeat a remembered number.
    ASSERT_EQ(tcgetattr((int)cp.Comport, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), (speed_t)B19200) << "reopened with the speed it had";
    // O_NOCTTY keeps the device from becoming the test program's controlling terminal.
    int far = open(b.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(far, 0);
    ASSERT_EQ(write(far, "flowing", 7), 7);
    EXPECT_TRUE(pmtest::runUntil([&] { return screen_text().find("flowing") != std::string::npos; }, 3000))
        << screen_text();
    EXPECT_NE(screen_text().find("[COM1 (" + a + ") is back]"), std::string::npos) << screen_text();
    close(far);
    corvane_stop();
    remove("CORVANE.INI");
}

// ZModem batches both ways over telnet and raw TCP, with lrzsz behind the
// host; files compared byte for byte.  lrzsz's end closes the connection as
// soon as it is done: the ending message stays the protocol's own.
struct OverTheNet {
    // Serves as directory name and as test name, so it must be unique and use only characters
    // googletest accepts in a name.
    const char *name;
    // weSend is seen from the program: true means that it sends and the host runs rz.
    bool telnet, weSend;
    const char *ending;  // the closing line's message
};

class ZModemOverTheNet : public ::testing::TestWithParam<OverTheNet> {};

TEST_P(ZModemOverTheNet, FilesArriveByteForByte)
{
    const OverTheNet &c = GetParam();
    peer::Watchdog dog(60);
    std::string dir = (std::filesystem::current_path() / (std::string("net_") + c.name)).string();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir + "/src");
    std::filesystem::create_directories(dir + "/dst");
    // Every byte value, IAC runs and CR NUL among them.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"all.bin", peer::randomBytes(150000, 7) + std::string(600, '\xff') + std::string("\r\0\r\n", 4)},
        {"small.txt", "hello\r\n"},
    };
    std::vector<std::string> names;
    for (const auto &[name, data] : files) {
        peer::writeFile(dir + "/src/" + name, data);
        names.push_back(name);
    }
    // The host plays the opposite part, rz when we send and sz when we receive. Only sz needs the
    // file names.
    std::vector<std::string> hostArgv = c.weSend ? std::vector<std::string>{"rz", "-y"}
                                                 : std::vector<std::string>{"sz"};
    if (!c.weSend)
        hostArgv.insert(hostArgv.end(), names.begin(), names.end());
    TelnetHost host(hostArgv, c.weSend ? dir + "/dst" : dir + "/src", c.telnet);
    std::string line = std::string(c.telnet ? "telnet:" : "tcp:") + "127.0.0.1:" + std::to_string(host.port());
    std::vector<std::string> args = {"--port", line};
    if (c.weSend) {
        args.insert(args.end(), {"--send", "zmodem"});
        // The paths are relative to dir, where the program is started.
        for (const auto &n : names)
            args.push_back("src/" + n);
    } else {
        args.insert(args.end(), {"--receive", "zmodem", "--dir", "dst"});
    }
    peer::Process us;
    std::string log = dir + "/corvane.log";
    // The program runs as a process of its own here, driven by its command line, so its exit code
    // and its log are what can be checked.
    ASSERT_TRUE(peer::startCorvane(us, args, dir, log));
    EXPECT_EQ(us.wait(40000), CLI_SUCCEEDED) << peer::readFile(log);
    for (const auto &[name, data] : files) {
        std::string got = peer::readAnyCase(dir + "/dst", name);
        EXPECT_TRUE(got == data) << name << ": " << got.size() << " of " << data.size() << " bytes";
    }
    // The host's end closes the line right after the protocol ends. The last log line must still
    // carry the protocol's own ending and not a message about the lost connection.
    std::string last = peer::lastLine(peer::readFile(log));
    EXPECT_TRUE(last.ends_with(std::string("bytes: ") + c.ending)) << last;
}

INSTANTIATE_TEST_SUITE_P(Lines, ZModemOverTheNet,
                         ::testing::Values(OverTheNet{"SendTelnet", true, true, "GOT ZFIN"},
                                           OverTheNet{"ReceiveTelnet", true, false, "Finished."},
                                           OverTheNet{"SendTcp", false, true, "GOT ZFIN"},
                                           OverTheNet{"ReceiveTcp", false, false, "Finished."}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
