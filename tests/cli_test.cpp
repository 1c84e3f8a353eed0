// Transfers from the command line: the options and their checks, the
// progress reporter, and the real corvane binary against lrzsz (and against
// itself) over socat pty pairs, with no display.
#include "hayes_modem.h"
#include "peer.h"
#include "ptyline.h"

#include "dial/dialentry.h"
#include "shell/keymap.h"

#include "shell/cli.h"
#include "shell/cliprogress.h"
#include "transfer/crc.h"

#include <gtest/gtest.h>

#include <poll.h>

namespace fs = std::filesystem;
using peer::lastLine;
using peer::startCorvane;

namespace {

// ---- options ----------------------------------------------------------------

class CliParse : public ::testing::Test {
protected:
    // The parser looks at the file system: files to send must exist and be regular, and the
    // directory given to --dir must exist. So one file f and one directory d are made here, and
    // the cases name them relative to the working directory.
    void SetUp() override
    {
        peer::writeFile("f", "data");
        fs::create_directories("d");
    }
    // Both the options and the error text are cleared before parsing, so a test may call this many
    // times. Otherwise a value from one call, such as a timeout of 5, would hide a missing default
    // in the next.
    bool parse(const std::vector<std::string> &args)
    {
        o = cli_options{};
        error.clear();
        return cli_parse(args, &o, &error);
    }
    cli_options o;
    std::string error;
};

TEST_F(CliParse, SendWithEveryLineOption)
{
    // The path d/../f resolves to f because d exists. It is expected back exactly as typed, so the
    // parser checks a path without rewriting it.
    ASSERT_TRUE(parse({"--port", "COM2", "--speed", "250000", "--line", "7E2", "--flow", "xonxoff",
                       "--send", "ymodem", "f", "d/../f"}))
        << error;
    EXPECT_EQ(o.port, "COM2");
    EXPECT_EQ(o.speed, 250000u);
    EXPECT_EQ(o.word, 7);
    // Parity and stop bits are kept as codes, not as the characters typed. Over these tests N, O
    // and E give 0, 1 and 2, and 1, 1.5 and 2 stop bits give 0, 1 and 2. The 2 below for flow
    // stands for xonxoff in the same way, with 0 for none.
    EXPECT_EQ(o.parity, 2);
    EXPECT_EQ(o.stop, 2);
    EXPECT_EQ(o.flow, 2);
    EXPECT_TRUE(o.send);
    EXPECT_EQ(o.files, (std::vector<std::string>{"f", "d/../f"}));
}

TEST_F(CliParse, ReceiveWithValuesAfterEqualsAndDefaults)
{
    // The protocol name is written in mixed case on purpose: ZModem has to be found just as zmodem
    // is.
    ASSERT_TRUE(parse({"--receive=ZModem", "--port=/dev/ttyUSB0", "--dir=d", "--timeout=5"})) << error;
    EXPECT_EQ(o.timeout, 5);
    EXPECT_FALSE(o.send);
    EXPECT_EQ(o.port, "/dev/ttyUSB0");
    EXPECT_EQ(o.dir, "d");
    EXPECT_EQ(o.speed, 9600u);
    EXPECT_EQ(o.word, 8);
    EXPECT_EQ(o.parity, 0);
    EXPECT_EQ(o.stop, 0);
    EXPECT_EQ(o.flow, 0);
    ASSERT_TRUE(parse({"--port", "X", "--receive", "zmodem"}));
    EXPECT_EQ(o.timeout, 60);
    // The parity letter may be lower case, and stop code 1 means one and a half stop bits, not
    // one. After the bare -- an argument that starts with a hyphen is a file name, so -out is not
    // refused as an unknown option.
    ASSERT_TRUE(parse({"--port", "X", "--line", "8o1.5", "--receive", "xmodem-1k", "--", "-out"}))
        << error;
    EXPECT_EQ(o.parity, 1);
    EXPECT_EQ(o.stop, 1);
    EXPECT_EQ(o.files, (std::vector<std::string>{"-out"}));
    // Help needs neither a port nor a transfer, though an empty command line is refused.
    ASSERT_TRUE(parse({"--help"}));
    EXPECT_TRUE(o.help);
}

TEST_F(CliParse, BadUsageSaysWhy)
{
    // The error is the expected beginning of the message, so a row may leave out the tail, as the
    // shorter --speed and --line rows do.
    struct Case {
        std::vector<std::string> args;
        const char *error;
    };
    // The rows also fix which complaint wins. A bad value is reported even when the port and the
    // transfer are absent too, as in the rows with --speed alone. The numbers sit just outside the
    // limits: 49 and 4000001 for a range of 50 to 4000000, 0 and 3601 for 1 to 3600.
    const Case cases[] = {
        {{}, "give --port and --send or --receive"},
        {{"--port", "COM1", "stray"}, "files and --dir go with --send or --receive"},
        {{"--send", "xmodem", "f"}, "--port is needed"},
        {{"--port", "X", "--send", "telink", "f"}, "unknown protocol \"telink\""},
        {{"--port", "X", "--send", "xmodem"}, "--send xmodem needs the one file to send"},
        {{"--port", "X", "--send", "xmodem", "f", "f"}, "--send xmodem needs the one file to send"},
        {{"--port", "X", "--send", "zmodem"}, "--send zmodem needs the files to send"},
        {{"--port", "X", "--send", "zmodem", "f", "missing"}, "cannot send missing: No such file"},
        {{"--port", "X", "--send", "ymodem", "d"}, "cannot send d: not a regular file"},
        {{"--port", "X", "--send", "zmodem", "f", "--dir", "d"}, "--dir is for receiving"},
        {{"--port", "X", "--receive", "ymodem", "f"}, "ymodem receives the names the sender gives"},
        {{"--port", "X", "--receive", "xmodem"}, "--receive xmodem needs the one FILE to write"},
        {{"--port", "X", "--receive", "zmodem", "--dir", "f"}, "--dir f: not a directory"},
        {{"--port", "X", "--receive", "zmodem", "--dir", "nodir"}, "--dir nodir: No such file or directory"},
        {{"--port", "X", "--send", "xmodem", "f", "--receive", "xmodem"}, "only one of --send and --receive"},
        {{"--speed", "4000001"}, "--speed 4000001: want a bit rate from 50 to 4000000"},
        {{"--speed", "49"}, "--speed 49: want a bit rate"},
        {{"--speed", "9600x"}, "--speed 9600x: want a bit rate"},
        {{"--speed", "-9600"}, "--speed -9600: want a bit rate"},
        {{"--speed", ""}, "--speed : want a bit rate"},
        {{"--timeout", "0"}, "--timeout 0: want seconds from 1 to 3600"},
        {{"--timeout", "3601"}, "--timeout 3601: want seconds"},
        {{"--line", "9N1"}, "--line 9N1: want data bits 5-8"},
        {{"--line", "8X1"}, "--line 8X1: want"},
        {{"--line", "8N3"}, "--line 8N3: want"},
        {{"--line", "8N"}, "--line 8N: want"},
        {{"--line", ""}, "--line : want"},
        {{"--flow", "dtr"}, "--flow dtr: want none, rtscts or xonxoff"},
        {{"--bogus"}, "unknown option --bogus"},
        {{"-p", "COM1"}, "unknown option -p"},
        {{"--port"}, "--port needs PORT"},
        {{"--help=yes"}, "--help takes no value"},
        {{"--dial", "3", "--script", "s.scr"}, "give --dial or --script, not both"},
        {{"--dial", "3", "--port", "COM1"}, "--dial starts the terminal: it takes no transfer"},
        {{"--script", "s.scr", "f"}, "--script starts the terminal: it takes no transfer"},
        {{"--dial"}, "--dial needs ENTRY"},
    };
    for (const Case &c : cases) {
        std::string args;
        for (const auto &a : c.args)
            args += a + " ";
        EXPECT_FALSE(parse(c.args)) << args;
        // Searching backwards from position 0 can match at the start alone, so this asks whether
        // the message begins with the expected text.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << args << "gave: " << error;
    }
}

TEST_F(CliParse, DialAndScriptStartTheTerminal)
{
    ASSERT_TRUE(parse({"--dial", "Night BBS"})) << error;
    EXPECT_EQ(o.dial, "Night BBS");
    ASSERT_TRUE(parse({"--script=login.scr"})) << error;
    EXPECT_EQ(o.script, "login.scr");
    // A null protocol is how the options say that no transfer was asked for and the terminal
    // should start instead.
    EXPECT_EQ(o.protocol, nullptr);
}

// Every option and protocol the usage lists is in the man page too.
TEST(CliUsage, ManPageNamesWhatTheUsageLists)
{
    std::string usage = cli_usage();
    std::string man = peer::readFile(CORVANE_MANPAGE);
    ASSERT_FALSE(man.empty());
    // The man page source writes a hyphen as backslash and hyphen, so names are converted before
    // the search: --port becomes \-\-port. The step of 2 passes the inserted backslash and the
    // hyphen itself. With a step of 1 the same hyphen would be found again without end.
    auto roff = [](std::string s) {
        for (size_t at = 0; (at = s.find('-', at)) != std::string::npos; at += 2)
            s.insert(at, "\\");
        return s;
    };
    std::istringstream lines(usage);
    int options = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("  --", 0) == 0) {
            // Option lines are indented by two spaces and the name ends at the next space, so "
            // --port PORT" gives --port. Without a later space the count is huge, and substr stops
            // at the end of the line.
            std::string name = line.substr(2, line.find(' ', 2) - 2);
            EXPECT_NE(man.find(roff(name)), std::string::npos) << name;
            options++;
        }
        if (line.rfind("Protocols:", 0) == 0) {
            std::istringstream names(line.substr(10));
            for (std::string p; names >> p;)
                EXPECT_NE(man.find(".B " + roff(p) + "\n"), std::string::npos) << p;
        }
    }
    // Guards the loop itself: if the usage text changed its layout, no line would match and the
    // checks above would pass without looking at anything.
    EXPECT_GE(options, 8);
}

