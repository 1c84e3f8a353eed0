// Start-up, the main window and its message loop: the timer tick that moves
// received bytes to the screen, the menu state and the command table.
#include "shell/corvane.h"

#include "dial/dialdlg.h"
#include "platform/gpi.h"
#include "resources/ids.h"
#include "shell/autostart.h"
#include "shell/capture.h"
#include "shell/cli.h"
#include "shell/conf.h"
#include "shell/files.h"
#include "shell/keymap.h"
#include "shell/options.h"
#include "shell/portfail.h"
#include "shell/screenview.h"
#include "shell/settings.h"
#include "transfer/transfer.h"

#include <cstring>

HAB hab;
vscreen vs;
comport cp;

int transfer_mode;
int asciisend_mode;
int capture_mode;
int log_session;
int log_keyboard;
int local_echo;
int function_pad;

namespace {

constexpr ULONG kFrameFlags = FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_MINBUTTON | FCF_BORDER |
                              FCF_TASKLIST | FCF_ICON | FCF_ACCELTABLE;
static_assert(kFrameFlags == 0xCA17);

HWND hwndParent;
HWND hwndMenu;

// Posted at start when the port did not open: the message comes once the
// main window is up.
constexpr ULONG WM_PORTFAILED = WM_USER + 1;
// Posted by the message loop when the port has bytes while the loop is idle,
// so they are shown now rather than at the next tick.
constexpr ULONG WM_PORTDATA = WM_USER + 2;

// Window creation: the home directory and the paths kept in it, the port,
// the screen, the status line, and the product information posted for later.
void create_window(HWND hwnd)
{
    fix_home();
    cp.SetHome(homedir);
    cp.SetTerminalNamer([] { return std::string(terminal_host_name(vs.terminal_type)); });
    loadconf();
    if (!loadini()) {
        cp.OpenComPort(0);
        cp.SetDTR(1);
        cp.SetRTS(1);
        cp.SetBaud(9600);
        cp.SetDataFormat(8, 0, 0);
    }
    kb = keymap::builtin();  // until the user has saved a map
    kb.loadkeymap("default.kbd");

    hwndParent = WinQueryWindow(hwnd, QW_PARENT);
    hwndMenu = WinWindowFromID(hwndParent, FID_MENU);
    vs.create(hab, hwnd);
    vs.answer = [](const char *s, size_t n) {
        for (size_t i = 0; i < n; ++i)
            cp.TXC(s[i]);
        cp.Flush();
    };
    DisplayStatusBar(hwndParent);
    if (function_pad) {
        function_pad = 0;
        WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(IDM_FNPAD), nullptr);
    }
    WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(IDM_PRODUCT_INFO), nullptr);
    if (cp.OpenError())
        WinPostMsg(hwnd, WM_PORTFAILED, nullptr, nullptr);
}

void destroy_window(HWND hwnd)
{
    vs.destroy(hwnd);
    options_shutdown(hwnd);
    cp.CloseComPort();
}

bool graphics_mode()
{
    return vs.terminal_type == TT_TEK4010 || vs.tekmode_active;
}

void set_attr(USHORT id, USHORT attr, bool on)
{
    WinSendMsg(hwndMenu, MM_SETITEMATTR, MPFROM2SHORT(id, TRUE), MPFROM2SHORT(attr, on ? attr : 0));
}

void init_menu()
{
    for (int f = 0; f < 11; ++f) {
        bool exists = false;
        for (int s = 0; s < 6; ++s)
            exists = exists || vs.alMatch[f][s] != 0;
        set_attr((USHORT)(IDM_FACE_FIRST + f), MIA_CHECKED, f == vs.font_face);
        set_attr((USHORT)(IDM_FACE_FIRST + f), MIA_DISABLED, !exists);
    }
    int face = (vs.font_face >= 0 && vs.font_face < 11) ? vs.font_face : 0;
    for (int s = 0; s < 6; ++s) {
        set_attr((USHORT)(IDM_SIZE_FIRST + s), MIA_CHECKED, s == vs.font_size);
        set_attr((USHORT)(IDM_SIZE_FIRST + s), MIA_DISABLED, vs.alMatch[face][s] == 0);
    }
    set_attr(IDM_BOLD, MIA_CHECKED, vs.font_attrib & 0x20);
    set_attr(IDM_ITALIC, MIA_CHECKED, vs.font_attrib & 0x01);
    set_attr(IDM_OPTIMIZE_LF, MIA_CHECKED, vs.optimize_lf);
    set_attr(IDM_LOCAL_ECHO, MIA_CHECKED, local_echo);
    set_attr(IDM_TEK_AUTOSENSE, MIA_CHECKED, vs.tek_autosense);
    set_attr(IDM_PRINT_AUTOSENSE, MIA_CHECKED, vs.transparent_enable);
    for (int t = TT_DUMB; t < TT_COUNT; ++t)
        set_attr((USHORT)(IDM_DUMB_TTY + t), MIA_CHECKED, t == vs.terminal_type);
    bool graphics = graphics_mode();
    for (USHORT id : {IDM_TEST, IDM_COLOR, IDM_FONT, IDM_CURSOR})
        set_attr(id, MIA_DISABLED, graphics);
    set_attr(IDM_LOG_SESSION, MIA_CHECKED, log_session);
    set_attr(IDM_LOG_KEYBOARD, MIA_CHECKED, log_keyboard);
    bool busy = vs.tekmode_active || vs.transparent_mode || asciisend_mode || capture_mode ||
                transfer_mode;
    set_attr(IDM_SEND, MIA_DISABLED, busy);
    set_attr(IDM_RECEIVE, MIA_DISABLED, busy);
}

