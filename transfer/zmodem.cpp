// ZModem send and receive: the two state machines over the frame layer.
#include "transfer/transfer.h"
#include "transfer/zmodem_frame.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace {

char zmodem_filename[260] = "*.*";
char receive_path[260];

const xfdialog kDialog{16, "Failed to create ZModem Dialog.", "ZModem", XF_FORMAT_ONLY};

// A subpacket never holds more than this; a longer one ends the transfer.
constexpr int kCapacity = 4096;
unsigned char zbuf[kCapacity];

// ZRINIT's P0..P3: buffer 2048 (low byte first), ZF1 0, ZF0 CANFDX|CANOVIO.
constexpr uint32_t kRinitFlags = 0x00u | 0x08u << 8 | 0x00u << 16 | 0x03u << 24;

// Bytes, time and rate as the ZModem dialog shows them.
void showProgress(xfsession &ui, long start, unsigned long done, long size)
{
    ui.set(XF_BYTES, "%lu of %ld bytes", done, size);
    ui.showTime(start, done, false);
}

void showFileStart(xfsession &ui, long size)
{
    ui.set(XF_BYTES, "0 of %ld bytes", size);
    ui.set(XF_TIME, "0");
    ui.set(XF_RATE, "0 bytes/second");
}

// ---- sending --------------------------------------------------------------

// Where the sender is in the batch.
enum class zsstate {
    sendInit,        // ZRQINIT goes out
    awaitInit,       // waiting for the receiver's ZRINIT
    openFile,        // the next file is opened and offered with ZFILE
    awaitPosition,   // waiting for the ZRPOS (or ZSKIP) answering ZFILE
    sendData,        // one burst of data subpackets
    awaitAck,        // waiting for the ZACK (or ZRPOS) after a ZCRCW burst
    sendEof,         // ZEOF goes out
    awaitEofAnswer,  // waiting for the ZRINIT that ends the file (or a ZRPOS)
    finish,          // the closing ZFIN exchange
};

struct Sender {
    HAB hab;
    comport *cpp;
    xfsession &ui;
    int subpacket;
    const std::vector<std::string> &names;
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

    zsstate afterZRINIT() const { return next < (int)names.size() ? zsstate::openFile : zsstate::finish; }

    // True when no byte comes within ms (window messages handled meanwhile).
    bool quiet(long ms)
    {
        long from = xfNow();
        for (long left = ms; left > 0; left = ms - (xfNow() - from)) {
            if (xfPumpOne(hab) || xf_abort || cpp->RXFilling())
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
        snprintf(zmodem_filename, sizeof zmodem_filename, "%s", names[next++].c_str());
        char line[260];
        xfLineName(zmodem_filename, line);
        ui.set(XF_FILE, "%s", line);
        fp = fopen(zmodem_filename, "rb");
        struct stat st;
        if (!fp || fstat(fileno(fp), &st) != 0) {
            ui.set(XF_LASTMSG, "%s can't be opened!", line);
            return false;
        }
        eof = false;
        size = (long)st.st_size;
        showFileStart(ui, size);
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
            showProgress(ui, start, (unsigned long)ftell(fp), size);
            if (n < subpacket || reads == 4)
                break;
            zsenddata(hab, cpp, zbuf, n, ZCRCG);
        }
        if (n < subpacket)
            eof = true;
        zsenddata(hab, cpp, zbuf, n, eof ? ZCRCE : ZCRCW);
        showProgress(ui, start, (unsigned long)ftell(fp), size);
    }

