// The directory-selection dialog on real widgets over a scratch tree:
// navigating down and up, the root, Cancel, places, and a directory that
// vanished before it was chosen.
#include "shell/dirdlg.h"

#include "platform/pmtest.h"
#include "shell/corvane.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string cwd()
{
    return fs::current_path().string();
}

// Serves both the directory list (1002) and the places list (1001), returning the entries in
// displayed order.
std::vector<std::string> items(HWND dlg, ULONG id)
{
    std::vector<std::string> out;
    LONG n = LONGFROMMR(WinSendDlgItemMsg(dlg, id, LM_QUERYITEMCOUNT, nullptr, nullptr));
    for (LONG i = 0; i < n; ++i) {
        char t[260] = "";
        WinSendDlgItemMsg(dlg, id, LM_QUERYITEMTEXT, MPFROM2SHORT(i, sizeof t), MPFROMP(t));
        out.push_back(t);
    }
    return out;
}

std::string shown(HWND dlg)
{
    return pmtest::text(WinWindowFromID(dlg, 1000));
}

// Chooses an item of a list as a user does (select, then Enter or a pick).
void choose(HWND dlg, ULONG id, USHORT code, const std::string &name)
{
    std::vector<std::string> all = items(dlg, id);
    auto it = std::find(all.begin(), all.end(), name);
    ASSERT_NE(it, all.end()) << name;
    WinSendDlgItemMsg(dlg, id, LM_SELECTITEM, MPFROMSHORT(it - all.begin()), MPFROMSHORT(TRUE));
    WinSendMsg(dlg, WM_CONTROL, MPFROM2SHORT(id, code), MPFROMHWND(WinWindowFromID(dlg, id)));
}

// Posted, so the callback can end before the dialog closes. Anything to be read from the controls
// is read before this in the callbacks.
void press(HWND dlg, USHORT id)
{
    WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
}

// Runs the dialog over a scratch tree built anew for each test. The dialog moves the process's
// current directory as it navigates, so the fixture notes the old one and returns to it.
class DirDlg : public ::testing::Test {
protected:
    // One message queue serves the whole suite, while the tree is rebuilt per test.
    static void SetUpTestSuite()
    {
        WinInitialize(0);
        WinCreateMsgQueue(1, 0);
    }
    void SetUp() override
    {
        home = cwd();
        // Made canonical so that paths compare equal to what the dialog and cwd() report even when
        // a parent is a symbolic link.
        tree = fs::canonical(fs::path(home)) / "tree";
        fs::create_directories(tree / "incoming" / "zeta");
        fs::create_directories(tree / "incoming" / "Alpha");
        fs::create_directories(tree / "incoming" / "beta");
        // The hidden directory and the plain file below are there to be left out of the list. The
        // others are created out of order so that sorting shows.
        fs::create_directories(tree / "incoming" / ".hidden");
        FILE *f = fopen((tree / "incoming" / "plain.txt").c_str(), "w");
        fclose(f);
        path[0] = 0;
    }
    void TearDown() override
    {
        // Leaves the tree before deleting it, as the dialog may have left the process inside. The
        // next SetUp also takes its home from here.
        ASSERT_EQ(chdir(home.c_str()), 0);
        fs::remove_all(tree);
    }
    // Registers the steps first because getDirectory does not return until the dialog is closed.
    // The start path goes in through the same buffer that brings the result back, and the return
    // value is the button's id.
    int run(const std::string &start, std::function<void(HWND)> steps)
    {
        snprintf(path, sizeof path, "%s", start.c_str());
        pmtest::onDialog(14, std::move(steps));
        getdir d{path, title, ok};
        return getDirectory(HWND_DESKTOP, &d);
    }

    std::string home;
    fs::path tree;
    // Input and output both. The empty title and ok beside it ask for the default texts unless a
    // test fills them.
    char path[260];
    char title[64] = "";
    char ok[16] = "";
};

TEST_F(DirDlg, OpensOnTheGivenDirectoryAndNavigatesDownAndUp)
{
    const std::string in = (tree / "incoming").string();
    std::vector<std::string> list, afterDown, afterUp;
    std::string shownFirst, shownDown, shownUp, titleShown, okShown;
    strcpy(title, "Receive Into");
    strcpy(ok, "Receive");
    int rc = run(in, [&](HWND dlg) {
        titleShown = pmtest::windowTitle(dlg);
        okShown = pmtest::text(WinWindowFromID(dlg, DID_OK));
        shownFirst = shown(dlg);
        list = items(dlg, 1002);
        choose(dlg, 1002, LN_ENTER, "beta");
        shownDown = shown(dlg);
        // beta has nothing in it, so the way up is its only entry.
        afterDown = items(dlg, 1002);
        choose(dlg, 1002, LN_ENTER, "..");
        shownUp = shown(dlg);
        afterUp = items(dlg, 1002);
        press(dlg, DID_OK);
    });
    EXPECT_EQ(rc, DID_OK);
    EXPECT_EQ(titleShown, "Receive Into");
    // Looks for the word within the button's text rather than an exact match, so extra characters
    // around it do not matter.
    EXPECT_NE(okShown.find("Receive"), std::string::npos);
    EXPECT_EQ(shownFirst, in);
    // Sorted without regard to case; no ".", no hidden directory, no file.
    EXPECT_EQ(list, (std::vector<std::string>{"..", "Alpha", "beta", "zeta"}));
    EXPECT_EQ(shownDown, in + "/beta");
    EXPECT_EQ(afterDown, (std::vector<std::string>{".."}));
    EXPECT_EQ(shownUp, in);
    EXPECT_EQ(afterUp, list);
    EXPECT_STREQ(path, in.c_str());
    EXPECT_EQ(cwd(), in);
}

