// Dialogs from templates, their controls' messages, the nested modal loop,
// message boxes and the file dialog, through the platform API and its seam.
#include "platform/pm.h"
#include "platform/pmtest.h"
#include "platform/resource.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

// Drives the platform's dialog calls on the program's own templates and compares replies, window
// texts and queued messages. WinLoadDlg returns at once, so a test can talk to that dialog
// directly. WinDlgBox, WinMessageBox and WinFileDlg return only when they are over, so whatever
// ends them is arranged beforehand: a handler, a timer, a posted message or a queued answer. All
// tests share one message queue, which is emptied after each.
HAB hab;

class Dialogs : public ::testing::Test {
protected:
    // One anchor block and one message queue serve the whole suite, because they are created
    // before its first test and not per test.
    static void SetUpTestSuite()
    {
        hab = WinInitialize(0);
        WinCreateMsgQueue(hab, 0);
    }
    void TearDown() override
    {
        // Nothing a test posted may leak into the next one.
        QMSG m;
        // A window of 0 and the range 0 to 0 match every message. That includes the WM_QUIT some
        // tests leave queued, which would end the next test's modal dialog at once.
        while (WinPeekMsg(hab, &m, 0, 0, 0, PM_REMOVE)) {
        }
    }
};

// Messages a dialog procedure received, in order.
std::vector<QMSG> received;

// Each message is noted before the default procedure acts on it. The list is never emptied here,
// so a test clears it before the part it wants to look at.
MRESULT recordingProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    received.push_back(QMSG{hwnd, msg, mp1, mp2, 0, {0, 0}});
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

// Picks the kinds whose window text must equal the text in the template; for other kinds the
// template test makes no comparison.
bool carriesText(CtlKind k)
{
    switch (k) {
    case CtlKind::PushButton:
    case CtlKind::DefPushButton:
    case CtlKind::RadioButton:
    case CtlKind::CheckBox:
    case CtlKind::Text:
    case CtlKind::TextRight:
    case CtlKind::TextCenter:
        return true;
    default:
        return false;
    }
}

TEST_F(Dialogs, EveryTemplateLoadsWithItsControlsAndGoesCleanly)
{
    int loaded = 0;
    for (ULONG id = 1; id <= 20; ++id) {
        const DialogRes *res = ResFindDialog(id);
        HWND dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, WinDefDlgProc, 0, id, nullptr);
        // An id without a resource must give no window at all, so gaps in the numbering are tested
        // too, not just skipped.
        if (!res) {
            EXPECT_EQ(dlg, 0u) << "template " << id;
            continue;
        }
        ASSERT_NE(dlg, 0u) << "template " << id;
        ++loaded;
        EXPECT_EQ(pmtest::text(dlg), res->title);
        std::vector<HWND> controls;
        // Controls with id 0 are left out, both from the lookup and from the later check that they
        // went with the dialog.
        for (const CtlRes &c : res->controls) {
            if (c.id == 0)
                continue;
            HWND h = WinWindowFromID(dlg, c.id);
            ASSERT_NE(h, 0u) << "template " << id << " control " << c.id;
            EXPECT_EQ(WinQueryWindow(h, QW_PARENT), dlg);
            if (carriesText(c.kind)) {
                EXPECT_EQ(pmtest::text(h), c.text) << "template " << id << " control " << c.id;
            }
            // The handles are kept because the controls can no longer be looked up through the
            // dialog once it is destroyed.
            controls.push_back(h);
        }
        EXPECT_TRUE(WinDestroyWindow(dlg));
        EXPECT_FALSE(WinIsWindow(hab, dlg));
        for (HWND h : controls)
            EXPECT_FALSE(WinIsWindow(hab, h));
    }
    // Without this the test would pass on an empty resource table, where every id takes the branch
    // for a missing template.
    EXPECT_GT(loaded, 0);
}

// ---- the modal loop -----------------------------------------------------------

int ticks;
// Window procedures receive no test object, so the two below and the test share their state
// through these globals.
HWND tickerFrame, runningDlg;
bool ownerDisabledMeanwhile;

