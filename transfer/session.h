// One transfer session, shared by every protocol module: choosing files
// (or taking them from the command line), the progress dialog and its Stop
// button, the abort flag, the receive wait, the forced line format, the
// end-of-transmission exchange, the ending signal and the outcome.
#pragma once

#include "platform/pm.h"
#include "port/comport.h"

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// ---- what a transfer reports ------------------------------------------------

// A peer's cancel counts as cancelled, like Stop: the transfer was ended on
// purpose, not by an error.
enum class xfresult { succeeded, failed, cancelled };

struct xfoutcome {
    xfresult result = xfresult::failed;
    int files = 0;                 // files that went through completely
    unsigned long long bytes = 0;  // of all files, the last one as far as it got
    std::string message;           // the last message the transfer showed
};

// A snapshot kept from the progress fields the protocol sets.
struct xfprogress {
    std::string file;               // current file name
    long long size = -1;            // its size when known
    unsigned long long bytes = 0;   // bytes of the current file so far
    std::string message;            // last message
};

// What the command line decides instead of the dialogs.  With it: no file or
// directory dialog, no progress dialog or any window, no beeps (the
// drain stays).
struct xfunattended {
    std::vector<std::string> files;  // send: files in order; XModem receive: the one output file
    std::string dir;                 // batch receive: where received files land
    std::function<void(const xfprogress &, bool event)> progress;  // event: file or message changed
    // Seconds of waiting without a byte from the peer (time-outs in a row)
    // that end the transfer as failed, where the protocol would wait on.
    int silence = 60;
};

// Cancels the running transfer as Stop does.  Async-signal-safe (Ctrl+C);
// a request made before the transfer starts cancels it at its first wait.
void xfCancel();

// ---- wire values and dialog fields ---------------------------------------------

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

// Progress dialog fields of templates 12, 13, 15 and 16.
enum {
    XF_FILE = 1000, XF_BYTES = 1001, XF_CHECKMODE = 1004, XF_PKTSIZE = 1005,
    XF_PKTCOUNT = 1006, XF_ERRORS = 1007, XF_LASTMSG = 1008, XF_SEQUENCE = 1009,
    XF_TIME = 1010, XF_RATE = 1011, XF_SIZE = 1012, XF_FILECOUNT = 1013,
    XF_DIRECTION = 1050, XF_STOP = 2,
};

// ---- waiting ------------------------------------------------------------------

// The running transfer's abort flag (one transfer runs at a time): set by
// Stop, xfCancel and WM_QUIT, and by a protocol that ends its transfer.
extern int xf_abort;

// The peer ended the running transfer with its cancel sequence.
void xfPeerCancelled();
// Why the running transfer was ended: Stop, xfCancel or WM_QUIT; the
// peer's cancel sequence.
bool xfStopped();
bool xfCancelledByPeer();

// What the receive waits report: a byte came, or a wait of ms ran out.
// Unattended, time-outs in a row adding up to the silence limit end the
// transfer.
extern long xf_silent;  // ms of silence since the peer was last heard
inline void xfHeard() { xf_silent = 0; }
void xfSilence(long ms);
// A wait of ms cut to what is left of the silence limit, so the transfer
// ends when the limit is reached rather than after a protocol's longer wait.
long xfWaitLimit(long ms);

// The port went away (hung up, device gone): the running transfer ends at
// once, as failed.  The receive waits call it.
void xfLineGone();

// Handles at most one waiting window message (removed and dispatched),
// after a pending xfCancel and the progress fields' catching up.  A
// waiting WM_QUIT is left queued, sets xf_abort and gives 1.
int xfPumpOne(HAB hab);

// The receive routine of the block protocols: a byte as RXC gives it
// (signed char widened), or XF_NOBYTE after timeout seconds, on Stop or on
// WM_QUIT.  A byte already waiting is returned even when xf_abort is set.
// Sleeps in the port's wait between polls, so waiting costs no processor
// time.  The window message handled before looking at the port is skipped
// for all but every 256th byte of a stream; a hung-up port ends the
// running transfer (xfLineGone).
int xfGetRXC(HAB hab, comport *cpp, int timeout);
// The same with the time-out in milliseconds, for the short waits that
// tell a line gone quiet in the middle of a block.
int xfGetRXCms(HAB hab, comport *cpp, long ms);
// Milliseconds that n characters take at the line's speed, but at least
// minMs: how long a line that was delivering bytes back to back must be
// quiet for them to have ended.
long xfCharTimes(comport *cpp, long n, long minMs);