// ---- the progress reporter ----------------------------------------------------

long long fakeMs;
// Handed to the reporter in place of a real clock. Time stands still until a test changes fakeMs,
// which makes rates and redraw intervals exact.
long long fakeClock()
{
    return fakeMs;
}

// What a reporter wrote, read back from a memory stream.
class Captured {
public:
    // The stream keeps the addresses of buf_ and len_ and stores the current buffer and length
    // there when it is flushed or closed. Both are declared before f_, so their own initializers
    // have run by the time it opens.
    Captured() : f_(open_memstream(&buf_, &len_)) {}
    ~Captured()
    {
        // Closing comes first, because the stream may still write to the buffer or move it until
        // then. After that the buffer belongs to the caller and has to be freed.
        fclose(f_);
        free(buf_);
    }
    FILE *file() { return f_; }
    // What came since the last call.
    std::string fresh()
    {
        // Without the flush buf_ and len_ could be out of date, or buf_ still null, since the
        // stream holds output back.
        fflush(f_);
        std::string all(buf_, len_);
        std::string s = all.substr(seen_);
        seen_ = all.size();
        return s;
    }

private:
    char *buf_ = nullptr;
    size_t len_ = 0, seen_ = 0;
    FILE *f_;
};

TEST(CliProgress, LinesForEachFileAndEachNewMessage)
{
    Captured out;
    fakeMs = 0;
    // The false selects plain lines instead of a bar redrawn in place.
    cli_progress r(out.file(), false, 80, fakeClock);
    r.update({"", -1, 0, "Sending ZRQINIT..."});
    EXPECT_EQ(out.fresh(), "Sending ZRQINIT...\n");
    r.update({"A.BIN", 3000, 0, "Sending ZRQINIT..."});
    EXPECT_EQ(out.fresh(), "A.BIN: 3000 bytes\nA.BIN: Sending ZRQINIT...\n");
    r.update({"A.BIN", 3000, 512, "Sending data..."});
    EXPECT_EQ(out.fresh(), "A.BIN: Sending data...\n");
    r.update({"A.BIN", 3000, 1024, "GOT ZACK"});
    EXPECT_EQ(out.fresh(), "A.BIN: GOT ZACK\n");
    // A protocol that changes its message with every burst writes each once.
    r.update({"A.BIN", 3000, 1024, "Sending data..."});
    // Both messages have been shown for A.BIN already, so neither is written again, although the
    // byte count moved from 1024 to 2048.
    r.update({"A.BIN", 3000, 2048, "GOT ZACK"});
    EXPECT_EQ(out.fresh(), "");
    // A size of -1 means unknown, so the heading is the bare name. GOT ZACK appears again because
    // the record of messages already shown starts afresh with a new file.
    r.update({"B.BIN", -1, 0, "GOT ZACK"});
    EXPECT_EQ(out.fresh(), "B.BIN\nB.BIN: GOT ZACK\n");
    r.finish({xfresult::failed, 1, 3000, "Timed Out"});
    EXPECT_EQ(out.fresh(), "corvane: failed, 1 file, 3000 bytes: Timed Out\n");
}