void product_information(HWND hwnd)
{
    HPS hps = WinGetPS(hwnd);
    LONG height = 0;
    DevQueryCaps(GpiQueryDevice(hps), CAPS_HEIGHT, 1, &height);
    WinReleasePS(hps);
    HWND dlg = WinLoadDlg(HWND_DESKTOP, hwnd, AboutWndProc, 0, height > 640 ? 1 : 5, nullptr);
    if (dlg)
        CenterWindowPos(dlg);
}

void font_refresh(HWND hwnd)
{
    vs.Size_The_Window(hwndParent);
    options_frame_moved(hwndParent);
    WinInvalidateRect(hwnd, nullptr, FALSE);
    vs.paint(hwnd);
    saveini();
}

// A protocol item of the Send or Receive submenu: the transfer owns the port
// for the whole call.
void run_transfer(HWND hwnd, USHORT id)
{
    transfer_mode = 1;
    switch (id) {
    case IDM_SEND_XMODEM: XModemSend(hab, hwnd, &cp, 0); break;
    case IDM_SEND_XMODEM1K: XModemSend(hab, hwnd, &cp, 1); break;
    case IDM_SEND_YMODEM: YModemSend(hab, hwnd, &cp); break;
    case IDM_SEND_YMODEMG: YModemGSend(hab, hwnd, &cp); break;
    case IDM_SEND_SEALINK: SEALinkSend(hab, hwnd, &cp); break;
    case IDM_SEND_KERMIT: KermitSend(hab, hwnd, &cp); break;
    case IDM_SEND_ZMODEM: ZModemSend(hab, hwnd, &cp); break;
    case IDM_SEND_QUICKB: case IDM_RECV_QUICKB: QuickBSlave(hab, hwnd, &cp); break;  // the host directs
    case IDM_RECV_XMODEM: XModemRecv(hab, hwnd, &cp, 0); break;
    case IDM_RECV_XMODEM1K: XModemRecv(hab, hwnd, &cp, 1); break;
    case IDM_RECV_YMODEM: YModemRecv(hab, hwnd, &cp); break;
    case IDM_RECV_YMODEMG: YModemGRecv(hab, hwnd, &cp); break;
    case IDM_RECV_SEALINK: SEALinkRecv(hab, hwnd, &cp); break;
    case IDM_RECV_KERMIT: KermitRecv(hab, hwnd, &cp); break;
    case IDM_RECV_ZMODEM: ZModemRecv(hab, hwnd, &cp); break;
    }
    transfer_mode = 0;
}

