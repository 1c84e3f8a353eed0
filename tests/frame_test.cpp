// The standard frame on real widgets: menu attributes found in submenus,
// WM_INITMENU when a menu opens, menu choices and accelerators as
// WM_COMMAND, keys as WM_CHAR, the title, closing, and window positions.
#include "platform/pm.h"
#include "platform/pmtest.h"
#include "resources/ids.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<QMSG> received;

// Notes the four kinds of message the tests look at, then passes everything on to the default
// procedure so that the window still behaves normally; the close test needs that to get its
// WM_QUIT. Other messages leave no trace, which is why tests can rely on positions such as
// received[0].
MRESULT recordProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_COMMAND || msg == WM_CHAR || msg == WM_INITMENU || msg == WM_CLOSE)
        received.push_back(QMSG{hwnd, msg, mp1, mp2, 0, {0, 0}});
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

class Frame : public ::testing::Test {
protected:
    // Runs once for the suite. Each test then creates and destroys its own window of the
    // registered class.
    static void SetUpTestSuite()
    {
        WinInitialize(0);
        WinCreateMsgQueue(1, 0);
        WinRegisterClass(1, "ftest", recordProc, 0, 0);
    }
    void SetUp() override
    {
        ULONG flags = FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_MINBUTTON | FCF_BORDER |
                      FCF_TASKLIST | FCF_ICON | FCF_ACCELTABLE;
        frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flags, "ftest", "Corvane", 0, 0, 1,
                                   &client);
        menu = WinWindowFromID(frame, FID_MENU);
        ASSERT_NE(menu, 0u);
        // Creating the window causes messages of its own. They are handled and forgotten here, so
        // that received holds only what the test brings about.
        pump();
        received.clear();
    }
    void TearDown() override
    {
        // The queue outlives the window. What is still waiting gets dispatched, but a WM_QUIT is
        // dropped so that it cannot turn up in the next test.
        WinDestroyWindow(frame);
        QMSG q;
        while (WinPeekMsg(1, &q, 0, 0, 0, PM_REMOVE))
            if (q.msg != WM_QUIT)
                WinDispatchMsg(1, &q);
    }
    // Dispatches what is waiting, without leaving WM_QUIT in the way.
    static bool pump(bool *quit = nullptr)
    {
        QMSG q;
        bool any = false;
        PlatWaitInput(-1, 20);
        while (WinPeekMsg(1, &q, 0, 0, 0, PM_REMOVE)) {
            // WM_QUIT is kept from the dispatcher only when the caller asks to be told about it.
            // The loop does not stop there but runs until the queue is empty; the result says
            // whether anything was waiting.
            if (q.msg == WM_QUIT && quit)
                *quit = true;
            else
                WinDispatchMsg(1, &q);
            any = true;
        }
        return any;
    }
    HWND frame = 0, client = 0, menu = 0;
};

TEST_F(Frame, SetItemAttrReachesItemsInNestedSubmenus)
{
    struct Case { USHORT id; USHORT attr; };
    // A font size sits in Options > Font > Size, a protocol in Transfer > Receive;
    // Send is a submenu.
    for (Case c : {Case{IDM_SIZE_FIRST, MIA_CHECKED}, Case{IDM_RECV_XMODEM, MIA_DISABLED},
                   Case{IDM_SEND, MIA_DISABLED}, Case{IDM_EXIT, MIA_CHECKED}}) {
        SCOPED_TRACE(c.id);
        // The TRUE packed with the id asks for a search through the submenus. The second parameter
        // is a mask followed by the new value of the masked bits: attr, attr sets the bit, and
        // attr, 0 further down clears it.
        ASSERT_TRUE(LONGFROMMR(WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(c.id, TRUE),
                                          MPFROM2SHORT(c.attr, c.attr))));
        EXPECT_EQ(LONGFROMMR(WinSendMsg(menu, MM_QUERYITEMATTR, MPFROM2SHORT(c.id, TRUE),
                                        MPFROMSHORT(c.attr))),
                  c.attr);
        // Looks at the widget as well, since the query could be answered from a record that never
        // reached it. The two attributes must not mix: a disabled item is not checked, and a
        // checked one stays enabled.
        pmtest::MenuItem item = pmtest::menuItem(menu, c.id);
        ASSERT_TRUE(item.found);
        EXPECT_EQ(item.checked, c.attr == MIA_CHECKED);
        EXPECT_EQ(item.enabled, c.attr != MIA_DISABLED);
        WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(c.id, TRUE), MPFROM2SHORT(c.attr, 0));
        item = pmtest::menuItem(menu, c.id);
        EXPECT_FALSE(item.checked);
        EXPECT_TRUE(item.enabled);
    }
    // Ids the menu does not hold (the log switches are set by the program anyway).
    EXPECT_FALSE(LONGFROMMR(WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(IDM_LOG_SESSION, TRUE),
                                       MPFROM2SHORT(MIA_CHECKED, MIA_CHECKED))));
}

