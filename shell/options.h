// The main window's commands for the settings dialogs, key maps, the
// function pad, macro accelerators and the log switches.
#pragma once

#include "platform/pm.h"

// True when id was handled and needs nothing more; false for ids not ours
// and for the log switches, which go on to WinDefWindowProc.
bool options_command(HWND hwnd, HWND hwndFrame, USHORT id);
// After the frame changed size: the pad follows its right edge.
void options_frame_moved(HWND hwndFrame);
// At window destruction: offers to save a key map edited since it was loaded.
void options_shutdown(HWND hwnd);