TEST(CliProgress, ClosingLineForEachResult)
{
    struct Case {
        xfoutcome outcome;
        const char *line;
    };
    const Case cases[] = {
        {{xfresult::succeeded, 2, 23000, ""}, "corvane: succeeded, 2 files, 23000 bytes\n"},
        {{xfresult::cancelled, 0, 0, "CANCELLED BY SENDER"},
         "corvane: cancelled, 0 files, 0 bytes: CANCELLED BY SENDER\n"},
    };
    for (const Case &c : cases) {
        Captured out;
        cli_progress r(out.file(), false, 80, fakeClock);
        r.finish(c.outcome);
        EXPECT_EQ(out.fresh(), c.line);
    }
}

TEST(CliProgress, BarRedrawnInPlaceWithRateAndTimeLeft)
{
    Captured out;
    fakeMs = 1000;
    cli_progress r(out.file(), true, 80, fakeClock);
    r.update({"/home/me/FIRMWARE.BIN", 10000, 0, "Starting..."});  // the name is enough
    std::string s = out.fresh();
    EXPECT_EQ(s.rfind("\rFIRMWARE.BIN  [", 0), 0u) << s;
    EXPECT_NE(s.find("]   0%  0/10000  Starting..."), std::string::npos) << s;

    // One millisecond short of the redraw interval, with both the count and the message changed:
    // neither is reason enough to draw early within the same file.
    fakeMs += cli_progress::redraw_ms - 1;
    r.update({"/home/me/FIRMWARE.BIN", 10000, 1000, "Retrying"});
    EXPECT_EQ(out.fresh(), "") << "redrawn too soon";

    fakeMs = 3000;  // 5000 bytes in 2 s: 2500 B/s, 2 s to go
    r.update({"/home/me/FIRMWARE.BIN", 10000, 5000, "Retrying"});
    s = out.fresh();
    EXPECT_EQ(s.find('\n'), std::string::npos) << s;
    EXPECT_EQ(s[0], '\r');
    EXPECT_NE(s.find("  50%  5000/10000  2.5 kB/s  0:02 left  Retrying"), std::string::npos) << s;
    size_t open = s.find('['), close = s.find(']');
    ASSERT_NE(close, std::string::npos);
    std::string cells = s.substr(open + 1, close - open - 1);
    // The index of the first cell that is not # equals the number of filled cells. At 5000 of
    // 10000 bytes that has to be half of the bar.
    EXPECT_EQ(cells.find_first_not_of('#'), cells.size() / 2) << cells;
    // The size includes the leading carriage return, so at most 79 columns are filled and the
    // cursor does not wrap to a new line, where a carriage return could no longer reach the bar.
    EXPECT_LE(s.size(), 80u);

    // The next file is shown at once and leaves the last state of the
    // finished bar standing on its own line.
    fakeMs += 1;
    r.update({"/home/me/FIRMWARE.BIN", 10000, 10000, "End of Transmission, and more words than fit"});
    EXPECT_EQ(out.fresh(), "");
    // The 100% state above came 1 ms after a draw and was held back. The change of file has to
    // bring it out first, or the finished bar would stand at 50% for good. Its rate is 10000 bytes
    // in 2.001 s, shown as 5.0 kB/s.
    r.update({"B.BIN", -1, 0, ""});
    s = out.fresh();
    size_t nl = s.find('\n');
    ASSERT_NE(nl, std::string::npos) << s;
    // The bar keeps its room; the message is cut at the edge.
    EXPECT_NE(s.substr(0, nl).find("#] 100%  10000/10000  5.0 kB/s  0:00 left  End of Tr"),
              std::string::npos)
        << s;
    // One carriage return and 79 characters put the newline at index 80.
    EXPECT_EQ(nl, 80u) << s;
    EXPECT_EQ(s.substr(nl + 1), "\rB.BIN  0 bytes");

    r.finish({xfresult::succeeded, 2, 10000, "Finished."});
    // Finishing draws the current line once more, ends it with a newline so that it stays on the
    // screen, and then writes the closing line.
    EXPECT_EQ(out.fresh(), "\rB.BIN  0 bytes\ncorvane: succeeded, 2 files, 10000 bytes: Finished.\n");
}

