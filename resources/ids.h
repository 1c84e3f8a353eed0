// Ids of the main window's menu items and accelerator commands: the menu
// resource defines the items with them, the shell acts on them, and tests
// choose them.
#pragma once

// The main window's menu bar, accelerator table and icon.
constexpr unsigned short ID_MAIN_RESOURCES = 1;

enum : unsigned short {
    // Submenus
    IDM_FILE = 100,
    IDM_FONT = 200,
    IDM_FONT_NAMES = 201,
    IDM_FONT_SIZES = 220,
    IDM_OPTIONS = 270,
    IDM_SCREEN = 350,
    IDM_TERMINAL = 400,
    IDM_EDIT = 420,
    IDM_HELP = 990,
    IDM_TRANSFER = 5000,
    IDM_SEND = 5099,
    IDM_RECEIVE = 5200,

    // File
    IDM_EXIT = 101,
    IDM_LOAD_KEYMAP = 742,
    IDM_SAVE_KEYMAP = 743,
    // Edit
    IDM_COPY_ALL = 421,
    IDM_PASTE = 422,
    IDM_DIAL = 5330,
    // Screen
    IDM_TEST = 351,
    IDM_CLEAR = 352,
    IDM_COLOR = 353,
    IDM_RESET = 358,
    // Terminal: one item per terminal type, in the order of the types
    IDM_DUMB_TTY = 401,
    IDM_ANSI = 402,
    IDM_VT100 = 403,
    IDM_TEK4010 = 404,
    IDM_VT102 = 405,
    // Transfer > Send
    IDM_SEND_ASCII = 5100,
    IDM_SEND_XMODEM = 5101,
    IDM_SEND_XMODEM1K = 5102,
    IDM_SEND_SEALINK = 5103,
    IDM_SEND_KERMIT = 5104,
    IDM_SEND_QUICKB = 5105,
    IDM_SEND_ZMODEM = 5106,
    IDM_SEND_YMODEM = 5107,
    IDM_SEND_YMODEMG = 5108,
    // Transfer > Receive
    IDM_RECV_ASCII = 5201,
    IDM_RECV_XMODEM = 5202,
    IDM_RECV_XMODEM1K = 5203,
    IDM_RECV_SEALINK = 5204,
    IDM_RECV_KERMIT = 5205,
    IDM_RECV_QUICKB = 5206,
    IDM_RECV_ZMODEM = 5207,
    IDM_RECV_YMODEM = 5208,
    IDM_RECV_YMODEMG = 5209,
    // Options > Font: face f is IDM_FACE_FIRST + f, size s is IDM_SIZE_FIRST + s
    IDM_FACE_FIRST = 202,
    IDM_FACE_LAST = 212,
    IDM_SIZE_FIRST = 221,
    IDM_SIZE_LAST = 226,
    IDM_BOLD = 230,
    IDM_ITALIC = 240,
    // Options
    IDM_CURSOR = 280,
    IDM_PORT = 380,
    IDM_MODEM = 720,
    IDM_KEYBOARD = 740,
    IDM_OPTIMIZE_LF = 354,
    IDM_LOCAL_ECHO = 355,
    IDM_TEK_AUTOSENSE = 356,
    IDM_PRINT_AUTOSENSE = 357,
    IDM_PACING = 5320,
    IDM_PREFERENCES = 5321,
    // Menu bar
    IDM_FNPAD = 750,
    IDM_PRTSCR = 799,
    // Help
    IDM_PRODUCT_INFO = 998,

    // Accelerators: the macros of F1, F10, Shift+F1 and Shift+F10
    IDM_MACRO_F1 = 760,
    IDM_MACRO_F10 = 761,
    IDM_MACRO_SHIFT_F1 = 762,
    IDM_MACRO_SHIFT_F10 = 763,

    // Not in the menu: the session and keyboard log switches
    IDM_LOG_SESSION = 701,
    IDM_LOG_KEYBOARD = 702,
};
