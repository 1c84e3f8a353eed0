// Kermit throughput over a socat pty pair against C-Kermit: our sender to
// C-Kermit, C-Kermit to our receiver, and C-Kermit to C-Kermit, interleaved,
// best of two rounds; each printed as C-Kermit's pair time divided by ours
// (above 1: we are faster).  With C-Kermit's defaults (5 MB; it then meets
// our long packets, and our sender's window) and with both ends limited to
// basic Kermit (1 MB, short packets, one at a time; the slower of our two
// directions counts).  A transfer counts as done when the received
// file has its full size, so the ending's quiet wait is not timed.
#include "platform/pm.h"
#include "platform/pmtest.h"
#include "port/comport.h"
#include "transfer/transfer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

const char *const kBasic = "set send packet-length 80, set receive packet-length 80, set window 1, ";

pid_t spawn(const std::vector<std::string> &argv, const std::string &cwd)
{
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        if (chdir(cwd.c_str()) != 0)
            _exit(126);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<char *> args;
        for (const auto &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    return pid;
}

void stop(pid_t pid)
{
    if (pid > 0) {
        kill(-pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

pid_t ckermit(const std::string &line, const std::string &settings, const std::string &action,
              const std::string &cwd)
{
    return spawn({"kermit", "-Y", "-B", "-H", "-C",
                  "set line " + line + ", set speed 115200, set carrier-watch off, set flow none, "
                  "set file type binary, set transfer mode manual, set file names literal, " +
                      settings + action + ", exit"},
                 cwd);
}

// A fresh pty pair in dir; COM1 is mapped to a.
struct Link {
    std::string a, b;
    pid_t socat = -1;
    int fa = -1, fb = -1;
    explicit Link(const std::string &dir)
    {
        fs::create_directories(dir);
        a = dir + "/a";
        b = dir + "/b";
        socat = spawn({"socat", "pty,raw,echo=0,link=" + a, "pty,raw,echo=0,link=" + b}, dir);
        for (int i = 0; i < 500 && !(fs::exists(a) && fs::exists(b)); i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        fa = open(a.c_str(), O_RDWR | O_NOCTTY);
        fb = open(b.c_str(), O_RDWR | O_NOCTTY);
        std::ofstream("ports.conf", std::ios::trunc) << "COM1 = " << a << "\n";
    }
    ~Link()
    {
        stop(socat);
        close(fa);
        close(fb);
    }
};

// Seconds from start until path has size bytes (0 when it never did).
struct Watch {
    std::atomic<bool> quit{false};
    double seconds = 0;
    std::thread t;
    Watch(const std::string &path, long size, Clock::time_point start)
        : t([this, path, size, start] {
              struct stat st;
              while (!quit) {
                  if (stat(path.c_str(), &st) == 0 && st.st_size == size) {
                      seconds = std::chrono::duration<double>(Clock::now() - start).count();
                      return;
                  }
                  std::this_thread::sleep_for(std::chrono::microseconds(200));
              }
          })
    {
    }
    double done(int waitSeconds)
    {
        for (int i = 0; i < waitSeconds * 100 && seconds == 0; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        quit = true;
        t.join();
        return seconds;
    }
};

// A receiving C-Kermit needs a moment before it listens; a Send-Init sent
// earlier would wait out a time-out.
void letReceiverStart()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
}

double oursToCKermit(const std::string &dir, const std::string &file, long size, const char *settings)
{
    Link link(dir + "/link");
    comport port;
    port.OpenComPort(0);
    fs::create_directories(dir + "/in");
    pid_t ck = ckermit(link.b, settings, "receive", dir + "/in");
    letReceiverStart();
    xfunattended u;
    u.files = {file};
    auto start = Clock::now();
    Watch w(dir + "/in/big.bin", size, start);
    KermitSend(1, HWND_DESKTOP, &port, &u);
    double secs = w.done(120);
    stop(ck);
    port.CloseComPort();
    return secs;
}

double ckermitToOurs(const std::string &dir, const std::string &srcDir, long size, const char *settings)
{
    Link link(dir + "/link");
    comport port;
    port.OpenComPort(0);
    fs::create_directories(dir + "/in");
    xfunattended u;
    u.dir = dir + "/in";
    auto start = Clock::now();
    pid_t ck = ckermit(link.b, settings, "send big.bin", srcDir);
    Watch w(dir + "/in/big.bin", size, start);
    KermitRecv(1, HWND_DESKTOP, &port, &u);
    double secs = w.done(120);
    stop(ck);
    port.CloseComPort();
    return secs;
}

double ckermitPair(const std::string &dir, const std::string &srcDir, long size, const char *settings)
{
    Link link(dir + "/link");
    fs::create_directories(dir + "/in");
    pid_t rx = ckermit(link.a, settings, "receive", dir + "/in");
    letReceiverStart();
    auto start = Clock::now();
    pid_t tx = ckermit(link.b, settings, "send big.bin", srcDir);
    Watch w(dir + "/in/big.bin", size, start);
    double secs = w.done(120);
    stop(tx);
    stop(rx);
    return secs;
}

struct Best {
    double send = 1e9, recv = 1e9, pair = 1e9;
};

Best measure(const std::string &root, const char *name, long size, const char *settings)
{
    std::string src = root + "/" + name;
    fs::create_directories(src);
    {
        std::mt19937 rng(5);
        std::string data((size_t)size, '\0');
        for (auto &c : data)
            c = (char)(rng() & 0xff);
        std::ofstream(src + "/big.bin", std::ios::binary) << data;
    }
    Best b;
    auto keep = [](double &best, double secs) {
        if (secs > 0)
            best = std::min(best, secs);
    };
    for (int round = 0; round < 2; round++) {
        std::string at = src + "/" + std::to_string(round);
        keep(b.pair, ckermitPair(at + "/pair", src, size, settings));
        keep(b.send, oursToCKermit(at + "/send", src + "/big.bin", size, settings));
        keep(b.recv, ckermitToOurs(at + "/recv", src, size, settings));
    }
    return b;
}

}  // namespace

int main()
{
    signal(SIGPIPE, SIG_IGN);
    WinInitialize(WI_UNATTENDED);
    WinCreateMsgQueue(1, 0);
    pmtest::instantSleeps(true);
    std::string root = fs::current_path().string();

    Best d = measure(root, "defaults", 5L << 20, "");
    printf("kermit_send_vs_ckermit: %.2f\n", d.pair / d.send);
    printf("kermit_recv_vs_ckermit: %.2f\n", d.pair / d.recv);
    Best basic = measure(root, "basic", 1L << 20, kBasic);
    printf("kermit_basic_vs_ckermit: %.2f\n", basic.pair / std::max(basic.send, basic.recv));
    fprintf(stderr,
            "kermit seconds: defaults 5 MB pair %.2f, our send %.2f, our receive %.2f; "
            "basic 1 MB pair %.2f, our send %.2f, our receive %.2f\n",
            d.pair, d.send, d.recv, basic.pair, basic.send, basic.recv);
    return 0;
}
