#include "transfer/xblock.h"

#include "transfer/crc.h"
#include "transfer/session.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>

size_t xfillblock(xpacket *pkt, int n, FILE *f)
{
    memset(pkt->data, XF_SUB, (size_t)n);
    return fread(pkt->data, 1, (size_t)n, f);
}

void xsealblock(xpacket *pkt, int n, int crcmode)
{
    if (crcmode) {
        unsigned short crc = doCRC((char *)pkt->data, (unsigned short)n);
        pkt->csum = (unsigned char)(crc >> 8);
        pkt->csum2 = (unsigned char)crc;
    } else {
        unsigned char sum = 0;
        for (int i = 0; i < n; i++)
            sum = (unsigned char)(sum + pkt->data[i]);
        pkt->csum = sum;
    }
}

void xputblock(comport *cpp, const xpacket *pkt, int n, int crcmode)
{
    cpp->TXC((char)pkt->soh);
    cpp->TXC((char)pkt->seq);
    cpp->TXC((char)pkt->cmpl);
    for (int i = 0; i < n; i++)
        cpp->TXC((char)pkt->data[i]);
    cpp->TXC((char)pkt->csum);
    if (crcmode)
        cpp->TXC((char)pkt->csum2);
}

void xsendblock(comport *cpp, xpacket *pkt, int n, int crcmode)
{
    xsealblock(pkt, n, crcmode);
    xputblock(cpp, pkt, n, crcmode);
}

namespace {

// The block after the one on the line, read and sealed while the receiver
// checks that one: its ACK is then answered by the write alone.
struct xahead {
    xpacket pkt;
    size_t got = 0;
    int crcmode = -1;  // as sealed; -1: not read yet
};

// The size of the block after one of n bytes, once it is acknowledged.
int xnextsize(const xsender &s, int n)
{
    if (s.batch && (uint32_t)(s.size - (s.bytes + (uint32_t)n)) < 1024)
        return 128;
    return s.bigpkt ? 1024 : 128;
}

}  // namespace

void xsendloop(xsender &s)
{
    int sequence = 1, errors = 0, cancount = 0, firstpacket = 0;
    unsigned long pktcount = 0;
    int n = s.bigpkt ? 1024 : 128;
    xahead ahead;
    int sealed = -1;  // the check mode s.pkt was sealed with, -1: none yet
    do {
        int c = s.s.getRXC(6);
        if (c == 'C' && !firstpacket) {
            s.crcmode = 1;
            s.s.set(XF_CHECKMODE, "CRC");
            c = XF_NAK;
        }
        if (c == XF_CAN) {
            if (++cancount >= 2) {
                s.s.receiverCancelled();
                s.finished = s.batch;
                return;
            }
        } else {
            cancount = 0;
        }
        bool acked = c == XF_ACK;
        if (acked) {
            firstpacket = 1;
            sequence = (sequence + 1) % 256;
            int sent = n;
            n = xnextsize(s, sent);
            s.bytes += (uint32_t)sent;
            if (n == 128)
                s.bigpkt = 0;
            if (ahead.crcmode < 0) {
                ahead.got = xfillblock(&ahead.pkt, n, s.file);
                ahead.crcmode = -2;
            }
            if (ahead.got == 0) {
                s.endofile = 1;
            } else {
                memcpy(s.pkt, &ahead.pkt, sizeof *s.pkt);
                sealed = ahead.crcmode;
                ahead.crcmode = -1;
                s.pkt->soh = (unsigned char)(n == 1024 ? XF_STX : XF_SOH);
                s.pkt->seq = (unsigned char)sequence;
                s.pkt->cmpl = (unsigned char)(255 - sequence);
                errors = -1;
                c = XF_NAK;
            }
        }
        if (c == XF_NAK) {
            if (sealed != s.crcmode)
                xsealblock(s.pkt, n, s.crcmode);
            sealed = s.crcmode;
            xputblock(s.s.cpp, s.pkt, n, s.crcmode);
            s.s.cpp->Flush();
            s.s.set(XF_ERRORS, "%d", ++errors);
        } else if (c == XF_NOBYTE) {
            s.s.set(XF_ERRORS, "%d", ++errors);
            s.s.set(XF_LASTMSG, "Timed Out");
        }
        if (acked) {
            s.s.set(XF_SEQUENCE, "%d", sequence);
            s.s.set(XF_LASTMSG, "%s", "");
            if (s.batch)
                s.s.set(XF_BYTES, "%u", s.bytes);
            else
                s.s.set(XF_BYTES, "%u of %u bytes", s.bytes, s.size);
            s.s.set(XF_PKTCOUNT, "%lu", ++pktcount);
            if (s.batch)
                s.s.set(XF_PKTSIZE, s.bigpkt ? "1024" : "128");
        }
        if (c == XF_NAK && ahead.crcmode < 0 && !s.endofile) {
            int next = xnextsize(s, n);
            ahead.got = xfillblock(&ahead.pkt, next, s.file);
            if (ahead.got)
                xsealblock(&ahead.pkt, next, s.crcmode);
            ahead.crcmode = s.crcmode;
        }
        s.s.showTime(s.start, s.bytes, false);
        if (xf_abort) {
            s.s.sendCans();
            s.finished = s.batch;
            return;
        }
    } while (errors < kErrorLimit && !s.endofile);
}

