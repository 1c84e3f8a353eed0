// The window table and the standard frame: title bar, menu bar, client,
// icon and accelerators, shown by Qt widgets.  Positions are in PM
// coordinates: origin at the bottom left of the screen.
#include "platform/frame.h"
#include "platform/internal.h"
#include "platform/keys.h"
#include "platform/pmtest.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <chrono>

#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace {

// Handles count up from here, so 0 and other small values never name a table entry and find
// answers null for them.
constexpr HWND kFirstHandle = 0x100;
// Slots are emptied on destruction but never removed, so a handle keeps its index for good and is
// not given out twice. A stale handle finds null, not some newer window.
std::vector<std::unique_ptr<plat::Window>> table;  // index = handle - kFirstHandle

struct WindowClass {
    PFNWP proc;
    ULONG style;
};
// Keyed by class name. A window copies the procedure and style when it is created, so registering
// a name again affects later windows only.
std::map<std::string, WindowClass> classes;

MRESULT frameProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT titleProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

}  // namespace

namespace plat {

// The pointer stays good while the table grows, because the vector moves the unique_ptrs and not
// the windows. It dies when destroyTree empties the slot, so look the handle up again after
// sending a message that may destroy the window.
Window *find(HWND hwnd)
{
    if (hwnd < kFirstHandle)
        return nullptr;
    size_t i = hwnd - kFirstHandle;
    return i < table.size() ? table[i].get() : nullptr;
}

HWND create(WinKind kind, HWND parent, HWND owner, ULONG id, PFNWP proc)
{
    auto w = std::make_unique<Window>();
    // The handle comes from the size before the push: with two slots in use, the new window gets
    // 0x102 and lands at index 2. The two steps must stay paired.
    w->hwnd = kFirstHandle + (HWND)table.size();
    w->kind = kind;
    w->parent = parent;
    w->owner = owner;
    w->id = id;
    w->proc = proc;
    table.push_back(std::move(w));
    return table.back()->hwnd;
}

// Returns a copy of the handles in creation order, direct children only. Callers can therefore
// create or destroy windows while they walk the result.
std::vector<HWND> children(HWND parent)
{
    std::vector<HWND> out;
    for (auto &w : table)
        if (w && w->parent == parent)
            out.push_back(w->hwnd);
    return out;
}

// Climbs the parent chain, starting with the window itself, so a frame or dialog answers with its
// own handle. Gives 0 when the chain ends first.
HWND frameOf(HWND hwnd)
{
    Window *w = find(hwnd);
    while (w && w->kind != WinKind::Frame && w->kind != WinKind::Dialog)
        w = find(w->parent);
    return w ? w->hwnd : 0;
}

void destroyTree(HWND hwnd)
{
    Window *w = find(hwnd);
    if (!w || w->destroying)
        return;
    // Set before any message goes out: a WM_DESTROY handler that destroys the same window again
    // returns at the check above instead of recursing.
    w->destroying = true;
    // The window hears of its end first, then its children, as on PM.
    WinSendMsg(hwnd, WM_DESTROY, nullptr, nullptr);
    for (HWND c : children(hwnd))
        destroyTree(c);
    // Windows it owns (modeless dialogs) go with it.  Handles first: a
    // destroy handler may create windows and so grow the table.
    std::vector<HWND> owned;
    for (auto &o : table)
        if (o && o->owner == hwnd && !o->destroying && o->kind == WinKind::Dialog)
            owned.push_back(o->hwnd);
    for (HWND o : owned)
        destroyTree(o);
    dropWindowMessages(hwnd);
    // The slot is still filled here, since the destroying flag keeps nested calls from emptying
    // it.
    w = find(hwnd);
    // Only top-level widgets are deleted by hand. A client widget is a Qt child of its frame
    // widget and goes with it.
    if (w->widget && (w->kind == WinKind::Frame || w->kind == WinKind::Dialog))
        delete w->widget.data();
    table[hwnd - kFirstHandle].reset();
}

QImage *surface(HWND hwnd)
{
    Window *w = find(hwnd);
    return (w && !w->surface.isNull()) ? &w->surface : nullptr;
}

// Changes reach the screen at once after a quiet spell, and at a steady
// pace while output streams: a budget of a few frames refills at one per
// streaming interval, and no two frames come closer than the display's.
// Typing into an echoing host is shown as it happens; a stream costs no
// more frames than the 100 ms tick drew.
constexpr auto kFrame = std::chrono::milliseconds(16);
constexpr auto kStreamFrame = std::chrono::milliseconds(100);
constexpr double kFrameBudget = 3;
// Holds each window with a non-null dirty rectangle once. Handles rather than pointers, so a
// window destroyed before the next frame is simply skipped.
std::vector<HWND> dirtyWindows;
std::chrono::steady_clock::time_point lastShown, lastRefill;
double frames = kFrameBudget;

// Adds the time since the last refill as a fraction of a streaming interval: 50 ms gives half a
// frame. The cap keeps a long pause from saving up more than three.
void refillFrames()
{
    auto now = std::chrono::steady_clock::now();
    frames = std::min(kFrameBudget, frames + std::chrono::duration<double>(now - lastRefill) / kStreamFrame);
    lastRefill = now;
}

// Runs from the timer in surfaceChanged and spends one frame for all dirty windows together,
// however many there are.
void showChanges()
{
    refillFrames();
    frames -= 1;
    lastShown = std::chrono::steady_clock::now();
    for (HWND h : dirtyWindows) {
        Window *w = find(h);
        if (w && w->widget)
            w->widget->repaint(w->dirty);  // painted and flushed now, not at the next pass of the loop
        // A null rectangle marks the window as unlisted, so the next change puts it back on the
        // list.
        if (w)
            w->dirty = QRect();
    }
    dirtyWindows.clear();
}

// Merges the change into the window's dirty rectangle and makes sure the timer runs. Nothing is
// drawn here, so many small changes before the timer fires cost one repaint.
void surfaceChanged(HWND hwnd, const QRect &r)
{
    Window *w = find(hwnd);
    if (!w || !w->widget || r.isEmpty())
        return;
    // One timer serves all windows. It is made on first use, when a widget and thus the
    // application already exist.
    static QTimer *frame = [] {
        auto *t = new QTimer;
        t->setSingleShot(true);
        t->setTimerType(Qt::PreciseTimer);
        QObject::connect(t, &QTimer::timeout, showChanges);
        return t;
    }();
    if (w->dirty.isNull())
        dirtyWindows.push_back(hwnd);
    w->dirty |= r;
    // A running timer is left alone. Restarting it on each change would let a steady stream push
    // the repaint back for ever.
    if (!frame->isActive()) {
        refillFrames();
        auto spacing = kFrame - (std::chrono::steady_clock::now() - lastShown);
        // Waits until the budget holds a whole frame again: with 0.4 left, 0.6 is missing and the
        // wait is 60 ms.
        auto budget = frames >= 1 ? std::chrono::steady_clock::duration(0)
                                  : std::chrono::duration_cast<std::chrono::steady_clock::duration>((1 - frames) * kStreamFrame);
        // The longer of the two waits counts, and neither may be negative. If the last frame was 5
        // ms ago, spacing asks for 11 ms, but a budget wait of 60 ms wins. Rounding up keeps the
        // timer from being set short of the due time.
        frame->start(std::chrono::ceil<std::chrono::milliseconds>(std::max({spacing, budget, decltype(spacing)(0)})));
    }
}

// A surface is a view into a store several screens tall: scrolling up moves
// the view down the store, and only when it reaches the end is the picture
// copied back to the top, so a scroll costs a strip, not the whole picture.
constexpr int kStoreScreens = 4;

// Points the surface at row top of the store without copying pixels. The image does not own its
// memory, so the store must not be reallocated without a new view. The size is taken from the
// present surface.
void setView(Window *w, int top)
{
    int cx = w->surface.width(), cy = w->surface.height();
    // QImage rows are padded to four bytes: a width of 641 takes 644. The same formula is used
    // wherever the store is addressed, and all of them must agree.
    int bpl = (cx + 3) & ~3;
    w->viewTop = top;
    w->surface = QImage(w->store.data() + (size_t)top * bpl, cx, cy, bpl, QImage::Format_Indexed8);
    // The image is new each time and starts without colours, so the palette has to be set again.
    w->surface.setColorTable(QList<QRgb>(palette16, palette16 + 16));
}

// Makes a blank store and marks the window for painting. The old picture is not kept.
void resizeSurface(HWND hwnd, int cx, int cy)
{
    Window *w = find(hwnd);
    cx = std::max(cx, 1);
    cy = std::max(cy, 1);
    // An unchanged size keeps the picture, so the resize event that follows an explicit call for
    // the same size does no harm.
    if (!w || (w->surface.width() == cx && w->surface.height() == cy))
        return;
    int bpl = (cx + 3) & ~3;
    w->store.assign((size_t)bpl * cy * kStoreScreens, 0);
    // setView reads the size from the surface, so an image of the new size must be in place before
    // it is called.
    w->surface = QImage(w->store.data(), cx, cy, bpl, QImage::Format_Indexed8);
    setView(w, 0);
    markInvalid(hwnd);
}

// Moves a whole surface's picture up by dy rows (down for negative dy).
void scrollSurface(Window *w, int dy)
{
    int cx = w->surface.width(), cy = w->surface.height();
    int bpl = (cx + 3) & ~3;
    int storeRows = cy * kStoreScreens;
    // Nothing of the old picture stays in view, so clearing is enough. This also keeps the row
    // counts below from going negative.
    if (dy >= cy || -dy >= cy) {
        memset(w->surface.bits(), 0, (size_t)bpl * cy);
        return;
    }
    if (dy > 0) {
        // With 400 rows the store has 1600. At viewTop 1190 a scroll by 16 would end at row 1606,
        // so the 384 rows that stay visible are copied to the top and the view restarts at 0.
        if (w->viewTop + dy + cy > storeRows) {
            memmove(w->store.data(), w->store.data() + (size_t)(w->viewTop + dy) * bpl,
                    (size_t)(cy - dy) * bpl);
            setView(w, 0);
        } else {
            setView(w, w->viewTop + dy);
        }
        // Must follow setView, as it clears the bottom strip of the new view. The store may still
        // hold rows of an earlier picture there.
        memset(w->surface.scanLine(cy - dy), 0, (size_t)dy * bpl);
    } else {
        uchar *top = w->surface.bits();
        // Moving down copies within the view and leaves viewTop alone. Source and target overlap,
        // hence memmove. The freed rows at the top are cleared after the copy, which still needs
        // them.
        memmove(top + (size_t)(-dy) * bpl, top, (size_t)(cy + dy) * bpl);
        memset(top, 0, (size_t)(-dy) * bpl);
    }
}

int screenWidth()
{
    QScreen *s = QGuiApplication::primaryScreen();
    return s ? s->geometry().width() : 1024;
}

int screenHeight()
{
    QScreen *s = QGuiApplication::primaryScreen();
    return s ? s->geometry().height() : 768;
}

// ---- the client widget ----------------------------------------------------

ClientWidget::ClientWidget(HWND hwnd, QWidget *parent) : QWidget(parent), hwnd_(hwnd)
{
    setFocusPolicy(Qt::StrongFocus);
    // Qt does not clear the background first, which avoids flicker. paintEvent has to cover the
    // area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ClientWidget::paintEvent(QPaintEvent *e)
{
    if (plat::Window *w = plat::find(hwnd_))
        ++w->screenPaints;
    QPainter p(this);
    QImage *img = surface(hwnd_);
    if (!img) {
        p.fillRect(e->rect(), Qt::black);
        return;
    }
    // Clipped to the image, since copying beyond its edges would yield filler pixels.
    QRect r = e->rect() & img->rect();
    p.drawImage(r.topLeft(), img->copy(r));
}

void ClientWidget::resizeEvent(QResizeEvent *)
{
    resizeSurface(hwnd_, width(), height());
}

void ClientWidget::keyPressEvent(QKeyEvent *e)
{
    keyEvent(e);
}

void ClientWidget::keyReleaseEvent(QKeyEvent *e)
{
    keyEvent(e);
}

bool ClientWidget::focusNextPrevChild(bool)
{
    return false;  // Tab is a key the terminal sends
}

// Turns a Qt key into either a command or a character message for the client. Both are posted, so
// the program handles them from its message queue and not inside the Qt event.
void ClientWidget::keyEvent(QKeyEvent *e)
{
    KeyMsg k;
    if (!translateKey(e, &k))
        return;
    HWND frame = frameOf(hwnd_);
    // The enclosing window may be a dialog, which has no accelerators. The cast then gives null
    // and the key goes on as WM_CHAR.
    FrameWidget *f = frame ? dynamic_cast<FrameWidget *>(plat::find(frame)->widget.data()) : nullptr;
    // Only presses are looked up. The release of an accelerator key is still posted as WM_CHAR
    // with KC_KEYUP.
    if (f && !(k.flags & KC_KEYUP)) {
        ULONG cmd = f->accelerator(k);
        if (cmd) {
            postInput(hwnd_, WM_COMMAND, MPFROMSHORT(cmd), MPFROM2SHORT(CMDSRC_ACCELERATOR, 0));
            return;
        }
    }
    postInput(hwnd_, WM_CHAR, k.mp1(), k.mp2());
}

// ---- the frame widget -----------------------------------------------------

FrameWidget::FrameWidget(HWND frame) : frame_(frame)
{
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
}

void FrameWidget::closeEvent(QCloseEvent *e)
{
    // Closing is the program's decision: it hears WM_CLOSE and posts WM_QUIT.
    e->ignore();
    HWND client = WinWindowFromID(frame_, FID_CLIENT);
    postInput(client ? client : frame_, WM_CLOSE, nullptr, nullptr);
}

// Returns the command of the first matching entry, or 0 for none, so a table entry needs a
// non-zero command to have an effect.
ULONG FrameWidget::accelerator(const KeyMsg &k) const
{
    if (!accel_)
        return 0;
    for (const AccelRes &a : *accel_) {
        bool shift = k.flags & KC_SHIFT, ctrl = k.flags & KC_CTRL, alt = k.flags & KC_ALT;
        // Modifiers must match exactly in both directions: an entry for Ctrl+C does not fire on
        // Ctrl+Shift+C.
        if (bool(a.fs & AF_SHIFT) != shift || bool(a.fs & AF_CONTROL) != ctrl ||
            bool(a.fs & AF_ALT) != alt)
            continue;
        if ((a.fs & AF_VIRTUALKEY) && (k.flags & KC_VIRTUALKEY) && k.vkey == a.key)
            return a.cmd;
        // The typed character is lowered because the table holds lower-case keys: with Shift, 'C'
        // (0x43) becomes 'c' (0x63).
        if ((a.fs & AF_CHAR) && !(k.flags & KC_VIRTUALKEY) &&
            (USHORT)tolower(k.ch & 0xff) == a.key)
            return a.cmd;
    }
    return 0;
}

}  // namespace plat

namespace {

// Hands WM_CLOSE to the client so that its procedure decides. Without a client the default
// procedure posts WM_QUIT.
MRESULT frameProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_CLOSE) {
        HWND client = WinWindowFromID(hwnd, FID_CLIENT);
        if (client)
            return WinSendMsg(client, WM_CLOSE, mp1, mp2);
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Frame extents outside the client: the menu bar, and the window manager's
// decorations once they are known.
QMargins frameMargins(plat::FrameWidget *f)
{
    QRect outer = f->frameGeometry(), inner = f->geometry();
    int menu = f->menuHeight();
    // The menu bar lies inside the widget's own geometry, so its height is added to the top. With
    // a 30 pel title bar and a 22 pel menu the top margin is 52.
    return QMargins(inner.left() - outer.left(), inner.top() - outer.top() + menu,
                    outer.right() - inner.right(), outer.bottom() - inner.bottom());
}

}  // namespace

BOOL WinRegisterClass(HAB, PCSZ className, PFNWP proc, ULONG style, ULONG)
{
    if (!className || !proc)
        return FALSE;
    classes[className] = WindowClass{proc, style};
    return TRUE;
}

// Builds the window entries first, then the widgets, then sends WM_CREATE and shows the frame. A
// client class that is not registered still yields a frame, with a client handle of 0.
HWND WinCreateStdWindow(HWND, ULONG frameStyle, ULONG *frameFlags, PCSZ clientClass, PCSZ title,
                        ULONG, HMODULE, ULONG id, HWND *clientOut)
{
    ULONG fcf = frameFlags ? *frameFlags : 0;
    HWND frame = plat::create(plat::WinKind::Frame, HWND_DESKTOP, 0, id, frameProc);
    auto *fw = new plat::FrameWidget(frame);
    plat::Window *fr = plat::find(frame);
    fr->widget = fw;
    fr->style = frameStyle;
    fr->text = title ? title : "";
    fw->setWindowTitle(QString::fromUtf8(fr->text.c_str()));

    if (fcf & FCF_TITLEBAR) {
        HWND t = plat::create(plat::WinKind::TitleBar, frame, frame, FID_TITLEBAR, titleProc);
        plat::find(t)->text = fr->text;
    }
    if (fcf & FCF_ICON) {
        if (const char *const *xpm = ResFindImage("icon"))
            fw->setWindowIcon(QIcon(QPixmap(xpm)));
    }
    if (fcf & FCF_ACCELTABLE)
        fw->setAccelerators(ResFindAccel(id));
    HWND client = 0;
    if (clientClass) {
        auto it = classes.find(clientClass);
        if (it != classes.end()) {
            client = plat::create(plat::WinKind::Client, frame, frame, FID_CLIENT, it->second.proc);
            plat::find(client)->classStyle = it->second.style;
        }
    }
    // Comes after the client entry, whose handle it passes on, and before setClient, which places
    // a menu bar only if the frame has one by then.
    if (fcf & FCF_MENU)
        plat::buildMenuBar(frame, client ? client : frame, id, fw);
    if (client) {
        auto *cw = new plat::ClientWidget(client, fw);
        plat::find(client)->widget = cw;
        fw->setClient(cw);
        // Gives the client a surface before WM_CREATE, so its handler can already ask for the size
        // and draw.
        plat::resizeSurface(client, 640, 400);
        cw->setFixedSize(640, 400);
    }
    // Filled before WM_CREATE is sent, so the caller's variable is valid while the handler runs.
    if (clientOut)
        *clientOut = client;
    if (client)
        WinSendMsg(client, WM_CREATE, nullptr, nullptr);
    if (frameStyle & WS_VISIBLE) {
        fw->show();
        if (client)
            plat::find(client)->widget->setFocus();
    }
    return frame;
}

BOOL WinDestroyWindow(HWND hwnd)
{
    if (!plat::find(hwnd))
        return FALSE;
    plat::destroyTree(hwnd);
    return TRUE;
}

BOOL WinIsWindow(HAB, HWND hwnd)
{
    return plat::find(hwnd) != nullptr;
}

MRESULT WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM, MPARAM)
{
    switch (msg) {
    case WM_CLOSE:
        WinPostMsg(0, WM_QUIT, nullptr, nullptr);
        return nullptr;
    case WM_PAINT: {
        // An empty paint still goes through WinBeginPaint, which marks the window valid. Otherwise
        // the request would stay open.
        HPS hps = WinBeginPaint(hwnd, 0, nullptr);
        WinEndPaint(hps);
        return nullptr;
    }
    default:
        return nullptr;
    }
}

