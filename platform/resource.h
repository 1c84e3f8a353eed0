// Resource data: the menu, accelerator tables, dialog templates and images.
// resources/ defines them; platform/ turns them into windows.
#pragma once

#include "platform/pm.h"

#include <vector>

struct MenuItemRes {
    USHORT id;
    const char *text;                 // "~" marks the mnemonic, "\t" starts the key text
    std::vector<MenuItemRes> submenu; // empty for a plain command
};

#define AF_CHAR 0x0001
#define AF_VIRTUALKEY 0x0002
#define AF_SHIFT 0x0008
#define AF_CONTROL 0x0010
#define AF_ALT 0x0020

struct AccelRes {
    USHORT fs;   // AF_* flags
    USHORT key;  // a lower-case character with AF_CHAR, a VK_* code with AF_VIRTUALKEY
    USHORT cmd;
};

enum class CtlKind {
    PushButton,     // reports WM_COMMAND with its id
    DefPushButton,  // the same, and Enter presses it
    RadioButton,    // auto radio button; WS_GROUP starts a new group
    CheckBox,       // auto check box
    EntryField,     // single-line entry; limit = maximum characters
    ListBox,
    DropDownList,   // drop-down combo box, pick from the list only
    ComboBox,       // drop-down combo box with an entry
    SpinButton,     // read-only spin button over a value array
    Slider,         // horizontal; limit = number of steps
    ValueSet,       // one row of colour items; limit = number of columns
    Text,           // static text, left aligned
    TextRight,      // static text, right aligned
    TextCenter,     // static text, centred
    GroupBox,
    Bitmap,         // static image: text names the image ("logo")
};

// Positions and sizes are in dialog units (a quarter of the average character
// width across, an eighth of the character height down), measured from the
// top-left corner of the dialog's client area.
struct CtlRes {
    CtlKind kind;
    USHORT id;
    const char *text;
    SHORT x, y, cx, cy;
    ULONG style;  // WS_GROUP, WS_TABSTOP, WS_DISABLED
    SHORT limit;
};

#define DLG_NOTITLE 0x0001  // no title bar (the small product-information box)

struct DialogRes {
    USHORT id;
    const char *title;
    SHORT cx, cy;  // client size in dialog units
    ULONG flags;
    std::vector<CtlRes> controls;
};

const MenuItemRes *ResFindMenu(ULONG id);       // the top-level bar: its submenu is the bar
const std::vector<AccelRes> *ResFindAccel(ULONG id);
const DialogRes *ResFindDialog(ULONG id);
// XPM images: "icon" and "logo".
const char *const *ResFindImage(const char *name);
// Writes image name as a square PNG of size pels, each pel of the pixel art
// a block of the nearest whole pels.  FALSE without the image or the file.
BOOL ResSaveImagePng(const char *name, int size, const char *path);
