// Progress of a command-line transfer on standard error: on a terminal one
// bar redrawn in place (bytes, rate, time left, the last message), otherwise
// a line for every file and for each message the first time it shows for
// that file, so that a log stays short even when a protocol changes its
// message with every burst.
#pragma once

#include "transfer/session.h"

#include <cstdio>
#include <set>
#include <string>

class cli_progress {
public:
    // now gives milliseconds of a steady clock (tests pass their own).
    // columns is the terminal's width; it only matters for the bar.
    cli_progress(FILE *out, bool terminal, int columns, long long (*now)());

    // What the transfer reports, as often as it likes.
    void update(const xfprogress &p);
    // The closing line: the result, files, bytes and the last message.
    void finish(const xfoutcome &o);

    // A bar is redrawn at most this often, except for a new file.
    static constexpr long long redraw_ms = 250;

private:
    void draw();
    std::string bar_line() const;
    void end_bar();

    FILE *out_;
    bool terminal_;
    int columns_;
    long long (*now_)();
    xfprogress last_;
    bool seen_ = false;       // last_ holds a report
    std::set<std::string> said_;  // the messages of this file written out
    long long file_start_ = 0;
    long long drawn_at_ = 0;
    size_t drawn_len_ = 0;    // length of the bar on screen, 0 when none
};
