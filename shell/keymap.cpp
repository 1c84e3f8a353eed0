// Key macros and the keyboard path: WM_CHAR to bytes on the line, `send`
// with its escapes, ".kbd" files, the Keyboard dialog, the function pad and
// the keyboard log.
#include "shell/keymap.h"

#include "dial/modem.h"
#include "shell/corvane.h"
#include "shell/files.h"
#include "shell/settings.h"

#include <cctype>
#include <cstdio>
#include <cstring>

// Turns key presses, pad buttons and macro strings into bytes for the line. keyboard_char and
// funcpad_button pick a macro from kb and hand it to send, which expands its escapes and passes
// each byte to put_byte; plain characters go to put_byte directly, and a Flush of cp ends both
// paths. Key-map files hold the same kb as one block and the Keyboard dialog edits it in place, so
// the order of the fields in keymap is also the file format and the macro index.
keymap kb;

namespace {

// savekeymap writes these four bytes first and loadkeymap refuses a file without them. With the
// block behind them a file is 4 + 46 * 32 = 1476 bytes.
constexpr unsigned char kMagic[4] = {0x01, 0xAA, 0x00, 0x00};

void put_byte(HWND hwnd, char c)
{
    cp.TXC(c);
    if (local_echo)
        vs.writes(hab, hwnd, "%c", c);
}

// 'a' becomes 'A', 0x41 - 0x30 = 17, less 7 is 10. A character that is no hex digit is not
// refused; the mask only keeps its result within 0 to 15.
int hex_value(char c)
{
    int v = toupper((unsigned char)c) - 0x30;
    if (v > 9)
        v -= 7;
    return v & 0x0F;
}

// Keyboard dialog control of macro i (file order); there is no 1002.
ULONG macro_control(int i)
{
    // Each gap in the control numbers raises the offset: macro 1 is 1001, 2 is 1003, 23 is 1024,
    // 24 is 1030, 35 is 1041 and 36 is 1050.
    if (i < 2)
        return 1000 + (ULONG)i;
    if (i < 24)
        return 1001 + (ULONG)i;
    if (i < 36)
        return 1006 + (ULONG)i;
    return 1014 + (ULONG)i;
}

// Opens and closes the log for each key, so a line is in the file before the key is acted on. The
// flags must stay in the column order of keylog_start's header.
void log_key(ULONG flags, int repeat, int scan, int vkey, int ch)
{
    FILE *f = fopen(home_path("wm_char.log").c_str(), "a");
    if (!f)
        return;
    auto bit = [flags](ULONG b) { return (flags & b) ? 1 : 0; };
    fprintf(f, "%4X %4dx  %2d %2d %2d %2d %2d %2d %2d %2d %2d %2d %2d %2d %2d %2d  %4X %4X  %c\n",
            scan, repeat, bit(KC_INVALIDCHAR), bit(KC_TOGGLE), bit(KC_INVALIDCOMP),
            bit(KC_COMPOSITE), bit(KC_DEADKEY), bit(KC_LONEKEY), bit(KC_PREVDOWN), bit(KC_KEYUP),
            bit(KC_ALT), bit(KC_CTRL), bit(KC_SHIFT), bit(KC_SCANCODE), bit(KC_VIRTUALKEY),
            bit(KC_CHAR), vkey, ch, (flags & KC_CHAR) ? ch : ' ');
    fclose(f);
}

// The macro of an unshifted virtual key, or null.
const char *vkey_macro(int vkey)
{
    // Needs VK_F1 to VK_F12 to be consecutive, as f1 to f12 are macros 0 to 11.
    if (vkey >= VK_F1 && vkey <= VK_F12)
        return kb.macro(vkey - VK_F1);
    switch (vkey) {
    case VK_PAGEUP: return kb.pgup;
    case VK_PAGEDOWN: return kb.pgdn;
    case VK_END: return kb.end;
    case VK_HOME: return kb.home;
    case VK_LEFT: return kb.left;
    case VK_UP: return kb.up;
    case VK_RIGHT: return kb.right;
    case VK_DOWN: return kb.down;
    case VK_INSERT: return kb.ins;
    case VK_DELETE: return kb.del;
    default: return nullptr;
    }
}

// A cursor key's macro as the host has asked for it: with DECCKM set, the
// built-in ESC [ A ... ESC [ D go out as ESC O A ... ESC O D.
const char *cursor_key_form(const char *macro)
{
    // Static because the result is returned; the next call overwrites it, so it must be sent
    // before then.
    static char application[8];
    // Compares the unexpanded spelling, where \e is two characters, hence length 4. That length
    // also keeps macro[3] from being the NUL, which strchr would find. A key the user reprogrammed
    // fails the test and goes out as written.
    bool builtin = strlen(macro) == 4 && strncmp(macro, "\\e[", 3) == 0 && strchr("ABCD", macro[3]);
    if (vs.terminal_type != TT_VT102 || !vs.cursor_keys_application || !builtin)
        return macro;
    snprintf(application, sizeof application, "\\eO%c", macro[3]);
    return application;
}

// The macro of a shifted function key by its extended code, or null.
const char *shifted_macro(int ch)
{
    // The high byte counts the keys from Shift+F1: 0x5600 gives 12 + 2 = 14, which is f15.
    // Shift+F11 and Shift+F12 lie outside that run and are tested singly.
    if (ch >= 0x5400 && ch <= 0x5D00 && (ch & 0xFF) == 0)
        return kb.macro(12 + ((ch >> 8) - 0x54));
    if (ch == 0x8700)
        return kb.f23;
    if (ch == 0x8800)
        return kb.f24;
    return nullptr;
}

}  // namespace

