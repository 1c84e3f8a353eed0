// Kermit throughput over a socat pty pair against C-Kermit: our sender to
// C-Kermit, C-Kermit to our receiver, and C-Kermit to C-Kermit, in
// interleaved rounds; each figure is the median over the rounds of
// C-Kermit's pair time divided by ours in the same round (above 1: we are
// faster).  With C-Kermit's defaults (5 MB; it then meets our long packets
// and windows) and with both ends limited to basic Kermit (1 MB, short
// packets, one at a time; the slower of our two directions counts).  A
// transfer counts as done when the received file has its full size, so the
// ending's quiet wait is not timed.
#include "bench/paired.h"
#include "tests/peer.h"

#include "port/comport.h"
#include "transfer/transfer.h"

#include <cstdio>
#include <optional>

namespace fs = std::filesystem;

namespace {

constexpr int kRounds = 5;
const char *const kBasic = "set send packet-length 80, set receive packet-length 80, set window 1, ";

bool ckermit(peer::Process &p, const peer::Link &link, const std::string &line, const std::string &settings,
             const std::string &action, const std::string &cwd)
{
    return p.start({"kermit", "-Y", "-B", "-H", "-C",
                    "set line " + line + ", set speed 115200, set carrier-watch off, set flow none, "
                    "set file type binary, set transfer mode manual, set file names literal, " +
                        settings + action + ", exit"},
                   "", cwd, link.dir + "/ckermit-" + action.substr(0, 4) + ".log");
}

// A receiving C-Kermit needs a moment before it listens; a Send-Init sent
// earlier would wait out a time-out.
void letReceiverStart()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
}

enum class Run { pair, send, recv };

// Seconds until the file arrived whole, 0 when it did not.
double run(Run what, const std::string &where, const std::string &src, long size, const char *settings)
{
    peer::Link link;
    if (!link.open(where))
        return 0;
    std::string in = link.dir + "/in";
    fs::create_directories(in);
    comport port;
    if (what != Run::pair && port.OpenComPort(0) != 0)
        return 0;
    peer::Process rx, tx;
    std::optional<bench::Watch> w;
    auto start = [&] { w.emplace(in + "/big.bin", size, bench::Clock::now()); };
    xfunattended u;
    switch (what) {
    case Run::pair:
        if (!ckermit(rx, link, link.a, settings, "receive", in))
            return 0;
        letReceiverStart();
        start();
        ckermit(tx, link, link.b, settings, "send big.bin", src);
        break;
    case Run::send:
        if (!ckermit(rx, link, link.b, settings, "receive", in))
            return 0;
        letReceiverStart();
        u.files = {src + "/big.bin"};
        start();
        KermitSend(1, HWND_DESKTOP, &port, &u);
        break;
    case Run::recv:
        u.dir = in;
        start();
        ckermit(tx, link, link.b, settings, "send big.bin", src);
        KermitRecv(1, HWND_DESKTOP, &port, &u);
        break;
    }
    double secs = w->done(120);
    if (secs > 0 && peer::readFile(in + "/big.bin") != peer::readFile(src + "/big.bin"))
        secs = 0;
    return secs;
}

struct Figures {
    double send, recv, slower;  // the ratios' medians
    double pair;                // C-Kermit's seconds, median
};

Figures measure(const char *name, long size, const char *settings)
{
    std::string src = (fs::current_path() / (std::string(name) + "-src")).string();
    fs::create_directories(src);
    peer::writeFile(src + "/big.bin", peer::randomBytes((size_t)size, 5));
    std::vector<double> send, recv, slower, pair;
    for (int round = 0; round < kRounds; round++) {
        std::string tag = std::string(name) + std::to_string(round);
        double p = run(Run::pair, tag + "-pair", src, size, settings);
        double s = run(Run::send, tag + "-send", src, size, settings);
        double r = run(Run::recv, tag + "-recv", src, size, settings);
        fprintf(stderr, "kermit %s round %d: C-Kermit pair %.2f s, our send %.2f s, our receive %.2f s\n", name,
                round, p, s, r);
        if (p <= 0)
            continue;
        pair.push_back(p);
        if (s > 0)
            send.push_back(p / s);
        if (r > 0)
            recv.push_back(p / r);
        if (s > 0 && r > 0)
            slower.push_back(p / std::max(s, r));
    }
    return {bench::median(send), bench::median(recv), bench::median(slower), bench::median(pair)};
}

}  // namespace

int main()
{
    signal(SIGPIPE, SIG_IGN);
    WinInitialize(WI_UNATTENDED);
    WinCreateMsgQueue(1, 0);
    pmtest::instantSleeps(true);

    Figures d = measure("defaults", 5L << 20, "");
    printf("kermit_send_vs_ckermit: %.2f\n", d.send);
    printf("kermit_recv_vs_ckermit: %.2f\n", d.recv);
    fflush(stdout);
    Figures basic = measure("basic", 1L << 20, kBasic);
    printf("kermit_basic_vs_ckermit: %.2f\n", basic.slower);
    fprintf(stderr, "kermit basic medians: send %.2f, receive %.2f; C-Kermit pair %.2f s (defaults %.2f s)\n",
            basic.send, basic.recv, basic.pair, d.pair);
    return d.send > 0 && d.recv > 0 && basic.slower > 0 ? 0 : 1;
}