// The timer belongs to a window outside the dialog, so these ticks arrive only if the modal loop
// also dispatches messages for other windows. Each tick notes whether the owner is disabled, and
// the fifth ends the dialog with 42.
MRESULT tickerProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_TIMER) {
        ownerDisabledMeanwhile = !WinIsWindowEnabled(tickerFrame);
        // Testing for exactly 5 means a later tick would not dismiss the dialog a second time.
        if (++ticks == 5)
            WinDismissDlg(runningDlg, 42);
        return nullptr;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// WinDlgBox hands out no handle while it runs, so the dialog's handle is caught at WM_INITDLG,
// before the ticker needs it.
MRESULT rememberingProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_INITDLG)
        runningDlg = hwnd;
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

TEST_F(Dialogs, ModalDialogKeepsTimersOfOtherWindowsRunning)
{
    ASSERT_TRUE(WinRegisterClass(hab, "ticker", tickerProc, 0, 0));
    ULONG fcf = FCF_TITLEBAR;
    HWND client = 0;
    tickerFrame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &fcf, "ticker", "Ticker", 0, 0, 1, &client);
    ASSERT_NE(client, 0u);
    ticks = 0;
    // The timer has to run before the dialog opens, since nothing after WinDlgBox is reached until
    // a tick has dismissed it.
    WinStartTimer(hab, client, 1, 10);

    ULONG result = WinDlgBox(HWND_DESKTOP, tickerFrame, rememberingProc, 0, 20, nullptr);

    EXPECT_EQ(result, 42u);
    // Exactly five: no further tick may be handled between the dismissal and the return.
    EXPECT_EQ(ticks, 5);
    EXPECT_TRUE(ownerDisabledMeanwhile);
    // The owner, disabled while the dialog was up, must be usable again afterwards.
    EXPECT_TRUE(WinIsWindowEnabled(tickerFrame));
    EXPECT_FALSE(WinIsWindow(hab, runningDlg));
    WinStopTimer(hab, client, 1);
    WinDestroyWindow(tickerFrame);
}

TEST_F(Dialogs, QuitDuringModalDialogEndsItAndStaysQueued)
{
    // The modal loop has to give up on WM_QUIT and yet leave it for the outer loop. If it
    // swallowed the message, the dialog would close but the program would carry on.
    pmtest::onDialog(20, [](HWND) { WinPostMsg(0, WM_QUIT, nullptr, nullptr); });
    EXPECT_EQ(WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, WinDefDlgProc, 0, 20, nullptr), (ULONG)DID_CANCEL);
    QMSG m;
    ASSERT_TRUE(WinPeekMsg(hab, &m, 0, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.msg, (ULONG)WM_QUIT);
}

TEST_F(Dialogs, DefaultProcedureEndsModalDialogs)
{
    // The three ways out are a button's command, a close request and a direct dismissal. The
    // result is the button's id, DID_CANCEL, or the number given to WinDismissDlg, here 7.
    struct Case { const char *what; std::function<void(HWND)> act; ULONG result; };
    const Case cases[] = {
        {"OK clicked", [](HWND d) { WinSendDlgItemMsg(d, DID_OK, BM_CLICK, nullptr, nullptr); }, DID_OK},
        {"window closed", [](HWND d) { WinPostMsg(d, WM_CLOSE, nullptr, nullptr); }, DID_CANCEL},
        {"dismissed at once", [](HWND d) { WinDismissDlg(d, 7); }, 7},
    };
    for (const Case &c : cases) {
        pmtest::onDialog(20, c.act);
        EXPECT_EQ(WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, WinDefDlgProc, 0, 20, nullptr), c.result) << c.what;
    }
}

// WinDismissDlg destroys nothing when no modal loop is running for the dialog. Its window and
// controls remain, so the creator still has to destroy it.
TEST_F(Dialogs, DismissedModelessDialogIsOnlyHidden)
{
    HWND dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, WinDefDlgProc, 0, 9, nullptr);
    ASSERT_NE(dlg, 0u);
    EXPECT_TRUE(WinDismissDlg(dlg, 1));
    EXPECT_TRUE(WinIsWindow(hab, dlg));
    EXPECT_NE(WinWindowFromID(dlg, 1000), 0u);
    WinDestroyWindow(dlg);
}

// ---- control messages ------------------------------------------------------------

struct Send {
    // These are the arguments of WinSendDlgItemMsg that follow the dialog handle.
    USHORT id;
    ULONG msg;
    MPARAM mp1, mp2;
};

// One row of the table: the steps are sent in order to a new dialog, then the query is sent and
// its reply compared with expect.
struct RoundTrip {
    const char *what;
    ULONG dialog;
    std::vector<Send> steps;
    Send query;
    LONG expect;
};

