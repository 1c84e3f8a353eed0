// Dialogs built from templates, and the nested message loop that runs modal
// dialogs, message boxes and the file dialog while timers and other windows
// keep working.
#include "platform/dialog.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

namespace {

using plat::Window;
using plat::WinKind;

// Each template dialog is a window record paired with a Qt widget, and the two meet only through
// messages: the widget turns Escape, closing and activation into posted messages, and the dialog
// procedure decides what they mean. Loading builds the pair, sends WM_INITDLG and shows the
// widget; processing runs the nested loop until the record is marked dismissed. Dismissing only
// marks, stores the result and hides, so the controls can still be read until the window is
// destroyed. Since any dispatched message may destroy a window, handles are looked up again after
// each such point.
class DialogWidget : public QWidget {
public:
    explicit DialogWidget(HWND dlg) : dlg_(dlg) {}

protected:
    void keyPressEvent(QKeyEvent *e) override
    {
        switch (e->key()) {
        case Qt::Key_Escape:
            plat::postInput(dlg_, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // The focused push button, else the default one.
            if (auto *b = qobject_cast<QPushButton *>(focusWidget()))
                b->click();
            else if (QPushButton *d = defaultButton())
                d->click();
            return;
        default:
            QWidget::keyPressEvent(e);
        }
    }
    void closeEvent(QCloseEvent *e) override
    {
        // Closing is the dialog procedure's decision (WinDefDlgProc: cancel).
        e->ignore();
        plat::postInput(dlg_, WM_CLOSE, nullptr, nullptr);
    }
    void changeEvent(QEvent *e) override
    {
        if (e->type() == QEvent::ActivationChange)
            plat::postInput(dlg_, WM_ACTIVATE, MPFROMSHORT(isActiveWindow() ? TRUE : FALSE),
                            MPFROMHWND(dlg_));
        QWidget::changeEvent(e);
    }

private:
    // Takes the first match in child order, or null. The cast is unchecked, so createControls must
    // give every DefPushButton control a QPushButton widget.
    QPushButton *defaultButton() const
    {
        for (HWND c : plat::children(dlg_)) {
            Window *w = plat::find(c);
            if (w->kind == WinKind::Control && w->ctl == CtlKind::DefPushButton && w->widget)
                return static_cast<QPushButton *>(w->widget.data());
        }
        return nullptr;
    }
    HWND dlg_;
};

// Centred over the owner's window when that is shown, else on the screen.
void place(QWidget *dw, QWidget *over)
{
    QRect area = over && over->isVisible() ? over->frameGeometry()
                 : QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                    : QRect(0, 0, 1024, 768);
    // In the 1024 by 768 fallback the centre is (511, 383), so a 400 by 300 dialog goes to (311,
    // 233). One 1200 wide would start at -89; the clamp to 0 keeps its left edge and title in
    // view.
    QPoint p = area.center() - QPoint(dw->width() / 2, dw->height() / 2);
    dw->move(std::max(p.x(), 0), std::max(p.y(), 0));
}

HWND firstTabStop(HWND dlg)
{
    for (HWND c : plat::children(dlg)) {
        Window *w = plat::find(c);
        if (w->kind == WinKind::Control && (w->style & WS_TABSTOP) && w->widget && w->widget->isEnabled())
            return c;
    }
    return 0;
}

}  // namespace

namespace plat {

QWidget *ownerWidget(HWND owner)
{
    Window *f = find(frameOf(owner));
    return f && f->widget ? f->widget.data() : nullptr;
}

bool runModalLoop(HWND owner, const std::function<bool()> &done)
{
    // The owner is disabled as on PM; our dialogs are not Qt children of
    // their owners, so this leaves the dialog itself enabled.
    HWND ownerFrame = frameOf(owner);
    // Only a loop that disabled the owner enables it again. A second modal loop on the same owner
    // finds it already disabled and leaves that to the outer one.
    bool disabled = ownerFrame && WinIsWindowEnabled(ownerFrame);
    if (disabled)
        WinEnableWindow(ownerFrame, FALSE);
    bool quit = false;
    QMSG m;
    while (!done()) {
        // Peeking without removing lets WM_QUIT be seen yet stay queued, so each enclosing loop
        // finds it too and ends in turn.
        if (!WinPeekMsg(1, &m, 0, 0, 0, PM_NOREMOVE)) {
            // The condition is tested again after every wait, because it can become true without a
            // queued message, as when Qt signals that the file dialog has finished.
            PlatWaitInput(-1, 50);
            continue;
        }
        if (m.msg == WM_QUIT) {
            quit = true;
            break;
        }
        if (WinGetMsg(1, &m, 0, 0, 0))
            WinDispatchMsg(1, &m);
    }
    // The owner may have been destroyed by a message dispatched above, so its handle is looked up
    // again before it is enabled and activated.
    if (disabled && find(ownerFrame)) {
        WinEnableWindow(ownerFrame, TRUE);
        if (QWidget *w = ownerWidget(ownerFrame); w && w->isVisible())
            w->activateWindow();
    }
    return !quit;
}

}  // namespace plat

// Returns 0 for an unknown template or a null procedure, and also when the dialog is destroyed
// while it initialises.
HWND WinLoadDlg(HWND parent, HWND owner, PFNWP proc, HMODULE, ULONG id, PVOID create)
{
    const DialogRes *res = ResFindDialog(id);
    if (!res || !proc)
        return 0;
    HWND dlg = plat::create(WinKind::Dialog, parent ? parent : HWND_DESKTOP, owner, id, proc);
    Window *w = plat::find(dlg);
    w->templateId = id;
    w->createData = create;
    w->text = res->title ? res->title : "";
    if (!(res->flags & DLG_NOTITLE))
        plat::find(plat::create(WinKind::TitleBar, dlg, dlg, FID_TITLEBAR, WinDefWindowProc))->text = w->text;

    // A top-level window of its own: as a Qt child of its owner it would be
    // disabled with the owner while it runs modally.
    auto *dw = new DialogWidget(dlg);
    w->widget = dw;
    Qt::WindowFlags flags = Qt::Dialog;
    if (res->flags & DLG_NOTITLE)
        flags |= Qt::FramelessWindowHint;
    else
        flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
    dw->setWindowFlags(flags);
    dw->setWindowTitle(QString::fromLatin1(w->text.c_str()));
    QFontMetrics fm(dw->font());
    // Four horizontal units make one average character width and eight vertical units one font
    // height. With a 7 by 16 font, a 200 by 100 template becomes 350 by 200 pixels. Multiplying
    // first keeps the integer division from losing more than a fraction of a pixel.
    dw->setFixedSize(res->cx * fm.averageCharWidth() / 4, res->cy * fm.height() / 8);
    plat::createControls(dlg, dw, *res, fm);
    QWidget *over = plat::ownerWidget(owner);
    place(dw, over);
    if (over && over->windowHandle()) {
        // Asking for the id forces the native window into being; until then windowHandle() would
        // be null.
        dw->winId();
        dw->windowHandle()->setTransientParent(over->windowHandle());
    }

    HWND focus = firstTabStop(dlg);
    // Sent once the controls exist, so the procedure can fill them in. A nonzero answer means it
    // has set the focus itself, and the first tab stop is then left alone.
    MRESULT focusSet = WinSendMsg(dlg, WM_INITDLG, MPFROMHWND(focus), create);
    if (!plat::find(dlg))
        return 0;
    plat::seam::dialogInitialized(dlg, id);
    w = plat::find(dlg);
    if (!w)
        return 0;
    // A procedure may dismiss the dialog during WM_INITDLG. It then stays hidden, but the handle
    // is still returned and WinProcessDlg yields the stored result at once.
    if (!w->dismissed && w->widget) {
        w->widget->show();
        Window *f = plat::find(focus);
        if (!focusSet && f && f->widget)
            f->widget->setFocus();
    }
    return dlg;
}

ULONG WinProcessDlg(HWND dlg)
{
    Window *w = plat::find(dlg);
    if (!w || w->kind != WinKind::Dialog)
        return DID_ERROR;
    if (!w->dismissed && w->widget && !w->widget->isVisible())
        w->widget->show();
    // The test captures the handle, not the record pointer, which would dangle if the dialog were
    // destroyed inside the loop. A vanished dialog also ends the loop, and DID_ERROR is returned
    // below.
    plat::runModalLoop(w->owner, [dlg] {
        Window *d = plat::find(dlg);
        return !d || d->dismissed;
    });
    w = plat::find(dlg);
    if (!w)
        return DID_ERROR;
    if (!w->dismissed)  // WM_QUIT waits: the dialog ends as cancelled
        WinDismissDlg(dlg, DID_CANCEL);
    return w->result;
}

ULONG WinDlgBox(HWND parent, HWND owner, PFNWP proc, HMODULE mod, ULONG id, PVOID create)
{
    HWND dlg = WinLoadDlg(parent, owner, proc, mod, id, create);
    if (!dlg)
        return DID_ERROR;
    ULONG result = WinProcessDlg(dlg);
    // The result lives in the window record, so it has to be copied out before this call.
    WinDestroyWindow(dlg);
    return result;
}

BOOL WinDismissDlg(HWND dlg, ULONG result)
{
    Window *w = plat::find(dlg);
    if (!w || w->kind != WinKind::Dialog)
        return FALSE;
    // The loop notices the mark at its next test, after the current handler has returned.
    // Dismissing again replaces the earlier result.
    w->dismissed = true;
    w->result = result;
    if (w->widget)
        w->widget->hide();
    return TRUE;
}

MRESULT WinDefDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM)
{
    switch (msg) {
    case WM_COMMAND:
        // The command id becomes the dialog's result, so a button the procedure does not handle
        // itself closes the dialog with that button's id.
        WinDismissDlg(hwnd, SHORT1FROMMP(mp1));
        return nullptr;
    case WM_CLOSE:
        // Closing goes round again as a cancel command, which gives the dialog procedure the
        // chance to handle it before the default dismisses.
        WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
        return nullptr;
    default:
        return nullptr;
    }
}