void ybuildheader(xpacket *pkt, const char *name, uint32_t size, long mtime, unsigned mode)
{
    pkt->soh = XF_SOH;
    pkt->seq = 0;
    pkt->cmpl = 0xff;
    memset(pkt->data, 0, 128);
    if (*name)
        snprintf((char *)pkt->data, 128, "%s%c%u %lo %o", name, 0, size, (unsigned long)mtime, mode);
}

bool ybatch::next(xfsession &s, char *filename, xpacket *pkt, const char *direction)
{
    const auto &files = s.files();
    snprintf(filename, 260, "%s", index < files.size() ? files[index].c_str() : "");
    index++;
    char line[260] = "";
    bool more = *filename && xfLineName(filename, line);
    struct stat st {};
    if (!more || stat(filename, &st) != 0)
        st = {};
    size = (uint32_t)st.st_size;
    ybuildheader(pkt, line, size, (long)st.st_mtime, (unsigned)st.st_mode);
    s.set(XF_DIRECTION, "%s", direction);
    s.set(XF_FILE, "%s", line);
    s.set(XF_FILECOUNT, "%lu", (unsigned long)index);
    s.set(XF_SIZE, "%u", size);
    s.set(XF_BYTES, "0");
    s.set(XF_CHECKMODE, "CRC");
    s.set(XF_PKTSIZE, "128");
    s.set(XF_PKTCOUNT, "0");
    s.set(XF_ERRORS, "0");
    s.set(XF_LASTMSG, "Sending File Header...");
    s.set(XF_SEQUENCE, "0");
    s.set(XF_TIME, "0 seconds");
    s.set(XF_RATE, "0 bytes/second");
    return more;
}

int ysendheader(xfsession &s, xpacket *pkt, int request, long start)
{
    int cancount = 0, errors = 0;
    bool sent = false;
    while (!xf_abort) {
        int c = s.getRXC(6);
        s.set(XF_TIME, "%ld seconds", xfElapsed(start));
        if (c == XF_ACK)
            return 1;
        if (c == XF_CAN) {
            if (++cancount == 2) {
                s.receiverCancelled();
                return 0;
            }
            continue;
        }
        cancount = 0;
        // Time-outs, other bytes and requests for block 0 again count, so
        // that a receiver that never takes the header ends the batch.
        bool first = c == request && !sent;
        if (c == XF_NOBYTE)
            s.message("Timed Out");
        if (!first && ++errors >= kErrorLimit) {
            if (c != XF_NOBYTE)
                s.message("FATAL: File header not acknowledged");
            break;
        }
        s.set(XF_ERRORS, "%d", errors);
        if (c == request) {
            s.message("Resending Header...");
            sent = true;
            xsendblock(s.cpp, pkt, 128, 1);
        }
    }
    s.sendCans();
    return 0;
}

