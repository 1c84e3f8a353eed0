// Capture of received text to a file, and ASCII send of a text file paced by
// the timer tick.  Only one of them runs at a time; both show the same small
// progress window with a Stop button.
#pragma once

#include "platform/pm.h"
#include "port/comport.h"

#include <string>

extern char capture_filename[260];  // the last file chosen for either, pre-filling the next dialog
extern int capture_bytecount;

// Each returns 1 when it started, 0 when the user cancelled or the file did not open.
int CaptureBegin(HWND hwnd);
int ASCIISendBegin(HWND hwnd);
// Sends text the same way from memory, its bytes as they are (the caller
// has made them fit the line: code page 437, line ends as CR).
int PasteBegin(HWND hwnd, const std::string &text);
// One batch of received text as shown (at most 30 bytes, NUL-terminated).
void Capture(const char *s);
// One timer tick's share of the send.
void ASCIISend(comport *cpp);

MRESULT CaptureDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);  // template 9
MRESULT PacingDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);   // template 11
