// SEALink: 128-byte XModem blocks numbered from block 0 (the file
// header), acknowledged by three-byte packets that carry the block number,
// so that up to six blocks are on the line before the first is
// acknowledged.  The end of a batch is an EOT where a header would come.
#include "transfer/transfer.h"

#include "transfer/crc.h"
#include "transfer/xblock.h"

#include <cstring>
#include <sys/stat.h>

namespace {

char sealink_filename[260] = "*.*";

constexpr int kBlock = 128;
constexpr int kWindow = 6;      // blocks sent and not yet acknowledged, at most
constexpr int kNameMax = 16;    // characters of the header's name field
constexpr int kRequest = 'C';   // the receiver's request for CRC-16 blocks
constexpr int kSendWait = 6;    // seconds the sender waits for a response
constexpr int kInBlockWait = 2; // seconds between the bytes of one block
constexpr long kEotQuietMs = 50;

const xfdialog kDialog{15, "Failed to create SEALink Dialog.", "SEALink", XF_FLOW_THEN_FORMAT};

void put32(unsigned char *p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = (unsigned char)(v >> (8 * i));
}

unsigned char checksum(const unsigned char *data)
{
    unsigned char sum = 0;
    for (int i = 0; i < kBlock; i++)
        sum = (unsigned char)(sum + data[i]);
    return sum;
}

uint32_t get32(const unsigned char *p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24;
}

// Block 0: size, time stamp and name in the header layout; the sending
// program's name and the overdrive flag stay zero.
void buildheader(xpacket *pkt, uint32_t size, uint32_t mtime, const char *name)
{
    pkt->soh = XF_SOH;
    pkt->seq = 0;
    pkt->cmpl = 0xff;
    memset(pkt->data, 0, kBlock);
    put32(pkt->data, size);
    put32(pkt->data + 4, mtime);
    memcpy(pkt->data + 8, name, strnlen(name, kNameMax));
}

// ---- sending ------------------------------------------------------------------

// What the sender reads: a response packet, two CANs, or nothing.
enum class reply { ack, nak, cancel, timeout };
struct response {
    reply kind;
    int number = 0;
    int byte = 0;  // ACK, NAK or C
};

// sgetPKT: a response packet, read byte by byte.
response sgetPKT(xfsession &s, int timeout)
{
    enum class step { start, onecan, number, complement } at = step::start;
    int byte = 0, number = 0;
    for (;;) {
        int c = s.getRXC(timeout);
        if (c == XF_NOBYTE)
            return {reply::timeout};
        c &= 0xff;
        bool responseByte = c == XF_ACK || c == XF_NAK || c == kRequest;
        switch (at) {
        case step::start:
        case step::onecan:
            if (responseByte) {
                byte = c;
                at = step::number;
            } else if (c == XF_CAN) {
                if (at == step::onecan)
                    return {reply::cancel};
                at = step::onecan;
            } else {
                at = step::start;
            }
            break;
        case step::number:
            number = c;
            at = step::complement;
            break;
        case step::complement:
            if (c == 255 - number)
                return {byte == XF_ACK ? reply::ack : reply::nak, number, byte};
            at = step::start;
            break;
        }
    }
}

// One block of the sender's window and the file bytes it carries.
struct slot {
    xpacket pkt;
    uint32_t len;
};

// The sender of one file (or of the end of the batch): the ring of blocks
// on the line, filled from the file as acknowledgements free it.
struct ssender {
    xfsession &s;
    FILE *file;    // null for the end of the batch
    long start = xfNow();
    slot ring[kWindow]{};
    int nextentry = 0, nextack = 0, window = 0;
    int next = 0;  // the number of the next block built
    int errors = 0, crcmode = 0, firstpacket = 0;
    bool endofile = false, readfailed = false, headerSent = false;
    unsigned long pktcount = 0;
    uint32_t bytes = 0;

    int sequence() const { return (next + 255) % 256; }  // the newest block built

    void put(uint32_t len)
    {
        ring[nextentry].len = len;
        nextentry = (nextentry + 1) % kWindow;
        window++;
        next = (next + 1) % 256;
    }

    // The place of block n in the window from its oldest block, or -1.
    int find(int n) const
    {
        for (int p = 0; p < window; p++)
            if (ring[(nextack + p) % kWindow].pkt.seq == n)
                return p;
        return -1;
    }

