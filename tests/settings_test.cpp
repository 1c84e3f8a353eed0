// The settings file against golden images built here from its field table:
// every field read and written back byte for byte, the defaults without a
// file, and short and damaged files keeping the built-in values.
#include "shell/settings.h"

#include "dial/modem.h"
#include "file_limit.h"
#include "port/linespeed.h"
#include "ptyline.h"
#include "resources/ids.h"
#include "shell/corvane.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Stores v least significant byte first, whatever the host's byte order: 2400 is 0x0960 and
// becomes 60 09 00 00. The unsigned cast keeps the shifts well defined for the negative values the
// range test writes.
void put(Bytes &b, size_t off, int32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[off + i] = (unsigned char)((uint32_t)v >> (8 * i));
}

// Clears the whole 32-byte field first, so nothing of an earlier, longer string stays behind the
// new one. The length isn't checked: s may have at most 31 characters if a closing NUL is to
// remain.
void put(Bytes &b, size_t off, const char *s)
{
    memset(&b[off], 0, 32);
    memcpy(&b[off], s, strlen(s));
}

// One string per text field, in file order. The doubled backslash puts a backslash and an r in the
// file, not a carriage return.
const char *const kModem[17] = {
    "ATZ\\r", "ATDT", "\\r", "~~~+++~~~ATH0\\r", "BUSY", "NO CARRIER", "NO DIALTONE",
    "NO ANSWER", "CONNECT", "CONNECT 600", "CONNECT 1200", "CONNECT 2400", "CONNECT 4800",
    "CONNECT 9600", "CONNECT 14400", "CONNECT 19200",
    "0123456789012345678901234567890",  // 31 characters: the longest a field holds
};

// A file holding, field by field in file order, these integers and strings.
Bytes image(const std::vector<int32_t> &numbers, const std::vector<const char *> &strings)
{
    // The lists must match the field table in count and order. With too few values at() throws;
    // with too many the counts below differ.
    Bytes b(kIniSize, 0);
    size_t n = 0, t = 0;
    for (const IniField &f : ini_fields()) {
        if (f.width == 4)
            put(b, f.off, numbers.at(n++));
        else
            put(b, f.off, strings.at(t++));
    }
    EXPECT_EQ(n, numbers.size());
    EXPECT_EQ(t, strings.size());
    return b;
}

// Every field set away from its default: 13 integers, the modem strings,
// autospeed, 7 integers.
Bytes golden()
{
    // The table decides which field gets which number: the ninth, 2400, lands at offset 32 as the
    // speed. The two zeros are there because those fields default to 1.
    return image({5, 3, 0x21, 2, 7, 0, 1, 2, 2400, 2, 7, 2, 2, 1, 1, 1, 1, 0, 7, 2, 1},
                 std::vector<const char *>(std::begin(kModem), std::end(kModem)));
}

// What a start without a file stores.
Bytes defaults()
{
    return image({2, 1, 0, 0, 5, 1, 0, 0, 9600, 0, 8, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0},
                 std::vector<const char *>(17, ""));
}

// The stream is a temporary, closed at the end of the statement, so the bytes are in the file
// before the caller loads it.
void write_file(const std::string &name, const Bytes &b)
{
    std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char *>(b.data()), (std::streamsize)b.size());
}

