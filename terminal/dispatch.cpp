// Routing of output bytes inside writes: printer pass-through first, then
// the graphics hand-over, then the escape-sequence interpreter of the current
// emulation, and only then the plain teletype.  Also the deferred reset.
#include "terminal/vscreen.h"

namespace {

// 1 while a sequence is being fed to the ANSI or VT-100 interpreter; it
// outlives a writes call, so a sequence may arrive in any number of pieces.
int control_sequence;
// The emulation that sequence began under.  A sequence left open when the
// user changes emulation is dropped, so the new one starts clean.
int sequence_type;

}  // namespace

bool vscreen::graphics_route(HAB hab, HWND hwnd, const char *text)
{
    if (terminal_type != TT_TEK4010 && !tekmode_active)
        return false;
    if (terminal_reset) {
        tekmode(hab, hwnd, "", 1);
        terminal_reset = 0;
    }
    tekmode(hab, hwnd, text, 0);
    return true;
}

void vscreen::reset_interpreters(HAB hab, HWND hwnd)
{
    terminal_reset = 0;
    control_sequence = 0;
    vt100term(hab, hwnd, 0, 1);
    vt102reset();
    ansiterm(hab, hwnd, 0, 1);
    printmode(hab, 0, 1);
}

vscreen::Route vscreen::route(HAB hab, HWND hwnd, unsigned char *buf, size_t i)
{
    unsigned char c = buf[i];
    if (transparent_mode) {
        printmode(hab, (char)c, 0);
        return route_taken;
    }
    if (tekmode_active)
        return route_graphics;
    if (control_sequence && terminal_type != sequence_type)
        control_sequence = 0;
    if (!control_sequence && c == 27 && (terminal_type == TT_ANSI || terminal_type == TT_VT100)) {
        control_sequence = 1;
        sequence_type = terminal_type;
    }
    if (control_sequence) {
        if (terminal_type == TT_ANSI)
            control_sequence = ansiterm(hab, hwnd, (char)c, 0);
        else if (terminal_type == TT_VT100)
            control_sequence = vt100term(hab, hwnd, (char)c, 0);
        return route_taken;
    }
    if (terminal_type == TT_VT100) {
        if (c == 12) {
            buf[i] = '\n';  // a form feed is a line feed here
        } else if (c == 24 || c == 26) {
            vt100term(hab, hwnd, 0, 1);
            buf[i] = 0xB2;  // a shaded block, shown where the reset put the cursor
        }
    }
    return route_plain;
}

const char *terminal_host_name(int kind)
{
    static const char *const names[TT_COUNT] = {"dumb", "ansi", "vt100", "tek4010", "vt102"};
    return kind >= 0 && kind < TT_COUNT ? names[kind] : "dumb";
}
