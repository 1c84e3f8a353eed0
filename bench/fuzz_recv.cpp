// Fuzz target: the receive side of a file transfer, the input being what
// the far end of the line says.  FUZZ_PROTOCOL picks the receiver: zmodem,
// kermit, xymodem (the first byte's low two bits pick XModem, XModem-1K,
// YModem or YModem-G), sealink or quickb.  Built and run by bench/fuzz
// (linked with --wrap=renameat), not by the tests.
//
// The far end is a thread on the master of a pty.  The input, cut at every
// kTurn, goes out one piece at a time: each after the receiver has answered
// the piece before (or has said nothing for a while, as a sender that
// streams does not wait); once the receiver has read the last piece, the far
// end hangs up, which must end the transfer at once (a transfer that does
// not end is libFuzzer's -timeout).  Unattended, into a scratch directory.
//
// Checked beyond what the sanitizers check: nothing outside the receive
// directory changes (links planted in it lead outside), no temporary is
// left in it, and every file that took its name when complete has the size
// the transfer showed for it; a batch counts no more files than took a name.
// FUZZ_SHOW=1 traces the turns and prints the outcome (for reading a finding).
#include "platform/pm.h"
#include "platform/pmtest.h"
#include "port/comport.h"
#include "transfer/transfer.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <set>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Cuts the input into the far end's turns.
constexpr char kTurn[] = "\xfe\xed\xfa\xce";
constexpr size_t kMaxTurns = 64;
// The receiver has read all that was sent when its tty held nothing for so
// long (bytes written to a pty reach the other side a moment later).
constexpr long kSettleMs = 5;
constexpr long kAnsweredMs = 2;  // the receiver's answer has paused: it is complete

void must(bool ok, const char *what)
{
    if (!ok) {
        fprintf(stderr, "fuzz_recv: %s\n", what);
        __builtin_trap();
    }
}