BOOL WinSetWindowText(HWND hwnd, PCSZ text)
{
    plat::Window *w = plat::find(hwnd);
    if (!w)
        return FALSE;
    w->text = text ? text : "";
    QString qs = QString::fromLatin1(w->text.c_str());
    // A title bar's text belongs to its frame. frameOf leads from any of the three to the window
    // whose title is shown, and its stored text is kept in step.
    if (w->kind == plat::WinKind::TitleBar || w->kind == plat::WinKind::Frame ||
        w->kind == plat::WinKind::Dialog) {
        plat::Window *f = plat::find(plat::frameOf(hwnd));
        if (f && f->widget)
            f->widget->setWindowTitle(qs);
        if (f)
            f->text = w->text;
        return TRUE;
    }
    if (w->kind == plat::WinKind::Control)
        return plat::setControlText(hwnd, w->text.c_str());
    return TRUE;
}

LONG WinQueryWindowText(HWND hwnd, LONG cch, PSZ buffer)
{
    plat::Window *w = plat::find(hwnd);
    if (!w || cch <= 0 || !buffer)
        return 0;
    std::string t = w->kind == plat::WinKind::Control ? plat::controlText(hwnd) : w->text;
    // One byte is kept for the terminator: cch 10 copies at most 9 characters. The result counts
    // the characters without it.
    size_t n = std::min(t.size(), (size_t)cch - 1);
    memcpy(buffer, t.data(), n);
    buffer[n] = 0;
    return (LONG)n;
}

