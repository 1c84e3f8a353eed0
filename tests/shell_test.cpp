// The real main window, started as the program starts it, with COM1 on a
// pseudo-terminal: start-up, menu state, commands, closing.
#include "shell/corvane.h"

#include "platform/gpi.h"
#include "platform/pmtest.h"
#include "resources/ids.h"
#include "tests/cell_metrics.h"
#include "tests/ptyline.h"
#include "tests/screen_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

// Starts the real program on a pseudo-terminal for each test, drives it by menu choices, posted
// messages and bytes written to line.master, and reads the result back from the title bar, the
// menus, the text cells and the drawn pels. An action takes effect only when the message loop
// runs, so tests call settle or runUntil between acting and checking. The settings live in globals
// such as vs, cp and local_echo, which tests both read and set directly. After a direct change the
// menu is opened again before its items are read. TearDown stops the program, renews vs and
// empties the queue for the next test.
class Shell : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(line.path.empty());
        // Written before corvane_start, which opens COM1 during start-up and has to find the
        // device by then.
        write_ports_conf({{1, &line}});
        // The product information dialog comes up during start-up, so both hooks are in place
        // first. They only record the window and which template was used; the dialog stays up
        // until a test dismisses it.
        pmtest::onDialog(1, [this](HWND d) { about = d; aboutTemplate = 1; });
        pmtest::onDialog(5, [this](HWND d) { about = d; aboutTemplate = 5; });
        client = corvane_start();
        // A fatal failure here skips the test body, but TearDown still runs.
        ASSERT_NE(client, 0u);
        frame = WinQueryWindow(client, QW_PARENT);
        menu = WinWindowFromID(frame, FID_MENU);
        settle();
    }
    void TearDown() override
    {
        // The program is stopped before vs is replaced, so it is no longer running on the state
        // being thrown away.
        corvane_stop();
        vs = vscreen();
        remove("CORVANE.INI");  // each test starts from the built-in settings
        QMSG q;
        // Empties the queue that the next test will share. A WM_QUIT left behind would make its
        // first settle return at once, so it is removed too, but not dispatched.
        while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE))
            if (q.msg != WM_QUIT)
                WinDispatchMsg(hab, &q);
    }
    // Runs the loop for a moment; true if WM_QUIT turned up.
    bool settle(int ms = 150)
    {
        // Most callers ignore the result and just let posted messages be handled. The tests for
        // closing allow up to 1000 ms and require true.
        return pmtest::runUntil([this] { return quitWaiting(); }, ms);
    }
    bool quitWaiting()
    {
        QMSG q;
        // PM_NOREMOVE leaves the message in place, so a WM_QUIT that was seen once is still there
        // for later calls until somebody removes it.
        return WinPeekMsg(hab, &q, 0, 0, 0, PM_NOREMOVE) && q.msg == WM_QUIT;
    }
    bool checked(USHORT id) { return pmtest::menuItem(menu, id).checked; }
    bool enabled(USHORT id) { return pmtest::menuItem(menu, id).enabled; }

    // Belongs to the fixture object, so each test gets a new pseudo-terminal that stays open until
    // after TearDown.
    PtyLine line;
    HWND client = 0, frame = 0, menu = 0, about = 0;
    int aboutTemplate = 0;
};

TEST_F(Shell, StartShowsStatusLineAndProductInformation)
{
    EXPECT_EQ(pmtest::windowTitle(frame),
              "Corvane | COM1:9600,NONE,8,1 | DUMB TTY | LFO:OFF | ECHO:OFF | TEKAUTO:OFF");
    EXPECT_EQ(cp.GetStatus(), 1) << "COM1 opens on the device ports.conf names";
    ASSERT_NE(about, 0u);
    LONG height = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
    // The taller dialog needs more than 640 pels: a height of 768 gives template 1, while 480, or
    // 640 exactly, gives template 5.
    EXPECT_EQ(aboutTemplate, height > 640 ? 1 : 5);
    // Centred on the screen.
    SWP swp;
    ASSERT_TRUE(WinQueryWindowPos(about, &swp));
    // One pel of tolerance covers integer division: 623 free pels halve to 311.
    EXPECT_NEAR(swp.x, (WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN) - swp.cx) / 2, 1);
    EXPECT_NEAR(swp.y, (height - swp.cy) / 2, 1);
    // Its OK button dismisses it.
    WinPostMsg(about, WM_COMMAND, MPFROMSHORT(DID_OK), MPFROM2SHORT(CMDSRC_PUSHBUTTON, 0));
    // The click was only posted, so the dialog is still up until settle runs the loop.
    EXPECT_TRUE(WinIsWindowVisible(about));
    settle();
    EXPECT_FALSE(WinIsWindowVisible(about));
}