    void run()
    {
        zsstate state = zsstate::sendInit;
        uint32_t hdr = 0;
        while (!xf_abort) {
            switch (state) {
            case zsstate::sendInit:
                ui.message("Sending ZRQINIT...");
                zsendhhdr(cpp, ZRQINIT, 0);
                state = zsstate::awaitInit;
                break;
            case zsstate::awaitInit:
                if (!zgethdr(hab, cpp, &hdr)) {
                    state = zsstate::sendInit;
                } else if (ZHdrType == ZRINIT) {
                    ui.message("GOT ZRINIT");
                    state = afterZRINIT();
                }
                break;
            case zsstate::openFile:
                if (openNext())
                    state = zsstate::awaitPosition;
                else
                    xf_abort = 1;
                break;
            case zsstate::awaitPosition:
                // Silence, or a ZRINIT with nothing after it: the receiver
                // did not get the file header, so the same file is offered
                // again, not skipped.  A ZRINIT answering our ZRQINIT is
                // soon followed by the answer to the file header.
                if (!zgethdr(hab, cpp, &hdr)) {
                    --next;
                    closeFile();
                    state = zsstate::awaitInit;
                } else if (ZHdrType == ZRINIT && quiet(1000)) {
                    --next;
                    state = zsstate::openFile;
                } else if (ZHdrType == ZSKIP) {
                    ui.message("Skipping file...");
                    closeFile();
                    state = zsstate::awaitInit;
                } else if (ZHdrType == ZRPOS) {
                    ui.message("ZRPOS:3");
                    seek(hdr);
                    state = zsstate::sendData;
                }
                break;
            case zsstate::sendData:
                burst();
                state = eof ? zsstate::sendEof : zsstate::awaitAck;
                break;
            case zsstate::awaitAck:
                if (!zgethdr(hab, cpp, &hdr))
                    break;
                if (ZHdrType == ZACK) {
                    ui.message("GOT ZACK");
                    if ((uint32_t)ftell(fp) == hdr) {
                        ui.message("ZACK GOOD!");
                        state = zsstate::sendData;
                        break;
                    }
                }
                if (ZHdrType == ZACK || ZHdrType == ZRPOS) {
                    ui.message("GOT ZRPOS");
                    seek(hdr);
                    state = zsstate::sendData;
                }
                break;
            case zsstate::sendEof:
                ui.message("SENDING ZEOF");
                zsendhhdr(cpp, ZEOF, (uint32_t)size);
                state = zsstate::awaitEofAnswer;
                break;
            case zsstate::awaitEofAnswer:
                ui.message("WAITING FOR ZRINIT");
                if (!zgethdr(hab, cpp, &hdr))
                    break;
                if (ZHdrType == ZRINIT) {
                    // The receiver has the whole file.
                    closeFile();
                    ui.fileDone();
                    ui.message("GOT ZRINIT");
                    state = afterZRINIT();
                } else if (ZHdrType == ZRPOS) {
                    ui.message("GOT ZRPOS");
                    seek(hdr);
                    state = zsstate::sendData;
                }
                break;
            case zsstate::finish:
                ui.message("SENDING ZFIN");
                zsendhhdr(cpp, ZFIN, 0);
                if (zgethdr(hab, cpp, &hdr) && ZHdrType == ZFIN) {
                    ui.message("GOT ZFIN");
                    finished = true;
                    xf_abort = 1;
                }
                break;
            }
        }
    }
};

// ---- receiving --------------------------------------------------------------

// Where the receiver is.
enum class zrstate {
    init,      // ZRINIT offered, the sender's header awaited
    fileInfo,  // the file information subpacket after ZFILE
    waitData,  // waiting for ZDATA at our position, or ZEOF
    data,      // data subpackets
    done,      // ZFIN answered
};

struct Receiver {
    HAB hab;
    comport *cpp;
    xfsession &ui;
    xfrecvfile file{};
    FILE *fp = nullptr;  // the file's stream while one is open
    unsigned long count = 0;
    long size = 0;
    bool sized = false;  // the sender announced the size
    int begun = 0;       // files created
    long start = 0;
    bool resendInit = true;  // false right after ZSINIT was answered

    // Ends the file: a whole one takes its name; false when what was
    // written did not reach it.
    bool closeFile(bool whole = false)
    {
        fp = nullptr;
        if (!whole) {
            file.stop();
            return true;
        }
        return file.complete();
    }

    void writeFailed()
    {
        ui.message("Can't write file.  Aborting transfer...");
        xf_abort = 1;
    }

    // Offers ZRINIT (unless ZSINIT was just answered) and acts on the
    // header that comes back.
    zrstate init()
    {
        uint32_t hdr;
        if (resendInit) {
            ui.message("Sending Init");
            zsendhhdr(cpp, ZRINIT, kRinitFlags);
        }
        resendInit = true;
        if (!zgethdr(hab, cpp, &hdr)) {
            ui.message("TIMED OUT");
            return zrstate::init;
        }
        switch (ZHdrType) {
        case ZRQINIT:
            ui.message("ZRQINIT");
            return zrstate::init;
        case ZRINIT:
            ui.message("Remote not running.");
            xf_abort = 1;
            return zrstate::init;
        case ZSINIT:
            ui.message("ZSINIT");
            zsendhhdr(cpp, ZACK, 0);
            resendInit = false;
            return zrstate::init;
        case ZFILE:
            ui.message("ZFILE");
            return zrstate::fileInfo;
        case ZFIN:
            ui.message("Finished.");
            zsendhhdr(cpp, ZFIN, 0);
            return zrstate::done;
        }
        return zrstate::init;
    }