TEST(CliProgress, LineBeforeTheFirstFileIsOverwritten)
{
    Captured out;
    fakeMs = 0;
    cli_progress r(out.file(), true, 80, fakeClock);
    r.update({"", -1, 0, "Sending ZRQINIT..."});
    EXPECT_EQ(out.fresh(), "\rSending ZRQINIT...");
    fakeMs += cli_progress::redraw_ms;
    r.update({"", -1, 0, "ZRINIT"});
    // The old text has 18 characters and the new one 6, so 12 spaces follow to wipe out what would
    // otherwise remain of the longer line.
    EXPECT_EQ(out.fresh(), "\rZRINIT" + std::string(12, ' '));
    // What showed before the first file gives way to its bar.
    r.update({"A.BIN", -1, 0, "ZFILE"});
    // The clock has not moved since the last draw, yet the new file is shown at once. There is no
    // newline, unlike between two files, and no padding either, as 21 characters cover the 6
    // before.
    EXPECT_EQ(out.fresh(), "\rA.BIN  0 bytes  ZFILE");
}

TEST(CliProgress, BarFitsANarrowTerminal)
{
    Captured out;
    fakeMs = 0;
    cli_progress r(out.file(), true, 30, fakeClock);
    r.update({"A-RATHER-LONG-FILE-NAME-INDEED.BIN", 123456789, 1000, "Sending data..."});
    std::string s = out.fresh();
    ASSERT_EQ(s[0], '\r');
    // Again one column less than the width: 29 characters after the carriage return on a terminal
    // of 30. The name is cut to 21 characters and three dots, which leaves 5 columns for the rest.
    EXPECT_EQ(s.size() - 1, 29u) << s;
    EXPECT_EQ(s.rfind("\rA-RATHER-LONG-FILE-NA...", 0), 0u) << s;
}

// ---- the binary against peers ----------------------------------------------------

struct Payload {
    const char *name;
    std::string data;
};
// 3000 is no multiple of 128 or 1024, so an XModem transfer of the first file has to fill up its
// last block. Both block sizes come to 3072 bytes, 72 of them filling.
const Payload kFiles[] = {
    {"ALPHA.BIN", peer::randomBytes(3000, 11)},
    {"BETA.BIN", peer::randomBytes(20000, 12)},
};