// The progress dialog procedure: Stop (id 2) sets xf_abort and keeps the
// dialog; any other command dismisses it.
MRESULT xfDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// A start time (milliseconds of the monotonic clock) and the whole seconds
// elapsed since it.
long xfNow();
long xfElapsed(long start);

// ---- the user's choices --------------------------------------------------------

// Choices the sessions follow, from the program's own options.
struct xfprefs {
    bool beeps = true;        // the six double beeps that end an attended transfer
    bool upper_names = true;  // batch senders put names on the line upper-cased
};
extern xfprefs xf_prefs;

// The directory last chosen in a receive's directory dialog (getcwd after
// it), empty until then.
extern std::string xf_last_receive_dir;
// The next attended receive goes into dir without its directory dialog
// (a receive the host started); one receive only.
void xfReceiveInto(const std::string &dir);

// ---- line format ----------------------------------------------------------------

struct xfline {
    int word, parity, stop, flow;
    bool keepFlow;  // YModem-G and ZModem: flow control is left alone
    bool keepAll;   // Kermit copes with any line: nothing is forced
};
enum xforder { XF_FORMAT_THEN_FLOW, XF_FLOW_THEN_FORMAT, XF_FORMAT_ONLY, XF_LINE_AS_IS };

// Remembers the line settings and forces 8 data bits, no parity, the same
// stop bits and (unless XF_FORMAT_ONLY) no flow control; XF_LINE_AS_IS
// touches nothing.
void xfForceLine(comport *cpp, xfline *saved, xforder order);
// Puts back what xfForceLine remembered.
void xfRestoreLine(comport *cpp, const xfline *saved);

// ---- files --------------------------------------------------------------------

// The name a batch sender puts on the line: the bare name (after the last
// '/'), upper-cased unless xf_prefs says otherwise, into line (260).  0 when no bare name is left.
int xfLineName(const char *full, char *line);

// A file being received.  The data go into a new temporary file beside
// the name, so a file already there stays whole until the new one is:
// complete() gives the temporary the name, replacing what was there; an
// incomplete file (stop(), or the handle's end) keeps the name only where
// no file has it, and is otherwise removed.
class xfrecvfile {
public:
    xfrecvfile() = default;
    ~xfrecvfile() { stop(); }
    xfrecvfile(xfrecvfile &&o) noexcept { *this = std::move(o); }
    xfrecvfile &operator=(xfrecvfile &&o) noexcept;

    // Whether name (relative to dir, a descriptor or AT_FDCWD) may be
    // received into: a new name in a writable directory, or an existing
    // writable regular file that is neither a symbolic link nor one of
    // several hard links (writing there would reach a file elsewhere).
    static bool usable(int dir, const std::string &name);
    // Creates the temporary for name; false when name is not usable or the
    // temporary cannot be made.
    bool create(int dir, const std::string &name);

    FILE *fp() const { return fp_; }
    explicit operator bool() const { return fp_ != nullptr; }
    // The file is whole: false when its data did not all reach the disk
    // or it could not take the name (the temporary is then removed).
    bool complete();
    void stop();

private:
    FILE *fp_ = nullptr;
    int dir_ = -1;  // a descriptor of its own, or AT_FDCWD
    std::string name_, temp_;
};

// Creates a received file in the directory dir (a descriptor, or
// AT_FDCWD) under the last component of the name the peer sent (after its
// last '\', '/' or ':'), copied to bare (260 bytes).  Refuses names that
// are empty, "." or "..", or hold control characters, and what
// xfrecvfile::usable refuses.  A handle without a file on refusal or
// failure.
xfrecvfile xfCreateRecvFile(int dir, const char *sent, char *bare);

// Opens for reading the file of dir that a peer asks for by name: its last
// component, as for xfCreateRecvFile, naming a regular file that is not a
// symbolic link.  Null when refused or not there.
FILE *xfOpenSentName(int dir, const char *sent, char *bare);