// Setting and querying the slider need the same first parameter, which asks for the arm's position
// in steps rather than pixels.
MPARAM arm() { return MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_INCREMENTVALUE); }
MPARAM text(const char *s) { return MPFROMP(s); }

TEST_F(Dialogs, ControlMessagesRoundTrip)
{
    const Send check502{502, BM_QUERYCHECK, nullptr, nullptr};
    // Values out of range show two policies: the slider clamps, so 25 becomes its last step 9,
    // while the value set ignores column 9 and keeps 5. A selected item comes back as row in the
    // low word and column in the high word, so row 1, column 15 is 1 | (15 << 16). Buttons 502 and
    // 503 exclude each other; 604 is in another group. In the colour row the query is itself a
    // change, and its TRUE reply is what counts.
    const RoundTrip cases[] = {
        {"check box set", 4, {{113, BM_SETCHECK, MPFROMSHORT(1), nullptr}}, {113, BM_QUERYCHECK, 0, 0}, 1},
        {"check box cleared", 4,
         {{113, BM_SETCHECK, MPFROMSHORT(1), nullptr}, {113, BM_SETCHECK, MPFROMSHORT(0), nullptr}},
         {113, BM_QUERYCHECK, 0, 0}, 0},
        {"radio set", 2, {{502, BM_SETCHECK, MPFROMSHORT(1), nullptr}}, check502, 1},
        {"radio unchecked by another of its group", 2,
         {{502, BM_SETCHECK, MPFROMSHORT(1), nullptr}, {503, BM_SETCHECK, MPFROMSHORT(1), nullptr}},
         check502, 0},
        {"radio kept by another group", 2,
         {{502, BM_SETCHECK, MPFROMSHORT(1), nullptr}, {604, BM_SETCHECK, MPFROMSHORT(1), nullptr}},
         check502, 1},
        {"radio unchecked by message", 2,
         {{502, BM_SETCHECK, MPFROMSHORT(1), nullptr}, {502, BM_SETCHECK, MPFROMSHORT(0), nullptr}},
         check502, 0},
        {"slider step", 2, {{499, SLM_SETSLIDERINFO, arm(), MPFROMLONG(7)}},
         {499, SLM_QUERYSLIDERINFO, arm(), nullptr}, 7},
        {"slider kept within its steps", 2, {{499, SLM_SETSLIDERINFO, arm(), MPFROMLONG(25)}},
         {499, SLM_QUERYSLIDERINFO, arm(), nullptr}, 9},
        {"value set selection", 3, {{500, VM_SELECTITEM, MPFROM2SHORT(1, 15), nullptr}},
         {500, VM_QUERYSELECTEDITEM, 0, 0}, 1 | (15 << 16)},
        {"value set ignores a column it lacks", 3,
         {{501, VM_SELECTITEM, MPFROM2SHORT(1, 5), nullptr}, {501, VM_SELECTITEM, MPFROM2SHORT(1, 9), nullptr}},
         {501, VM_QUERYSELECTEDITEM, 0, 0}, 1 | (5 << 16)},
        {"value set colour item", 3,
         {{500, VM_SETITEMATTR, MPFROM2SHORT(1, 3), MPFROM2SHORT(VIA_COLORINDEX, TRUE)}},
         {500, VM_SETITEM, MPFROM2SHORT(1, 3), MPFROMLONG(4)}, TRUE},
        {"list selection", 19,
         {{1001, LM_INSERTITEM, MPFROMSHORT(LIT_END), text("a")},
          {1001, LM_INSERTITEM, MPFROMSHORT(LIT_END), text("b")},
          {1001, LM_SELECTITEM, MPFROMSHORT(1), MPFROMSHORT(TRUE)}},
         {1001, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), nullptr}, 1},
        {"list selection cleared", 19,
         {{1001, LM_INSERTITEM, MPFROMSHORT(LIT_END), text("a")},
          {1001, LM_SELECTITEM, MPFROMSHORT(0), MPFROMSHORT(TRUE)},
          {1001, LM_SELECTITEM, MPFROMSHORT(0), MPFROMSHORT(FALSE)}},
         {1001, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), nullptr}, LIT_NONE},
        {"list without selection", 19, {{1001, LM_INSERTITEM, MPFROMSHORT(LIT_END), text("a")}},
         {1001, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), nullptr}, LIT_NONE},
        {"list item deleted", 19,
         {{1001, LM_INSERTITEM, MPFROMSHORT(LIT_END), text("a")},
          {1001, LM_INSERTITEM, MPFROMSHORT(LIT_END), text("b")},
          {1001, LM_DELETEITEM, MPFROMSHORT(0), nullptr}},
         {1001, LM_QUERYITEMCOUNT, 0, 0}, 1},
        {"list emptied", 19,
         {{1001, LM_INSERTITEM, MPFROMSHORT(LIT_END), text("a")}, {1001, LM_DELETEALL, 0, 0}},
         {1001, LM_QUERYITEMCOUNT, 0, 0}, 0},
        {"combo selection", 19,
         {{1016, LM_INSERTITEM, MPFROMSHORT(LIT_END), text("DUMB TTY")},
          {1016, LM_INSERTITEM, MPFROMSHORT(LIT_END), text("ANSI")},
          {1016, LM_INSERTITEM, MPFROMSHORT(LIT_END), text("VT-100")},
          {1016, LM_SELECTITEM, MPFROMSHORT(2), MPFROMSHORT(TRUE)}},
         {1016, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), nullptr}, 2},
        {"combo item count", 19,
         {{1017, LM_INSERTITEM, MPFROMSHORT(LIT_END), text("Com1")},
          {1017, LM_INSERTITEM, MPFROMSHORT(LIT_END), text("Com2")}},
         {1017, LM_QUERYITEMCOUNT, 0, 0}, 2},
    };
    // Every row gets its own dialog, so list items or checks from one cannot help or spoil the
    // next.
    for (const RoundTrip &c : cases) {
        HWND dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, WinDefDlgProc, 0, c.dialog, nullptr);
        ASSERT_NE(dlg, 0u) << c.what;
        for (const Send &s : c.steps)
            WinSendDlgItemMsg(dlg, s.id, s.msg, s.mp1, s.mp2);
        EXPECT_EQ(LONGFROMMR(WinSendDlgItemMsg(dlg, c.query.id, c.query.msg, c.query.mp1, c.query.mp2)),
                  c.expect)
            << c.what;
        // Changes made by messages never notify the dialog.
        QMSG m;
        // The look is limited to WM_CONTROL for this dialog and comes before the dialog is
        // destroyed. A notification here would make a program that fills in its own controls react
        // as if the user had.
        EXPECT_FALSE(WinPeekMsg(hab, &m, dlg, WM_CONTROL, WM_CONTROL, PM_NOREMOVE)) << c.what;
        WinDestroyWindow(dlg);
    }
}

