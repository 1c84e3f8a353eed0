#include "transfer/session.h"

#include "shell/dirdlg.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int xf_abort;
long xf_silent;

namespace {

volatile std::sig_atomic_t cancelRequested;
// Stop, xfCancel or WM_QUIT ended the running transfer.
bool stopped;
bool peerCancelled;
xfsession *running;

void stop()
{
    xf_abort = 1;
    stopped = true;
}

// What a progress field means to the snapshot.
enum class role { file, size, bytes, message };
constexpr struct { ULONG id; role r; } kRoles[] = {
    {XF_FILE, role::file}, {XF_SIZE, role::size}, {XF_BYTES, role::bytes}, {XF_LASTMSG, role::message},
};

}  // namespace

void xfCancel()
{
    cancelRequested = 1;
}

void xfPeerCancelled()
{
    peerCancelled = true;
}

bool xfStopped()
{
    return stopped || cancelRequested;
}

bool xfCancelledByPeer()
{
    return peerCancelled;
}

void xfSilence(long ms)
{
    xf_silent += ms;
    if (running)
        running->silence(xf_silent);
}

long xfWaitLimit(long ms)
{
    return running ? running->silenceLeft(ms) : ms;
}

void xfLineGone()
{
    if (running)
        running->lineGone();
}

int xfPumpOne(HAB hab)
{
    if (cancelRequested && !stopped)
        stop();
    if (running)
        running->show(false);
    QMSG m;
    if (!WinPeekMsg(hab, &m, 0, 0, 0, PM_NOREMOVE))
        return 0;
    if (m.msg == WM_QUIT) {
        stop();
        return 1;
    }
    if (WinGetMsg(hab, &m, 0, 0, 0))
        WinDispatchMsg(hab, &m);
    return 0;
}

int xfGetRXC(HAB hab, comport *cpp, int timeout)
{
    return xfGetRXCms(hab, cpp, (long)timeout * 1000);
}

int xfGetRXCms(HAB hab, comport *cpp, long limit)
{
    // While bytes stream in, the queue is looked at every 256th byte rather
    // than for every one, and the clock (slow on some machines) only when
    // there is a wait: Stop and painting lose nothing by it.
    static unsigned taken;
    if (taken++ % 256 == 0 && xfPumpOne(hab))
        return XF_NOBYTE;
    if (cpp->RXFilling()) {
        xfHeard();
        return cpp->RXC();
    }
    taken = 0;  // the first byte after a wait comes after a look at the queue
    limit = xfWaitLimit(limit);
    long start = xfNow();
    for (;;) {
        if (!cpp->GetStatus()) {
            xfLineGone();
            return XF_NOBYTE;
        }
        long left = limit - (xfNow() - start);
        if (left <= 0) {
            xfSilence(limit);
            return XF_NOBYTE;
        }
        if (xfPumpOne(hab) || xf_abort)
            return XF_NOBYTE;
        if (cpp->RXFilling()) {
            xfHeard();
            return cpp->RXC();
        }
        // Wakes for input or a message, so the bound only limits how long a
        // closed port (or a cancel request) is waited on between looks.
        cpp->WaitRX((int)(left < 100 ? left : 100));
    }
}

long xfCharTimes(comport *cpp, long n, long minMs)
{
    long baud = cpp->GetBaud() > 0 ? cpp->GetBaud() : 9600;
    long ms = n * 10 * 1000 / baud;  // a start bit, 8 data bits, a stop bit
    return ms > minMs ? ms : minMs;
}

