// Capture and ASCII send: two text transfers that run beside the terminal.
// Capture writes each batch as it is shown; the send types one tick's share
// of the file into the line.
#include "shell/capture.h"

#include "shell/corvane.h"
#include "shell/settings.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

char capture_filename[260];
int capture_bytecount;

namespace {

constexpr ULONG kProgressTemplate = 9;
constexpr ULONG kFileField = 1000, kCountField = 1001, kStop = 1, kActivated = 999;
constexpr ULONG kPacingSpin = 100;
constexpr int kBytesPerTickUnpaced = 10;

FILE *capture_f;
HWND capture_hwnd;
std::string paste_text;  // what capture_f reads while a paste goes out
bool pasting;            // the bytes go out as they are: paste() made them fit the line
int pacing_countdown;

void show_count()
{
    char text[16];
    snprintf(text, sizeof text, "%d", capture_bytecount);
    WinSetDlgItemText(capture_hwnd, kCountField, text);
}

void warn(HWND hwnd, const char *text)
{
    WinMessageBox(HWND_DESKTOP, hwnd, text, "Corvane", 0, MB_OK | MB_ICONEXCLAMATION);
}

int show_progress(HWND hwnd, const char *what);

// The file dialog, the file and the progress window; every step must succeed.
int begin(HWND hwnd, bool saving)
{
    FILEDLG fd;
    memset(&fd, 0, sizeof fd);
    fd.cbSize = sizeof fd;
    fd.fl = saving ? FDS_CENTER | FDS_SAVEAS_DIALOG | FDS_ENABLEFILELB : FDS_CENTER | FDS_OPEN_DIALOG;
    char title[32], button[4] = "OK";
    snprintf(title, sizeof title, "%s", saving ? "RECEIVE: ASCII Capture" : "SEND: ASCII Text File");
    fd.pszTitle = title;
    fd.pszOKButton = button;
    snprintf(fd.szFullFile, sizeof fd.szFullFile, "%s", capture_filename);
    if (!WinFileDlg(HWND_DESKTOP, hwnd, &fd) || fd.lSRC != FDS_SUCCESSFUL || fd.lReturn != DID_OK)
        return 0;
    snprintf(capture_filename, sizeof capture_filename, "%s", fd.szFullFile);
    capture_f = fopen(capture_filename, saving ? "wb" : "rb");
    if (!capture_f) {
        // Saying why beats a menu command that silently does nothing.
        char text[400];
        snprintf(text, sizeof text, "Couldn't open %s: %s.", capture_filename, strerror(errno));
        warn(hwnd, text);
        return 0;
    }
    return show_progress(hwnd, capture_filename);
}

// The progress window over the open capture_f.
int show_progress(HWND hwnd, const char *what)
{
    if (capture_hwnd)
        WinDestroyWindow(capture_hwnd);  // the one dismissed last time
    capture_hwnd = WinLoadDlg(HWND_DESKTOP, hwnd, CaptureDlgProc, 0, kProgressTemplate, nullptr);
    if (!capture_hwnd) {
        fclose(capture_f);
        capture_f = nullptr;
        return 0;
    }
    WinSetDlgItemText(capture_hwnd, kFileField, what);
    capture_bytecount = 0;
    show_count();
    return 1;
}

void stop(HWND dlg)
{
    capture_mode = 0;
    asciisend_mode = 0;
    if (capture_f) {
        fclose(capture_f);
        capture_f = nullptr;
    }
    WinDismissDlg(dlg, 1);
}

// What an ASCII send puts on the line for one byte of the file.
char on_the_line(unsigned char c)
{
    return c == '\r' || c >= 0x20 ? (char)c : ' ';
}

}  // namespace

int CaptureBegin(HWND hwnd)
{
    if (!begin(hwnd, true))
        return 0;
    capture_mode = 1;
    return 1;
}

int ASCIISendBegin(HWND hwnd)
{
    if (!begin(hwnd, false))
        return 0;
    asciisend_mode = 1;
    pasting = false;
    return 1;
}

