#include "transfer/xblock.h"

#include "transfer/crc.h"
#include "transfer/xfer.h"

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

size_t xfillblock(xpacket *pkt, int n, FILE *f)
{
    memset(pkt->data, XF_SUB, (size_t)n);
    return fread(pkt->data, 1, (size_t)n, f);
}

void xsendblock(comport *cpp, xpacket *pkt, int n, int crcmode)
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
    cpp->TXC((char)pkt->soh);
    cpp->TXC((char)pkt->seq);
    cpp->TXC((char)pkt->cmpl);
    for (int i = 0; i < n; i++)
        cpp->TXC((char)pkt->data[i]);
    cpp->TXC((char)pkt->csum);
    if (crcmode)
        cpp->TXC((char)pkt->csum2);
}

void xsendloop(xsender &s)
{
    int sequence = 1, errors = 0, cancount = 0, firstpacket = 0;
    unsigned long pktcount = 0;
    int n = s.bigpkt ? 1024 : 128;
    do {
        int c = s.getRXC(s.hab, s.cpp, 6);
        if (c == 'C' && !firstpacket) {
            s.crcmode = 1;
            xfSetField(s.dlg, XF_CHECKMODE, "CRC");
            c = XF_NAK;
        }
        if (c == XF_CAN) {
            if (++cancount >= 2) {
                s.finished = s.batch;
                return;
            }
        } else {
            cancount = 0;
        }
        if (c == XF_ACK) {
            firstpacket = 1;
            sequence = (sequence + 1) % 256;
            xfSetField(s.dlg, XF_SEQUENCE, "%d", sequence);
            xfSetField(s.dlg, XF_LASTMSG, "%s", "");
            s.bytes += (uint32_t)n;
            if (s.batch)
                xfSetField(s.dlg, XF_BYTES, "%u", s.bytes);
            else
                xfSetField(s.dlg, XF_BYTES, "%u of %u bytes", s.bytes, s.size);
            xfSetField(s.dlg, XF_PKTCOUNT, "%lu", ++pktcount);
            if (s.batch) {
                if ((uint32_t)(s.size - s.bytes) < 1024)
                    s.bigpkt = 0;
                xfSetField(s.dlg, XF_PKTSIZE, s.bigpkt ? "1024" : "128");
                n = s.bigpkt ? 1024 : 128;
            }
            if (xfillblock(s.pkt, n, s.file) == 0) {
                s.endofile = 1;
            } else {
                s.pkt->soh = (unsigned char)(n == 1024 ? XF_STX : XF_SOH);
                s.pkt->seq = (unsigned char)sequence;
                s.pkt->cmpl = (unsigned char)(255 - sequence);
                errors = -1;
                c = XF_NAK;
            }
        }
        if (c == XF_NAK) {
            xfSetField(s.dlg, XF_ERRORS, "%d", ++errors);
            xsendblock(s.cpp, s.pkt, n, s.crcmode);
        } else if (c == XF_NOBYTE) {
            xfSetField(s.dlg, XF_ERRORS, "%d", ++errors);
            xfSetField(s.dlg, XF_LASTMSG, "Timed Out");
        }
        xfShowTime(s.dlg, s.start, s.bytes, false);
        if (*s.abort_flag) {
            s.cpp->TXC(XF_CAN);
            s.cpp->TXC(XF_CAN);
            s.finished = s.batch;
            return;
        }
    } while (errors < 10 && !s.endofile);
}

void ybuildheader(xpacket *pkt, const char *name, uint32_t size)
{
    pkt->soh = XF_SOH;
    pkt->seq = 0;
    pkt->cmpl = 0xff;
    memset(pkt->data, 0, 128);
    if (*name)
        snprintf((char *)pkt->data, 128, "%s%c%u", name, 0, size);
}

bool ybatch::next(char *filename, xpacket *pkt, HWND dlg, const char *direction)
{
    // A single choice may come back in szFullFile alone.
    const char *name = "";
    if (fd->ulFQFCount ? index < fd->ulFQFCount : index == 0)
        name = fd->ulFQFCount ? (*fd->papszFQFile)[index] : fd->szFullFile;
    index++;
    snprintf(filename, 260, "%s", name);
    char line[260] = "";
    real[0] = 0;
    if (*filename && !xfBatchName(filename, real, line))
        real[0] = 0;
    struct stat st;
    size = *real && stat(real, &st) == 0 ? (uint32_t)st.st_size : 0;
    ybuildheader(pkt, line, size);
    xfSetField(dlg, XF_DIRECTION, "%s", direction);
    xfSetField(dlg, XF_FILE, "%s", line);
    xfSetField(dlg, XF_FILECOUNT, "%lu", (unsigned long)index);
    xfSetField(dlg, XF_SIZE, "%u", size);
    xfSetField(dlg, XF_BYTES, "0");
    xfSetField(dlg, XF_CHECKMODE, "CRC");
    xfSetField(dlg, XF_PKTSIZE, "128");
    xfSetField(dlg, XF_PKTCOUNT, "0");
    xfSetField(dlg, XF_ERRORS, "0");
    xfSetField(dlg, XF_LASTMSG, "Sending File Header...");
    xfSetField(dlg, XF_SEQUENCE, "0");
    xfSetField(dlg, XF_TIME, "0 seconds");
    xfSetField(dlg, XF_RATE, "0 bytes/second");
    return *real != 0;
}

