// Options of our own, beyond what CORVANE.INI holds: "corvane.conf" in the
// home directory, text lines "key = value" ('#' starts a comment).
#pragma once

#include "shell/autostart.h"

#include <string>

struct conf_options {
    int scrollback = 10000;  // lines kept above the screen
    autostart_mode zmodem_autostart = autostart_mode::on;
    autostart_mode kermit_autostart = autostart_mode::on;
    bool transfer_beeps = true;  // the six double beeps that end a transfer
    bool reconnect = true;       // reopen a tty device that went away once it is back
    std::string receive_dir;     // where received files go; empty: the last one chosen
    bool upper_case_names = true;  // sent file names go out upper-cased
};

extern conf_options conf;

// Reads corvane.conf from the home directory; a missing file means the
// defaults, bad lines are reported on standard error and skipped.  The
// options take effect at once (scrollback length, transfer choices).
void loadconf();
// Writes conf back: lines of the file keep their place, comments and
// unknown keys; each option's value is replaced where it stands, and
// options the file lacks are added at its end.  False when it could not be
// written.
bool saveconf();