struct InteropCase {
    const char *name;
    const char *protocol;
    bool weSend;
    std::vector<std::string> peer;  // lrzsz; empty: corvane on the far end too
    size_t block;                   // XModem fills its last block; 0: exact sizes
};

// GoogleTest finds this by the type of its argument and prints the case name on a failure instead
// of the raw bytes of the struct.
void PrintTo(const InteropCase &c, std::ostream *os)
{
    *os << c.name;
}

class CliInterop : public ::testing::TestWithParam<InteropCase> {};

// Files sent from link/src by relative names, received into link/dst.
TEST_P(CliInterop, FilesArriveByteForByte)
{
    const InteropCase &c = GetParam();
    peer::Watchdog dog(100);
    peer::Link link;
    ASSERT_TRUE(link.open());
    std::string src = link.dir + "/src", dst = link.dir + "/dst";
    fs::create_directories(src);
    fs::create_directories(dst);
    // XModem carries a single file and no name or size, so its cases use the first file alone. The
    // name then has to be given to the receiving side as well.
    size_t count = c.block ? 1 : 2;
    std::vector<std::string> names;
    for (size_t i = 0; i < count; i++) {
        peer::writeFile(src + "/" + kFiles[i].name, kFiles[i].data);
        names.push_back(kFiles[i].name);
    }

    std::vector<std::string> ours = {"--port", link.a, "--speed", "115200"};
    peer::Process far, us;
    std::string farLog = link.dir + "/far.log", ourLog = link.dir + "/corvane.log";
    // In both branches the receiver is started before the sender, whichever side is ours.
    if (c.weSend) {
        ours.insert(ours.end(), {"--send", c.protocol});
        for (const auto &n : names)
            ours.push_back("src/" + n);
        std::vector<std::string> argv = c.peer;
        if (c.block)
            argv.push_back(names[0]);
        // An empty command means lrzsz cannot play this part, and a second corvane receives at the
        // other end of the link.
        if (argv.empty())
            ASSERT_TRUE(startCorvane(far, {"--port", link.b, "--receive", c.protocol, "--dir", dst},
                                     link.dir, farLog));
        else
            ASSERT_TRUE(peer::startLrzsz(far, link, argv, dst));
        ASSERT_TRUE(startCorvane(us, ours, link.dir, ourLog));
    } else {
        ours.insert(ours.end(), {"--receive", c.protocol, "--dir", "dst"});
        if (c.block)
            ours.push_back(names[0]);
        ASSERT_TRUE(startCorvane(us, ours, link.dir, ourLog));
        std::vector<std::string> argv = c.peer;
        argv.insert(argv.end(), names.begin(), names.end());
        ASSERT_TRUE(peer::startLrzsz(far, link, argv, src));
    }

    EXPECT_EQ(us.wait(40000), CLI_SUCCEEDED) << peer::readFile(ourLog);
    EXPECT_EQ(far.wait(10000), 0) << peer::readFile(c.peer.empty() ? farLog : link.dir + "/" + c.peer[0] + ".log");
    // An XModem receiver counts the filling of the last block too.
    unsigned long long bytes = 0;
    for (size_t i = 0; i < count; i++) {
        size_t n = kFiles[i].data.size();
        // Rounds up to whole blocks: 3000 bytes in blocks of 128 are (3000 + 127) / 128 = 24
        // blocks, so 3072 bytes. A sender knows the real size and reports 3000.
        bytes += c.block && !c.weSend ? (n + c.block - 1) / c.block * c.block : n;
    }
    std::string log = peer::readFile(ourLog);
    // Compared as a beginning, since the closing line may go on with a colon and the protocol's
    // last message.
    EXPECT_EQ(lastLine(log).rfind("corvane: succeeded, " + std::to_string(count) +
                                      (count == 1 ? " file, " : " files, ") + std::to_string(bytes) + " bytes",
                                  0),
              0u)
        << log;
    for (size_t i = 0; i < count; i++) {
        std::string data = peer::readAnyCase(dst, names[i]);  // rb lower-cases some names
        const std::string &want = kFiles[i].data;
        if (c.block) {
            // Stops the test on a short file. The resize below would otherwise lengthen it with
            // zero bytes and blur what really arrived.
            ASSERT_GE(data.size(), want.size()) << names[i];
            EXPECT_LT(data.size() - want.size(), c.block);
            // Everything past the real data must be the 0x1A filling. If the file ends exactly
            // there the search finds nothing either, which is also right.
            EXPECT_EQ(data.find_first_not_of('\x1a', want.size()), std::string::npos);
            data.resize(want.size());
        }
        // The comparison is made inside EXPECT_TRUE so that a mismatch prints the name and size,
        // not up to 20000 random bytes.
        EXPECT_TRUE(data == want) << names[i] << ": " << data.size() << " bytes";
    }
    // A transfer from the command line must not leave a settings file in the directory it ran in.
    EXPECT_FALSE(fs::exists(link.dir + "/CORVANE.INI"));
}

