// The timer tick's reading of a real pseudo-terminal: batches of at most 30,
// NUL handling and the session log, and the queue checks after every byte.
#include "shell/corvane.h"

#include "platform/pmtest.h"
#include "tests/ptyline.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Each callback from tick_read appends one entry, so entries stand in order of delivery and their
// count is the number of batches. The callbacks take no context argument, so the tests share this
// global; SetUp clears it after draining the queue.
std::vector<std::string> batches;

void record(HWND, const char *bytes)
{
    batches.emplace_back(bytes);
}

// The prefix tells a nested tick's batches from the outer one's, since both land in the same
// vector.
void record_inner(HWND, const char *bytes)
{
    batches.push_back(std::string("inner:") + bytes);
}

MRESULT nestProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_USER) {  // a command that runs a tick of its own, as a modal dialog's loop would
        tick_read(hwnd, record_inner);
        return nullptr;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

class Tick : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        hab = WinInitialize(0);
        WinCreateMsgQueue(hab, 0);
        WinRegisterClass(hab, "ticktest", nestProc, 0, 0);
    }
    void SetUp() override
    {
        ASSERT_FALSE(line.path.empty());
        write_ports_conf({{1, &line}});
        char cwd[1024];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        cp.SetHome(cwd);
        ASSERT_EQ(cp.OpenComPort(0), 0);
        ULONG flags = 0;
        frame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "ticktest", "t", 0, 0, 1, &client);
        QMSG q;
        // A leftover message would change a result, as a waiting timer cuts a tick short. WM_QUIT
        // is removed like the rest but not dispatched.
        while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE))
            if (q.msg != WM_QUIT)
                WinDispatchMsg(hab, &q);
        batches.clear();
    }
    void TearDown() override
    {
        cp.CloseComPort();
        WinDestroyWindow(frame);
        log_session = 0;
        QMSG q;
        // The quit test leaves its WM_QUIT queued, and it has to go before the next test starts a
        // tick.
        while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE))
            if (q.msg != WM_QUIT)
                WinDispatchMsg(hab, &q);
    }
    // Sends bytes from the far end and waits until the port has them all.
    void peer_sends(const std::string &bytes)
    {
        ASSERT_EQ(write(line.master, bytes.data(), bytes.size()), (ssize_t)bytes.size());
        usleep(50000);
        ASSERT_TRUE(cp.WaitRX(2000));
    }
    PtyLine line;
    HWND frame = 0, client = 0;
};

TEST_F(Tick, SeventyFiveBytesArriveAsThirtyThirtyFifteen)
{
    std::string text;
    // Thirty is no multiple of 26, so the batches start with A, E and I, and a repeated or swapped
    // one can't pass.
    for (int i = 0; i < 75; ++i)
        text += (char)('A' + i % 26);
    peer_sends(text);
    EXPECT_TRUE(tick_read(client, record));
    ASSERT_EQ(batches.size(), 3u);
    EXPECT_EQ(batches[0], text.substr(0, 30));
    EXPECT_EQ(batches[1], text.substr(30, 30));
    EXPECT_EQ(batches[2], text.substr(60));
}

TEST_F(Tick, NulIsLoggedButNeverShown)
{
    log_session = 1;
    // The explicit length 6 keeps the NULs; a plain literal would end at the a.
    peer_sends(std::string("a\0b\0\0c", 6));
    EXPECT_TRUE(tick_read(client, record));
    EXPECT_EQ(batches, (std::vector<std::string>{"abc"}));
    std::ifstream log("session.log", std::ios::binary);
    std::stringstream all;
    all << log.rdbuf();
    EXPECT_EQ(all.str(), std::string("a\0b\0\0c", 6));
}

TEST_F(Tick, WaitingTimerEndsTheTickAndLeavesTheRest)
{
    peer_sends("0123456789");
    // The timer is queued before the tick starts, so the check after the first byte finds it: 0 is
    // shown and the other nine bytes wait for the next tick.
    WinPostMsg(client, WM_TIMER, MPFROMLONG(1), nullptr);
    EXPECT_FALSE(tick_read(client, record));
    EXPECT_EQ(batches, (std::vector<std::string>{"0"}));
    QMSG q;
    ASSERT_TRUE(WinGetMsg(hab, &q, 0, 0, 0));
    EXPECT_EQ(q.msg, (ULONG)WM_TIMER) << "the timer message is left for the loop";
    EXPECT_TRUE(tick_read(client, record));
    EXPECT_EQ(batches, (std::vector<std::string>{"0", "123456789"}));
}

TEST_F(Tick, QuitEndsTheTickAtOnceAndStaysQueued)
{
    peer_sends("xyz");
    WinPostMsg(0, WM_QUIT, nullptr, nullptr);
    EXPECT_FALSE(tick_read(client, record));
    EXPECT_TRUE(batches.empty()) << "staged bytes are not shown when quitting";
    QMSG q;
    ASSERT_TRUE(WinPeekMsg(hab, &q, 0, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(q.msg, (ULONG)WM_QUIT);
}

TEST_F(Tick, NestedTickLeavesTheOuterBatchAlone)
{
    peer_sends("abcdefghij");
    WinPostMsg(client, WM_USER, nullptr, nullptr);
    EXPECT_TRUE(tick_read(client, record));
    // The outer tick has staged a when its queue check dispatches WM_USER. The inner tick reads
    // and shows the nine bytes left, so its batch comes first, and the outer a must survive that.
    EXPECT_EQ(batches, (std::vector<std::string>{"inner:bcdefghij", "a"}));
}

TEST_F(Tick, ClosedPortReadsNothing)
{
    peer_sends("abc");
    cp.CloseComPort();
    // True means the tick wasn't cut short, not that it read something.
    EXPECT_TRUE(tick_read(client, record));
    EXPECT_TRUE(batches.empty());
}

}  // namespace
