// Qt key events to WM_CHAR: flags, PC scan code, virtual key and character
// as a PC keyboard reports them, so the keyboard rules can read them.
#include "platform/keys.h"

#include "platform/gpi_internal.h"
#include "platform/internal.h"
#include "platform/pmtest.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QKeySequence>

namespace {

struct KeyInfo {
    int qtKey;
    UCHAR scan;
    USHORT vkey;     // 0: not a virtual key
    USHORT ch;       // character sent with the key (KC_CHAR) where it has one
};

// US layout, scan code set 1.  Keys that carry a character use the text Qt
// reports; the ones listed here with ch carry a control character.
const KeyInfo kKeys[] = {
    {Qt::Key_Escape, 0x01, VK_ESC, 0},
    {Qt::Key_Backspace, 0x0E, VK_BACKSPACE, 0x08},
    {Qt::Key_Tab, 0x0F, VK_TAB, 0x09},
    {Qt::Key_Backtab, 0x0F, VK_BACKTAB, 0},
    {Qt::Key_Return, 0x1C, VK_NEWLINE, 0x0D},
    {Qt::Key_Enter, 0x1C, VK_ENTER, 0x0D},
    {Qt::Key_Space, 0x39, VK_SPACE, 0x20},
    {Qt::Key_Control, 0x1D, VK_CTRL, 0},
    {Qt::Key_Shift, 0x2A, VK_SHIFT, 0},
    {Qt::Key_Alt, 0x38, VK_ALT, 0},
    {Qt::Key_AltGr, 0x38, VK_ALTGRAF, 0},
    {Qt::Key_CapsLock, 0x3A, VK_CAPSLOCK, 0},
    {Qt::Key_NumLock, 0x45, VK_NUMLOCK, 0},
    {Qt::Key_ScrollLock, 0x46, VK_SCRLLOCK, 0},
    {Qt::Key_Pause, 0x45, VK_PAUSE, 0},
    {Qt::Key_Print, 0x37, VK_PRINTSCRN, 0},
    {Qt::Key_Home, 0x47, VK_HOME, 0},
    {Qt::Key_Up, 0x48, VK_UP, 0},
    {Qt::Key_PageUp, 0x49, VK_PAGEUP, 0},
    {Qt::Key_Left, 0x4B, VK_LEFT, 0},
    {Qt::Key_Right, 0x4D, VK_RIGHT, 0},
    {Qt::Key_End, 0x4F, VK_END, 0},
    {Qt::Key_Down, 0x50, VK_DOWN, 0},
    {Qt::Key_PageDown, 0x51, VK_PAGEDOWN, 0},
    {Qt::Key_Insert, 0x52, VK_INSERT, 0},
    {Qt::Key_Delete, 0x53, VK_DELETE, 0},
    {Qt::Key_F1, 0x3B, VK_F1, 0}, {Qt::Key_F2, 0x3C, VK_F2, 0},
    {Qt::Key_F3, 0x3D, VK_F3, 0}, {Qt::Key_F4, 0x3E, VK_F4, 0},
    {Qt::Key_F5, 0x3F, VK_F5, 0}, {Qt::Key_F6, 0x40, VK_F6, 0},
    {Qt::Key_F7, 0x41, VK_F7, 0}, {Qt::Key_F8, 0x42, VK_F8, 0},
    {Qt::Key_F9, 0x43, VK_F9, 0}, {Qt::Key_F10, 0x44, VK_F10, 0},
    {Qt::Key_F11, 0x57, VK_F11, 0}, {Qt::Key_F12, 0x58, VK_F12, 0},
};

// Scan codes of the character keys, by the unshifted character.
const char kRow[] = "1234567890-=\0\0qwertyuiop[]\0\0asdfghjkl;'`\0\\zxcvbnm,./";
const char kShiftRow[] = "!@#$%^&*()_+\0\0QWERTYUIOP{}\0\0ASDFGHJKL:\"~\0|ZXCVBNM<>?";

// Returns the scan code (0 if unknown) and the unshifted character of a key.
UCHAR charScan(int qtKey, char *unshifted)
{
    int c = qtKey;
    if (c >= 'A' && c <= 'Z')
        c += 'a' - 'A';
    for (size_t i = 0; i < sizeof kRow - 1; ++i) {
        if (kRow[i] && (kRow[i] == c || kShiftRow[i] == qtKey)) {
            *unshifted = kRow[i];
            return (UCHAR)(0x02 + i);
        }
    }
    *unshifted = 0;
    return 0;
}

// Keypad keys have scan codes of their own, whatever character they make.
UCHAR keypadScan(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_Minus: return 0x4A;
    case Qt::Key_Plus: return 0x4E;
    case Qt::Key_Asterisk: return 0x37;
    case Qt::Key_Slash: return 0x35;
    case Qt::Key_Period: case Qt::Key_Delete: return 0x53;
    case Qt::Key_Enter: return 0x1C;
    case Qt::Key_7: case Qt::Key_Home: return 0x47;
    case Qt::Key_8: case Qt::Key_Up: return 0x48;
    case Qt::Key_9: case Qt::Key_PageUp: return 0x49;
    case Qt::Key_4: case Qt::Key_Left: return 0x4B;
    case Qt::Key_5: case Qt::Key_Clear: return 0x4C;
    case Qt::Key_6: case Qt::Key_Right: return 0x4D;
    case Qt::Key_1: case Qt::Key_End: return 0x4F;
    case Qt::Key_2: case Qt::Key_Down: return 0x50;
    case Qt::Key_3: case Qt::Key_PageDown: return 0x51;
    case Qt::Key_0: case Qt::Key_Insert: return 0x52;
    default: return 0;
    }
}