    // The oldest n blocks are acknowledged.
    void release(int n)
    {
        for (int p = 0; p < n; p++) {
            bytes += ring[nextack].len;
            nextack = (nextack + 1) % kWindow;
        }
        window -= n;
        pktcount += (unsigned long)n;
    }

    // New blocks go out until the window is full or the file is read.
    void fill()
    {
        while (window < kWindow && !endofile) {
            xpacket &pkt = ring[nextentry].pkt;
            memset(pkt.data, 0, kBlock);
            size_t got = fread(pkt.data, 1, kBlock, file);
            if (got == 0) {
                endofile = true;
                readfailed = ferror(file) != 0;
                break;
            }
            pkt.soh = XF_SOH;
            pkt.seq = (unsigned char)next;
            pkt.cmpl = (unsigned char)(255 - next);
            xsendblock(s.cpp, &pkt, kBlock, crcmode);
            put((uint32_t)got);
        }
    }

    void acknowledged(int n)
    {
        int p = find(n);
        if (p < 0) {
            // A late or repeated acknowledgement of what is already done.
            s.set(XF_LASTMSG, "ACK(%d): Sequence number not in the window!", n);
            return;
        }
        release(p + 1);
        progress();
    }

    // A NAK for block n asks for the window again from n; a NAK for the
    // block after the window says everything in it arrived.
    void nakked(int n)
    {
        s.set(XF_ERRORS, "%d", headerSent ? ++errors : errors);
        if (n == next && window > 0) {
            release(window);
            progress();
            return;
        }
        int p = find(n);
        if (p < 0) {
            s.set(XF_LASTMSG, "NAK(%d): Sequence number not in the window!", n);
            return;
        }
        release(p);
        for (int i = 0; i < window; i++)
            xsendblock(s.cpp, &ring[(nextack + i) % kWindow].pkt, kBlock, crcmode);
        headerSent = true;
    }

    // Blocks were acknowledged: the errors counted are those in a row.
    void progress()
    {
        errors = 0;
        s.set(XF_ERRORS, "0");
        s.set(XF_SEQUENCE, "%d", sequence());
        s.message("");
        s.set(XF_BYTES, "%u", bytes);
        s.set(XF_PKTCOUNT, "%lu", pktcount);
        if (next != 1)
            firstpacket = 1;
        fill();
    }

    // The window loop of one file: block 0 waits in the window for the
    // receiver's first request; its ACK opens the window.  True when every
    // block was acknowledged.
    bool blocks()
    {
        for (;;) {
            response r = sgetPKT(s, kSendWait);
            if (r.byte == kRequest && !firstpacket && !crcmode) {
                crcmode = 1;
                s.set(XF_CHECKMODE, "CRC");
            }
            switch (r.kind) {
            case reply::cancel:
                s.receiverCancelled();
                xf_abort = 1;
                break;
            case reply::ack:
                acknowledged(r.number);
                break;
            case reply::nak:
                nakked(r.number);
                break;
            case reply::timeout:
                s.set(XF_ERRORS, "%d", ++errors);
                s.message("Timed Out");
                break;
            }
            s.showTime(start, bytes, false);
            if (readfailed) {
                s.message("ABORT: Error reading file...");
                xf_abort = 1;
            }
            if (errors >= kErrorLimit)
                s.message("FATAL: Too many errors");
            if (xf_abort || errors >= kErrorLimit)
                return false;
            if (endofile && window == 0)
                return true;
        }
    }

