// ZModem send and receive: the two state machines over the frame layer.
#include "transfer/transfer.h"
#include "transfer/zmodem_frame.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace {

char zmodem_filename[260] = "*.*";
char receive_path[260];

const xfdialog kDialog{16, "Failed to create ZModem Dialog.", "ZModem", XF_FORMAT_ONLY};

// A subpacket never holds more than this (8 KiB, the most senders use); a
// longer one ends the transfer.
constexpr int kCapacity = 8192;
unsigned char zbuf[kCapacity];

// ZRINIT's P0..P3: buffer size 0 (low byte first: no limit, the sender may
// stream), ZF1 0, ZF0 CANFDX|CANOVIO|CANFC32.
constexpr uint32_t kRinitFlags = 0x00u | 0x00u << 8 | 0x00u << 16 | (uint32_t)(CANFDX | CANOVIO | CANFC32) << 24;

// Bytes, time and rate as the ZModem dialog shows them: at most ten times a
// second (formatting them for every subpacket costs more than the subpacket
// does), and always at the end of a burst or the file.
struct Progress {
    long shownAt = -1000;

    void show(xfsession &ui, long start, unsigned long done, long size, bool last)
    {
        long now = xfNow();
        if (!last && now - shownAt < 100)
            return;
        shownAt = now;
        if (size < 0)
            ui.set(XF_BYTES, "%lu", done);  // no size was announced
        else
            ui.set(XF_BYTES, "%lu of %ld bytes", done, size);
        ui.showTime(start, done, false);
    }
};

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

// Tries in a row without progress (time-outs, unwanted headers, requests
// for a position already sent again) that end a transfer.
constexpr int kErrorLimit = 10;
// A streaming sender asks for an acknowledgement after this many
// subpackets: often while they are short after errors, so that they soon
// lengthen again, and seldom at full length, since every acknowledgement
// costs the receiver a write (rz took a tenth longer at one per 32 KiB).
constexpr int kAckEveryShort = 32;
constexpr int kAckEvery = 256;
// A streaming sender looks for the receiver's headers after this much data.
constexpr long kLookEvery = 8192;
// Sizes and positions travel in 32 bits.
constexpr long long kMaxSize = 0xffffffffLL;

// Tries in a row without progress; at the limit the transfer ends with the
// reason as its message.
struct Tries {
    xfsession &ui;
    int count = 0;

    bool again(const char *why)
    {
        if (++count < kErrorLimit)
            return true;
        ui.message(why);
        xf_abort = 1;
        return false;
    }
    void progress() { count = 0; }
};

struct Sender {
    HAB hab;
    comport *cpp;
    xfsession &ui;
    int baud;
    const std::vector<std::string> &names;
    int next = 0;
    FILE *fp = nullptr;
    bool eof = false;
    bool finished = false;  // the closing ZFIN exchange happened
    long size = 0;
    long start = 0;
    bool streaming = false;   // the receiver takes data without waits
    int fullSubpacket = 512;  // the subpacket size for the line speed
    int subpacket = 512;      // the size now: smaller while the line spoils data
    Tries tries{ui};
    long restartedFrom = -1;  // the position the data last started again from
    Progress progress{};

    void closeFile()
    {
        if (fp)
            fclose(fp);
        fp = nullptr;
    }

    zsstate afterZRINIT() const { return next < (int)names.size() ? zsstate::openFile : zsstate::finish; }

    // The receiver's ZRINIT says how to send to it: streaming where it has
    // full duplex, overlapped I/O and no buffer limit (bursts with waits
    // otherwise), what to escape, and which CRC it checks.
    void takeInit(uint32_t hdr)
    {
        int zf0 = (int)(hdr >> 24);
        streaming = (zf0 & (CANFDX | CANOVIO)) == (CANFDX | CANOVIO) && (hdr & 0xffff) == 0;
        fullSubpacket = subpacket = baud < 4800 ? 256 : baud < 9600 || !streaming ? 512 : 1024;
        zsetescape(zf0 & (ESCCTL | ESC8));
        zsetcrc32(zf0 & CANFC32);
    }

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

    // How long the line must stay quiet before the data starts again: the
    // time about 2 KiB take at the line speed.
    long settleMs() const { return baud > 0 ? std::max(100L, std::min(9000L, 20480L * 1000 / baud)) : 100; }

