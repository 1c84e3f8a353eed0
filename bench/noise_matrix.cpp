// The noisy-line matrix over many seeds: every protocol, both directions,
// against lrzsz and against our own program, at each noise rate.  Each run
// is a child process of its own, several at a time (the runs mostly wait).
// Prints one row per protocol, direction, far end and rate, with one mark
// per seed (. identical file and exit 0, - reported failure, X fault), then
// every fault with its seed.
// Usage: noise_matrix [SEEDS [JOBS [BOUND]]]  (BOUND: seconds a run may last)
// NOISE_ONLY=TEXT keeps the rows whose case names (less the seed) contain TEXT.
#include "tests/noise_matrix.h"

#include <map>
#include <sys/wait.h>

namespace fs = std::filesystem;

int main(int argc, char **argv)
{
    unsigned seeds = argc > 1 ? (unsigned)atoi(argv[1]) : 8;
    unsigned jobs = argc > 2 ? (unsigned)atoi(argv[2]) : 6;
    int boundMs = argc > 3 ? atoi(argv[3]) * 1000 : 90000;
    std::vector<unsigned> seedList;
    for (unsigned s = 1; s <= seeds; s++)
        seedList.push_back(s);
    std::vector<noise::Case> cases = noise::cases(seedList);
    if (const char *only = getenv("NOISE_ONLY"))
        std::erase_if(cases, [&](const noise::Case &c) { return noise::name(c).find(only) == std::string::npos; });

    std::string root = (fs::current_path() / "noise-sweep").string();
    fs::create_directories(root);
    std::map<pid_t, size_t> running;
    std::vector<std::string> result(cases.size());
    auto reap = [&] {
        int st;
        pid_t pid = wait(&st);
        size_t i = running[pid];
        running.erase(pid);
        result[i] = peer::readFile(root + "/" + noise::name(cases[i]) + ".result");
        if (result[i].empty())
            result[i] = "X run crashed\n";
    };
    for (size_t i = 0; i < cases.size(); i++) {
        while (running.size() >= jobs)
            reap();
        pid_t pid = fork();
        if (pid == 0) {
            std::string dir = root + "/" + noise::name(cases[i]);
            noise::Run r = noise::run(cases[i], dir, boundMs);
            std::string v = r.verdict();
            char line[1024];
            snprintf(line, sizeof line, "%s %.0f s, sender %d receiver %d, damage %ld/%ld%s%s [%s | %s]\n",
                     v == "ok" ? "." : v == "failed" ? "-" : "X", r.seconds, r.sender, r.receiver, r.damage[1],
                     r.damage[0], r.fault().empty() ? "" : ": ", r.fault().c_str(),
                     peer::lastLine(peer::readFile(r.senderLog)).c_str(),
                     peer::lastLine(peer::readFile(r.receiverLog)).c_str());
            peer::writeFile(dir + ".result", line);
            _exit(0);
        }
        running[pid] = i;
    }
    while (!running.empty())
        reap();

    std::string faults;
    // A row is the cases that differ only in their seed (NOISE_ONLY may
    // have kept fewer than all of them).
    auto sameRow = [](const noise::Case &a, const noise::Case &b) {
        return a.protocol == b.protocol && a.weSend == b.weSend && a.lrzsz == b.lrzsz && a.rate == b.rate;
    };
    for (size_t i = 0; i < cases.size();) {
        const noise::Case &c = cases[i];
        printf("%-9s %-4s %-5s %.0e  ", c.protocol->name, c.weSend ? "send" : "recv",
               c.lrzsz ? "lrzsz" : "self", c.rate);
        for (; i < cases.size() && sameRow(cases[i], c); i++) {
            putchar(result[i][0]);
            if (result[i][0] == 'X')
                faults += noise::name(cases[i]) + ": " + result[i].substr(2);
        }
        putchar('\n');
    }
    printf("%s", faults.c_str());
    if (getenv("NOISE_VERBOSE"))
        for (size_t i = 0; i < cases.size(); i++)
            printf("%s: %s", noise::name(cases[i]).c_str(), result[i].c_str());
    return faults.empty() ? 0 : 1;
}
