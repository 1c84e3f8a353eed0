// The main window's menu bar and accelerator table (both resource id 1).
#include "platform/resource.h"

namespace {

// Ids of submenus that no command uses; 200 (Font), 5099 (Send) and 5200
// (Receive) are fixed because the menu state code addresses them.
enum : USHORT {
    MENU_BAR = 1,
    MENU_FILE = 100,
    MENU_FONT = 200,
    MENU_FONT_NAME = 201,
    MENU_FONT_SIZE = 220,
    MENU_OPTIONS = 270,
    MENU_SCREEN = 350,
    MENU_TERMINAL = 400,
    MENU_EDIT = 420,
    MENU_HELP = 990,
    MENU_TRANSFER = 5000,
    MENU_SEND = 5099,
    MENU_RECEIVE = 5200,
};

const MenuItemRes separator{0, nullptr, {}};

// The protocol items in menu order; send and receive ids differ in order.
std::vector<MenuItemRes> protocols(const USHORT (&ids)[8])
{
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
    std::vector<MenuItemRes> items{{asciiId, "~ASCII Text", {}}};
    for (const MenuItemRes &p : protocols(ids))
        items.push_back(p);
    return items;
}

MenuItemRes buildBar()
{
    static const USHORT sendIds[8] = {5101, 5102, 5107, 5108, 5103, 5104, 5105, 5106};
    static const USHORT recvIds[8] = {5202, 5203, 5208, 5209, 5204, 5205, 5206, 5207};

    MenuItemRes fontName{MENU_FONT_NAME, "~Name", {
        {202, "~Courier", {}}, {203, "~Monospaced", {}}, {204, "~VIO", {}},
        {205, "8x6", {}}, {206, "10x6", {}}, {207, "12x8", {}}, {208, "14x6", {}},
        {209, "14x8", {}}, {210, "18x8", {}}, {211, "18x10", {}}, {212, "24x11", {}},
    }};
    MenuItemRes fontSize{MENU_FONT_SIZE, "~Size", {
        {221, "8", {}}, {222, "10", {}}, {223, "12", {}},
        {224, "14", {}}, {225, "18", {}}, {226, "24", {}},
    }};

    return {MENU_BAR, nullptr, {
        {MENU_FILE, "~File", {
            {742, "~Load Keyboard Map", {}},
            {743, "~Save Keyboard Map", {}},
            separator,
            {101, "E~xit...\tALT-X", {}},
        }},
        {MENU_EDIT, "~Edit", {
            {421, "~Copy ALL", {}},
        }},
        {5330, "~Dial", {}},
        {MENU_SCREEN, "~Screen", {
            {352, "~Clear", {}},
            {351, "~Test", {}},
            {353, "C~olor", {}},
            {358, "~RESET", {}},
        }},
        {MENU_TERMINAL, "~Terminal", {
            {401, "~DUMB TTY", {}},
            {402, "~ANSI", {}},
            {403, "~VT-100", {}},
            {404, "~TEK 4010", {}},
        }},
        // "r" is taken by PrtSc~r.
        {MENU_TRANSFER, "Tr~ansfer", {
            {MENU_SEND, "~Send", transferSide(5100, sendIds)},
            {MENU_RECEIVE, "~Receive", transferSide(5201, recvIds)},
        }},
        {MENU_OPTIONS, "~Options", {
            {MENU_FONT, "~Font", {
                fontName,
                fontSize,
                {230, "~Bold", {}},
                {240, "~Italic", {}},
            }},
            {280, "~Cursor", {}},
            {380, "~Port", {}},
            {720, "~Modem", {}},
            {740, "~Keyboard", {}},
            separator,
            {354, "Optimize ~LF", {}},
            {355, "Local ~Echo", {}},
            {356, "Tek ~Auto Sense", {}},
            {357, "Pri~nt Auto Sense", {}},
            {5320, "ASCII ~Send Pacing", {}},
        }},
        {750, "F~nPad", {}},
        {799, "PrtSc~r", {}},
        {MENU_HELP, "~Help", {
            {998, "~Product information...", {}},
        }},
    }};
}

}  // namespace

const MenuItemRes *ResFindMenu(ULONG id)
{
    static const MenuItemRes bar = buildBar();
    return id == MENU_BAR ? &bar : nullptr;
}

const std::vector<AccelRes> *ResFindAccel(ULONG id)
{
    static const std::vector<AccelRes> table{
        {AF_VIRTUALKEY, VK_F1, 760},
        {AF_VIRTUALKEY, VK_F10, 761},
        {AF_VIRTUALKEY | AF_SHIFT, VK_F1, 762},
        {AF_VIRTUALKEY | AF_SHIFT, VK_F10, 763},
        {AF_CHAR | AF_ALT, 'x', 101},
    };
    return id == 1 ? &table : nullptr;
}