    // The receiver asks for data from pos (ZRPOS, or a ZACK that disagrees
    // in a burst).  It may send more requests for one error (rz sends one
    // for every stretch of the data it hunts through), up to the point where
    // the data sent before we heard it has reached it; answering each one
    // would start the data again and again.  So the line is let go quiet
    // first, and the last request wins.  True when a ZRINIT came meanwhile:
    // the receiver has the whole file after all.
    bool restart(uint32_t pos)
    {
        uint32_t hdr;
        bool whole = false;
        while (!xf_abort && !quiet(settleMs()))
            if (zpeekhdr(hab, cpp, &hdr)) {
                if (ZHdrType == ZRPOS)
                    pos = hdr;
                whole |= ZHdrType == ZRINIT;
            }
        if (whole)
            return true;
        if ((long)pos > restartedFrom)
            tries.progress();
        else if (!tries.again("Too many requests to send the same data again"))
            return false;
        ui.message("GOT ZRPOS");
        // Shorter subpackets lose less to each spoilt byte; an
        // acknowledgement lengthens them again.
        subpacket = std::max(64, subpacket / 2);
        restartedFrom = (long)pos;
        seek(pos);
        return false;
    }

    // The receiver has the data up to an acknowledgement.
    void acknowledged()
    {
        tries.progress();
        subpacket = std::min(fullSubpacket, subpacket * 2);
    }

