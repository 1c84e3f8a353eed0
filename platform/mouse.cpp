// The mouse over a client window as PM messages: button 1 presses (with how
// many came in a row), drags and releases, the middle button, and wheel
// notches as WM_VSCROLL.
#include "platform/frame.h"
#include "platform/pmtest.h"

#include <QApplication>
#include <QDateTime>
#include <QMouseEvent>
#include <QStyleHints>
#include <QWheelEvent>

namespace plat {

// Posts Qt mouse events on the client widget to its window as PM messages, with points clamped to
// the widget and counted from the bottom left. Both Qt press events go through pressEvent, which
// counts presses in a row from the time and place of the last left press. Wheel movement gathers
// in wheelAngle_ until it makes a full notch. pmtest::mouse sends synthetic Qt events to the same
// handlers, so its coordinates are Qt's, from the top left.
MPARAM ClientWidget::pmPoint(QPointF p) const
{
    int x = std::clamp((int)p.x(), 0, width() - 1), y = std::clamp((int)p.y(), 0, height() - 1);
    // In a widget 50 high, Qt's y 0 becomes 49, and a drag below the bottom edge, clamped to 49,
    // becomes 0.
    return MPFROM2SHORT(x, height() - 1 - y);
}

void ClientWidget::pressEvent(QMouseEvent *e)
{
    // Returns before the click state is touched, so a middle press does not break a row of left
    // presses.
    if (e->button() == Qt::MiddleButton) {
        postInput(hwnd_, WM_BUTTON3DOWN, pmPoint(e->position()), nullptr);
        return;
    }
    if (e->button() != Qt::LeftButton)
        return;
    qint64 now = QDateTime::currentMSecsSinceEpoch();
    QPoint at = e->position().toPoint();
    bool inRow = now - lastPress_ <= QGuiApplication::styleHints()->mouseDoubleClickInterval() &&
                 (at - lastPressAt_).manhattanLength() <= QGuiApplication::styleHints()->startDragDistance();
    // Quick presses in one place count 1, 2, 3, then 1 again. Each is measured against the press
    // just before it, not the first of the row.
    clicks_ = inRow && clicks_ < 3 ? clicks_ + 1 : 1;
    lastPress_ = now;
    lastPressAt_ = at;
    postInput(hwnd_, WM_BUTTON1DOWN, pmPoint(e->position()), MPFROM2SHORT(0, clicks_));
}

void ClientWidget::mousePressEvent(QMouseEvent *e)
{
    pressEvent(e);
}

void ClientWidget::mouseDoubleClickEvent(QMouseEvent *e)
{
    pressEvent(e);  // Qt's second press of a double click
}

void ClientWidget::mouseMoveEvent(QMouseEvent *e)
{
    // A move event has no button of its own, so the held buttons are tested.
    if (e->buttons() & Qt::LeftButton)
        postInput(hwnd_, WM_MOUSEMOVE, pmPoint(e->position()), nullptr);
}

void ClientWidget::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton)
        postInput(hwnd_, WM_BUTTON1UP, pmPoint(e->position()), nullptr);
}

void ClientWidget::wheelEvent(QWheelEvent *e)
{
    // Qt reports 120 per notch, finer wheels less. Three deltas of 50 make 150: one SB_LINEUP is
    // posted and 30 is kept for the next event.
    wheelAngle_ += e->angleDelta().y();
    for (; wheelAngle_ >= 120; wheelAngle_ -= 120)
        postInput(hwnd_, WM_VSCROLL, nullptr, MPFROM2SHORT(0, SB_LINEUP));
    for (; wheelAngle_ <= -120; wheelAngle_ += 120)
        postInput(hwnd_, WM_VSCROLL, nullptr, MPFROM2SHORT(0, SB_LINEDOWN));
}

}  // namespace plat

namespace pmtest {

void mouse(HWND hwnd, Mouse action, int x, int y)
{
    plat::Window *w = plat::find(hwnd);
    QWidget *wd = w ? w->widget.data() : nullptr;
    if (!wd)
        return;
    QPointF at(x, y), global = wd->mapToGlobal(at);
    auto send = [&](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent e(type, at, global, button, held, Qt::NoModifier);
        QApplication::sendEvent(wd, &e);
    };
    auto wheel = [&](int delta) {
        QWheelEvent e(at, global, QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
        QApplication::sendEvent(wd, &e);
    };
    switch (action) {
    case Mouse::Press: send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton); break;
    // The left button must be passed as held, or mouseMoveEvent ignores the move.
    case Mouse::Move: send(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton); break;
    case Mouse::Release: send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton); break;
    case Mouse::Middle:
        send(QEvent::MouseButtonPress, Qt::MiddleButton, Qt::MiddleButton);
        send(QEvent::MouseButtonRelease, Qt::MiddleButton, Qt::NoButton);
        break;
    case Mouse::WheelUp: wheel(120); break;
    case Mouse::WheelDown: wheel(-120); break;
    }
}

}  // namespace pmtest
