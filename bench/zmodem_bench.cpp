// ZModem throughput of a 20 MB random file over a socat pty pair: our
// sender to rz and sz to our receiver, each paired with an sz to rz run
// right after it, in interleaved rounds.  A ratio is lrzsz's time over ours
// (1.0 or more: we are at least as fast), the median over the rounds; the
// processor time our side used is the median too.  A transfer counts as done
// when the received file has its full size (each side closes it on ZEOF), so
// the end-of-transfer beeps and rz's wait for a closing "OO" are not timed.
#include "bench/paired.h"
#include "platform/pm.h"
#include "platform/pmtest.h"
#include "port/comport.h"
#include "transfer/transfer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using bench::Clock;
using bench::median;
using bench::Watch;
constexpr long kSize = 20000000;
constexpr int kRounds = 5;
// The port's speed setting: a pty ignores it, but the sender sizes its
// subpackets by it.
constexpr uint32_t kBaud = 115200;

std::string preload;

pid_t spawn(const std::vector<std::string> &argv, const std::string &tty, const std::string &cwd)
{
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        if (chdir(cwd.c_str()) != 0)
            _exit(126);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        if (!tty.empty()) {
            int fd = open(tty.c_str(), O_RDWR | O_NOCTTY);
            dup2(fd, 0);
            dup2(fd, 1);
        } else {
            dup2(null, 1);
        }
        if (argv[0] != "socat")
            setenv("LD_PRELOAD", preload.c_str(), 1);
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

// A fresh pty pair; COM1 is mapped to a, the peer runs on b.
struct Link {
    std::string a, b;
    pid_t socat = -1;
    int fa = -1, fb = -1;
    explicit Link(const std::string &dir)
    {
        fs::create_directories(dir);
        a = dir + "/a";
        b = dir + "/b";
        socat = spawn({"socat", "pty,raw,echo=0,link=" + a, "pty,raw,echo=0,link=" + b}, "", dir);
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

double cpuSeconds()
{
    rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

struct Result {
    double secs = 0, cpu = 0;
};

Result oursToRz(const std::string &root, const std::string &file, int round)
{
    std::string dir = root + "/send" + std::to_string(round);
    Link link(dir + "/link");
    comport port;
    port.OpenComPort(0);
    port.SetBaud(kBaud);
    fs::create_directories(dir + "/in");
    pid_t rz = spawn({"rz"}, link.b, dir + "/in");
    pmtest::answerFileDlg({file});
    std::string home = fs::current_path().string();
    auto start = Clock::now();
    Watch w(dir + "/in/BIG.BIN", kSize, start);
    double cpu0 = cpuSeconds();
    ZModemSend(1, HWND_DESKTOP, &port);
    Result r{w.done(60), cpuSeconds() - cpu0};
    if (chdir(home.c_str()) != 0)
        r.secs = 0;
    stop(rz);
    port.CloseComPort();
    return r;
}

Result szToOurs(const std::string &root, const std::string &srcDir, int round)
{
    std::string dir = root + "/recv" + std::to_string(round);
    Link link(dir + "/link");
    comport port;
    port.OpenComPort(0);
    port.SetBaud(kBaud);
    std::string into = dir + "/in";
    fs::create_directories(into);
    pmtest::onDialog(14, [into](HWND dlg) {
        DosSetCurrentDir(into.c_str());
        WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_OK), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
    });
    std::string home = fs::current_path().string();
    auto start = Clock::now();
    pid_t sz = spawn({"sz", "big.bin"}, link.b, srcDir);
    Watch w(into + "/big.bin", kSize, start);
    double cpu0 = cpuSeconds();
    ZModemRecv(1, HWND_DESKTOP, &port);
    Result r{w.done(60), cpuSeconds() - cpu0};
    if (chdir(home.c_str()) != 0)
        r.secs = 0;
    stop(sz);
    port.CloseComPort();
    return r;
}

double szToRz(const std::string &root, const std::string &srcDir, int round)
{
    std::string dir = root + "/lrzsz" + std::to_string(round);
    Link link(dir + "/link");
    fs::create_directories(dir + "/in");
    auto start = Clock::now();
    pid_t rz = spawn({"rz"}, link.a, dir + "/in");
    pid_t sz = spawn({"sz", "big.bin"}, link.b, srcDir);
    Watch w(dir + "/in/big.bin", kSize, start);
    double secs = w.done(60);
    stop(sz);
    stop(rz);
    return secs;
}

}  // namespace

int main()
{
    preload = (fs::read_symlink("/proc/self/exe").parent_path() / "../tests/libnotcflush_preload.so")
                  .lexically_normal()
                  .string();
    WinInitialize(0);
    WinCreateMsgQueue(1, 0);
    // The ending beeps are not timed; they need not take their seconds.
    pmtest::instantSleeps(true);
    // A fresh directory of our own: a file left by an earlier run would look
    // like a finished transfer.
    std::string root = (fs::current_path() / "zmodem-bench-XXXXXX").string();
    if (!mkdtemp(root.data()))
        return 1;
    std::string srcDir = root + "/src";
    fs::create_directories(srcDir);
    {
        std::mt19937_64 rng(7);
        std::vector<uint64_t> data(kSize / 8);
        for (auto &x : data)
            x = rng();
        std::ofstream(srcDir + "/big.bin", std::ios::binary).write((const char *)data.data(), kSize);
    }
    std::vector<double> send, recv, sendCpu, recvCpu;
    for (int round = 0; round < kRounds; round++) {
        Result s = oursToRz(root, srcDir + "/big.bin", round);
        double ls = szToRz(root, srcDir, 2 * round);
        Result r = szToOurs(root, srcDir, round);
        double lr = szToRz(root, srcDir, 2 * round + 1);
        if (s.secs > 0 && ls > 0) {
            send.push_back(ls / s.secs);
            sendCpu.push_back(s.cpu);
        }
        if (r.secs > 0 && lr > 0) {
            recv.push_back(lr / r.secs);
            recvCpu.push_back(r.cpu);
        }
        fprintf(stderr, "round %d: send %.3f s vs %.3f s, recv %.3f s vs %.3f s\n", round, s.secs, ls,
                r.secs, lr);
    }
    printf("zmodem_send_vs_lrzsz: %.2f\n", median(send));
    printf("zmodem_recv_vs_lrzsz: %.2f\n", median(recv));
    printf("zmodem_send_cpu_s: %.2f\n", median(sendCpu));
    printf("zmodem_recv_cpu_s: %.2f\n", median(recvCpu));
    fs::remove_all(root);
    return send.size() == kRounds && recv.size() == kRounds ? 0 : 1;
}