    // The file information subpacket: bare name, NUL, then the size in
    // decimal, the modification time and the mode in octal, as receivers
    // read them, in 128 bytes.  A name too long to fit is cut short.
    void sendFileInfo(const char *line, const struct stat &st)
    {
        char info[260] = {};
        char fields[64];
        int m = snprintf(fields, sizeof fields, "%ld %llo %o", size, (unsigned long long)st.st_mtime,
                         (unsigned)st.st_mode);
        int n = (int)strlen(line);
        if (n > 126 - m)
            n = 126 - m;
        memcpy(info, line, (size_t)n);
        memcpy(info + n + 1, fields, (size_t)m);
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
        if (st.st_size > kMaxSize) {
            ui.set(XF_LASTMSG, "%s is 4 GiB or larger: ZModem cannot carry its size!", line);
            return false;
        }
        eof = false;
        size = (long)st.st_size;
        restartedFrom = -1;
        showFileStart(ui, size);
        start = xfNow();
        sendFileInfo(line, st);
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
            progress.show(ui, start, (unsigned long)ftell(fp), size, false);
            if (n < subpacket || reads == 4)
                break;
            zsenddata(hab, cpp, zbuf, n, ZCRCG);
        }
        if (n < subpacket)
            eof = true;
        zsenddata(hab, cpp, zbuf, n, eof ? ZCRCE : ZCRCW);
        progress.show(ui, start, (unsigned long)ftell(fp), size, true);
    }

    // The rest of the file as one frame of ZCRCG subpackets, a ZCRCQ now
    // and then, and ZCRCE at the end.  Between subpackets the receiver's
    // headers are taken as far as they have come, without waiting; a
    // request for other data ends the frame (eof stays false).  True when
    // the receiver turned out to have the whole file.
    bool stream()
    {
        ui.message("Sending data...");
        zsendbhdr(hab, cpp, ZDATA, (uint32_t)ftell(fp));
        long unlooked = 0;  // data sent since the input was looked at
        for (int k = 1; !xf_abort; k++) {
            int n = (int)fread(zbuf, 1, (size_t)subpacket, fp);
            eof = n < subpacket;
            int ackEvery = subpacket < fullSubpacket ? kAckEveryShort : kAckEvery;
            zsenddata(hab, cpp, zbuf, n, eof ? ZCRCE : k % ackEvery ? ZCRCG : ZCRCQ);
            progress.show(ui, start, (unsigned long)ftell(fp), size, eof);
            if (eof)
                return false;
            // Looking at the input hands the output to the device first; after
            // every subpacket that made a write of each one, most of the
            // sender's time.
            if ((unlooked += n) < kLookEvery)
                continue;
            unlooked = 0;
            if (!cpp->GetStatus()) {
                xfLineGone();  // nothing more goes out
                return false;
            }
            uint32_t hdr;
            while (zpeekhdr(hab, cpp, &hdr)) {
                if (ZHdrType == ZACK)
                    acknowledged();
                else if (ZHdrType == ZRPOS)
                    return restart(hdr);
            }
        }
        return false;
    }

    // The receiver has the whole file (its ZRINIT after our ZEOF).
    zsstate fileDone()
    {
        closeFile();
        ui.fileDone();
        ui.message("GOT ZRINIT");
        tries.progress();
        return afterZRINIT();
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
                if (!zwaithdr(hab, cpp, &hdr)) {
                    if (tries.again("No ZRINIT from the receiver"))
                        state = zsstate::sendInit;
                } else if (ZHdrType == ZRINIT) {
                    ui.message("GOT ZRINIT");
                    tries.progress();
                    takeInit(hdr);
                    state = afterZRINIT();
                } else if (tries.again("No ZRINIT from the receiver") && ZHdrType == ZNAK) {
                    state = zsstate::sendInit;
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
                if (!zwaithdr(hab, cpp, &hdr)) {
                    --next;
                    closeFile();
                    if (tries.again("The receiver does not answer the file header"))
                        state = zsstate::awaitInit;
                } else if (ZHdrType == ZRINIT && quiet(1000)) {
                    --next;
                    if (tries.again("The receiver does not answer the file header"))
                        state = zsstate::openFile;
                } else if (ZHdrType == ZSKIP) {
                    // The receiver waits for the next file header.
                    ui.message("Skipping file...");
                    closeFile();
                    tries.progress();
                    state = afterZRINIT();
                } else if (ZHdrType == ZRPOS) {
                    ui.message("ZRPOS:3");
                    tries.progress();
                    restartedFrom = (long)hdr;
                    seek(hdr);
                    state = zsstate::sendData;
                } else if (ZHdrType != ZRINIT) {
                    tries.again("The receiver does not answer the file header");
                }
                break;
            case zsstate::sendData:
                if (streaming) {
                    bool whole = stream();
                    state = whole ? fileDone() : eof ? zsstate::sendEof : zsstate::sendData;
                } else {
                    burst();
                    state = eof ? zsstate::sendEof : zsstate::awaitAck;
                }
                break;
            case zsstate::awaitAck:
                if (!zwaithdr(hab, cpp, &hdr)) {
                    // The end of the burst may have been lost: it goes again.
                    if (tries.again("No ZACK from the receiver") && restartedFrom >= 0) {
                        seek((uint32_t)restartedFrom);
                        state = zsstate::sendData;
                    }
                    break;
                }
                if (ZHdrType == ZACK) {
                    ui.message("GOT ZACK");
                    if ((uint32_t)ftell(fp) == hdr) {
                        ui.message("ZACK GOOD!");
                        acknowledged();
                        restartedFrom = (long)hdr;
                        state = zsstate::sendData;
                        break;
                    }
                }
                if (ZHdrType == ZACK || ZHdrType == ZRPOS) {
                    // No file can be whole before its ZEOF: a ZRINIT now
                    // changes nothing.
                    restart(hdr);
                    state = zsstate::sendData;
                } else {
                    tries.again("No ZACK from the receiver");
                }
                break;
            case zsstate::sendEof:
                ui.message("SENDING ZEOF");
                zsendhhdr(cpp, ZEOF, (uint32_t)size);
                state = zsstate::awaitEofAnswer;
                break;
            case zsstate::awaitEofAnswer:
                ui.message("WAITING FOR ZRINIT");
                // Silence: the ZEOF was lost, or the data that answered the
                // receiver's last request was (noise took its ZDATA header).
                // A receiver that lacks data ignores a ZEOF (it may have been
                // sent before its request came); rz asks again only after 20 s
                // of silence, and takes a ZEOF sent meanwhile for part of the
                // subpacket it then waits for, which only prolongs the wait.
                // So the data goes again from the position last asked for:
                // the receiver takes it, or finds it at the wrong place and
                // asks for its own position at once.
                if (!zwaithdr(hab, cpp, &hdr)) {
                    if (tries.again("No answer to ZEOF from the receiver")) {
                        seek((uint32_t)restartedFrom);
                        state = zsstate::sendData;
                    }
                } else if (ZHdrType == ZRINIT) {
                    state = fileDone();
                } else if (ZHdrType == ZRPOS) {
                    state = restart(hdr) ? fileDone() : zsstate::sendData;
                } else {
                    tries.again("No answer to ZEOF from the receiver");
                }
                break;
            case zsstate::finish:
                ui.message("SENDING ZFIN");
                zsendhhdr(cpp, ZFIN, 0);
                if (zwaithdr(hab, cpp, &hdr) && ZHdrType == ZFIN) {
                    ui.message("GOT ZFIN");
                    finished = true;
                    xf_abort = 1;
                } else {
                    tries.again("No ZFIN from the receiver");
                }
                break;
            }
        }
    }
};

