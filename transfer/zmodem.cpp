// ZModem send and receive: the two state machines over the frame layer.
#include "transfer/transfer.h"
#include "transfer/xfer.h"
#include "transfer/zmodem_frame.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

MRESULT ZModemDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

namespace {

char zmodem_filename[260] = "*.*";
char receive_path[260];

// A subpacket never holds more than this; a longer one ends the transfer.
constexpr int kCapacity = 4096;
unsigned char zbuf[kCapacity];

// ZRINIT's P0..P3: buffer 2048 (low byte first), ZF1 0, ZF0 CANFDX|CANOVIO.
constexpr uint32_t kRinitFlags = 0x00u | 0x08u << 8 | 0x00u << 16 | 0x03u << 24;

// The progress dialog's fields as the transfer last wrote them.  They reach
// the controls at most ten times a second, and at the end: every change
// costs a repaint of the dialog, which at pty speeds costs more than the
// bytes it reports.
class Fields {
public:
    explicit Fields(HWND dlg) : dlg_(dlg) {}

    void set(ULONG id, const char *fmt, ...) __attribute__((format(printf, 3, 4)))
    {
        char buf[300];
        va_list ap;
        va_start(ap, fmt);
        vsnprintf(buf, sizeof buf, fmt, ap);
        va_end(ap);
        for (Field &f : fields_)
            if (f.id == id)
                f.want = buf;
    }

    void message(const char *text) { set(XF_LASTMSG, "%s", text); }

    void progress(long start, unsigned long done, long size)
    {
        set(XF_BYTES, "%lu of %ld bytes", done, size);
        long secs = xfElapsed(start);
        set(XF_TIME, "%ld", secs);
        if (secs != 0)
            set(XF_RATE, "%lu bytes/second", done / (unsigned long)secs);
    }

    void startFile(long size)
    {
        set(XF_BYTES, "0 of %ld bytes", size);
        set(XF_TIME, "0");
        set(XF_RATE, "0 bytes/second");
    }

    void show(bool force)
    {
        long now = xfNow();
        if (!force && now - shown_ < 100)
            return;
        shown_ = now;
        for (Field &f : fields_) {
            if (f.want != f.shown) {
                WinSetDlgItemText(dlg_, f.id, f.want.c_str());
                f.shown = f.want;
            }
        }
    }

private:
    struct Field {
        ULONG id;
        std::string want = "", shown = "";
    };
    HWND dlg_;
    Field fields_[6] = {{XF_DIRECTION}, {XF_FILE}, {XF_BYTES}, {XF_TIME}, {XF_RATE}, {XF_LASTMSG}};
    long shown_ = -1000;
};

// The transfer running now, whose fields catch up while it waits for input.
Fields *active;

void showWhileWaiting()
{
    active->show(false);
}

// ---- sending --------------------------------------------------------------

struct Sender {
    HAB hab;
    comport *cpp;
    Fields &ui;
    int subpacket;
    char **names;
    int count;
    int next = 0;
    FILE *fp = nullptr;
    bool eof = false;
    bool finished = false;  // the closing ZFIN exchange happened
    long size = 0;
    long start = 0;

    void closeFile()
    {
        if (fp)
            fclose(fp);
        fp = nullptr;
    }

    int afterZRINIT() { return next < count ? 2 : 99; }

    // True when no byte comes within ms (window messages handled meanwhile).
    bool quiet(long ms)
    {
        long from = xfNow();
        for (long left = ms; left > 0; left = ms - (xfNow() - from)) {
            if (xfPumpOne(hab, &zmodem_abort) || zmodem_abort || cpp->RXFilling())
                return false;
            cpp->WaitRX((int)left);
        }
        return !cpp->RXFilling();
    }

    void seek(uint32_t pos)
    {
        fseek(fp, (long)pos, SEEK_SET);
        eof = false;
    }

    // The file information subpacket: bare name, NUL, size in decimal, NUL,
    // in 128 bytes.  A name too long to fit with its size is cut short.
    void sendFileInfo(const char *line)
    {
        char info[260] = {};
        char digits[24];
        int m = snprintf(digits, sizeof digits, "%ld", size);
        int n = (int)strlen(line);
        if (n > 126 - m)
            n = 126 - m;
        memcpy(info, line, (size_t)n);
        memcpy(info + n + 1, digits, (size_t)m);
        zsendbhdr(hab, cpp, ZFILE, 0);
        zsenddata(hab, cpp, (const unsigned char *)info, 128, ZCRCW);
    }

