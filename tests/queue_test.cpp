// Message-queue semantics the program relies on: WM_QUIT stays queued for
// the outer loop, nested pumps dispatch re-entrantly, one timer message
// waits at most, invalid windows get WM_PAINT until validated.
#include "platform/pm.h"
#include "platform/pmtest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Drives the message queue through one window whose procedure writes what it receives into the
// shared trace, then compares the trace, or the messages peeked, with the expected order. The
// queue and window class are made once for the suite, while SetUp makes a fresh window, dispatches
// what its creation left waiting and only then clears the trace. Tests post messages and pump by
// hand on the same thread. recordProc can also pump from inside a dispatch, which is how re-entry
// is tested.
std::vector<std::string> trace;

MRESULT recordProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    // WM_USER, WM_TIMER and WM_PAINT are recorded and still fall through to the default procedure,
    // which a paint needs in order to be validated.
    if (msg == WM_USER)
        trace.push_back("user" + std::to_string(LONGFROMMP(mp1)));
    if (msg == WM_TIMER)
        trace.push_back("timer");
    if (msg == WM_PAINT)
        trace.push_back("paint");
    if (msg == WM_USER + 1)
        return MRFROMLONG(LONGFROMMP(mp1) * 2);
    // WM_USER + 2 runs a nested pump, as a long operation inside a command does.
    if (msg == WM_USER + 2) {
        trace.push_back("nested-begin");
        QMSG q;
        // Peeking without removal lets the loop see WM_QUIT and leave it queued; a plain WinGetMsg
        // here would consume it and the outer loop would not end.
        while (WinPeekMsg(1, &q, 0, 0, 0, PM_NOREMOVE)) {
            if (q.msg == WM_QUIT)
                break;
            WinGetMsg(1, &q, 0, 0, 0);
            WinDispatchMsg(1, &q);
        }
        trace.push_back("nested-end");
        return nullptr;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

class Queue : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        WinInitialize(0);
        WinCreateMsgQueue(1, 0);
        WinRegisterClass(1, "qtest", recordProc, 0, 0);
    }
    void SetUp() override
    {
        ULONG flags = FCF_TITLEBAR;
        frame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "qtest", "t", 0, 0, 1, &client);
        ASSERT_NE(client, 0u);
        drain();
        trace.clear();
    }
    void TearDown() override
    {
        // The client goes with its frame. The drain then discards a WM_QUIT left by the test,
        // which would otherwise end the next test's loop early.
        WinDestroyWindow(frame);
        drain();
    }
    // Takes everything waiting, WM_QUIT included.
    static void drain()
    {
        QMSG q;
        // Paints must be dispatched, not just removed: a window that stays invalid keeps producing
        // WM_PAINT and this loop would not finish.
        while (WinPeekMsg(1, &q, 0, 0, 0, PM_REMOVE))
            if (q.msg != WM_QUIT)
                WinDispatchMsg(1, &q);
    }
    HWND frame = 0, client = 0;
};

