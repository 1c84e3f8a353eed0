#include "transfer/session.h"

#include "shell/dirdlg.h"

#include <cctype>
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

void xfSilence(long ms)
{
    xf_silent += ms;
    if (running)
        running->silence(xf_silent);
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
    long start = xfNow();
    long limit = (long)timeout * 1000;
    if (xfPumpOne(hab))
        return XF_NOBYTE;
    if (cpp->RXFilling()) {
        xfHeard();
        return cpp->RXC();
    }
    for (;;) {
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
        line[i] = (char)toupper((unsigned char)bare[i]);
    line[i] = 0;
    return line[0] != 0;
}

FILE *xfCreateRecvFile(int dir, const char *sent, char *bare)
{
    const char *last = sent;
    for (const char *p = sent; *p; p++)
        if (*p == '\\' || *p == '/' || *p == ':')
            last = p + 1;
    snprintf(bare, 260, "%s", last);
    if (!*bare || !strcmp(bare, ".") || !strcmp(bare, ".."))
        return nullptr;
    for (const char *p = bare; *p; p++)
        if ((unsigned char)*p < 0x20 || *p == 0x7f)
            return nullptr;
    // O_NOFOLLOW refuses a symbolic link; O_NONBLOCK keeps a FIFO from
    // blocking the open, and anything but a regular file is then refused.
    int fd = openat(dir, bare, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0)
        return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ftruncate(fd, 0) != 0 ||
        fcntl(fd, F_SETFL, 0) != 0) {
        close(fd);
        return nullptr;
    }
    FILE *f = fdopen(fd, "wb");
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

bool xfsession::chooseDir(char *path, const char *title)
{
    const char *where = ".";
    if (u_) {
        where = u_->dir.empty() ? "." : u_->dir.c_str();
    } else {
        char ok[] = "Transfer";
        char titleBuf[80];
        snprintf(titleBuf, sizeof titleBuf, "%s", title);
        getdir gd{path, titleBuf, ok};
        // The dialog leaves the chosen directory current.
        if (getDirectory(owner_, &gd) == 2)
            return false;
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
    timed_out_ = text;
    message(text);
    xf_abort = 1;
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
        if (getRXC(6) == XF_ACK)
            return true;
    }
    return false;
}

xfoutcome xfsession::finish(bool ok)
{
    xfoutcome out;
    if (started_) {
        // The last reply (ACK, CANs) must not sit in the buffer through the
        // beeps.
        cpp->Flush();
        show(true);
        if (!u_) {
            WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_WAIT, FALSE));
            for (int i = 0; i < 6; i++) {
                DosBeep(1000, 50);
                DosSleep(25);
                DosBeep(1000, 50);
                DosSleep(800);
            }
        }
        while (getRXC(2) != XF_NOBYTE)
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
    // The protocol's own reaction to the silence is no news.
    out.message = !ok && !timed_out_.empty() ? timed_out_ : prog_.message;
    running = nullptr;
    cancelRequested = 0;
    return out;
}
