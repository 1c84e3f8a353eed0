// The line routines of the dialler and the scripts.
#include "dial/autodial.h"

#include "dial/modem.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

const char *hitlist[kHitlistSize];
int autodial_abort;

namespace {

// Rates the record has a connect string for, position 4 onwards, and the
// faster ones answered by a string built from them.
const uint32_t kRecordSpeeds[9] = {300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400};
const uint32_t kFasterSpeeds[] = {57600, 115200, 230400, 460800, 921600};
constexpr int kFaster = (int)(sizeof kFasterSpeeds / sizeof kFasterSpeeds[0]);
char faster[kFaster][32];

// The response for rate built from the closest lower connect string that
// ends in its own rate; empty when there is none.
void build_faster(int f)
{
    const char *const con[9] = {mo.con300, mo.con600, mo.con1200, mo.con2400, mo.con4800,
                                mo.con9600, mo.con14400, mo.con19200, mo.con38400};
    faster[f][0] = 0;
    for (int k = 8; k >= 0; --k) {
        if (!con[k][0])
            continue;
        std::string s = con[k], rate = std::to_string(kRecordSpeeds[k]);
        if (s.size() < rate.size() || s.compare(s.size() - rate.size(), rate.size(), rate) != 0)
            return;
        s = s.substr(0, s.size() - rate.size()) + std::to_string(kFasterSpeeds[f]);
        snprintf(faster[f], sizeof faster[f], "%s", s.c_str());
        return;
    }
}

}  // namespace

long autodial_ms()
{
    using namespace std::chrono;
    return (long)duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool pump_message(HAB hab)
{
    QMSG m;
    if (!WinPeekMsg(hab, &m, 0, 0, 0, PM_NOREMOVE))
        return true;
    if (m.msg == WM_QUIT) {
        autodial_abort = 1;
        return false;
    }
    if (WinGetMsg(hab, &m, 0, 0, 0))
        WinDispatchMsg(hab, &m);
    return true;
}

int agetRXC(HAB hab, comport *cpp, int timeout)
{
    long start = autodial_ms();
    if (!pump_message(hab))
        return -1;
    if (cpp->RXFilling())
        return (unsigned char)cpp->RXC();
    for (;;) {
        long left = (long)timeout * 1000 - (autodial_ms() - start);
        if (left <= 0)
            return -1;
        // A Stop dispatched here ends the wait at once, not after the time-out.
        if (!pump_message(hab) || autodial_abort)
            return -1;
        if (cpp->RXFilling())
            return (unsigned char)cpp->RXC();
        // Wakes for a byte or a message; the bound only limits a closed port.
        cpp->WaitRX((int)(left < 100 ? left : 100));
    }
}

int waitfor(HAB hab, comport *cpp, int timeout, int listsize)
{
    char window[78] = "";
    size_t len = 0;
    long start = autodial_ms();
    for (;;) {
        int c = agetRXC(hab, cpp, 3);
        if (c > 0) {
            if (len == 77) {
                memmove(window, window + 1, 76);
                --len;
            }
            window[len++] = (char)c;
            window[len] = 0;
            for (int i = 0; i < listsize && i < kHitlistSize; ++i)
                if (hitlist[i] && hitlist[i][0] && strstr(window, hitlist[i]))
                    return i;
        }
        if (autodial_abort || autodial_ms() - start > (long)timeout * 1000)
            return -1;
    }
}

void post(HWND hwnd, const char *x)
{
    WinSendDlgItemMsg(hwnd, 1001, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(x));
    LONG n = LONGFROMMR(WinSendDlgItemMsg(hwnd, 1001, LM_QUERYITEMCOUNT, nullptr, nullptr));
    if (n > 4)
        WinSendDlgItemMsg(hwnd, 1001, LM_SETTOPINDEX, MPFROMSHORT(n - 4), nullptr);
}

int connect_responses()
{
    const char *const record[kRecordResponses] = {
        mo.nc1, mo.nc2, mo.nc3, mo.nc4, mo.con300, mo.con600, mo.con1200, mo.con2400,
        mo.con4800, mo.con9600, mo.con14400, mo.con19200, mo.con38400,
    };
    for (int i = 0; i < kRecordResponses; ++i)
        hitlist[i] = record[i];
    for (int f = 0; f < kFaster; ++f) {
        build_faster(f);
        hitlist[kRecordResponses + f] = faster[f];
    }
    return kRecordResponses + kFaster;
}

uint32_t connect_speed(int position)
{
    if (position >= kFirstConnect && position < kRecordResponses)
        return kRecordSpeeds[position - kFirstConnect];
    if (position >= kRecordResponses && position < kRecordResponses + kFaster)
        return kFasterSpeeds[position - kRecordResponses];
    return 0;
}