bool ysendbatch(xfsession &s, char *filename, xpacket *pkt, int request, const char *direction,
                const std::function<bool(FILE *, uint32_t size, long start)> &sendfile)
{
    ybatch batch;
    for (;;) {
        bool more = batch.next(s, filename, pkt, direction);
        long start = xfNow();
        if (!ysendheader(s, pkt, request, start) || !more)
            return !more && s.filesDone() == (int)s.files().size();
        FILE *f = fopen(filename, "rb");
        if (!f) {
            s.message("FATAL: Couldn't read file!");
            return false;
        }
        bool goOn = sendfile(f, batch.size, start);
        fclose(f);
        if (!goOn)
            return false;
    }
}

namespace {

// A block 0's name (up to its first NUL) and size (the number after it;
// none or 0 is unknown, 0xFFFFFFFF).  False when the size is 4 GiB or more,
// which the 32-bit count cannot hold.
bool yparseheader(const xpacket &pkt, int n, char *name, uint32_t *size)
{
    const char *d = (const char *)pkt.data;
    size_t len = strnlen(d, (size_t)n);
    snprintf(name, 260, "%.*s", (int)(len < 259 ? len : 259), d);
    unsigned long long v = 0;
    for (int i = (int)len + 1; i < n && d[i] >= '0' && d[i] <= '9' && v < 0xffffffffULL; i++)
        v = v * 10 + (unsigned)(d[i] - '0');
    *size = v ? (uint32_t)v : 0xffffffffu;
    return v < 0xffffffffULL;
}

// How long the line must stay quiet behind an EOT for it to count.
constexpr long kEotQuietMs = 50;
// When a line that was delivering a block counts as quiet (see quietMs).
constexpr long kQuietChars = 64;
constexpr long kQuietMinMs = 250;
constexpr long kNetQuietMinMs = 1000;

// Where the block receiver is in the bytes of a block.
enum class rxstate {
    start,       // waiting for SOH, STX, EOT or CAN
    sequence,    // the block number
    complement,  // 255 - the block number, which vouches for it
    data,        // the data bytes
    crchigh,     // the CRC's first byte
    check,       // the checksum, or the CRC's second byte
    cancel,      // a CAN came: a second one ends the transfer
    eot,         // an EOT came and was NAKed: a second one ends the file
    resync,      // the block is lost: request it again
};

struct xrun {
    xreceiver &r;
    xfsession &s;
    rxstate state = rxstate::start;
    int count = 0, errors = 0, crcmode = 1, firstpacket = 0;
    int anygood = 0;
    int sequence, nak, rcvtimeout = 3;
    // Nothing but a block start has come since the line was quiet or a
    // block ended: only then can an EOT be the sender's.
    bool atBlockStart = true;
    // The sender waits for the next request: it goes out once nothing is
    // pending, not after a quiet rcvtimeout.
    bool askNow = false;
    unsigned long pktcount = 0;
    uint32_t bytes = 0, size = 0xffffffffu;
    long start = xfNow();
    xpacket pkt{};

    explicit xrun(xreceiver &rr)
        : r(rr), s(rr.s), sequence(rr.batch ? 0 : 1), nak(rr.streaming ? 'G' : 'C')
    {
    }

    int get(int timeout) { return s.getRXC(timeout); }
    void send(int c) { s.cpp->TXC((char)c); }
    void msg(const char *text) { s.message(text); }

    // A sender puts a block on the line in one piece, so a line that goes
    // quiet in the middle of one has lost the rest: kQuietChars character
    // times at the line's speed, but never less than kQuietMinMs, which
    // covers the scheduling of a loaded machine, a pty or a USB adapter,
    // or kNetQuietMinMs on a network line, which may hold bytes back for a
    // retransmission.
    long quietMs() const
    {
        return xfCharTimes(s.cpp, kQuietChars, s.cpp->IsTty() ? kQuietMinMs : kNetQuietMinMs);
    }
    // The next byte: inside a block, or while hunting through the body of
    // one whose start was lost, only as long as the line stays busy; else
    // the protocol's wait for the sender's answer.
    int next()
    {
        bool inBlock = state == rxstate::start ? !atBlockStart
                                               : state != rxstate::cancel && state != rxstate::eot;
        return inBlock ? s.getRXCms(quietMs()) : get(rcvtimeout);
    }
    // Swallows what is left of a bad block, until the line is quiet.
    void drain()
    {
        while (s.getRXCms(quietMs()) != XF_NOBYTE)
            ;
    }
    void abort(const char *text)
    {
        msg(text);
        xf_abort = 1;
        state = rxstate::resync;
    }

