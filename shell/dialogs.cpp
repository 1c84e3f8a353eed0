// The settings dialogs of the Options and Screen menus.
#include "shell/dialogs.h"

#include "dial/dialentry.h"
#include "dial/modem.h"
#include "platform/gpi.h"
#include "shell/corvane.h"
#include "shell/settings.h"

#include <iterator>

namespace {

// Dialog procedures that load the current cursor, colour, port and modem settings into controls
// and carry the user's choices back. The cursor and colour dialogs pass each change to the shared
// screen object vs as its control reports it, so closing them has nothing left to store. The port
// dialog holds its choices in the controls until OK, then reopens cp and sets it up again. The
// modem dialog copies its texts back into mo while its window is being destroyed. List positions
// pass through in_range or speed_index, so a value outside a table falls back to entry 0.
const unsigned char kWordValues[] = {8, 7};

// The 16 text colours as the platform names them.
const LONG kColors[16] = {
    CLR_BLACK, CLR_DARKBLUE, CLR_DARKGREEN, CLR_DARKCYAN, CLR_DARKRED, CLR_DARKPINK, CLR_BROWN, CLR_PALEGRAY,
    CLR_DARKGRAY, CLR_BLUE, CLR_GREEN, CLR_CYAN, CLR_RED, CLR_PINK, CLR_YELLOW, CLR_WHITE,
};

// Gives 0 for anything outside 0 to n - 1, negatives included: with n = 3, 2 stays 2 while 3 and
// -1 become 0. Callers index tables with the result, so n must be at least 1.
int in_range(int v, int n)
{
    return v >= 0 && v < n ? v : 0;
}

// ---- cursor ---------------------------------------------------------------

constexpr ULONG kBlinkSlider = 499;

// Setting and querying the slider must use the same units, so both take them from here: whole
// increments, not pixels.
MPARAM arm_in_steps()
{
    return MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_INCREMENTVALUE);
}

// ---- text colour ------------------------------------------------------------

void fill_colors(HWND hwnd, ULONG id, int columns, int selected)
{
    // Value set columns count from 1 and colours from 0, hence c - 1 here and selected + 1 below.
    // The attribute goes first, so that the cell takes the value that follows as a colour index.
    for (int c = 1; c <= columns; ++c) {
        WinSendDlgItemMsg(hwnd, id, VM_SETITEMATTR, MPFROM2SHORT(1, c), MPFROM2SHORT(VIA_COLORINDEX, TRUE));
        WinSendDlgItemMsg(hwnd, id, VM_SETITEM, MPFROM2SHORT(1, c), MPFROMLONG(kColors[c - 1]));
    }
    WinSendDlgItemMsg(hwnd, id, VM_SELECTITEM, MPFROM2SHORT(1, selected + 1), nullptr);
}

// ---- port ---------------------------------------------------------------------

template <size_t N>
void set_spin(HWND hwnd, ULONG id, const char *const (&items)[N], int value)
{
    WinSendDlgItemMsg(hwnd, id, SPBM_SETARRAY, MPFROMP(items), MPFROMSHORT(N));
    WinSendDlgItemMsg(hwnd, id, SPBM_SETCURRENTVALUE, MPFROMLONG(in_range(value, (int)N)), nullptr);
}

// The unnamed array parameter serves only to deduce N, which keeps the limit tied to the table
// that filled the control. If the query stores nothing, v stays 0 and the first entry is used.
template <size_t N>
int spin_index(HWND hwnd, ULONG id, const char *const (&)[N])
{
    LONG v = 0;
    WinSendDlgItemMsg(hwnd, id, SPBM_QUERYVALUE, MPFROMP(&v), MPFROM2SHORT(0, SPBQ_DONOTUPDATE));
    return in_range((int)v, (int)N);
}

int speed_index(int baud)
{
    for (size_t i = 0; i < std::size(kDialSpeeds); ++i)
        if (kDialSpeeds[i] == (uint32_t)baud)
            return (int)i;
    return 0;  // a speed not in the list shows (and becomes) 300
}

