// What the transfer modules share: waiting for a byte while the window stays
// alive, the progress dialog, the forced line format, choosing files and
// directories, creating received files safely, and the ending signal.
// Every module keeps its own abort flag, receive routine and dialog procedure
// and hands them to these helpers.
#pragma once

#include "platform/pm.h"
#include "port/comport.h"

#include <cstdio>
#include <ctime>

// A receive routine's result when no byte came (time-out, Stop, WM_QUIT).
constexpr int XF_NOBYTE = 999;

// Control characters of the block protocols.
constexpr int XF_SOH = 0x01;
constexpr int XF_STX = 0x02;
constexpr int XF_EOT = 0x04;
constexpr int XF_ACK = 0x06;
constexpr int XF_NAK = 0x15;
constexpr int XF_CAN = 0x18;
constexpr int XF_SUB = 0x1a;

// Progress dialog fields of templates 12, 13 and 15.
enum {
    XF_FILE = 1000, XF_BYTES = 1001, XF_CHECKMODE = 1004, XF_PKTSIZE = 1005,
    XF_PKTCOUNT = 1006, XF_ERRORS = 1007, XF_LASTMSG = 1008, XF_SEQUENCE = 1009,
    XF_TIME = 1010, XF_RATE = 1011, XF_SIZE = 1012, XF_FILECOUNT = 1013,
    XF_DIRECTION = 1050, XF_STOP = 2,
};

// ---- waiting --------------------------------------------------------------

// Handles at most one waiting window message (removed and dispatched).
// A waiting WM_QUIT is left queued, sets *abort_flag and gives 1.
int xfPumpOne(HAB hab, int *abort_flag);

// The receive routine every module wraps with its own abort flag: a byte as
// RXC gives it (signed char widened), or XF_NOBYTE after timeout seconds,
// on Stop or on WM_QUIT.  A byte already waiting is returned even when the
// flag is set.  Sleeps in the port's wait between polls, so waiting costs
// no processor time.
int xfGetRXC(HAB hab, comport *cpp, int timeout, int *abort_flag);

// ---- progress dialog -------------------------------------------------------

// The dialog procedure of every module: Stop (id 2) sets *abort_flag and
// keeps the dialog; any other command dismisses it.
MRESULT xfDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2, int *abort_flag);

// Loads the modeless progress dialog; on failure shows failText/caption in
// a message box and gives 0.  The previous transfer's (hidden) dialog is
// destroyed first.
HWND xfOpenDlg(HWND owner, PFNWP proc, ULONG templateId, const char *failText,
               const char *caption);
// Closes it as the modules do at the end (WM_COMMAND 999).
void xfCloseDlg(HWND dlg);

// WinSetDlgItemText with printf formatting.
void xfSetField(HWND dlg, ULONG id, const char *fmt, ...) __attribute__((format(printf, 3, 4)));

// A start time (milliseconds of the monotonic clock) and the whole seconds
// elapsed since it.
long xfNow();
long xfElapsed(long start);

// Transfer Time as "%d seconds" (withUnit) or "%d", and, once a second has
// passed, Transfer Rate "%d bytes/second" of bytes / elapsed.
void xfShowTime(HWND dlg, long start, unsigned long bytes, bool withUnit);

// ---- line format ----------------------------------------------------------

struct xfline {
    int word, parity, stop, flow;
    bool keepFlow;  // YModem-G: flow control is left alone
};
enum xforder { XF_FORMAT_THEN_FLOW, XF_FLOW_THEN_FORMAT, XF_FORMAT_ONLY };

// Remembers the line settings and forces 8 data bits, no parity, the same
// stop bits and (unless XF_FORMAT_ONLY) no flow control.
void xfForceLine(comport *cpp, xfline *saved, xforder order);
// Puts back what xfForceLine remembered.
void xfRestoreLine(comport *cpp, const xfline *saved);

// ---- choosing files --------------------------------------------------------

// Runs the file dialog (HWND_DESKTOP parent, size 328, the given flags,
// title, OK button "Transfer", initial name from filename).  1 when the user
// chose (DID_OK and FDS_SUCCESSFUL); fd then holds the choice, and a
// multiple selection's list must be released with WinFreeFileDlgList.
int xfFileDlg(HWND owner, ULONG flags, const char *title, const char *filename, FILEDLG *fd);

// The receive directory: getDirectory with path (260 bytes, kept by the
// caller between transfers), title and OK button "Transfer".  0 when
// cancelled; otherwise the chosen directory is current.
int xfChooseDir(HWND owner, char *path, const char *title);

// Prepares one name of a batch send: its directory becomes current; real
// gets the bare name as the file system spells it (to open), line the same
// upper-cased (to send).  Both 260 bytes.  0 when no bare name is left.
int xfBatchName(const char *full, char *real, char *line);

// Creates a received file in the current directory under the last component
// of the name the peer sent (after its last '\', '/' or ':'), copied to bare
// (260 bytes).  Refuses names that are empty, "." or "..", or hold control
// characters, and never follows a symbolic link or opens anything but a
// regular file; an existing regular file is replaced.  NULL on refusal or
// failure.
FILE *xfCreateRecvFile(const char *sent, char *bare);

// ---- ending ----------------------------------------------------------------

// The end of every transfer: wait pointer, six double beeps, drain the line
// with the module's receive routine (2 s time-outs until no byte), arrow
// pointer, progress dialog closed.  The caller then restores the line.
void xfEnding(HAB hab, comport *cpp, HWND dlg, int (*getRXC)(HAB, comport *, int));
