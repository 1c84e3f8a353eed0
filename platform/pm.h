// The window-system API the program is written against: a message queue,
// windows, menus, dialogs and controls, drawing, and a few control-program
// services.  Realised over Qt in platform/*.cpp; nothing here names Qt.
#pragma once

#include <cstddef>
#include <cstdint>

typedef uint32_t ULONG;
typedef int32_t LONG;
typedef uint16_t USHORT;
typedef int16_t SHORT;
typedef uint8_t UCHAR;
typedef uint8_t BYTE;
typedef char CHAR;
typedef int32_t BOOL;
typedef void *PVOID;
typedef char *PSZ;
typedef const char *PCSZ;
typedef ULONG APIRET;

typedef ULONG LHANDLE;
typedef LHANDLE HAB;
typedef LHANDLE HMQ;
typedef LHANDLE HWND;
typedef LHANDLE HPS;
typedef LHANDLE HDC;
typedef LHANDLE HBITMAP;
typedef LHANDLE HPOINTER;
typedef LHANDLE HMODULE;

typedef void *MPARAM;
typedef void *MRESULT;
typedef MRESULT (*PFNWP)(HWND, ULONG, MPARAM, MPARAM);

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif
#define NULLHANDLE ((LHANDLE)0)

// Packing of message parameters.
#define MPVOID ((MPARAM)0)
#define MPFROMP(p) ((MPARAM)(p))
#define MPFROMHWND(h) ((MPARAM)(uintptr_t)(h))
#define MPFROMLONG(l) ((MPARAM)(uintptr_t)(ULONG)(l))
#define MPFROMSHORT(s) ((MPARAM)(uintptr_t)(USHORT)(s))
#define MPFROM2SHORT(lo, hi) ((MPARAM)(uintptr_t)(((ULONG)(USHORT)(lo)) | (((ULONG)(USHORT)(hi)) << 16)))
#define MPFROMSH2CH(s, c1, c2) ((MPARAM)(uintptr_t)(((ULONG)(USHORT)(s)) | ((ULONG)(UCHAR)(c1) << 16) | ((ULONG)(UCHAR)(c2) << 24)))
#define PVOIDFROMMP(mp) ((PVOID)(mp))
#define HWNDFROMMP(mp) ((HWND)(uintptr_t)(mp))
#define LONGFROMMP(mp) ((LONG)(uintptr_t)(mp))
#define ULONGFROMMP(mp) ((ULONG)(uintptr_t)(mp))
#define SHORT1FROMMP(mp) ((USHORT)(uintptr_t)(mp))
#define SHORT2FROMMP(mp) ((USHORT)((uintptr_t)(mp) >> 16))
#define CHAR1FROMMP(mp) ((UCHAR)(uintptr_t)(mp))
#define CHAR2FROMMP(mp) ((UCHAR)((uintptr_t)(mp) >> 8))
#define CHAR3FROMMP(mp) ((UCHAR)((uintptr_t)(mp) >> 16))
#define CHAR4FROMMP(mp) ((UCHAR)((uintptr_t)(mp) >> 24))
#define MRFROMLONG(l) ((MRESULT)(uintptr_t)(ULONG)(l))
#define MRFROMSHORT(s) ((MRESULT)(uintptr_t)(USHORT)(s))
#define MRFROMP(p) ((MRESULT)(p))
#define LONGFROMMR(mr) ((LONG)(uintptr_t)(mr))
#define SHORT1FROMMR(mr) ((USHORT)(uintptr_t)(mr))

struct POINTL { LONG x, y; };
struct RECTL { LONG xLeft, yBottom, xRight, yTop; };  // right/top exclusive
struct SIZEL { LONG cx, cy; };

struct QMSG {
    HWND hwnd;
    ULONG msg;
    MPARAM mp1;
    MPARAM mp2;
    ULONG time;
    POINTL ptl;
};

struct SWP {
    ULONG fl;
    LONG cy, cx, y, x;
    HWND hwndInsertBehind;
    HWND hwnd;
};

// ---- messages -------------------------------------------------------------
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_ENABLE 0x0004
#define WM_SHOW 0x0005
#define WM_MOVE 0x0006
#define WM_SIZE 0x0007
#define WM_ACTIVATE 0x000d
#define WM_COMMAND 0x0020
#define WM_SYSCOMMAND 0x0021
#define WM_PAINT 0x0023
#define WM_TIMER 0x0024
#define WM_CLOSE 0x0029
#define WM_QUIT 0x002a
#define WM_CONTROL 0x0030
#define WM_INITMENU 0x0031
#define WM_INITDLG 0x003b
#define WM_CHAR 0x007a
#define WM_USER 0x1000