TEST_F(Queue, PeekLeavesMessageAndGetTakesItInOrder)
{
    WinPostMsg(client, WM_USER, MPFROMLONG(1), nullptr);
    WinPostMsg(client, WM_USER, MPFROMLONG(2), nullptr);
    QMSG q;
    ASSERT_TRUE(WinPeekMsg(1, &q, 0, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(LONGFROMMP(q.mp1), 1);
    ASSERT_TRUE(WinPeekMsg(1, &q, 0, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(LONGFROMMP(q.mp1), 1) << "PM_NOREMOVE must not take the message";
    ASSERT_TRUE(WinGetMsg(1, &q, 0, 0, 0));
    WinDispatchMsg(1, &q);
    ASSERT_TRUE(WinGetMsg(1, &q, 0, 0, 0));
    WinDispatchMsg(1, &q);
    EXPECT_EQ(trace, (std::vector<std::string>{"user1", "user2"}));
    EXPECT_FALSE(WinPeekMsg(1, &q, 0, 0, 0, PM_NOREMOVE));
}

// Sleeping (as a transfer's ending beeps do, for over five seconds) keeps
// the window drawn on the screen, but takes nothing from the queue.
TEST_F(Queue, SleepsKeepPaintingButDispatchNothing)
{
    WinShowWindow(frame, TRUE);
    ASSERT_TRUE(pmtest::runUntil([&] { return pmtest::screenPaints(client) > 0; }, 2000));
    drain();
    trace.clear();
    const std::function<void()> sleeps[] = {[] { DosSleep(200); }, [] { DosBeep(1000, 200); }};
    for (const auto &sleep : sleeps) {
        WinPostMsg(client, WM_USER, MPFROMLONG(5), nullptr);
        // Counted just before the expose, so a higher count afterwards can only come from painting
        // during the sleep.
        int before = pmtest::screenPaints(client);
        pmtest::expose(client);
        sleep();
        EXPECT_GT(pmtest::screenPaints(client), before) << "drawn while asleep";
        EXPECT_TRUE(trace.empty()) << "nothing dispatched while asleep";
        QMSG q;
        // Removing the message proves it survived the sleep and leaves the queue clear for the
        // second kind of sleep.
        ASSERT_TRUE(WinPeekMsg(1, &q, 0, 0, 0, PM_REMOVE));
        EXPECT_EQ(q.msg, (ULONG)WM_USER);
    }
}

TEST_F(Queue, SendCallsProcedureAndReturnsItsResult)
{
    EXPECT_EQ(LONGFROMMR(WinSendMsg(client, WM_USER + 1, MPFROMLONG(21), nullptr)), 42);
    // No window has the handle 0xdead, so a send yields a null result and a post reports failure.
    EXPECT_EQ(WinSendMsg(0xdead, WM_USER + 1, MPFROMLONG(21), nullptr), nullptr);
    EXPECT_FALSE(WinPostMsg(0xdead, WM_USER, nullptr, nullptr));
}

TEST_F(Queue, QuitStaysQueuedThroughNestedPumpForOuterLoop)
{
    WinPostMsg(client, WM_USER + 2, nullptr, nullptr);
    WinPostMsg(client, WM_USER, MPFROMLONG(1), nullptr);
    WinPostMsg(0, WM_QUIT, nullptr, nullptr);
    WinPostMsg(client, WM_USER, MPFROMLONG(2), nullptr);
    QMSG q;
    int loops = 0;
    while (WinGetMsg(1, &q, 0, 0, 0)) {
        WinDispatchMsg(1, &q);
        // Bounds the loop, so a lost WM_QUIT fails the test instead of pumping on.
        ASSERT_LT(++loops, 10);
    }
    // The nested pump dispatched user1 re-entrantly, saw WM_QUIT and left it
    // for the outer loop, which ended on it.
    EXPECT_EQ(trace, (std::vector<std::string>{"nested-begin", "user1", "nested-end"}));
    // user2 was posted behind WM_QUIT, so it must still be waiting once the outer loop has ended.
    ASSERT_TRUE(WinPeekMsg(1, &q, 0, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(LONGFROMMP(q.mp1), 2);
}

TEST_F(Queue, AtMostOneTimerMessageWaits)
{
    ASSERT_EQ(WinStartTimer(1, client, 1, 10), 1u);
    // Let Qt run for ten periods without taking anything from our queue.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(120);
    QMSG q;
    // The filter names a message nobody posts, so each peek lets the queue do its work without
    // taking the timer message.
    while (std::chrono::steady_clock::now() < end)
        PlatWaitInput(-1, 5), WinPeekMsg(1, &q, client, WM_USER + 100, WM_USER + 100, PM_NOREMOVE);
    int timers = 0;
    while (WinPeekMsg(1, &q, 0, 0, 0, PM_REMOVE)) {
        // For WM_TIMER, mp1 carries the timer id. The message is counted but not dispatched, so it
        // adds nothing to the trace.
        timers += q.msg == WM_TIMER && LONGFROMMP(q.mp1) == 1;
        if (q.msg == WM_PAINT)
            WinDispatchMsg(1, &q);
    }
    EXPECT_EQ(timers, 1);
    // And the timer keeps going after its message was taken.
    EXPECT_TRUE(pmtest::runUntil([] { return trace.size() >= 3; }, 2000));
    EXPECT_EQ(trace[0], "timer");
    WinStopTimer(1, client, 1);
    drain();
    // Three periods of the 10 ms timer pass, enough for one still running to show itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    PlatWaitInput(-1, 20);
    EXPECT_FALSE(WinPeekMsg(1, &q, 0, WM_TIMER, WM_TIMER, PM_NOREMOVE)) << "stopped timer ticked";
}

TEST_F(Queue, InvalidWindowGetsPaintUntilValidated)
{
    WinInvalidateRect(client, nullptr, FALSE);
    WinInvalidateRect(client, nullptr, FALSE);
    WinPostMsg(client, WM_USER, MPFROMLONG(7), nullptr);
    QMSG q;
    std::vector<ULONG> seen;
    while (WinPeekMsg(1, &q, 0, 0, 0, PM_REMOVE)) {
        seen.push_back(q.msg);
        WinDispatchMsg(1, &q);  // WinDefWindowProc validates on WM_PAINT
        // A paint that failed to validate would return on each peek; the limit turns that into a
        // failure.
        ASSERT_LT(seen.size(), 5u);
    }
    // Posted messages come first; two invalidations give one paint.
    EXPECT_EQ(seen, (std::vector<ULONG>{WM_USER, WM_PAINT}));
}

TEST_F(Queue, FilterSelectsWindowAndRange)
{
    WinPostMsg(client, WM_USER, MPFROMLONG(1), nullptr);
    WinPostMsg(frame, WM_USER + 5, MPFROMLONG(2), nullptr);
    QMSG q;
    // The client's message is older, so getting 2 shows that the window filter skips it without
    // taking it.
    ASSERT_TRUE(WinPeekMsg(1, &q, frame, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(LONGFROMMP(q.mp1), 2);
    ASSERT_TRUE(WinPeekMsg(1, &q, 0, WM_USER + 5, WM_USER + 5, PM_REMOVE));
    EXPECT_EQ(q.hwnd, frame);
    ASSERT_TRUE(WinPeekMsg(1, &q, 0, 0, 0, PM_REMOVE));
    EXPECT_EQ(LONGFROMMP(q.mp1), 1);
}

TEST_F(Queue, WaitReturnsAtOnceWhenAMessageWaits)
{
    WinPostMsg(client, WM_USER, nullptr, nullptr);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(PlatWaitInput(-1, 5000), 0);
    // The bound lies below the 5000 ms timeout, so a wait that ran to its end fails.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(4));
}

TEST_F(Queue, DestroyedWindowLosesItsMessagesButNotQuit)
{
    WinPostMsg(client, WM_USER, nullptr, nullptr);
    WinPostMsg(0, WM_QUIT, nullptr, nullptr);
    WinDestroyWindow(frame);
    QMSG q;
    ASSERT_TRUE(WinPeekMsg(1, &q, 0, 0, 0, PM_REMOVE));
    EXPECT_EQ(q.msg, (ULONG)WM_QUIT);
    EXPECT_FALSE(WinPeekMsg(1, &q, 0, 0, 0, PM_REMOVE));
    ULONG flags = FCF_TITLEBAR;
    // Gives TearDown a live frame to destroy in place of the one destroyed above.
    frame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "qtest", "t", 0, 0, 1, &client);
}

}  // namespace