    bool openNext()
    {
        closeFile();
        snprintf(zmodem_filename, sizeof zmodem_filename, "%s", names[next++]);
        char real[260], line[260];
        xfBatchName(zmodem_filename, real, line);
        ui.set(XF_FILE, "%s", line);
        fp = fopen(real, "rb");
        struct stat st;
        if (!fp || fstat(fileno(fp), &st) != 0) {
            ui.set(XF_LASTMSG, "%s can't be opened!", line);
            return false;
        }
        eof = false;
        size = (long)st.st_size;
        ui.startFile(size);
        start = xfNow();
        sendFileInfo(line);
        return true;
    }

    // One burst: up to three ZCRCG subpackets and a ZCRCW one, or a ZCRCE
    // one at the end of the file.
    void burst()
    {
        ui.message("Sending data...");
        zsendbhdr(hab, cpp, ZDATA, (uint32_t)ftell(fp));
        int n;
        for (int reads = 1;; reads++) {
            n = (int)fread(zbuf, 1, (size_t)subpacket, fp);
            ui.progress(start, (unsigned long)ftell(fp), size);
            if (n < subpacket || reads == 4)
                break;
            zsenddata(hab, cpp, zbuf, n, ZCRCG);
        }
        if (n < subpacket)
            eof = true;
        zsenddata(hab, cpp, zbuf, n, eof ? ZCRCE : ZCRCW);
        ui.progress(start, (unsigned long)ftell(fp), size);
    }

    void run()
    {
        int state = 0;
        uint32_t hdr = 0;
        while (!zmodem_abort) {
            switch (state) {
            case 0:
                ui.message("Sending ZRQINIT...");
                zsendhhdr(cpp, ZRQINIT, 0);
                state = 1;
                break;
            case 1:
                if (!zgethdr(hab, cpp, &hdr)) {
                    state = 0;
                } else if (ZHdrType == ZRINIT) {
                    ui.message("GOT ZRINIT");
                    state = afterZRINIT();
                }
                break;
            case 2:
                if (openNext())
                    state = 3;
                else
                    zmodem_abort = 1;
                break;
            case 3:
                // Silence, or a ZRINIT with nothing after it: the receiver
                // did not get the file header, so the same file is offered
                // again, not skipped.  A ZRINIT answering our ZRQINIT is
                // soon followed by the answer to the file header.
                if (!zgethdr(hab, cpp, &hdr)) {
                    --next;
                    closeFile();
                    state = 1;
                } else if (ZHdrType == ZRINIT && quiet(1000)) {
                    --next;
                    state = 2;
                } else if (ZHdrType == ZSKIP) {
                    ui.message("Skipping file...");
                    closeFile();
                    state = 1;
                } else if (ZHdrType == ZRPOS) {
                    ui.message("ZRPOS:3");
                    seek(hdr);
                    state = 4;
                }
                break;
            case 4:
                burst();
                state = eof ? 10 : 5;
                break;
            case 5:
                if (!zgethdr(hab, cpp, &hdr))
                    break;
                if (ZHdrType == ZACK) {
                    ui.message("GOT ZACK");
                    if ((uint32_t)ftell(fp) == hdr) {
                        ui.message("ZACK GOOD!");
                        state = 4;
                        break;
                    }
                }
                if (ZHdrType == ZACK || ZHdrType == ZRPOS) {
                    ui.message("GOT ZRPOS");
                    seek(hdr);
                    state = 4;
                }
                break;
            case 10:
                ui.message("SENDING ZEOF");
                zsendhhdr(cpp, ZEOF, (uint32_t)size);
                state = 11;
                break;
            case 11:
                ui.message("WAITING FOR ZRINIT");
                if (!zgethdr(hab, cpp, &hdr))
                    break;
                if (ZHdrType == ZRINIT) {
                    closeFile();
                    ui.message("GOT ZRINIT");
                    state = afterZRINIT();
                } else if (ZHdrType == ZRPOS) {
                    ui.message("GOT ZRPOS");
                    seek(hdr);
                    state = 4;
                }
                break;
            case 99:
                ui.message("SENDING ZFIN");
                zsendhhdr(cpp, ZFIN, 0);
                if (zgethdr(hab, cpp, &hdr) && ZHdrType == ZFIN) {
                    ui.message("GOT ZFIN");
                    finished = true;
                    zmodem_abort = 1;
                }
                break;
            }
        }
    }
};

// ---- receiving --------------------------------------------------------------

struct Receiver {
    HAB hab;
    comport *cpp;
    Fields &ui;
    FILE *fp = nullptr;
    unsigned long count = 0;
    long size = 0;
    long start = 0;
    bool resendInit = true;  // false right after ZSINIT was answered

