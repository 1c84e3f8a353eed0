// Key macros: the 46 programmable strings, their ".kbd" files, the keyboard
// path from WM_CHAR, `send` with its escape language, the Keyboard dialog,
// the function pad and the keyboard log.
#pragma once

#include "platform/pm.h"

class keymap {
public:
    keymap();
    // The map a user starts from before saving one: cursor, editing and
    // F1 to F4 keys as VT-100 and ANSI hosts expect them.
    static keymap builtin();
    // 1 on success.  A short file leaves the map partly overwritten.
    int loadkeymap(const char *fname);
    int savekeymap(const char *fname);

    char f1[32], f2[32], f3[32], f4[32], f5[32], f6[32], f7[32], f8[32], f9[32], f10[32],
        f11[32], f12[32];
    char f13[32], f14[32], f15[32], f16[32], f17[32], f18[32], f19[32], f20[32], f21[32],
        f22[32], f23[32], f24[32];  // Shift+F1 to Shift+F12
    char up[32], down[32], left[32], right[32], pgup[32], pgdn[32], home[32], end[32], ins[32],
        del[32];
    char gyminus[32], gyplus[32];  // keypad minus and plus
    char alt0[32], alt1[32], alt2[32], alt3[32], alt4[32], alt5[32], alt6[32], alt7[32],
        alt8[32], alt9[32];

    static constexpr int count = 46;
    char *macro(int i);  // in file order, 0 to 45
};
static_assert(sizeof(keymap) == 46 * 32, "loaded and saved as one block");

extern keymap kb;

// Sends a macro string with its escapes; echoed on hwnd's screen when local
// echo is on.
void send(HWND hwnd, const char *s);

// WM_CHAR of the main window (transfer_mode already tested).
void keyboard_char(HWND hwnd, MPARAM mp1, MPARAM mp2);
// Creates "wm_char.log" anew with its header (keyboard log switched on).
void keylog_start();
// WM_USER from the function pad: button id.
void funcpad_button(HWND hwnd, USHORT id);

MRESULT KeybdDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT FuncPadDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
// Puts the pad right of the frame, top edges level.
void SetFuncWindowPos(HWND hwndFrame, HWND hwnd);