TEST_F(Frame, MenuTextsKeepTheirMnemonicAndKeyText)
{
    // The ampersand marks the mnemonic letter and the tab separates the key text. Both must come
    // back as part of the text; Dial shows the form without a key.
    EXPECT_EQ(pmtest::menuItem(menu, IDM_EXIT).text, "E&xit...\tALT-X");
    EXPECT_EQ(pmtest::menuItem(menu, IDM_DIAL).text, "&Dial");
}

TEST_F(Frame, OpeningAMenuSendsInitMenuToTheClient)
{
    ASSERT_TRUE(pmtest::openMenu(menu, IDM_TERMINAL));
    ASSERT_FALSE(received.empty());
    // The notice has to be the first message recorded. Its mp2 carries the handle found in SetUp,
    // the same one the attribute messages are sent to, so a handler can use it directly.
    EXPECT_EQ(received[0].msg, (ULONG)WM_INITMENU);
    EXPECT_EQ(received[0].hwnd, client);
    EXPECT_EQ(SHORT1FROMMP(received[0].mp1), 400);
    EXPECT_EQ(HWNDFROMMP(received[0].mp2), menu);
}

TEST_F(Frame, ChoicesAndAcceleratorsArriveAsCommands)
{
    ASSERT_TRUE(pmtest::chooseMenu(menu, IDM_CLEAR));
    pmtest::typeKeys(client, "F1");
    pmtest::typeKeys(client, "Shift+F10");
    pmtest::typeKeys(client, "Alt+X");
    pump();
    std::vector<std::pair<USHORT, USHORT>> commands;
    for (const QMSG &m : received)
        if (m.msg == WM_COMMAND)
            commands.emplace_back(SHORT1FROMMP(m.mp1), SHORT1FROMMP(m.mp2));
    // The whole list is compared, so order counts and one extra command, such as a second one on
    // key release, fails the test. The low half of mp2 tells a menu choice from an accelerator.
    EXPECT_EQ(commands, (std::vector<std::pair<USHORT, USHORT>>{
                            {IDM_CLEAR, CMDSRC_MENU},
                            {IDM_MACRO_F1, CMDSRC_ACCELERATOR},
                            {IDM_MACRO_SHIFT_F10, CMDSRC_ACCELERATOR},
                            {IDM_EXIT, CMDSRC_ACCELERATOR}}));
    // A disabled item cannot be chosen.
    WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(IDM_CLEAR, TRUE),
               MPFROM2SHORT(MIA_DISABLED, MIA_DISABLED));
    EXPECT_FALSE(pmtest::chooseMenu(menu, IDM_CLEAR));
}

