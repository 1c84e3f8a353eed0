// Transfers from the command line: one transfer over one port with no window
// shown, through the same transfer modules as the menus.  Settings files are
// neither read nor written.  --dial and --script start the interactive
// program instead, with a dial or a script at once.
#pragma once

#include <string>
#include <vector>

// Exit statuses.
enum cli_status {
    CLI_SUCCEEDED = 0,  // every file went through (and --help)
    CLI_FAILED = 1,     // the transfer failed or was cancelled
    CLI_USAGE = 2,      // bad usage, or the port did not open
};

struct cli_protocol;

struct cli_options {
    bool help = false;
    std::string port;  // COM1..COM4 (as ports.conf maps them) or a device path
    unsigned long speed = 9600;
    int word = 8, parity = 0, stop = 0;  // the port's encodings
    int flow = 0;
    const cli_protocol *protocol = nullptr;
    bool send = false;
    std::vector<std::string> files;  // as given: to send, or the XModem output
    std::string dir;                 // as given; empty: the current directory
    int timeout = 60;                // seconds of silence from the peer that end the transfer
    // The interactive program, opening the Auto-Dial dialog at start to dial
    // this entry (a number 0-127 or a service name) or run this script.
    std::string dial, script;
};

// Reads and checks the arguments after the program name.  On bad usage
// gives false with the reason in *error.  Files and directories are checked
// too: what is to be sent must be readable, --dir must be a directory.
bool cli_parse(const std::vector<std::string> &args, cli_options *o, std::string *error);

// The --help text.
std::string cli_usage();

// The whole command-line run; argc and argv as main has them, argc > 1.
int cli_main(int argc, char **argv);
