// XModem and XModem-1K: one file, 128- or 1024-byte blocks, checksum or
// CRC as the receiver asks.
#include "transfer/transfer.h"

#include "transfer/xblock.h"
#include "transfer/xfer.h"

#include <cstring>
#include <sys/stat.h>

static int xmodem_abort;
static char xmodem_filename[260] = "*.*";
static xpacket xpkt;

static int xgetRXC(HAB hab, comport *cpp, int timeout)
{
    return xfGetRXC(hab, cpp, timeout, &xmodem_abort);
}

static MRESULT XModemDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    return xfDlgProc(hwnd, msg, mp1, mp2, &xmodem_abort);
}

static void show_start(HWND dlg, const char *direction, int n)
{
    xfSetField(dlg, XF_DIRECTION, "%s", direction);
    xfSetField(dlg, XF_FILE, "%s", xmodem_filename);
    xfSetField(dlg, XF_PKTSIZE, "%d bytes", n);
    xfSetField(dlg, XF_PKTCOUNT, "0");
    xfSetField(dlg, XF_ERRORS, "0");
    xfSetField(dlg, XF_SEQUENCE, "1");
    xfSetField(dlg, XF_TIME, "0 seconds");
    xfSetField(dlg, XF_RATE, "0 bytes/second");
}

void XModemSend(HAB hab, HWND hwndOwner, comport *cpp, int bigpkt)
{
    FILEDLG fd;
    if (!xfFileDlg(hwndOwner, FDS_OPEN_DIALOG | FDS_CENTER,
                   bigpkt ? "XModem-1K Send" : "XModem Send", xmodem_filename, &fd))
        return;
    snprintf(xmodem_filename, sizeof xmodem_filename, "%s", fd.szFullFile);
    FILE *f = fopen(xmodem_filename, "rb");
    if (!f) {
        WinMessageBox(HWND_DESKTOP, hwndOwner, "Couldn't open file for XModem Send!", "XModem", 0,
                      MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    xmodem_abort = 0;
    struct stat st;
    uint32_t size = stat(xmodem_filename, &st) == 0 ? (uint32_t)st.st_size : 0;
    HWND dlg = xfOpenDlg(hwndOwner, XModemDlgProc, 12, "Failed to create XModem Dialog.", "XModem");
    if (!dlg) {
        fclose(f);
        return;
    }
    int n = bigpkt ? 1024 : 128;
    show_start(dlg, "SEND", n);
    xfSetField(dlg, XF_BYTES, "0 of %u bytes", size);
    xfSetField(dlg, XF_CHECKMODE, "Check Sum");
    xfSetField(dlg, XF_LASTMSG, "Starting...");
    xfline line;
    xfForceLine(cpp, &line, XF_FORMAT_THEN_FLOW);

    xsender s{hab, cpp, dlg, &xmodem_abort, xgetRXC, f, &xpkt, false, bigpkt ? 1 : 0, 0, size,
              xfNow()};
    xfillblock(&xpkt, n, f);
    xpkt.soh = (unsigned char)(bigpkt ? XF_STX : XF_SOH);
    xpkt.seq = 1;
    xpkt.cmpl = 0xfe;
    xsendloop(s);
    fclose(f);
    if (s.endofile) {
        xfSetField(dlg, XF_LASTMSG, "End of Transmission");
        for (int i = 0; i < 2; i++) {
            cpp->TXC(XF_EOT);
            if (xgetRXC(hab, cpp, 6) == XF_ACK)
                break;
        }
    }
    xfEnding(hab, cpp, dlg, xgetRXC);
    xfRestoreLine(cpp, &line);
}

void XModemRecv(HAB hab, HWND hwndOwner, comport *cpp, int bigpkt)
{
    FILEDLG fd;
    if (!xfFileDlg(hwndOwner, FDS_SAVEAS_DIALOG | FDS_ENABLEFILELB | FDS_CENTER,
                   bigpkt ? "XModem-1K Receive" : "XModem Receive", xmodem_filename, &fd))
        return;
    snprintf(xmodem_filename, sizeof xmodem_filename, "%s", fd.szFullFile);
    FILE *f = fopen(xmodem_filename, "wb");
    if (!f) {
        WinMessageBox(HWND_DESKTOP, hwndOwner, "Couldn't open file for XModem Receive!", "XModem",
                      0, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    xmodem_abort = 0;
    HWND dlg = xfOpenDlg(hwndOwner, XModemDlgProc, 12, "Failed to create XModem Dialog.", "XModem");
    if (!dlg) {
        fclose(f);
        return;
    }
    show_start(dlg, "RECEIVE", bigpkt ? 1024 : 128);
    xfSetField(dlg, XF_BYTES, "0");
    xfSetField(dlg, XF_CHECKMODE, "CRC");
    xfSetField(dlg, XF_LASTMSG, "%s", "");
    xfline line;
    xfForceLine(cpp, &line, XF_FORMAT_THEN_FLOW);

    xreceiver r{hab, cpp, dlg, &xmodem_abort, xgetRXC, bigpkt, false, false, f, nullptr};
    xrecvloop(r);
    fclose(f);
    xfEnding(hab, cpp, dlg, xgetRXC);
    xfRestoreLine(cpp, &line);
}