// A missing file reads as empty, so a save that wrote nothing shows up as a failed comparison.
Bytes read_file(const std::string &name)
{
    std::ifstream in(name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The program's state as it is before the settings are read.
void reset_state()
{
    // These are globals that outlive a test. Without the reset, a field the file lacks or gets
    // refused would show the previous load's value instead of the built-in one.
    cp.CloseComPort();
    vs = vscreen();
    mo = modem{};
    function_pad = local_echo = asciisend_pacing = flow_mode = port_buffer = 0;
}

class Settings : public ::testing::Test {
protected:
    // Ports count from 0 in the settings and from 1 in the configuration, so COM1 is the default
    // port 0 and COM3 is golden's port 2. The file name is relative, which keeps the settings in
    // the test's working directory.
    void SetUp() override
    {
        ASSERT_FALSE(com1.path.empty());
        ASSERT_FALSE(com3.path.empty());
        write_ports_conf({{1, &com1}, {3, &com3}});
        cp.SetHome(std::filesystem::current_path().string());
        snprintf(inifile, sizeof inifile, "CORVANE.INI");
        reset_state();
    }
    void TearDown() override
    {
        reset_state();
        remove("CORVANE.INI");
    }
    // Loads b and writes the settings straight back.
    Bytes load_and_save(const Bytes &b)
    {
        reset_state();
        write_file("CORVANE.INI", b);
        EXPECT_EQ(loadini(), 1);
        // With the loaded file gone, the bytes read back can only come from saveini.
        remove("CORVANE.INI");
        EXPECT_EQ(saveini(), 1);
        return read_file("CORVANE.INI");
    }
    PtyLine com1, com3;
};

TEST(SettingsLayout, FieldsFillTheFileInOrder)
{
    size_t at = 0;
    for (const IniField &f : ini_fields()) {
        EXPECT_EQ(f.off, at);
        EXPECT_TRUE(f.width == 4 ? f.number && !f.text : f.width == 32 && f.text && !f.number)
            << "field at " << f.off;
        // Thirteen integers take 13 * 4 = 52 bytes and seventeen strings 17 * 32 = 544, so the
        // strings end at 596. The eight integers after them bring the file to 628.
        EXPECT_EQ(f.width == 32, f.off >= 52 && f.off < 596) << "the modem strings fill 52 to 595";
        at = f.off + f.width;
    }
    EXPECT_EQ(at, (size_t)kIniSize);
}

TEST_F(Settings, GoldenFileIsAppliedAndWrittenBackByteForByte)
{
    write_file("CORVANE.INI", golden());
    ASSERT_EQ(loadini(), 1);

    EXPECT_EQ(vs.font_face, 5);
    EXPECT_EQ(vs.font_size, 3);
    EXPECT_EQ(vs.font_attrib, 0x21);
    EXPECT_EQ(vs.cursor_new_shape, 2);
    EXPECT_EQ(vs.cursor_get_blink(), 7);
    EXPECT_EQ(vs.cursor_get_enable(), 0);
    EXPECT_EQ(vs.optimize_lf, 1);
    EXPECT_EQ(vs.terminal_type, TT_VT100);
    EXPECT_EQ(vs.tek_autosense, 1);
    EXPECT_EQ(vs.transparent_enable, 0);
    EXPECT_EQ(function_pad, 1);
    EXPECT_EQ(local_echo, 1);
    EXPECT_EQ(asciisend_pacing, 7);
    EXPECT_EQ(flow_mode, 2);
    EXPECT_EQ(port_buffer, 1);
    EXPECT_STREQ(mo.init, "ATZ\\r");
    EXPECT_STREQ(mo.hangup, "~~~+++~~~ATH0\\r");
    EXPECT_STREQ(mo.con38400, kModem[16]);
    EXPECT_EQ(mo.autospeed, 1);

    // Port 2 is COM3, configured on the device: 2400 bit/s, 7 bits, even
    // parity, two stop bits, XON/XOFF.
    EXPECT_EQ(cp.GetStatus(), 1);
    EXPECT_EQ(cp.GetPort(), 2);
    termios t = com3.state();
    // A pty keeps speed, stop bits and XON/XOFF; it forces 8 bits, no parity.
    EXPECT_EQ(line_speed(com3.slave), 2400u);
    EXPECT_EQ(cp.GetWord(), 7);
    EXPECT_EQ(cp.GetParity(), 2);
    EXPECT_TRUE(t.c_cflag & CSTOPB);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF), (tcflag_t)(IXON | IXOFF));
    EXPECT_FALSE(t.c_cflag & CRTSCTS);

    remove("CORVANE.INI");
    ASSERT_EQ(saveini(), 1);
    EXPECT_EQ(read_file("CORVANE.INI"), golden());
}