void port_init(HWND hwnd)
{
    // Without a port buffer the check box is disabled and port_buffer is cleared as soon as the
    // dialog opens, whether or not OK follows.
    if (!cp.GetBufferExists()) {
        port_buffer = 0;
        WinEnableWindow(WinWindowFromID(hwnd, 113), FALSE);
    } else {
        WinCheckButton(hwnd, 113, cp.GetBuffer() == 1);
    }
    switch (cp.GetFlow()) {
    case 2: WinCheckButton(hwnd, 110, true); break;
    case 1: WinCheckButton(hwnd, 111, true); break;
    default: WinCheckButton(hwnd, 112, true); break;
    }
    set_spin(hwnd, 100, kPortNames, cp.GetPort());
    set_spin(hwnd, 102, kDialSpeedNames, speed_index(cp.GetBaud()));
    set_spin(hwnd, 103, kParityNames, cp.GetParity());
    // The position must match kWordValues, where 8 is entry 0 and 7 is entry 1; port_apply
    // translates it back through that table.
    set_spin(hwnd, 104, kWordNames, cp.GetWord() == 8 ? 0 : 1);
    set_spin(hwnd, 105, kStopNames, cp.GetStop());
}

void port_apply(HWND hwnd)
{
    // The line of --port stays while its port is left as shown (a new speed
    // is for that line); another port chosen is the one COMn names.
    int port = spin_index(hwnd, 100, kPortNames);
    // This comparison needs the old port number, so it comes before the port is closed and
    // reopened.
    if (port != cp.GetPort())
        cp.SetLineOverride("");
    // The open port is closed before the chosen one is opened, even if both are the same. Speed,
    // format, flow and buffer are then set on the newly opened port.
    cp.CloseComPort();
    cp.OpenComPort(port);
    cp.SetRTS(1);
    cp.SetBaud(kDialSpeeds[spin_index(hwnd, 102, kDialSpeedNames)]);
    cp.SetDataFormat(kWordValues[spin_index(hwnd, 104, kWordNames)], (unsigned char)spin_index(hwnd, 103, kParityNames),
                     (unsigned char)spin_index(hwnd, 105, kStopNames));
    if (WinQueryButtonCheckstate(hwnd, 110))
        flow_mode = 2;
    else if (WinQueryButtonCheckstate(hwnd, 111))
        flow_mode = 1;
    else
        flow_mode = 0;
    cp.SetFlow(flow_mode);
    if (cp.GetBufferExists() == 1) {
        port_buffer = WinQueryButtonCheckstate(hwnd, 113) ? 1 : 0;
        cp.SetBuffer(port_buffer);
    } else {
        port_buffer = 0;
    }
}

// ---- modem --------------------------------------------------------------------

struct ModemField {
    ULONG id;
    char *text;
};

// One table serves loading and storing, and its pointers lead straight into mo. Storing passes a
// limit of 32 for each entry, so a buffer added here must hold at least 32 bytes.
const ModemField kModemFields[] = {
    {1000, mo.init}, {1001, mo.dial}, {1002, mo.suffix}, {3001, mo.hangup},
    {1004, mo.nc1}, {1005, mo.nc2}, {1006, mo.nc3}, {1007, mo.nc4},
    {1008, mo.con300}, {1009, mo.con600}, {1010, mo.con1200}, {1011, mo.con2400},
    {1012, mo.con4800}, {1013, mo.con9600}, {1014, mo.con14400}, {1015, mo.con19200},
    {1016, mo.con38400},
};

}  // namespace

