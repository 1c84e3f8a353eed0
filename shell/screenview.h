// The user's ways over the screen beyond typing: looking back through the
// scrollback (Shift+PgUp/PgDn, the wheel), selecting text with the mouse
// for the clipboard, and pasting (Edit > Paste, Shift+Insert, the middle
// button).
#pragma once

#include "platform/pm.h"

// A key for the view, taken when it is one (true); any other key that will
// go to the line brings the view back to the live screen first.
bool view_key(HWND hwnd, MPARAM mp1, MPARAM mp2);
// WM_BUTTON1DOWN, WM_MOUSEMOVE, WM_BUTTON1UP, WM_BUTTON3DOWN and WM_VSCROLL.
void view_mouse(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
// Sends the clipboard's text (or with which CLIPTEXT_SELECTION the primary
// selection) paced like an ASCII send; beeps when a send or capture runs.
void paste(HWND hwnd, ULONG which);
