/*
 * Turns the command line into one unattended file transfer or a start of the terminal window.
 * cli_parse() looks each option up in kOptions, whose setter stores the value in a cli_options,
 * and check() then judges the combination before any port is opened. cli_main() prints the usage,
 * opens the window with a dial or script, starts the interactive program on a port, or calls
 * run(). run() opens the port, gives the chosen protocol's function an xfunattended and makes an
 * exit status of the outcome. The chosen protocol is a pointer into the constant tables here, and
 * signals reach the transfer through xfCancel().
 */
#include "shell/cli.h"

#include "dial/dialdlg.h"
#include "platform/pm.h"
#include "port/comport.h"
#include "port/linespeed.h"
#include "port/portmap.h"
#include "shell/cliprogress.h"
#include "shell/corvane.h"
#include "transfer/session.h"
#include "transfer/transfer.h"

#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <strings.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace fs = std::filesystem;

// A protocol the command line offers.  The entry points want a window
// owner; an unattended run has none.
struct cli_protocol {
    // Matched without regard to case, and printed as it stands in the usage and in error messages.
    const char *name;
    bool batch;  // names its files on the line: any number sent, received into --dir
    // One signature fits every protocol: the lambdas in the table capture nothing, so they convert
    // to plain function pointers, and they fill in the 0 for the owner and the 0 or 1 that tells
    // XModem from its 1K form.
    xfoutcome (*send)(HAB, comport *, const xfunattended *);
    xfoutcome (*receive)(HAB, comport *, const xfunattended *);
};

