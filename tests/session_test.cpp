// The transfer session: the ending signal, and the outcome the protocols
// report when run unattended (as the command line runs them) against lrzsz
// or against a peer that cancels or says nothing.
#include "peer.h"

#include "tests/ptyline.h"
#include "transfer/transfer.h"

#include <gtest/gtest.h>

#include <termios.h>

#include <algorithm>

namespace fs = std::filesystem;

namespace {

const std::string kData = peer::randomBytes(5000, 21);
const std::string kPrecious = "an existing file, not to be touched";

class Unattended : public peer::LinkedPort {
protected:
    void SetUp() override
    {
        LinkedPort::SetUp();
        if (HasFatalFailure())
            return;
        far = open(link.b.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(far, 0);
        in = link.dir + "/in";
        fs::create_directories(in);
        src = link.dir + "/src.bin";
        peer::writeFile(src, kData);
        u.silence = 30;
        u.progress = [this](const xfprogress &p, bool event) {
            if (event)
                events.push_back(p.message);
            last = p;
        };
    }
    void TearDown() override
    {
        close(far);
        LinkedPort::TearDown();
    }
    // The far end of the line says s (a peer that cancels).
    void say(const std::string &s) { ASSERT_EQ(write(far, s.data(), s.size()), (ssize_t)s.size()); }

    peer::Watchdog dog{100};
    int far = -1;
    std::string in, src;
    xfunattended u;
    xfprogress last;
    std::vector<std::string> events;
    peer::Process p;
};

TEST_F(Unattended, XModemFromSxSucceedsWithNoWindowOrBeep)
{
    std::string out = in + "/got.bin";
    u.files = {out};
    ASSERT_TRUE(peer::startLrzsz(p, link, {"sx", src}, link.dir));
    pmtest::beeps().clear();
    xfoutcome o = XModemRecv(1, HWND_DESKTOP, &port, 0, &u);
    EXPECT_EQ(p.wait(20000), 0);
    EXPECT_EQ(o.result, xfresult::succeeded) << o.message;
    EXPECT_EQ(o.files, 1);
    EXPECT_EQ(o.bytes, 5120u) << "whole blocks, the filling included";
    EXPECT_EQ(o.message, "END OF TRANSMISSION");
    EXPECT_EQ(last.bytes, 5120u);
    EXPECT_EQ(peer::readFile(out).substr(0, kData.size()), kData);
    EXPECT_TRUE(pmtest::beeps().empty());
    EXPECT_TRUE(pmtest::shownMessageBoxes().empty());
}

TEST_F(Unattended, XModemToRxSucceeds)
{
    u.files = {src};
    ASSERT_TRUE(peer::startLrzsz(p, link, {"rx", "-c", "dst.bin"}, in));
    xfoutcome o = XModemSend(1, HWND_DESKTOP, &port, 1, &u);
    EXPECT_EQ(p.wait(20000), 0);
    EXPECT_EQ(o.result, xfresult::succeeded) << o.message;
    EXPECT_EQ(o.files, 1);
    EXPECT_EQ(o.bytes, kData.size()) << "a known size bounds the count";
    EXPECT_EQ(last.size, (long long)kData.size());
    EXPECT_EQ(peer::readFile(in + "/dst.bin").substr(0, kData.size()), kData);
}

// Before the first block is accepted the chosen file is not touched: a
// peer that cancels or says nothing leaves what was there.
TEST_F(Unattended, XModemReceiveEndsBeforeAnyBlockWithTheFileUntouched)
{
    const struct { const char *name; std::string peer; xfresult result; } cases[] = {
        {"peer cancels", "\x18\x18", xfresult::cancelled},
        {"peer silent", "", xfresult::failed},
    };
    u.silence = 2;
    for (const auto &c : cases) {
        std::string out = in + "/precious.bin";
        peer::writeFile(out, kPrecious);
        u.files = {out};
        say(c.peer);
        xfoutcome o = XModemRecv(1, HWND_DESKTOP, &port, 0, &u);
        EXPECT_EQ(o.result, c.result) << c.name << ": " << o.message;
        EXPECT_EQ(o.files, 0) << c.name;
        EXPECT_EQ(peer::readFile(out), kPrecious) << c.name;
        if (c.result == xfresult::failed)
            EXPECT_EQ(o.message, "Timed out: nothing from the peer for 2 seconds");
        else
            EXPECT_EQ(o.message, "CANCELLED BY SENDER");
    }
    EXPECT_FALSE(fs::exists(in + "/never.bin"));
}

TEST_F(Unattended, XModemSendToAPeerThatCancelsIsCancelled)
{
    u.files = {src};
    say("C\x18\x18");
    xfoutcome o = XModemSend(1, HWND_DESKTOP, &port, 0, &u);
    EXPECT_EQ(o.result, xfresult::cancelled) << o.message;
    EXPECT_EQ(o.files, 0);
}

// SEALink both ways and B+ against a peer that cancels or says nothing:
// each ends, says so, and leaves a file already in the directory alone.
TEST_F(Unattended, SEALinkAndBPlusEndWhenThePeerCancelsOrFallsSilent)
{
    using Run = xfoutcome (*)(HAB, HWND, comport *, const xfunattended *);
    const struct { const char *name; Run run; bool send; std::string peer; xfresult result; } cases[] = {
        {"SEALink receive, sender cancels", SEALinkRecv, false, "\x18\x18", xfresult::cancelled},
        {"SEALink receive, sender silent", SEALinkRecv, false, "", xfresult::failed},
        {"SEALink send, receiver cancels", SEALinkSend, true, "\x18\x18", xfresult::cancelled},
        {"SEALink send, receiver silent", SEALinkSend, true, "", xfresult::failed},
        {"B+, host silent", QuickBSlave, false, "", xfresult::failed},
    };
    u.silence = 2;
    std::string precious = in + "/src.bin";
    for (const auto &c : cases) {
        peer::writeFile(precious, kPrecious);
        u.dir = in;
        u.files = c.send ? std::vector<std::string>{src} : std::vector<std::string>{};
        // The peer answers once ours has started (and purged the line).
        std::thread peer([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            say(c.peer);
        });
        xfoutcome o = c.run(1, HWND_DESKTOP, &port, &u);
        peer.join();
        EXPECT_EQ(o.result, c.result) << c.name << ": " << o.message;
        EXPECT_EQ(o.files, 0) << c.name;
        EXPECT_EQ(peer::readFile(precious), kPrecious) << c.name;
        tcflush(far, TCIOFLUSH);  // what we sent goes nowhere
    }
}

// The batch protocols: every file counted, bytes as announced.
TEST_F(Unattended, YModemBatchesSucceedBothWays)
{
    peer::writeFile(link.dir + "/two.txt", "second\r\n");
    u.files = {src, link.dir + "/two.txt"};
    ASSERT_TRUE(peer::startLrzsz(p, link, {"rb"}, in));
    xfoutcome o = YModemSend(1, HWND_DESKTOP, &port, &u);
    EXPECT_EQ(p.wait(20000), 0);
    EXPECT_EQ(o.result, xfresult::succeeded) << o.message;
    EXPECT_EQ(o.files, 2);
    EXPECT_EQ(o.bytes, kData.size() + 8);

    peer::Process sb;
    std::string back = in + "/back";
    fs::create_directories(back);
    u.dir = back;
    ASSERT_TRUE(peer::startLrzsz(sb, link, {"sb", "-k", "src.bin"}, link.dir));
    o = YModemGRecv(1, HWND_DESKTOP, &port, &u);
    EXPECT_EQ(sb.wait(20000), 0);
    EXPECT_EQ(o.result, xfresult::succeeded) << o.message;
    EXPECT_EQ(o.files, 1);
    EXPECT_EQ(o.bytes, kData.size()) << "cut to the announced size";
    EXPECT_TRUE(peer::readFile(back + "/src.bin") == kData);
}

TEST_F(Unattended, ZModemBatchFromSzLandsInTheDirectoryAndTheCurrentOneStays)
{
    peer::writeFile(link.dir + "/two.txt", "second\r\n");
    u.dir = in;
    std::string cwd = fs::current_path().string();
    ASSERT_TRUE(peer::startLrzsz(p, link, {"sz", "src.bin", "two.txt"}, link.dir));
    xfoutcome o = ZModemRecv(1, HWND_DESKTOP, &port, &u);
    EXPECT_EQ(p.wait(20000), 0);
    EXPECT_EQ(o.result, xfresult::succeeded) << o.message;
    EXPECT_EQ(o.files, 2);
    EXPECT_EQ(o.bytes, kData.size() + 8);
    EXPECT_EQ(fs::current_path().string(), cwd);
    EXPECT_TRUE(peer::readFile(in + "/src.bin") == kData);
    EXPECT_EQ(peer::readFile(in + "/two.txt"), "second\r\n");
    EXPECT_NE(std::find(events.begin(), events.end(), "END OF FILE"), events.end());
}

// A ZModem sender that dies once it has offered a file leaves the file
// that had its name whole; a complete one then replaces it.
TEST_F(Unattended, ZModemReceiveReplacesAFileOnlyWhenComplete)
{
    const std::string big = peer::randomBytes(1 << 20, 9);
    peer::writeFile(link.dir + "/big.bin", big);
    peer::writeFile(in + "/big.bin", kPrecious);
    u.dir = in;
    u.silence = 2;
    auto progress = u.progress;
    u.progress = [&](const xfprogress &pr, bool event) {
        progress(pr, event);
        if (!pr.file.empty())
            p.kill();
    };
    ASSERT_TRUE(peer::startLrzsz(p, link, {"sz", "big.bin"}, link.dir));
    xfoutcome o = ZModemRecv(1, HWND_DESKTOP, &port, &u);
    EXPECT_EQ(o.result, xfresult::failed) << o.message;
    EXPECT_TRUE(peer::readFile(in + "/big.bin") == kPrecious);
    EXPECT_EQ(std::distance(fs::directory_iterator(in), {}), 1) << "no temporary file is left";

    u.progress = progress;
    peer::Process sz;
    ASSERT_TRUE(peer::startLrzsz(sz, link, {"sz", "big.bin"}, link.dir));
    o = ZModemRecv(1, HWND_DESKTOP, &port, &u);
    EXPECT_EQ(sz.wait(20000), 0);
    EXPECT_EQ(o.result, xfresult::succeeded) << o.message;
    EXPECT_TRUE(peer::readFile(in + "/big.bin") == big);
    EXPECT_EQ(std::distance(fs::directory_iterator(in), {}), 1);
}

TEST_F(Unattended, ZModemToRzSucceeds)
{
    u.files = {src};
    ASSERT_TRUE(peer::startLrzsz(p, link, {"rz"}, in));
    xfoutcome o = ZModemSend(1, HWND_DESKTOP, &port, &u);
    EXPECT_EQ(p.wait(5000), 0);
    EXPECT_EQ(o.result, xfresult::succeeded) << o.message;
    EXPECT_EQ(o.files, 1);
    EXPECT_EQ(o.bytes, kData.size());
    EXPECT_TRUE(peer::readFile(in + "/SRC.BIN") == kData);
}

TEST_F(Unattended, ZModemReceiveFromAPeerThatCancelsOrSaysNothing)
{
    const struct { const char *name; std::string peer; xfresult result; const char *message; } cases[] = {
        {"peer cancels", std::string(8, '\x18'), xfresult::cancelled, "Cancelled by the sender"},
        {"peer silent", "", xfresult::failed, "Timed out: nothing from the peer for 2 seconds"},
    };
    u.silence = 2;
    for (const auto &c : cases) {
        u.dir = in;
        say(c.peer);
        xfoutcome o = ZModemRecv(1, HWND_DESKTOP, &port, &u);
        EXPECT_EQ(o.result, c.result) << c.name << ": " << o.message;
        EXPECT_EQ(o.message, c.message);
        EXPECT_EQ(o.files, 0);
    }
    EXPECT_TRUE(fs::is_empty(in));
}

// The silence limit ends a transfer when it is reached, also inside a wait
// of the protocol's own that is longer (6 s for XModem's first NAK, 10 s
// for SEALink's blocks and ZModem's headers either way), and says how long
// it was.
TEST_F(Unattended, SilenceLimitEndsAWaitThatWouldLastLonger)
{
    using Run = xfoutcome (*)(HAB, HWND, comport *, const xfunattended *);
    const struct { const char *name; Run run; bool send; } cases[] = {
        {"XModem send", [](HAB h, HWND w, comport *c, const xfunattended *u) { return XModemSend(h, w, c, 0, u); }, true},
        {"SEALink receive", SEALinkRecv, false},
        {"ZModem receive", ZModemRecv, false},
        {"ZModem send", ZModemSend, true},
    };
    u.silence = 2;
    for (const auto &c : cases) {
        u.dir = in;
        u.files = c.send ? std::vector<std::string>{src} : std::vector<std::string>{};
        auto t0 = std::chrono::steady_clock::now();
        xfoutcome o = c.run(1, HWND_DESKTOP, &port, &u);
        double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        EXPECT_EQ(o.result, xfresult::failed) << c.name << ": " << o.message;
        EXPECT_EQ(o.message, "Timed out: nothing from the peer for 2 seconds") << c.name;
        // Ending and draining add a little; the protocol's own wait would add seconds.
        EXPECT_LT(waited, 4.5) << c.name;
        tcflush(far, TCIOFLUSH);
    }
}

TEST_F(Unattended, ZModemSendToAPeerThatCancelsIsCancelled)
{
    u.files = {src};
    say(std::string(8, '\x18'));
    xfoutcome o = ZModemSend(1, HWND_DESKTOP, &port, &u);
    EXPECT_EQ(o.result, xfresult::cancelled) << o.message;
    EXPECT_EQ(o.message, "Cancelled by the receiver");
    EXPECT_EQ(o.files, 0);
}

// Stop (here Ctrl+C's cancel) once data flows from sz.
TEST_F(Unattended, ZModemReceiveStoppedSaysSo)
{
    peer::writeFile(link.dir + "/big.bin", peer::randomBytes(4 << 20, 22));
    u.dir = in;
    u.progress = [](const xfprogress &p, bool) {
        if (p.bytes > 0)
            xfCancel();
    };
    ASSERT_TRUE(peer::startLrzsz(p, link, {"sz", "big.bin"}, link.dir));
    xfoutcome o = ZModemRecv(1, HWND_DESKTOP, &port, &u);
    EXPECT_EQ(o.result, xfresult::cancelled) << o.message;
    EXPECT_EQ(o.message, "Stopped");
}

// Ctrl+C on the command line: a real signal's handler cancels the running
// transfer as Stop does, however long the protocol would have waited.
TEST_F(Unattended, CancelFromASignalHandlerEndsTheTransferAsCancelled)
{
    u.dir = in;
    u.silence = 0;  // no limit: only the cancel ends it
    struct sigaction sa {}, old{};
    sa.sa_handler = [](int) { xfCancel(); };
    ASSERT_EQ(sigaction(SIGALRM, &sa, &old), 0);
    alarm(1);
    xfoutcome o = YModemRecv(1, HWND_DESKTOP, &port, &u);  // nobody sends
    sigaction(SIGALRM, &old, nullptr);
    EXPECT_EQ(o.result, xfresult::cancelled) << o.message;
    EXPECT_EQ(o.files, 0);
}

// The real ending: six double beeps, 5.5 s in all, and the progress
// dialog closed; the tests elsewhere skip the sleeps.
TEST(EndingSignal, SixDoubleBeepsOverFiveAndAHalfSeconds)
{
    PtyLine line;
    write_ports_conf({{1, &line}});
    WinInitialize(0);
    WinCreateMsgQueue(1, 0);
    comport port;
    ASSERT_EQ(port.OpenComPort(0), 0);
    pmtest::instantSleeps(false);
    HWND dlg = 0;
    pmtest::onDialog(12, [&](HWND d) { dlg = d; });
    xfsession s(1, HWND_DESKTOP, &port, nullptr);
    ASSERT_TRUE(s.start({12, "Failed", "Test", XF_FORMAT_THEN_FLOW}));
    ASSERT_NE(dlg, 0u);
    EXPECT_TRUE(WinIsWindowVisible(dlg));
    xf_abort = 1;  // as after most transfers: the drain ends once the line is empty
    pmtest::beeps().clear();
    auto t0 = std::chrono::steady_clock::now();
    s.finish(false);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    const std::vector<std::pair<ULONG, ULONG>> twelve(12, {1000, 50});
    EXPECT_EQ(pmtest::beeps(), twelve);
    EXPECT_GE(ms, 5500);
    EXPECT_LT(ms, 7000);
    EXPECT_FALSE(WinIsWindowVisible(dlg));
    pmtest::instantSleeps(true);
}

}  // namespace
