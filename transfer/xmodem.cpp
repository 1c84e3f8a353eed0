// XModem and XModem-1K: one file, 128- or 1024-byte blocks, checksum or
// CRC as the receiver asks.
#include "transfer/transfer.h"

#include "transfer/xblock.h"

#include <fcntl.h>
#include <sys/stat.h>

// Each entry point lets the session choose the file, starts the dialog, sets up the transfer state
// and hands it to a shared block loop. Every return goes through finish, which turns success or
// failure into the outcome. Send and receive share the static name buffer, so two transfers at
// once would overwrite each other's name.
static char xmodem_filename[260] = "*.*";
static xpacket xpkt;

static const xfdialog kDialog{12, "Failed to create XModem Dialog.", "XModem", XF_FORMAT_THEN_FLOW};

static void show_start(xfsession &s, const char *direction, int n)
{
    s.set(XF_DIRECTION, "%s", direction);
    s.set(XF_FILE, "%s", xmodem_filename);
    s.set(XF_PKTSIZE, "%d bytes", n);
    s.set(XF_PKTCOUNT, "0");
    s.set(XF_ERRORS, "0");
    s.set(XF_SEQUENCE, "1");
    s.set(XF_TIME, "0 seconds");
    s.set(XF_RATE, "0 bytes/second");
}

xfoutcome XModemSend(HAB hab, HWND hwndOwner, comport *cpp, int bigpkt, const xfunattended *u)
{
    xfsession s(hab, hwndOwner, cpp, u);
    if (!s.chooseFiles(bigpkt ? "XModem-1K Send" : "XModem Send", FDS_OPEN_DIALOG | FDS_CENTER,
                       xmodem_filename))
        return s.finish(false);
    FILE *f = fopen(xmodem_filename, "rb");
    if (!f) {
        s.refuse("Couldn't open file for XModem Send!", "XModem");
        return s.finish(false);
    }
    struct stat st;
    // If fstat fails, the size is 0 and the send still goes on.
    uint32_t size = fstat(fileno(f), &st) == 0 ? (uint32_t)st.st_size : 0;
    // The file is already open here, so a failed start has to close it before returning.
    if (!s.start(kDialog)) {
        fclose(f);
        return s.finish(false);
    }
    int n = bigpkt ? 1024 : 128;
    show_start(s, "SEND", n);
    s.set(XF_BYTES, "0 of %u bytes", size);
    s.set(XF_CHECKMODE, "Check Sum");
    s.message("Starting...");

    xsender x{s, f, &xpkt, false, bigpkt ? 1 : 0, 0, size, xfNow()};
    // The first block is filled before the loop runs. Numbering starts at 1, and cmpl is its
    // complement: 255 - 1 = 254 = 0xfe.
    xfillblock(&xpkt, n, f);
    xpkt.soh = (unsigned char)(bigpkt ? XF_STX : XF_SOH);
    xpkt.seq = 1;
    xpkt.cmpl = 0xfe;
    xsendloop(x);
    fclose(f);
    // The end of transmission goes out only if the loop reached the end of the file; otherwise eot
    // is not called and the send counts as failed.
    bool ok = x.endofile && s.eot();
    if (ok)
        s.fileDone();
    return s.finish(ok);
}

xfoutcome XModemRecv(HAB hab, HWND hwndOwner, comport *cpp, int bigpkt, const xfunattended *u)
{
    xfsession s(hab, hwndOwner, cpp, u);
    if (!s.chooseFiles(bigpkt ? "XModem-1K Receive" : "XModem Receive",
                       FDS_SAVEAS_DIALOG | FDS_ENABLEFILELB | FDS_CENTER, xmodem_filename))
        return s.finish(false);
    // Checked before start, so an unusable name is refused before the transfer begins.
    if (!xfrecvfile::usable(AT_FDCWD, xmodem_filename)) {
        s.refuse("Couldn't open file for XModem Receive!", "XModem");
        return s.finish(false);
    }
    if (!s.start(kDialog))
        return s.finish(false);
    show_start(s, "RECEIVE", bigpkt ? 1024 : 128);
    s.set(XF_BYTES, "0");
    s.set(XF_CHECKMODE, "CRC");
    s.message("");

    xreceiver r{s, bigpkt, false, false, xmodem_filename, nullptr};
    xrecvloop(r);
    if (r.ended)
        s.fileDone();
    return s.finish(r.ended);
}