keymap::keymap()
{
    memset(macro(0), 0, sizeof *this);
}

keymap keymap::builtin()
{
    // In send's escapes: \e is ESC, and a tilde needs its backslash.
    static const struct { char (keymap::*field)[32]; const char *macro; } keys[] = {
        {&keymap::up, "\\e[A"},      {&keymap::down, "\\e[B"},
        {&keymap::right, "\\e[C"},   {&keymap::left, "\\e[D"},
        {&keymap::home, "\\e[1\\~"}, {&keymap::ins, "\\e[2\\~"},
        {&keymap::del, "\\e[3\\~"},  {&keymap::end, "\\e[4\\~"},
        {&keymap::pgup, "\\e[5\\~"}, {&keymap::pgdn, "\\e[6\\~"},
        {&keymap::f1, "\\eOP"},      {&keymap::f2, "\\eOQ"},
        {&keymap::f3, "\\eOR"},      {&keymap::f4, "\\eOS"},
    };
    // Keys not in the table keep the empty string of the constructor, which sends nothing.
    keymap m;
    for (const auto &k : keys)
        snprintf(m.*k.field, sizeof(m.*k.field), "%s", k.macro);
    return m;
}

char *keymap::macro(int i)
{
    // Holds only while the class is nothing but char[32] fields in file order: macro 14 starts at
    // byte 448, f15. i must be 0 to count - 1.
    return reinterpret_cast<char *>(this) + 32 * i;
}

int keymap::loadkeymap(const char *fname)
{
    FILE *f = fopen(home_path(fname).c_str(), "rb");
    if (!f)
        return 0;
    unsigned char magic[4];
    // The magic is checked before anything is read into the map, so a file of another kind leaves
    // the macros as they were.
    bool ok = fread(magic, 1, 4, f) == 4 && memcmp(magic, kMagic, 4) == 0 &&
              fread(macro(0), 1, sizeof *this, f) == sizeof *this;
    fclose(f);
    // A short file may have left a macro without its NUL.
    for (int i = 0; i < count; ++i)
        macro(i)[31] = 0;
    return ok ? 1 : 0;
}

int keymap::savekeymap(const char *fname)
{
    // The length is passed because the magic contains zero bytes, at which a plain C string would
    // end.
    std::string bytes(reinterpret_cast<const char *>(kMagic), sizeof kMagic);
    bytes.append(macro(0), sizeof *this);
    return write_file_atomically(home_path(fname), bytes) ? 1 : 0;
}

// Walks the string once, each escape moving i past what it uses. A string that ends inside an
// escape stops there, and what came before is still flushed. A ~ blocks the calling thread for a
// second.
void send(HWND hwnd, const char *s)
{
    for (size_t i = 0; s[i]; ++i) {
        char c = s[i];
        if (c == '~') {
            cp.Flush();  // what came before the pause goes out before it
            DosSleep(1000);
            continue;
        }
        if (c == '^') {
            if (!s[i + 1])
                break;
            // ^C is 0x43 & 0x1F = 0x03; ^c gives the same.
            put_byte(hwnd, (char)(s[++i] & 0x1F));
            continue;
        }
        if (c != '\\') {
            put_byte(hwnd, c);
            continue;
        }
        char e = s[++i];
        if (!e)
            break;
        switch (e) {
        case 'e': put_byte(hwnd, 0x1B); break;
        case 'n': put_byte(hwnd, 0x0A); break;
        case 'r': put_byte(hwnd, 0x0D); break;
        case 's': put_byte(hwnd, 0x20); break;
        case 't': put_byte(hwnd, 0x09); break;
        case 'x':
            // Looks at the second digit only when the first is there, so it never reads past the
            // NUL.
            if (!s[i + 1] || !s[i + 2]) {
                cp.Flush();
                return;
            }
            put_byte(hwnd, (char)(hex_value(s[i + 1]) << 4 | hex_value(s[i + 2])));
            i += 2;
            break;
        // Other characters stand for themselves, which is how a macro sends a literal ~, ^ or
        // backslash.
        default: put_byte(hwnd, e); break;
        }
    }
    cp.Flush();
}