int ysendheader(HAB hab, comport *cpp, HWND dlg, int *abort_flag, xgetfn getRXC, xpacket *pkt,
                int request, long start)
{
    int cancount = 0;
    while (!*abort_flag) {
        int c = getRXC(hab, cpp, 6);
        xfSetField(dlg, XF_TIME, "%ld seconds", xfElapsed(start));
        if (c == XF_ACK)
            return 1;
        if (c == XF_CAN) {
            if (++cancount == 2) {
                xfSetField(dlg, XF_LASTMSG, "CANCELLED by Receiver");
                return 0;
            }
        } else if (c == request) {
            xfSetField(dlg, XF_LASTMSG, "Resending Header...");
            cancount = 0;
            xsendblock(cpp, pkt, 128, 1);
        } else {
            cancount = 0;
        }
    }
    cpp->TXC(XF_CAN);
    cpp->TXC(XF_CAN);
    return 0;
}

namespace {

// A block 0's name (up to its first NUL) and size (the number after it;
// none or 0 is unknown, 0xFFFFFFFF).
void yparseheader(const xpacket &pkt, int n, char *name, uint32_t *size)
{
    const char *d = (const char *)pkt.data;
    size_t len = strnlen(d, (size_t)n);
    snprintf(name, 260, "%.*s", (int)(len < 259 ? len : 259), d);
    long v = 0;
    if ((int)len + 1 < n) {
        char digits[32];
        snprintf(digits, sizeof digits, "%.*s", n - (int)len - 1, d + len + 1);
        v = atol(digits);
    }
    *size = v ? (uint32_t)v : 0xffffffffu;
}

struct xrun {
    xreceiver &r;
    int state = 0, count = 0, errors = 0, crcmode = 1, firstpacket = 0;
    int anygood = 0;
    int sequence, nak, rcvtimeout = 3;
    unsigned long pktcount = 0;
    uint32_t bytes = 0, size = 0xffffffffu;
    int filecount = 0;
    long start = xfNow();
    xpacket pkt{};

    explicit xrun(xreceiver &rr)
        : r(rr), sequence(rr.batch ? 0 : 1), nak(rr.streaming ? 'G' : 'C')
    {
    }

    int get(int timeout) { return r.getRXC(r.hab, r.cpp, timeout); }
    void send(int c) { r.cpp->TXC((char)c); }
    void msg(const char *text) { xfSetField(r.dlg, XF_LASTMSG, "%s", text); }
    void drain()
    {
        while (get(5) != XF_NOBYTE)
            ;
    }
    void closefile()
    {
        if (r.file)
            fclose(r.file);
        r.file = nullptr;
    }

    void request()
    {
        if (!anygood && crcmode && errors == 3 && !r.streaming) {
            crcmode = 0;
            rcvtimeout = 10;
            nak = XF_NAK;
            xfSetField(r.dlg, XF_CHECKMODE, "Check Sum");
        }
        state = 0;
        count = 0;
        send(nak);
        xfSetField(r.dlg, XF_ERRORS, "%d", ++errors);
        msg(nak == 'C' && !r.streaming ? "'C' NAK" : "NAK");
        xfShowTime(r.dlg, start, bytes, true);
    }

    void handle(int c)
    {
        int b = c & 0xff;
        switch (state) {
        case 0:
            if (c == XF_CAN) {
                msg("Got a CAN...");
                state = 6;
            } else if (c == XF_EOT) {
                msg("Got an EOT...");
                send(XF_NAK);
                state = 7;
            } else if (c == XF_SOH || (c == XF_STX && (r.bigpkt || r.batch))) {
                pkt.soh = (unsigned char)c;
                xfSetField(r.dlg, XF_PKTSIZE, c == XF_STX ? "1024" : "128");
                msg("");
                state = 1;
            }
            break;
        case 1:
            if ((b + 1) % 256 == sequence) {
                msg("ACK for duplicate packet.");
                drain();
                send(XF_ACK);
                count = 0;
                state = 0;
            } else if (b == sequence) {
                pkt.seq = (unsigned char)b;
                state = 2;
            } else {
                msg("ABORT: Out of sequence...");
                drain();
                send(XF_CAN);
                send(XF_CAN);
                *r.abort_flag = 1;
                state = 99;
            }
            break;
        case 2:
            if (b == 255 - pkt.seq) {
                state = 3;
            } else {
                msg("SEQ doesn't match CMPL");
                drain();
                state = 99;
            }
            break;
        case 3:
            pkt.data[count++] = (unsigned char)b;
            if (count == blocksize())
                state = crcmode ? 8 : 4;
            break;
        case 8:
            pkt.csum2 = (unsigned char)b;
            state = 4;
            break;
        case 4:
            pkt.csum = (unsigned char)b;
            check();
            break;
        case 6:
            if (c == XF_CAN) {
                msg("CANCELLED BY SENDER");
                *r.abort_flag = 1;
            }
            state = 99;
            break;
        case 7:
            if (c == XF_EOT)
                secondeot();
            else
                state = 99;
            break;
        }
    }

