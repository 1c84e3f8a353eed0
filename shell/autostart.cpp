/*
 * Holds back received bytes that may begin a transfer request, and turns a finished request into a
 * receive. feed() adds each doubtful byte to the held ones and asks could_begin() about them; when
 * the answer is no, bytes go to the screen from the front until the rest fits again. tick_end()
 * frees a start that has stalled. autostart() then puts the request back into the port and sends
 * the same command as the Receive menu.
 */
#include "shell/autostart.h"

#include "resources/ids.h"
#include "shell/conf.h"
#include "shell/corvane.h"
#include "shell/files.h"
#include "transfer/session.h"

#include <cstring>

namespace {

// The literal is in two pieces because B00 are hex digits too and would otherwise be read as part
// of the \x18 escape. The request is six characters long.
const char kZRequest[] = "**\x18" "B00";

}  // namespace

// Whether bytes are the start (or, in *complete, the whole) of a request.
bool request_watch::could_begin(const std::string &b, bool at_line_start, kind *complete) const
{
    *complete = none;
    // The length test comes first because the compare reads b.size() characters of kZRequest.
    if (zmodem_mode != autostart_mode::off && b.size() <= strlen(kZRequest) &&
        b.compare(0, b.size(), kZRequest, b.size()) == 0) {
        if (b.size() == strlen(kZRequest))
            *complete = zmodem;
        return true;
    }
    // SOH, a length, sequence number 0 and the type S.
    if (kermit_mode != autostart_mode::off && at_line_start && b[0] == '\x01' && b.size() <= 4) {
        // Each test applies only once its byte has arrived, so a lone SOH already counts as a
        // possible start.
        bool ok = (b.size() < 2 || (b[1] >= ' ' && b[1] <= '~')) && (b.size() < 3 || b[2] == ' ') &&
                  (b.size() < 4 || b[3] == 'S');
        if (ok && b.size() == 4)
            *complete = kermit;
        return ok;
    }
    return false;
}

request_watch::kind request_watch::feed(char c, std::string &shown)
{
    if (pass(c)) {
        shown += c;
        return none;
    }
    // line_start_ follows shown bytes only, so the state before the first held byte is saved here
    // for Kermit's test.
    if (held_.empty())
        held_at_line_start_ = line_start_;
    held_ += c;
    kind complete;
    // A failed start lets its first byte go and tries again from the next.
    while (!held_.empty() && !could_begin(held_, held_at_line_start_, &complete)) {
        // After "**" a third star fails the match: one star is shown and "**" stays held, still
        // able to begin a request.
        shown += held_[0];
        line_start_ = held_[0] == '\r' || held_[0] == '\n';
        held_at_line_start_ = line_start_;
        held_.erase(0, 1);
    }
    found_ = held_.empty() ? none : complete;
    return found_;
}

void request_watch::tick_end(std::string &shown)
{
    // The first tick end that finds bytes held only notes it and the next one frees them, so a
    // request split between two ticks can still complete.
    if (held_.empty() || !held_last_tick_) {
        held_last_tick_ = !held_.empty();
        return;
    }
    shown += held_;
    line_start_ = held_.back() == '\r' || held_.back() == '\n';
    held_.clear();
    held_last_tick_ = false;
}

void autostart(HWND hwnd, request_watch::kind what, const std::string &request)
{
    bool z = what == request_watch::zmodem;
    if ((z ? conf.zmodem_autostart : conf.kermit_autostart) == autostart_mode::ask &&
        WinMessageBox(HWND_DESKTOP, hwnd,
                      z ? "The host is sending files by ZModem.  Receive them?"
                        : "The host is sending files by Kermit.  Receive them?",
                      "Corvane", 0, MB_YESNO | MB_ICONQUESTION) != MBID_YES)
        return;
    // The receive reads the request itself, as if no one had looked.
    cp.Unread(request.data(), (int)request.size());
    std::string dir = !conf.receive_dir.empty() ? conf.receive_dir
                      : !xf_last_receive_dir.empty() ? xf_last_receive_dir
                                                     : std::string(homedir);
    // WinSendMsg returns only after the command is handled, so the directory must be set before
    // it.
    xfReceiveInto(dir);
    WinSendMsg(hwnd, WM_COMMAND, MPFROMSHORT(z ? IDM_RECV_ZMODEM : IDM_RECV_KERMIT),
               MPFROM2SHORT(CMDSRC_OTHER, FALSE));
}
