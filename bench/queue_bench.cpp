// Cost of the message queue calls the timer tick and the transfers make
// once per received byte.
#include "platform/pm.h"

#include <chrono>
#include <cstdio>

namespace {

// Raised by countProc for each WM_USER it handles; main compares it with the number posted, so the
// round-trip figure is backed by real deliveries.
long dispatched;

MRESULT countProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_USER) {
        ++dispatched;
        return nullptr;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Mean over n calls, loop overhead included; n must not be 0, since it divides.
template <class F>
double ns_per_call(long n, F f)
{
    auto t0 = std::chrono::steady_clock::now();
    for (long i = 0; i < n; ++i)
        f();
    auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(t1 - t0).count() / (double)n;
}

}  // namespace

int main()
{
    HAB hab = WinInitialize(0);
    WinCreateMsgQueue(hab, 0);
    WinRegisterClass(hab, "bench", countProc, 0, 0);
    ULONG flags = 0;
    HWND client = 0;
    HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "bench", "bench", 0, 0, 1, &client);
    QMSG q;
    // Empties the queue of whatever creating the window posted, so the peeks below time the empty
    // case.
    while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE))
        WinDispatchMsg(hab, &q);

    const long n = 5'000'000;
    long found = 0;
    double peek = ns_per_call(n, [&] { found += WinPeekMsg(hab, &q, 0, 0, 0, PM_NOREMOVE); });
    // Posting first gives WinGetMsg something to return instead of blocking. With one get per
    // post, a stray message taken instead would leave a WM_USER undispatched and the count short.
    double round = ns_per_call(n, [&] {
        WinPostMsg(client, WM_USER, nullptr, nullptr);
        WinGetMsg(hab, &q, 0, 0, 0);
        WinDispatchMsg(hab, &q);
    });
    if (dispatched != n)
        fprintf(stderr, "lost messages: %ld of %ld dispatched (%ld peeks found one)\n", dispatched, n,
                found);
    printf("peekmsg_empty_ns: %.1f\n", peek);
    printf("msg_roundtrip_ns: %.1f\n", round);
    WinDestroyWindow(frame);
    return dispatched == n ? 0 : 1;
}