    // Closes the file once; false when what was written did not reach it.
    bool closeFile()
    {
        bool ok = !fp || fclose(fp) == 0;
        fp = nullptr;
        return ok;
    }

    void writeFailed()
    {
        ui.message("Can't write file.  Aborting transfer...");
        zmodem_abort = 1;
    }

    // State 0: offer ZRINIT (unless ZSINIT was just answered) and act on
    // the header that comes back.  Returns the next state; -1 when done.
    int init()
    {
        uint32_t hdr;
        if (resendInit) {
            ui.message("Sending Init");
            zsendhhdr(cpp, ZRINIT, kRinitFlags);
        }
        resendInit = true;
        if (!zgethdr(hab, cpp, &hdr)) {
            ui.message("TIMED OUT");
            return 0;
        }
        switch (ZHdrType) {
        case ZRQINIT:
            ui.message("ZRQINIT");
            return 0;
        case ZRINIT:
            ui.message("Remote not running.");
            zmodem_abort = 1;
            return 0;
        case ZSINIT:
            ui.message("ZSINIT");
            zsendhhdr(cpp, ZACK, 0);
            resendInit = false;
            return 0;
        case ZFILE:
            ui.message("ZFILE");
            return 1;
        case ZFIN:
            ui.message("Finished.");
            zsendhhdr(cpp, ZFIN, 0);
            return -1;
        }
        return 0;
    }

    // State 1: the file information subpacket.
    int fileInfo()
    {
        int n;
        if (!zrecvdata(hab, cpp, zbuf, kCapacity, &n)) {
            ui.message("Error receiving file name subpacket!");
            zmodem_abort = 1;
            return 1;
        }
        ui.message("Received file name info...");
        char name[256];
        int len = 0;
        while (len < n && len < 255 && zbuf[len])
            ++len;
        memcpy(name, zbuf, (size_t)len);
        name[len] = 0;
        long announced = 0;
        for (int i = len + 1; i < n && zbuf[i] >= '0' && zbuf[i] <= '9'; i++)
            announced = announced * 10 + (zbuf[i] - '0');
        size = announced;
        ui.set(XF_FILE, "%s", name);
        ui.set(XF_BYTES, "0 of %ld bytes", size);
        count = 0;
        char bare[260];
        fp = xfCreateRecvFile(name, bare);
        if (!fp) {
            ui.message("Can't open file.  Aborting transfer...");
            zmodem_abort = 1;
            return 1;
        }
        ui.set(XF_TIME, "0");
        ui.set(XF_RATE, "0 bytes/second");
        start = xfNow();
        zsendhhdr(cpp, ZRPOS, 0);
        return 2;
    }

    // State 2: waiting for ZDATA at our position, or ZEOF.
    int waitData()
    {
        uint32_t hdr;
        if (!zgethdr(hab, cpp, &hdr)) {
            ui.message("ZDATA: Resending file position!");
            zsendhhdr(cpp, ZRPOS, (uint32_t)count);
            return 2;
        }
        if (ZHdrType == ZDATA) {
            if (hdr == (uint32_t)count)
                return 3;
            ui.message("ZDATA: Resyncing file position!");
            zsendhhdr(cpp, ZRPOS, (uint32_t)count);
        } else if (ZHdrType == ZEOF && hdr == (uint32_t)count) {
            // A ZEOF sent before our ZRPOS reached the sender would close
            // a file with a hole; only the one at our position ends it.
            if (!closeFile()) {
                writeFailed();
                return 2;
            }
            ui.message("END OF FILE");
            return 0;
        }
        return 2;
    }

