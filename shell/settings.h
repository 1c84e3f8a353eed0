// The settings file "CORVANE.INI": 628 bytes of little-endian 32-bit fields
// with the modem record inside, read once at start and rewritten after every
// change of a stored setting.
#pragma once

#include <cstddef>
#include <span>

extern int flow_mode;         // 0 none, 1 hardware, 2 XON/XOFF, as chosen in the Port dialog
extern int port_buffer;       // 1: extended hardware buffer enabled
extern int asciisend_pacing;  // tenths of a second between lines of an ASCII send, 0 to 19

constexpr int kIniSize = 628;

// One field of the file: an integer (4 bytes, little-endian) kept at
// *number, or a string (32 bytes, NUL-terminated) kept at text.  A load
// takes a field only when the file holds all of it and, for an integer, the
// value lies in lo..hi and sets no bit outside bits.
struct IniField {
    size_t off, width;
    int *number;
    char *text;
    int lo, hi, bits;
};
// Every field in file order; together they fill the file.
std::span<const IniField> ini_fields();

// 0 when the file cannot be opened (nothing changed); otherwise 1 after
// applying what it holds, the port included.  Fields the file does not hold,
// or holds out of range, keep their built-in values.
int loadini();
// 1 after replacing the file whole; 0 when that failed, the old file then
// left as it was.
int saveini();