MRESULT CursorSetProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_INITDLG:
        // The shape asked for, which the cursor takes at its next blink.
        WinCheckButton(hwnd, 501 + (ULONG)in_range(vs.cursor_new_shape, 3), true);
        WinCheckButton(hwnd, vs.cursor_get_enable() ? 600 : 604, true);
        // The slider runs opposite to the blink value: blink 3 puts the arm at step 6, and reading
        // step 6 back gives 9 - 6 = 3.
        WinSendDlgItemMsg(hwnd, kBlinkSlider, SLM_SETSLIDERINFO, arm_in_steps(),
                          MPFROMLONG(9 - in_range(vs.cursor_get_blink(), 10)));
        WinSendDlgItemMsg(hwnd, kBlinkSlider, SLM_SETTICKSIZE, MPFROM2SHORT(SMA_SETALLTICKS, 6), nullptr);
        return nullptr;
    case WM_CONTROL:
        switch (SHORT1FROMMP(mp1)) {
        case 501: case 502: case 503:
            vs.cursor_mode(SHORT1FROMMP(mp1) - 501);
            break;
        case 600:
            vs.cursor_show();
            break;
        case 604:
            vs.cursor_hide();
            break;
        case kBlinkSlider:
            if (SHORT2FROMMP(mp1) == SLN_CHANGE) {
                // Our slider reports its step, 0 at the slow end.
                LONG step = LONGFROMMR(WinSendDlgItemMsg(hwnd, kBlinkSlider, SLM_QUERYSLIDERINFO, arm_in_steps(), nullptr));
                vs.cursor_blink(9 - in_range((int)step, 10));
            }
            break;
        default:
            break;
        }
        return nullptr;
    case WM_COMMAND:
        WinDismissDlg(hwnd, 1);
        return nullptr;
    default:
        return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}

MRESULT TextColorProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_INITDLG: {
        int attr = vs.get_textattr();
        // The low four bits are the text colour and the next three the background. An attribute of
        // 0x1E selects colour 14 (column 15, yellow) and background 1 (column 2, dark blue).
        fill_colors(hwnd, 500, 16, attr & 0x0F);
        fill_colors(hwnd, 501, 8, (attr >> 4) & 0x07);
        return nullptr;
    }
    case WM_CONTROL: {
        USHORT id = SHORT1FROMMP(mp1);
        if ((id == 500 || id == 501) && SHORT2FROMMP(mp1) == VN_SELECT) {
            MRESULT sel = WinSendDlgItemMsg(hwnd, id, VM_QUERYSELECTEDITEM, nullptr, nullptr);
            // The reply holds the row in its low 16 bits and the column above them: 0x00050001 is
            // row 1, column 5, so colour 4. Column 0 means no selection and changes nothing.
            int column = (int)((uintptr_t)sel >> 16);
            if (column >= 1 && id == 500)
                vs.textcolor(column - 1);
            else if (column >= 1)
                vs.textbackground(column - 1);
        }
        return nullptr;
    }
    case WM_COMMAND:
        WinDismissDlg(hwnd, 1);
        return nullptr;
    default:
        return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}

MRESULT PortDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_INITDLG:
        port_init(hwnd);
        return nullptr;
    case WM_COMMAND:
        // Escape or closing the window leaves the line as it was.
        if (SHORT1FROMMP(mp1) == DID_OK) {
            port_apply(hwnd);
            WinDismissDlg(hwnd, DID_OK);
        } else {
            WinDismissDlg(hwnd, DID_CANCEL);
        }
        return nullptr;
    default:
        return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}

MRESULT ModemDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_INITDLG:
        for (const ModemField &f : kModemFields)
            WinSetDlgItemText(hwnd, f.id, f.text);
        WinCheckButton(hwnd, 1017, mo.autospeed != 0);
        return nullptr;
    // Storing happens here and not under WM_COMMAND, so the texts are kept whichever command ends
    // the dialog. Each one passes through stripit after it is read.
    case WM_DESTROY:
        for (const ModemField &f : kModemFields) {
            WinQueryDlgItemText(hwnd, f.id, 32, f.text);
            stripit(f.text);
        }
        mo.autospeed = WinQueryButtonCheckstate(hwnd, 1017) ? 1 : 0;
        return nullptr;
    case WM_COMMAND:
        WinDismissDlg(hwnd, 1);
        return nullptr;
    default:
        return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}
