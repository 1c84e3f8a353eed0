// A transfer the host starts while the terminal runs: ZModem's request
// ("**", ZDLE, "B00", the rest of the hex header) and Kermit's Send-Init
// (a packet of type S at the start of a line) are recognised in the
// received bytes, kept off the screen, and start the receive.
#pragma once

#include "platform/pm.h"

#include <string>

// What corvane.conf says about each: start at once, ask first, or leave the
// bytes alone.
enum class autostart_mode { on, ask, off };

class request_watch {
public:
    enum kind { none, zmodem, kermit };
    autostart_mode zmodem_mode = autostart_mode::on, kermit_mode = autostart_mode::on;

    // Takes one received byte and appends to shown what the screen may have
    // now: bytes that could begin a request wait until they cannot.  Returns
    // the request this byte completed; its bytes are then in request().
    kind feed(char c, std::string &shown);
    // The fast way for a byte that begins nothing while nothing is held:
    // true when c is simply to be shown.
    bool pass(char c)
    {
        if (!held_.empty() || c == '*' || c == '\x01')
            return false;
        line_start_ = c == '\r' || c == '\n';
        return true;
    }
    // The request the last feed completed, until clear().
    kind found() const { return found_; }
    const std::string &request() const { return held_; }
    void clear()
    {
        held_.clear();
        found_ = none;
    }
    // The end of a tick: bytes held through a whole tick with nothing after
    // them were no request after all, and are shown.
    void tick_end(std::string &shown);

private:
    bool could_begin(const std::string &bytes, bool at_line_start, kind *complete) const;
    std::string held_;
    bool line_start_ = true;  // the last byte shown ended a line
    bool held_at_line_start_ = true;
    bool held_last_tick_ = false;
    kind found_ = none;
};

// Starts the receive that the request asked for (asking first when the
// setting says so), into the directory for received files; with No the
// request's bytes are dropped.
void autostart(HWND hwnd, request_watch::kind what, const std::string &request);