// Returns true when the command was one of ours.
bool command(HWND hwnd, USHORT id)
{
    switch (id) {
    case IDM_EXIT:
        saveini();
        WinSendMsg(hwnd, WM_CLOSE, nullptr, nullptr);
        return true;
    case IDM_CLEAR:
        if (graphics_mode())
            vs.tekclr(hwnd);
        else
            vs.clrscr(hwnd);
        return true;
    case IDM_TEST:
        if (graphics_mode())
            DosBeep(1000, 50);
        else
            vs.test_chars(hwnd);
        return true;
    case IDM_RESET:
        vs.terminal_reset = 1;
        DosBeep(1000, 100);
        vs.transparent_mode = 0;
        vs.tekmode_active = 0;
        vs.textcolor(15);
        vs.textbackground(0);
        if (vs.terminal_type == TT_TEK4010)
            vs.tekclr(hwnd);
        else
            vs.clrscr(hwnd);
        return true;
    case IDM_DUMB_TTY: case IDM_ANSI: case IDM_VT100: case IDM_TEK4010:
    case IDM_VT102:
        if (vs.terminal_type != id - IDM_DUMB_TTY) {
            vs.terminal_type = id - IDM_DUMB_TTY;
            WinInvalidateRect(hwnd, nullptr, FALSE);
            saveini();
            DisplayStatusBar(hwndParent);
        }
        return true;
    case IDM_OPTIMIZE_LF:
        vs.optimize_lf = !vs.optimize_lf;
        saveini();
        DisplayStatusBar(hwndParent);
        return true;
    case IDM_LOCAL_ECHO:
        local_echo = !local_echo;
        saveini();
        DisplayStatusBar(hwndParent);
        return true;
    case IDM_TEK_AUTOSENSE:
        vs.tek_autosense = !vs.tek_autosense;
        saveini();
        DisplayStatusBar(hwndParent);
        return true;
    case IDM_PRINT_AUTOSENSE:
        vs.transparent_enable = !vs.transparent_enable;
        saveini();
        return true;
    case IDM_BOLD:
        vs.font_attrib ^= 0x20;
        font_refresh(hwnd);
        return true;
    case IDM_ITALIC:
        vs.font_attrib ^= 0x01;
        font_refresh(hwnd);
        return true;
    case IDM_SEND_XMODEM: case IDM_SEND_XMODEM1K: case IDM_SEND_ZMODEM:
    case IDM_SEND_YMODEM: case IDM_SEND_YMODEMG: case IDM_SEND_KERMIT:
    case IDM_RECV_XMODEM: case IDM_RECV_XMODEM1K: case IDM_RECV_ZMODEM:
    case IDM_RECV_YMODEM: case IDM_RECV_YMODEMG: case IDM_RECV_KERMIT:
    case IDM_SEND_QUICKB: case IDM_RECV_QUICKB:
    case IDM_SEND_SEALINK: case IDM_RECV_SEALINK:
        run_transfer(hwnd, id);
        return true;
    case IDM_PRODUCT_INFO:
        product_information(hwnd);
        return true;
    case IDM_DIAL:
        dial_command(hwnd);
        return true;
    case IDM_COPY_ALL:
        if (graphics_mode())
            vs.copyalltek(hab, hwnd);
        else
            vs.copyalltxt(hab, hwnd);
        return true;
    case IDM_PRTSCR:
        WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_WAIT, FALSE));
        if (graphics_mode())
            vs.prtscrtek(hab, hwnd);
        else
            vs.prtscrtxt(hab);
        WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, FALSE));
        return true;
    case IDM_PASTE:
        paste(hwnd, CLIPTEXT_CLIPBOARD);
        return true;
    default:
        break;
    }
    if (id >= IDM_FACE_FIRST && id <= IDM_FACE_LAST) {
        vs.font_face = id - IDM_FACE_FIRST;
        if (vs.alMatch[vs.font_face][vs.font_size] == 0) {
            for (int s = 0; s < 6; ++s) {
                if (vs.alMatch[vs.font_face][s]) {
                    vs.font_size = s;
                    break;
                }
            }
        }
        font_refresh(hwnd);
        return true;
    }
    if (id >= IDM_SIZE_FIRST && id <= IDM_SIZE_LAST) {
        vs.font_size = id - IDM_SIZE_FIRST;
        font_refresh(hwnd);
        return true;
    }
    return options_command(hwnd, hwndParent, id);
}

// A line of our own on the screen, never sent nor captured: what became of
// the port's device.
void notice(HWND hwnd, const char *what)
{
    const std::string &line = cp.LineOverride();
    std::string port = line.empty() ? "COM" + std::to_string(cp.GetPort() + 1) : line;
    std::string device = cp.LostDevice().empty() ? cp.PortDevice() : cp.LostDevice();
    std::string name = device == port ? port : port + " (" + device + ")";
    vs.writes(hab, hwnd, "\r\n[%s %s]\r\n", name.c_str(), what);
    vs.repaint(hwnd);
}

void show_batch(HWND hwnd, const char *batch)
{
    vs.writes(hab, hwnd, "%s", batch);
    if (capture_mode)
        Capture(batch);
}

// Asks the message loop to say when the port has bytes again, or as soon as
// it is idle when some are buffered already (a telnet or modem line's).
// Posting here instead would run ahead of a waiting timer tick.
void watch_port(HWND hwnd)
{
    bool open = cp.GetStatus();
    PlatWatchInput(hwnd, open ? cp.InputFd() : -1, WM_PORTDATA, open && cp.RXFilling() > 0);
}

