// Progress of a command-line transfer on standard error: on a terminal one
// bar redrawn in place (bytes, rate, time left, the last message), otherwise
// one line per event, so that a log or a pipe stays readable.
#pragma once

#include "transfer/session.h"

#include <cstdio>
#include <string>

class cli_progress {
public:
    // now gives milliseconds of a steady clock (tests pass their own).
    // columns is the terminal's width; it only matters for the bar.
    cli_progress(FILE *out, bool terminal, int columns, long long (*now)());

    // What the transfer reports; event: the file or the message changed.
    void update(const xfprogress &p, bool event);
    // The closing line: the result, files, bytes and the last message.
    void finish(const xfoutcome &o);

    // A bar is redrawn at most this often between events.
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
    long long file_start_ = 0;
    long long drawn_at_ = 0;
    size_t drawn_len_ = 0;    // length of the bar on screen, 0 when none
};