HWND WinQueryWindow(HWND hwnd, LONG cmd)
{
    plat::Window *w = plat::find(hwnd);
    if (!w)
        return 0;
    if (cmd == QW_PARENT)
        return w->parent;
    if (cmd == QW_OWNER)
        return w->owner;
    return 0;
}

// Looks at direct children only and returns the first in creation order when ids repeat.
HWND WinWindowFromID(HWND parent, ULONG id)
{
    for (HWND c : plat::children(parent))
        if (plat::find(c)->id == id)
            return c;
    return 0;
}

BOOL WinQueryWindowPos(HWND hwnd, SWP *swp)
{
    plat::Window *w = plat::find(hwnd);
    if (!w || !w->widget || !swp)
        return FALSE;
    QWidget *wd = w->widget;
    *swp = SWP{};
    swp->hwnd = hwnd;
    if (wd->isWindow()) {
        QRect r = wd->frameGeometry();
        swp->x = r.x();
        // Qt measures from the top to the upper edge, PM from the bottom to the lower one. On a
        // 768 row screen, a window at y 100 that is 300 high sits at PM y 368.
        swp->y = plat::screenHeight() - (r.y() + r.height());
        swp->cx = r.width();
        swp->cy = r.height();
    } else {
        QRect r = wd->geometry();
        int ph = wd->parentWidget() ? wd->parentWidget()->height() : 0;
        swp->x = r.x();
        swp->y = ph - (r.y() + r.height());
        swp->cx = r.width();
        swp->cy = r.height();
    }
    return TRUE;
}