// Reads one item's text and checks that the reply equals the length copied. The buffer starts as
// "unchanged", so a query that writes nothing fails unless it claims 9 characters. size counts the
// closing NUL and must not exceed the 64 bytes of the buffer.
std::string itemText(HWND dlg, USHORT id, SHORT index, SHORT size = 64)
{
    char buf[64] = "unchanged";
    LONG n = LONGFROMMR(WinSendDlgItemMsg(dlg, id, LM_QUERYITEMTEXT, MPFROM2SHORT(index, size), buf));
    EXPECT_EQ(n, (LONG)strlen(buf));
    return buf;
}

TEST_F(Dialogs, ListInsertsSortedAndReportsItemTexts)
{
    HWND dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, WinDefDlgProc, 0, 14, nullptr);
    ASSERT_NE(dlg, 0u);
    const USHORT list = 1002;
    // The names go in unsorted and in mixed case. Bravo must land between alpha and charlie, so
    // case is ignored; by byte value it would come before alpha.
    for (const char *name : {"delta", "Bravo", "..", "alpha", "charlie"})
        WinSendDlgItemMsg(dlg, list, LM_INSERTITEM, MPFROMSHORT(LIT_SORTASCENDING), text(name));
    const std::vector<std::string> sorted{"..", "alpha", "Bravo", "charlie", "delta"};
    ASSERT_EQ(LONGFROMMR(WinSendDlgItemMsg(dlg, list, LM_QUERYITEMCOUNT, 0, 0)), (LONG)sorted.size());
    for (size_t i = 0; i < sorted.size(); ++i)
        EXPECT_EQ(itemText(dlg, list, (SHORT)i), sorted[i]);

    // An explicit index inserts there, sorted or not, and the reply is the new item's index. Later
    // items move down by one, which is why item 3 is then compared with sorted[2], "Bravo".
    EXPECT_EQ(LONGFROMMR(WinSendDlgItemMsg(dlg, list, LM_INSERTITEM, MPFROMSHORT(1), text("first"))), 1);
    EXPECT_EQ(itemText(dlg, list, 1), "first");
    // Four bytes leave room for three characters and the NUL.
    EXPECT_EQ(itemText(dlg, list, 1, 4), "fir");
    EXPECT_EQ(LONGFROMMR(WinSendDlgItemMsg(dlg, list, LM_QUERYITEMTEXTLENGTH, MPFROMSHORT(3), 0)),
              (LONG)sorted[2].size());
    // Changing a text does not sort the list again: "up" stays first although it would belong
    // last.
    WinSendDlgItemMsg(dlg, list, LM_SETITEMTEXT, MPFROMSHORT(0), text("up"));
    EXPECT_EQ(itemText(dlg, list, 0), "up");
    // An index past the end gives an empty string and a length of 0, not the buffer's old
    // contents.
    EXPECT_EQ(itemText(dlg, list, 99), "");
    WinDestroyWindow(dlg);
}

