// The dialing directory: 128 entries, each a host or service with its
// number (or script), key map, terminal type and line settings, kept in
// "AUTODIAL.INI" as 128 records of 125 bytes.
#pragma once

#include <cstdint>

struct dialentry {
    char service[32];  // shown in the list; at most 31 characters
    char phone[32];    // the number, or the script's file name; at most 30
    unsigned char is_script;
    char keymap[32];   // relative to the home directory; at most 30
    int terminal;      // a terminal_kind
    int port;          // 0 to 3 (COM1 to COM4)
    int baud;          // index into kDialSpeeds
    int parity;        // 0 none, 1 odd, 2 even
    int word;          // 0: 8 data bits, 1: 7
    int stop;          // 0 one, 1 one and a half, 2 two
    int flow;          // 0 none, 1 hardware, 2 XON/XOFF
};

constexpr int kDialEntries = 128;
constexpr int kDialRecord = 125;
constexpr int kDialFileSize = kDialEntries * kDialRecord;  // 16000

// The speed list of the directory and the Port dialog.  Indices 0 to 9 are
// those older directory files hold; the faster rates follow them.
constexpr int kDialSpeedCount = 15;
extern const char *const kDialSpeedNames[kDialSpeedCount];
extern const uint32_t kDialSpeeds[kDialSpeedCount];

// The other lists the directory and the Port dialog show, in code order.
extern const char *const kPortNames[4];
extern const char *const kParityNames[3];
extern const char *const kWordNames[2];  // index 0 is 8 data bits
extern const char *const kStopNames[3];

extern dialentry autodial[kDialEntries];
extern int current;  // the selected entry, kept between openings of the dialog

// Entry i named "i" with key map "default.kbd", everything else zero.
void default_directory();
// 1 when the whole table was read from dialfile; 0 when the file is missing
// or short.  Whole records a short file holds are taken, the rest are the
// default entries; every field is range-checked and a value out of range
// reads as 0, a string is cut at its field's length or at the first control
// character, so a damaged file never shows garbage.
int loaddial();
// 1 after replacing dialfile whole.
int savedial();

// The record as the file holds it, and back (with the checks above).
void pack_entry(const dialentry &e, unsigned char *rec);
dialentry unpack_entry(const unsigned char *rec);