// For a frame, cx and cy are outer sizes, as WinQueryWindowPos reports them. The size is applied
// before the position, because the PM origin is the lower edge and Qt's y depends on the height.
BOOL WinSetWindowPos(HWND hwnd, HWND, LONG x, LONG y, LONG cx, LONG cy, ULONG fl)
{
    plat::Window *w = plat::find(hwnd);
    if (!w || !w->widget)
        return FALSE;
    QWidget *wd = w->widget;
    if (auto *f = dynamic_cast<plat::FrameWidget *>(wd)) {
        QMargins m = frameMargins(f);
        if (fl & SWP_SIZE) {
            // Takes off decorations and menu bar: with side margins of 4 each, a width of 648
            // leaves a client of 640.
            int ccx = cx - m.left() - m.right(), ccy = cy - m.top() - m.bottom();
            f->setClientSize(std::max(ccx, 1), std::max(ccy, 1));
            HWND client = WinWindowFromID(hwnd, FID_CLIENT);
            // Sent after setClientSize has resized the surface, so the handler finds the new size
            // in place.
            if (client)
                WinSendMsg(client, WM_SIZE, nullptr, MPFROM2SHORT(ccx, ccy));
        }
        if (fl & SWP_MOVE) {
            // The requested height is used when sizing, so the lower edge lands on y whatever
            // height Qt reports at this moment.
            int h = (fl & SWP_SIZE) ? cy : f->frameGeometry().height();
            f->move(x, plat::screenHeight() - y - h);
        }
    } else if (wd->isWindow()) {
        if (fl & SWP_SIZE)
            wd->resize(cx, cy);
        if (fl & SWP_MOVE) {
            int h = (fl & SWP_SIZE) ? cy : wd->frameGeometry().height();
            wd->move(x, plat::screenHeight() - y - h);
        }
    } else {
        int ph = wd->parentWidget() ? wd->parentWidget()->height() : 0;
        if (fl & SWP_SIZE)
            wd->resize(cx, cy);
        if (fl & SWP_MOVE)
            wd->move(x, ph - y - wd->height());
    }
    if (fl & SWP_SHOW)
        wd->show();
    if (fl & SWP_HIDE)
        wd->hide();
    if (fl & SWP_ACTIVATE) {
        wd->raise();
        wd->activateWindow();
    }
    return TRUE;
}

