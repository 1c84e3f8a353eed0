// The dialing directory file: every field of every record written and read
// back at its offset, the default directory for a missing or short file, and
// damaged records that load range-checked.
#include "dial/dialentry.h"

#include "shell/corvane.h"
#include "shell/files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Pins down the byte layout of AUTODIAL.INI from the outside. The tests fill the global autodial
// table, call savedial or loaddial, and compare the raw file with offsets worked out by hand: 128
// records of 125 bytes, 16000 in all. Damaged and short files are made by editing or cutting those
// bytes. sample gives entries their own contents, so a record that lands in the wrong place is
// noticed.
std::string file_bytes()
{
    std::ifstream in("AUTODIAL.INI", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_bytes(const std::string &b)
{
    std::ofstream("AUTODIAL.INI", std::ios::binary).write(b.data(), (std::streamsize)b.size());
}

// The integers are stored low byte first. Each byte goes through uint8_t because a signed char of
// 0x80 or more would spread its sign over the higher bytes.
int32_t get32(const std::string &b, size_t off)
{
    return (int32_t)((uint8_t)b[off] | (uint8_t)b[off + 1] << 8 | (uint8_t)b[off + 2] << 16 |
                     (uint32_t)(uint8_t)b[off + 3] << 24);
}

// The shift is done on the unsigned value, so negative numbers split cleanly: -1 becomes four 0xff
// bytes.
void put32(std::string &b, size_t off, int32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[off + i] = (char)((uint32_t)v >> (8 * i));
}

// Entry i with every field different from its neighbours' and from the default.
dialentry sample(int i)
{
    // Starting from zero clears the bytes behind each string's end, which the memcmp checks on
    // whole entries compare too.
    dialentry e{};
    snprintf(e.service, sizeof e.service, "Host %03d with a long name....", i);
    snprintf(e.phone, sizeof e.phone, "ATDT,9,(555) 01-%03d", i);
    e.is_script = (unsigned char)(i % 2);
    snprintf(e.keymap, sizeof e.keymap, "map%d.kbd", i);
    // The differing divisors keep the fields from moving in step. Entry 77, for example, gets
    // terminal 1, port 3, parity 2, word 1, stop 2 and flow 0.
    e.terminal = i % 4;
    e.port = (i / 4) % 4;
    e.baud = i % kDialSpeedCount;
    e.parity = i % 3;
    e.word = (i / 3) % 2;
    e.stop = (i / 2) % 3;
    e.flow = (i / 5) % 3;
    return e;
}

class DialDir : public ::testing::Test {
protected:
    void SetUp() override
    {
        fix_home();
        remove("AUTODIAL.INI");
    }
};

TEST_F(DialDir, EveryFieldRoundTripsAtItsOffset)
{
    for (int i = 0; i < kDialEntries; ++i)
        autodial[i] = sample(i);
    ASSERT_EQ(savedial(), 1);
    std::string b = file_bytes();
    ASSERT_EQ(b.size(), 16000u);

    for (int i : {0, 1, 77, 127}) {
        SCOPED_TRACE(i);
        const dialentry e = sample(i);
        // Within a record the service is at 0, the phone at 32, the script flag at 64, the key map
        // at 65 and seven integers from 97, which end at 97 + 28 = 125.
        size_t r = (size_t)i * 125;
        EXPECT_STREQ(b.c_str() + r, e.service);
        EXPECT_STREQ(b.c_str() + r + 32, e.phone);
        EXPECT_EQ((unsigned char)b[r + 64], e.is_script);
        EXPECT_STREQ(b.c_str() + r + 65, e.keymap);
        const int ints[] = {e.terminal, e.port, e.baud, e.parity, e.word, e.stop, e.flow};
        for (int k = 0; k < 7; ++k)
            EXPECT_EQ(get32(b, r + 97 + 4 * k), ints[k]) << "integer " << k;
    }

    // The table is overwritten first, so the samples found afterwards must have come from the
    // file.
    default_directory();
    ASSERT_EQ(loaddial(), 1);
    for (int i = 0; i < kDialEntries; ++i) {
        SCOPED_TRACE(i);
        const dialentry e = sample(i);
        EXPECT_EQ(memcmp(&autodial[i], &e, sizeof e), 0);
    }
    ASSERT_EQ(savedial(), 1);
    EXPECT_EQ(file_bytes(), b) << "a load and a save change no byte";
}

TEST_F(DialDir, MissingOrShortFileGivesTheDefaultDirectory)
{
    // -1 stands for no file; 124 and 15999 are one byte short of the first record and of the last.
    for (int size : {-1, 0, 124, 15999}) {
        SCOPED_TRACE(size);
        for (int i = 0; i < kDialEntries; ++i)
            autodial[i] = sample(i);
        if (size >= 0)
            write_bytes(std::string((size_t)size, '\0'));
        EXPECT_EQ(loaddial(), 0);
        for (int i = 0; i < kDialEntries; ++i) {
            // A record the short file holds whole is taken (all zero here);
            // the rest are the default entries.
            bool held = (i + 1) * 125 <= size;
            // With 15999 bytes, entry 126 ends at 15875 and is taken, while entry 127 would need
            // 16000 and gets its default. loaddial returns 0 even so.
            EXPECT_STREQ(autodial[i].service, held ? "" : std::to_string(i).c_str()) << i;
            EXPECT_STREQ(autodial[i].keymap, held ? "" : "default.kbd") << i;
            EXPECT_STREQ(autodial[i].phone, "");
            EXPECT_EQ(autodial[i].is_script, 0);
            EXPECT_EQ(autodial[i].baud + autodial[i].port + autodial[i].terminal + autodial[i].word +
                          autodial[i].parity + autodial[i].stop + autodial[i].flow,
                      0);
        }
        remove("AUTODIAL.INI");
    }
}

TEST_F(DialDir, DamagedRecordsLoadRangeChecked)
{
    for (int i = 0; i < kDialEntries; ++i)
        autodial[i] = sample(i);
    ASSERT_EQ(savedial(), 1);
    std::string b = file_bytes();
    // Entry 3: strings filling their fields with no NUL, a control
    // character in the key map, every integer out of range.
    memset(&b[3 * 125], 'S', 32);
    memset(&b[3 * 125 + 32], '7', 32);
    b[3 * 125 + 64] = (char)0xff;
    // Ten bytes are copied without a NUL; the load is expected to cut the name at the escape
    // character.
    memcpy(&b[3 * 125 + 65], "ok.kbd\x1b[2J", 10);
    // Values just past the upper end are mixed with negative ones, so both ends of the range check
    // are tried.
    const int32_t bad[7] = {TT_COUNT, -1, 15, 3, 2, 3, INT32_MIN};
    for (int k = 0; k < 7; ++k)
        put32(b, 3 * 125 + 97 + 4 * k, bad[k]);
    // Extra bytes after the last record must not make the load fail.
    b += "trailing bytes of a longer file";
    write_bytes(b);

    EXPECT_EQ(loaddial(), 1);
    const dialentry &e = autodial[3];
    EXPECT_EQ(std::string(e.service), std::string(31, 'S'));
    EXPECT_EQ(std::string(e.phone), std::string(30, '7')) << "the dialog's field holds 30";
    EXPECT_EQ(e.is_script, 1);
    EXPECT_STREQ(e.keymap, "ok.kbd");
    EXPECT_EQ(e.terminal + e.port + e.baud + e.parity + e.word + e.stop + e.flow, 0);
    const dialentry next = sample(4);
    EXPECT_EQ(memcmp(&autodial[4], &next, sizeof next), 0) << "its neighbours are untouched";
}

TEST(DialSpeeds, OldIndicesKeepTheirMeaningAndFasterRatesFollow)
{
    // A record stores the speed's index, not the rate, so the order is part of the file format:
    // index 6 must stay 9600. The names are checked against the same positions.
    const uint32_t want[] = {300, 600, 1200, 1800, 2400, 4800, 9600, 14400, 19200, 38400,
                             57600, 115200, 230400, 460800, 921600};
    for (int i = 0; i < kDialSpeedCount; ++i) {
        EXPECT_EQ(kDialSpeeds[i], want[i]);
        EXPECT_EQ(std::to_string(kDialSpeeds[i]), kDialSpeedNames[i]);
    }
}

}  // namespace