TEST_F(Settings, WithoutAFileNothingChangesAndTheStartDefaultsAreStored)
{
    EXPECT_EQ(loadini(), 0);
    EXPECT_EQ(cp.GetStatus(), 0) << "the caller opens the port with its defaults";

    // Started as the program starts, the first save holds the defaults.
    HWND client = corvane_start();
    ASSERT_NE(client, 0u);
    EXPECT_EQ(cp.GetStatus(), 1);
    termios t = com1.state();
    EXPECT_EQ(line_speed(com1.slave), 9600u);
    EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | CSTOPB), (tcflag_t)CS8);
    // Drops any file present by now, so the bytes compared below are those written on the way out.
    remove("CORVANE.INI");
    WinSendMsg(client, WM_COMMAND, MPFROMSHORT(IDM_EXIT), MPFROM2SHORT(CMDSRC_MENU, 0));
    corvane_stop();
    EXPECT_EQ(read_file("CORVANE.INI"), defaults());
}

TEST_F(Settings, ShortFileKeepsTheDefaultsOfWhatItLacks)
{
    const Bytes full = golden(), base = defaults();
    // The lengths fall on field ends and just before them. At 83 bytes the first modem string, 52
    // to 83, lacks its last byte and stays empty; at 84 it is taken. Likewise autospeed, at 596,
    // needs 600 bytes. A field cut in the middle counts as absent.
    for (size_t n : {0, 3, 4, 27, 28, 48, 52, 83, 84, 595, 599, 600, 623, 627}) {
        Bytes expect = base;
        for (const IniField &f : ini_fields())
            if (f.off + f.width <= n)
                std::copy(full.begin() + (long)f.off, full.begin() + (long)(f.off + f.width),
                          expect.begin() + (long)f.off);
        EXPECT_EQ(load_and_save(Bytes(full.begin(), full.begin() + (long)n)), expect) << n << " bytes";
        EXPECT_EQ(cp.GetStatus(), 1) << n << " bytes: the port is configured all the same";
    }
}

TEST_F(Settings, OutOfRangeValuesKeepTheirDefaults)
{
    struct Case { size_t off; int32_t bad; };
    std::vector<Case> cases;
    for (const IniField &f : ini_fields()) {
        if (f.width != 4)
            continue;
        // Computed in 64 bits because lo - 1 or hi + 1 may not fit an int32_t; neighbours that
        // don't fit can't be stored in the file and are left out.
        for (int64_t bad : {(int64_t)f.lo - 1, (int64_t)f.hi + 1, (int64_t)INT32_MIN, (int64_t)INT32_MAX})
            if (bad >= INT32_MIN && bad <= INT32_MAX && (bad < f.lo || bad > f.hi))
                cases.push_back({f.off, (int32_t)bad});
        // Only fields with a bit mask enter this loop, and the first value with a stray bit is
        // enough for each.
        for (int v = f.lo; f.bits != ~0 && v <= f.hi; ++v) {
            if (v & ~f.bits) {  // in range, but with a bit the field has no use for
                cases.push_back({f.off, v});
                break;
            }
        }
    }
    const Bytes base = defaults();
    for (const Case &c : cases) {
        // Only the refused field falls back, its neighbours keep golden's values: a bad number at
        // offset 40 is written back as 8, while the speed before it stays 2400.
        Bytes in = golden(), expect = golden();
        put(in, c.off, c.bad);
        std::copy(base.begin() + (long)c.off, base.begin() + (long)c.off + 4, expect.begin() + (long)c.off);
        EXPECT_EQ(load_and_save(in), expect) << "offset " << c.off << " value " << c.bad;
    }
}

TEST_F(Settings, TerminalTypeFourIsTheVt102AndIsWrittenBack)
{
    Bytes in = golden();
    // Offset 48 is the thirteenth integer, the last before the modem strings.
    put(in, 48, TT_VT102);
    EXPECT_EQ(load_and_save(in), in);
    EXPECT_EQ(vs.terminal_type, TT_VT102);
}