namespace {

// Searched by set_protocol() and listed by cli_usage() in this order. kBPlus is kept outside, so
// "--send bplus" is an unknown protocol and B+ is reached only through --bplus.
const cli_protocol kProtocols[] = {
    {"xmodem", false,
     [](HAB hab, comport *c, const xfunattended *u) { return XModemSend(hab, 0, c, 0, u); },
     [](HAB hab, comport *c, const xfunattended *u) { return XModemRecv(hab, 0, c, 0, u); }},
    {"xmodem-1k", false,
     [](HAB hab, comport *c, const xfunattended *u) { return XModemSend(hab, 0, c, 1, u); },
     [](HAB hab, comport *c, const xfunattended *u) { return XModemRecv(hab, 0, c, 1, u); }},
    {"ymodem", true,
     [](HAB hab, comport *c, const xfunattended *u) { return YModemSend(hab, 0, c, u); },
     [](HAB hab, comport *c, const xfunattended *u) { return YModemRecv(hab, 0, c, u); }},
    {"ymodem-g", true,
     [](HAB hab, comport *c, const xfunattended *u) { return YModemGSend(hab, 0, c, u); },
     [](HAB hab, comport *c, const xfunattended *u) { return YModemGRecv(hab, 0, c, u); }},
    {"sealink", true,
     [](HAB hab, comport *c, const xfunattended *u) { return SEALinkSend(hab, 0, c, u); },
     [](HAB hab, comport *c, const xfunattended *u) { return SEALinkRecv(hab, 0, c, u); }},
    {"kermit", true,
     [](HAB hab, comport *c, const xfunattended *u) { return KermitSend(hab, 0, c, u); },
     [](HAB hab, comport *c, const xfunattended *u) { return KermitRecv(hab, 0, c, u); }},
    {"zmodem", true,
     [](HAB hab, comport *c, const xfunattended *u) { return ZModemSend(hab, 0, c, u); },
     [](HAB hab, comport *c, const xfunattended *u) { return ZModemRecv(hab, 0, c, u); }},
};

// B+: the host names the file and the direction; both are read and
// written in --dir.
const cli_protocol kBPlus{"bplus", true,
                          [](HAB hab, comport *c, const xfunattended *u) { return QuickBSlave(hab, 0, c, u); },
                          [](HAB hab, comport *c, const xfunattended *u) { return QuickBSlave(hab, 0, c, u); }};

// The lowest rate with a termios code; the port takes any rate from there
// to the highest.
constexpr unsigned long kMinSpeed = 50;

constexpr unsigned long kMaxTimeout = 3600;  // seconds: an hour of silence is a dead line

// The index is the number OpenComPort() and port_device() take, so COM1 is 0.
const char *const kPortNames[] = {"COM1", "COM2", "COM3", "COM4"};
const char *const kFlowNames[] = {"none", "rtscts", "xonxoff"};  // index = flow code
const char kParityLetters[] = "NOE";                              // index = parity code
const char *const kStopNames[] = {"1", "1.5", "2"};               // index = stop-bit code

using setter = bool (*)(cli_options &, const std::string &value, std::string *error);

// One transfer a run.
bool no_protocol_yet(const cli_options &o, std::string *error)
{
    // Both set_protocol() and --bplus leave the pointer set, so a second choice fails here even
    // when it repeats the first.
    if (o.protocol)
        *error = "only one of --send and --receive (or --bplus), once";
    return !o.protocol;
}

bool set_protocol(cli_options &o, const std::string &name, bool send, std::string *error)
{
    if (!no_protocol_yet(o, error))
        return false;
    for (const cli_protocol &p : kProtocols) {
        if (strcasecmp(name.c_str(), p.name) == 0) {
            // The table lives as long as the program, so the options can keep a plain pointer to
            // the entry.
            o.protocol = &p;
            o.send = send;
            return true;
        }
    }
    *error = "unknown protocol \"" + name + "\"";
    return false;
}

// A whole number from min to max and nothing else.
bool whole_number(const std::string &v, unsigned long min, unsigned long max, unsigned long *n)
{
    char *end = nullptr;
    // strtoul alone would skip leading blanks and accept a sign, turning "-1" into a huge number,
    // so the first character must be a digit.
    if (v.empty() || !isdigit((unsigned char)v[0]))
        return false;
    *n = strtoul(v.c_str(), &end, 10);
    // *end refuses trailing text, as in "9600x". A number too large for the type comes back as the
    // largest unsigned long, which fails the max test. *n is written even when the answer is
    // false.
    return !*end && *n >= min && *n <= max;
}

bool set_speed(cli_options &o, const std::string &v, std::string *error)
{
    if (!whole_number(v, kMinSpeed, kMaxLineSpeed, &o.speed)) {
        *error = "--speed " + v + ": want a bit rate from " + std::to_string(kMinSpeed) + " to " +
                 std::to_string(kMaxLineSpeed);
        return false;
    }
    return true;
}

bool set_timeout(cli_options &o, const std::string &v, std::string *error)
{
    unsigned long n;
    if (!whole_number(v, 1, kMaxTimeout, &n)) {
        *error = "--timeout " + v + ": want seconds from 1 to " + std::to_string(kMaxTimeout);
        return false;
    }
    // At most 3600, so the cast to int loses nothing.
    o.timeout = (int)n;
    return true;
}

// 8N1, 7E1, 8N2, 8n1.5: data bits, parity letter, stop bits.
bool set_line(cli_options &o, const std::string &v, std::string *error)
{
    // Three characters are needed before v[1] and the compare from position 2 may be used; a
    // shorter value leaves p null, which also skips the loop.
    const char *p = v.size() >= 3 ? strchr(kParityLetters, toupper((unsigned char)v[1])) : nullptr;
    int stop = -1;
    // The whole rest must equal a name, so "8N1.5" is not taken for one stop bit and "8N15" is
    // refused.
    for (int i = 0; p && i < 3; i++)
        if (v.compare(2, std::string::npos, kStopNames[i]) == 0)
            stop = i;
    // An empty value fails at once, because v[0] is then the terminating zero. The test of *p is
    // for strchr, which also finds the zero at the end of kParityLetters.
    if (v[0] < '5' || v[0] > '8' || !p || !*p || stop < 0) {
        *error = "--line " + v + ": want data bits 5-8, parity N, O or E, stop bits 1, 1.5 or 2 (like 8N1)";
        return false;
    }
    // "7e1" gives 7 data bits, parity 2 (E is at index 2) and stop code 0.
    o.word = v[0] - '0';
    o.parity = (int)(p - kParityLetters);
    o.stop = stop;
    return true;
}

bool set_flow(cli_options &o, const std::string &v, std::string *error)
{
    // Flow names must match in case, unlike protocol and COM names: "RTSCTS" is refused.
    for (int i = 0; i < 3; i++) {
        if (v == kFlowNames[i]) {
            o.flow = i;
            return true;
        }
    }
    *error = "--flow " + v + ": want none, rtscts or xonxoff";
    return false;
}

struct cli_option {
    const char *name;   // after the "--"
    const char *value;  // what it takes, as the usage shows it; null: nothing
    const char *help;
    // When it returns false it must have filled *error, as that text is what the user sees.
    setter set;
};

// cli_usage() prints the entries in this order. The help texts spell out ranges and defaults by
// hand, so changing a limit such as kMinSpeed means changing its text as well.
const cli_option kOptions[] = {
    {"help", nullptr, "show this text",
     [](cli_options &o, const std::string &, std::string *) { return o.help = true; }},
    {"port", "PORT", "COM1 to COM4 (as ports.conf maps them), a device path, tcp:HOST:PORT, "
                     "telnet:HOST[:PORT], modem or shell",
     [](cli_options &o, const std::string &v, std::string *) { o.port = v; return true; }},
    {"speed", "N", "bit rate, 50 to 4000000 (default 9600)", set_speed},
    {"line", "FORMAT", "data bits, parity, stop bits (default 8N1)", set_line},
    {"flow", "MODE", "none, rtscts or xonxoff (default none)", set_flow},
    {"send", "PROTOCOL", "send the FILEs",
     [](cli_options &o, const std::string &v, std::string *e) { return set_protocol(o, v, true, e); }},
    {"receive", "PROTOCOL", "receive: a batch into --dir, XModem into FILE",
     [](cli_options &o, const std::string &v, std::string *e) { return set_protocol(o, v, false, e); }},
    {"bplus", nullptr, "answer a CIS QuickB host, which names the file and the direction",
     [](cli_options &o, const std::string &, std::string *e) {
         if (!no_protocol_yet(o, e))
             return false;
         // Only the protocol is set, since the host decides the direction and both functions of
         // kBPlus are the same call.
         o.protocol = &kBPlus;
         return true;
     }},
    {"dir", "DIR", "where received files land, B+ uploads too (default the current directory)",
     [](cli_options &o, const std::string &v, std::string *) { o.dir = v; return true; }},
    {"timeout", "SECONDS", "give up when the peer is silent this long (default 60)", set_timeout},
    {"dial", "ENTRY", "the terminal, dialling a directory entry (0-127 or its name) at start",
     [](cli_options &o, const std::string &v, std::string *) { o.dial = v; return true; }},
    {"script", "FILE", "the terminal, running a script at start",
     [](cli_options &o, const std::string &v, std::string *) { o.script = v; return true; }},
};

const cli_option *find_option(const std::string &name)
{
    // Names match in full and in case; a shortened "--rec" is not found.
    for (const cli_option &opt : kOptions)
        if (name == opt.name)
            return &opt;
    return nullptr;
}

bool readable_file(const std::string &path, std::string *error)
{
    std::error_code ec;
    // The overload with ec does not throw. A directory exists without error, so ec is empty then
    // and the fixed text gives the reason.
    if (!fs::is_regular_file(path, ec)) {
        *error = "cannot send " + path + ": " + (ec ? ec.message() : "not a regular file");
        return false;
    }
    // Being a regular file says nothing about permission, so that is tested apart.
    if (access(path.c_str(), R_OK) != 0) {
        *error = "cannot send " + path + ": " + strerror(errno);
        return false;
    }
    return true;
}

// What the options say together.
bool check(const cli_options &o, std::string *error)
{
    // Help wins over any bad combination, but a word that cli_parse() could not take has already
    // failed before this.
    if (o.help)
        return true;
    // These two start the window, so they are settled before the rules for --port and transfers,
    // which would demand a port.
    if (!o.dial.empty() || !o.script.empty()) {
        if (!o.dial.empty() && !o.script.empty())
            *error = "give --dial or --script, not both";
        else if (o.protocol || !o.port.empty() || !o.files.empty() || !o.dir.empty())
            *error = std::string(o.dial.empty() ? "--script" : "--dial") +
                     " starts the terminal: it takes no transfer, --port, --dir or files";
        else
            return true;
        return false;
    }
    if (o.port.empty()) {
        *error = o.protocol ? "--port is needed" : "give --port and --send or --receive";
        return false;
    }
    if (!o.protocol) {
        if (!o.files.empty() || !o.dir.empty()) {
            *error = "files and --dir go with --send or --receive";
            return false;
        }
        return true;  // the interactive program on that line
    }
    // From here on a protocol is set and the port is not empty.
    const char *name = o.protocol->name;
    if (o.send) {
        if (!o.dir.empty()) {
            *error = "--dir is for receiving";
            return false;
        }
        // XModem sends no file name and has no way to tell two files apart, so it takes exactly
        // one; a batch protocol takes one or more.
        if (o.files.empty() || (!o.protocol->batch && o.files.size() != 1)) {
            *error = std::string("--send ") + name + " needs " +
                     (o.protocol->batch ? "the files" : "the one file") + " to send";
            return false;
        }
        // Every file is tested before the line is touched, so a bad third name stops the run
        // before the first file goes out.
        for (const std::string &f : o.files)
            if (!readable_file(f, error))
                return false;
        return true;
    }
    // This must come before the batch test: kBPlus is a batch protocol too and would get the
    // message about the sender's names.
    if (o.protocol == &kBPlus && !o.files.empty()) {
        *error = "--bplus takes no file: the host names it, in --dir";
        return false;
    }
    if (o.protocol->batch && !o.files.empty()) {
        *error = std::string(name) + " receives the names the sender gives: use --dir DIR, not a file name";
        return false;
    }
    if (!o.protocol->batch && o.files.size() != 1) {
        *error = std::string("--receive ") + name + " needs the one FILE to write";
        return false;
    }
    std::error_code ec;
    // An empty dir means the current directory and needs no test. A missing directory is refused,
    // not created.
    if (!o.dir.empty() && !fs::is_directory(o.dir, ec)) {
        *error = "--dir " + o.dir + ": " + (ec ? ec.message() : "not a directory");
        return false;
    }
    return true;
}

// ---- the run ------------------------------------------------------------------

long long steady_ms()
{
    using namespace std::chrono;
    // The steady clock does not jump when the system time is set, so intervals measured with it
    // stay right.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int terminal_columns()
{
    winsize ws{};
    // The call fails when standard error is a file or a pipe, and some terminals report 0 columns;
    // both give 80.
    return ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col ? ws.ws_col : 80;
}

void on_signal(int)
{
    // This runs inside a signal handler, so whatever xfCancel() does must be allowed there: no
    // locks, no allocation, no stdio.
    xfCancel();
}

// Ctrl+C and SIGTERM cancel as Stop does; a second one ends the program.
void catch_signals()
{
    struct sigaction sa{};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    // SA_RESETHAND puts the default action back after the first delivery, for each signal by
    // itself: a second Ctrl+C ends the program, while a SIGTERM after one Ctrl+C still cancels.
    // SA_RESTART is not set, so a blocked read can return early with EINTR.
    sa.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

// Opens the port and sets the line as a start-up does.  The reason when it
// does not open or take the settings, naming the device; empty when it did.
std::string open_port(comport &port, const cli_options &o)
{
    int n = 0;
    // n stops at 4 when the name is none of the COM ports; "com2" gives 1.
    while (n < 4 && strcasecmp(o.port.c_str(), kPortNames[n]) != 0)
        n++;
    int rc = n < 4 ? port.OpenComPort(n) : port.OpenDevice(o.port);
    // The name is made after the open, so a COM port can be shown together with the device
    // PortDevice() reports for it.
    std::string name = n < 4 ? std::string(kPortNames[n]) + " (" + port.PortDevice() + ")" : o.port;
    if (rc)
        return "cannot open " + name + ": " + strerror(rc);
    port.SetDTR(1);
    port.SetRTS(1);
    // rc is an error number, 0 for success. From here a failure returns with the port already
    // open, and run() goes no further.
    if ((rc = port.SetBaud(o.speed)))
        return name + " does not take " + std::to_string(o.speed) + " bit/s: " + strerror(rc);
    if ((rc = port.SetDataFormat((unsigned char)o.word, (unsigned char)o.parity, (unsigned char)o.stop)))
        return name + " does not take " + std::to_string(o.word) + kParityLetters[o.parity] +
               kStopNames[o.stop] + ": " + strerror(rc);
    port.SetFlow(o.flow);
    // The empty string is the sign of success that run() tests for.
    return {};
}

xfunattended unattended(const cli_options &o)
{
    xfunattended u;
    u.silence = o.timeout;
    if (o.send) {
        u.files = o.files;
        return u;
    }
    // Receiving without --dir writes to the current directory.
    u.dir = o.dir.empty() ? "." : o.dir;
    // check() lets a file name through only for an XModem receive. With --dir in, the name a.bin
    // becomes in/a.bin; an absolute name replaces the directory, which is how fs::path joins them.
    if (!o.files.empty())  // the XModem output, which a relative name puts in --dir
        u.files.push_back(o.dir.empty() ? o.files[0] : (fs::path(o.dir) / o.files[0]).string());
    return u;
}

int run(const cli_options &o)
{
    comport port;
    std::string why = open_port(port, o);
    // A port that fails to open or refuses its settings ends with the same status as bad usage, so
    // a script can tell it from a failed transfer.
    if (!why.empty()) {
        fprintf(stderr, "corvane: %s\n", why.c_str());
        return CLI_USAGE;
    }
    xfunattended u = unattended(o);
    cli_progress report(stderr, isatty(STDERR_FILENO), terminal_columns(), steady_ms);
    // The callback holds report by reference. Both are locals of run(), and report is declared
    // before the transfer starts and outlives it.
    u.progress = [&report](const xfprogress &p, bool) { report.update(p); };
    HAB hab = WinInitialize(WI_UNATTENDED);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    // Set only after the port is open, so Ctrl+C during an open that hangs still ends the program
    // at once.
    catch_signals();
    xfoutcome out = (o.send ? o.protocol->send : o.protocol->receive)(hab, &port, &u);
    // The final report comes before the port and the message queue are closed, and the queue goes
    // before the hab it was made from.
    report.finish(out);
    port.CloseComPort();
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    return out.result == xfresult::succeeded ? CLI_SUCCEEDED : CLI_FAILED;
}

}  // namespace

bool cli_parse(const std::vector<std::string> &args, cli_options *o, std::string *error)
{
    // Set by "--": every later word is a file, so a file named "-x" can be given.
    bool only_files = false;
    for (size_t i = 0; i < args.size(); i++) {
        const std::string &a = args[i];
        // A lone "-" counts as a file name, and so does an empty word, whose a[0] is the
        // terminating zero.
        if (only_files || a == "-" || a[0] != '-') {
            o->files.push_back(a);
            continue;
        }
        if (a == "--") {
            only_files = true;
            continue;
        }
        // --name, --name VALUE or --name=VALUE
        size_t eq = a.find('=');
        // Only the first "=" splits, so "--script=a=b" gives the value "a=b". Without one, eq is
        // npos and substr takes the whole word.
        std::string name = a.substr(0, eq);
        // rfind with position 0 tests for the leading "--", so a single-dash word such as "-h" is
        // an unknown option.
        const cli_option *opt = name.rfind("--", 0) == 0 ? find_option(name.substr(2)) : nullptr;
        if (!opt) {
            *error = "unknown option " + name;
            return false;
        }
        std::string value;
        if (opt->value && eq != std::string::npos) {
            value = a.substr(eq + 1);
        } else if (opt->value) {
            if (i + 1 == args.size()) {
                *error = a + " needs " + opt->value;
                return false;
            }
            // The next word is taken whatever it looks like: "--port --send" makes "--send" the
            // port. ++i keeps it from being read again as an option.
            value = args[++i];
        } else if (eq != std::string::npos) {
            *error = name + " takes no value";
            return false;
        }
        // Setters run in the order of the words, so of two --speed options the later one stays.
        if (!opt->set(*o, value, error))
            return false;
    }
    return check(*o, error);
}

std::string cli_usage()
{
    std::string s =
        "Usage: corvane [--port PORT]         the terminal, in a window (on PORT for this run)\n"
        "  or:  corvane --port PORT [LINE OPTIONS] --send PROTOCOL FILE...\n"
        "  or:  corvane --port PORT [LINE OPTIONS] --receive PROTOCOL [--dir DIR] [FILE]\n"
        "  or:  corvane --port PORT [LINE OPTIONS] --bplus [--dir DIR]\n"
        "  or:  corvane --dial ENTRY | --script FILE\n"
        "\n"
        "Runs one file transfer with no window shown.  Progress goes to standard\n"
        "error.  Exit status: 0 every file went through, 1 the transfer failed or\n"
        "was cancelled (Ctrl+C), 2 bad usage or the port did not open.\n"
        "--dial and --script start the terminal in its window instead and open\n"
        "the Auto-Dial dialog with the dial or the script running.\n"
        "\n"
        "Options:\n";
    for (const cli_option &opt : kOptions) {
        std::string left = std::string("  --") + opt.name + (opt.value ? std::string(" ") + opt.value : "");
        // Help starts at column 22: "  --port PORT" has 13 characters and gets 9 spaces. The size
        // is compared first because the subtraction is unsigned and would wrap for a longer left
        // side, which gets one space.
        s += left + std::string(left.size() < 22 ? 22 - left.size() : 1, ' ') + opt.help + "\n";
    }
    s += "\nProtocols:";
    for (const cli_protocol &p : kProtocols)
        s += std::string(" ") + p.name;
    s += "\n";
    return s;
}

int cli_main(int argc, char **argv)
{
    cli_options o;
    std::string error;
    // argv + 1 skips the program name, so argc must be at least 1.
    if (!cli_parse(std::vector<std::string>(argv + 1, argv + argc), &o, &error)) {
        fprintf(stderr, "corvane: %s\nTry 'corvane --help'.\n", error.c_str());
        return CLI_USAGE;
    }
    if (o.help) {
        // Help that was asked for goes to standard output with success; the error above goes to
        // standard error.
        fputs(cli_usage().c_str(), stdout);
        return CLI_SUCCEEDED;
    }
    if (!o.dial.empty() || !o.script.empty()) {
        // Must be set before corvane_window() runs. check() has made sure that exactly one of the
        // two is given.
        dial_at_open = o.dial.empty() ? dial_start{dial_start::SCRIPT, o.script}
                                      : dial_start{dial_start::DIAL, o.dial};
        corvane_window();
        return CLI_SUCCEEDED;
    }
    if (!o.protocol) {
        int n = 0;
        while (n < 4 && strcasecmp(o.port.c_str(), kPortNames[n]) != 0)
            n++;
        // A COM name is turned into its device through the port settings of a temporary comport,
        // which is not opened here; any other text goes on as given.
        return corvane_interactive(n < 4 ? port_device(comport().PortsConf(), n) : o.port);
    }
    return run(o);
}
