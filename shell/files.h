// The files the program keeps for itself: their names resolved against the
// home directory, and rewriting one so that it is never left half-written.
#pragma once

#include <string>
#include <string_view>

// Fixes the home directory as the current one, with the paths kept in it
// (homedir, inifile, dialfile).  Transfers and the directory dialog change
// the current directory later; the home stays.
void fix_home();

// name in the home directory.  An absolute name is returned as it is, and
// until the home is fixed a relative name stays relative.
std::string home_path(const char *name);

// Replaces the file at path with bytes: they are written to a temporary file
// beside it, flushed to the disk and renamed over it, so a crash or a full
// disk leaves the old file or the new one, whole.  False when any step
// fails; the old file is then untouched and the temporary gone.
bool write_file_atomically(const std::string &path, std::string_view bytes);
