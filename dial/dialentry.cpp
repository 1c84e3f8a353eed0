// The dialing directory and its file.
#include "dial/dialentry.h"

#include "shell/corvane.h"
#include "shell/files.h"

#include <cstdio>
#include <cstring>
#include <string_view>

// Keeps the dialling directory in memory and converts it to and from a file of fixed-size records.
// Apart from the script flag, pack_entry and unpack_entry both walk the tables kTexts and kInts,
// so each field's offset and limit is stated once for both directions. Loading starts from default
// entries and overlays the whole records the file holds; saving packs the full table and replaces
// the file. The speed names and rates are parallel lists: a stored index must mean the same speed
// in both.
const char *const kDialSpeedNames[kDialSpeedCount] = {
    "300", "600", "1200", "1800", "2400", "4800", "9600", "14400", "19200", "38400",
    "57600", "115200", "230400", "460800", "921600",
};
const uint32_t kDialSpeeds[kDialSpeedCount] = {
    300, 600, 1200, 1800, 2400, 4800, 9600, 14400, 19200, 38400,
    57600, 115200, 230400, 460800, 921600,
};

const char *const kPortNames[4] = {"Com1", "Com2", "Com3", "Com4"};
const char *const kParityNames[3] = {"None", "Odd", "Even"};
const char *const kWordNames[2] = {"8", "7"};
const char *const kStopNames[3] = {"1", "1.5", "2"};

dialentry autodial[kDialEntries];
int current;

namespace {

// Record layout: offset of each field.
enum : int {
    // Packed without gaps: three texts of 32 bytes, one flag byte and seven 4-byte numbers make 96
    // + 1 + 28 = 125, which is kDialRecord.
    kService = 0, kPhone = 32, kIsScript = 64, kKeymap = 65, kTerminal = 97, kPort = 101,
    kBaud = 105, kParity = 109, kWord = 113, kStop = 117, kFlow = 121,
};

struct IntField {
    int off;
    int dialentry::*place;
    int count;  // valid values are 0 .. count - 1
};
const IntField kInts[] = {
    {kTerminal, &dialentry::terminal, TT_COUNT}, {kPort, &dialentry::port, 4},
    {kBaud, &dialentry::baud, kDialSpeedCount}, {kParity, &dialentry::parity, 3},
    {kWord, &dialentry::word, 2}, {kStop, &dialentry::stop, 3}, {kFlow, &dialentry::flow, 3},
};

struct TextField {
    int off;
    char (dialentry::*place)[32];
    size_t max;  // characters the dialog's field can hold
};
const TextField kTexts[] = {
    {kService, &dialentry::service, 31}, {kPhone, &dialentry::phone, 30},
    {kKeymap, &dialentry::keymap, 30},
};

// Lowest byte first whatever the host's byte order, and byte by byte because the offsets are odd:
// 0x1234 is stored as 34 12 00 00.
void put32(unsigned char *p, int v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = (unsigned char)((uint32_t)v >> (8 * i));
}

int get32(const unsigned char *p)
{
    return (int)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24);
}

dialentry default_entry(int i)
{
    dialentry e{};
    snprintf(e.service, sizeof e.service, "%d", i);
    snprintf(e.keymap, sizeof e.keymap, "default.kbd");
    return e;
}

}  // namespace

void default_directory()
{
    for (int i = 0; i < kDialEntries; ++i)
        autodial[i] = default_entry(i);
}

void pack_entry(const dialentry &e, unsigned char *rec)
{
    memset(rec, 0, kDialRecord);
    // Copies all 32 bytes, including any left behind the terminating zero; unpack_entry stops at
    // that zero.
    for (const TextField &t : kTexts)
        memcpy(rec + t.off, e.*t.place, 32);
    rec[kIsScript] = e.is_script;
    for (const IntField &f : kInts)
        put32(rec + f.off, e.*f.place);
}

dialentry unpack_entry(const unsigned char *rec)
{
    dialentry e{};
    for (const TextField &t : kTexts) {
        const unsigned char *s = rec + t.off;
        size_t n = 0;
        // The terminating zero is below 0x20 and ends the text too. Bytes from 0x80 up are kept,
        // since s is unsigned. With max at most 31, the zeroed field keeps its terminator.
        while (n < t.max && s[n] >= 0x20)
            ++n;
        memcpy(e.*t.place, s, n);
    }
    e.is_script = rec[kIsScript] ? 1 : 0;
    for (const IntField &f : kInts) {
        int v = get32(rec + f.off);
        // A baud of 15 is one past the last index and becomes 0, which is 300.
        e.*f.place = v >= 0 && v < f.count ? v : 0;
    }
    return e;
}

int loaddial()
{
    default_directory();
    FILE *fp = fopen(dialfile, "rb");
    if (!fp)
        return 0;
    static unsigned char b[kDialFileSize];
    size_t n = fread(b, 1, sizeof b, fp);
    fclose(fp);
    // Takes complete records only: with n = 300, records 0 and 1 end at 125 and 250, while record
    // 2 would end at 375 and stays a default.
    for (size_t i = 0; i < (size_t)kDialEntries && (i + 1) * kDialRecord <= n; ++i)
        autodial[i] = unpack_entry(b + i * kDialRecord);
    return n == sizeof b ? 1 : 0;
}

int savedial()
{
    static unsigned char b[kDialFileSize];
    for (int i = 0; i < kDialEntries; ++i)
        pack_entry(autodial[i], b + i * kDialRecord);
    return write_file_atomically(dialfile, std::string_view((const char *)b, sizeof b)) ? 1 : 0;
}