// Mouse over a client window: mp1 = x | y<<16 in window coordinates (origin
// bottom left).  WM_BUTTON1DOWN's mp2 holds in its high half how many
// presses came in a row (2 a double click, 3 a triple click).  WM_MOUSEMOVE
// comes only while button 1 is held.  The wheel sends WM_VSCROLL with
// SB_LINEUP or SB_LINEDOWN in the high half of mp2, once per notch.
#define WM_VSCROLL 0x0032
#define WM_MOUSEMOVE 0x0070
#define WM_BUTTON1DOWN 0x0071
#define WM_BUTTON1UP 0x0072
#define WM_BUTTON3DOWN 0x0077
#define SB_LINEUP 1
#define SB_LINEDOWN 2

// WM_COMMAND sources (SHORT1FROMMP(mp2))
#define CMDSRC_PUSHBUTTON 1
#define CMDSRC_MENU 2
#define CMDSRC_ACCELERATOR 3
#define CMDSRC_OTHER 0

// WM_CHAR flags (SHORT1FROMMP(mp1)); mp1 = flags | repeat<<16 | scan<<24,
// mp2 = character | virtual key<<16.
#define KC_CHAR 0x0001
#define KC_VIRTUALKEY 0x0002
#define KC_SCANCODE 0x0004
#define KC_SHIFT 0x0008
#define KC_CTRL 0x0010
#define KC_ALT 0x0020
#define KC_KEYUP 0x0040
#define KC_PREVDOWN 0x0080
#define KC_LONEKEY 0x0100
#define KC_DEADKEY 0x0200
#define KC_COMPOSITE 0x0400
#define KC_INVALIDCOMP 0x0800
#define KC_TOGGLE 0x1000
#define KC_INVALIDCHAR 0x2000

#define VK_BUTTON1 0x01
#define VK_BREAK 0x04
#define VK_BACKSPACE 0x05
#define VK_TAB 0x06
#define VK_BACKTAB 0x07
#define VK_NEWLINE 0x08
#define VK_SHIFT 0x09
#define VK_CTRL 0x0a
#define VK_ALT 0x0b
#define VK_ALTGRAF 0x0c
#define VK_PAUSE 0x0d
#define VK_CAPSLOCK 0x0e
#define VK_ESC 0x0f
#define VK_SPACE 0x10
#define VK_PAGEUP 0x11
#define VK_PAGEDOWN 0x12
#define VK_END 0x13
#define VK_HOME 0x14
#define VK_LEFT 0x15
#define VK_UP 0x16
#define VK_RIGHT 0x17
#define VK_DOWN 0x18
#define VK_PRINTSCRN 0x19
#define VK_INSERT 0x1a
#define VK_DELETE 0x1b
#define VK_SCRLLOCK 0x1c
#define VK_NUMLOCK 0x1d
#define VK_ENTER 0x1e
#define VK_SYSRQ 0x1f
#define VK_F1 0x20
#define VK_F2 0x21
#define VK_F3 0x22
#define VK_F4 0x23
#define VK_F5 0x24
#define VK_F6 0x25
#define VK_F7 0x26
#define VK_F8 0x27
#define VK_F9 0x28
#define VK_F10 0x29
#define VK_F11 0x2a
#define VK_F12 0x2b

// ---- window creation ------------------------------------------------------
#define HWND_DESKTOP ((HWND)1)
#define HWND_TOP ((HWND)3)

#define CS_MOVENOTIFY 0x00000001
#define CS_SIZEREDRAW 0x00000004

#define WS_VISIBLE 0x80000000
#define WS_DISABLED 0x40000000
#define WS_GROUP 0x00010000
#define WS_TABSTOP 0x00020000

#define FCF_TITLEBAR 0x00000001
#define FCF_SYSMENU 0x00000002
#define FCF_MENU 0x00000004
#define FCF_SIZEBORDER 0x00000008
#define FCF_MINBUTTON 0x00000010
#define FCF_MAXBUTTON 0x00000020
#define FCF_BORDER 0x00000200
#define FCF_TASKLIST 0x00000800
#define FCF_ICON 0x00004000
#define FCF_ACCELTABLE 0x00008000

