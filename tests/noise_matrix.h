// One file through a noisy line from the command line: our program at one
// end, lrzsz or a second copy of our program at the other, and what counts
// as a sound ending.  Shared by the noise tests and the longer sweep.
#pragma once

#include "noisy_line.h"
#include "peer.h"

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace noise {

struct Protocol {
    const char *name;                  // as --send and --receive take it
    std::vector<std::string> sx, rx;   // lrzsz's sender and receiver; empty: it has none
    size_t block;                      // XModem fills its last block; 0: exact sizes
};

inline const std::vector<Protocol> &protocols()
{
    static const std::vector<Protocol> table = {
        {"xmodem", {"sx"}, {"rx", "-c"}, 128},
        {"xmodem-1k", {"sx", "-k"}, {"rx", "-c"}, 1024},
        {"ymodem", {"sb", "-k"}, {"rb", "-y"}, 0},
        // sb streams when the receiver asks with G; rb cannot receive so.
        {"ymodem-g", {"sb", "-k"}, {}, 0},
        {"zmodem", {"sz"}, {"rz", "-y"}, 0},
        {"sealink", {}, {}, 0},
    };
    return table;
}

struct Case {
    const Protocol *protocol;
    bool weSend;
    bool lrzsz;  // the far end; otherwise our own program
    double rate;
    unsigned seed;
};

// Every protocol, direction and far end at each rate with each seed.  Our
// own program at both ends is the same either way round, so it is the
// sender's row only.
inline std::vector<Case> cases(const std::vector<unsigned> &seeds)
{
    std::vector<Case> all;
    for (const auto &p : protocols())
        for (bool weSend : {true, false})
            for (bool lrzsz : {true, false})
                if (lrzsz ? !(weSend ? p.rx : p.sx).empty() : weSend)
                    for (double rate : {1e-4, 1e-3})
                        for (unsigned seed : seeds)
                            all.push_back({&p, weSend, lrzsz, rate, seed});
    return all;
}

inline std::string name(const Case &c)
{
    char rate[16];
    snprintf(rate, sizeof rate, "%.0e", c.rate);
    std::string s = std::string(c.weSend ? "send_" : "recv_") + c.protocol->name + "_" +
                    (c.lrzsz ? "lrzsz" : "self") + "_" + rate + "_seed" + std::to_string(c.seed);
    for (char &ch : s)
        if (!isalnum((unsigned char)ch))
            ch = '_';
    return s;
}

inline void PrintTo(const Case &c, std::ostream *os)
{
    *os << name(c);
}

constexpr size_t kSize = 20000;
constexpr const char *kFile = "noise.bin";
// Seconds of silence that end our side: more than a protocol's own waits,
// so it may recover from a lost byte first.
constexpr const char *kSilence = "25";

// The files a closing line "corvane: failed, 1 file, ..." counts as done;
// -1 when the log has none.
inline int filesClaimed(const std::string &log)
{
    std::string text = peer::readFile(log);
    size_t at = text.rfind("corvane: ");
    int n = -1;
    if (at != std::string::npos && sscanf(text.c_str() + at, "corvane: %*[a-z], %d file", &n) != 1)
        n = -1;
    return n;
}

// How one run ended.
struct Run {
    int sender = -1, receiver = -1;  // exit statuses; -1: killed at the bound
    bool ourSender = false, ourReceiver = false;
    bool whole = false;      // the receiver holds the file as sent
    double seconds = 0;
    long damage[2] = {0, 0};
    std::string senderLog, receiverLog;

    // Empty when the run ended soundly: each of our ends exited 0 or 1 in
    // time, and no receiver that exited 0 holds a file that differs.
    std::string fault() const
    {
        auto ended = [](const char *who, int status) {
            return status == -1 ? std::string(who) + " did not end"
                                : std::string(who) + " exited with " + std::to_string(status);
        };
        if (ourSender && sender != 0 && sender != 1)
            return ended("our sender", sender);
        if (ourReceiver && receiver != 0 && receiver != 1)
            return ended("our receiver", receiver);
        if (receiver == 0 && !whole)
            return std::string(ourReceiver ? "our" : "lrzsz's") + " receiver exited 0 with a wrong file";
        if (ourSender && sender == 0 && !whole)
            return "our sender exited 0 but the file arrived wrong";
        if (ourReceiver && receiver == 1 && !whole && filesClaimed(receiverLog) != 0)
            return "our receiver failed but counted the wrong file as received";
        return "";
    }
    // One word for the matrix.
    std::string verdict() const
    {
        if (!fault().empty())
            return "FAULT";
        return whole && (!ourSender || sender == 0) && (!ourReceiver || receiver == 0) ? "ok" : "failed";
    }
};

// True when got is want as an XModem receiver writes it: filled up to whole
// blocks with ^Z.
inline bool sameFile(const std::string &got, const std::string &want, size_t block)
{
    if (!block)
        return got == want;
    return got.size() >= want.size() && got.size() - want.size() < block &&
           got.compare(0, want.size(), want) == 0 &&
           got.find_first_not_of('\x1a', want.size()) == std::string::npos;
}

// Runs c in dir (made afresh); our ends are killed when the run outlasts
// boundMs.
inline Run run(const Case &c, const std::string &dir, int boundMs = 90000)
{
    namespace fs = std::filesystem;
    fs::remove_all(dir);
    std::string src = dir + "/src", dst = dir + "/dst";
    fs::create_directories(src);
    fs::create_directories(dst);
    const std::string data = peer::randomBytes(kSize, c.seed + 100);
    peer::writeFile(src + "/" + kFile, data);

    NoisyLine line(c.rate, c.seed);
    Run r;
    r.ourSender = c.weSend || !c.lrzsz;
    r.ourReceiver = !c.weSend || !c.lrzsz;
    r.senderLog = dir + "/send.log";
    r.receiverLog = dir + "/recv.log";
    if (!line.ok())
        return r;
    const Protocol &p = *c.protocol;
    // The receiver has line end a, the sender b.
    peer::Process tx, rx;
    bool xmodem = p.block != 0;
    if (r.ourReceiver) {
        std::vector<std::string> args = {"--port", line.a, "--speed", "115200", "--timeout", kSilence,
                                         "--receive", p.name, "--dir", dst};
        if (xmodem)
            args.push_back(kFile);
        peer::startCorvane(rx, args, dir, r.receiverLog);
    } else {
        std::vector<std::string> argv = p.rx;
        if (xmodem)
            argv.push_back(kFile);
        peer::startLrzszOn(rx, line.a, argv, dst, r.receiverLog);
    }
    if (r.ourSender)
        peer::startCorvane(tx, {"--port", line.b, "--speed", "115200", "--timeout", kSilence, "--send", p.name,
                                src + "/" + kFile},
                           dir, r.senderLog);
    else {
        std::vector<std::string> argv = p.sx;
        argv.push_back(kFile);
        peer::startLrzszOn(tx, line.b, argv, src, r.senderLog);
    }
    auto t0 = std::chrono::steady_clock::now();
    // lrzsz is given a few seconds once our end is done; its own retries
    // can last minutes, and what it says then changes no verdict.
    auto left = [&] {
        auto spent = std::chrono::steady_clock::now() - t0;
        return std::max(5000, boundMs - (int)std::chrono::duration_cast<std::chrono::milliseconds>(spent).count());
    };
    if (r.ourSender) {
        r.sender = tx.wait(boundMs);
        r.receiver = rx.wait(r.ourReceiver ? left() : 5000);
    } else {
        r.receiver = rx.wait(boundMs);
        r.sender = tx.wait(5000);
    }
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::string got = peer::readAnyCase(dst, kFile);
    r.whole = sameFile(got, data, p.block);
    r.damage[0] = line.damage(0);
    r.damage[1] = line.damage(1);
    return r;
}

}  // namespace noise
