// The settings file "CORVANE.INI": 628 bytes of little-endian 32-bit fields
// with the modem record inside, read once at start and rewritten after every
// change of a stored setting.
#pragma once

extern int flow_mode;         // 0 none, 1 hardware, 2 XON/XOFF, as chosen in the Port dialog
extern int port_buffer;       // 1: extended hardware buffer enabled
extern int asciisend_pacing;  // tenths of a second between lines of an ASCII send, 0 to 19

constexpr int kIniSize = 628;

// 0 when the file cannot be opened (nothing changed); otherwise 1 after
// applying what it holds, the port included.  Fields the file does not hold,
// or holds out of range, keep their built-in values.
int loadini();
// 0 when the file cannot be created; 1 after writing all of it.
int saveini();
