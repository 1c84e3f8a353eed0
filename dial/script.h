// The script interpreter: runs a script file from the home directory line
// by line in the Auto-Dial dialog hwnd, writing to its transcript.
#pragma once

#include "platform/pm.h"

// 1 when the script ended with return (the connection is made); 0 at its
// end, on abort, on any error, on Stop and when the program is closing.
int RunScript(HWND hwnd, const char *script);
