// The status line: the main window's title bar names the port, its line
// settings (and whether it is open), the terminal type and three switches.
#include "shell/corvane.h"

#include <cstdio>

namespace {

const char *pick(const char *const *table, int n, int i)
{
    return (i >= 0 && i < n) ? table[i] : "?";
}

const char *onoff(int v)
{
    return v ? "ON" : "OFF";
}

}  // namespace

void DisplayStatusBar(HWND hwndFrame)
{
    static const char *const ports[] = {"COM1", "COM2", "COM3", "COM4"};
    static const char *const parities[] = {"NONE", "ODD", "EVEN"};
    static const char *const stops[] = {"1", "1.5", "2"};
    static const char *const terminals[] = {"DUMB TTY", "ANSI", "VT100", "TEKMODE", "VT102"};
    char line[128];
    snprintf(line, sizeof line, "%s | %s:%d,%s,%d,%s%s | %s | LFO:%s | ECHO:%s | TEKAUTO:%s",
             "Corvane",
             cp.LineOverride().empty() ? pick(ports, 4, cp.GetPort()) : cp.LineOverride().c_str(), cp.GetBaud(),
             pick(parities, 3, cp.GetParity()), cp.GetWord(), pick(stops, 3, cp.GetStop()),
             cp.GetStatus() ? "" : " NOT OPEN",
             pick(terminals, TT_COUNT, vs.terminal_type), onoff(vs.optimize_lf), onoff(local_echo),
             onoff(vs.tek_autosense));
    WinSetWindowText(WinWindowFromID(hwndFrame, FID_TITLEBAR), line);
}