TEST_F(Dialogs, SpinButtonGivesIndexAndText)
{
    HWND dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, WinDefDlgProc, 0, 4, nullptr);
    ASSERT_NE(dlg, 0u);
    const char *speeds[] = {"300", "600", "1200", "1800", "2400"};
    EXPECT_TRUE(LONGFROMMR(WinSendDlgItemMsg(dlg, 102, SPBM_SETARRAY, MPFROMP(speeds), MPFROMSHORT(5))));
    EXPECT_TRUE(LONGFROMMR(WinSendDlgItemMsg(dlg, 102, SPBM_SETCURRENTVALUE, MPFROMLONG(3), 0)));
    // Five entries have indices 0 to 4, so 5 is refused, and the query below shows that the value
    // stays at 3.
    EXPECT_FALSE(LONGFROMMR(WinSendDlgItemMsg(dlg, 102, SPBM_SETCURRENTVALUE, MPFROMLONG(5), 0)));

    LONG index = -1;
    // The buffer length in the second parameter decides the kind of answer: 0 asks for the index
    // as a LONG, anything else for the text. The pointer has to match.
    WinSendDlgItemMsg(dlg, 102, SPBM_QUERYVALUE, MPFROMP(&index), MPFROM2SHORT(0, SPBQ_DONOTUPDATE));
    EXPECT_EQ(index, 3);
    char buf[16] = "";
    WinSendDlgItemMsg(dlg, 102, SPBM_QUERYVALUE, MPFROMP(buf), MPFROM2SHORT(sizeof buf, SPBQ_DONOTUPDATE));
    EXPECT_STREQ(buf, "1800");
    // A length of 3 includes the NUL, so "1800" is cut to "18".
    WinSendDlgItemMsg(dlg, 102, SPBM_QUERYVALUE, MPFROMP(buf), MPFROM2SHORT(3, SPBQ_DONOTUPDATE));
    EXPECT_STREQ(buf, "18");
    QMSG m;
    EXPECT_FALSE(WinPeekMsg(hab, &m, dlg, WM_CONTROL, WM_CONTROL, PM_NOREMOVE));
    WinDestroyWindow(dlg);
}

TEST_F(Dialogs, ItemTextsSetAndQueried)
{
    HWND dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, WinDefDlgProc, 0, 20, nullptr);
    ASSERT_NE(dlg, 0u);
    const std::string longName(40, 'x');
    // The limit is read from the template, so the expected cut follows it if the template changes.
    // This relies on entry 100 being the template's first control.
    const SHORT limit = ResFindDialog(20)->controls[0].limit;
    struct Case { const char *what; USHORT id; std::string set; LONG cch; std::string expect; };
    // The title can be reached in two ways, through the title bar's id or the dialog's own, which
    // is 20 here.
    const Case cases[] = {
        {"entry text", 100, "BBS One", 64, "BBS One"},
        {"entry cut to its limit", 100, longName, 64, longName.substr(0, (size_t)limit)},
        {"entry read into a short buffer", 100, "BBS One", 4, "BBS"},
        {"button label", DID_OK, "Transfer", 64, "Transfer"},
        {"dialog title through its title bar", FID_TITLEBAR, "Name", 64, "Name"},
        {"dialog title by its own id", 20, "Rename", 64, "Rename"},
    };
    // All rows use the same dialog, so the last one decides the title checked after the loop.
    for (const Case &c : cases) {
        EXPECT_TRUE(WinSetDlgItemText(dlg, c.id, c.set.c_str())) << c.what;
        char buf[64];
        ULONG n = WinQueryDlgItemText(dlg, c.id, c.cch, buf);
        EXPECT_EQ(std::string(buf), c.expect) << c.what;
        // The count leaves out the NUL: "BBS One" read into 4 bytes gives "BBS" and 3.
        EXPECT_EQ(n, c.expect.size()) << c.what;
    }
    EXPECT_EQ(pmtest::text(dlg), "Rename");
    WinDestroyWindow(dlg);
}

