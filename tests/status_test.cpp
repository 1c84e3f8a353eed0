// The status line in a real frame's title bar: the format with its values,
// codes outside the tables shown safely, and a port that is not open.
#include "platform/pmtest.h"
#include "shell/corvane.h"
#include "tests/ptyline.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Shows the status line in a plain standard frame without starting the whole program. SetUp opens
// COM1 on a pseudo-terminal, then the line helper puts values straight into cp, vs and local_echo,
// calls DisplayStatusBar and returns the title text, so each test is a set of codes with the
// titles they must give. Those globals outlive a test, so TearDown closes the port and puts vs and
// local_echo back.
MRESULT plainProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

class Status : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        WinInitialize(0);
        WinCreateMsgQueue(1, 0);
        WinRegisterClass(1, "stest", plainProc, 0, 0);
    }
    void SetUp() override
    {
        ULONG flags = FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_BORDER;
        HWND client;
        frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flags, "stest", "Corvane", 0, 0, 1, &client);
        ASSERT_NE(frame, 0u);
        // ports.conf and the home directory are both set before the port is opened. Ports count
        // from 0, so opening 0 opens COM1.
        write_ports_conf({{1, &com1}});
        cp.SetHome(std::filesystem::current_path().string());
        ASSERT_EQ(cp.OpenComPort(0), 0);
    }
    void TearDown() override
    {
        cp.CloseComPort();
        WinDestroyWindow(frame);
        vs = vscreen();
        local_echo = 0;
    }
    // Only the numbers change; nothing is reopened. The title can therefore name COM4 while the
    // open port is still COM1.
    std::string line(int port, int baud, int parity, int word, int stop, int terminal, int lf, int echo, int tek)
    {
        cp.xport = port;
        cp.xspeed = baud;
        cp.xparity = parity;
        cp.xword = word;
        cp.xstop = stop;
        vs.terminal_type = terminal;
        vs.optimize_lf = lf;
        local_echo = echo;
        vs.tek_autosense = tek;
        DisplayStatusBar(frame);
        return pmtest::windowTitle(frame);
    }
    HWND frame = 0;
    PtyLine com1;
};

TEST_F(Status, ShowsPortLineTerminalAndSwitches)
{
    // Port code 1 reads COM2. Stop codes 0, 1 and 2 read 1, 1.5 and 2; parity codes 0, 1 and 2
    // read NONE, ODD and EVEN.
    EXPECT_EQ(line(1, 9600, 0, 8, 0, 1, 0, 1, 0),
              "Corvane | COM2:9600,NONE,8,1 | ANSI | LFO:OFF | ECHO:ON | TEKAUTO:OFF");
    EXPECT_EQ(line(3, 38400, 2, 7, 2, 2, 1, 0, 1),
              "Corvane | COM4:38400,EVEN,7,2 | VT100 | LFO:ON | ECHO:OFF | TEKAUTO:ON");
    EXPECT_EQ(line(0, 1800, 1, 8, 1, 3, 0, 0, 0),
              "Corvane | COM1:1800,ODD,8,1.5 | TEKMODE | LFO:OFF | ECHO:OFF | TEKAUTO:OFF");
    EXPECT_EQ(line(2, 300, 0, 8, 0, 0, 0, 0, 0),
              "Corvane | COM3:300,NONE,8,1 | DUMB TTY | LFO:OFF | ECHO:OFF | TEKAUTO:OFF");
    EXPECT_EQ(line(0, 9600, 0, 8, 0, 4, 0, 0, 0),
              "Corvane | COM1:9600,NONE,8,1 | VT102 | LFO:OFF | ECHO:OFF | TEKAUTO:OFF");
}

TEST_F(Status, CodesOutsideTheTablesShowAQuestionMark)
{
    // Values just past either end of the tables, such as ports 4 and -1, and huge ones. Each bad
    // field turns into a question mark alone, and the others keep their text.
    const struct { int port, parity, stop, terminal; const char *expect; } cases[] = {
        {4, 0, 0, 0, "Corvane | ?:9600,NONE,8,1 | DUMB TTY | LFO:OFF | ECHO:OFF | TEKAUTO:OFF"},
        {-1, 3, 0, 0, "Corvane | ?:9600,?,8,1 | DUMB TTY | LFO:OFF | ECHO:OFF | TEKAUTO:OFF"},
        {0, -7, 3, 5, "Corvane | COM1:9600,?,8,? | ? | LFO:OFF | ECHO:OFF | TEKAUTO:OFF"},
        {1 << 30, 1 << 30, -1, -1, "Corvane | ?:9600,?,8,? | ? | LFO:OFF | ECHO:OFF | TEKAUTO:OFF"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(line(c.port, 9600, c.parity, 8, c.stop, c.terminal, 0, 0, 0), c.expect);
}

TEST_F(Status, APortThatIsNotOpenSaysSo)
{
    // TearDown closes the port a second time after this.
    cp.CloseComPort();
    EXPECT_EQ(line(1, 19200, 0, 8, 0, 1, 0, 0, 0),
              "Corvane | COM2:19200,NONE,8,1 NOT OPEN | ANSI | LFO:OFF | ECHO:OFF | TEKAUTO:OFF");
}

}  // namespace
