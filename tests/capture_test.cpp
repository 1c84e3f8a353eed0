// Capture and ASCII send in the real main window, with COM1 on a
// pseudo-terminal: what reaches the file and the line, pacing, Stop, and
// files that cannot be opened or written.
#include "shell/capture.h"
#include "shell/corvane.h"
#include "shell/settings.h"

#include "platform/pmtest.h"
#include "resources/ids.h"
#include "tests/main_window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string slurp(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void spit(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

class CaptureSend : public MainWindow {
protected:
    void SetUp() override
    {
        MainWindow::SetUp();
        pmtest::onDialog(9, [this](HWND d) { progress = d; });
    }
    void TearDown() override
    {
        MainWindow::TearDown();
        capture_mode = asciisend_mode = 0;
        remove(file.c_str());
        QMSG q;
        while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE))
            if (q.msg != WM_QUIT)
                WinDispatchMsg(hab, &q);
    }
    // Starts a capture or a send on path through the menu, as a user does.
    void begin(USHORT id, const std::string &path)
    {
        pmtest::answerFileDlg({path});
        ASSERT_TRUE(pmtest::chooseMenu(menu, id));
        pmtest::runUntil([] { return capture_mode || asciisend_mode; }, 2000);
    }
    void stop()
    {
        WinPostMsg(progress, WM_COMMAND, MPFROMSHORT(1), MPFROM2SHORT(CMDSRC_PUSHBUTTON, 0));
        pmtest::runUntil([] { return !capture_mode && !asciisend_mode; }, 2000);
    }
    bool transferMenusEnabled()
    {
        pmtest::openMenu(menu, IDM_TRANSFER);
        return pmtest::menuItem(menu, IDM_SEND).enabled && pmtest::menuItem(menu, IDM_RECEIVE).enabled;
    }

    HWND progress = 0;
    std::string file = "capture_test.txt";
};

TEST_F(CaptureSend, CaptureWritesWhatIsShownWithControlsAsSpaces)
{
    spit(file, "an older capture that must go");
    pmtest::answerMessageBox(MBID_YES);  // replace it
    begin(IDM_RECV_ASCII, file);
    ASSERT_EQ(capture_mode, 1);
    EXPECT_EQ(slurp(file), "") << "an existing file is emptied";
    ASSERT_NE(progress, 0u);
    EXPECT_EQ(pmtest::windowTitle(progress), "Capture ASCII Text");
    EXPECT_NE(pmtest::text(WinWindowFromID(progress, 1000)).find(file), std::string::npos);
    EXPECT_FALSE(transferMenusEnabled());
    EXPECT_EQ(pmtest::shownFileDlgs().back().title, "RECEIVE: ASCII Capture");

    const std::string sent = "AB\x1b[1m\r\n\tbell\a\x7f\xb3\xff";
    ASSERT_EQ(write(line.master, sent.data(), sent.size()), (ssize_t)sent.size());
    ASSERT_TRUE(pmtest::runUntil([&] { return capture_bytecount == (int)sent.size(); }, 3000));
    EXPECT_EQ(pmtest::text(WinWindowFromID(progress, 1001)), std::to_string(sent.size()));
    stop();
    EXPECT_EQ(slurp(file), "AB [1m\r\n bell \x7f\xb3\xff");

    // After Stop nothing more is captured, and the menus are back.
    ASSERT_EQ(write(line.master, "later", 5), 5);
    pmtest::runUntil([] { return false; }, 300);
    EXPECT_EQ(slurp(file).size(), sent.size());
    EXPECT_TRUE(transferMenusEnabled());
}

TEST_F(CaptureSend, FilesThatCannotBeOpenedOrWrittenAreReported)
{
    // A directory cannot be opened as a file, even by root.
    mkdir("capture_dir", 0755);
    size_t boxes = pmtest::shownMessageBoxes().size();
    pmtest::answerMessageBox(MBID_OK);
    begin(IDM_RECV_ASCII, "capture_dir");
    EXPECT_EQ(capture_mode, 0);
    ASSERT_EQ(pmtest::shownMessageBoxes().size(), boxes + 1);
    EXPECT_NE(pmtest::shownMessageBoxes().back().text.find("Couldn't open capture_dir"), std::string::npos);
    rmdir("capture_dir");

    // A full disk ends the capture with a message instead of losing text silently.
    pmtest::answerMessageBox(MBID_OK);
    begin(IDM_RECV_ASCII, "/dev/full");
    ASSERT_EQ(capture_mode, 1);
    ASSERT_EQ(write(line.master, "lost", 4), 4);
    ASSERT_TRUE(pmtest::runUntil([] { return !capture_mode; }, 3000));
    ASSERT_EQ(pmtest::shownMessageBoxes().size(), boxes + 2);
    EXPECT_NE(pmtest::shownMessageBoxes().back().text.find("The capture has stopped"), std::string::npos);
    EXPECT_TRUE(transferMenusEnabled());

    // Cancelling the file dialog starts nothing and says nothing.
    pmtest::answerFileDlg({});
    ASSERT_TRUE(pmtest::chooseMenu(menu, IDM_SEND_ASCII));
    pmtest::runUntil([] { return false; }, 200);
    EXPECT_EQ(asciisend_mode, 0);
    EXPECT_EQ(pmtest::shownMessageBoxes().size(), boxes + 2);
}