TEST_F(Settings, SpeedsBeyondSixteenBitsAreTakenAndSet)
{
    Bytes in = golden();
    // 115200 is 0x1C200; held in sixteen bits it would come back as 49664.
    put(in, 32, 115200);
    EXPECT_EQ(load_and_save(in), in);
    EXPECT_EQ(line_speed(com3.slave), 115200u);
}

TEST_F(Settings, ASaveThatCannotFinishLeavesTheOldFile)
{
    write_file("CORVANE.INI", golden());
    ASSERT_EQ(loadini(), 1);
    // Makes the new contents differ from the old in the first byte, so an overwritten file can't
    // pass for the untouched one.
    vs.font_face = 0;
    {
        // 100 bytes is less than the 628 a save needs, so writing fails partway. The braces end
        // the limit's lifetime before the later save, which has to succeed.
        FileSizeLimit full(100);
        ASSERT_TRUE(full.ok());
        EXPECT_EQ(saveini(), 0);
    }
    EXPECT_EQ(read_file("CORVANE.INI"), golden());
    // Looks for a leftover whose name merely begins with the settings file's name, such as a
    // partly written copy.
    for (const auto &e : std::filesystem::directory_iterator("."))
        EXPECT_TRUE(e.path().filename() == "CORVANE.INI" ||
                    e.path().filename().string().rfind("CORVANE.INI", 0) != 0)
            << e.path() << " left behind";

    ASSERT_EQ(saveini(), 1);
    Bytes saved = read_file("CORVANE.INI");
    ASSERT_EQ(saved.size(), (size_t)kIniSize);
    EXPECT_EQ(saved[0], 0);
}

TEST_F(Settings, ModemStringWithoutItsNulIsCut)
{
    Bytes in = golden();
    // Both neighbouring fields are filled to the last byte. Without the cut, init would have no
    // end of its own and its length would run past 31.
    memset(&in[52], 'A', 32);
    memset(&in[84], 'B', 32);
    Bytes out = load_and_save(in);
    EXPECT_EQ(strlen(mo.init), 31u);
    EXPECT_EQ(std::string(mo.dial), std::string(31, 'B'));
    EXPECT_EQ(out[52 + 31], 0);
    EXPECT_EQ(out[84 + 31], 0);
}

TEST_F(Settings, GarbageFilesLoadWithoutHarm)
{
    // A fixed seed gives the same garbage on each run, so a failure can be repeated. Sizes cycle
    // through 628, 728 and 828 bytes.
    std::mt19937 rng(628);
    for (int round = 0; round < 50; ++round) {
        Bytes in(628 + round % 3 * 100);  // some longer than the layout
        for (auto &c : in)
            c = (unsigned char)rng();
        // The result isn't compared, since random bytes may hit valid values; load_and_save still
        // expects both calls to return 1, and the checks below only ask that each setting is in
        // range.
        load_and_save(in);
        EXPECT_TRUE(vs.font_face >= 0 && vs.font_face <= 10);
        EXPECT_TRUE(vs.font_size >= 0 && vs.font_size <= 5);
        EXPECT_TRUE(vs.terminal_type >= TT_DUMB && vs.terminal_type <= TT_VT102);
        EXPECT_TRUE(cp.GetPort() >= 0 && cp.GetPort() <= 3);
        EXPECT_TRUE(cp.GetParity() >= 0 && cp.GetParity() <= 2);
        EXPECT_TRUE(cp.GetStop() >= 0 && cp.GetStop() <= 2);
        EXPECT_TRUE(cp.GetWord() == 7 || cp.GetWord() == 8);
        EXPECT_TRUE(flow_mode >= 0 && flow_mode <= 2);
        EXPECT_TRUE(asciisend_pacing >= 0 && asciisend_pacing <= 19);
        EXPECT_LT(strlen(mo.con38400), 32u);
    }
}

}  // namespace
