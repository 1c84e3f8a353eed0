// Dialog templates 1 to 21 (10 is not used).  Sizes are in dialog units,
// measured from the top-left corner of the client area.
#include "platform/resource.h"

#include <initializer_list>

namespace {

// The control is reached with Tab and also opens a group of its own, which ends a radio group
// placed before it.
constexpr ULONG TG = WS_TABSTOP | WS_GROUP;
constexpr SHORT BTN_CX = 40, BTN_CY = 14, ENTRY_CY = 12, TEXT_CY = 8;

// Id and style are 0: the frame is decoration and takes no part in tabbing.
CtlRes group(const char *text, SHORT x, SHORT y, SHORT cx, SHORT cy)
{
    return {CtlKind::GroupBox, 0, text, x, y, cx, cy, 0, 0};
}

// Captions share id 0, so code cannot tell them apart by id; text that has to change belongs in a
// field.
CtlRes label(const char *text, SHORT x, SHORT y, SHORT cx)
{
    return {CtlKind::Text, 0, text, x, y, cx, TEXT_CY, 0, 0};
}

CtlRes labelRight(const char *text, SHORT x, SHORT y, SHORT cx)
{
    return {CtlKind::TextRight, 0, text, x, y, cx, TEXT_CY, 0, 0};
}

// The same control kind as label, but empty and with an id through which its text can be set.
CtlRes field(USHORT id, SHORT x, SHORT y, SHORT cx)
{
    return {CtlKind::Text, id, "", x, y, cx, TEXT_CY, 0, 0};
}

// The limit is the number of characters that can be typed. Where the text ends up in a fixed
// buffer it has to leave room for the NUL.
CtlRes entry(USHORT id, SHORT x, SHORT y, SHORT cx, SHORT limit)
{
    return {CtlKind::EntryField, id, "", x, y, cx, ENTRY_CY, TG, limit};
}

// The kind decides between the default button and an ordinary one; the height is the same for
// both.
CtlRes button(CtlKind kind, USHORT id, const char *text, SHORT x, SHORT y, SHORT cx = BTN_CX)
{
    return {kind, id, text, x, y, cx, BTN_CY, TG, 0};
}

// OK has id 1 throughout, and the buttons labelled Cancel have id 2.
CtlRes okButton(SHORT x, SHORT y)
{
    return button(CtlKind::DefPushButton, 1, "OK", x, y);
}

// The first radio button of a group carries WS_GROUP and the tab stop.
CtlRes radio(USHORT id, const char *text, SHORT x, SHORT y, SHORT cx, bool first)
{
    // Later buttons get style 0 and so join the group the first one opened. They must follow it
    // directly in the list, with no TG control between.
    return {CtlKind::RadioButton, id, text, x, y, cx, 10, first ? TG : ULONG(0), 0};
}

// Unlike radio buttons, each check box has TG, since it is switched independently of its
// neighbours.
CtlRes check(USHORT id, const char *text, SHORT x, SHORT y, SHORT cx)
{
    return {CtlKind::CheckBox, id, text, x, y, cx, 10, TG, 0};
}

// The template holds neither range nor values, so a spin button has to be filled before it is of
// use.
CtlRes spin(USHORT id, SHORT x, SHORT y, SHORT cx)
{
    return {CtlKind::SpinButton, id, "", x, y, cx, ENTRY_CY, TG, 0};
}

// The text is what the closed list shows at first, such as "VT-100" for the terminal; the entries
// themselves are not part of the template.
CtlRes dropList(USHORT id, const char *text, SHORT x, SHORT y, SHORT cx)
{
    return {CtlKind::DropDownList, id, text, x, y, cx, ENTRY_CY, TG, 0};
}

// Gives the left edge: a 40-unit button in a 200-unit dialog starts at (200 - 40) / 2 = 80. An odd
// remainder goes to the right side.
SHORT centred(SHORT dialogCx, SHORT cx) { return SHORT((dialogCx - cx) / 2); }

// ---- product information -------------------------------------------------

DialogRes aboutLarge()
{
    const SHORT cx = 200;
    return {1, "Product Information", cx, 130, 0, {
        {CtlKind::Bitmap, 0, "logo", centred(cx, 136), 8, 136, 50, 0, 0},
        {CtlKind::TextCenter, 0, "Corvane serial-line terminal", 6, 66, cx - 12, 10, 0, 0},
        {CtlKind::TextCenter, 0, "Terminal emulation, file transfer and auto-dial", 6, 80, cx - 12, 10, 0, 0},
        okButton(centred(cx, BTN_CX), 106),
    }};
}

DialogRes aboutSmall()
{
    // The logo is 136 units wide, so 150 leaves it a margin of 7 on either side.
    const SHORT cx = 150;
    return {5, "Product Information", cx, 84, DLG_NOTITLE, {
        {CtlKind::Bitmap, 0, "logo", centred(cx, 136), 6, 136, 50, 0, 0},
        okButton(centred(cx, BTN_CX), 64),
    }};
}

// ---- settings ------------------------------------------------------------

DialogRes cursorSetup()
{
    // Two radio groups sit side by side. The true on 501 and on 600 keeps them apart, so that a
    // choice of shape does not clear the choice of Show or Hide.
    const SHORT cx = 160;
    return {2, "Cursor Setup", cx, 122, 0, {
        group("Shape", 6, 4, 72, 50),
        radio(501, "Vertical Bar", 12, 14, 62, true),
        radio(502, "Underline", 12, 26, 62, false),
        radio(503, "Block", 12, 38, 62, false),
        group("Enable", 82, 4, 72, 50),
        radio(600, "Show", 88, 14, 62, true),
        radio(604, "Hide", 88, 26, 62, false),
        {CtlKind::TextCenter, 0, "Cursor Blink Rate", 6, 60, cx - 12, TEXT_CY, 0, 0},
        {CtlKind::Slider, 499, "", 6, 70, cx - 12, 14, TG, 10},
        label("slow", 6, 86, 40),
        labelRight("fast", cx - 46, 86, 40),
        okButton(centred(cx, BTN_CX), 102),
    }};
}

DialogRes textColor()
{
    // Ids need to be unique only within one dialog: 501 is a value set here and a radio button in
    // Cursor Setup. The two value sets keep the same proportion, 192 / 16 and 96 / 8, both 12
    // units.
    const SHORT cx = 204;
    return {3, "Text Color Attribute", cx, 92, 0, {
        label("Foreground", 6, 4, 80),
        {CtlKind::ValueSet, 500, "", 6, 14, 192, 16, TG, 16},
        label("Background", 6, 36, 80),
        {CtlKind::ValueSet, 501, "", 6, 46, 96, 16, TG, 8},
        okButton(centred(cx, BTN_CX), 72),
    }};
}

DialogRes commPort()
{
    const SHORT cx = 244;
    DialogRes d{4, "Communications Port", cx, 112, 0, {}};
    // Speed is wider: its list goes up to "921600".
    static const struct { USHORT id; const char *name; SHORT cx; } spins[] = {
        {100, "Port", 44}, {102, "Speed", 58}, {103, "Parity", 44}, {104, "Word", 37}, {105, "Stop", 37},
    };
    // With a gap of 3 the columns start at 6, 53, 114, 161 and 201. The last ends at 238, which
    // leaves the same margin of 6 on the right, so a wider spin button needs a larger cx.
    SHORT x = 6;
    for (const auto &s : spins) {
        d.controls.push_back(label(s.name, x, 4, s.cx));
        d.controls.push_back(spin(s.id, x, 14, s.cx));
        x = SHORT(x + s.cx + 3);
    }
    // Controls are appended in list order, which keeps radio buttons 111 and 112 right behind 110,
    // the one that opens their group.
    for (const CtlRes &c : {
             group("Flow Control", 6, 34, 114, 50),
             radio(110, "Xon/Xoff", 12, 44, 102, true),
             radio(111, "Hardware", 12, 56, 102, false),
             radio(112, "Disabled", 12, 68, 102, false),
             group("Extended Buffer", 124, 34, 114, 26),
             check(113, "Enable", 130, 44, 102),
             okButton(centred(cx, BTN_CX), 92),
         })
        d.controls.push_back(c);
    return d;
}

// Pairs a control id with the caption shown beside it; the tables of rows below are built from
// these.
struct Labelled { USHORT id; const char *label; };

// A group of entry fields, one per row, each behind its right-aligned label.
void addEntryGroup(DialogRes &d, const char *title, SHORT x, SHORT y, SHORT labelCx,
                   SHORT entryCx, SHORT limit, std::initializer_list<Labelled> rows)
{
    const SHORT pitch = 14;
    // The frame is sized from its contents: 6 + 64 + 4 + 120 + 6 = 200 wide for the modem strings,
    // and 12 + 14 * 4 = 68 high for four rows.
    d.controls.push_back(group(title, x, y, SHORT(6 + labelCx + 4 + entryCx + 6),
                               SHORT(12 + pitch * SHORT(rows.size()))));
    SHORT rowY = SHORT(y + 12);
    for (const Labelled &r : rows) {
        // The label is 8 units high and the entry field 12, so 2 units down centres the label on
        // its field.
        d.controls.push_back(labelRight(r.label, SHORT(x + 6), SHORT(rowY + 2), labelCx));
        d.controls.push_back(entry(r.id, SHORT(x + 6 + labelCx + 4), rowY, entryCx, limit));
        rowY += pitch;
    }
}

DialogRes modemOptions()
{
    // Modem strings are char[32].
    const SHORT limit = 31, entryCx = 120, cx = 418;
    // The limit of 31 leaves the last byte for the NUL. Both columns are 200 wide and run from 6
    // to 206 and from 212 to 412, which leaves 6 units on the right of 418.
    DialogRes d{6, "Modem Options", cx, 188, 0, {}};
    // The ids are not a plain run: Hangup is 3001, and 1003 is not used here. A loop counting up
    // from 1000 would miss the field.
    addEntryGroup(d, "Commands", 6, 4, 64, entryCx, limit, {
        {1000, "Initialization:"}, {1001, "Dial:"}, {1002, "Dial Suffix:"}, {3001, "Hangup:"},
    });
    addEntryGroup(d, "No Connect Messages", 6, 78, 64, entryCx, limit, {
        {1004, "No Connect 1:"}, {1005, "No Connect 2:"},
        {1006, "No Connect 3:"}, {1007, "No Connect 4:"},
    });
    // Nine rows make this frame 12 + 14 * 9 = 138 high, so it ends at 142, just above the check
    // box at 148.
    addEntryGroup(d, "Connect Messages", 212, 4, 64, entryCx, limit, {
        {1008, "300 Baud:"}, {1009, "600 Baud:"}, {1010, "1200 Baud:"},
        {1011, "2400 Baud:"}, {1012, "4800 Baud:"}, {1013, "9600 Baud:"},
        {1014, "14400 Baud:"}, {1015, "19200 Baud:"}, {1016, "38400 Baud:"},
    });
    d.controls.push_back(check(1017, "Auto Speed Adjust", 218, 148, 120));
    d.controls.push_back(okButton(centred(cx, BTN_CX), 168));
    return d;
}

DialogRes keyboardMacros()
{
    // Macros are char[32]; f13 to f24 are Shift+F1 to Shift+F12.
    const SHORT limit = 31, labelCx = 24, entryCx = 80, colCx = 6 + labelCx + 4 + entryCx + 6;
    // A column is 6 + 24 + 4 + 80 + 6 = 120 wide, so cx comes to 6 + 4 * 124 + 2 = 504. The
    // columns start at 6, 130, 254 and 378.
    const SHORT cx = 6 + 4 * (colCx + 4) + 2;
    DialogRes d{7, "Keyboard Macro Keys", cx, 212, 0, {}};
    SHORT x = 6;
    // x is captured by reference and moves on with each call, so the order of the calls is the
    // order of the columns from left to right.
    auto column = [&](const char *title, std::initializer_list<Labelled> rows) {
        addEntryGroup(d, title, x, 4, labelCx, entryCx, limit, rows);
        x += colCx + 4;
    };
    // F1 and F2 are 1000 and 1001, but from F3 on the id is 1000 plus the key number, up to 1024
    // for F24. Id 1002 is skipped, so F2 does not fit that rule.
    column("F1 to F12", {
        {1000, "F1"}, {1001, "F2"}, {1003, "F3"}, {1004, "F4"}, {1005, "F5"}, {1006, "F6"},
        {1007, "F7"}, {1008, "F8"}, {1009, "F9"}, {1010, "F10"}, {1011, "F11"}, {1012, "F12"},
    });
    column("Shift+F1 to Shift+F12", {
        {1013, "F13"}, {1014, "F14"}, {1015, "F15"}, {1016, "F16"}, {1017, "F17"}, {1018, "F18"},
        {1019, "F19"}, {1020, "F20"}, {1021, "F21"}, {1022, "F22"}, {1023, "F23"}, {1024, "F24"},
    });
    column("Cursor and Edit Keys", {
        {1030, "Up"}, {1031, "Down"}, {1032, "Left"}, {1033, "Right"}, {1034, "PgUp"},
        {1035, "PgDn"}, {1036, "Home"}, {1037, "End"}, {1038, "Ins"}, {1039, "Del"},
        {1040, "Pad -"}, {1041, "Pad +"},
    });
    column("Alt+0 to Alt+9", {
        {1050, "Alt+0"}, {1051, "Alt+1"}, {1052, "Alt+2"}, {1053, "Alt+3"}, {1054, "Alt+4"},
        {1055, "Alt+5"}, {1056, "Alt+6"}, {1057, "Alt+7"}, {1058, "Alt+8"}, {1059, "Alt+9"},
    });
    // Twelve rows end the tallest frames at 4 + 12 + 14 * 12 = 184, which puts the button 8 units
    // below them.
    d.controls.push_back(okButton(centred(cx, BTN_CX), 192));
    return d;
}

DialogRes functionPad()
{
    // Three columns: F1-F12, F13-F24, then Alt+0-9 with Break and Hang Up.
    static const char *const fkeys[24] = {
        "F1",  "F2",  "F3",  "F4",  "F5",  "F6",  "F7",  "F8",  "F9",  "F10", "F11", "F12",
        "F13", "F14", "F15", "F16", "F17", "F18", "F19", "F20", "F21", "F22", "F23", "F24",
    };
    static const char *const alts[10] = {
        "A 0", "A 1", "A 2", "A 3", "A 4", "A 5", "A 6", "A 7", "A 8", "A 9",
    };
    // Three columns of 42 units give 4 + 126 + 2 = 132. Rows are 13 apart for buttons 12 high, so
    // 1 unit stays free between them.
    const SHORT bcx = 40, bcy = 12, pitch = 13, cx = 4 + 3 * (bcx + 2) + 2;
    auto padButton = [&](USHORT id, const char *text, int col, int row) {
        return CtlRes{CtlKind::PushButton, id, text, SHORT(4 + col * (bcx + 2)),
                      SHORT(4 + row * pitch), bcx, bcy, TG, 0};
    };
    DialogRes d{8, "Function Pad", cx, 186, 0, {}};
    // Twelve keys fill a column: i = 12 is F13, with id 1013 in column 1, row 0. F1 is 1001 here
    // but 1000 in the macro dialog, so the ids cannot be passed from one to the other unchanged.
    for (int i = 0; i < 24; ++i)
        d.controls.push_back(padButton(USHORT(1001 + i), fkeys[i], i / 12, i % 12));
    for (int i = 0; i < 10; ++i)
        d.controls.push_back(padButton(USHORT(2000 + i), alts[i], 2, i));
    // The ten Alt keys take rows 0 to 9 of the third column, which leaves rows 10 and 11 for these
    // two.
    d.controls.push_back(padButton(3000, "Break", 2, 10));
    d.controls.push_back(padButton(3001, "Hang Up", 2, 11));
    // Row 11 ends at 4 + 11 * 13 + 12 = 159, so the wide button at 166 is clear of the pad.
    d.controls.push_back(button(CtlKind::PushButton, 4000, "Dismiss", 4, 166, SHORT(cx - 8)));
    return d;
}

DialogRes captureProgress()
{
    // Stop has id 1 here, while in the transfer dialogs it has id 2; a shared handler would have
    // to tell them apart.
    const SHORT cx = 280;
    return {9, "Capture ASCII Text", cx, 60, 0, {
        labelRight("File:", 6, 8, 28),
        field(1000, 38, 8, cx - 44),
        labelRight("Bytes:", 6, 20, 28),
        field(1001, 38, 20, 80),
        button(CtlKind::PushButton, 1, "Stop", centred(cx, BTN_CX), 38),
    }};
}

DialogRes sendPacing()
{
    // The spin button is centred in the dialog, and so in its frame too, because the frame has a
    // margin of 6 on both sides.
    const SHORT cx = 120;
    return {11, "ASCII Send Pacing", cx, 64, 0, {
        group("Tenths of a Second", 6, 4, cx - 12, 30),
        spin(100, centred(cx, 40), 16, 40),
        okButton(centred(cx, BTN_CX), 42),
    }};
}

DialogRes selectDirectory()
{
    // 1003 is the id of this dialog's frame, so no control may use it.
    const SHORT cx = 240;
    // The two buttons sit 4 units either side of the middle: OK runs from 76 to 116 and Cancel
    // from 124 to 164.
    return {14, "Select a Directory", cx, 150, 0, {
        group("Current Directory", 6, 4, cx - 12, 24),
        field(1000, 12, 15, cx - 24),
        label("Drive:", 6, 34, 60),
        dropList(1001, "", 6, 44, 60),
        label("Subdirectories:", 72, 34, cx - 78),
        {CtlKind::ListBox, 1002, "", 72, 44, cx - 78, 78, TG, 0},
        okButton(SHORT(cx / 2 - BTN_CX - 4), 130),
        button(CtlKind::PushButton, 2, "Cancel", SHORT(cx / 2 + 4), 130),
    }};
}

// ---- file transfer progress ---------------------------------------------

constexpr SHORT PROGRESS_CX = 300, ROW_PITCH = 11;

// A group frame of read-only fields, each behind its right-aligned label;
// returns the y just below the frame.
SHORT addFieldGroup(DialogRes &d, SHORT y, SHORT labelCx, std::initializer_list<Labelled> rows)
{
    // With 64-unit labels the fields start at 80 and are 300 - 12 - 80 = 208 wide. They end at
    // 288, 6 units inside the frame.
    const SHORT fieldX = SHORT(12 + labelCx + 4);
    // The frame grows with the rows: eleven of them give 10 + 11 * 11 = 131.
    const SHORT cy = SHORT(10 + ROW_PITCH * SHORT(rows.size()));
    d.controls.push_back(group("", 6, y, PROGRESS_CX - 12, cy));
    SHORT rowY = SHORT(y + 8);
    for (const Labelled &r : rows) {
        d.controls.push_back(labelRight(r.label, 12, rowY, labelCx));
        d.controls.push_back(field(r.id, fieldX, rowY, SHORT(PROGRESS_CX - 12 - fieldX)));
        rowY += ROW_PITCH;
    }
    return SHORT(y + cy);
}

// Stop (id 2) ends the transfer; its foot sets the dialog height.
void addStop(DialogRes &d, SHORT y)
{
    // Must come after the frame is laid out, because y is the foot of whatever stands above the
    // button.
    d.controls.push_back(button(CtlKind::PushButton, 2, "Stop", centred(PROGRESS_CX, BTN_CX), SHORT(y + 6)));
    d.cy = SHORT(y + 6 + BTN_CY + 6);
}

DialogRes singleFileProgress(USHORT id, const char *title)
{
    // The height of 0 stands only until addStop sets it. Eleven rows end at 4 + 131 = 135, so Stop
    // goes to 141 and the dialog becomes 161 high.
    DialogRes d{id, title, PROGRESS_CX, 0, 0, {}};
    // addFieldGroup runs first, as its result is an argument of addStop, so the fields come before
    // Stop in the list. An id keeps its meaning across the transfer dialogs: 1000 is the file,
    // 1001 the bytes and 1008 the last message.
    addStop(d, addFieldGroup(d, 4, 64, {
        {1050, "Direction:"}, {1000, "File:"}, {1001, "Bytes:"}, {1004, "Check Mode:"},
        {1005, "Packet Size:"}, {1006, "Packet Count:"}, {1009, "Sequence:"},
        {1010, "Transfer Time:"}, {1011, "Transfer Rate:"}, {1007, "Errors:"},
        {1008, "Last Message:"},
    }));
    return d;
}

DialogRes batchProgress(USHORT id, const char *title)
{
    DialogRes d{id, title, PROGRESS_CX, 0, 0, {}};
    // The labels get 76 units instead of 64, because the caption of 1013 is longer than those in
    // the single-file dialog. The fields become 12 units narrower to match.
    addStop(d, addFieldGroup(d, 4, 76, {
        {1050, "Direction:"}, {1013, "Files Transfered:"}, {1000, "Current File:"},
        {1012, "Size:"}, {1001, "Bytes:"}, {1004, "Check Mode:"}, {1005, "Packet Size:"},
        {1006, "Packet Count:"}, {1009, "Sequence:"}, {1010, "Transfer Time:"},
        {1011, "Transfer Rate:"}, {1007, "Errors:"}, {1008, "Last Message:"},
    }));
    return d;
}

DialogRes zmodemProgress()
{
    DialogRes d{16, "Z-Modem File Transfer", PROGRESS_CX, 0, 0, {}};
    // Six rows end at 80, which makes the dialog 106 high.
    addStop(d, addFieldGroup(d, 4, 64, {
        {1050, "Direction:"}, {1000, "File:"}, {1001, "Bytes:"},
        {1010, "Transfer Time:"}, {1011, "Transfer Rate:"}, {1008, "Last Message:"},
    }));
    return d;
}

DialogRes kermitProgress()
{
    DialogRes d{17, "Kermit File Transfer", PROGRESS_CX, 0, 0, {}};
    SHORT y = addFieldGroup(d, 4, 64, {
        {1050, "Direction:"}, {1000, "File:"}, {1001, "Bytes:"},
        {1010, "Transfer Time:"}, {1011, "Transfer Rate:"}, {1008, "Last Message:"},
    });
    // The negotiated link parameters, three to a row.
    static const Labelled params[9] = {
        {2000, "MAXL:"}, {2001, "TIME:"}, {2002, "EOL:"},
        {2003, "NPAD:"}, {2004, "PADC:"}, {2005, "CHKT:"},
        {2006, "QCTL:"}, {2007, "QBIN:"}, {2008, "REPT:"},
    };
    // The first frame ends at 80, so the second starts at 84 after a gap of 4.
    y = SHORT(y + 4);
    const SHORT colCx = (PROGRESS_CX - 24) / 3;
    d.controls.push_back(group("", 6, y, PROGRESS_CX - 12, SHORT(10 + 3 * ROW_PITCH)));
    for (int i = 0; i < 9; ++i) {
        // Three columns of 92 units: i = 5 gives column 2 and row 1, so CHKT stands at x = 12 +
        // 184 = 196 and y = 84 + 8 + 11 = 103.
        const SHORT x = SHORT(12 + (i % 3) * colCx), rowY = SHORT(y + 8 + (i / 3) * ROW_PITCH);
        d.controls.push_back(labelRight(params[i].label, x, rowY, 24));
        d.controls.push_back(field(params[i].id, SHORT(x + 28), rowY, SHORT(colCx - 30)));
    }
    // The foot is worked out by hand here, since the second frame does not come from
    // addFieldGroup. It must match the height given to that frame: 84 + 43 = 127.
    addStop(d, SHORT(y + 10 + 3 * ROW_PITCH));
    return d;
}

DialogRes quickbProgress()
{
    DialogRes d{18, "CIS QuickB File Transfer", PROGRESS_CX, 0, 0, {}};
    // Ids 1002 and 1003 appear in no other transfer dialog, so code that fills the fields must not
    // expect them elsewhere.
    addStop(d, addFieldGroup(d, 4, 64, {
        {1050, "Direction:"}, {1000, "File:"}, {1002, "Type:"}, {1003, "Check:"},
        {1001, "Bytes:"}, {1010, "Transfer Time:"}, {1011, "Transfer Rate:"},
        {1007, "Errors:"}, {1008, "Last Message:"},
    }));
    return d;
}

// ---- dialing directory ---------------------------------------------------

DialogRes autoDial()
{
    // Phone and key map are char[32] read back 31 bytes with the NUL: 30 characters.
    const SHORT cx = 328;
    // The phone number and keyboard map stop at 30 characters, one fewer than the 31 allowed for
    // the modem strings and macros. Raising the limit would let the last character typed be lost
    // when the text is read back.
    DialogRes d{19, "Auto-Dial Facility", cx, 202, 0, {
        label("Host or Service:", 6, 4, 150),
        dropList(1000, "", 6, 14, 150),
        button(CtlKind::PushButton, 1013, "Rename", 162, 13),
        label("Phone Number/Script", 6, 32, 150),
        entry(1004, 6, 42, 150, 30),
        check(1003, "Script", 162, 43, 40),
        label("Keyboard Map", 6, 60, 150),
        entry(1005, 6, 70, 150, 30),
        label("Port", 210, 4, 48),
        dropList(1017, "", 210, 14, 48),
        label("Terminal", 262, 4, 60),
        dropList(1016, "VT-100", 262, 14, 60),
        group("Flow Control", 210, 32, 112, 50),
        radio(1006, "Xon/Xoff", 216, 42, 100, true),
        radio(1007, "Hardware", 216, 54, 100, false),
        radio(1008, "None", 216, 66, 100, false),
    }};
    static const Labelled spins[] = {{1009, "Speed"}, {1010, "Parity"}, {1011, "Word"}, {1012, "Stop"}};
    // Four columns of 44 with a gap of 4 start at 6, 54, 102 and 150.
    SHORT x = 6;
    for (const Labelled &s : spins) {
        d.controls.push_back(label(s.label, x, 90, 44));
        d.controls.push_back(spin(s.id, x, 100, 44));
        x += 48;
    }
    d.controls.push_back(label("Transcript:", 6, 118, 80));
    d.controls.push_back({CtlKind::ListBox, 1001, "", 6, 128, cx - 12, 48, TG, 0});
    static const struct { CtlKind kind; USHORT id; const char *text; } buttons[] = {
        {CtlKind::DefPushButton, 1, "Dial"}, {CtlKind::PushButton, 1014, "Redial"},
        {CtlKind::PushButton, 2, "Stop"},    {CtlKind::PushButton, 1020, "Assign"},
        {CtlKind::PushButton, 3, "Exit"},
    };
    // Spreads the five buttons over the full width: (328 - 12 - 200) / 4 = 29. They start at 6,
    // 75, 144, 213 and 282, and the last ends at 322, 6 units from the edge.
    const SHORT gap = (cx - 12 - 5 * BTN_CX) / 4;
    x = 6;
    for (const auto &b : buttons) {
        d.controls.push_back(button(b.kind, b.id, b.text, x, 182));
        x += BTN_CX + gap;
    }
    return d;
}

DialogRes hostName()
{
    // The name goes into a char[32].
    const SHORT cx = 160;
    // The limit of 31 leaves one byte of the buffer for the NUL.
    return {20, "Enter Host or Service Name", cx, 46, 0, {
        entry(100, 6, 8, cx - 12, 31),
        okButton(centred(cx, BTN_CX), 26),
    }};
}

// Options of our own (corvane.conf).
DialogRes preferences()
{
    const SHORT cx = 232;
    DialogRes d{21, "Preferences", cx, 176, 0, {
        label("Scrollback lines:", 6, 6, 80),
        entry(100, 90, 4, 50, 7),
    }};
    // Each group uses three ids in a row from first: On, Ask first, Off. That makes 110 to 112 and
    // 120 to 122, so a new group needs a first id at least 3 away from these.
    static const struct { USHORT first; const char *name; SHORT x; } autostart[] = {
        {110, "ZModem Auto-Start", 6}, {120, "Kermit Auto-Start", 120},
    };
    for (const auto &a : autostart) {
        d.controls.push_back(group(a.name, a.x, 22, 106, 50));
        d.controls.push_back(radio(a.first, "On", (SHORT)(a.x + 6), 32, 90, true));
        d.controls.push_back(radio((USHORT)(a.first + 1), "Ask first", (SHORT)(a.x + 6), 44, 90, false));
        d.controls.push_back(radio((USHORT)(a.first + 2), "Off", (SHORT)(a.x + 6), 56, 90, false));
    }
    // OK and Cancel are centred as a pair 2 * 40 + 8 = 88 wide: OK starts at (232 - 88) / 2 = 72
    // and Cancel at 120.
    for (const CtlRes &c : {
             check(130, "Beeps at the end of a transfer", 6, 78, cx - 12),
             check(131, "Reopen a device that comes back", 6, 90, cx - 12),
             check(132, "Sent file names in upper case", 6, 102, cx - 12),
             label("Directory for received files (empty: the last chosen):", 6, 118, cx - 12),
             entry(140, 6, 128, cx - 12, 259),
             okButton(centred(cx, 2 * BTN_CX + 8), 152),
             button(CtlKind::PushButton, 2, "Cancel", (SHORT)(centred(cx, 2 * BTN_CX + 8) + BTN_CX + 8), 152),
         })
        d.controls.push_back(c);
    return d;
}

const std::vector<DialogRes> &templates()
{
    // Built once, on the first call, and not changed afterwards, so pointers into it stay good
    // until the program ends. The order is free, as the lookup goes by id, but an id used twice
    // would hide the later entry.
    static const std::vector<DialogRes> all{
        aboutLarge(),
        cursorSetup(),
        textColor(),
        commPort(),
        aboutSmall(),
        modemOptions(),
        keyboardMacros(),
        functionPad(),
        captureProgress(),
        sendPacing(),
        singleFileProgress(12, "X-Modem File Transfer"),
        batchProgress(13, "Y-Modem File Transfer"),
        selectDirectory(),
        batchProgress(15, "SEALink File Transfer"),
        zmodemProgress(),
        kermitProgress(),
        quickbProgress(),
        autoDial(),
        hostName(),
        preferences(),
    };
    return all;
}

}  // namespace

// Searches the list from the front and gives null for an id without a template, such as 10. The
// result points into the shared list, so the caller must not free it.
const DialogRes *ResFindDialog(ULONG id)
{
    for (const DialogRes &d : templates())
        if (d.id == id)
            return &d;
    return nullptr;
}