int PasteBegin(HWND hwnd, const std::string &text)
{
    if (capture_mode || asciisend_mode || text.empty())
        return 0;
    paste_text = text;
    capture_f = fmemopen(paste_text.data(), paste_text.size(), "rb");
    if (!capture_f || !show_progress(hwnd, "Paste"))
        return 0;
    asciisend_mode = 1;
    pasting = true;
    return 1;
}

void Capture(const char *s)
{
    if (!capture_f)
        return;
    size_t n = strlen(s);
    capture_bytecount += (int)n;
    show_count();
    bool written = true;
    for (size_t done = 0; done < n && written;) {
        char copy[64];
        size_t k = n - done < sizeof copy ? n - done : sizeof copy;
        for (size_t i = 0; i < k; ++i) {
            unsigned char c = (unsigned char)s[done + i];
            copy[i] = c < 0x20 && c != '\r' && c != '\n' ? ' ' : (char)c;
        }
        written = fwrite(copy, 1, k, capture_f) == k;
        done += k;
    }
    // Flushed per batch, so a full disk is noticed while the user still watches.
    if (written && fflush(capture_f) == 0)
        return;
    char text[400];
    snprintf(text, sizeof text, "Couldn't write to %s: %s.  The capture has stopped.",
             capture_filename, strerror(errno));
    HWND owner = WinQueryWindow(capture_hwnd, QW_OWNER);
    stop(capture_hwnd);
    warn(owner, text);
}

void ASCIISend(comport *cpp)
{
    if (!cpp->GetStatus())
        return;  // the line went away: the rest waits for it, unsent and uncounted
    if (pacing_countdown) {
        --pacing_countdown;
        return;
    }
    pacing_countdown = asciisend_pacing;
    int bytes = asciisend_pacing == 0 ? kBytesPerTickUnpaced : 1;
    for (int i = 0; i < bytes; ++i) {
        int c = capture_f ? fgetc(capture_f) : EOF;  // a read error ends the file too
        if (c == EOF) {
            WinPostMsg(capture_hwnd, WM_COMMAND, MPFROMSHORT(kStop), nullptr);
            asciisend_mode = 0;
            pacing_countdown = 0;
            return;
        }
        cpp->TXC(pasting ? (char)c : on_the_line((unsigned char)c));
        ++capture_bytecount;
        show_count();
    }
    if (pacing_countdown)
        --pacing_countdown;
}

MRESULT CaptureDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_ACTIVATE:
        if (SHORT1FROMMP(mp1) && HWNDFROMMP(mp2) == hwnd)
            WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(kActivated), nullptr);
        return nullptr;
    case WM_COMMAND:
        WinSetActiveWindow(HWND_DESKTOP, WinQueryWindow(hwnd, QW_OWNER));  // keys stay with the terminal
        if (SHORT1FROMMP(mp1) == kStop)
            stop(hwnd);
        return nullptr;
    default:
        return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}

MRESULT PacingDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    static const char *const kTenths[] = {"0",  "1",  "2",  "3",  "4",  "5",  "6",
                                          "7",  "8",  "9",  "10", "11", "12", "13",
                                          "14", "15", "16", "17", "18", "19"};
    switch (msg) {
    case WM_INITDLG:
        WinSendDlgItemMsg(hwnd, kPacingSpin, SPBM_SETARRAY, MPFROMP(kTenths), MPFROMSHORT(20));
        WinSendDlgItemMsg(hwnd, kPacingSpin, SPBM_SETCURRENTVALUE,
                          MPFROMLONG(asciisend_pacing >= 0 && asciisend_pacing < 20 ? asciisend_pacing : 0),
                          nullptr);
        return nullptr;
    case WM_COMMAND: {
        LONG v = 0;
        WinSendDlgItemMsg(hwnd, kPacingSpin, SPBM_QUERYVALUE, MPFROMP(&v), MPFROM2SHORT(0, SPBQ_DONOTUPDATE));
        asciisend_pacing = v >= 0 && v < 20 ? (int)v : 0;
        WinDismissDlg(hwnd, 1);
        return nullptr;
    }
    default:
        return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}