    void request()
    {
        if (!anygood && crcmode && errors == 3 && !r.streaming) {
            crcmode = 0;
            rcvtimeout = 10;
            nak = XF_NAK;
            s.set(XF_CHECKMODE, "Check Sum");
        }
        state = rxstate::start;
        count = 0;
        atBlockStart = true;
        send(nak);
        s.set(XF_ERRORS, "%d", ++errors);
        msg(nak == 'C' && !r.streaming ? "'C' NAK" : "NAK");
        s.showTime(start, bytes, true);
    }

    void handle(int c)
    {
        int b = c & 0xff;
        switch (state) {
        case rxstate::start:
            if (c == XF_CAN) {
                msg("Got a CAN...");
                state = rxstate::cancel;
            } else if (c == XF_EOT && atBlockStart) {
                msg("Got an EOT...");
                send(XF_NAK);
                state = rxstate::eot;
            } else if (c == XF_SOH || (c == XF_STX && (r.bigpkt || r.batch))) {
                pkt.soh = (unsigned char)c;
                s.set(XF_PKTSIZE, c == XF_STX ? "1024" : "128");
                msg("");
                state = rxstate::sequence;
            } else {
                atBlockStart = false;  // hunting through bytes that start nothing
            }
            break;
        case rxstate::sequence:
            pkt.seq = (unsigned char)b;
            state = rxstate::complement;
            break;
        case rxstate::complement:
            // A number its complement does not confirm is a bad block, not
            // a block out of sequence.
            if (b != 255 - pkt.seq)
                badblock("SEQ doesn't match CMPL");
            else if ((pkt.seq + 1) % 256 == sequence)
                duplicate();
            else if (pkt.seq == sequence)
                state = rxstate::data;
            else
                outofsequence();
            break;
        case rxstate::data:
            pkt.data[count++] = (unsigned char)b;
            if (count == blocksize())
                state = crcmode ? rxstate::crchigh : rxstate::check;
            break;
        case rxstate::crchigh:
            pkt.csum2 = (unsigned char)b;
            state = rxstate::check;
            break;
        case rxstate::check:
            pkt.csum = (unsigned char)b;
            check();
            break;
        case rxstate::cancel:
            if (c == XF_CAN) {
                msg("CANCELLED BY SENDER");
                xfPeerCancelled();
                xf_abort = 1;
            }
            state = rxstate::resync;
            break;
        case rxstate::eot:
            if (c == XF_EOT && lone())
                secondeot();
            else
                state = rxstate::resync;
            break;
        case rxstate::resync:
            break;
        }
    }

    int blocksize() const { return pkt.soh == XF_STX ? 1024 : 128; }

    // An EOT is the sender's only when the line stays quiet behind it; an
    // 0x04 inside a block is followed by the rest of the block.  The second
    // EOT, which ends the file, is checked so; a first one taken wrongly
    // only makes the next byte ask for the block again.
    bool lone()
    {
        long since = xfNow();
        for (long left = kEotQuietMs; left > 0; left = kEotQuietMs - (xfNow() - since))
            if (s.cpp->RXFilling() || s.cpp->WaitRX((int)left))
                return false;
        return !s.cpp->RXFilling();
    }

    // A block in error: the sender is asked again once the line is quiet;
    // a streaming sender cannot resend, so the file and the batch fail.
    void badblock(const char *text)
    {
        if (r.streaming) {
            s.set(XF_LASTMSG, "ABORT: %s", text);
            xf_abort = 1;
        } else {
            msg(text);
            drain();
        }
        state = rxstate::resync;
    }