// The port's bytes to the screen, then what became of the line: gone, or
// back after going away.  Between ticks (tick false) the cursor blinks on
// its own time.
void read_port(HWND hwnd, bool tick)
{
    static bool reading;  // a message dispatched while reading must not read again
    if (reading)
        return;
    reading = true;
    bool was_open = cp.GetStatus();
    static request_watch watch;
    watch.zmodem_mode = conf.zmodem_autostart;
    watch.kermit_mode = conf.kermit_autostart;
    if (tick_read(hwnd, show_batch, &watch))
        vs.repaint(hwnd, tick);
    if (request_watch::kind what = watch.found()) {
        std::string request = watch.request();
        watch.clear();
        autostart(hwnd, what, request);
    }
    if (was_open && !cp.GetStatus()) {
        DisplayStatusBar(hwndParent);  // the device went away, or the host hung up
        bool waiting = conf.reconnect && !cp.LostDevice().empty();
        notice(hwnd, waiting ? "went away; waiting for it to come back" : "is gone");
    } else if (!was_open && conf.reconnect && !cp.LostDevice().empty() && cp.Reopen() == 0) {
        DisplayStatusBar(hwndParent);
        notice(hwnd, "is back");
    }
    reading = false;
    watch_port(hwnd);
}

// One timer tick: the port's bytes go to the screen, then the cursor blinks.
void timer_tick(HWND hwnd)
{
    if (transfer_mode) {
        vs.repaint(hwnd);
        return;
    }
    if (asciisend_mode)
        ASCIISend(&cp);
    read_port(hwnd, true);
}

}  // namespace

MRESULT ClientWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_CREATE:
        create_window(hwnd);
        return nullptr;
    case WM_DESTROY:
        destroy_window(hwnd);
        return nullptr;
    case WM_MOVE:
    case WM_SIZE:
        return nullptr;
    case WM_PAINT:
        vs.paint(hwnd);
        return nullptr;
    case WM_TIMER:
        timer_tick(hwnd);
        return nullptr;
    case WM_INITMENU:
        init_menu();
        return nullptr;
    case WM_CHAR:
        if (!transfer_mode && !view_key(hwnd, mp1, mp2)) {
            keyboard_char(hwnd, mp1, mp2);
            watch_port(hwnd);  // a line of our own (the modem) may answer at once
        }
        return nullptr;
    case WM_BUTTON1DOWN: case WM_MOUSEMOVE: case WM_BUTTON1UP: case WM_BUTTON3DOWN: case WM_VSCROLL:
        view_mouse(hwnd, msg, mp1, mp2);
        return nullptr;
    case WM_USER:
        funcpad_button(hwnd, SHORT1FROMMP(mp1));
        return nullptr;
    case WM_PORTFAILED:
        report_port_failure(hwnd);
        return nullptr;
    case WM_PORTDATA:
        if (!transfer_mode)  // a transfer reads the port itself; the next tick watches again
            read_port(hwnd, false);
        return nullptr;
    case WM_COMMAND:
        if (command(hwnd, SHORT1FROMMP(mp1)))
            return nullptr;
        break;
    default:
        break;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

namespace {
HMQ hmq;
HWND hwndFrame;
HWND hwndClient;
}  // namespace

HWND corvane_start()
{
    hab = WinInitialize(0);
    hmq = WinCreateMsgQueue(hab, 0);
    WinRegisterClass(hab, "corvane", ClientWndProc, CS_SIZEREDRAW | CS_MOVENOTIFY, 0);
    ULONG flags = kFrameFlags;
    hwndFrame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flags, "corvane", "Corvane", 0, 0,
                                   ID_MAIN_RESOURCES, &hwndClient);
    if (!WinStartTimer(hab, hwndClient, 1, 100)) {
        WinMessageBox(HWND_DESKTOP, hwndClient, "No clocks or timers available", "Corvane", 0,
                      MB_OK | MB_ICONEXCLAMATION);
        return 0;
    }
    return hwndClient;
}

void corvane_run()
{
    QMSG qmsg;
    while (WinGetMsg(hab, &qmsg, 0, 0, 0))
        WinDispatchMsg(hab, &qmsg);
    WinStopTimer(hab, hwndClient, 1);
}

void corvane_stop()
{
    WinDestroyWindow(hwndFrame);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    hwndFrame = hwndClient = 0;
}

void corvane_window()
{
    if (HWND client = corvane_start()) {
        if (dial_at_open.what != dial_start::NONE)
            WinPostMsg(client, WM_COMMAND, MPFROMSHORT(IDM_DIAL), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
        corvane_run();
    }
    corvane_stop();
}

int corvane_main(int argc, char **argv)
{
    if (argc > 1)
        return cli_main(argc, argv);
    corvane_window();
    return 0;
}

int corvane_interactive(const std::string &line)
{
    cp.SetLineOverride(line);
    corvane_window();
    return CLI_SUCCEEDED;
}
