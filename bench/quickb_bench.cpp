// CIS QuickB throughput on a clean socat pty pair against the tests' B+
// host: 200 000 random bytes downloaded and uploaded with CRC, 1024-byte
// blocks and send-ahead, best of three; each printed in seconds, from the
// host's first ENQ to its last packet (the ending's quiet wait is not
// timed).
#include "platform/pm.h"
#include "platform/pmtest.h"
#include "tests/bplus_host.h"
#include "tests/peer.h"
#include "transfer/transfer.h"

#include <algorithm>
#include <cstdio>

int main()
{
    pmtest::instantSleeps(true);
    WinInitialize(0);
    WinCreateMsgQueue(1, 0);
    peer::Link link;
    if (!link.open())
        return 1;
    comport port;
    if (port.OpenDevice(link.a) != 0)
        return 1;
    const std::string data = peer::randomBytes(200000, 1);
    peer::writeFile(link.dir + "/UP.BIN", data);
    xfunattended u;
    u.dir = link.dir;
    int status = 0;
    for (char d : {'D', 'U'}) {
        double best = 1e9;
        for (int round = 0; round < 3; round++) {
            bplus::HostConfig cfg;
            cfg.direction = d;
            cfg.name = d == 'D' ? "DOWN.BIN" : "UP.BIN";
            cfg.data = data;
            bplus::Host host(link.b, cfg);
            xfoutcome o = QuickBSlave(1, HWND_DESKTOP, &port, &u);
            const bplus::HostResult &r = host.wait();
            bool whole = d == 'D' ? peer::readFile(link.dir + "/DOWN.BIN") == data : r.data == data;
            if (o.result != xfresult::succeeded || !r.ok || !whole) {
                fprintf(stderr, "quickb_bench: %s failed: %s / %s\n", d == 'D' ? "download" : "upload",
                        o.message.c_str(), r.why.c_str());
                status = 1;
                break;
            }
            best = std::min(best, r.seconds);
        }
        printf("quickb_%s_200000_bytes_seconds: %.3f\n", d == 'D' ? "download" : "upload", best);
    }
    port.CloseComPort();
    return status;
}
