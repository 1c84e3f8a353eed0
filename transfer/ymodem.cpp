// YModem batch: a block 0 with name and size before every file, CRC-16,
// 1024-byte blocks while the file allows.
#include "transfer/transfer.h"

#include "transfer/xblock.h"

static char ymodem_filename[260] = "*.*";
static xpacket ypkt;

// An empty file gets no data block, since a receiver cannot tell a block of
// SUB filling from content when the announced size is 0: the receiver's
// request for data is answered with the end of the file.
static void yemptyfile(xfsession &s, xsender &x)
{
    int c = XF_NOBYTE;
    for (int i = 0; i < 10 && !xf_abort && c != 'C' && c != XF_NAK; i++)
        c = s.getRXC(6);
    x.endofile = c == 'C' || c == XF_NAK;
}

xfoutcome YModemSend(HAB hab, HWND hwndOwner, comport *cpp, const xfunattended *u)
{
    xfsession s(hab, hwndOwner, cpp, u);
    if (!s.chooseFiles("YModem Send", FDS_OPEN_DIALOG | FDS_MULTIPLESEL | FDS_CENTER,
                       ymodem_filename) ||
        !s.start({13, "Failed to create YModem Dialog.", "YModem", XF_FLOW_THEN_FORMAT}))
        return s.finish(false);
    auto sendfile = [&](FILE *f, uint32_t size, long start) {
        int bigpkt = size >= 1024;
        s.set(XF_PKTSIZE, bigpkt ? "1024" : "128");
        xfillblock(&ypkt, bigpkt ? 1024 : 128, f);
        ypkt.soh = (unsigned char)(bigpkt ? XF_STX : XF_SOH);
        ypkt.seq = 1;
        ypkt.cmpl = 0xfe;
        xsender x{s, f, &ypkt, true, bigpkt, 1, size, start};
        if (size == 0)
            yemptyfile(s, x);
        else
            xsendloop(x);
        if (x.endofile && !xf_abort && s.eot())
            s.fileDone();
        return !x.finished && !xf_abort;
    };
    return s.finish(ysendbatch(s, ymodem_filename, &ypkt, 'C', "SEND", sendfile));
}

xfoutcome YModemRecv(HAB hab, HWND hwndOwner, comport *cpp, const xfunattended *u)
{
    return yrecvbatch(hab, hwndOwner, cpp, u, false);
}