// The first word of a peer command also names its log, which the test prints when the far end
// fails. The lambda at the end turns the case name into the test name, so names must be unique and
// made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Protocols, CliInterop,
    ::testing::Values(InteropCase{"SendXModem", "xmodem", true, {"rx", "-c"}, 128},
                      InteropCase{"SendXModem1K", "xmodem-1k", true, {"rx", "-c"}, 1024},
                      InteropCase{"SendYModem", "ymodem", true, {"rb", "-y"}, 0},
                      // lrzsz has no YModem-G receiver: our own takes its place.
                      InteropCase{"SendYModemG", "ymodem-g", true, {}, 0},
                      InteropCase{"SendZModem", "zmodem", true, {"rz", "-y"}, 0},
                      InteropCase{"ReceiveXModem", "xmodem", false, {"sx"}, 128},
                      InteropCase{"ReceiveXModem1K", "xmodem-1k", false, {"sx", "-k"}, 1024},
                      InteropCase{"ReceiveYModem", "ymodem", false, {"sb"}, 0},
                      // sb streams when the receiver asks with G.
                      InteropCase{"ReceiveYModemG", "ymodem-g", false, {"sb", "-k"}, 0},
                      InteropCase{"ReceiveZModem", "zmodem", false, {"sz"}, 0},
                      // C-Kermit's console is the line here: -q keeps it from reading
                      // the packets in flight as keystrokes.
                      InteropCase{"SendKermit", "kermit", true, {"kermit", "-Y", "-B", "-q", "-i", "-l", "/dev/stdin", "-r"}, 0},
                      InteropCase{"ReceiveKermit", "kermit", false, {"kermit", "-Y", "-B", "-q", "-i", "-l", "/dev/stdin", "-s"}, 0}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- failures ------------------------------------------------------------------

// The far end played by the test: a bare XModem-1K sender.
class HandSender {
public:
    // O_NOCTTY keeps the pty from becoming the controlling terminal of the test program.
    explicit HandSender(const std::string &tty) : fd_(open(tty.c_str(), O_RDWR | O_NOCTTY)) {}
    ~HandSender() { close(fd_); }

    // True when c arrives within ms (other bytes are passed over).
    bool awaitByte(int c, int ms)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            // Polling in slices of 50 ms lets the loop look at its deadline again while the line
            // is silent, so it overruns by about one slice at most.
            pollfd p{fd_, POLLIN, 0};
            unsigned char b;
            if (poll(&p, 1, 50) > 0 && read(fd_, &b, 1) == 1 && b == c)
                return true;
        }
        return false;
    }
    void block(int seq, const std::string &data)
    {
        // 0x02 announces a block of 1024 bytes, followed by the block number and its complement:
        // block 1 starts 02 01 FE. The CRC covers the data alone and goes out high byte first.
        std::string b = {'\x02', (char)seq, (char)(255 - seq)};
        b += data;
        unsigned short crc = doCRC(const_cast<char *>(data.data()), (unsigned short)data.size());
        b += (char)(crc >> 8);
        b += (char)crc;
        send(b);
    }
    // A failed ASSERT returns from this function only. The calling test goes on and fails later,
    // at a wait for an answer that does not come.
    void send(const std::string &bytes) { ASSERT_EQ(write(fd_, bytes.data(), bytes.size()), (ssize_t)bytes.size()); }

private:
    int fd_;
};

// Our XModem-1K receiver with two blocks in its file: the peer then cancels,
// or we are stopped with Ctrl+C.  Either way the two blocks stay.
TEST(CliFailure, CancelledReceiveKeepsThePartialFile)
{
    struct Case {
        const char *name;
        bool peerCancels;
        const char *last;
    };
    const Case cases[] = {
        {"peer cancels", true, "corvane: cancelled, 0 files, 2048 bytes: CANCELLED BY SENDER"},
        {"Ctrl+C", false, "corvane: cancelled, 0 files, 2048 bytes"},
    };
    const std::string data = peer::randomBytes(2048, 5);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        peer::Watchdog dog(60);
        peer::Link link;
        ASSERT_TRUE(link.open());
        HandSender far(link.b);
        peer::Process us;
        std::string log = link.dir + "/corvane.log";
        ASSERT_TRUE(startCorvane(us, {"--port", link.a, "--receive", "xmodem-1k", "--dir", link.dir, "part.bin"},
                                 link.dir, log));
        // The receiver sends C to ask for blocks with a CRC. Nothing may be sent before it, as the
        // receiver opens the exchange.
        ASSERT_TRUE(far.awaitByte('C', 10000));
        for (int seq = 1; seq <= 2; seq++) {
            far.block(seq, data.substr((size_t)(seq - 1) * 1024, 1024));
            // Waiting for the ACK (0x06) of both blocks before cancelling makes the 2048 bytes in
            // the closing line certain, not a matter of timing.
            ASSERT_TRUE(far.awaitByte(0x06, 10000)) << "block " << seq;
        }
        if (c.peerCancels)
            far.send("\x18\x18\x18\x18\x18");
        else
            us.signal(SIGINT);
        // Ctrl+C has to end in an orderly way too, with the ordinary failure status and a closing
        // line, instead of the signal killing the process.
        EXPECT_EQ(us.wait(20000), CLI_FAILED);
        EXPECT_EQ(lastLine(peer::readFile(log)).rfind(c.last, 0), 0u) << peer::readFile(log);
        // The data is exactly two blocks long, so the file can be compared whole, with no filling
        // to strip.
        EXPECT_TRUE(peer::readFile(link.dir + "/part.bin") == data);
    }
}

