// YModem-G: YModem's blocks streamed without acknowledgements, for lines
// that are error-free by themselves; the line's flow control stays on.
#include "transfer/transfer.h"

#include "transfer/xblock.h"
#include "transfer/xfer.h"

static int ymodemg_abort;
static char ymodemg_filename[260] = "*.*";
static xpacket ygpkt;

static int yggetRXC(HAB hab, comport *cpp, int timeout)
{
    return xfGetRXC(hab, cpp, timeout, &ymodemg_abort);
}

static MRESULT YModemGDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    return xfDlgProc(hwnd, msg, mp1, mp2, &ymodemg_abort);
}

// Streams one file; the block size is decided one block ahead of the bytes
// counted, as receivers cut the file to the announced size anyway.
static void ygstream(HAB hab, comport *cpp, HWND dlg, FILE *f, uint32_t size, long start)
{
    int sequence = 0, bigpkt = 1;
    uint32_t bytes = 0;
    unsigned long pktcount = 0;
    for (;;) {
        sequence = (sequence + 1) % 256;
        xfSetField(dlg, XF_SEQUENCE, "%d", sequence);
        xfSetField(dlg, XF_LASTMSG, "%s", "");
        bytes += bigpkt ? 1024 : 128;
        xfSetField(dlg, XF_BYTES, "%u", bytes);
        xfSetField(dlg, XF_PKTCOUNT, "%lu", ++pktcount);
        bigpkt = bigpkt && (uint32_t)(size - bytes) >= 1024;
        xfSetField(dlg, XF_PKTSIZE, bigpkt ? "1024" : "128");
        int n = bigpkt ? 1024 : 128;
        if (xfillblock(&ygpkt, n, f) == 0)
            return;
        ygpkt.soh = (unsigned char)(bigpkt ? XF_STX : XF_SOH);
        ygpkt.seq = (unsigned char)sequence;
        ygpkt.cmpl = (unsigned char)(255 - sequence);
        xsendblock(cpp, &ygpkt, n, 1);
        xfShowTime(dlg, start, bytes, false);
        // Nothing is read while streaming; one message per block keeps the
        // window and its Stop button alive.
        xfPumpOne(hab, &ymodemg_abort);
        if (ymodemg_abort)
            return;
    }
}

void YModemGSend(HAB hab, HWND hwndOwner, comport *cpp)
{
    FILEDLG fd;
    if (!xfFileDlg(hwndOwner, FDS_OPEN_DIALOG | FDS_MULTIPLESEL | FDS_CENTER, "YModem-G Send",
                   ymodemg_filename, &fd))
        return;
    HWND dlg =
        xfOpenDlg(hwndOwner, YModemGDlgProc, 13, "Failed to create YModem Dialog.", "YModem-G");
    if (!dlg) {
        WinFreeFileDlgList(fd.papszFQFile);
        return;
    }
    xfline line;
    xfForceLine(cpp, &line, XF_FORMAT_ONLY);
    ymodemg_abort = 0;
    ybatch batch{&fd};
    for (;;) {
        bool more = batch.next(ymodemg_filename, &ygpkt, dlg, "SEND YMODEM-G BATCH");
        long start = xfNow();
        if (!ysendheader(hab, cpp, dlg, &ymodemg_abort, yggetRXC, &ygpkt, 'G', start) || !more)
            break;
        FILE *f = fopen(batch.real, "rb");
        if (!f) {
            xfSetField(dlg, XF_LASTMSG, "FATAL: Couldn't read file!");
            break;
        }
        while (!ymodemg_abort && yggetRXC(hab, cpp, 6) != 'G')
            ;
        if (!ymodemg_abort)
            ygstream(hab, cpp, dlg, f, batch.size, start);
        fclose(f);
        if (ymodemg_abort) {
            cpp->TXC(XF_CAN);
            cpp->TXC(XF_CAN);
            break;
        }
        xfSetField(dlg, XF_LASTMSG, "End of Transmission");
        for (int i = 0; i < 2; i++) {
            cpp->TXC(XF_EOT);
            if (yggetRXC(hab, cpp, 6) == XF_ACK)
                break;
        }
    }
    xfEnding(hab, cpp, dlg, yggetRXC);
    xfRestoreLine(cpp, &line);
    WinFreeFileDlgList(fd.papszFQFile);
}

void YModemGRecv(HAB hab, HWND hwndOwner, comport *cpp)
{
    static char path[260];
    if (!xfChooseDir(hwndOwner, path, "YModem-G Receive Directory"))
        return;
    ymodemg_abort = 0;
    HWND dlg =
        xfOpenDlg(hwndOwner, YModemGDlgProc, 13, "Failed to create YModem Dialog.", "YModem-G");
    if (!dlg)
        return;
    xfSetField(dlg, XF_DIRECTION, "RECEIVE YMODEM-G BATCH");
    xfline line;
    xfForceLine(cpp, &line, XF_FORMAT_ONLY);
    xreceiver r{hab, cpp, dlg, &ymodemg_abort, yggetRXC, 1, true, true, nullptr, ymodemg_filename};
    xrecvloop(r);
    xfEnding(hab, cpp, dlg, yggetRXC);
    xfRestoreLine(cpp, &line);
}