TEST_F(Dialogs, ClicksArriveAsPostedMessages)
{
    HWND dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, recordingProc, 0, 2, nullptr);
    ASSERT_NE(dlg, 0u);
    // Loading the dialog already sent messages to the procedure; they are dropped so that only the
    // clicks can fill the list.
    received.clear();
    WinSendDlgItemMsg(dlg, 503, BM_CLICK, nullptr, nullptr);
    WinSendDlgItemMsg(dlg, DID_OK, BM_CLICK, nullptr, nullptr);
    EXPECT_TRUE(received.empty()) << "notifications must be posted, not sent";
    // The button's state changes during the click itself; only the notification waits in the
    // queue.
    EXPECT_EQ(SHORT1FROMMR(WinSendDlgItemMsg(dlg, 503, BM_QUERYCHECK, 0, 0)), 1);

    std::vector<QMSG> posted;
    QMSG m;
    // The range takes WM_COMMAND and WM_CONTROL alike, in the order they were posted, so the radio
    // button's message must come first.
    while (WinPeekMsg(hab, &m, dlg, WM_COMMAND, WM_CONTROL, PM_REMOVE))
        posted.push_back(m);
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].msg, (ULONG)WM_CONTROL);
    // A WM_CONTROL packs the control's id into the low word and the notification code into the
    // high word, with the control's handle in the second parameter.
    EXPECT_EQ(SHORT1FROMMP(posted[0].mp1), 503);
    EXPECT_EQ(SHORT2FROMMP(posted[0].mp1), BN_CLICKED);
    EXPECT_EQ(HWNDFROMMP(posted[0].mp2), WinWindowFromID(dlg, 503));
    EXPECT_EQ(posted[1].msg, (ULONG)WM_COMMAND);
    EXPECT_EQ(SHORT1FROMMP(posted[1].mp1), DID_OK);
    EXPECT_EQ(SHORT1FROMMP(posted[1].mp2), CMDSRC_PUSHBUTTON);

    // No message loop runs in this test, so the message is dispatched by hand to show that it
    // reaches the dialog's procedure.
    WinDispatchMsg(hab, &posted[1]);
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.back().msg, (ULONG)WM_COMMAND);
    WinDestroyWindow(dlg);
}

// ---- message boxes and the file dialog ----------------------------------------------

TEST_F(Dialogs, MessageBoxAnsweredThroughTheSeam)
{
    // The list of shown boxes also holds those of earlier tests, so only its growth is checked.
    size_t before = pmtest::shownMessageBoxes().size();
    // The answer is queued first, because WinMessageBox does not return until the box has been
    // answered.
    pmtest::answerMessageBox(MBID_YES);
    EXPECT_EQ(WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "Save the key map?", "Corvane", 0,
                            MB_YESNO | MB_ICONHAND),
              (ULONG)MBID_YES);
    ASSERT_EQ(pmtest::shownMessageBoxes().size(), before + 1);
    const pmtest::ShownBox &b = pmtest::shownMessageBoxes().back();
    EXPECT_EQ(b.text, "Save the key map?");
    EXPECT_EQ(b.title, "Corvane");
    EXPECT_EQ(b.style, (ULONG)(MB_YESNO | MB_ICONHAND));
}