    // The end of the file: EOTs until the receiver acknowledges one with
    // the number it expects next; its NAK of the first is the rule.
    bool eot()
    {
        s.message("End of Transmission");
        bool resend = true;
        for (int tries = 0; tries < kErrorLimit && !xf_abort; tries++) {
            if (resend)
                s.cpp->TXC(XF_EOT);
            response r = sgetPKT(s, kSendWait);
            if (r.kind == reply::cancel) {
                s.receiverCancelled();
                return false;
            }
            if (r.kind == reply::ack && r.number == next)
                return true;
            // A late ACK of a block is no answer to the EOT.
            resend = r.kind != reply::ack;
        }
        if (!xf_abort)
            s.message("FATAL: The EOT was not acknowledged");
        return false;
    }
};

// One pass of the batch: the file (or, with an empty name, the end of the
// batch) through the window, then the EOT exchange.  False ends the batch.
bool sendone(xfsession &s, const char *path, int filecount)
{
    char line[260] = "";
    FILE *f = nullptr;
    struct stat st {};
    if (*path) {
        f = fopen(path, "rb");
        if (!f || fstat(fileno(f), &st) != 0 || !xfLineName(path, line) || st.st_size >= 0xffffffffLL) {
            if (f)
                fclose(f);
            s.message(f ? "FATAL: The file is too large for SEALink" : "Failed opening file!");
            xf_abort = 1;
            return false;
        }
        s.set(XF_FILECOUNT, "%d", filecount);
        s.set(XF_SIZE, "%u", (uint32_t)st.st_size);
        s.set(XF_DIRECTION, "SEND");
        s.set(XF_FILE, "%s", line);
        s.set(XF_BYTES, "0");
        s.set(XF_CHECKMODE, "Check Sum");
        s.set(XF_PKTSIZE, "128");
        s.set(XF_PKTCOUNT, "0");
        s.set(XF_ERRORS, "0");
        s.message("Starting...");
        s.set(XF_SEQUENCE, "1");
        s.set(XF_TIME, "0 seconds");
        s.set(XF_RATE, "0 bytes/second");
    }
    ssender x{s, f};
    if (f) {
        buildheader(&x.ring[0].pkt, (uint32_t)st.st_size, (uint32_t)st.st_mtime, line);
        x.put(0);  // sent when the receiver first asks for block 0
    } else {
        x.endofile = true;
    }
    bool whole = (!f || x.blocks()) && x.eot();
    if (f)
        fclose(f);
    if (xf_abort || !whole) {
        s.sendCans();
        return false;
    }
    if (f)
        s.fileDone();
    return true;
}

// ---- receiving ------------------------------------------------------------------

// Where the receiver is in the bytes from the sender.
enum class rstate {
    start,       // waiting for SOH, EOT or CAN
    number,      // the block number
    complement,  // 255 - the number, which vouches for it
    data,        // the 128 data bytes
    crchigh,     // the CRC's first byte
    check,       // the checksum, or the CRC's second byte
    skip,        // the rest of a block not taken
    cancel,      // a CAN came: a second one ends the transfer
    eot,         // an EOT came and was NAKed: a second one ends the file
    resync,      // request the expected block again
};

struct sreceiver {
    xfsession &s;
    char *filename;  // the name block 0 announced (260)
    rstate state = rstate::start;
    int sequence = 0;  // the block expected next
    int count = 0, errors = 0, crcmode = 1, nak = kRequest, rcvtimeout = 3;
    bool header = false;      // block 0 of this file was taken
    bool firstpacket = false; // a data block of this file was taken
    bool heard = false;       // a block start came for this file
    // Nothing but a block start has come since a request or a whole block:
    // only there can an EOT or a CAN be the sender's.
    bool atBlockStart = true;
    bool nakPending = false;  // the expected block has been asked for
    bool askNow = false;      // the sender waits: ask without a quiet wait
    unsigned long pktcount = 0;
    uint32_t bytes = 0, size = 0xffffffffu;
    int filecount = 0;
    long start = xfNow();
    xpacket pkt{};
    xfrecvfile file{};
    bool ended = false;  // the batch ended as the protocol ends it

    void respond(int byte, int n)
    {
        s.cpp->TXC((char)byte);
        s.cpp->TXC((char)n);
        s.cpp->TXC((char)(255 - n));
    }

    int wait() const
    {
        bool inBlock = state != rstate::start && state != rstate::cancel && state != rstate::eot;
        return inBlock ? kInBlockWait : rcvtimeout;
    }

    // Asks for the expected block (after a time-out or a lost sync).
    void request()
    {
        if (!heard && crcmode && errors == 3) {
            crcmode = 0;
            rcvtimeout = 10;
            nak = XF_NAK;
            s.set(XF_CHECKMODE, "Check Sum");
        }
        state = rstate::start;
        count = 0;
        atBlockStart = true;
        if (!askNow)
            while (s.getRXC(1) != XF_NOBYTE)
                ;
        askNow = false;
        respond(nak, sequence);
        nakPending = true;
        s.set(XF_ERRORS, "%d", ++errors);
        s.message(nak == kRequest ? "'C' NAK" : "NAK");
        s.showTime(start, bytes, true);
    }

    // The expected block is asked for at once, not after the line is quiet.
    void nakExpected()
    {
        respond(nak, sequence);
        nakPending = true;
        s.set(XF_ERRORS, "%d", ++errors);
    }

