// Interop harness: a fresh socat pseudo-terminal pair per test, COM1 mapped
// to one end through ports.conf in the current directory, and a peer
// program (lrzsz, or this test binary in a peer role) on the other end.
#pragma once

#include "platform/pmtest.h"
#include "shell/corvane.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace peer {

inline std::string selfDir()
{
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

// The library that keeps lrzsz from flushing away bytes on a pty; it is
// built into the tests directory, beside bench/ in the same build.
inline std::string preloadLib()
{
    return (std::filesystem::path(selfDir()) / "../tests/libnotcflush_preload.so")
        .lexically_normal()
        .string();
}

inline std::string readFile(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

inline void writeFile(const std::string &path, const std::string &data)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(data.data(), (std::streamsize)data.size());
}

// The file in dir named name in any case: some receivers change the case
// of the names they are given.  Empty when there is none.
inline std::string readAnyCase(const std::string &dir, const std::string &name)
{
    auto lower = [](std::string t) {
        for (auto &c : t)
            c = (char)tolower((unsigned char)c);
        return t;
    };
    for (const auto &e : std::filesystem::directory_iterator(dir))
        if (lower(e.path().filename().string()) == lower(name))
            return readFile(e.path().string());
    return {};
}

// The last line of text, without its newline.
inline std::string lastLine(std::string text)
{
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text.substr(text.rfind('\n') + 1);  // from the start when there is none
}

// What a shell command writes on its standard output.
inline std::string commandOutput(const std::string &command)
{
    std::string out;
    if (FILE *p = popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

inline std::string randomBytes(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto &c : s)
        c = (char)(rng() & 0xff);
    return s;
}

// Process groups of the children alive, for the watchdog.
inline std::vector<pid_t> &liveGroups()
{
    static std::vector<pid_t> groups;
    return groups;
}

// A child process in a process group of its own, killed with its group when
// it outlives its bound or the test.
class Process {
public:
    Process() = default;
    Process(const Process &) = delete;
    Process &operator=(const Process &) = delete;
    ~Process() { kill(); }

    // argv[0] is looked up in PATH.  stdin and stdout are the tty when
    // given (a program that opens its line itself, as C-Kermit does with
    // SET LINE, must not be given it: it refuses the line it runs on and
    // writes its complaint onto it); otherwise stdin is /dev/null, so the
    // child never reads the caller's terminal.  stderr goes to log; env
    // entries are added ("NAME=value").
    bool start(const std::vector<std::string> &argv, const std::string &tty,
               const std::string &cwd, const std::string &log,
               const std::vector<std::string> &env = {})
    {
        pid_ = fork();
        if (pid_ < 0)
            return false;
        if (pid_ == 0) {
            setpgid(0, 0);
            if (!cwd.empty() && chdir(cwd.c_str()) != 0)
                _exit(126);
            if (!tty.empty()) {
                int fd = open(tty.c_str(), O_RDWR | O_NOCTTY);
                if (fd < 0)
                    _exit(126);
                dup2(fd, 0);
                dup2(fd, 1);
                if (fd > 1)
                    close(fd);
            } else {
                int null = open("/dev/null", O_RDONLY);
                if (null > 0) {
                    dup2(null, 0);
                    close(null);
                }
            }
            int lf = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (lf >= 0) {
                dup2(lf, 2);
                close(lf);
            }
            for (const auto &e : env)
                putenv(strdup(e.c_str()));
            std::vector<char *> args;
            for (const auto &a : argv)
                args.push_back(const_cast<char *>(a.c_str()));
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
        setpgid(pid_, pid_);
        liveGroups().push_back(pid_);
        return true;
    }

    bool running() const { return pid_ > 0; }
    void signal(int sig) const
    {
        if (pid_ > 0)
            ::kill(pid_, sig);
    }

    // The exit status, or -1 when it did not end within ms (then killed).
    int wait(int ms)
    {
        if (pid_ <= 0)
            return status_;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            int st = 0;
            pid_t r = waitpid(pid_, &st, WNOHANG);
            if (r == pid_) {
                forget();
                pid_ = -1;
                status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
                return status_;
            }
            if (std::chrono::steady_clock::now() >= end) {
                kill();
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    void kill()
    {
        if (pid_ <= 0)
            return;
        ::kill(-pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        forget();
        pid_ = -1;
    }

private:
    void forget()
    {
        auto &g = liveGroups();
        for (size_t i = 0; i < g.size(); i++)
            if (g[i] == pid_)
                g.erase(g.begin() + (long)i);
    }

    pid_t pid_ = -1;
    int status_ = -1;
};

// The pty pair.  dir holds the links a and b; both ends stay open while the
// link lives, so neither side sees a hang-up when the other closes.
class Link {
public:
    // Makes dir (relative to the current directory), starts socat and
    // writes ports.conf there mapping COM1 to dir/a.
    bool open(const std::string &name = "link")
    {
        dir = (std::filesystem::current_path() / name).string();
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        a = dir + "/a";
        b = dir + "/b";
        if (!socat_.start({"socat", "-d", "pty,raw,echo=0,link=" + a, "pty,raw,echo=0,link=" + b},
                          "", "", dir + "/socat.log"))
            return false;
        for (int i = 0; i < 500; i++) {
            struct stat st;
            if (stat(a.c_str(), &st) == 0 && stat(b.c_str(), &st) == 0)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        fdA_ = ::open(a.c_str(), O_RDWR | O_NOCTTY);
        fdB_ = ::open(b.c_str(), O_RDWR | O_NOCTTY);
        if (fdA_ < 0 || fdB_ < 0)
            return false;
        std::ofstream("ports.conf", std::ios::trunc) << "COM1 = " << a << "\n";
        return true;
    }
    ~Link()
    {
        socat_.kill();
        if (fdA_ >= 0)
            close(fdA_);
        if (fdB_ >= 0)
            close(fdB_);
    }

    std::string dir, a, b;

private:
    Process socat_;
    int fdA_ = -1, fdB_ = -1;
};

// A test with a fresh link and COM1 of this process open on its near end,
// sleeps instant, for transfer modules run in the test itself.
class LinkedPort : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        WinInitialize(0);
        WinCreateMsgQueue(1, 0);
    }
    void SetUp() override
    {
        pmtest::instantSleeps(true);
        ASSERT_TRUE(link.open());
        ASSERT_EQ(port.OpenComPort(0), 0);
    }
    void TearDown() override { port.CloseComPort(); }

    Link link;
    comport port;
};

// Starts an lrzsz program on tty with the flush suppressor, in cwd.
inline bool startLrzszOn(Process &p, const std::string &tty, const std::vector<std::string> &argv,
                         const std::string &cwd, const std::string &log)
{
    return p.start(argv, tty, cwd, log, {"LD_PRELOAD=" + preloadLib()});
}

// The same on the link's far end.
inline bool startLrzsz(Process &p, const Link &link, const std::vector<std::string> &argv,
                       const std::string &cwd)
{
    return startLrzszOn(p, link.b, argv, cwd, link.dir + "/" + argv[0] + ".log");
}

#ifdef CORVANE_BIN
// The program with the environment of an unattended run: no usable display,
// and nothing saying which Qt platform to use.  Standard input and output
// are the file out when given.
inline bool startCorvane(Process &p, const std::vector<std::string> &args, const std::string &cwd,
                         const std::string &log, const std::string &out = "")
{
    std::vector<std::string> argv = {CORVANE_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    return p.start(argv, out, cwd, log, {"DISPLAY=:4711", "QT_QPA_PLATFORM=", "WAYLAND_DISPLAY="});
}
#endif

// Ends the test program, and the peers and links it started, when a
// transfer hangs past its bound, since a waiting sender has no limit of its
// own.
class Watchdog {
public:
    explicit Watchdog(int seconds)
        : thread_([this, seconds] {
              auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
              while (!done_) {
                  if (std::chrono::steady_clock::now() >= end) {
                      fprintf(stderr, "watchdog: transfer did not end within %d s\n", seconds);
                      for (pid_t g : liveGroups())
                          ::kill(-g, SIGKILL);
                      _exit(3);
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(100));
              }
          })
    {
    }
    ~Watchdog()
    {
        done_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// The real program, started in the current directory (whose ports.conf
// names COM1), running transfer commands with their dialogs answered.
class Program {
public:
    Program()
    {
        // The ending signal's beeps are recorded but cost no time.
        pmtest::instantSleeps(true);
        client_ = corvane_start();
        home_ = std::filesystem::current_path().string();
    }
    ~Program()
    {
        std::filesystem::current_path(home_);
        corvane_stop();
        QMSG q;
        while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE))
            ;
    }
    HWND client() const { return client_; }

    // Chooses a Transfer menu command.  files answer the file dialog (the
    // file to send, or the file to receive into); dir is chosen in the
    // directory dialog.  progressTemplate names the progress dialog to keep,
    // whose fields field() reads afterwards.
    void transfer(USHORT cmd, const std::vector<std::string> &files, const std::string &dir,
                  ULONG progressTemplate)
    {
        if (!files.empty())
            pmtest::answerFileDlg(files);
        if (!dir.empty())
            pmtest::onDialog(14, [dir](HWND d) {
                DosSetCurrentDir(dir.c_str());
                WinPostMsg(d, WM_COMMAND, MPFROMSHORT(DID_OK), MPFROM2SHORT(CMDSRC_PUSHBUTTON, 0));
            });
        progress_ = 0;
        pmtest::onDialog(progressTemplate, [this](HWND d) { progress_ = d; });
        WinSendMsg(client_, WM_COMMAND, MPFROMSHORT(cmd), MPFROM2SHORT(CMDSRC_MENU, 0));
    }

    std::string field(ULONG id) const
    {
        return progress_ ? pmtest::text(WinWindowFromID(progress_, id)) : "(no dialog)";
    }

private:
    HWND client_ = 0, progress_ = 0;
    std::string home_;
};

// This test binary as the far end of a link: runs the program in dir (its
// own ports.conf maps COM1 to the link's b end) and one transfer command.
// The child is the test childTest of this binary, which calls
// runChildIfAsked() and does nothing in ordinary runs.
inline bool startSelf(Process &p, const Link &link, const std::string &childTest, USHORT cmd,
                      const std::string &files, const std::string &dir, ULONG progressTemplate)
{
    std::string home = link.dir + "/peer";
    std::filesystem::create_directories(home);
    std::ofstream(home + "/ports.conf", std::ios::trunc) << "COM1 = " << link.b << "\n";
    return p.start({"/proc/self/exe", "--gtest_filter=" + childTest}, "", home,
                   link.dir + "/self.log",
                   {"CORVANE_PEER_HOME=" + home, "CORVANE_PEER_CMD=" + std::to_string(cmd),
                    "CORVANE_PEER_FILES=" + files, "CORVANE_PEER_DIR=" + dir,
                    "CORVANE_PEER_TEMPLATE=" + std::to_string(progressTemplate)});
}

// In the child: runs the command startSelf asked for.  False when this is
// not a child.  files are separated by ':'.
inline bool runChildIfAsked()
{
    const char *home = getenv("CORVANE_PEER_HOME");
    if (!home)
        return false;
    std::filesystem::current_path(home);
    std::vector<std::string> files;
    std::string list = getenv("CORVANE_PEER_FILES");
    for (size_t at = 0; !list.empty() && at != std::string::npos;) {
        size_t colon = list.find(':', at);
        files.push_back(list.substr(at, colon == std::string::npos ? colon : colon - at));
        at = colon == std::string::npos ? colon : colon + 1;
    }
    Program prog;
    prog.transfer((USHORT)atoi(getenv("CORVANE_PEER_CMD")), files, getenv("CORVANE_PEER_DIR"),
                  (ULONG)atoi(getenv("CORVANE_PEER_TEMPLATE")));
    fprintf(stderr, "peer last message: %s\n", prog.field(1008).c_str());
    return true;
}

}  // namespace peer