// ---- the session ------------------------------------------------------------------

// What a module's progress dialog is.
struct xfdialog {
    ULONG templateId;
    const char *failText;  // shown when the dialog cannot be made
    const char *caption;
    xforder line;
};

class xfsession {
public:
    // u: the command line's choices, or null for the dialogs.
    xfsession(HAB hab, HWND owner, comport *cpp, const xfunattended *u);
    ~xfsession();
    xfsession(const xfsession &) = delete;
    xfsession &operator=(const xfsession &) = delete;

    HAB hab;
    comport *cpp;
    bool attended() const { return !u_; }

    // The files to send: the file dialog (title, flags, initial name from
    // and chosen name back into filename, the module's 260-byte buffer) or
    // the command line's list.  False when cancelled or empty.
    bool chooseFiles(const char *title, ULONG flags, char *filename);
    const std::vector<std::string> &files() const { return files_; }

    // The receive directory: the directory dialog (path: the module's
    // 260-byte buffer) or the command line's.  Received files are created
    // in it with recvFile.  False when cancelled or when it cannot be opened.
    bool chooseDir(char *path, const char *title);
    xfrecvfile recvFile(const char *sent, char *bare) { return xfCreateRecvFile(dir_, sent, bare); }
    // A file of that directory the peer asks for (xfOpenSentName).
    FILE *sendFile(const char *sent, char *bare) { return xfOpenSentName(dir_, sent, bare); }

    // Opens the progress dialog (none when unattended), clears the abort
    // flag and forces the line.  False when the dialog cannot be made (its
    // message box shown).
    bool start(const xfdialog &d);

    // A progress field, with printf formatting.  Fields reach the dialog at
    // most ten times a second and at the end, since every change costs a
    // repaint; the progress snapshot follows them at once.
    void set(ULONG id, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
    void message(const char *text) { set(XF_LASTMSG, "%s", text); }
    // Transfer Time as "%d seconds" (withUnit) or "%d", and, once a second
    // has passed, Transfer Rate "%d bytes/second" of bytes / elapsed.
    void showTime(long start, unsigned long bytes, bool withUnit);
    // A failure before the transfer began (a file that cannot be opened):
    // a message box when attended, the outcome's message either way.
    void refuse(const char *text, const char *caption);

    int getRXC(int timeout) { return xfGetRXC(hab, cpp, timeout); }
    int getRXCms(long ms) { return xfGetRXCms(hab, cpp, ms); }
    void sendCans();  // the two CANs that end a block transfer
    // A block sender's receiver sent its two CANs: said, and counted as
    // the peer's cancel.
    void receiverCancelled();
    // The end of a file of a block sender: "End of Transmission", then at
    // most two EOTs, each waited on for 6 s; true when one was ACKed.  Two
    // CANs instead end the transfer as the receiver's cancel.
    bool eot();

    // A file went through completely.
    void fileDone() { ++files_done_; }
    int filesDone() const { return files_done_; }

    // The ending: six double beeps (attended), the line drained until quiet
    // (for 2 s after a failure, a moment after success), the dialog closed,
    // the line restored.  ok: every file went through.
    xfoutcome finish(bool ok);

    // Pushes the fields to the dialog (force: now, else at most 10 a second).
    void show(bool force);
    // The peer has been silent for ms of time-outs in a row.
    void silence(long ms);
    // ms of silence left before the limit; ms itself when there is none.
    long silenceLeft(long ms) const;
    void lineGone();

private:
    void notify(bool event);

    const xfunattended *u_;
    HWND owner_;
    HWND dlg_ = 0;
    bool chosen_ = false;   // the files or directory were chosen
    bool started_ = false;
    bool ended_ = false;    // the protocol is over; finish() drains the line
    xfline line_{};
    int dir_;
    std::vector<std::string> files_;
    struct Field {
        ULONG id;
        std::string want, shown;
    };
    std::vector<Field> fields_;
    long shown_at_ = -1000;
    long notified_at_ = -1000;
    xfprogress prog_;
    unsigned long long done_bytes_ = 0;  // of the files before the current one
    int files_done_ = 0;
    std::string gave_up_;  // the message of the silence limit or the hang-up, once reached
};