    void handle(int c)
    {
        int b = c & 0xff;
        switch (state) {
        case rstate::start:
            if (b == XF_CAN && atBlockStart) {
                s.message("Got a CAN...");
                state = rstate::cancel;
            } else if (b == XF_EOT && atBlockStart) {
                s.message("Got an EOT...");
                respond(XF_NAK, sequence);
                state = rstate::eot;
            } else if (b == XF_SOH) {
                heard = true;
                state = rstate::number;
            } else {
                atBlockStart = false;  // hunting through bytes that start nothing
            }
            break;
        case rstate::number:
            pkt.seq = (unsigned char)b;
            state = rstate::complement;
            break;
        case rstate::complement:
            complement(b);
            break;
        case rstate::data:
            pkt.data[count++] = (unsigned char)b;
            if (count == kBlock)
                state = crcmode ? rstate::crchigh : rstate::check;
            break;
        case rstate::crchigh:
            pkt.csum2 = (unsigned char)b;
            state = rstate::check;
            break;
        case rstate::check:
            pkt.csum = (unsigned char)b;
            check();
            break;
        case rstate::skip:
            if (--count == 0)
                skipped();
            break;
        case rstate::cancel:
            if (b == XF_CAN) {
                s.message("CANCELLED BY SENDER");
                xfPeerCancelled();
                xf_abort = 1;
            } else {
                state = rstate::resync;
            }
            break;
        case rstate::eot:
            if (b == XF_EOT && quiet())
                endoffile();
            else
                state = rstate::resync;
            break;
        case rstate::resync:
            break;
        }
    }

    // A number its complement does not confirm: no block starts here.
    void complement(int b)
    {
        if (b != 255 - pkt.seq) {
            s.message("SEQ doesn't match CMPL");
            state = rstate::start;
            atBlockStart = false;
            return;
        }
        int ahead = (pkt.seq - sequence + 256) % 256;
        if (ahead == 0) {
            count = 0;
            state = rstate::data;
            return;
        }
        if (ahead < kWindow) {
            // A block went missing: the sender goes back to it.
            s.message("Packet out of sequence!");
            if (!nakPending)
                nakExpected();
        } else {
            s.message("Packet already received!");
        }
        count = kBlock + (crcmode ? 2 : 1);
        state = rstate::skip;
    }

    // The rest of a block not taken has gone by.  A repeated block means
    // the sender missed an acknowledgement: the newest block held is
    // acknowledged again.
    void skipped()
    {
        state = rstate::start;
        atBlockStart = true;
        if ((pkt.seq - sequence + 256) % 256 >= kWindow && (header || firstpacket)) {
            s.message("ACK for duplicate packet.");
            respond(XF_ACK, (sequence + 255) % 256);
        }
    }

    // An EOT is the sender's only when the line stays quiet behind it.
    bool quiet()
    {
        long since = xfNow();
        for (long left = kEotQuietMs; left > 0; left = kEotQuietMs - (xfNow() - since))
            if (s.cpp->RXFilling() || s.cpp->WaitRX((int)left))
                return false;
        return !s.cpp->RXFilling();
    }

    void check()
    {
        state = rstate::start;
        count = 0;
        if (crcmode ? doCRC((char *)pkt.data, kBlock) != pkt.csum2 * 256 + pkt.csum
                    : checksum(pkt.data) != pkt.csum) {
            s.message(crcmode ? "CRC Failure." : "Checksum Failure.");
            atBlockStart = false;  // a byte lost in the block moves the next one
            nakExpected();
            return;
        }
        atBlockStart = true;
        nakPending = false;
        respond(XF_ACK, sequence);
        sequence = (sequence + 1) % 256;
        s.message("ACK");
        errors = 0;
        s.set(XF_ERRORS, "0");
        s.set(XF_PKTCOUNT, "%lu", ++pktcount);
        s.set(XF_SEQUENCE, "%d", sequence);
        s.showTime(start, bytes, true);
        if (!header)
            takeheader();
        else
            datablock();
    }

    void fail(const char *text)
    {
        s.message(text);
        xf_abort = 1;
        state = rstate::resync;
    }