    zrstate fileInfo()
    {
        int n;
        if (!zrecvdata(hab, cpp, zbuf, kCapacity, &n)) {
            ui.message("Error receiving file name subpacket!");
            xf_abort = 1;
            return zrstate::fileInfo;
        }
        ui.message("Received file name info...");
        char name[256];
        int len = 0;
        while (len < n && len < 255 && zbuf[len])
            ++len;
        memcpy(name, zbuf, (size_t)len);
        name[len] = 0;
        long announced = 0;
        sized = len + 1 < n && zbuf[len + 1] >= '0' && zbuf[len + 1] <= '9';
        for (int i = len + 1; i < n && zbuf[i] >= '0' && zbuf[i] <= '9'; i++)
            announced = announced * 10 + (zbuf[i] - '0');
        size = announced;
        ui.set(XF_FILE, "%s", name);
        ui.set(XF_BYTES, "0 of %ld bytes", size);
        count = 0;
        char bare[260];
        file = ui.recvFile(name, bare);
        fp = file.fp();
        if (!fp) {
            ui.message("Can't open file.  Aborting transfer...");
            xf_abort = 1;
            return zrstate::fileInfo;
        }
        ++begun;
        ui.set(XF_TIME, "0");
        ui.set(XF_RATE, "0 bytes/second");
        start = xfNow();
        zsendhhdr(cpp, ZRPOS, 0);
        return zrstate::waitData;
    }

    zrstate waitData()
    {
        uint32_t hdr;
        if (!zgethdr(hab, cpp, &hdr)) {
            ui.message("ZDATA: Resending file position!");
            zsendhhdr(cpp, ZRPOS, (uint32_t)count);
            return zrstate::waitData;
        }
        if (ZHdrType == ZDATA) {
            if (hdr == (uint32_t)count)
                return zrstate::data;
            ui.message("ZDATA: Resyncing file position!");
            zsendhhdr(cpp, ZRPOS, (uint32_t)count);
        } else if (ZHdrType == ZEOF && hdr == (uint32_t)count) {
            // A ZEOF sent before our ZRPOS reached the sender would close
            // a file with a hole; only the one at our position ends it.
            bool whole = !sized || count == (unsigned long)size;
            if (!closeFile(whole)) {
                writeFailed();
                return zrstate::waitData;
            }
            if (whole)
                ui.fileDone();
            ui.message("END OF FILE");
            return zrstate::init;
        }
        return zrstate::waitData;
    }

    // One data subpacket.
    zrstate data()
    {
        int n;
        if (!zrecvdata(hab, cpp, zbuf, kCapacity, &n)) {
            ui.message("Error receiving data subpacket!");
            zsendhhdr(cpp, ZRPOS, (uint32_t)count);
            return zrstate::waitData;
        }
        ui.message("Receiving data...");
        size_t written = fwrite(zbuf, 1, (size_t)n, fp);
        count += written;
        showProgress(ui, start, count, size);
        if (written != (size_t)n) {
            // Later data would land at the wrong place.
            writeFailed();
            return zrstate::data;
        }
        switch (ZFrameEnd) {
        case ZCRCE:
            return zrstate::waitData;
        case ZCRCQ:
            zsendhhdr(cpp, ZACK, (uint32_t)count);
            return zrstate::data;
        case ZCRCW:
            zsendhhdr(cpp, ZACK, (uint32_t)count);
            return zrstate::waitData;
        }
        return zrstate::data;
    }

    // True when the batch ended with ZFIN and every file came whole.
    bool run()
    {
        zrstate state = zrstate::init;
        while (state != zrstate::done) {
            switch (state) {
            case zrstate::init: state = init(); break;
            case zrstate::fileInfo: state = fileInfo(); break;
            case zrstate::waitData: state = waitData(); break;
            case zrstate::data: state = data(); break;
            case zrstate::done: break;
            }
            if (xf_abort) {
                canit(cpp);
                break;
            }
        }
        closeFile();
        return state == zrstate::done && ui.filesDone() == begun;
    }
};

}  // namespace

xfoutcome ZModemSend(HAB hab, HWND hwndOwner, comport *cpp, const xfunattended *u)
{
    int subpacket = cpp->GetBaud() < 4800 ? 256 : 512;
    xfsession ui(hab, hwndOwner, cpp, u);
    if (!ui.chooseFiles("ZModem Send", FDS_CENTER | FDS_OPEN_DIALOG | FDS_MULTIPLESEL,
                        zmodem_filename) ||
        !ui.start(kDialog))
        return ui.finish(false);
    ui.set(XF_DIRECTION, "SEND");

    Sender s{hab, cpp, ui, subpacket, ui.files()};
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
    return ui.finish(s.finished && ui.filesDone() == (int)ui.files().size());
}

xfoutcome ZModemRecv(HAB hab, HWND hwndOwner, comport *cpp, const xfunattended *u)
{
    xfsession ui(hab, hwndOwner, cpp, u);
    if (!ui.chooseDir(receive_path, "ZModem Receive Directory") || !ui.start(kDialog))
        return ui.finish(false);
    ui.set(XF_DIRECTION, "RECEIVE");

    Receiver r{hab, cpp, ui};
    r.start = xfNow();
    bool ok = r.run();
    return ui.finish(ok);
}