// The last message of a transfer that something other than the protocol
// ended.
void sayWhyEnded(xfsession &ui, const char *peer)
{
    if (!ui.cpp->GetStatus())
        return;  // the session has said so
    if (xfCancelledByPeer())
        ui.set(XF_LASTMSG, "Cancelled by the %s", peer);
    else if (xfStopped())
        ui.message("Stopped");
}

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
    bool asked = false;      // a ZRPOS went out and no ZDATA or ZEOF came since
    Progress progress{};
    Tries tries{ui};

    // Asks the sender for the data from our position.
    void askForData(const char *why)
    {
        ui.message(why);
        zsendhhdr(cpp, ZRPOS, (uint32_t)count);
        asked = true;
    }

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
            tries.again("TIMED OUT: no file from the sender");
            return zrstate::init;
        }
        switch (ZHdrType) {
        case ZRQINIT:
            ui.message("ZRQINIT");
            tries.again("The sender does not take our ZRINIT");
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
            tries.progress();
            return zrstate::fileInfo;
        case ZFIN:
            ui.message("Finished.");
            zsendhhdr(cpp, ZFIN, 0);
            return zrstate::done;
        }
        tries.again("No file from the sender");
        return zrstate::init;
    }

    zrstate fileInfo()
    {
        int n;
        if (!zrecvdata(hab, cpp, zbuf, kCapacity, &n)) {
            // Noise in the file header: a ZNAK has the sender offer it again.
            ui.message("Error receiving file name subpacket!");
            if (!xf_abort) {
                zsendhhdr(cpp, ZNAK, 0);
                tries.again("Error receiving file name subpacket!");
            }
            resendInit = false;
            return zrstate::init;
        }
        ui.message("Received file name info...");
        char name[256];
        int len = 0;
        while (len < n && len < 255 && zbuf[len])
            ++len;
        memcpy(name, zbuf, (size_t)len);
        name[len] = 0;
        long long announced = 0;
        sized = len + 1 < n && zbuf[len + 1] >= '0' && zbuf[len + 1] <= '9';
        for (int i = len + 1; i < n && zbuf[i] >= '0' && zbuf[i] <= '9' && announced <= kMaxSize; i++)
            announced = announced * 10 + (zbuf[i] - '0');
        ui.set(XF_FILE, "%s", name);
        if (announced > kMaxSize) {
            ui.message("The file is 4 GiB or larger: ZModem cannot carry its size!");
            xf_abort = 1;
            return zrstate::fileInfo;
        }
        size = sized ? (long)announced : -1;
        progress.show(ui, xfNow(), 0, size, true);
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
        asked = false;
        return zrstate::waitData;
    }

    zrstate waitData()
    {
        uint32_t hdr;
        if (!zgethdr(hab, cpp, &hdr)) {
            askForData("ZDATA: Resending file position!");
            tries.again("TIMED OUT: no data from the sender");
            return zrstate::waitData;
        }
        bool answer = asked;
        asked = false;
        if (ZHdrType == ZDATA) {
            if (hdr == (uint32_t)count)
                return zrstate::data;
            askForData("ZDATA: Resyncing file position!");
            tries.again("The sender does not send the data asked for");
        } else if (ZHdrType == ZEOF && hdr != (uint32_t)count) {
            // The first one after our request was most likely sent before
            // the request came; a second one means it was not heard.
            if (!answer) {
                askForData("ZEOF: Resending file position!");
                tries.again("The sender does not send the data asked for");
            }
        } else if (ZHdrType == ZEOF) {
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
        } else {
            // A ZNAK: the sender could not read our last header and waits
            // for it again, perhaps not as long as our own time-out.
            if (ZHdrType == ZNAK)
                askForData("ZNAK: Resending file position!");
            tries.again("The sender does not send the data asked for");
        }
        return zrstate::waitData;
    }

    // One data subpacket.
    zrstate data()
    {
        int n;
        if (!zrecvdata(hab, cpp, zbuf, kCapacity, &n)) {
            askForData("Error receiving data subpacket!");
            tries.again("Too many errors receiving data");
            return zrstate::waitData;
        }
        tries.progress();
        ui.message("Receiving data...");
        size_t written = fwrite(zbuf, 1, (size_t)n, fp);
        count += written;
        progress.show(ui, start, count, size, ZFrameEnd != ZCRCG);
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
                sayWhyEnded(ui, "sender");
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
    xfsession ui(hab, hwndOwner, cpp, u);
    if (!ui.chooseFiles("ZModem Send", FDS_CENTER | FDS_OPEN_DIALOG | FDS_MULTIPLESEL,
                        zmodem_filename) ||
        !ui.start(kDialog))
        return ui.finish(false);
    ui.set(XF_DIRECTION, "SEND");

    Sender s{hab, cpp, ui, cpp->GetBaud(), ui.files()};
    s.run();
    if (!s.finished)
        sayWhyEnded(ui, "receiver");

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