TEST_F(Shell, HomeDirectoryPathsAreTheStartDirectory)
{
    char cwd[1024];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // An exact comparison, so homedir must not end in a slash; the file names below are joined to
    // it with one.
    EXPECT_EQ(std::string(homedir), cwd);
    EXPECT_EQ(std::string(inifile), std::string(cwd) + "/CORVANE.INI");
    EXPECT_EQ(std::string(dialfile), std::string(cwd) + "/AUTODIAL.INI");
}

TEST_F(Shell, MenuStateFollowsTheSettings)
{
    ASSERT_TRUE(pmtest::openMenu(menu, IDM_TERMINAL));
    EXPECT_TRUE(checked(IDM_DUMB_TTY));
    EXPECT_FALSE(checked(IDM_ANSI) || checked(IDM_VT100) || checked(IDM_TEK4010));
    EXPECT_TRUE(checked(IDM_PRINT_AUTOSENSE)) << "print auto sense starts on";
    EXPECT_FALSE(checked(IDM_OPTIMIZE_LF) || checked(IDM_LOCAL_ECHO) || checked(IDM_TEK_AUTOSENSE));
    EXPECT_TRUE(enabled(IDM_SEND) && enabled(IDM_RECEIVE) && enabled(IDM_TEST) &&
                enabled(IDM_FONT));
    // The item ids run on from IDM_FACE_FIRST in the order of the rows of vs.alMatch. A face is
    // enabled if at least one of its six size slots is nonzero.
    for (int f = 0; f < 11; ++f) {
        bool any = false;
        for (int s = 0; s < 6; ++s)
            any = any || vs.alMatch[f][s];
        EXPECT_EQ(enabled((USHORT)(IDM_FACE_FIRST + f)), any) << "face " << f;
    }
    EXPECT_TRUE(checked((USHORT)(IDM_FACE_FIRST + vs.font_face)));
    EXPECT_TRUE(checked((USHORT)(IDM_SIZE_FIRST + vs.font_size)));

    // Graphics mode disables the text-only items.
    vs.terminal_type = TT_TEK4010;
    // The type was set behind the menu's back, so the menu has to be opened again for its items to
    // follow.
    ASSERT_TRUE(pmtest::openMenu(menu, IDM_TERMINAL));
    EXPECT_TRUE(checked(IDM_TEK4010));
    for (USHORT id : {IDM_TEST, IDM_COLOR, IDM_FONT, IDM_CURSOR})
        EXPECT_FALSE(enabled(id)) << id;
    // Put back so that below only the flag under test differs from the start-up state.
    vs.terminal_type = TT_DUMB;

    // A transfer, capture or ASCII send keeps the Send and Receive menus shut.
    for (int *flag : {&transfer_mode, &capture_mode, &asciisend_mode, &vs.tekmode_active}) {
        *flag = 1;
        // Each flag is set alone and cleared before the next, which shows that any one of them is
        // enough to disable both items.
        ASSERT_TRUE(pmtest::openMenu(menu, IDM_TRANSFER));
        EXPECT_FALSE(enabled(IDM_SEND) || enabled(IDM_RECEIVE));
        *flag = 0;
    }
    // With all four flags clear again the items must come back, so the disabling does not stick.
    ASSERT_TRUE(pmtest::openMenu(menu, IDM_TRANSFER));
    EXPECT_TRUE(enabled(IDM_SEND) && enabled(IDM_RECEIVE));
}

