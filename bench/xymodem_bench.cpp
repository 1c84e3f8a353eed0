// YModem (ten files of 100 KB) and XModem-1K (5 MiB) from the command line
// against lrzsz, beside lrzsz against itself, each over a fresh socat pty
// pair: our send, lrzsz's, our receive, round after round.  A run is timed
// from the sender's start until the sender exits and counts only when every
// file arrived whole and both ends exited 0.  Each figure is the median
// over the rounds of lrzsz's time divided by ours in the same round.
#include "tests/peer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

struct Protocol {
    const char *figure;  // the figures' prefix
    const char *ours;    // as --send and --receive take it
    int files;
    size_t size;
    int rounds;
    std::vector<std::string> sender, receiver;  // lrzsz; the receiver's output name follows for XModem
    bool named;                                  // the receiver is given the file's name
};

const Protocol kProtocols[] = {
    {"ymodem", "ymodem", 10, 100'000, 3, {"sb", "-k"}, {"rb", "-y"}, false},
    {"xmodem1k", "xmodem-1k", 1, 5u << 20, 5, {"sx", "-k"}, {"rx", "-c"}, true},
};

enum class Who { ours, lrzsz };

struct Side {
    peer::Process p;
    std::string log;
    bool start(const Protocol &pr, Who who, bool sending, const peer::Link &link, const std::string &cwd,
               const std::vector<std::string> &names)
    {
        // The receiver has a, the sender b.
        const std::string &tty = sending ? link.b : link.a;
        log = link.dir + (sending ? "/send.log" : "/recv.log");
        if (who == Who::lrzsz) {
            std::vector<std::string> argv = sending ? pr.sender : pr.receiver;
            if (sending || pr.named)
                argv.insert(argv.end(), names.begin(), names.end());
            return peer::startLrzszOn(p, tty, argv, cwd, log);
        }
        std::vector<std::string> argv = {"--port", tty, "--speed", "115200"};
        argv.insert(argv.end(), {sending ? "--send" : "--receive", pr.ours});
        if (sending || pr.named)
            argv.insert(argv.end(), names.begin(), names.end());
        return peer::startCorvane(p, argv, cwd, log);
    }
};

// Seconds the sender took, or 0 when the run did not go through.
double run(const Protocol &pr, Who sender, Who receiver, const std::string &srcDir,
           const std::vector<std::string> &names, const std::string &where)
{
    peer::Link link;
    if (!link.open(where))
        return 0;
    std::string dst = link.dir + "/dst";
    fs::create_directories(dst);
    Side rx, tx;
    if (!rx.start(pr, receiver, false, link, dst, names))
        return 0;
    auto t0 = Clock::now();
    if (!tx.start(pr, sender, true, link, srcDir, names))
        return 0;
    bool sent = tx.p.wait(300000) == 0;
    double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    bool received = rx.p.wait(30000) == 0;
    bool whole = true;
    for (const auto &n : names)
        whole = whole && peer::readAnyCase(dst, n) == peer::readFile(srcDir + "/" + n);
    if (!sent || !received || !whole) {
        fprintf(stderr, "%s: sender %s, receiver %s, files %s\n%s%s", where.c_str(), sent ? "ok" : "failed",
                received ? "ok" : "failed", whole ? "whole" : "differ", peer::readFile(tx.log).c_str(),
                peer::readFile(rx.log).c_str());
        return 0;
    }
    fs::remove_all(dst);
    return secs;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main()
{
    int status = 0;
    for (const Protocol &pr : kProtocols) {
        std::string src = (fs::current_path() / (std::string(pr.figure) + "-src")).string();
        fs::create_directories(src);
        std::vector<std::string> names;
        for (int i = 0; i < pr.files; i++) {
            names.push_back("file" + std::to_string(i) + ".bin");
            peer::writeFile(src + "/" + names.back(), peer::randomBytes(pr.size, (unsigned)i + 1));
        }
        // Load changes from second to second: each of our runs is set
        // against the lrzsz run of its own round.
        std::vector<double> sendRatio, recvRatio, lrzszSecs;
        for (int round = 0; round < pr.rounds; round++) {
            std::string tag = std::string(pr.figure) + std::to_string(round);
            double send = run(pr, Who::ours, Who::lrzsz, src, names, tag + "-send");
            double ref = run(pr, Who::lrzsz, Who::lrzsz, src, names, tag + "-lrzsz");
            double recv = run(pr, Who::lrzsz, Who::ours, src, names, tag + "-recv");
            if (ref > 0 && send > 0)
                sendRatio.push_back(ref / send);
            if (ref > 0 && recv > 0)
                recvRatio.push_back(ref / recv);
            lrzszSecs.push_back(ref);
        }
        if ((int)sendRatio.size() < pr.rounds || (int)recvRatio.size() < pr.rounds)
            status = 1;
        printf("%s_lrzsz_s: %.2f\n", pr.figure, median(lrzszSecs));
        printf("%s_send_vs_lrzsz: %.2f\n", pr.figure, median(sendRatio));
        printf("%s_recv_vs_lrzsz: %.2f\n", pr.figure, median(recvRatio));
        fflush(stdout);
    }
    return status;
}