TEST_F(Dialogs, MessageBoxEndedByQuitGivesItsEscapeAnswer)
{
    // No answer is queued here; the WM_QUIT alone must end the box. The result is the choice that
    // agrees to nothing, NO or CANCEL, or OK where that is the only button.
    struct Case { ULONG style; ULONG answer; };
    for (const Case &c : {Case{MB_OK | MB_ICONEXCLAMATION, MBID_OK}, Case{MB_YESNO | MB_ICONHAND, MBID_NO},
                          Case{MB_OKCANCEL, MBID_CANCEL}}) {
        WinPostMsg(0, WM_QUIT, nullptr, nullptr);
        EXPECT_EQ(WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "text", "title", 0, c.style), c.answer);
        QMSG m;
        // The WM_QUIT is removed this time, so each round starts with an empty queue and finds
        // only its own message.
        ASSERT_TRUE(WinPeekMsg(hab, &m, 0, 0, 0, PM_REMOVE));
        EXPECT_EQ(m.msg, (ULONG)WM_QUIT);
    }
}

// Gives a zeroed record with the fields these tests need. The initial name is copied without a
// length check, so it has to fit szFullFile. The casts are there because the record's string
// pointers are not const.
FILEDLG fileRecord(ULONG fl, const char *initial)
{
    FILEDLG fd;
    memset(&fd, 0, sizeof fd);
    fd.cbSize = sizeof fd;
    fd.fl = fl;
    fd.pszTitle = const_cast<PSZ>("Send File");
    fd.pszOKButton = const_cast<PSZ>("Transfer");
    strcpy(fd.szFullFile, initial);
    return fd;
}

TEST_F(Dialogs, FileDialogAnsweredThroughTheSeam)
{
    FILEDLG fd = fileRecord(FDS_OPEN_DIALOG | FDS_CENTER, "*.kbd");
    pmtest::answerFileDlg({"/tmp/one.kbd"});
    // A nonzero return says only that the dialog ran. Whether a file was chosen is in lReturn, as
    // the cancelled case below shows with the same nonzero return.
    EXPECT_NE(WinFileDlg(HWND_DESKTOP, HWND_DESKTOP, &fd), 0u);
    EXPECT_EQ(fd.lReturn, DID_OK);
    EXPECT_EQ(fd.lSRC, FDS_SUCCESSFUL);
    EXPECT_STREQ(fd.szFullFile, "/tmp/one.kbd");
    const pmtest::ShownFileDlg &s = pmtest::shownFileDlgs().back();
    EXPECT_EQ(s.title, "Send File");
    EXPECT_EQ(s.button, "Transfer");
    EXPECT_EQ(s.initial, "*.kbd");
    EXPECT_EQ(s.fl, (ULONG)(FDS_OPEN_DIALOG | FDS_CENTER));

    fd = fileRecord(FDS_OPEN_DIALOG, "*.*");
    // An empty list of names stands for the user cancelling.
    pmtest::answerFileDlg({});
    EXPECT_NE(WinFileDlg(HWND_DESKTOP, HWND_DESKTOP, &fd), 0u);
    EXPECT_EQ(fd.lReturn, DID_CANCEL);

    fd = fileRecord(FDS_OPEN_DIALOG, "*.*");
    // The path has 301 characters. The check accepts either way of reporting the failure, through
    // lReturn or through lSRC, but not both fields claiming success.
    pmtest::answerFileDlg({"/" + std::string(300, 'n')});
    WinFileDlg(HWND_DESKTOP, HWND_DESKTOP, &fd);
    EXPECT_FALSE(fd.lReturn == DID_OK && fd.lSRC == FDS_SUCCESSFUL) << "a path too long for the record";

    EXPECT_EQ(WinFileDlg(HWND_DESKTOP, HWND_DESKTOP, nullptr), 0u);
}

TEST_F(Dialogs, FileDialogGivesAMultipleSelectionList)
{
    FILEDLG fd = fileRecord(FDS_OPEN_DIALOG | FDS_MULTIPLESEL | FDS_CENTER, "*.*");
    const std::vector<std::string> chosen{"/tmp/a.bin", "/tmp/b.bin", "/tmp/c.bin"};
    pmtest::answerFileDlg(chosen);
    ASSERT_NE(WinFileDlg(HWND_DESKTOP, HWND_DESKTOP, &fd), 0u);
    EXPECT_EQ(fd.lReturn, DID_OK);
    ASSERT_EQ(fd.ulFQFCount, chosen.size());
    ASSERT_NE(fd.papszFQFile, nullptr);
    // papszFQFile points to an array of string pointers, so it is dereferenced before it is
    // indexed.
    for (ULONG i = 0; i < fd.ulFQFCount; ++i)
        EXPECT_EQ(std::string((*fd.papszFQFile)[i]), chosen[i]);
    // The caller owns the list and gives it back with this call.
    EXPECT_TRUE(WinFreeFileDlgList(fd.papszFQFile));
}