MRESULT xfDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_COMMAND) {
        if (SHORT1FROMMP(mp1) == XF_STOP)
            stop();
        else
            WinDismissDlg(hwnd, 1);
        return 0;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

long xfNow()
{
    using namespace std::chrono;
    return (long)duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

long xfElapsed(long start)
{
    return (xfNow() - start) / 1000;
}

void xfForceLine(comport *cpp, xfline *saved, xforder order)
{
    saved->word = cpp->GetWord();
    saved->parity = cpp->GetParity();
    saved->stop = cpp->GetStop();
    saved->keepAll = order == XF_LINE_AS_IS;
    if (saved->keepAll)
        return;
    saved->keepFlow = order == XF_FORMAT_ONLY;
    saved->flow = saved->keepFlow ? 0 : cpp->GetFlow();
    if (order == XF_FLOW_THEN_FORMAT)
        cpp->SetFlow(0);
    cpp->SetDataFormat(8, 0, (unsigned char)saved->stop);
    if (order == XF_FORMAT_THEN_FLOW)
        cpp->SetFlow(0);
}

void xfRestoreLine(comport *cpp, const xfline *saved)
{
    if (saved->keepAll)
        return;
    cpp->SetDataFormat((unsigned char)saved->word, (unsigned char)saved->parity,
                       (unsigned char)saved->stop);
    if (!saved->keepFlow)
        cpp->SetFlow(saved->flow);
}

int xfLineName(const char *full, char *line)
{
    const char *slash = strrchr(full, '/');
    const char *bare = slash ? slash + 1 : full;
    int i = 0;
    for (; bare[i] && i < 259; i++)
        line[i] = xf_prefs.upper_names ? (char)toupper((unsigned char)bare[i]) : bare[i];
    line[i] = 0;
    return line[0] != 0;
}

xfrecvfile &xfrecvfile::operator=(xfrecvfile &&o) noexcept
{
    if (this != &o) {
        stop();
        fp_ = std::exchange(o.fp_, nullptr);
        dir_ = std::exchange(o.dir_, -1);
        name_ = std::move(o.name_);
        temp_ = std::move(o.temp_);
    }
    return *this;
}

namespace {

// The directory part of a path, with its slash ("" for a bare name).
std::string dirPart(const std::string &name)
{
    size_t slash = name.rfind('/');
    return slash == std::string::npos ? "" : name.substr(0, slash + 1);
}

}  // namespace

bool xfrecvfile::usable(int dir, const std::string &name)
{
    struct stat st;
    if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return S_ISREG(st.st_mode) && st.st_nlink == 1 && faccessat(dir, name.c_str(), W_OK, 0) == 0;
    std::string in = dirPart(name);
    return errno == ENOENT && faccessat(dir, in.empty() ? "." : in.c_str(), W_OK, 0) == 0;
}

bool xfrecvfile::create(int dir, const std::string &name)
{
    stop();
    if (!usable(dir, name))
        return false;
    int own = dir == AT_FDCWD ? AT_FDCWD : fcntl(dir, F_DUPFD_CLOEXEC, 0);
    if (own == -1)
        return false;
    // A hidden name beside the real one; the base is cut so that the
    // suffix still fits a file name.
    std::string in = dirPart(name), base = name.substr(in.size(), 200);
    static unsigned serial;
    int fd = -1;
    std::string temp;
    for (int tries = 0; fd < 0 && tries < 100; tries++) {
        char suffix[32];
        snprintf(suffix, sizeof suffix, ".%d.%u.part", (int)getpid(), ++serial);
        temp = in + "." + base + suffix;
        fd = openat(own, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd >= 0 && !(fp_ = fdopen(fd, "wb"))) {
        close(fd);
        unlinkat(own, temp.c_str(), 0);
    }
    if (!fp_) {
        if (own != AT_FDCWD)
            close(own);
        return false;
    }
    dir_ = own;
    name_ = name;
    temp_ = temp;
    return true;
}

bool xfrecvfile::complete()
{
    if (!fp_)
        return false;
    bool ok = fclose(fp_) == 0;
    fp_ = nullptr;
    ok = ok && renameat(dir_, temp_.c_str(), dir_, name_.c_str()) == 0;
    if (!ok)
        unlinkat(dir_, temp_.c_str(), 0);
    if (dir_ != AT_FDCWD)
        close(dir_);
    dir_ = -1;
    return ok;
}

void xfrecvfile::stop()
{
    if (!fp_)
        return;
    fclose(fp_);
    fp_ = nullptr;
    // Only a name nobody has gets the partial file; a link never replaces.
    if (linkat(dir_, temp_.c_str(), dir_, name_.c_str(), 0) != 0 && errno != EEXIST)
        renameat2(dir_, temp_.c_str(), dir_, name_.c_str(), RENAME_NOREPLACE);
    unlinkat(dir_, temp_.c_str(), 0);
    if (dir_ != AT_FDCWD)
        close(dir_);
    dir_ = -1;
}

namespace {

// The last component of a name the peer sent, into bare (260); false for
// names that are empty, "." or "..", or hold control characters.
bool bareName(const char *sent, char *bare)
{
    const char *last = sent;
    for (const char *p = sent; *p; p++)
        if (*p == '\\' || *p == '/' || *p == ':')
            last = p + 1;
    snprintf(bare, 260, "%s", last);
    if (!*bare || !strcmp(bare, ".") || !strcmp(bare, ".."))
        return false;
    for (const char *p = bare; *p; p++)
        if ((unsigned char)*p < 0x20 || *p == 0x7f)
            return false;
    return true;
}

}  // namespace

xfrecvfile xfCreateRecvFile(int dir, const char *sent, char *bare)
{
    xfrecvfile f;
    if (bareName(sent, bare))
        f.create(dir, bare);
    return f;
}

FILE *xfOpenSentName(int dir, const char *sent, char *bare)
{
    if (!bareName(sent, bare))
        return nullptr;
    int fd = openat(dir, bare, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (fd < 0)
        return nullptr;
    FILE *f = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? fdopen(fd, "rb") : nullptr;
    if (!f)
        close(fd);
    return f;
}

// ---- the session ------------------------------------------------------------------

xfsession::xfsession(HAB h, HWND owner, comport *c, const xfunattended *u)
    : hab(h), cpp(c), u_(u), owner_(owner), dir_(AT_FDCWD)
{
}

xfsession::~xfsession()
{
    if (dir_ != AT_FDCWD)
        close(dir_);
    if (running == this)
        running = nullptr;
}

bool xfsession::chooseFiles(const char *title, ULONG flags, char *filename)
{
    files_.clear();
    if (u_) {
        files_ = u_->files;
    } else {
        char ok[] = "Transfer";
        char titleBuf[80];
        FILEDLG fd{};
        fd.cbSize = 328;
        fd.fl = flags;
        snprintf(titleBuf, sizeof titleBuf, "%s", title);
        fd.pszTitle = titleBuf;
        fd.pszOKButton = ok;
        snprintf(fd.szFullFile, sizeof fd.szFullFile, "%s", filename);
        WinFileDlg(HWND_DESKTOP, owner_, &fd);
        if (fd.lReturn != DID_OK || fd.lSRC != FDS_SUCCESSFUL)
            return false;
        // A single choice may come back in szFullFile alone.
        if (fd.ulFQFCount)
            for (ULONG i = 0; i < fd.ulFQFCount; i++)
                files_.push_back((*fd.papszFQFile)[i]);
        else
            files_.push_back(fd.szFullFile);
        WinFreeFileDlgList(fd.papszFQFile);
    }
    if (files_.empty())
        return false;
    chosen_ = true;
    snprintf(filename, 260, "%s", files_[0].c_str());
    return true;
}

xfprefs xf_prefs;
std::string xf_last_receive_dir;

namespace {
std::string receive_into;  // xfReceiveInto's directory until a receive takes it
}  // namespace

void xfReceiveInto(const std::string &dir)
{
    receive_into = dir;
}

bool xfsession::chooseDir(char *path, const char *title)
{
    const char *where = ".";
    std::string given;
    given.swap(receive_into);
    if (u_) {
        where = u_->dir.empty() ? "." : u_->dir.c_str();
    } else if (!given.empty()) {
        where = given.c_str();
    } else {
        char ok[] = "Transfer";
        char titleBuf[80];
        snprintf(titleBuf, sizeof titleBuf, "%s", title);
        getdir gd{path, titleBuf, ok};
        // The dialog leaves the chosen directory current.
        if (getDirectory(owner_, &gd) == 2)
            return false;
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd))
            xf_last_receive_dir = cwd;
    }
    chosen_ = true;
    int fd = open(where, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        refuse("Couldn't open the receive directory!", title);
        return false;
    }
    dir_ = fd;
    return true;
}

bool xfsession::start(const xfdialog &d)
{
    if (!u_) {
        // A dismissed modeless dialog is only hidden; the last transfer's
        // goes now, so they do not pile up until the program ends.
        static HWND last;
        if (last && WinIsWindow(0, last))
            WinDestroyWindow(last);
        dlg_ = last = WinLoadDlg(HWND_DESKTOP, owner_, xfDlgProc, 0, d.templateId, nullptr);
        if (!dlg_) {
            WinMessageBox(HWND_DESKTOP, owner_, d.failText, d.caption, 0, MB_OK | MB_ICONEXCLAMATION);
            return false;
        }
    }
    xf_abort = 0;
    stopped = false;
    peerCancelled = false;
    xf_silent = 0;
    running = this;
    started_ = true;
    xfForceLine(cpp, &line_, d.line);
    return true;
}

void xfsession::set(ULONG id, const char *fmt, ...)
{
    char buf[300];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    Field *f = nullptr;
    for (Field &g : fields_)
        if (g.id == id)
            f = &g;
    if (!f) {
        fields_.push_back(Field{id, "", ""});
        f = &fields_.back();
    }
    if (f->want == buf)
        return;
    f->want = buf;
    for (const auto &k : kRoles) {
        if (k.id != id)
            continue;
        switch (k.r) {
        case role::file:
            // An empty name is the end of a batch: no file any more.
            if (prog_.file == buf)
                return;
            done_bytes_ += prog_.bytes;
            prog_ = xfprogress{buf, -1, 0, prog_.message};
            if (*buf)
                notify(true);
            return;
        case role::size: {
            long long v = atoll(buf);
            prog_.size = v >= 0 && v != 0xffffffffLL ? v : -1;
            return;
        }
        case role::bytes: {
            // "N" or "N of SIZE bytes"
            char *rest = nullptr;
            prog_.bytes = strtoull(buf, &rest, 10);
            if (rest && !strncmp(rest, " of ", 4))
                prog_.size = atoll(rest + 4);
            if (prog_.size >= 0 && prog_.bytes > (unsigned long long)prog_.size)
                prog_.bytes = (unsigned long long)prog_.size;
            notify(false);
            return;
        }
        case role::message:
            prog_.message = buf;
            notify(true);
            return;
        }
    }
}

void xfsession::notify(bool event)
{
    if (!u_ || !u_->progress)
        return;
    long now = xfNow();
    if (!event && now - notified_at_ < 100)
        return;
    notified_at_ = now;
    u_->progress(prog_, event);
}

void xfsession::show(bool force)
{
    if (!dlg_)
        return;
    long now = xfNow();
    if (!force && now - shown_at_ < 100)
        return;
    shown_at_ = now;
    for (Field &f : fields_) {
        if (f.want != f.shown) {
            WinSetDlgItemText(dlg_, f.id, f.want.c_str());
            f.shown = f.want;
        }
    }
}

void xfsession::showTime(long start, unsigned long bytes, bool withUnit)
{
    long secs = xfElapsed(start);
    set(XF_TIME, withUnit ? "%ld seconds" : "%ld", secs);
    if (secs != 0)
        set(XF_RATE, "%lu bytes/second", bytes / (unsigned long)secs);
}

void xfsession::refuse(const char *text, const char *caption)
{
    prog_.message = text;
    if (!u_)
        WinMessageBox(HWND_DESKTOP, owner_, text, caption, 0, MB_OK | MB_ICONEXCLAMATION);
    else if (u_->progress)
        u_->progress(prog_, true);
}

void xfsession::silence(long ms)
{
    if (!u_ || u_->silence <= 0 || ms < u_->silence * 1000L || xf_abort)
        return;
    char text[80];
    snprintf(text, sizeof text, "Timed out: nothing from the peer for %d seconds", u_->silence);
    gave_up_ = text;
    message(text);
    xf_abort = 1;
}

long xfsession::silenceLeft(long ms) const
{
    if (!u_ || u_->silence <= 0)
        return ms;
    long left = u_->silence * 1000L - xf_silent;
    return left < ms ? (left > 0 ? left : 0) : ms;
}

void xfsession::lineGone()
{
    // A peer that is done may close the line at once (a TCP peer after the
    // last exchange): the protocol's own ending stands.
    if (ended_ || (xf_abort && !gave_up_.empty()))
        return;
    gave_up_ = "ABORT: The line was hung up or went away";
    message(gave_up_.c_str());
    xf_abort = 1;
}

void xfsession::receiverCancelled()
{
    message("CANCELLED by Receiver");
    xfPeerCancelled();
}

void xfsession::sendCans()
{
    cpp->TXC(XF_CAN);
    cpp->TXC(XF_CAN);
}

bool xfsession::eot()
{
    message("End of Transmission");
    for (int i = 0; i < 2; i++) {
        cpp->TXC(XF_EOT);
        int c = getRXC(6);
        // A receiver that gave up while the last blocks were on their way
        // answers with its two CANs.
        if (c == XF_CAN) {
            c = getRXC(1);
            if (c == XF_CAN) {
                receiverCancelled();
                xf_abort = 1;
                return false;
            }
        }
        if (c == XF_ACK)
            return true;
    }
    return false;
}

xfoutcome xfsession::finish(bool ok)
{
    xfoutcome out;
    ended_ = true;
    if (started_) {
        // The last reply (ACK, CANs) must not sit in the buffer through the
        // beeps.
        cpp->Flush();
        show(true);
        if (!u_ && xf_prefs.beeps) {
            WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_WAIT, FALSE));
            for (int i = 0; i < 6; i++) {
                DosBeep(1000, 50);
                DosSleep(25);
                DosBeep(1000, 50);
                DosSleep(800);
            }
        }
        // A peer that ended with us sends its last bytes (our receiver's
        // closing CANs) with its last answer: a few character times, or the
        // 16 ms a USB adapter may hold them.  One that failed may still be
        // retrying, which takes a quiet line of 2 s to be sure of.
        while (getRXCms(ok ? xfCharTimes(cpp, 8, 20) : 2000) != XF_NOBYTE)
            ;
        if (!u_) {
            WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, FALSE));
            WinSendMsg(dlg_, WM_COMMAND, MPFROMSHORT(999), 0);
        }
        xfRestoreLine(cpp, &line_);
        notified_at_ = -1000;
        notify(false);
    }
    if (ok)
        out.result = xfresult::succeeded;
    else if (started_ ? stopped || peerCancelled : attended() && !chosen_)
        out.result = xfresult::cancelled;  // Stop, a peer's cancel, or a dialog cancelled
    else
        out.result = xfresult::failed;
    out.files = files_done_;
    out.bytes = done_bytes_ + prog_.bytes;
    // The protocol's own reaction to the silence or the hang-up is no news.
    out.message = !ok && !gave_up_.empty() ? gave_up_ : prog_.message;
    running = nullptr;
    cancelRequested = 0;
    return out;
}
