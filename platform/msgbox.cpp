// Message boxes: our own small window, run in the nested message loop like a
// modal dialog; the test seam can answer them instead.
#include "platform/dialog.h"
#include "platform/pmtest.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <QWindow>

namespace {

// Shows a message box as a small Qt window and returns the MBID_ value of the answer.
// WinMessageBox records the call, returns a prepared test answer if there is one, and otherwise
// runs the modal loop until result() is nonzero. Buttons, keys and the close button only store a
// value in result_, so 0 means still open. The window goes away when box leaves scope in
// WinMessageBox.
class MessageBox : public QWidget {
public:
    MessageBox(const QString &text, const QString &title, ULONG style)
    {
        setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                       Qt::WindowCloseButtonHint);
        setWindowTitle(title);
        auto *body = new QHBoxLayout;
        if (QStyle::StandardPixmap icon; iconFor(style, &icon)) {
            auto *l = new QLabel(this);
            int size = QApplication::style()->pixelMetric(QStyle::PM_MessageBoxIconSize);
            l->setPixmap(QApplication::style()->standardIcon(icon).pixmap(size, size));
            body->addWidget(l, 0, Qt::AlignTop);
        }
        auto *t = new QLabel(text, this);
        // Keeps QLabel from reading text that looks like markup as rich text.
        t->setTextFormat(Qt::PlainText);
        body->addWidget(t, 1);

        auto *row = new QHBoxLayout;
        row->addStretch();
        // The low four bits choose the buttons and the next four the icon: 0x0044 is MB_YESNO with
        // MB_ICONHAND. Other button values, MB_OK among them, give a single OK, which is then also
        // the Escape answer.
        switch (style & 0x000f) {
        case MB_OKCANCEL:
            addButton(row, "OK", MBID_OK);
            addButton(row, "Cancel", MBID_CANCEL);
            escape_ = MBID_CANCEL;
            break;
        case MB_YESNO:
            addButton(row, "~Yes", MBID_YES);
            addButton(row, "~No", MBID_NO);
            escape_ = MBID_NO;
            break;
        default:
            addButton(row, "OK", MBID_OK);
            escape_ = MBID_OK;
        }
        row->addStretch();
        auto *all = new QVBoxLayout(this);
        all->addLayout(body);
        all->addLayout(row);
        all->setSizeConstraint(QLayout::SetFixedSize);
    }
    ULONG result() const { return result_; }
    ULONG escapeAnswer() const { return escape_; }

protected:
    void keyPressEvent(QKeyEvent *e) override
    {
        if (e->key() == Qt::Key_Escape) {
            result_ = escape_;
        } else if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            // Enter presses the focused button, so moving to No and pressing Enter answers No;
            // with no button focused it presses the first.
            auto *b = qobject_cast<QPushButton *>(focusWidget());
            (b ? b : first_)->click();
        } else {
            QWidget::keyPressEvent(e);
        }
    }
    void closeEvent(QCloseEvent *e) override
    {
        // Refusing the close keeps the window up until the modal loop sees result_.
        e->ignore();
        result_ = escape_;
    }

private:
    static bool iconFor(ULONG style, QStyle::StandardPixmap *icon)
    {
        // The field is compared as a whole, not bit by bit: MB_ICONASTERISK (0x30) contains the
        // bits of both 0x10 and 0x20.
        switch (style & 0x00f0) {
        case MB_ICONQUESTION: *icon = QStyle::SP_MessageBoxQuestion; return true;
        case MB_ICONEXCLAMATION: *icon = QStyle::SP_MessageBoxWarning; return true;
        case MB_ICONASTERISK: *icon = QStyle::SP_MessageBoxInformation; return true;
        case MB_ICONHAND: *icon = QStyle::SP_MessageBoxCritical; return true;
        default: return false;
        }
    }
    // The first button added becomes the default and takes the focus, so the order of calls in the
    // constructor matters.
    void addButton(QHBoxLayout *row, const char *text, ULONG mbid)
    {
        auto *b = new QPushButton(plat::mnemonicText(text), this);
        connect(b, &QPushButton::clicked, [this, mbid] { result_ = mbid; });
        row->addWidget(b);
        if (!first_) {
            first_ = b;
            b->setDefault(true);
            b->setFocus();
        }
    }
    ULONG result_ = 0;
    ULONG escape_ = MBID_OK;
    QPushButton *first_ = nullptr;
};

}  // namespace

ULONG WinMessageBox(HWND, HWND owner, PCSZ text, PCSZ title, ULONG, ULONG style)
{
    std::string t = text ? text : "", ti = title ? title : "";
    // Recorded before the test answer is taken, so boxes that never appear are listed too.
    pmtest::shownMessageBoxes().push_back({t, ti, style});
    ULONG answer;
    if (plat::seam::takeMessageBoxAnswer(&answer))
        return answer;

    MessageBox box(QString::fromLatin1(t.c_str()), QString::fromLatin1(ti.c_str()), style);
    // Centring below uses the box's width and height, so the size must be settled first.
    box.adjustSize();
    QWidget *over = plat::ownerWidget(owner);
    if (over && over->isVisible()) {
        box.move(over->frameGeometry().center() - QPoint(box.width() / 2, box.height() / 2));
        // Forces the native window into being; before that windowHandle() is null and no transient
        // parent could be set.
        box.winId();
        box.windowHandle()->setTransientParent(over->windowHandle());
    }
    box.show();
    box.activateWindow();
    // A waiting WM_QUIT ends the box as Escape would.
    if (!plat::runModalLoop(owner, [&box] { return box.result() != 0; }))
        return box.escapeAnswer();
    return box.result();
}
