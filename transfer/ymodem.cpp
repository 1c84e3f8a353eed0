// YModem batch: a block 0 with name and size before every file, CRC-16,
// 1024-byte blocks while the file allows.
#include "transfer/transfer.h"

#include "transfer/xblock.h"
#include "transfer/xfer.h"

static int ymodem_abort;
static char ymodem_filename[260] = "*.*";
static xpacket ypkt;

static int ygetRXC(HAB hab, comport *cpp, int timeout)
{
    return xfGetRXC(hab, cpp, timeout, &ymodem_abort);
}

static MRESULT YModemDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    return xfDlgProc(hwnd, msg, mp1, mp2, &ymodem_abort);
}

// An empty file gets no data block, since a receiver cannot tell a block of
// SUB filling from content when the announced size is 0: the receiver's
// request for data is answered with the end of the file.
static void yemptyfile(HAB hab, comport *cpp, xsender &s)
{
    int c = XF_NOBYTE;
    for (int i = 0; i < 10 && !ymodem_abort && c != 'C' && c != XF_NAK; i++)
        c = ygetRXC(hab, cpp, 6);
    s.endofile = c == 'C' || c == XF_NAK;
}

void YModemSend(HAB hab, HWND hwndOwner, comport *cpp)
{
    FILEDLG fd;
    if (!xfFileDlg(hwndOwner, FDS_OPEN_DIALOG | FDS_MULTIPLESEL | FDS_CENTER, "YModem Send",
                   ymodem_filename, &fd))
        return;
    HWND dlg = xfOpenDlg(hwndOwner, YModemDlgProc, 13, "Failed to create YModem Dialog.", "YModem");
    if (!dlg) {
        WinFreeFileDlgList(fd.papszFQFile);
        return;
    }
    xfline line;
    xfForceLine(cpp, &line, XF_FLOW_THEN_FORMAT);
    ymodem_abort = 0;
    ybatch batch{&fd};
    for (;;) {
        bool more = batch.next(ymodem_filename, &ypkt, dlg, "SEND");
        long start = xfNow();
        if (!ysendheader(hab, cpp, dlg, &ymodem_abort, ygetRXC, &ypkt, 'C', start) || !more)
            break;
        FILE *f = fopen(batch.real, "rb");
        if (!f) {
            xfSetField(dlg, XF_LASTMSG, "FATAL: Couldn't read file!");
            break;
        }
        int bigpkt = batch.size >= 1024;
        xfSetField(dlg, XF_PKTSIZE, bigpkt ? "1024" : "128");
        xfillblock(&ypkt, bigpkt ? 1024 : 128, f);
        ypkt.soh = (unsigned char)(bigpkt ? XF_STX : XF_SOH);
        ypkt.seq = 1;
        ypkt.cmpl = 0xfe;
        xsender s{hab, cpp, dlg, &ymodem_abort, ygetRXC, f, &ypkt, true, bigpkt, 1, batch.size,
                  start};
        if (batch.size == 0)
            yemptyfile(hab, cpp, s);
        else
            xsendloop(s);
        if (s.endofile && !ymodem_abort) {
            xfSetField(dlg, XF_LASTMSG, "End of Transmission");
            for (int i = 0; i < 2; i++) {
                cpp->TXC(XF_EOT);
                if (ygetRXC(hab, cpp, 6) == XF_ACK)
                    break;
            }
        }
        fclose(f);
        if (s.finished || ymodem_abort)
            break;
    }
    xfEnding(hab, cpp, dlg, ygetRXC);
    xfRestoreLine(cpp, &line);
    WinFreeFileDlgList(fd.papszFQFile);
}

void YModemRecv(HAB hab, HWND hwndOwner, comport *cpp)
{
    static char path[260];
    if (!xfChooseDir(hwndOwner, path, "YModem Receive Directory"))
        return;
    ymodem_abort = 0;
    HWND dlg = xfOpenDlg(hwndOwner, YModemDlgProc, 13, "Failed to create YModem Dialog.", "YModem");
    if (!dlg)
        return;
    xfSetField(dlg, XF_DIRECTION, "RECEIVE");
    xfline line;
    xfForceLine(cpp, &line, XF_FLOW_THEN_FORMAT);
    xreceiver r{hab, cpp, dlg, &ymodem_abort, ygetRXC, 1, true, false, nullptr, ymodem_filename};
    xrecvloop(r);
    xfEnding(hab, cpp, dlg, ygetRXC);
    xfRestoreLine(cpp, &line);
}