namespace {

// A control by id, or the dialog itself when the id is its own.
HWND dlgItem(HWND dlg, ULONG id)
{
    if (HWND c = WinWindowFromID(dlg, id))
        return c;
    Window *w = plat::find(dlg);
    return w && w->id == id ? dlg : 0;
}

}  // namespace

BOOL WinSetDlgItemText(HWND dlg, ULONG id, PCSZ text)
{
    return WinSetWindowText(dlgItem(dlg, id), text);
}

ULONG WinQueryDlgItemText(HWND dlg, ULONG id, LONG cch, PSZ buffer)
{
    HWND c = dlgItem(dlg, id);
    // An unknown id leaves an empty string in the buffer instead of whatever it held before.
    if (!c && buffer && cch > 0)
        buffer[0] = 0;
    return (ULONG)WinQueryWindowText(c, cch, buffer);
}

MRESULT WinSendDlgItemMsg(HWND dlg, ULONG id, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    // Looks among the children only; unlike the text functions above, it does not accept the
    // dialog's own id.
    return WinSendMsg(WinWindowFromID(dlg, id), msg, mp1, mp2);
}

USHORT WinCheckButton(HWND dlg, ULONG id, USHORT state)
{
    return SHORT1FROMMR(WinSendDlgItemMsg(dlg, id, BM_SETCHECK, MPFROMSHORT(state), nullptr));
}

USHORT WinQueryButtonCheckstate(HWND dlg, ULONG id)
{
    return SHORT1FROMMR(WinSendDlgItemMsg(dlg, id, BM_QUERYCHECK, nullptr, nullptr));
}