#define FID_SYSMENU 0x8002
#define FID_TITLEBAR 0x8003
#define FID_MINMAX 0x8004
#define FID_MENU 0x8005
#define FID_CLIENT 0x8008

#define QW_NEXT 0
#define QW_PREV 1
#define QW_TOP 2
#define QW_BOTTOM 3
#define QW_OWNER 4
#define QW_PARENT 5

#define SWP_SIZE 0x0001
#define SWP_MOVE 0x0002
#define SWP_ZORDER 0x0004
#define SWP_SHOW 0x0008
#define SWP_HIDE 0x0010
#define SWP_ACTIVATE 0x0080

#define SV_CXSCREEN 20
#define SV_CYSCREEN 21

#define PM_REMOVE 1
#define PM_NOREMOVE 0

// ---- menus ----------------------------------------------------------------
#define MM_SETITEMATTR 0x0192
#define MM_QUERYITEMATTR 0x0193
#define MIA_CHECKED 0x2000
#define MIA_DISABLED 0x4000

// ---- dialogs and controls -------------------------------------------------
#define DID_OK 1
#define DID_CANCEL 2
#define DID_ERROR 0xffff

#define BM_CLICK 0x0120
#define BM_QUERYCHECKINDEX 0x0121
#define BM_QUERYHILITE 0x0122
#define BM_SETHILITE 0x0123
#define BM_QUERYCHECK 0x0124
#define BM_SETCHECK 0x0125
#define BM_SETDEFAULT 0x0126
#define BN_CLICKED 1
#define BN_DBLCLICKED 2

#define EM_SETTEXTLIMIT 0x0143
#define EN_CHANGE 0x0004

#define LM_QUERYITEMCOUNT 0x0160
#define LM_INSERTITEM 0x0161
#define LM_SETTOPINDEX 0x0162
#define LM_DELETEITEM 0x0163
#define LM_SELECTITEM 0x0164
#define LM_QUERYSELECTION 0x0165
#define LM_SETITEMTEXT 0x0166
#define LM_QUERYITEMTEXTLENGTH 0x0167
#define LM_QUERYITEMTEXT 0x0168
#define LM_DELETEALL 0x016e
#define LIT_END (-1)
#define LIT_SORTASCENDING (-2)
#define LIT_NONE (-1)
#define LIT_FIRST (-1)
#define LN_SELECT 1
#define LN_SETFOCUS 2
#define LN_KILLFOCUS 3
#define LN_SCROLL 4
#define LN_ENTER 5
#define CBN_EFCHANGE 1
#define CBN_LBSELECT 3
#define CBN_ENTER 7

#define SPBM_SETARRAY 0x0200
#define SPBM_SETLIMITS 0x0201
#define SPBM_SETCURRENTVALUE 0x0203
#define SPBM_QUERYVALUE 0x0205
#define SPBQ_UPDATEIFVALID 0
#define SPBQ_ALWAYSUPDATE 1
#define SPBQ_DONOTUPDATE 3
#define SPBN_ENDSPIN 0x020c
#define SPBN_CHANGE 0x020d

// Sliders: the arm position is in steps, 0 = left end.
#define SLM_QUERYSLIDERINFO 0x0369
#define SLM_SETSLIDERINFO 0x036a
#define SLM_SETTICKSIZE 0x036c
#define SMA_SLIDERARMPOSITION 0x0001
#define SMA_INCREMENTVALUE 0x0001
#define SMA_RANGEVALUE 0x0000
#define SMA_SETALLTICKS 0xffff
#define SLN_CHANGE 1
#define SLN_SLIDERTRACK 2

// Value sets: items are addressed as MPFROM2SHORT(row, column), both from 1.
#define VM_QUERYITEM 0x0375
#define VM_QUERYSELECTEDITEM 0x0378
#define VM_SELECTITEM 0x037b
#define VM_SETITEM 0x037c
#define VM_SETITEMATTR 0x037d
#define VIA_RGB 0x0002
#define VIA_COLORINDEX 0x0004
#define VN_SELECT 0x0078
#define VN_ENTER 0x0079

// ---- message boxes --------------------------------------------------------
#define MB_OK 0x0000
#define MB_OKCANCEL 0x0001
#define MB_YESNO 0x0004
#define MB_ICONQUESTION 0x0010
#define MB_ICONEXCLAMATION 0x0020
#define MB_ICONASTERISK 0x0030
#define MB_ICONHAND 0x0040
#define MB_ERROR MB_ICONHAND
#define MBID_OK 1
#define MBID_CANCEL 2
#define MBID_YES 6
#define MBID_NO 7
#define MBID_ERROR 0xffff