long nowMs()
{
    using namespace std::chrono;
    return (long)duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

struct protocol {
    const char *name;
    bool speaksFirst;  // the receiver asks before the sender says anything
    long patienceMs;   // how long a silent receiver is given before the next piece goes anyway
    bool uploads;      // the peer may ask for a file instead of sending one
    xfoutcome (*run)(comport *, const xfunattended *, int variant);
};

xfoutcome zmodem(comport *c, const xfunattended *u, int) { return ZModemRecv(1, HWND_DESKTOP, c, u); }
xfoutcome kermit(comport *c, const xfunattended *u, int) { return KermitRecv(1, HWND_DESKTOP, c, u); }
xfoutcome sealink(comport *c, const xfunattended *u, int) { return SEALinkRecv(1, HWND_DESKTOP, c, u); }
xfoutcome quickb(comport *c, const xfunattended *u, int) { return QuickBSlave(1, HWND_DESKTOP, c, u); }
xfoutcome xymodem(comport *c, const xfunattended *u, int variant)
{
    switch (variant & 3) {
    case 0: return XModemRecv(1, HWND_DESKTOP, c, 0, u);
    case 1: return XModemRecv(1, HWND_DESKTOP, c, 1, u);
    case 2: return YModemRecv(1, HWND_DESKTOP, c, u);
    }
    return YModemGRecv(1, HWND_DESKTOP, c, u);
}

// The block receivers wait for a quarter of a second of quiet after a bad
// block, SEALink's for a second before each request.
const protocol kProtocols[] = {
    {"zmodem", true, 30, false, zmodem},
    {"kermit", false, 30, false, kermit},
    {"xymodem", true, 300, false, xymodem},
    {"sealink", true, 1100, false, sealink},
    {"quickb", true, 30, true, quickb},
};

const protocol *proto;
bool show;  // FUZZ_SHOW
std::string root;  // the scratch directory
const char kOutside[] = "outside: must stay as it is\n";

// ---- the scratch directory ------------------------------------------------------

std::string slurp(const std::string &path)
{
    std::string s;
    if (FILE *f = fopen(path.c_str(), "rb")) {
        char buf[256];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            s.append(buf, n);
        fclose(f);
    }
    return s;
}

void put(const std::string &path, const std::string &data)
{
    FILE *f = fopen(path.c_str(), "wb");
    must(f && fwrite(data.data(), 1, data.size(), f) == data.size() && fclose(f) == 0, "cannot write a fixture");
}

std::set<std::string> entries(const std::string &dir)
{
    std::set<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
                names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

void removeTree(const std::string &dir)
{
    for (const std::string &n : entries(dir)) {
        std::string p = dir + "/" + n;
        struct stat st;
        if (lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            removeTree(p);
        else
            unlink(p.c_str());
    }
    rmdir(dir.c_str());
}

// in/ is the receive directory: names in both cases that lead outside it,
// by a symbolic link and by a hard link, and a file a B+ host may ask for.
void plant()
{
    removeTree(root + "/in");
    must(mkdir((root + "/in").c_str(), 0777) == 0, "cannot make in/");
    for (const char *n : {"link", "LINK"})
        must(symlink("../outside/target", (root + "/in/" + n).c_str()) == 0, "cannot plant a symlink");
    for (const char *n : {"hard", "HARD"})
        must(link((root + "/outside/hard").c_str(), (root + "/in/" + n).c_str()) == 0, "cannot plant a hard link");
    put(root + "/in/up.bin", "a file to upload\n");
}

void checkOutsideUntouched()
{
    must(entries(root) == std::set<std::string>{"in", "outside"}, "a file appeared beside the receive directory");
    must(entries(root + "/outside") == std::set<std::string>{"target", "hard"}, "outside/ changed");
    must(slurp(root + "/outside/target") == kOutside, "written through a symbolic link");
    must(slurp(root + "/outside/hard") == kOutside, "written through a hard link");
    for (const std::string &n : entries(root + "/in"))
        must(!(n[0] == '.' && n.size() > 5 && n.compare(n.size() - 5, 5, ".part") == 0),
             "a temporary was left in the receive directory");
}

// ---- what the transfer showed and did -----------------------------------------

xfprogress shown;  // the last progress the transfer reported
int completed;     // files that took their name

std::string lastPart(const std::string &name)
{
    size_t cut = name.find_last_of("/\\:");
    return cut == std::string::npos ? name : name.substr(cut + 1);
}

}  // namespace

// A received file takes its name by renameat once complete (xfrecvfile).
extern "C" int __real_renameat(int olddir, const char *oldpath, int newdir, const char *newpath);
extern "C" int __wrap_renameat(int olddir, const char *oldpath, int newdir, const char *newpath)
{
    int rc = __real_renameat(olddir, oldpath, newdir, newpath);
    if (rc != 0)
        return rc;
    completed++;
    struct stat st;
    must(fstatat(newdir, newpath, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode),
         "a complete file is not a regular file");
    // The name shown may carry the sender's directories; the file has the last part.
    if (shown.size >= 0 && lastPart(shown.file) == lastPart(newpath))
        must(st.st_size == shown.size, "a complete file differs from the size shown for it");
    return rc;
}

namespace {

// ---- the far end ------------------------------------------------------------------

std::vector<std::string> turns(const uint8_t *data, size_t size)
{
    std::string in((const char *)data, size);
    std::vector<std::string> out;
    size_t from = 0;
    for (size_t at; out.size() + 1 < kMaxTurns && (at = in.find(kTurn, from)) != std::string::npos;
         from = at + sizeof kTurn - 1)
        out.push_back(in.substr(from, at - from));
    out.push_back(in.substr(from));
    return out;
}

// Plays the input to the receiver on tty, reading (and dropping) what it
// says, and hangs up once the receiver has read all of it or stop is set.
void farEnd(int master, int tty, const std::vector<std::string> &pieces, const std::atomic<bool> &stop)
{
    size_t next = 0, off = 0;
    bool writing = false;
    bool answered = false;  // the receiver spoke since the last piece went out
    long begun = nowMs(), heardAt = 0, emptySince = -1, sentAt = begun;
    bool waitForAnswer = proto->speaksFirst;
    while (!stop) {
        pollfd p{master, (short)(POLLIN | (writing ? POLLOUT : 0)), 0};
        poll(&p, 1, 1);
        long now = nowMs();
        char buf[4096];
        if (p.revents & POLLIN) {
            for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) {
                if (show)
                    fprintf(stderr, "%6ld ms: the receiver says %zd bytes\n", now - begun, n);
                answered = true;
                heardAt = now;
            }
        }
        int queued = 0;
        if (ioctl(tty, FIONREAD, &queued) != 0 || queued > 0)
            emptySince = -1;
        else if (emptySince < 0)
            emptySince = now;
        bool readAll = emptySince >= 0 && now - emptySince >= kSettleMs;
        if (writing) {
            const std::string &s = pieces[next];
            ssize_t n = off < s.size() ? write(master, s.data() + off, s.size() - off) : 0;
            if (n > 0)
                off += (size_t)n;
            if (off == s.size()) {
                if (show)
                    fprintf(stderr, "%6ld ms: turn %zu, %zu bytes, sent\n", now - begun, next, s.size());
                writing = false;
                next++;
                off = 0;
                answered = false;
                sentAt = now;
                emptySince = -1;
                waitForAnswer = true;
            }
            continue;
        }
        if (next == pieces.size()) {
            if (!readAll)
                continue;
            if (show)
                fprintf(stderr, "%6ld ms: hung up\n", now - begun);
            break;
        }
        bool answeredNow = answered && now - heardAt >= kAnsweredMs;
        bool gaveUp = readAll && now - std::max(sentAt, emptySince) >= proto->patienceMs;
        if (!waitForAnswer || (readAll && (answeredNow || gaveUp)))
            writing = true;
    }
    close(master);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    const char *want = getenv("FUZZ_PROTOCOL");
    for (const protocol &p : kProtocols)
        if (want && !strcmp(want, p.name))
            proto = &p;
    if (!proto) {
        fprintf(stderr, "FUZZ_PROTOCOL: one of zmodem kermit xymodem sealink quickb\n");
        exit(2);
    }
    show = getenv("FUZZ_SHOW") != nullptr;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    char dir[] = "/tmp/fuzz_recv.XXXXXX";
    must(mkdtemp(dir) != nullptr, "cannot make a scratch directory");
    root = dir;
    must(mkdir((root + "/outside").c_str(), 0777) == 0, "cannot make outside/");
    put(root + "/outside/target", kOutside);
    put(root + "/outside/hard", kOutside);
    WinInitialize(0);
    WinCreateMsgQueue(1, 0);
    pmtest::instantSleeps(true);
    atexit([] { removeTree(root); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    int variant = 0;
    if (!strcmp(proto->name, "xymodem")) {
        if (size == 0)
            return 0;
        variant = data[0];
        data++;
        size--;
    }
    plant();
    int master = -1, slave = -1;
    must(openpty(&master, &slave, nullptr, nullptr, nullptr) == 0, "no pty");
    termios t;
    tcgetattr(slave, &t);
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
    fcntl(master, F_SETFL, O_NONBLOCK);
    comport port;
    must(port.OpenDevice(ptsname(master)) == 0, "the pty does not open");
    close(slave);

    xfunattended u;
    u.dir = root + "/in";
    u.files = {root + "/in/x.bin"};  // XModem's one file
    // Two seconds: SEALink waits for one of quiet before it asks.
    u.silence = 2;
    shown = xfprogress{};
    completed = 0;
    u.progress = [](const xfprogress &p, bool) { shown = p; };

    std::vector<std::string> pieces = turns(data, size);
    std::atomic<bool> stop{false};
    std::thread far(farEnd, master, port.InputFd(), std::cref(pieces), std::cref(stop));
    xfoutcome o = proto->run(&port, &u, variant);
    stop = true;
    far.join();
    port.CloseComPort();
    if (show)
        fprintf(stderr, "%d, %d files, %llu bytes: %s\n", (int)o.result, o.files, o.bytes, o.message.c_str());

    checkOutsideUntouched();
    must(o.files <= completed || proto->uploads, "a file counted as received never took its name");
    return 0;
}
