// The main window's menu bar and accelerator table (both resource id 1).
#include "platform/resource.h"
#include "resources/ids.h"

namespace {

// An entry with id 0 and no text draws as a dividing line. The braced lists below copy it, so one
// constant serves both the File and the Options menu.
const MenuItemRes separator{0, nullptr, {}};

// The protocol items in menu order; send and receive ids differ in order.
std::vector<MenuItemRes> protocols(const USHORT (&ids)[8])
{
    // The tilde marks the letter that picks an item. With the A of ASCII Text the letters X, 1, Y,
    // g, S, K, C and Z are all different, so another protocol needs a letter not yet used in this
    // submenu.
    static const char *const names[8] = {
        "~X-Modem", "X-Modem-~1K", "~Y-Modem", "Y-Modem-~g",
        "~SEALink", "~Kermit",     "~CIS QuickB", "~Z-Modem",
    };
    std::vector<MenuItemRes> items;
    for (int i = 0; i < 8; ++i)
        items.push_back({ids[i], names[i], {}});
    return items;
}

std::vector<MenuItemRes> transferSide(USHORT asciiId, const USHORT (&ids)[8])
{
    // ASCII Text comes first and the eight protocols follow, so Send and Receive show the same
    // nine items in the same order.
    std::vector<MenuItemRes> items{{asciiId, "~ASCII Text", {}}};
    for (const MenuItemRes &p : protocols(ids))
        items.push_back(p);
    return items;
}

// Items with consecutive ids from first, one per text.
std::vector<MenuItemRes> numbered(USHORT first, std::initializer_list<const char *> texts)
{
    std::vector<MenuItemRes> items;
    // first++ hands out the id and then moves on: six texts from 221 get 221 to 226.
    for (const char *text : texts)
        items.push_back({first++, text, {}});
    return items;
}

MenuItemRes buildBar()
{
    // Position ties an id to its text in protocols(): index 2 must be Y-Modem in both lists,
    // although its send id 5107 comes after Z-Modem's 5106. An id left out of the braces would not
    // stop the build; the last place would become 0.
    static const USHORT sendIds[8] = {IDM_SEND_XMODEM, IDM_SEND_XMODEM1K, IDM_SEND_YMODEM,
                                      IDM_SEND_YMODEMG, IDM_SEND_SEALINK, IDM_SEND_KERMIT,
                                      IDM_SEND_QUICKB, IDM_SEND_ZMODEM};
    static const USHORT recvIds[8] = {IDM_RECV_XMODEM, IDM_RECV_XMODEM1K, IDM_RECV_YMODEM,
                                      IDM_RECV_YMODEMG, IDM_RECV_SEALINK, IDM_RECV_KERMIT,
                                      IDM_RECV_QUICKB, IDM_RECV_ZMODEM};

    // A text's place is its face number: "14x6" is number 6 and gets id 208. The eleven texts
    // exactly fill the range from IDM_FACE_FIRST to IDM_FACE_LAST, so a new face needs a wider
    // range too.
    MenuItemRes fontName{IDM_FONT_NAMES, "~Name", numbered(IDM_FACE_FIRST, {
        "~Courier", "~Monospaced", "~VIO", "8x6", "10x6", "12x8", "14x6", "14x8", "18x8",
        "18x10", "24x11",
    })};
    MenuItemRes fontSize{IDM_FONT_SIZES, "~Size",
                         numbered(IDM_SIZE_FIRST, {"8", "10", "12", "14", "18", "24"})};

    // The root carries the resource id and no text; its children are the bar itself. An item with
    // an empty child list, such as Dial or FnPad, is a command even on the bar.
    return {ID_MAIN_RESOURCES, nullptr, {
        {IDM_FILE, "~File", {
            {IDM_LOAD_KEYMAP, "~Load Keyboard Map", {}},
            {IDM_SAVE_KEYMAP, "~Save Keyboard Map", {}},
            separator,
            {IDM_EXIT, "E~xit...\tALT-X", {}},
        }},
        {IDM_EDIT, "~Edit", {
            {IDM_COPY_ALL, "~Copy ALL", {}},
            {IDM_PASTE, "~Paste\tShift+Ins", {}},
        }},
        {IDM_DIAL, "~Dial", {}},
        {IDM_SCREEN, "~Screen", {
            {IDM_CLEAR, "~Clear", {}},
            {IDM_TEST, "~Test", {}},
            {IDM_COLOR, "C~olor", {}},
            {IDM_RESET, "~RESET", {}},
        }},
        {IDM_TERMINAL, "~Terminal", numbered(IDM_DUMB_TTY, {
            "~DUMB TTY", "~ANSI", "~VT-100", "~TEK 4010",
            "VT-~102",
        })},
        // "r" is taken by PrtSc~r.
        {IDM_TRANSFER, "Tr~ansfer", {
            {IDM_SEND, "~Send", transferSide(IDM_SEND_ASCII, sendIds)},
            {IDM_RECEIVE, "~Receive", transferSide(IDM_RECV_ASCII, recvIds)},
        }},
        {IDM_OPTIONS, "~Options", {
            {IDM_FONT, "~Font", {
                fontName,
                fontSize,
                {IDM_BOLD, "~Bold", {}},
                {IDM_ITALIC, "~Italic", {}},
            }},
            {IDM_CURSOR, "~Cursor", {}},
            {IDM_PORT, "~Port", {}},
            {IDM_MODEM, "~Modem", {}},
            {IDM_KEYBOARD, "~Keyboard", {}},
            separator,
            {IDM_OPTIMIZE_LF, "Optimize ~LF", {}},
            {IDM_LOCAL_ECHO, "Local ~Echo", {}},
            {IDM_TEK_AUTOSENSE, "Tek ~Auto Sense", {}},
            {IDM_PRINT_AUTOSENSE, "Pri~nt Auto Sense", {}},
            {IDM_PACING, "ASCII ~Send Pacing", {}},
            {IDM_PREFERENCES, "Prefe~rences...", {}},
        }},
        {IDM_FNPAD, "F~nPad", {}},
        {IDM_PRTSCR, "PrtSc~r", {}},
        {IDM_HELP, "~Help", {
            {IDM_PRODUCT_INFO, "~Product information...", {}},
        }},
    }};
}

}  // namespace

const MenuItemRes *ResFindMenu(ULONG id)
{
    // Built on the first call and kept until the program ends, so the returned pointer stays
    // valid.
    static const MenuItemRes bar = buildBar();
    return id == ID_MAIN_RESOURCES ? &bar : nullptr;
}

const std::vector<AccelRes> *ResFindAccel(ULONG id)
{
    // The text after the tab in the Exit item is only a label; the last entry here is what ties
    // Alt and x to IDM_EXIT.
    static const std::vector<AccelRes> table{
        {AF_VIRTUALKEY, VK_F1, IDM_MACRO_F1},
        {AF_VIRTUALKEY, VK_F10, IDM_MACRO_F10},
        {AF_VIRTUALKEY | AF_SHIFT, VK_F1, IDM_MACRO_SHIFT_F1},
        {AF_VIRTUALKEY | AF_SHIFT, VK_F10, IDM_MACRO_SHIFT_F10},
        {AF_CHAR | AF_ALT, 'x', IDM_EXIT},
    };
    return id == ID_MAIN_RESOURCES ? &table : nullptr;
}
