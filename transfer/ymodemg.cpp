// YModem-G: YModem's blocks streamed without acknowledgements, for lines
// that are error-free by themselves; the line's flow control stays on.
#include "transfer/transfer.h"

#include "transfer/xblock.h"

static char ymodemg_filename[260] = "*.*";
static xpacket ygpkt;

// A receiver that gives up (a bad block, its Stop) sends two CANs; they
// are looked for between blocks without waiting, as nothing else comes
// back while streaming.
static bool ygcancelled(xfsession &s, int &cancount)
{
    while (cancount < 2 && s.cpp->RXFilling())
        cancount = s.cpp->RXC() == XF_CAN ? cancount + 1 : 0;
    return cancount >= 2;
}

// Streams one file; the block size is decided one block ahead of the bytes
// counted, as receivers cut the file to the announced size anyway.
static void ygstream(xfsession &s, FILE *f, uint32_t size, long start)
{
    int sequence = 0, bigpkt = 1, cancount = 0;
    uint32_t bytes = 0;
    unsigned long pktcount = 0;
    for (;;) {
        sequence = (sequence + 1) % 256;
        s.set(XF_SEQUENCE, "%d", sequence);
        s.message("");
        bytes += bigpkt ? 1024 : 128;
        s.set(XF_BYTES, "%u", bytes);
        s.set(XF_PKTCOUNT, "%lu", ++pktcount);
        bigpkt = bigpkt && (uint32_t)(size - bytes) >= 1024;
        s.set(XF_PKTSIZE, bigpkt ? "1024" : "128");
        int n = bigpkt ? 1024 : 128;
        if (xfillblock(&ygpkt, n, f) == 0)
            return;
        ygpkt.soh = (unsigned char)(bigpkt ? XF_STX : XF_SOH);
        ygpkt.seq = (unsigned char)sequence;
        ygpkt.cmpl = (unsigned char)(255 - sequence);
        xsendblock(s.cpp, &ygpkt, n, 1);
        s.showTime(start, bytes, false);
        // One message per block keeps the window and its Stop button alive.
        xfPumpOne(s.hab);
        if (ygcancelled(s, cancount)) {
            s.receiverCancelled();
            xf_abort = 1;
        }
        if (xf_abort)
            return;
    }
}

// The receiver's G that starts the stream; other bytes and time-outs are
// waited through kErrorLimit times.
static bool ygrequest(xfsession &s)
{
    for (int i = 0; i < kErrorLimit && !xf_abort; i++) {
        int c = s.getRXC(6);
        if (c == 'G')
            return true;
        if (c == XF_NOBYTE)
            s.message("Timed Out");
    }
    return false;
}

xfoutcome YModemGSend(HAB hab, HWND hwndOwner, comport *cpp, const xfunattended *u)
{
    xfsession s(hab, hwndOwner, cpp, u);
    if (!s.chooseFiles("YModem-G Send", FDS_OPEN_DIALOG | FDS_MULTIPLESEL | FDS_CENTER,
                       ymodemg_filename) ||
        !s.start({13, "Failed to create YModem Dialog.", "YModem-G", XF_FORMAT_ONLY}))
        return s.finish(false);
    // The receiver answers the end-of-batch block with its two closing
    // CANs, which end that header phase as they would any other.
    auto sendfile = [&](FILE *f, uint32_t size, long start) {
        bool asked = ygrequest(s);
        if (asked)
            ygstream(s, f, size, start);
        if (!asked || xf_abort) {
            s.sendCans();
            return false;
        }
        if (s.eot())
            s.fileDone();
        return !xf_abort;
    };
    return s.finish(ysendbatch(s, ymodemg_filename, &ygpkt, 'G', "SEND YMODEM-G BATCH", sendfile));
}

xfoutcome YModemGRecv(HAB hab, HWND hwndOwner, comport *cpp, const xfunattended *u)
{
    return yrecvbatch(hab, hwndOwner, cpp, u, true);
}