// ---- the standard file dialog ----------------------------------------------
#define FDS_CENTER 0x00000001
#define FDS_ENABLEFILELB 0x00000010
#define FDS_MULTIPLESEL 0x00000400
#define FDS_OPEN_DIALOG 0x00000100
#define FDS_SAVEAS_DIALOG 0x00000200
#define FDS_SUCCESSFUL 0

typedef char *APSZ[1];
struct FILEDLG {
    ULONG cbSize;
    ULONG fl;
    ULONG ulUser;
    LONG lReturn;      // DID_OK or DID_CANCEL
    LONG lSRC;         // FDS_SUCCESSFUL
    PSZ pszTitle;
    PSZ pszOKButton;
    ULONG ulFQFCount;  // files chosen (multiple selection)
    APSZ *papszFQFile; // their full paths (multiple selection)
    CHAR szFullFile[260];
};

// ---- pointers -------------------------------------------------------------
#define SPTR_ARROW 1
#define SPTR_WAIT 3

// ---- anchor block, queue, windows -------------------------------------------
// Our own option: no window will be shown (a run from the command line), so
// no display is used even when one is there.
#define WI_UNATTENDED 0x0001
HAB WinInitialize(ULONG options);
BOOL WinTerminate(HAB hab);
HMQ WinCreateMsgQueue(HAB hab, LONG cmsg);
BOOL WinDestroyMsgQueue(HMQ hmq);

BOOL WinRegisterClass(HAB hab, PCSZ className, PFNWP proc, ULONG style, ULONG cbWindowData);
// Creates the frame with its client; WM_CREATE runs inside.  Returns the frame.
HWND WinCreateStdWindow(HWND parent, ULONG frameStyle, ULONG *frameFlags, PCSZ clientClass,
                        PCSZ title, ULONG clientStyle, HMODULE resources, ULONG id,
                        HWND *client);
BOOL WinDestroyWindow(HWND hwnd);
BOOL WinIsWindow(HAB hab, HWND hwnd);

BOOL WinGetMsg(HAB hab, QMSG *qmsg, HWND filter, ULONG first, ULONG last);
BOOL WinPeekMsg(HAB hab, QMSG *qmsg, HWND filter, ULONG first, ULONG last, ULONG fl);
MRESULT WinDispatchMsg(HAB hab, QMSG *qmsg);
MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

ULONG WinStartTimer(HAB hab, HWND hwnd, ULONG id, ULONG timeout);
BOOL WinStopTimer(HAB hab, HWND hwnd, ULONG id);

BOOL WinSetWindowText(HWND hwnd, PCSZ text);
LONG WinQueryWindowText(HWND hwnd, LONG cch, PSZ buffer);
HWND WinQueryWindow(HWND hwnd, LONG cmd);
HWND WinWindowFromID(HWND parent, ULONG id);
BOOL WinQueryWindowPos(HWND hwnd, SWP *swp);
BOOL WinSetWindowPos(HWND hwnd, HWND behind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl);
BOOL WinQueryWindowRect(HWND hwnd, RECTL *rcl);
// fFrame TRUE: client rectangle in, frame rectangle out; FALSE the reverse.
BOOL WinCalcFrameRect(HWND frame, RECTL *rcl, BOOL fClient);
LONG WinQuerySysValue(HWND desktop, LONG index);
BOOL WinSetActiveWindow(HWND desktop, HWND hwnd);
BOOL WinShowWindow(HWND hwnd, BOOL show);
BOOL WinIsWindowVisible(HWND hwnd);
BOOL WinEnableWindow(HWND hwnd, BOOL enable);
BOOL WinIsWindowEnabled(HWND hwnd);
BOOL WinInvalidateRect(HWND hwnd, const RECTL *rcl, BOOL includeChildren);
BOOL WinUpdateWindow(HWND hwnd);
LONG WinScrollWindow(HWND hwnd, LONG dx, LONG dy, const RECTL *scroll, const RECTL *clip,
                     LONG hrgnUpdate, RECTL *update, ULONG fl);

HPS WinBeginPaint(HWND hwnd, HPS hps, RECTL *update);
BOOL WinEndPaint(HPS hps);
HPS WinGetPS(HWND hwnd);
BOOL WinReleasePS(HPS hps);
BOOL WinFillRect(HPS hps, const RECTL *rcl, LONG color);