// The first matching branch decides: it either puts bytes itself or chooses a macro, sent at the
// end.
void keyboard_char(HWND hwnd, MPARAM mp1, MPARAM mp2)
{
    const ULONG flags = SHORT1FROMMP(mp1);
    const int repeat = CHAR3FROMMP(mp1), scan = CHAR4FROMMP(mp1);
    const int ch = SHORT1FROMMP(mp2), vkey = SHORT2FROMMP(mp2);
    // Logged before the key-up test, so that releases appear in the log too.
    if (log_keyboard)
        log_key(flags, repeat, scan, vkey, ch);
    if (flags & KC_KEYUP)
        return;  // releases never send; some carry their character too
    const char *macro = nullptr;
    if (flags & KC_CHAR) {
        // The scan code tells the keypad's minus and plus from the same characters elsewhere on
        // the keyboard.
        if (scan == 0x4A && ch == '-')
            macro = kb.gyminus;
        else if (scan == 0x4E && ch == '+')
            macro = kb.gyplus;
        else
            put_byte(hwnd, (char)ch);
        if (ch == '\r' && vs.newline_mode && vs.terminal_type == TT_VT102)
            put_byte(hwnd, '\n');
    } else if ((flags & KC_CTRL) && !(flags & KC_VIRTUALKEY)) {
        // Ctrl with 'c' is 0x63 & 0x1F = 0x03. Without a character nothing is sent, rather than a
        // NUL.
        if (ch)
            put_byte(hwnd, (char)(ch & 0x1F));
    } else if ((flags & KC_ALT) && (flags & KC_SCANCODE) && !(flags & (KC_VIRTUALKEY | KC_LONEKEY))) {
        // The Alt macros start at index 36, so Alt+3 is macro 39, alt3.
        if (ch >= '0' && ch <= '9')
            macro = kb.macro(36 + (ch - '0'));
    } else if (flags & KC_VIRTUALKEY) {
        if (flags & KC_SHIFT)
            macro = shifted_macro(ch);
        else if (vkey == VK_ESC)
            put_byte(hwnd, 0x1B);
        else
            macro = vkey_macro(vkey);
        if (macro && vkey >= VK_LEFT && vkey <= VK_DOWN)
            macro = cursor_key_form(macro);
    }
    if (macro)
        send(hwnd, macro);
    else
        cp.Flush();
}

void keylog_start()
{
    FILE *f = fopen(home_path("wm_char.log").c_str(), "w");
    if (!f)
        return;
    fputs("Scan  Rept  IN TG IC CM DK LK PD KU AL CT SH SC VK CH  Virt  Char\n", f);
    fputs("----  ----  -- -- -- -- -- -- -- -- -- -- -- -- -- --  ----  ----\n", f);
    fclose(f);
}

// Pad ids are numbered apart from the Keyboard dialog's: 1013 is macro 12, f13, and 2003 is macro
// 39, alt3. Ids outside these ranges do nothing.
void funcpad_button(HWND hwnd, USHORT id)
{
    if (id >= 1001 && id <= 1024)
        send(hwnd, kb.macro(id - 1001));
    else if (id >= 2000 && id <= 2009)
        send(hwnd, kb.macro(36 + (id - 2000)));
    else if (id == 3000)
        cp.SendBreak(1000);
    else if (id == 3001)
        send(hwnd, mo.hangup);
}

MRESULT KeybdDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_INITDLG:
        for (int i = 0; i < keymap::count; ++i)
            WinSetDlgItemText(hwnd, macro_control(i), kb.macro(i));
        return nullptr;
    case WM_COMMAND:
        WinDismissDlg(hwnd, 1);
        return nullptr;
    case WM_DESTROY:
        // Every way of closing keeps the edits.
        for (int i = 0; i < keymap::count; ++i)
            WinQueryDlgItemText(hwnd, macro_control(i), 32, kb.macro(i));
        return nullptr;
    default:
        return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}

MRESULT FuncPadDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_ACTIVATE:
        // The pad posts itself a command that stands for no button, whose handling hands
        // activation back to the owner. Posting it lets the current activation finish first.
        if (SHORT1FROMMP(mp1) && HWNDFROMMP(mp2) == hwnd)
            WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(999), nullptr);
        return nullptr;
    case WM_COMMAND: {
        HWND owner = WinQueryWindow(hwnd, QW_OWNER);
        WinSetActiveWindow(HWND_DESKTOP, owner);  // keys keep going to the terminal
        if (SHORT1FROMMP(mp1) == 4000) {
            // Cleared before saveini, which stores this flag among the settings.
            function_pad = 0;
            saveini();
            WinDismissDlg(hwnd, 1);
        } else if (!transfer_mode) {
            // Dropped during a transfer, so that macro bytes do not mix with its data.
            WinSendMsg(owner, WM_USER, mp1, mp2);
        }
        return nullptr;
    }
    default:
        return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}

void SetFuncWindowPos(HWND hwndFrame, HWND hwnd)
{
    SWP frame, pad;
    if (!WinQueryWindowPos(hwndFrame, &frame) || !WinQueryWindowPos(hwnd, &pad))
        return;
    // y grows upward from the bottom edge: a frame at y 100, 400 high, and a pad 300 high give
    // 200, so both tops are at 500. Without SWP_SIZE the zero sizes are ignored.
    WinSetWindowPos(hwnd, 0, frame.x + frame.cx, frame.y + frame.cy - pad.cy, 0, 0,
                    SWP_MOVE | SWP_SHOW);
    WinSetActiveWindow(HWND_DESKTOP, WinQueryWindow(hwnd, QW_OWNER));
}
