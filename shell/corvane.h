// The program-wide objects and switches owned by the main window.
#pragma once

#include "platform/pm.h"
#include "port/comport.h"
#include "terminal/vscreen.h"

#include <string>

extern HAB hab;
extern vscreen vs;
extern comport cp;

// The home directory and the paths kept in it, fixed at window creation
// (fix_home in shell/files.h).
extern char inifile[260];
extern char dialfile[260];
extern char homedir[260];

extern int transfer_mode;
extern int asciisend_mode;
extern int capture_mode;
extern int log_session;
extern int log_keyboard;
extern int local_echo;
extern int function_pad;

// With arguments a command-line transfer (shell/cli.h), without the window.
int corvane_main(int argc, char **argv);
// The program in its window until it ends; a start for the Auto-Dial dialog
// waiting in dial_at_open (dial/dialdlg.h) opens the dialog at once.
void corvane_window();
// The interactive program; a line that is not empty is opened instead of the
// stored port for this run (the settings keep the stored one).
int corvane_interactive(const std::string &line);
// The same in steps, for tests: start returns the client window (0 when no
// timer could be had), run loops until WM_QUIT, stop destroys the window.
HWND corvane_start();
void corvane_run();
void corvane_stop();
MRESULT ClientWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// Reads what the port holds in batches of at most 30 bytes (NULs dropped,
// every byte logged to "session.log" when logging is on), looking at the
// queue after every byte.  False when a waiting WM_TIMER or WM_QUIT ended it.
// With a watch, bytes of a transfer's start are kept off the screen, and a
// whole one ends the reading (watch->found()).
class request_watch;
bool tick_read(HWND hwnd, void (*batch)(HWND hwnd, const char *bytes), request_watch *watch = nullptr);

// Product information
MRESULT AboutWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
void CenterWindowPos(HWND hwnd);

// The status line in the title bar
void DisplayStatusBar(HWND hwndFrame);