TEST_F(CaptureSend, UnpacedSendGoesOutTenBytesATickWithLineEndsAsSpaces)
{
    asciisend_pacing = 0;
    spit(file, "A\nB\r\nC\tD");
    begin(IDM_SEND_ASCII, file);
    EXPECT_EQ(pmtest::shownFileDlgs().back().title, "SEND: ASCII Text File");
    EXPECT_EQ(sent(8, 2000), "A B\r C D");
    // The end of the file ends the send and closes the progress window.
    ASSERT_TRUE(pmtest::runUntil([] { return !asciisend_mode; }, 2000));
    ASSERT_TRUE(pmtest::runUntil([this] { return !WinIsWindowVisible(progress); }, 2000));
    EXPECT_EQ(capture_bytecount, 8);
    EXPECT_TRUE(transferMenusEnabled());
    EXPECT_EQ(sent(1, 300), "");
}

TEST_F(CaptureSend, PacedSendWaitsItsTenthsBetweenBytesAndStopEndsIt)
{
    asciisend_pacing = 5;
    spit(file, "0123456789");
    begin(IDM_SEND_ASCII, file);
    using clock = std::chrono::steady_clock;
    std::string got = sent(1, 3000);
    auto first = clock::now();
    got += sent(1, 3000);
    auto second = clock::now();
    EXPECT_EQ(got, "01");
    // Five ticks of 100 ms between bytes; a loaded machine only makes it longer.
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(second - first).count(), 400);

    stop();
    EXPECT_EQ(asciisend_mode, 0);
    EXPECT_EQ(sent(1, 800), "") << "Stop ends the send";
}

// A USB adapter unplugged mid-send closes the port; the send waits for it
// instead of pouring the rest of the file into a line that is not there.
TEST_F(CaptureSend, SendWaitsWhileTheLineIsDownAndLosesNothing)
{
    asciisend_pacing = 0;
    const std::string text = "0123456789abcdefghijABCDEFGHIJ";
    spit(file, text);
    begin(IDM_SEND_ASCII, file);
    std::string got = sent(10, 3000);
    cp.CloseComPort();
    pmtest::runUntil([] { return false; }, 500);
    EXPECT_EQ(asciisend_mode, 1) << "the send is still under way";
    ASSERT_EQ(cp.OpenComPort(0), 0);
    got += sent(text.size() - got.size(), 3000);
    EXPECT_EQ(got, text);
    EXPECT_TRUE(pmtest::runUntil([] { return !asciisend_mode; }, 2000));
    EXPECT_EQ(capture_bytecount, (int)text.size());
}

TEST_F(CaptureSend, PacingDialogStoresTheChosenTenths)
{
    asciisend_pacing = 3;
    LONG shown = -1;
    pmtest::onDialog(11, [&](HWND d) {
        WinSendDlgItemMsg(d, 100, SPBM_QUERYVALUE, MPFROMP(&shown), MPFROM2SHORT(0, SPBQ_DONOTUPDATE));
        WinSendDlgItemMsg(d, 100, SPBM_SETCURRENTVALUE, MPFROMLONG(19), nullptr);
        WinPostMsg(d, WM_COMMAND, MPFROMSHORT(DID_OK), MPFROM2SHORT(CMDSRC_PUSHBUTTON, 0));
    });
    ASSERT_TRUE(pmtest::chooseMenu(menu, IDM_PACING));
    ASSERT_TRUE(pmtest::runUntil([] { return asciisend_pacing == 19; }, 2000));
    EXPECT_EQ(shown, 3);
    asciisend_pacing = 0;
    ASSERT_TRUE(loadini());
    EXPECT_EQ(asciisend_pacing, 19) << "kept in the settings file";
}

}  // namespace