BOOL WinQueryWindowRect(HWND hwnd, RECTL *rcl)
{
    plat::Window *w = plat::find(hwnd);
    if (!w || !rcl)
        return FALSE;
    int cx = 0, cy = 0;
    // The surface is preferred over the widget because drawing happens in its pixels.
    if (!w->surface.isNull()) {
        cx = w->surface.width();
        cy = w->surface.height();
    } else if (w->widget) {
        cx = w->widget->width();
        cy = w->widget->height();
    }
    *rcl = RECTL{0, 0, cx, cy};
    return TRUE;
}

BOOL WinCalcFrameRect(HWND frame, RECTL *rcl, BOOL fClient)
{
    plat::Window *w = plat::find(frame);
    auto *f = w ? dynamic_cast<plat::FrameWidget *>(w->widget.data()) : nullptr;
    if (!f || !rcl)
        return FALSE;
    QMargins m = frameMargins(f);
    int s = fClient ? 1 : -1;
    rcl->xLeft -= s * m.left();
    rcl->xRight += s * m.right();
    rcl->yBottom -= s * m.bottom();
    rcl->yTop += s * m.top();
    return TRUE;
}

LONG WinQuerySysValue(HWND, LONG index)
{
    if (index == SV_CXSCREEN)
        return plat::screenWidth();
    if (index == SV_CYSCREEN)
        return plat::screenHeight();
    return 0;
}