TEST_F(Shell, TerminalCommandsChangeTypeAndStatusLine)
{
    ASSERT_TRUE(pmtest::chooseMenu(menu, IDM_VT100));
    settle();
    EXPECT_EQ(vs.terminal_type, TT_VT100);
    // Searching with the bars on both sides matches the whole field, not a part of some other
    // text.
    EXPECT_NE(pmtest::windowTitle(frame).find("| VT100 |"), std::string::npos);
    ASSERT_TRUE(pmtest::chooseMenu(menu, IDM_TEK4010));
    settle();
    EXPECT_NE(pmtest::windowTitle(frame).find("| TEKMODE |"), std::string::npos);
    ASSERT_TRUE(pmtest::chooseMenu(menu, IDM_LOCAL_ECHO));
    settle();
    EXPECT_EQ(local_echo, 1);
    EXPECT_NE(pmtest::windowTitle(frame).find("ECHO:ON"), std::string::npos);
}

TEST_F(Shell, ExitFromMenuAndAltXEndTheLoop)
{
    ASSERT_TRUE(pmtest::chooseMenu(menu, IDM_EXIT));
    EXPECT_TRUE(settle(1000));
    QMSG q;
    // The first WM_QUIT must go before Alt+X is tried, or the second settle would succeed on the
    // old message.
    while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE))
        if (q.msg != WM_QUIT)
            WinDispatchMsg(hab, &q);
    pmtest::typeKeys(client, "Alt+X");
    EXPECT_TRUE(settle(1000));
}

TEST_F(Shell, SystemMenuCloseEndsTheLoop)
{
    pmtest::closeWindow(frame);
    EXPECT_TRUE(settle(1000));
}

}  // namespace

namespace {

TEST_F(Shell, FontChoiceFallsBackToASizeTheFaceHasAndResizesTheWindow)
{
    for (int face : {3, 10, 2}) {  // 8x6, 24x11, VIO
        SCOPED_TRACE(face);
        // Read on each round, so every face is tried with the size the previous one left.
        int before = vs.font_size;
        ASSERT_TRUE(pmtest::chooseMenu(menu, (USHORT)(IDM_FACE_FIRST + face)));
        settle();
        // A size the new face has is kept; otherwise every slot below the chosen one must be
        // empty. With a row of 0,0,1,1,0,0 and old size 5, font_size becomes 2 and slots 0 and 1
        // are checked.
        EXPECT_EQ(vs.font_face, face);
        if (vs.alMatch[face][before])
            EXPECT_EQ(vs.font_size, before);
        else
            for (int s = 0; s < vs.font_size; ++s)
                EXPECT_EQ(vs.alMatch[face][s], 0) << "the first size the face has is taken";
        FONTMETRICS fm = cell_metrics(vs, client);
        RECTL r;
        WinQueryWindowRect(client, &r);
        // The client area holds exactly 80 columns by 25 rows: a cell of 8 by 16 pels gives 640 by
        // 400.
        EXPECT_EQ(r.xRight, 80 * fm.lMaxCharInc);
        EXPECT_EQ(r.yTop, 25 * fm.lMaxBaselineExt);
    }
}

TEST_F(Shell, PeerTextAppearsAndScreenCommandsActOnIt)
{
    ASSERT_EQ(write(line.master, "hello\r\nworld", 12), 12);
    // Waits for the second row, which arrives last, so the first row is complete when it is
    // checked.
    ASSERT_TRUE(pmtest::runUntil([] { return screen_row(1).rfind("world", 0) == 0; }, 3000));
    EXPECT_EQ(screen_row(0).substr(0, 6), "hello ");
    pmtest::Pixels shown = pmtest::pixels(client);
    EXPECT_TRUE(std::any_of(shown.index.begin(), shown.index.end(), [](uint8_t i) { return i; }));

    ASSERT_TRUE(pmtest::chooseMenu(menu, IDM_CLEAR));
    settle();
    EXPECT_EQ(screen_row(0), std::string(80, ' '));
    EXPECT_EQ(vs.wherex(), 0);

    ASSERT_TRUE(pmtest::chooseMenu(menu, IDM_TEST));
    settle();
    EXPECT_EQ(screen_row(2).substr(10, 11), "TEST SCREEN");

    // In graphics mode Test only beeps.
    vs.terminal_type = TT_TEK4010;
    size_t beeps = pmtest::beeps().size();
    // Test is disabled in the menu in graphics mode, so the command is posted straight to the
    // client to reach its handler.
    WinPostMsg(client, WM_COMMAND, MPFROMSHORT(IDM_TEST), MPFROM2SHORT(CMDSRC_MENU, 0));
    settle();
    ASSERT_EQ(pmtest::beeps().size(), beeps + 1);
    EXPECT_EQ(pmtest::beeps().back(), (std::pair<ULONG, ULONG>{1000, 50}));
    vs.terminal_type = TT_DUMB;
}

}  // namespace

