// The widgets behind a standard frame window and its client.
#pragma once

#include "platform/internal.h"
#include "platform/keys.h"

#include <QMenuBar>
#include <QVBoxLayout>
#include <QWidget>

namespace plat {

class ClientWidget : public QWidget {
public:
    ClientWidget(HWND hwnd, QWidget *parent);

protected:
    void paintEvent(QPaintEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void keyReleaseEvent(QKeyEvent *e) override;
    bool focusNextPrevChild(bool next) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void wheelEvent(QWheelEvent *e) override;

private:
    void keyEvent(QKeyEvent *e);
    void pressEvent(QMouseEvent *e);
    MPARAM pmPoint(QPointF p) const;
    HWND hwnd_;
    // Presses in a row, for double and triple clicks.
    int clicks_ = 0;
    qint64 lastPress_ = 0;
    QPoint lastPressAt_;
    int wheelAngle_ = 0;  // eighths of a degree not yet a whole notch
};

class FrameWidget : public QWidget {
public:
    explicit FrameWidget(HWND frame);
    void setAccelerators(const std::vector<AccelRes> *a) { accel_ = a; }
    ULONG accelerator(const KeyMsg &k) const;
    void setMenuBar(QMenuBar *m);
    void setClient(QWidget *client);
    void setClientSize(int cx, int cy);
    int menuHeight() const;

protected:
    void closeEvent(QCloseEvent *e) override;

private:
    HWND frame_;
    const std::vector<AccelRes> *accel_ = nullptr;
    QVBoxLayout *layout_ = nullptr;
    QMenuBar *menu_ = nullptr;
    QWidget *client_ = nullptr;
};

// Builds the menu bar of resource id for a frame; commands go to owner.
void buildMenuBar(HWND frame, HWND owner, ULONG id, FrameWidget *fw);

// Control texts (entry fields, static texts, buttons), kept by the dialog code.
BOOL setControlText(HWND hwnd, const char *text);
std::string controlText(HWND hwnd);

}  // namespace plat