    // State 3: one data subpacket.
    int data()
    {
        int n;
        if (!zrecvdata(hab, cpp, zbuf, kCapacity, &n)) {
            ui.message("Error receiving data subpacket!");
            zsendhhdr(cpp, ZRPOS, (uint32_t)count);
            return 2;
        }
        ui.message("Receiving data...");
        size_t written = fwrite(zbuf, 1, (size_t)n, fp);
        count += written;
        ui.progress(start, count, size);
        if (written != (size_t)n) {
            // Later data would land at the wrong place.
            writeFailed();
            return 3;
        }
        switch (ZFrameEnd) {
        case ZCRCE:
            return 2;
        case ZCRCQ:
            zsendhhdr(cpp, ZACK, (uint32_t)count);
            return 3;
        case ZCRCW:
            zsendhhdr(cpp, ZACK, (uint32_t)count);
            return 2;
        }
        return 3;
    }

    void run()
    {
        int state = 0;
        for (;;) {
            switch (state) {
            case 0: state = init(); break;
            case 1: state = fileInfo(); break;
            case 2: state = waitData(); break;
            case 3: state = data(); break;
            }
            if (zmodem_abort) {
                canit(cpp);
                break;
            }
            if (state < 0)
                break;
        }
        closeFile();
    }
};

}  // namespace

MRESULT ZModemDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    return xfDlgProc(hwnd, msg, mp1, mp2, &zmodem_abort);
}

void ZModemSend(HAB hab, HWND hwndOwner, comport *cpp)
{
    int subpacket = cpp->GetBaud() < 4800 ? 256 : 512;
    FILEDLG fd;
    if (!xfFileDlg(hwndOwner, FDS_CENTER | FDS_OPEN_DIALOG | FDS_MULTIPLESEL, "ZModem Send",
                   zmodem_filename, &fd))
        return;
    HWND dlg = xfOpenDlg(hwndOwner, ZModemDlgProc, 16, "Failed to create ZModem Dialog.", "ZModem");
    if (!dlg) {
        WinFreeFileDlgList(fd.papszFQFile);
        return;
    }
    xfline saved;
    xfForceLine(cpp, &saved, XF_FORMAT_ONLY);
    zmodem_abort = 0;
    Fields ui(dlg);
    active = &ui;
    zwaiting = showWhileWaiting;
    ui.set(XF_DIRECTION, "SEND");

    Sender s{hab, cpp, ui, subpacket, (char **)fd.papszFQFile, (int)fd.ulFQFCount};
    s.run();

    // After the closing ZFIN exchange the receiver waits for "over and out";
    // a cancel sequence there would keep it waiting, or make it call a
    // finished batch cancelled.
    if (s.finished) {
        cpp->TXC('O');
        cpp->TXC('O');
    } else {
        canit(cpp);
    }
    s.closeFile();
    ui.show(true);
    xfEnding(hab, cpp, dlg, zgetRXC);
    zwaiting = nullptr;
    xfRestoreLine(cpp, &saved);
    WinFreeFileDlgList(fd.papszFQFile);
}

void ZModemRecv(HAB hab, HWND hwndOwner, comport *cpp)
{
    if (!xfChooseDir(hwndOwner, receive_path, "ZModem Receive Directory"))
        return;
    zmodem_abort = 0;
    HWND dlg = xfOpenDlg(hwndOwner, ZModemDlgProc, 16, "Failed to create ZModem Dialog.", "ZModem");
    if (!dlg)
        return;
    Fields ui(dlg);
    active = &ui;
    zwaiting = showWhileWaiting;
    ui.set(XF_DIRECTION, "RECEIVE");
    xfline saved;
    xfForceLine(cpp, &saved, XF_FORMAT_ONLY);

    Receiver r{hab, cpp, ui};
    r.start = xfNow();
    r.run();

    ui.show(true);
    xfEnding(hab, cpp, dlg, zgetRXC);
    zwaiting = nullptr;
    xfRestoreLine(cpp, &saved);
}