namespace {

// The position in this table is the row in vs.alMatch, so the order must agree with the program's
// own.
const char *const kFaceNames[11] = {"Courier", "System Monospaced", "System VIO", "8x6", "10x6", "12x8",
                                    "14x6",    "14x8",              "18x8",       "18x10", "24x11"};
// Columns of vs.alMatch, in tenths of a point: 80 is 8 points.
const SHORT kSizes[6] = {80, 100, 120, 140, 180, 240};

// The nominal sizes the platform lists for a face, asked as a program asks:
// first how many there are, then their metrics.
std::vector<SHORT> listed_sizes(HWND client, const char *face)
{
    HPS hps = WinGetPS(client);
    LONG res[2] = {0, 0};
    // Two consecutive capabilities are fetched, the horizontal and then the vertical font
    // resolution.
    DevQueryCaps(GpiQueryDevice(hps), CAPS_HORIZONTAL_FONT_RES, 2, res);
    LONG n = 0;
    // Asking for zero fonts returns how many were left out, which is the total. An error comes
    // back negative, and the vector size below is then held at 0.
    n = GpiQueryFonts(hps, QF_PUBLIC | QF_PRIVATE, face, &n, sizeof(FONTMETRICS), nullptr);
    std::vector<FONTMETRICS> fm((size_t)std::max<LONG>(n, 0));
    if (n > 0)
        GpiQueryFonts(hps, QF_PUBLIC | QF_PRIVATE, face, &n, sizeof(FONTMETRICS), fm.data());
    WinReleasePS(hps);
    std::vector<SHORT> sizes;
    // The list may hold the same face made for other resolutions; only those matching this device
    // count.
    for (const FONTMETRICS &m : fm)
        if (m.sXDeviceRes == res[0] && m.sYDeviceRes == res[1])
            sizes.push_back(m.sNominalPointSize);
    return sizes;
}

TEST_F(Shell, FontMenuOffersExactlyTheInstalledFaces)
{
    for (int f = 0; f < 11; ++f) {
        std::vector<SHORT> listed = listed_sizes(client, kFaceNames[f]);
        bool any = false;
        for (int s = 0; s < 6; ++s) {
            bool exists = std::find(listed.begin(), listed.end(), kSizes[s]) != listed.end();
            // Checked both ways: a slot set for a font that is not listed fails just like a listed
            // font with an empty slot.
            EXPECT_EQ(vs.alMatch[f][s] != 0, exists) << kFaceNames[f] << " " << kSizes[s];
            any = any || vs.alMatch[f][s];
        }
        // Setup installs DejaVu Sans Mono, Liberation Mono, Nimbus Mono and Terminus.
        EXPECT_TRUE(any) << kFaceNames[f];
        if (f < 3) {
            EXPECT_EQ(listed.size(), 6u) << "a scalable face comes in every size: " << kFaceNames[f];
        }
    }
    ASSERT_TRUE(pmtest::openMenu(menu, 200));
    // Eleven face items, 202 to 212, and below them six size items, 221 to 226.
    for (USHORT id = 202; id <= 212; ++id)
        EXPECT_TRUE(enabled(id)) << id;
    for (USHORT id = 221; id <= 226; ++id)
        EXPECT_TRUE(enabled(id)) << id;
}

// The pels of the first cells of row 0 (where the cursor is not) and how
// many of them are lit.
std::pair<size_t, std::vector<uint8_t>> picture(HWND client, int cells)
{
    FONTMETRICS fm = cell_metrics(vs, client);
    pmtest::Pixels p = pmtest::pixels(client);
    std::vector<uint8_t> pels;
    // Row 0 of the pixels is the top of the window, so this covers the first text row, cut off at
    // the window's edges.
    for (int y = 0; y < fm.lMaxBaselineExt && y < p.height; ++y)
        for (int x = 0; x < cells * fm.lMaxCharInc && x < p.width; ++x)
            pels.push_back(p.index[(size_t)y * p.width + x]);
    return {(size_t)std::count_if(pels.begin(), pels.end(), [](uint8_t i) { return i != 0; }), pels};
}

TEST_F(Shell, BoldAndItalicChangeTheDrawnGlyphs)
{
    const std::string text = "MWMWlililiXOXO";
    ASSERT_EQ(write(line.master, text.data(), text.size()), (ssize_t)text.size());
    ASSERT_TRUE(pmtest::runUntil([&] { return screen_row(0).rfind(text, 0) == 0; }, 3000));
    // The cells compared are just the 14 typed; the cursor stands in the one after them and cannot
    // disturb the comparison.
    const int cells = (int)text.size();
    auto plain = picture(client, cells);
    ASSERT_GT(plain.first, 0u);

    ASSERT_TRUE(pmtest::chooseMenu(menu, 230));
    settle();
    ASSERT_TRUE(pmtest::openMenu(menu, 200));
    EXPECT_TRUE(checked(230));
    auto bold = picture(client, cells);
    EXPECT_GT(bold.first, plain.first) << "bold strokes cover more pels";

    // Choosing 230 again turns bold off, so italic is compared with the plain glyphs on its own.
    ASSERT_TRUE(pmtest::chooseMenu(menu, 230));
    ASSERT_TRUE(pmtest::chooseMenu(menu, 240));
    settle();
    auto italic = picture(client, cells);
    EXPECT_TRUE(italic.second != plain.second) << "italic glyphs slant";

    ASSERT_TRUE(pmtest::chooseMenu(menu, 240));
    settle();
    EXPECT_TRUE(picture(client, cells).second == plain.second) << "back to the plain glyphs";
}

TEST_F(Shell, FontChangeKeepsTheWindowWhereTheUserMovedIt)
{
    // At start-up: a quarter of the free width from the left, centred
    // vertically (placed before the frame's borders are known exactly).
    SWP start;
    ASSERT_TRUE(WinQueryWindowPos(frame, &start));
    EXPECT_NEAR(start.x, (WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN) - start.cx) / 4, 4);
    EXPECT_NEAR(start.y, (WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN) - start.cy) / 2, 4);
    // Coordinates start at the bottom left, so the top edge is y plus height. A start.x of 100
    // moves to 57, and the top goes up by 5.
    LONG x = start.x / 2 + 7, top = start.y + start.cy + 5;  // somewhere else, still on screen
    ASSERT_TRUE(WinSetWindowPos(frame, 0, x, top - start.cy, 0, 0, SWP_MOVE));
    for (USHORT id : {230, 230, 212, 204}) {  // Bold on and off, a bigger face, back again
        SCOPED_TRACE(id);
        ASSERT_TRUE(pmtest::chooseMenu(menu, id));
        settle();
        SWP now;
        ASSERT_TRUE(WinQueryWindowPos(frame, &now));
        EXPECT_EQ(now.x, x);
        // The height changes with the font, so y has to change with it: with the top at 700,
        // growing from 400 to 600 pels moves y from 300 to 100.
        EXPECT_EQ(now.y + now.cy, top) << "the top edge stays put";
    }
}

}  // namespace

namespace {

TEST_F(Shell, BytesArrivingWhileTheLoopIsIdleAreShownWithoutWaitingForATick)
{
    // With the timer stopped, only the idle loop's watch on the port can
    // bring the bytes to the screen.
    ASSERT_TRUE(WinStopTimer(hab, client, 1));
    // Handles whatever is already queued, so that an earlier tick cannot be what reads the bytes.
    settle();
    ASSERT_EQ(write(line.master, "idle", 4), 4);
    EXPECT_TRUE(pmtest::runUntil([] { return screen_row(0).rfind("idle", 0) == 0; }, 3000)) << screen_row(0);
    // Watched again after reading: a second burst comes the same way.
    ASSERT_EQ(write(line.master, " again", 6), 6);
    EXPECT_TRUE(pmtest::runUntil([] { return screen_row(0).rfind("idle again", 0) == 0; }, 3000)) << screen_row(0);
}

}  // namespace
