// The VT-102 emulation against vttest: vttest runs on the far end of a
// pseudo-terminal from the real program, and a second vttest inside tmux
// (a trusted emulator whose screen reads back as text) gets the same keys.
// After each vttest screen both screens must show the same text, apart
// from rows listed below with the reason they differ.
#include "peer.h"
#include "resources/ids.h"

#include <memory>
#include <sys/wait.h>
#include <termios.h>

namespace plat {
extern const char16_t cp437ToUnicode[256];  // what the screen's font draws
}

namespace {

// vttest on a tty that it takes as its controlling terminal (it opens
// /dev/tty), in a session and process group of its own.
class Vttest_on_tty {
public:
    bool start(const std::string &tty, const std::string &log)
    {
        pid_ = fork();
        if (pid_ < 0)
            return false;
        if (pid_ == 0) {
            setsid();
            int fd = open(tty.c_str(), O_RDWR);
            int lf = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || lf < 0)
                _exit(126);
            // The modes of a login's tty, which vttest starts from:
            // lines edited and echoed, Return read as a new line, new
            // lines sent as CR LF.
            termios t;
            tcgetattr(fd, &t);
            t.c_iflag |= ICRNL | BRKINT;
            t.c_oflag |= OPOST | ONLCR;
            t.c_lflag |= ICANON | ECHO | ECHOE | ISIG;
            tcsetattr(fd, TCSANOW, &t);
            dup2(fd, 0);
            dup2(fd, 1);
            dup2(lf, 2);
            setenv("TERM", "vt102", 1);
            execlp("vttest", "vttest", (char *)nullptr);
            _exit(127);
        }
        return true;
    }
    ~Vttest_on_tty()
    {
        if (pid_ > 0) {
            ::kill(-pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

private:
    pid_t pid_ = -1;
};

// Rows allowed to differ on one screen, and why.
struct Differs {
    int first, last;
    const char *why;
};

struct Screen {
    const char *name;
    const char *keys;  // typed before it ("\r" is the Return key)
    std::vector<Differs> differs = {};
};

struct Menu {
    const char *name;
    std::vector<Screen> screens;
};

const char *const kPastMargin =
    "vttest's 132-column pass puts characters past column 80, which land in the last column; "
    "after one there tmux's cursor sits beyond the margin, so its CUB 1 comes back to column 80, "
    "while a VT-102's cursor stays in column 80 and CUB 1 moves it to 79";
const char *const kTmuxWraps =
    "tmux fails vttest's own criterion here (the margins must show the letters in order): "
    "a letter written at the right margin and followed by a new line or a letter for the left "
    "one is split over two rows; ours keeps each pair on one row, I to Z in order";
const char *const kTmuxOrigin =
    "tmux fails vttest's own criterion here: the line that says it should be at the bottom of "
    "the screen is on the second row in tmux and on the bottom row in ours";
const char *const kNoUK = "tmux has no British set and shows # where a VT-102 shows the pound sign";
const char *const kNoGlyph =
    "code page 437 has no glyph for these DEC graphics (control pictures, scan lines 1/3/7/9, "
    "not-equal) and only the card-suit diamond; they show as the ASCII byte or the nearest glyph";

// Each menu ends back at vttest's main menu, which is compared too.
const Menu kMenus[] = {
    {"CursorMovements", {
        {"border, 80 columns", "1\r"},
        {"border, after the 132-column switch", "\r", {{2, 21, kPastMargin}}},
        {"autowrap mixed with controls", "\r", {{2, 19, kTmuxWraps}}},
        {"autowrap after the 132-column switch", "\r", {{2, 19, kTmuxWraps}}},
        {"controls inside sequences", "\r"},
        {"leading zeros", "\r"},
        {"main menu", "\r"},
    }},
    {"ScreenFeatures", {
        {"wrap around", "2\r"},
        {"tab stops", "\r"},
        {"132 columns, light", "\r"},
        {"80 columns, light", "\r"},
        {"132 columns, dark", "\r"},
        {"80 columns, dark", "\r"},
        {"soft scroll, small region", "\r"},
        {"soft scroll, whole screen", "\r"},
        {"jump scroll, small region", "\r"},
        {"jump scroll, whole screen", "\r"},
        {"origin mode, bottom", "\r",
         {{1, 1, kTmuxOrigin}, {23, 23, kTmuxOrigin}}},
        {"origin mode, top", "\r"},
        {"renditions, dark", "\r"},
        {"renditions, light", "\r"},
        {"save and restore cursor", "\r", {{15, 15, kNoGlyph}}},
        {"main menu", "\r"},
    }},
    {"CharacterSets", {
        {"the installed sets", "3\r",
         {{7, 7, kNoUK}, {13, 13, kNoGlyph}}},
        {"main menu", "\r"},
    }},
    {"TerminalReports", {
        {"reports menu", "6\r"},
        {"answerback", "1\r"},
        {"answerback, none", "\r"},
        {"reports menu again", "\r"},
        {"newline mode set", "2\r"},
        {"newline mode, Return", "\r",
         {{3, 3, "under LNM our Return key sends CR LF, as a VT-102 does; tmux sends CR alone"}}},
        {"newline mode reset, Return", "\r",
         {{3, 3, "under LNM our Return key sends CR LF, as a VT-102 does; tmux sends CR alone"}}},
        {"reports menu after newline mode", "\r"},
        {"status and cursor reports", "3\r",
         {{7, 7, "tmux reports the position ignoring origin mode; a VT-102 counts from the margin"}}},
        {"reports menu after DSR", "\r"},
        {"device attributes", "4\r",
         {{2, 3, "we answer as a VT-102 (ESC [ ? 6 c), tmux as a VT-100 with AVO (ESC [ ? 1 ; 2 c)"}}},
        {"reports menu after DA", "\r"},
        {"main menu", "0\r"},
    }},
    {"InsertDelete", {
        {"accordion, 80 columns", "8\r"},
        {"after the accordion", "\r"},
        {"insert mode", "\r"},
        {"delete character", "\r"},
        {"delete character, accordion", "\r"},
        {"delete character, accordion done", "\r"},
        {"insert character", "\r"},
        {"accordion, 132 columns", "\r"},
        {"after the accordion, 132", "\r"},
        {"insert mode, 132", "\r"},
        {"delete character, 132", "\r"},
        {"delete character accordion, 132", "\r"},
        {"delete character accordion done, 132", "\r"},
        {"insert character, 132", "\r"},
        {"main menu", "\r"},
    }},
};

void PrintTo(const Menu &m, std::ostream *os)
{
    *os << m.name;
}

void utf8(std::string &out, char32_t u)
{
    if (u < 0x80) {
        out += (char)u;
    } else if (u < 0x800) {
        out += (char)(0xC0 | (u >> 6));
        out += (char)(0x80 | (u & 0x3F));
    } else {
        out += (char)(0xE0 | (u >> 12));
        out += (char)(0x80 | ((u >> 6) & 0x3F));
        out += (char)(0x80 | (u & 0x3F));
    }
}

std::vector<std::string> rows_of(const std::string &text)
{
    std::vector<std::string> rows;
    size_t at = 0;
    while (rows.size() < 25) {
        size_t nl = text.find('\n', at);
        std::string row = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        while (!row.empty() && row.back() == ' ')
            row.pop_back();
        rows.push_back(row);
        if (nl == std::string::npos)
            at = text.size();
        else
            at = nl + 1;
    }
    return rows;
}

// The standard glyphs of DEC special graphics, 0x5F..0x7E.
const char16_t kDecGraphics[32] = {
    u' ', u'◆', u'▒', u'␉', u'␌', u'␍', u'␊', u'°', u'±', u'␤', u'␋', u'┘', u'┐', u'┌', u'└', u'┼',
    u'⎺', u'⎻', u'─', u'⎼', u'⎽', u'├', u'┤', u'┴', u'┬', u'│', u'≤', u'≥', u'π', u'≠', u'£', u'·',
};

// tmux's pane as text from capture-pane -e, which marks cells of the
// graphics set with SO ... SI, so they are shown as the glyphs a VT-102
// draws.
std::vector<std::string> tmux_text(const std::string &raw)
{
    std::string text;
    bool graphics = false;
    for (size_t i = 0; i < raw.size(); ++i) {
        unsigned char c = (unsigned char)raw[i];
        if (c == 0x1B && i + 1 < raw.size() && raw[i + 1] == '[') {
            i += 2;
            while (i < raw.size() && !(raw[i] >= 0x40 && raw[i] <= 0x7E))
                ++i;
        } else if (c == 0x0E || c == 0x0F) {
            graphics = c == 0x0E;
        } else if (graphics && c >= 0x5F && c <= 0x7E) {
            utf8(text, kDecGraphics[c - 0x5F]);
        } else {
            text += (char)c;
            if (c == '\n')
                graphics = false;
        }
    }
    return rows_of(text);
}

std::vector<std::string> our_screen()
{
    std::string text;
    for (int r = 0; r < 25; ++r) {
        for (int c = 0; c < 80; ++c)
            utf8(text, plat::cp437ToUnicode[vs.screen[r][c]]);
        text += '\n';
    }
    return rows_of(text);
}

std::string show(const std::vector<std::string> &rows)
{
    std::string s;
    for (size_t r = 0; r < rows.size(); ++r)
        s += (r < 10 ? " " : "") + std::to_string(r) + "|" + rows[r] + "\n";
    return s;
}

bool same_but(const std::vector<std::string> &a, const std::vector<std::string> &b,
              const std::vector<Differs> &differs)
{
    for (size_t r = 0; r < a.size(); ++r) {
        bool excused = false;
        for (const Differs &d : differs)
            excused |= d.first <= (int)r && (int)r <= d.last;
        if (!excused && a[r] != b[r])
            return false;
    }
    return true;
}

class Vttest : public ::testing::TestWithParam<Menu> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(link.open());
        prog = std::make_unique<peer::Program>();
        sock = "corvane-vttest-" + std::to_string(getpid());
        ASSERT_EQ(tmux("-f /dev/null new-session -d -x 80 -y 25 vttest 2>&1"), "");
        WinSendMsg(prog->client(), WM_COMMAND, MPFROMSHORT(IDM_VT102), MPFROM2SHORT(CMDSRC_MENU, 0));
        ASSERT_EQ(vs.terminal_type, TT_VT102);
        ASSERT_TRUE(ours.start(link.b, link.dir + "/vttest.log"));
        Screen menu{"main menu", ""};
        step(menu);
    }
    void TearDown() override
    {
        tmux("kill-server 2>/dev/null");
        prog.reset();
    }

    // A tmux command on our own server, wherever the test runs.
    std::string tmux(const std::string &args)
    {
        return peer::commandOutput("env -u TMUX tmux -L " + sock + " " + args);
    }
    std::vector<std::string> tmux_screen() { return tmux_text(tmux("capture-pane -p -e")); }

    // Types the keys into both, waits for tmux's screen to settle, then for
    // ours to show the same.
    void step(const Screen &s)
    {
        SCOPED_TRACE(s.name);
        for (const char *k = s.keys; *k; ++k) {
            std::string key = *k == '\r' ? "Return" : std::string(1, *k);
            pmtest::typeKeys(prog->client(), key);
            tmux(*k == '\r' ? "send-keys Enter" : "send-keys -l " + key);
        }
        std::vector<std::string> theirs = settled(before);
        before = theirs;
        std::vector<std::string> mine;
        bool same = pmtest::runUntil([&] {
            mine = our_screen();
            return same_but(mine, theirs, s.differs);
        }, 5000);
        EXPECT_TRUE(same) << "ours:\n" << show(mine) << "tmux:\n" << show(theirs);
        for (const Differs &d : s.differs) {
            bool differ = false;
            for (int r = d.first; r <= d.last; ++r)
                differ |= mine[r] != theirs[r];
            EXPECT_TRUE(differ) << "rows " << d.first << "-" << d.last << " no longer differ";
        }
    }

    // tmux's screen once it has changed from the last one (or did not
    // within a while: some vttest screens repeat) and stayed still.
    std::vector<std::string> settled(const std::vector<std::string> &last)
    {
        std::vector<std::string> now = tmux_screen();
        pmtest::runUntil([&] { return (now = tmux_screen()) != last; }, 2000);
        for (int still = 0; still < 3;) {
            pmtest::runUntil([] { return false; }, 100);
            std::vector<std::string> again = tmux_screen();
            still = again == now ? still + 1 : 0;
            now = again;
        }
        return now;
    }

    peer::Link link;
    std::unique_ptr<peer::Program> prog;
    Vttest_on_tty ours;
    std::string sock;
    std::vector<std::string> before;
};

TEST_P(Vttest, ScreensMatchTmux)
{
    for (const Screen &s : GetParam().screens)
        step(s);
}

INSTANTIATE_TEST_SUITE_P(Menus, Vttest, ::testing::ValuesIn(kMenus),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