    void duplicate()
    {
        msg("ACK for duplicate packet.");
        drain();
        send(XF_ACK);
        count = 0;
        state = rxstate::start;
        atBlockStart = true;
    }

    void outofsequence()
    {
        msg("ABORT: Out of sequence...");
        drain();
        s.sendCans();
        xf_abort = 1;
        state = rxstate::resync;
    }

    // Writes n bytes of the block through to the file, so that a full disk
    // shows at this block and not only when the file is closed.  A write of
    // nothing (a block past the announced size) counts as failed.
    bool store(size_t n)
    {
        return fwrite(pkt.data, n, 1, r.file.fp()) == 1 && fflush(r.file.fp()) == 0;
    }

    void check()
    {
        int n = blocksize();
        if (crcmode) {
            if (doCRC((char *)pkt.data, (unsigned short)n) != pkt.csum2 * 256 + pkt.csum) {
                badblock("CRC Failure.");
                return;
            }
        } else {
            unsigned char sum = 0;
            for (int i = 0; i < n; i++)
                sum = (unsigned char)(sum + pkt.data[i]);
            if (sum != pkt.csum) {
                badblock("Checksum Failure.");
                return;
            }
        }
        if (!r.batch && !firstpacket) {
            // The chosen file is created only now, so a transfer that never
            // started leaves an existing file as it was.
            firstpacket = 1;
            nak = XF_NAK;
            rcvtimeout = 10;
            if (!createOutput())
                return;
        }
        anygood = 1;
        atBlockStart = true;
        if (!r.streaming)
            send(XF_ACK);
        sequence = (sequence + 1) % 256;
        msg("");
        errors = 0;
        s.set(XF_ERRORS, "0");
        if (r.batch)
            batchblock(n);
        else
            xmodemblock(n);
    }

    // XModem's chosen file; false (the transfer cancelled) when it cannot be made.
    bool createOutput()
    {
        if (r.file.create(AT_FDCWD, r.output))
            return true;
        msg("FATAL: Couldn't open file!");
        s.sendCans();
        xf_abort = 1;
        state = rxstate::resync;
        return false;
    }

    void xmodemblock(int n)
    {
        if (!store((size_t)n)) {
            abort("ABORT: Error writing file... ");
            return;
        }
        bytes += (uint32_t)n;
        s.set(XF_PKTCOUNT, "%lu", ++pktcount);
        s.set(XF_BYTES, "%u", bytes);
        s.set(XF_SEQUENCE, "%d", sequence);
        s.showTime(start, bytes, true);
        count = 0;
        state = rxstate::start;
    }

    void batchblock(int n)
    {
        state = rxstate::start;
        count = 0;
        s.set(XF_PKTCOUNT, "%lu", ++pktcount);
        s.set(XF_SEQUENCE, "%d", sequence);
        s.showTime(start, bytes, true);
        if (!firstpacket && sequence == 1)
            header(n);
        else
            datablock(n);
    }

    void header(int n)
    {
        bool fits = yparseheader(pkt, n, r.filename, &size);
        if (!*r.filename) {
            msg("END OF TRANSMISSION");
            r.ended = true;
            xf_abort = 1;
            return;
        }
        if (!fits) {
            s.set(XF_LASTMSG, "FATAL: %s is 4 GiB or larger, too large to receive", r.filename);
            s.sendCans();
            xf_abort = 1;
            return;
        }
        char bare[260];
        s.set(XF_FILE, "%s", r.filename);
        r.file = s.recvFile(r.filename, bare);
        if (!r.file) {
            s.set(XF_LASTMSG, "FATAL: Couldn't open %s", r.filename);
            s.sendCans();
            xf_abort = 1;
            return;
        }
        s.set(XF_FILECOUNT, "%d", ++r.begun);
        s.set(XF_SIZE, "%lld", size == 0xffffffffu ? -1LL : (long long)size);
        s.set(XF_BYTES, "0");
        s.set(XF_CHECKMODE, "CRC");
        s.set(XF_PKTSIZE, "128");
        s.set(XF_PKTCOUNT, "0");
        s.set(XF_ERRORS, "0");
        msg("");
        s.set(XF_SEQUENCE, "0");
        s.set(XF_TIME, "0 seconds");
        s.set(XF_RATE, "0 bytes/second");
        pktcount = 0;
        start = xfNow();
        askNow = true;
    }