BOOL WinSetActiveWindow(HWND, HWND hwnd)
{
    plat::Window *w = plat::find(plat::frameOf(hwnd));
    if (!w || !w->widget)
        return FALSE;
    w->widget->raise();
    w->widget->activateWindow();
    return TRUE;
}

BOOL WinShowWindow(HWND hwnd, BOOL show)
{
    plat::Window *w = plat::find(hwnd);
    if (!w || !w->widget)
        return FALSE;
    w->widget->setVisible(show);
    return TRUE;
}

BOOL WinIsWindowVisible(HWND hwnd)
{
    plat::Window *w = plat::find(hwnd);
    return w && w->widget && w->widget->isVisible();
}

BOOL WinEnableWindow(HWND hwnd, BOOL enable)
{
    plat::Window *w = plat::find(hwnd);
    if (!w)
        return FALSE;
    if (w->widget)
        w->widget->setEnabled(enable);
    // The style bit is what WinIsWindowEnabled reads, so it is kept even for a window without a
    // widget.
    if (enable)
        w->style &= ~WS_DISABLED;
    else
        w->style |= WS_DISABLED;
    return TRUE;
}

BOOL WinIsWindowEnabled(HWND hwnd)
{
    plat::Window *w = plat::find(hwnd);
    return w && !(w->style & WS_DISABLED);
}