TEST_F(Dialogs, SaveAsAsksBeforeReplacingAFile)
{
    std::ofstream("exists.bin") << "keep me";
    // A row scripts one call of WinFileDlg. chosen is null where the dialog ends in a cancel, and
    // the name is then not checked.
    struct Case {
        const char *name;
        ULONG fl;
        std::vector<std::vector<std::string>> choices;  // the user's picks, one per showing
        std::vector<ULONG> replies;                      // the answers to the question
        LONG result;
        const char *chosen;
    };
    // Answering no brings the file dialog back, so those rows need a second pick. A device such as
    // /dev/null exists but raises no question, and neither does opening a file. "new.bin" is
    // picked in two rows and never asked about, which holds only while the dialog creates no file
    // itself.
    const Case cases[] = {
        {"replace", FDS_SAVEAS_DIALOG, {{"exists.bin"}}, {MBID_YES}, DID_OK, "exists.bin"},
        {"no, then cancel", FDS_SAVEAS_DIALOG, {{"exists.bin"}, {}}, {MBID_NO}, DID_CANCEL, nullptr},
        {"no, then another name", FDS_SAVEAS_DIALOG, {{"exists.bin"}, {"new.bin"}}, {MBID_NO}, DID_OK,
         "new.bin"},
        {"new file", FDS_SAVEAS_DIALOG, {{"new.bin"}}, {}, DID_OK, "new.bin"},
        {"a device is not replaced", FDS_SAVEAS_DIALOG, {{"/dev/null"}}, {}, DID_OK, "/dev/null"},
        {"opening", FDS_OPEN_DIALOG, {{"exists.bin"}}, {}, DID_OK, "exists.bin"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Picks and replies are both queued before the call, in the order they will be used, since
        // WinFileDlg works through the whole exchange before it returns.
        for (const auto &pick : c.choices)
            pmtest::answerFileDlg(pick);
        for (ULONG r : c.replies)
            pmtest::answerMessageBox(r);
        size_t boxes = pmtest::shownMessageBoxes().size();
        FILEDLG fd = fileRecord(c.fl | FDS_CENTER, "*.bin");
        ASSERT_NE(WinFileDlg(HWND_DESKTOP, HWND_DESKTOP, &fd), 0u);
        EXPECT_EQ(fd.lReturn, c.result);
        if (c.chosen) {
            EXPECT_STREQ(fd.szFullFile, c.chosen);
        }
        // The number of questions must match the replies exactly, so a row without replies also
        // proves that none was asked.
        ASSERT_EQ(pmtest::shownMessageBoxes().size(), boxes + c.replies.size());
        if (!c.replies.empty()) {
            const pmtest::ShownBox &b = pmtest::shownMessageBoxes().back();
            EXPECT_NE(b.text.find("exists.bin"), std::string::npos) << b.text;
            // The question takes over the file dialog's own title.
            EXPECT_EQ(b.title, "Send File");
            EXPECT_EQ(b.style, (ULONG)(MB_YESNO | MB_ICONHAND));
        }
    }
    // Even after a yes the old contents must still be there: the dialog only returns a name, and
    // writing is left to the caller.
    std::ifstream in("exists.bin");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep me") << "asking touches nothing";
}

TEST_F(Dialogs, FileDialogEndedByQuitIsCancelled)
{
    // The record already holds a complete path, which must not count as the user's choice when the
    // dialog is ended from outside.
    FILEDLG fd = fileRecord(FDS_SAVEAS_DIALOG, "/tmp/out.bin");
    WinPostMsg(0, WM_QUIT, nullptr, nullptr);
    EXPECT_NE(WinFileDlg(HWND_DESKTOP, HWND_DESKTOP, &fd), 0u);
    EXPECT_EQ(fd.lReturn, DID_CANCEL);
    QMSG m;
    // As with the modal dialogs, the WM_QUIT must still be waiting for the outer loop.
    ASSERT_TRUE(WinPeekMsg(hab, &m, 0, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.msg, (ULONG)WM_QUIT);
}

}  // namespace