    void datablock(int n)
    {
        if (!firstpacket) {
            firstpacket = 1;
            nak = XF_NAK;
            rcvtimeout = 10;
        }
        // The announced size bounds the file: the sender's filling is dropped.
        uint32_t w = (uint32_t)n;
        if ((uint32_t)(size - bytes) < w)
            w = size - bytes;
        if (!r.file || !store(w)) {
            msg("ABORT: Error writing file... ");
            xf_abort = 1;
            return;
        }
        bytes += w;
        s.set(XF_BYTES, "%u", bytes);
    }

    void secondeot()
    {
        // A file counts once it is closed whole: all of an announced size.
        if (r.batch && r.file && size != 0xffffffffu && bytes != size) {
            s.set(XF_LASTMSG, "ABORT: The file ended at %u of %u bytes", bytes, size);
            xf_abort = 1;
            state = rxstate::resync;
            return;
        }
        // A sender with an empty file sends its EOTs before any block.
        if (!r.batch && !r.file && !createOutput())
            return;
        // A repeated last EOT (our ACK was lost) finds no file open.
        bool open = (bool)r.file;
        if (open && !r.file.complete()) {
            abort("ABORT: Error writing file... ");
            return;
        }
        if (!r.batch) {
            msg("END OF TRANSMISSION");
            send(XF_ACK);
            r.ended = true;
            xf_abort = 1;
            state = rxstate::resync;
            return;
        }
        msg("END OF FILE");
        send(XF_ACK);
        state = rxstate::start;
        count = 0;
        sequence = 0;
        s.set(XF_SEQUENCE, "0");
        if (open)
            s.fileDone();
        askNow = true;
        bytes = 0;
        pktcount = 0;
        crcmode = 1;
        firstpacket = 0;
        nak = r.streaming ? 'G' : 'C';
        rcvtimeout = 3;
    }
};

}  // namespace

void xrecvloop(xreceiver &r)
{
    xrun x(r);
    int c = XF_NOBYTE;
    for (;;) {
        if (c == XF_NOBYTE) {
            x.request();
            c = x.get(x.rcvtimeout);
        } else {
            x.handle(c);
            bool ask = x.askNow && !x.s.cpp->RXFilling();
            x.askNow = false;
            c = x.state == rxstate::resync || ask ? XF_NOBYTE : x.next();
        }
        if (xf_abort || x.errors >= kErrorLimit)
            break;
    }
    if (x.state != rxstate::cancel && x.state != rxstate::eot)
        x.s.sendCans();
    r.file.stop();
}

namespace {

// What the two batch receivers differ in.
struct yvariant {
    const char *title, *caption, *direction;
    xforder line;
};
constexpr yvariant kYModem{"YModem Receive Directory", "YModem", "RECEIVE", XF_FLOW_THEN_FORMAT};
constexpr yvariant kYModemG{"YModem-G Receive Directory", "YModem-G", "RECEIVE YMODEM-G BATCH",
                            XF_FORMAT_ONLY};

}  // namespace

xfoutcome yrecvbatch(HAB hab, HWND owner, comport *cpp, const xfunattended *u, bool streaming)
{
    // Each keeps its own directory and name between transfers.
    static char path[2][260], filename[2][260];
    const yvariant &v = streaming ? kYModemG : kYModem;
    xfsession s(hab, owner, cpp, u);
    if (!s.chooseDir(path[streaming], v.title) ||
        !s.start({13, "Failed to create YModem Dialog.", v.caption, v.line}))
        return s.finish(false);
    s.set(XF_DIRECTION, "%s", v.direction);
    xreceiver r{s, 1, true, streaming, nullptr, filename[streaming]};
    xrecvloop(r);
    return s.finish(r.ended && s.filesDone() == r.begun);
}