// The rectangle is ignored and the whole window is marked. A frame passes the request to its
// client, where the picture is.
BOOL WinInvalidateRect(HWND hwnd, const RECTL *, BOOL)
{
    plat::Window *w = plat::find(hwnd);
    if (!w)
        return FALSE;
    if (w->kind == plat::WinKind::Frame) {
        HWND client = WinWindowFromID(hwnd, FID_CLIENT);
        if (client)
            plat::markInvalid(client);
        return TRUE;
    }
    if (!w->surface.isNull())
        plat::markInvalid(hwnd);
    else if (w->widget)
        w->widget->update();
    return TRUE;
}

// Sends WM_PAINT directly, so the painting is done on return. The result tells whether the window
// exists, not whether it painted.
BOOL WinUpdateWindow(HWND hwnd)
{
    plat::Window *w = plat::find(hwnd);
    if (w && w->invalid)
        WinSendMsg(hwnd, WM_PAINT, nullptr, nullptr);
    return w != nullptr;
}

LONG WinScrollWindow(HWND hwnd, LONG dx, LONG dy, const RECTL *scroll, const RECTL *,
                     LONG, RECTL *, ULONG)
{
    plat::Window *w = plat::find(hwnd);
    QImage *img = plat::surface(hwnd);
    if (!img)
        return 0;
    int width = img->width(), h = img->height();
    bool whole = !scroll || (scroll->xLeft <= 0 && scroll->yBottom <= 0 &&
                             scroll->xRight >= width && scroll->yTop >= h);
    // The cheap path: a full-width vertical scroll can move the view instead of the pixels, and
    // scrollSurface clears the freed rows.
    if (whole && dx == 0) {
        plat::scrollSurface(w, dy);
        plat::surfaceChanged(hwnd, img->rect());
        return 1;
    }
    // A part of the picture: PM rectangle to Qt rows; positive dy moves up.
    QRect area = whole ? img->rect()
                       : QRect(scroll->xLeft, h - scroll->yTop, scroll->xRight - scroll->xLeft,
                               scroll->yTop - scroll->yBottom);
    area &= img->rect();
    if (area.isEmpty())
        return 0;
    // Source and target rows may overlap in either direction, so reading comes from a copy. Its
    // row 0 is the area's top row.
    QImage copy = img->copy(area);
    for (int y = 0; y < area.height(); ++y) {
        int ty = area.top() + y - dy;
        // Pixels that would leave the area are dropped. Rows and columns nothing moves into keep
        // their old contents on this path.
        if (ty < area.top() || ty > area.bottom())
            continue;
        const uchar *src = copy.constScanLine(y);
        uchar *dst = img->scanLine(ty);
        // The columns that stay inside after the shift: at width 640, dx -8 moves 8 to 639 to
        // column 0, and dx 8 moves 0 to 631 to column 8. One pixel is one byte.
        int x0 = std::max(0, (int)-dx), x1 = std::min(area.width(), area.width() - (int)dx);
        if (x1 > x0)
            memcpy(dst + area.left() + x0 + dx, src + x0, (size_t)(x1 - x0));
    }
    plat::surfaceChanged(hwnd, area);
    return 1;
}