TEST_F(Frame, KeysArriveAsCharMessages)
{
    // mustHave and mustNot are flag masks for the press; a flag in neither is left open. Ctrl+C
    // and Alt+5 deliver their character without KC_CHAR, so a receiver can tell them from typed
    // text. Shifted function keys fill ch too: Shift+F3 gives 0x5600, with a zero low byte, beside
    // its scan code 0x3D.
    struct Case { const char *keys; USHORT mustHave, mustNot; UCHAR scan; USHORT ch, vkey; };
    const Case cases[] = {
        {"a", KC_CHAR | KC_SCANCODE, KC_VIRTUALKEY, 0x1E, 'a', 0},
        {"Shift+A", KC_CHAR | KC_SHIFT, KC_VIRTUALKEY, 0x1E, 'A', 0},
        {"Ctrl+C", KC_CTRL | KC_SCANCODE, KC_CHAR | KC_VIRTUALKEY, 0x2E, 'c', 0},
        {"Alt+5", KC_ALT | KC_SCANCODE, KC_CHAR | KC_VIRTUALKEY | KC_LONEKEY, 0x06, '5', 0},
        {"F5", KC_VIRTUALKEY, KC_SHIFT | KC_CHAR, 0x3F, 0, VK_F5},
        {"Shift+F3", KC_VIRTUALKEY | KC_SHIFT, KC_CHAR, 0x3D, 0x5600, VK_F3},
        {"Shift+F12", KC_VIRTUALKEY | KC_SHIFT, KC_CHAR, 0x58, 0x8800, VK_F12},
        {"Return", KC_CHAR | KC_VIRTUALKEY, 0, 0x1C, 0x0D, VK_NEWLINE},
        {"Esc", KC_VIRTUALKEY, KC_CHAR, 0x01, 0, VK_ESC},
        {"PgUp", KC_VIRTUALKEY, KC_CHAR, 0x49, 0, VK_PAGEUP},
        {"\u00e9", KC_CHAR, KC_VIRTUALKEY, 0, 0x82, 0},  // é is 0x82 in code page 437
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keys);
        // Emptied for each row so that press and release are found at 0 and 1. The count of two
        // also shows that a Shift, Ctrl or Alt held with the key sends no message of its own.
        received.clear();
        pmtest::typeKeys(client, c.keys);
        pump();
        // Press and release arrive in order; the release carries KC_KEYUP.
        ASSERT_EQ(received.size(), 2u);
        const QMSG &down = received[0], &up = received[1];
        ASSERT_EQ(down.msg, (ULONG)WM_CHAR);
        // The flags sit in the low half of mp1 and the scan code in its top byte. In mp2 the
        // character is the low half and the virtual key the high half.
        USHORT fl = SHORT1FROMMP(down.mp1);
        EXPECT_EQ(fl & c.mustHave, c.mustHave);
        EXPECT_EQ(fl & (c.mustNot | KC_KEYUP), 0);
        EXPECT_EQ(CHAR4FROMMP(down.mp1), c.scan);
        EXPECT_EQ(SHORT1FROMMP(down.mp2), c.ch);
        EXPECT_EQ(SHORT2FROMMP(down.mp2), c.vkey);
        EXPECT_TRUE(SHORT1FROMMP(up.mp1) & KC_KEYUP);
    }
}

TEST_F(Frame, TitleBarTextIsTheWindowTitle)
{
    HWND title = WinWindowFromID(frame, FID_TITLEBAR);
    ASSERT_NE(title, 0u);
    EXPECT_EQ(pmtest::windowTitle(frame), "Corvane");
    // The text is set on the title bar window, yet it has to show as the title of the frame and
    // also read back from the title bar.
    WinSetWindowText(title, "Corvane | COM2:9600,NONE,8,1");
    EXPECT_EQ(pmtest::windowTitle(frame), "Corvane | COM2:9600,NONE,8,1");
    EXPECT_EQ(pmtest::text(title), "Corvane | COM2:9600,NONE,8,1");
}

TEST_F(Frame, CloseButtonSendsCloseAndDefaultPostsQuit)
{
    pmtest::closeWindow(frame);
    bool quit = false;
    // One pump covers both steps: the procedure records WM_CLOSE and passes it on, the default
    // handling posts WM_QUIT, and the loop reports that through the flag.
    pump(&quit);
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received[0].msg, (ULONG)WM_CLOSE);
    EXPECT_EQ(received[0].hwnd, client);
    EXPECT_TRUE(quit);
    EXPECT_TRUE(WinIsWindow(1, frame)) << "the program decides when the window goes";
}

TEST_F(Frame, FrameRectAndPositionRoundTrip)
{
    // A client size of 640 by 400 goes in and the size of the frame around it comes out. Giving
    // the window that size must produce a client of exactly 640 by 400 again, which the last two
    // checks confirm.
    RECTL r{0, 0, 640, 400};
    ASSERT_TRUE(WinCalcFrameRect(frame, &r, TRUE));
    // The origin is at the bottom, so the height is top minus bottom.
    LONG cx = r.xRight - r.xLeft, cy = r.yTop - r.yBottom;
    EXPECT_GE(cx, 640);
    EXPECT_GT(cy, 400) << "the menu bar is part of the frame";
    ASSERT_TRUE(WinSetWindowPos(frame, HWND_TOP, 10, 20, cx, cy, SWP_SIZE | SWP_MOVE));
    pump();
    SWP swp;
    ASSERT_TRUE(WinQueryWindowPos(frame, &swp));
    EXPECT_EQ(swp.x, 10);
    EXPECT_EQ(swp.y, 20);
    EXPECT_EQ(swp.cx, cx);
    EXPECT_EQ(swp.cy, cy);
    RECTL cr;
    WinQueryWindowRect(client, &cr);
    EXPECT_EQ(cr.xRight, 640);
    EXPECT_EQ(cr.yTop, 400);
}

}  // namespace