// rx refuses to write to an absolute path and cancels the transfer.
TEST(CliFailure, LrzszReceiverCancels)
{
    peer::Watchdog dog(60);
    peer::Link link;
    ASSERT_TRUE(link.open());
    peer::writeFile(link.dir + "/f.bin", peer::randomBytes(3000, 3));
    peer::Process far, us;
    ASSERT_TRUE(peer::startLrzsz(far, link, {"rx", "-c", link.dir + "/out.bin"}, link.dir));
    std::string log = link.dir + "/corvane.log";
    ASSERT_TRUE(startCorvane(us, {"--port", link.a, "--send", "xmodem", "f.bin"}, link.dir, log));
    EXPECT_EQ(us.wait(30000), CLI_FAILED);
    EXPECT_EQ(lastLine(peer::readFile(log)).rfind("corvane: cancelled, 0 files, 0 bytes", 0), 0u)
        << peer::readFile(log);
}

// A sender whose receiver never answers gives up after --timeout.
TEST(CliFailure, SilentPeerTimesOut)
{
    peer::Watchdog dog(60);
    peer::Link link;
    ASSERT_TRUE(link.open());
    peer::writeFile(link.dir + "/f.bin", "firmware");
    peer::Process us;
    std::string log = link.dir + "/corvane.log";
    ASSERT_TRUE(startCorvane(us, {"--port", link.a, "--timeout", "3", "--send", "xmodem", "f.bin"}, link.dir,
                             log));
    EXPECT_EQ(us.wait(30000), CLI_FAILED);
    // The whole line is compared here, and the number of seconds in it is the value given to
    // --timeout.
    EXPECT_EQ(lastLine(peer::readFile(log)),
              "corvane: failed, 0 files, 0 bytes: Timed out: nothing from the peer for 3 seconds");
}

// The line options reach the device, and a transfer that gives up leaves
// them as they were; a pty keeps speed, stop bits and flow control.
TEST(CliLine, SettingsReachTheDeviceAndSurviveTheTransfer)
{
    PtyLine line;
    peer::Process us;
    ASSERT_TRUE(startCorvane(us, {"--port", line.path, "--speed", "57600", "--line", "8N2", "--flow", "xonxoff",
                                  "--timeout", "1", "--receive", "xmodem", "out.bin"},
                             "", "line.log"));
    EXPECT_EQ(us.wait(30000), CLI_FAILED) << peer::readFile("line.log");
    // Read after the program has exited, so this is what it leaves behind on the device and not
    // merely what it set while running.
    termios t = line.state();
    EXPECT_EQ(cfgetospeed(&t), B57600);
    EXPECT_TRUE(t.c_cflag & CSTOPB);
    EXPECT_TRUE(t.c_iflag & IXON);
    EXPECT_FALSE(fs::exists("out.bin")) << "nothing came, so nothing was created";
}

// Usage faults and ports that do not open end with 2 and the reason, before
// anything reaches a line.
TEST(CliFailure, BadUsageAndMissingPortsExitWithTwo)
{
    // Gives COM3 a device that does not exist. The second case types com3 in lower case and still
    // expects the message to name COM3 together with its path.
    peer::writeFile("ports.conf", "COM3 = /dev/corvane-missing-tty\n");
    peer::writeFile("f.bin", "x");
    struct Case {
        std::vector<std::string> args;
        const char *first;  // the first line on standard error
    };
    // The null device can be opened but is not a terminal, so the third case fails at the line
    // settings and not at the open. The last case fails on its protocol name before its port
    // matters.
    const Case cases[] = {
        {{"--port", "/dev/corvane-missing-tty", "--receive", "zmodem"},
         "corvane: cannot open /dev/corvane-missing-tty: No such file or directory"},
        {{"--port", "com3", "--send", "zmodem", "f.bin"},
         "corvane: cannot open COM3 (/dev/corvane-missing-tty): No such file or directory"},
        {{"--port", "/dev/null", "--receive", "zmodem"},
         "corvane: cannot open /dev/null: Inappropriate ioctl for device"},
        {{"--port", "COM1", "--send", "telink", "f.bin"}, "corvane: unknown protocol \"telink\""},
    };
    for (const Case &c : cases) {
        peer::Process us;
        ASSERT_TRUE(startCorvane(us, c.args, "", "cli.log"));
        EXPECT_EQ(us.wait(10000), CLI_USAGE) << c.first;
        std::string err = peer::readFile("cli.log");
        EXPECT_EQ(err.substr(0, err.find('\n')), c.first);
    }
}