HPS WinBeginPaint(HWND hwnd, HPS, RECTL *update)
{
    // Marked valid before drawing starts, so an invalidation made while painting is not lost.
    plat::markValid(hwnd);
    if (update)
        WinQueryWindowRect(hwnd, update);
    return plat::createWindowPS(hwnd);
}

BOOL WinEndPaint(HPS hps)
{
    plat::destroyPS(hps);
    return TRUE;
}

HPS WinGetPS(HWND hwnd)
{
    return plat::createWindowPS(hwnd);
}

BOOL WinReleasePS(HPS hps)
{
    plat::destroyPS(hps);
    return TRUE;
}

HPOINTER WinQuerySysPointer(HWND, LONG id, BOOL)
{
    // The id itself serves as the handle, which is why WinSetPointer can compare it with
    // SPTR_WAIT.
    return (HPOINTER)id;
}

BOOL WinSetPointer(HWND, HPOINTER ptr)
{
    // Qt stacks override cursors. The stack is emptied first, so repeated calls do not pile up and
    // one call with another pointer ends the wait cursor.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    if (ptr == SPTR_WAIT)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    return TRUE;
}

namespace plat {

void FrameWidget::setMenuBar(QMenuBar *m)
{
    menu_ = m;
}

void FrameWidget::setClient(QWidget *client)
{
    client_ = client;
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    // The frame takes its size from its contents, so it is resized through the client's fixed size
    // and not directly.
    layout_->setSizeConstraint(QLayout::SetFixedSize);
    if (menu_)
        layout_->setMenuBar(menu_);
    layout_->addWidget(client_);
}

void FrameWidget::setClientSize(int cx, int cy)
{
    if (client_)
        client_->setFixedSize(cx, cy);
    // Applies the new size now instead of at the next event pass, so a move that follows sees the
    // right frame.
    if (layout_)
        layout_->activate();
    // Qt holds back resize events for hidden widgets, so the surface is resized here and not left
    // to resizeEvent.
    resizeSurface(WinWindowFromID(frame_, FID_CLIENT), cx, cy);
}

int FrameWidget::menuHeight() const
{
    if (!menu_)
        return 0;
    int w = client_ ? client_->width() : width();
    // A menu bar wraps when the client is narrow, so its height depends on the width. The size
    // hint stands in when no such height is given.
    int h = menu_->heightForWidth(w);
    return h > 0 ? h : menu_->sizeHint().height();
}

}  // namespace plat

namespace pmtest {

void closeWindow(HWND hwnd)
{
    plat::Window *w = plat::find(plat::frameOf(hwnd));
    // For a frame this runs closeEvent, so the program gets WM_CLOSE just as when the user closes
    // the window.
    if (w && w->widget)
        w->widget->close();
}

std::string windowTitle(HWND hwnd)
{
    plat::Window *w = plat::find(plat::frameOf(hwnd));
    return (w && w->widget) ? w->widget->windowTitle().toStdString() : std::string();
}

}  // namespace pmtest
