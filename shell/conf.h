// Options of our own, beyond what CORVANE.INI holds: "corvane.conf" in the
// home directory, text lines "key = value" ('#' starts a comment).
#pragma once

struct conf_options {
    bool reconnect = true;  // reopen a tty device that went away once it is back
    int scrollback = 10000;  // lines kept above the screen
};

extern conf_options conf;

// Reads corvane.conf from the home directory; a missing file means the
// defaults, bad lines are reported on standard error and skipped.
void loadconf();