// ---- dialogs ----------------------------------------------------------------
MRESULT WinDefDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
HWND WinLoadDlg(HWND parent, HWND owner, PFNWP proc, HMODULE resources, ULONG id, PVOID create);
ULONG WinDlgBox(HWND parent, HWND owner, PFNWP proc, HMODULE resources, ULONG id, PVOID create);
ULONG WinProcessDlg(HWND dlg);
BOOL WinDismissDlg(HWND dlg, ULONG result);
BOOL WinSetDlgItemText(HWND dlg, ULONG id, PCSZ text);
ULONG WinQueryDlgItemText(HWND dlg, ULONG id, LONG cch, PSZ buffer);
MRESULT WinSendDlgItemMsg(HWND dlg, ULONG id, ULONG msg, MPARAM mp1, MPARAM mp2);
// A check box's or radio button's state, 1 checked and 0 not; setting it
// answers the state before.
USHORT WinCheckButton(HWND dlg, ULONG id, USHORT state);
USHORT WinQueryButtonCheckstate(HWND dlg, ULONG id);
ULONG WinMessageBox(HWND parent, HWND owner, PCSZ text, PCSZ title, ULONG id, ULONG style);
HWND WinFileDlg(HWND parent, HWND owner, FILEDLG *fd);
BOOL WinFreeFileDlgList(APSZ *list);

HPOINTER WinQuerySysPointer(HWND desktop, LONG id, BOOL copy);
BOOL WinSetPointer(HWND desktop, HPOINTER ptr);

// ---- control program ----------------------------------------------------------
APIRET DosBeep(ULONG hz, ULONG ms);
APIRET DosSleep(ULONG ms);
// One drive whose root is "/": drive number 3 ("C"), map with only that bit.
APIRET DosQueryCurrentDisk(ULONG *drive, ULONG *logicalMap);
APIRET DosSetDefaultDisk(ULONG drive);
// Current directory without the leading separator, "/" separated; "" at root.
APIRET DosQueryCurrentDir(ULONG drive, PSZ buffer, ULONG *cb);
APIRET DosSetCurrentDir(PCSZ dir);

#define FILE_NORMAL 0x0000
#define FILE_READONLY 0x0001
#define FILE_HIDDEN 0x0002
#define FILE_SYSTEM 0x0004
#define FILE_DIRECTORY 0x0010
#define FILE_ARCHIVED 0x0020
#define MUST_HAVE_DIRECTORY 0x1000
#define HDIR_CREATE ((ULONG)-1)
#define FIL_STANDARD 1
#define ERROR_NO_MORE_FILES 18
#define ERROR_INVALID_DRIVE 15
#define ERROR_PATH_NOT_FOUND 3
#define ERROR_INVALID_HANDLE 6

struct FILEFINDBUF3 {
    ULONG oNextEntryOffset;
    ULONG attrFile;
    ULONG cbFile;
    UCHAR cchName;
    CHAR achName[256];
};
APIRET DosFindFirst(PCSZ spec, ULONG *hdir, ULONG attr, PVOID buf, ULONG cb, ULONG *count,
                    ULONG level);
APIRET DosFindNext(ULONG hdir, PVOID buf, ULONG cb, ULONG *count);
APIRET DosFindClose(ULONG hdir);

// Waits until fd is readable, a message is waiting, or ms have passed,
// sleeping in the display's event wait meanwhile.  fd < 0 waits for messages
// and time only.  Returns 1 when fd is readable, 0 otherwise.
int PlatWaitInput(int fd, int ms);
// While the message loop has nothing to do, it waits on fd too and posts
// msg to hwnd once fd is readable (at once when ready says the input is
// already there): once per call, so the window asks again after it has
// read.  fd < 0 and not ready (or hwnd 0) ends the watch.
void PlatWatchInput(HWND hwnd, int fd, ULONG msg, bool ready = false);

// Text on the desktop's clipboard or its primary selection (the text a
// middle click pastes), given and returned in code page 437: UTF-8 on the
// desktop's side; characters code page 437 lacks are dropped on the way in,
// and control codes other than TAB, LF and CR with them.
#define CLIPTEXT_CLIPBOARD 0
#define CLIPTEXT_SELECTION 1
BOOL WinSetClipboardText(HAB hab, ULONG which, const char *cp437, ULONG len);
// Copies up to size bytes of it into buf; returns the whole text's length.
ULONG WinQueryClipboardText(HAB hab, ULONG which, char *buf, ULONG size);
