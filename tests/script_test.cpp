// The script interpreter in the real program: a login script entry dialled
// through the Auto-Dial dialog against the simulated modem and its host,
// Stop during a script, and a table of scripts with the transcript lines
// and result each must give.
#include "dial/script.h"
#include "dial/scriptvars.h"

#include "dial_fixture.h"
#include "port/linespeed.h"

#include <fstream>

namespace {

using namespace dialtest;
using Answer = HayesModem::Answer;

// The name is taken relative to the working directory. NoScriptOrNoFile shows the interpreter
// reporting a path under homedir, so the two have to be the same directory for a script to be
// found.
void write_script(const char *name, const std::string &text)
{
    // Binary mode keeps the line ends exactly as the test wrote them, LF and CR LF mixed. The
    // temporary stream closes at the end of the statement, so the file is complete before anything
    // opens it.
    std::ofstream(name, std::ios::binary) << text;
}

// D is left for the caller to assign in front of this text. After connect, any R other than 7
// falls through into :fail; after wait, 1 means the text came. One line ends in CR LF and one
// label has words after it, so both forms are parsed on the way to a login.
const char *const kLogin =
    "; dial the test host and log in\n"
    "set baud 9600\n"
    "set word 8\r\n"
    "send \"ATZ\\r\"\n"
    "wait \"OK\"\n"
    "if R != 1 then \"fail\"\n"
    "send \"%D5550100\\r\"\n"
    "connect\n"
    "if R == 7 then \"online\"\n"
    ":fail\n"
    "print \"no connection, R=%R\"\n"
    "abort\n"
    ":online  the host answers\n"
    "U = \"guest\"\n"
    "wait \"login:\"\n"
    "send \"%U\\r\"\n"
    "wait \"Password:\"\n"
    "send \"secret\\r\"\n"
    "wait \"$ \"\n"
    "if R == 1 then \"in\"\n"
    "goto \"fail\"\n"
    ":in\n"
    "get baud S\n"
    "print \"logged in at %S\"\n"
    "return";  // the last line has no terminator

// The script sets 9600 and the modem answers at 2400, so "logged in at 2400" shows that get baud
// reads the speed the line has after connecting, not the one the script set.
TEST_F(Dial, ALoginScriptEntryConnectsAndReturns1)
{
    HayesModem &m = modem_on_com1();
    m.answer("5550100", {{Answer::Connect, 2400}});
    m.host(HayesModem::Host::Login, "guest", "secret");
    write_script("login.scr", std::string("D = \"ATDT\"\n") + kLogin);
    dialentry e = modem_entry("login.scr");
    e.is_script = 1;
    set_entry(4, e);

    Lines t = run({{at_once, [](HWND d) { press(d, 1); }}});

    EXPECT_EQ(t, (Lines{"Setting communication parameters,", "Invoking script: login.scr",
                        "Corvane Script Language V1.0", "logged in at 2400"}));
    EXPECT_EQ(line_speed(com1.slave), 2400u) << "autospeed after connect";
    EXPECT_TRUE(m.online());
    EXPECT_EQ(m.host_received(), "guest\rsecret\r");
    // The modem records commands without their AT: %D5550100 expands to ATDT5550100 and is listed
    // as DT5550100.
    EXPECT_EQ(m.commands(), (std::vector<std::string>{"Z", "DT5550100"}));
}

TEST_F(Dial, StopEndsARunningScript)
{
    write_script("slow.scr", "delay 60\nreturn\n");
    dialentry e = modem_entry("slow.scr");
    e.is_script = 1;
    set_entry(0, e);
    // Each step waits for its condition: button 2 is pressed only when the banner proves the
    // script is running, and button 3 only once button 1 is enabled again.
    Lines t = run({
        {at_once, [](HWND d) { press(d, 1); }},
        {seen("Corvane Script Language V1.0"), [](HWND d) { press(d, 2); }},
        {[](HWND d) { return WinIsWindowEnabled(WinWindowFromID(d, 1)); }, [](HWND d) { press(d, 3); }},
    });
    EXPECT_EQ(t, (Lines{"Setting communication parameters,", "Invoking script: slow.scr",
                        "Corvane Script Language V1.0"}));
}

// The result is 1 only for a script that reaches return; abort, the end of the file and every
// error give 0.
struct ScriptCase {
    const char *name;
    std::string text;
    Lines lines;  // after the banner
    int result;
};

// Calls RunScript directly, without the Auto-Dial dialog, so a case sees the interpreter's own
// lines and return value.
class Scripts : public Dial {
protected:
    // Runs the script in a transcript of its own; the lines after the banner.
    Lines run_script(const std::string &text, int *result, const char *name = "t.scr")
    {
        // The file is t.scr whatever name is passed, so a test can ask for a name that was not
        // written.
        write_script("t.scr", text);
        autodial_abort = 0;
        HWND dlg = WinLoadDlg(HWND_DESKTOP, client, WinDefDlgProc, 0, 19, nullptr);
        *result = RunScript(dlg, name);
        // The lines are read out of the dialog, so this has to come before it is destroyed.
        Lines t = transcript(dlg);
        WinDestroyWindow(dlg);
        EXPECT_FALSE(t.empty());
        // EXPECT_FALSE does not stop the function, and front() on an empty vector is undefined.
        // ASSERT_FALSE cannot be used in a function that returns a value.
        if (!t.empty()) {
            EXPECT_EQ(t.front(), "Corvane Script Language V1.0");
            t.erase(t.begin());
        }
        return t;
    }
};

TEST_F(Scripts, OutcomesAndMessages)
{
    const std::string long_line = ";" + std::string(5000, 'x') + "\nreturn\n";
    const ScriptCase cases[] = {
        {"return", "return\n", {}, 1},
        {"upper case", "RETURN ; done\n", {}, 1},
        {"end of file", "print \"end\"\n", {"end"}, 0},
        {"abort", "print \"x\"\nabort\nreturn\n", {"x"}, 0},
        {"last line without terminator", "print \"last\"", {"last"}, 0},
        {"blank lines, comments, labels", "\n   \n\t; note\n:here\nreturn", {}, 1},
        {"semicolon ends a statement", "delay 0; anything at all\nreturn", {}, 1},
        {"mixed case keyword", "\nDelay 2\nreturn\n", {"2: Syntax error"}, 0},
        {"no blank after a keyword", "delay2\n", {"1: Syntax error"}, 0},
        {"unknown statement", "\n\nfoo\n", {"3: Syntax error"}, 0},
        {"expression error", "print 1 +\n", {"1: Error 2-Missing operand"}, 0},
        {"division by zero", "print 1 % 0\n", {"1: Error 3-Divide by Zero"}, 0},
        {"text after a statement", "print \"a\" + 1 2\n", {"1: Expecting ';'"}, 0},
        {"two operands without an operator", "print \"a\" x\n", {"1: Error 1-Expecting operator"}, 0},
        {"text after return", "return now\n", {"1: Expecting ';'"}, 0},
        {"set: unknown object", "set speed 5\n", {"1: invalid object"}, 0},
        {"get: unknown object", "get volume X\n", {"1: invalid object"}, 0},
        {"get without a variable", "get baud\n", {"1: Syntax error"}, 0},
        {"if without then", "if 1 == 1 goto\n", {"1: expecting THEN"}, 0},
        {"if on a single operand", "if R then \"x\"\n", {"1: Error 1-Expecting operator"}, 0},
        {"false if ignores the rest", "if 1 == 2 then ??? \"\nreturn\n", {}, 1},
        {"missing label", "print \"a\"\ngoto \"nowhere\"\n", {"a", "2: Missing label=nowhere"}, 0},
        {"assignment without =", "A 5\n", {"1: Error-expecting '='"}, 0},
        {"assignment without a value", "A =\n", {"1: Error-missing argument"}, 0},
        {"assignment errors", "A = 1 + 2 + 3\n", {"1: Expecting ';'"}, 0},
        {"jumps backwards count lines afresh",
         "A = 0\n:top\nA = A + 1\nif A < 3 then \"top\"\nprint \"A=%A\"\ngoto \"missing\"\n",
         {"A=3", "6: Missing label=missing"}, 0},
        {"labels by number", "goto 7\n:5\nprint \"five\"\n:7\nprint \"seven\"\nreturn\n", {"seven"}, 1},
        {"set and get the line", "set baud2400\nset parity 2\nset stop 2\nget baud X\nget parity Y\n"
                                 "get stop Z\nget port P\nprint \"%X %Y %Z %P\"\nreturn\n",
         {"2400 2 2 0"}, 1},
        {"variables start empty", "print \"[%A%Z]\"\nreturn\n", {"[]"}, 1},
        {"a long line is read in pieces", long_line, {"2: Syntax error"}, 0},
    };
    for (const ScriptCase &c : cases) {
        SCOPED_TRACE(c.name);
        snprintf(script::varspace[0], 8, "stale");  // a script starts with empty variables
        // Neither possible result, so a run that sets none is noticed.
        int result = -1;
        EXPECT_EQ(run_script(c.text, &result), c.lines);
        EXPECT_EQ(result, c.result);
    }
    // Checked after the loop: only the "set and get the line" case changes the port, and its
    // settings outlast the script.
    EXPECT_EQ(line_speed(com1.slave), 2400u) << "set baud";
    EXPECT_TRUE(com1.state().c_cflag & CSTOPB) << "set stop";
}

TEST_F(Scripts, NoScriptOrNoFile)
{
    int result = -1;
    EXPECT_EQ(run_script("return\n", &result, "   "), (Lines{"No script specified?"}));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(run_script("return\n", &result, "absent.scr"),
              (Lines{"Open file failed for:", std::string(homedir) + "/absent.scr"}));
    EXPECT_EQ(result, 0);
}

// The two answers are used in order, one for each dial of the same number. R means different
// things by statement: 1 after connect is no carrier, 1 after wait is text found and 0 is a
// timeout.
TEST_F(Scripts, SendWaitAndConnectOnTheLine)
{
    HayesModem &m = modem_on_com1();
    m.answer("1", {{Answer::NoCarrier}, {Answer::Connect, 57600}});
    mo.autospeed = 1;
    int result = -1;
    Lines t = run_script(
        "send \"ATDT1\\r\"\nconnect\nprint \"first R=%R\"\n"
        "send \"ATDT1\\r\"\nconnect\nget result Q\nprint \"second R=%R Q=%Q\"\n"
        "send \"hello\\r\"\nwait \"hello\"\nprint \"echo R=%R\"\n"
        "timeout 1\nwait \"never\"\nprint \"silence R=%R\"\nreturn\n",
        &result);
    EXPECT_EQ(t, (Lines{"first R=1", "second R=13 Q=13", "echo R=1", "silence R=0"}));
    EXPECT_EQ(result, 1);
    EXPECT_EQ(line_speed(com1.slave), 57600u);
    EXPECT_EQ(m.host_received(), "hello\r");
}

TEST_F(Scripts, QuitWaitingEndsTheScriptAndStaysQueued)
{
    // Empties the queue first, so that the quit posted next is the message the delay meets.
    pmtest::runUntil([] { return false; }, 50);  // what start-up posted
    WinPostMsg(0, WM_QUIT, nullptr, nullptr);
    int result = -1;
    EXPECT_EQ(run_script("delay 30\nreturn\n", &result), (Lines{"WM_QUIT received."}));
    EXPECT_EQ(result, 0);
    QMSG q;
    // Peeks without removing: the script must leave the quit in the queue for the program's own
    // message loop.
    ASSERT_TRUE(WinPeekMsg(hab, &q, 0, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(q.msg, (ULONG)WM_QUIT);
}

}  // namespace