    int blocksize() const { return pkt.soh == XF_STX ? 1024 : 128; }

    // Writes n bytes of the block through to the file, so that a full disk
    // shows at this block and not only when the file is closed.  A write of
    // nothing (a block past the announced size) counts as failed.
    bool store(size_t n)
    {
        return fwrite(pkt.data, n, 1, r.file) == 1 && fflush(r.file) == 0;
    }

    void check()
    {
        int n = blocksize();
        if (crcmode) {
            if (doCRC((char *)pkt.data, (unsigned short)n) != pkt.csum2 * 256 + pkt.csum) {
                msg("CRC Failure.");
                drain();
                state = 99;
                return;
            }
        } else {
            unsigned char sum = 0;
            for (int i = 0; i < n; i++)
                sum = (unsigned char)(sum + pkt.data[i]);
            if (sum != pkt.csum) {
                msg("Checksum Failure.");
                drain();
                state = 99;
                return;
            }
        }
        if (!r.batch && !firstpacket) {
            firstpacket = 1;
            nak = XF_NAK;
            rcvtimeout = 10;
        }
        anygood = 1;
        if (!r.streaming)
            send(XF_ACK);
        sequence = (sequence + 1) % 256;
        msg("");
        errors = 0;
        xfSetField(r.dlg, XF_ERRORS, "0");
        if (r.batch)
            batchblock(n);
        else
            xmodemblock(n);
    }

    void xmodemblock(int n)
    {
        if (!store((size_t)n)) {
            msg("ABORT: Error writing file... ");
            *r.abort_flag = 1;
            state = 99;
            return;
        }
        bytes += (uint32_t)n;
        xfSetField(r.dlg, XF_PKTCOUNT, "%lu", ++pktcount);
        xfSetField(r.dlg, XF_BYTES, "%u", bytes);
        xfSetField(r.dlg, XF_SEQUENCE, "%d", sequence);
        xfShowTime(r.dlg, start, bytes, true);
        count = 0;
        state = 0;
    }

    void batchblock(int n)
    {
        state = 0;
        count = 0;
        xfSetField(r.dlg, XF_PKTCOUNT, "%lu", ++pktcount);
        xfSetField(r.dlg, XF_SEQUENCE, "%d", sequence);
        xfShowTime(r.dlg, start, bytes, true);
        if (!firstpacket && sequence == 1)
            header(n);
        else
            datablock(n);
    }

    void header(int n)
    {
        yparseheader(pkt, n, r.filename, &size);
        if (!*r.filename) {
            msg("END OF TRANSMISSION");
            *r.abort_flag = 1;
            return;
        }
        char bare[260];
        xfSetField(r.dlg, XF_FILE, "%s", r.filename);
        closefile();
        r.file = xfCreateRecvFile(r.filename, bare);
        if (!r.file) {
            xfSetField(r.dlg, XF_LASTMSG, "FATAL: Couldn't open %s", r.filename);
            send(XF_CAN);
            send(XF_CAN);
            *r.abort_flag = 1;
            return;
        }
        xfSetField(r.dlg, XF_FILECOUNT, "%d", ++filecount);
        xfSetField(r.dlg, XF_SIZE, "%d", (int)size);
        xfSetField(r.dlg, XF_BYTES, "0");
        xfSetField(r.dlg, XF_CHECKMODE, "CRC");
        xfSetField(r.dlg, XF_PKTSIZE, "128");
        xfSetField(r.dlg, XF_PKTCOUNT, "0");
        xfSetField(r.dlg, XF_ERRORS, "0");
        msg("");
        xfSetField(r.dlg, XF_SEQUENCE, "0");
        xfSetField(r.dlg, XF_TIME, "0 seconds");
        xfSetField(r.dlg, XF_RATE, "0 bytes/second");
        pktcount = 0;
        start = xfNow();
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
            *r.abort_flag = 1;
            return;
        }
        bytes += w;
        xfSetField(r.dlg, XF_BYTES, "%u", bytes);
    }

    void secondeot()
    {
        if (!r.batch) {
            msg("END OF TRANSMISSION");
            send(XF_ACK);
            *r.abort_flag = 1;
            state = 99;
            return;
        }
        msg("END OF FILE");
        send(XF_ACK);
        state = 0;
        count = 0;
        sequence = 0;
        xfSetField(r.dlg, XF_SEQUENCE, "0");
        bytes = 0;
        pktcount = 0;
        crcmode = 1;
        firstpacket = 0;
        nak = r.streaming ? 'G' : 'C';
        rcvtimeout = 3;
        closefile();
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
            c = x.state == 99 ? XF_NOBYTE : x.get(x.rcvtimeout);
        }
        if (*r.abort_flag || x.errors >= 10)
            break;
    }
    if (x.state != 6 && x.state != 7) {
        x.send(XF_CAN);
        x.send(XF_CAN);
    }
    if (r.batch)
        x.closefile();
}
