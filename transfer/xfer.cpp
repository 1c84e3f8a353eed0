/*
 * Carries a transfer from its file choice to its closing beeps, with the state kept by the caller:
 * an abort flag, an xfline and name buffers. Waiting is a poll in xfGetRXC, which alternates
 * xfPumpOne with looks at the port; a dispatched Stop reaches xfDlgProc, which sets the flag that
 * the poll tests next. xfForceLine has to run before xfRestoreLine, which reads the xfline it
 * filled. Received files are opened relative to the current directory, so xfChooseDir has to come
 * before xfCreateRecvFile.
 */
#include "transfer/xfer.h"

#include "shell/dirdlg.h"

#include <cctype>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int xfPumpOne(HAB hab, int *abort_flag)
{
    QMSG m;
    // Peeking without removal lets WM_QUIT be recognised while it is still queued, so later calls
    // see it again.
    if (!WinPeekMsg(hab, &m, 0, 0, 0, PM_NOREMOVE))
        return 0;
    if (m.msg == WM_QUIT) {
        *abort_flag = 1;
        return 1;
    }
    if (WinGetMsg(hab, &m, 0, 0, 0))
        WinDispatchMsg(hab, &m);
    return 0;
}

int xfGetRXC(HAB hab, comport *cpp, int timeout, int *abort_flag)
{
    long start = xfNow();
    long limit = (long)timeout * 1000;
    // With timeout 0 the limit is 0: one message is handled, the port is looked at once, and
    // XF_NOBYTE comes back.
    if (xfPumpOne(hab, abort_flag))
        return XF_NOBYTE;
    if (cpp->RXFilling())
        return cpp->RXC();
    for (;;) {
        // Measured from the start, so handling messages does not extend the time-out. With timeout
        // 2, after 1950 ms left is 50 and the wait below is 50 ms, not 100.
        long left = limit - (xfNow() - start);
        if (left <= 0)
            return XF_NOBYTE;
        // The result reports only WM_QUIT; a Stop dispatched by this very call shows in the flag
        // alone, hence both tests.
        if (xfPumpOne(hab, abort_flag) || *abort_flag)
            return XF_NOBYTE;
        if (cpp->RXFilling())
            return cpp->RXC();
        // Wakes for input or a message, so the bound only limits how long a
        // closed port is waited on between looks.
        cpp->WaitRX((int)(left < 100 ? left : 100));
    }
}

MRESULT xfDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2, int *abort_flag)
{
    if (msg == WM_COMMAND) {
        if (SHORT1FROMMP(mp1) == XF_STOP)
            *abort_flag = 1;
        else
            WinDismissDlg(hwnd, 1);
        return 0;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

HWND xfOpenDlg(HWND owner, PFNWP proc, ULONG templateId, const char *failText,
               const char *caption)
{
    // A dismissed modeless dialog is only hidden; the last transfer's goes
    // now, so they do not pile up until the program ends.
    static HWND last;
    // The remembered handle may belong to a window already destroyed, so it is checked first.
    if (last && WinIsWindow(0, last))
        WinDestroyWindow(last);
    HWND dlg = last = WinLoadDlg(HWND_DESKTOP, owner, proc, 0, templateId, nullptr);
    if (!dlg)
        WinMessageBox(HWND_DESKTOP, owner, failText, caption, 0, MB_OK | MB_ICONEXCLAMATION);
    return dlg;
}

void xfCloseDlg(HWND dlg)
{
    // 999 differs from XF_STOP, so xfDlgProc takes its dismissing branch.
    WinSendMsg(dlg, WM_COMMAND, MPFROMSHORT(999), 0);
}

void xfSetField(HWND dlg, ULONG id, const char *fmt, ...)
{
    char buf[300];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    WinSetDlgItemText(dlg, id, buf);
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

void xfShowTime(HWND dlg, long start, unsigned long bytes, bool withUnit)
{
    long secs = xfElapsed(start);
    xfSetField(dlg, XF_TIME, withUnit ? "%ld seconds" : "%ld", secs);
    // Whole seconds divide the count: 5000 bytes after 1999 ms show as 5000 bytes/second. In the
    // first second the field is left alone, which also avoids dividing by zero.
    if (secs != 0)
        xfSetField(dlg, XF_RATE, "%lu bytes/second", bytes / (unsigned long)secs);
}

void xfForceLine(comport *cpp, xfline *saved, xforder order)
{
    // Everything is read before the first change; otherwise the forced values would be the ones
    // restored.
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

int xfFileDlg(HWND owner, ULONG flags, const char *title, const char *filename, FILEDLG *fd)
{
    static char ok[] = "Transfer";
    static char titleBuf[80];
    memset(fd, 0, sizeof *fd);
    fd->cbSize = 328;
    fd->fl = flags;
    // fd keeps pointers to the title and button text after the return, so both buffers are static;
    // the next call overwrites the title.
    snprintf(titleBuf, sizeof titleBuf, "%s", title);
    fd->pszTitle = titleBuf;
    fd->pszOKButton = ok;
    snprintf(fd->szFullFile, sizeof fd->szFullFile, "%s", filename);
    WinFileDlg(HWND_DESKTOP, owner, fd);
    return fd->lReturn == DID_OK && fd->lSRC == FDS_SUCCESSFUL;
}

int xfChooseDir(HWND owner, char *path, const char *title)
{
    char ok[] = "Transfer";
    char titleBuf[80];
    snprintf(titleBuf, sizeof titleBuf, "%s", title);
    getdir gd{path, titleBuf, ok};
    return getDirectory(owner, &gd) != 2;
}

int xfBatchName(const char *full, char *real, char *line)
{
    const char *slash = strrchr(full, '/');
    const char *bare = slash ? slash + 1 : full;
    if (slash) {
        std::string dir(full, slash - full);
        // "/a.txt" has its slash at offset 0, which leaves dir empty and means the root.
        DosSetCurrentDir(dir.empty() ? "/" : dir.c_str());
    }
    snprintf(real, 260, "%s", bare);
    for (int i = 0; i < 260; i++) {
        // The terminating NUL is copied before the loop breaks, so line ends where real does.
        line[i] = (char)toupper((unsigned char)real[i]);
        if (!real[i])
            break;
    }
    return real[0] != 0;
}

FILE *xfCreateRecvFile(const char *sent, char *bare)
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
    int fd = open(bare, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0)
        return nullptr;
    struct stat st;
    // The file is emptied only once it is known to be regular, which is why the open does not
    // truncate. F_SETFL with 0 then clears O_NONBLOCK for the writes.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ftruncate(fd, 0) != 0 ||
        fcntl(fd, F_SETFL, 0) != 0) {
        close(fd);
        return nullptr;
    }
    FILE *f = fdopen(fd, "wb");
    // A failed fdopen does not take over the descriptor; after success, fclose closes it.
    if (!f)
        close(fd);
    return f;
}

void xfEnding(HAB hab, comport *cpp, HWND dlg, int (*getRXC)(HAB, comport *, int))
{
    // The last reply (ACK, CANs) must not sit in the buffer through the beeps.
    cpp->Flush();
    WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_WAIT, FALSE));
    for (int i = 0; i < 6; i++) {
        DosBeep(1000, 50);
        DosSleep(25);
        DosBeep(1000, 50);
        DosSleep(800);
    }
    // Each byte received starts a fresh 2-second wait, so the peer's late bytes are discarded
    // before the caller changes the line format back.
    while (getRXC(hab, cpp, 2) != XF_NOBYTE)
        ;
    WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, FALSE));
    xfCloseDlg(dlg);
}