TEST(CliHelp, PrintsUsageOnStandardOutputAndExitsWithZero)
{
    // Emptied beforehand, so text left from an earlier run cannot satisfy the comparison below.
    peer::writeFile("help.out", "");
    peer::Process us;
    ASSERT_TRUE(startCorvane(us, {"--help"}, "", "help.log", "help.out"));
    EXPECT_EQ(us.wait(10000), CLI_SUCCEEDED);
    EXPECT_EQ(peer::readFile("help.out"), cli_usage());
    EXPECT_EQ(peer::readFile("help.log"), "");
}

}  // namespace

namespace {

// ---- the interactive program started with a dial or a script -------------------

// A home for the program: COM1 on the pty, the default key map, and a
// directory whose entry 7 is "Night BBS" dialling with its phone field.
void interactive_home(const std::string &dir, const PtyLine &com1)
{
    fs::create_directories(dir);
    peer::writeFile(dir + "/ports.conf", "COM1 = " + com1.path + "\n");
    // An ASSERT in a helper leaves the helper alone: if the key map cannot be saved, the calling
    // test still goes on to start the program.
    ASSERT_EQ(keymap::builtin().savekeymap((dir + "/default.kbd").c_str()), 1);
    // The defaults are filled in first and entry 7 is then set over them. The table changed here
    // belongs to the test process; the program started later learns of it from the AUTODIAL.INI
    // written below.
    default_directory();
    snprintf(autodial[7].service, sizeof autodial[7].service, "Night BBS");
    // The doubled backslash stores the two characters \r in the phone field, not a carriage
    // return.
    snprintf(autodial[7].phone, sizeof autodial[7].phone, "ATDT5550100\\r");
    std::string b(16000, '\0');
    // Entries are packed at fixed steps of 125 bytes, so entry 7 starts at byte 875. The buffer of
    // 16000 bytes has room for 128 of them.
    for (int i = 0; i < kDialEntries; ++i)
        pack_entry(autodial[i], (unsigned char *)&b[(size_t)i * 125]);
    peer::writeFile(dir + "/AUTODIAL.INI", b);
}

bool start_interactive(peer::Process &p, const std::vector<std::string> &args, const std::string &dir)
{
    std::vector<std::string> argv = {CORVANE_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    // Qt's offscreen platform lets the windowed program run without a display. Its output goes to
    // run.log, which the tests show on a failure.
    return p.start(argv, "", dir, dir + "/run.log", {"QT_QPA_PLATFORM=offscreen"});
}

TEST(CliInteractive, DialByServiceNamePressesDial)
{
    PtyLine com1;
    interactive_home("dialhome", com1);
    // The modem is set up on the master side before the program starts, so it is there for the
    // first command.
    HayesModem modem(com1.master);
    peer::Process us;
    ASSERT_TRUE(start_interactive(us, {"--dial", "Night BBS"}, "dialhome"));
    auto dialled = [&] {
        // The list is fetched once into a local, so that begin and end belong to the same
        // container. The modem reports commands without their AT, hence DT5550100 in the search.
        auto c = modem.commands();
        return std::find(c.begin(), c.end(), "DT5550100") != c.end();
    };
    // Looks every 50 ms for up to 15 seconds, and leaves as soon as the number has been dialled.
    for (int i = 0; i < 300 && !dialled(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(dialled()) << peer::readFile("dialhome/run.log");
    EXPECT_EQ(us.wait(0), -1) << "still running";
}

TEST(CliInteractive, ScriptRunsAtStartAndTheTerminalGoesOn)
{
    PtyLine com1;
    interactive_home("scripthome", com1);
    // In the file the script holds a backslash and an r inside its quotes, and the script language
    // turns them into the carriage return expected on the line below.
    peer::writeFile("scripthome/hello.scr", "send \"hello from a script\\r\"\nreturn\n");
    peer::Process us;
    ASSERT_TRUE(start_interactive(us, {"--script", "hello.scr"}, "scripthome"));
    // The 19 characters of the text and the carriage return make 20.
    EXPECT_EQ(com1.read(20, 10000), "hello from a script\r") << peer::readFile("scripthome/run.log");
    // The script returns right after its send. The pause gives a program that wrongly ended along
    // with its script the time to exit before the check.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(us.wait(0), -1) << "still running";
}

}  // namespace
