// While a transfer owns the port the rest of the program keeps off it: typed
// keys are ignored, the Send and Receive menus are shut; Stop ends the
// transfer, leaves the chosen file as it was, and everything comes back.
#include "resources/ids.h"
#include "tests/peer.h"
#include "tests/ptyline.h"
#include "transfer/session.h"

#include <gtest/gtest.h>

namespace {

struct Seen {
    int transferMode = -1;
    bool sendEnabled = true, receiveEnabled = true;
} seen;
HWND menu;

// Runs inside the transfer's own message pump.
MRESULT probeProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_USER) {
        seen.transferMode = transfer_mode;
        pmtest::openMenu(menu, IDM_TRANSFER);
        seen.sendEnabled = pmtest::menuItem(menu, IDM_SEND).enabled;
        seen.receiveEnabled = pmtest::menuItem(menu, IDM_RECEIVE).enabled;
        return nullptr;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

TEST(TransferMode, KeysAndMenusStayOffThePortUntilStop)
{
    PtyLine line;
    ASSERT_FALSE(line.path.empty());
    write_ports_conf({{1, &line}});
    peer::Program prog;
    HWND client = prog.client();
    ASSERT_NE(client, 0u);
    menu = WinWindowFromID(WinQueryWindow(client, QW_PARENT), FID_MENU);
    WinRegisterClass(hab, "probe", probeProc, 0, 0);
    ULONG flags = 0;
    HWND probe = 0;
    HWND probeFrame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "probe", "", 0, 0, 1, &probe);

    // The name chosen is an existing file; Stop before any block leaves it.
    std::string into = std::filesystem::current_path().string() + "/never.bin";
    peer::writeFile(into, "kept");
    pmtest::answerMessageBox(MBID_YES);  // replace it
    pmtest::onDialog(12, [&](HWND dlg) {
        pmtest::typeKeys(client, "a");
        WinPostMsg(probe, WM_USER, nullptr, nullptr);
        WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(XF_STOP), MPFROM2SHORT(CMDSRC_PUSHBUTTON, 0));
    });
    prog.transfer(IDM_RECV_XMODEM, {into}, "", 12);  // XModem receive from a peer that never sends

    EXPECT_EQ(seen.transferMode, 1);
    EXPECT_FALSE(seen.sendEnabled);
    EXPECT_FALSE(seen.receiveEnabled);
    EXPECT_EQ(transfer_mode, 0) << "Stop ended the transfer";
    EXPECT_EQ(peer::readFile(into), "kept");
    std::string sent = line.read(4096, 200);
    EXPECT_EQ(sent.find('a'), std::string::npos) << "a key typed during the transfer went out";

    // Afterwards the menus open again and keys reach the line.
    pmtest::openMenu(menu, IDM_TRANSFER);
    EXPECT_TRUE(pmtest::menuItem(menu, IDM_SEND).enabled);
    pmtest::typeKeys(client, "b");
    std::string after;
    pmtest::runUntil([&] { return !(after += line.read(1, 0)).empty(); }, 2000);
    EXPECT_EQ(after, "b");
    WinDestroyWindow(probeFrame);
}

}  // namespace