    void takeheader()
    {
        header = true;
        size = get32(pkt.data);
        if (size == 0)
            size = 0xffffffffu;
        const char *name = (const char *)pkt.data + 8;
        snprintf(filename, 260, "%.*s", (int)strnlen(name, kNameMax), name);
        if (!*filename) {
            ended = true;
            fail("END OF TRANSMISSION");
            return;
        }
        s.set(XF_FILE, "%s", filename);
        char bare[260];
        file = s.recvFile(filename, bare);
        if (!file) {
            s.set(XF_LASTMSG, "FATAL: Couldn't open %s", filename);
            xf_abort = 1;
            state = rstate::resync;
            return;
        }
        s.set(XF_FILECOUNT, "%d", ++filecount);
        s.set(XF_SIZE, "%lld", size == 0xffffffffu ? -1LL : (long long)size);
        s.set(XF_BYTES, "0");
        s.set(XF_CHECKMODE, crcmode ? "CRC" : "Check Sum");
        s.set(XF_PKTSIZE, "128");
        s.set(XF_PKTCOUNT, "0");
        s.set(XF_ERRORS, "0");
        s.set(XF_SEQUENCE, "1");
        s.set(XF_TIME, "0 seconds");
        s.set(XF_RATE, "0 bytes/second");
        pktcount = 0;
        start = xfNow();
    }

    void datablock()
    {
        if (!firstpacket) {
            firstpacket = true;
            nak = XF_NAK;
            rcvtimeout = 10;
        }
        // The announced size bounds the file: the last block's filling is
        // dropped, and a block past it is the sender's error.
        uint32_t w = kBlock;
        if (size != 0xffffffffu && size - bytes < w)
            w = size - bytes;
        if (w == 0) {
            fail("ABORT: More data than the header announced");
            return;
        }
        if (fwrite(pkt.data, w, 1, file.fp()) != 1 || fflush(file.fp()) != 0) {
            fail("ABORT: Error writing file...");
            return;
        }
        bytes += w;
        s.set(XF_BYTES, "%u", bytes);
    }

    // The second EOT: the file is whole, or (where a header was expected)
    // the batch is.
    void endoffile()
    {
        if (header && size != 0xffffffffu && bytes != size) {
            s.set(XF_LASTMSG, "ABORT: The file ended at %u of %u bytes", bytes, size);
            xf_abort = 1;
            state = rstate::resync;
            return;
        }
        s.message("END OF FILE");
        respond(XF_ACK, sequence);
        if (file && !file.complete()) {
            fail("ABORT: Error writing file...");
            return;
        }
        if (!header) {
            ended = true;
            fail("END OF TRANSMISSION");
            return;
        }
        s.fileDone();
        state = rstate::start;
        count = 0;
        sequence = 0;
        s.set(XF_SEQUENCE, "0");
        bytes = 0;
        pktcount = 0;
        crcmode = 1;
        errors = 0;
        header = firstpacket = heard = false;
        nak = kRequest;
        rcvtimeout = 3;
        askNow = true;
    }

    void run()
    {
        int c = XF_NOBYTE;
        for (;;) {
            if (c == XF_NOBYTE) {
                request();
                c = s.getRXC(rcvtimeout);
            } else {
                handle(c);
                askNow = askNow && !s.cpp->RXFilling();
                c = state == rstate::resync || askNow ? XF_NOBYTE : s.getRXC(wait());
            }
            if (xf_abort || errors >= kErrorLimit)
                break;
        }
        if (!xfCancelledByPeer())
            s.sendCans();
        file.stop();
    }
};

}  // namespace

xfoutcome SEALinkSend(HAB hab, HWND hwndOwner, comport *cpp, const xfunattended *u)
{
    xfsession s(hab, hwndOwner, cpp, u);
    if (!s.chooseFiles("SEALink Send", FDS_OPEN_DIALOG | FDS_MULTIPLESEL | FDS_CENTER,
                       sealink_filename) ||
        !s.start(kDialog))
        return s.finish(false);
    const auto &files = s.files();
    bool ok = true;
    for (size_t i = 0; ok && i <= files.size(); i++)
        ok = sendone(s, i < files.size() ? files[i].c_str() : "", (int)i + 1);
    return s.finish(ok && s.filesDone() == (int)files.size());
}

xfoutcome SEALinkRecv(HAB hab, HWND hwndOwner, comport *cpp, const xfunattended *u)
{
    static char path[260];
    xfsession s(hab, hwndOwner, cpp, u);
    if (!s.chooseDir(path, "SEALink Receive Directory") || !s.start(kDialog))
        return s.finish(false);
    s.set(XF_DIRECTION, "RECEIVE");
    sreceiver r{s, sealink_filename};
    r.run();
    return s.finish(r.ended && s.filesDone() == r.filecount);
}
