// Shared between the platform's own files only: the window table and the
// links between our windows and the Qt widgets that show them.
#pragma once

#include "platform/pm.h"
#include "platform/resource.h"

#include <QImage>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <string>
#include <vector>

namespace plat {

enum class WinKind { Frame, Client, TitleBar, Menu, Dialog, Control };

struct Window {
    HWND hwnd = 0;
    WinKind kind = WinKind::Client;
    PFNWP proc = nullptr;
    HWND parent = 0;
    HWND owner = 0;
    ULONG id = 0;
    ULONG style = 0;
    ULONG classStyle = 0;
    std::string text;
    QPointer<QWidget> widget;  // what shows it; null for the title bar and menu

    // Windows that draw (clients) keep their picture here: 8-bit indices into
    // the 16-colour palette, Qt orientation (row 0 at the top).
    QImage surface;             // a view into store, starting viewTop rows down
    std::vector<uchar> store;   // several screens tall, so scrolling moves the view
    int viewTop = 0;
    QRect dirty;                // changed since the screen last showed it
    bool invalid = false;       // a WM_PAINT is owed
    int screenPaints = 0;       // times Qt drew the picture (for the test seam)
    bool destroying = false;

    // Dialogs
    bool dismissed = false;
    ULONG result = 0;
    PVOID createData = nullptr;
    ULONG templateId = 0;

    // Controls
    CtlKind ctl = CtlKind::Text;
    std::vector<std::string> items;  // spin button value array
    SHORT limit = 0;
};

Window *find(HWND hwnd);
HWND create(WinKind kind, HWND parent, HWND owner, ULONG id, PFNWP proc);
void destroyTree(HWND hwnd);
std::vector<HWND> children(HWND parent);
HWND frameOf(HWND hwnd);  // the top-level window a window lives in

// The palette of the 16 text colours, index = PC colour number.
extern const QRgb palette16[16];
int colorIndex(LONG clr);  // a CLR_* value to a palette index

// Drawing surfaces: a client's image, resized with its widget.
QImage *surface(HWND hwnd);
void surfaceChanged(HWND hwnd, const QRect &qtRect);  // schedule a repaint of that part
void resizeSurface(HWND hwnd, int w, int h);
void scrollSurface(Window *w, int dy);  // whole picture up by dy rows (down if negative)

// Presentation spaces on windows (WinGetPS, WinBeginPaint) are made by the
// drawing code: it draws into surface(hwnd) and reports changes.
HPS createWindowPS(HWND hwnd);
void destroyPS(HPS hps);

// Queue internals used by the Qt event handlers.
void postInput(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
void pumpQt();  // dispatch what Qt has waiting, without blocking
// Sleeps ms while Qt keeps painting and answering the desktop; input only
// queues up, nothing of our queue is dispatched.
void sleepAwake(int ms);
void markInvalid(HWND hwnd);
void markValid(HWND hwnd);
void dropWindowMessages(HWND hwnd);  // a window goes: its messages and timers too

// Screen geometry in PM coordinates (origin bottom left).
int screenHeight();
int screenWidth();

}  // namespace plat

// What the test seam has queued (platform/pmtest.cpp).
namespace plat::seam {
bool takeMessageBoxAnswer(ULONG *mbid);
bool takeFileDlgAnswer(std::vector<std::string> *paths);
void dialogInitialized(HWND dlg, ULONG templateId);  // runs a waiting onDialog hook
}  // namespace plat::seam