TEST_F(DirDlg, EmptyPathOpensOnTheCurrentDirectoryWithDefaultTexts)
{
    // An empty start path falls back to the current directory, so this must come before the dialog
    // opens. A directory other than home shows that it is really used.
    ASSERT_EQ(chdir((tree / "incoming" / "zeta").c_str()), 0);
    std::string shownFirst, titleShown;
    int rc = run("", [&](HWND dlg) {
        shownFirst = shown(dlg);
        titleShown = pmtest::windowTitle(dlg);
        press(dlg, DID_OK);
    });
    EXPECT_EQ(rc, DID_OK);
    EXPECT_EQ(titleShown, "Select a Directory");
    EXPECT_EQ(shownFirst, (tree / "incoming" / "zeta").string());
    EXPECT_EQ(std::string(path), (tree / "incoming" / "zeta").string());
}

TEST_F(DirDlg, AtTheRootThereIsNoWayUp)
{
    std::vector<std::string> list;
    std::string place;
    int rc = run("/", [&](HWND dlg) {
        list = items(dlg, 1002);
        place = pmtest::text(WinWindowFromID(dlg, 1001));
        press(dlg, DID_OK);
    });
    EXPECT_EQ(rc, DID_OK);
    EXPECT_EQ(std::count(list.begin(), list.end(), ".."), 0);
    // Proves the root was actually listed, so the absent ".." is not just an empty list. It relies
    // on the host having /tmp.
    EXPECT_NE(std::find(list.begin(), list.end(), "tmp"), list.end());
    EXPECT_EQ(place, "/");
    EXPECT_STREQ(path, "/");
    EXPECT_EQ(cwd(), "/");
}

TEST_F(DirDlg, CancelReturnsTwoAndLeavesTheNavigatedDirectoryCurrent)
{
    const std::string in = (tree / "incoming").string();
    int rc = run(in, [&](HWND dlg) {
        choose(dlg, 1002, LN_ENTER, "Alpha");
        press(dlg, DID_CANCEL);
    });
    EXPECT_EQ(rc, DID_CANCEL);
    // Cancel does not restore the starting path: both the buffer and the current directory follow
    // the navigation. A caller must go by the return code, not by whether the path changed.
    EXPECT_EQ(std::string(path), in + "/Alpha");
    EXPECT_EQ(cwd(), in + "/Alpha");
}

TEST_F(DirDlg, PlacesListTheRootAndTheStartDirectoryAndChoosingOneGoesThere)
{
    // Set before the dialog opens so that home is among the places, and emptied again below
    // because homedir is shared with later tests.
    snprintf(homedir, sizeof homedir, "%s", home.c_str());
    std::vector<std::string> places;
    std::string shownAfter;
    int rc = run((tree / "incoming").string(), [&](HWND dlg) {
        places = items(dlg, 1001);
        choose(dlg, 1001, CBN_EFCHANGE, "/");
        shownAfter = shown(dlg);
        press(dlg, DID_OK);
    });
    EXPECT_EQ(rc, DID_OK);
    // Stops here on an empty list, as the next line reads its first element.
    ASSERT_FALSE(places.empty());
    EXPECT_EQ(places[0], "/");
    for (const std::string &p : places)
        EXPECT_EQ(p[0], '/') << p;  // no drive letters
    EXPECT_NE(std::find(places.begin(), places.end(), home), places.end());
    homedir[0] = 0;
    EXPECT_EQ(shownAfter, "/");
    EXPECT_EQ(cwd(), "/");
}

TEST_F(DirDlg, ADirectoryThatCannotBeEnteredKeepsTheCurrentOne)
{
    const std::string in = (tree / "incoming").string();
    std::string shownAfter;
    std::vector<std::string> after;
    int rc = run(in, [&](HWND dlg) {
        // Removed after the dialog has filled its list, so zeta can still be chosen although it is
        // gone.
        fs::remove(tree / "incoming" / "zeta");
        choose(dlg, 1002, LN_ENTER, "zeta");
        shownAfter = shown(dlg);
        after = items(dlg, 1002);
        press(dlg, DID_OK);
    });
    EXPECT_EQ(rc, DID_OK);
    EXPECT_EQ(shownAfter, in);
    // The failed entry also refreshes the list: zeta has dropped out while the directory shown
    // stays the same.
    EXPECT_EQ(after, (std::vector<std::string>{"..", "Alpha", "beta"}));
    EXPECT_EQ(cwd(), in);
}

TEST_F(DirDlg, AStartPathThatDoesNotExistOpensOnTheCurrentDirectory)
{
    const std::string here = cwd();
    int rc = run((tree / "missing").string(), [&](HWND dlg) { press(dlg, DID_OK); });
    EXPECT_EQ(rc, DID_OK);
    // The missing path is replaced in the buffer by the current directory, so OK returns one that
    // exists.
    EXPECT_EQ(std::string(path), here);
}

}  // namespace