// The code page 437 code of a character, or -1.  Control characters and
// ASCII map to themselves.
int cp437Code(char32_t u)
{
    if (u < 0x80)
        return (int)u;
    for (int c = 0x80; c < 256; ++c)
        if (plat::cp437ToUnicode[c] == u)
            return c;
    return -1;
}

// Shifted function keys carry the BIOS extended code in the character.
USHORT shiftedFunctionChar(USHORT vkey)
{
    if (vkey >= VK_F1 && vkey <= VK_F10)
        return (USHORT)((0x54 + (vkey - VK_F1)) << 8);
    if (vkey == VK_F11)
        return 0x8700;
    if (vkey == VK_F12)
        return 0x8800;
    return 0;
}

}  // namespace

namespace plat {

bool translateKey(const QKeyEvent *e, KeyMsg *out)
{
    USHORT fl = KC_SCANCODE;
    Qt::KeyboardModifiers mods = e->modifiers();
    bool shift = mods & Qt::ShiftModifier, ctrl = mods & Qt::ControlModifier,
         alt = mods & Qt::AltModifier, keypad = mods & Qt::KeypadModifier;
    if (shift) fl |= KC_SHIFT;
    if (ctrl) fl |= KC_CTRL;
    if (alt) fl |= KC_ALT;
    if (e->type() == QEvent::KeyRelease)
        fl |= KC_KEYUP | KC_PREVDOWN;
    else if (e->isAutoRepeat())
        fl |= KC_PREVDOWN;

    int key = e->key();
    UCHAR scan = keypad ? keypadScan(key) : 0;
    USHORT vkey = 0, ch = 0;
    const KeyInfo *info = nullptr;
    for (const KeyInfo &k : kKeys) {
        if (k.qtKey == key) {
            info = &k;
            break;
        }
    }
    QString text = e->text();
    if (info && !(keypad && !text.isEmpty() && text[0].isPrint())) {
        vkey = info->vkey;
        if (!scan)
            scan = info->scan;
        fl |= KC_VIRTUALKEY;
        if (info->ch && !ctrl && !alt) {
            ch = info->ch;
            fl |= KC_CHAR;
        }
        if (shift)
            ch = shiftedFunctionChar(vkey) ? shiftedFunctionChar(vkey) : ch;
        if (vkey == VK_SHIFT || vkey == VK_CTRL || vkey == VK_ALT || vkey == VK_ALTGRAF) {
            if (e->type() == QEvent::KeyRelease)
                fl |= KC_LONEKEY;
        }
    } else {
        char unshifted = 0;
        UCHAR s = charScan(key, &unshifted);
        if (!scan)
            scan = s;
        if (ctrl || alt) {
            // Ctrl and Alt combinations report the key's own character, no KC_CHAR.
            ch = (USHORT)(unshifted ? unshifted : (key < 0x80 ? key : 0));
            // Ctrl with Shift makes the control code of the shifted character
            // (Ctrl+_ is 0x1F, not the CR of Ctrl+-); Qt's key is that character.
            if (ctrl && shift && !alt && key > 0x20 && key < 0x7F)
                ch = (USHORT)key;
        } else if (!text.isEmpty()) {
            // The line speaks the screen's code page: a typed character goes
            // out as its code there, and one the code page lacks is not sent.
            int code = cp437Code(text.toUcs4().value(0));
            if (code < 0)
                return false;
            ch = (USHORT)code;
            fl |= KC_CHAR;
        } else {
            return false;  // dead keys and the like carry nothing we use
        }
    }
    out->repeat = 1;
    out->flags = fl;
    out->scan = scan;
    out->vkey = vkey;
    out->ch = ch;
    return true;
}

MPARAM KeyMsg::mp1() const
{
    return MPFROMSH2CH(flags, repeat, scan);
}

MPARAM KeyMsg::mp2() const
{
    return MPFROM2SHORT(ch, vkey);
}

}  // namespace plat

namespace pmtest {

void typeKeys(HWND hwnd, const std::string &keys)
{
    plat::Window *w = plat::find(hwnd);
    if (!w || !w->widget)
        return;
    QKeySequence seq = QKeySequence::fromString(QString::fromStdString(keys));
    for (int i = 0; i < seq.count(); ++i) {
        QKeyCombination kc = seq[i];
        Qt::Key key = kc.key();
        Qt::KeyboardModifiers mods = kc.keyboardModifiers();
        QString text;
        if (key >= 0x20 && key < 0x10000 && key != 0x7f &&
            !(mods & (Qt::ControlModifier | Qt::AltModifier))) {
            QChar c((char16_t)key);
            text = (mods & Qt::ShiftModifier) ? c.toUpper() : c.toLower();
        }
        QKeyEvent press(QEvent::KeyPress, key, mods, text);
        QKeyEvent release(QEvent::KeyRelease, key, mods, text);
        QCoreApplication::sendEvent(w->widget, &press);
        QCoreApplication::sendEvent(w->widget, &release);
    }
}

}  // namespace pmtest
