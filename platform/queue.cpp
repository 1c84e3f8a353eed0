// The message queue.  Our own queue is the truth; Qt is pumped for input and
// display now and then, never on every call, so that peeking once per
// received byte stays cheap.
#include "platform/internal.h"
#include "platform/resource.h"
#include "platform/pmtest.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <memory>
#include <poll.h>
#include <thread>
#include <time.h>

namespace {

using Clock = std::chrono::steady_clock;

// Qt is pumped at least this often while the program peeks without blocking.
constexpr auto kPumpInterval = std::chrono::milliseconds(3);

struct Timer {
    HWND hwnd;
    ULONG id;
    std::unique_ptr<QTimer> qt;
    bool pending = false;  // at most one WM_TIMER waits per timer
};

struct Queue {
    std::deque<QMSG> posted;
    std::vector<Timer> timers;
    int pendingTimers = 0;
    std::vector<HWND> invalid;  // windows owed a WM_PAINT, oldest first
    Clock::time_point lastPump;
    bool pumping = false;
    QApplication *app = nullptr;
};

Queue q;

bool matches(const QMSG &m, HWND filter, ULONG first, ULONG last)
{
    if (filter && m.hwnd != filter)
        return false;
    if (first == 0 && last == 0)
        return true;
    return m.msg >= first && m.msg <= last;
}

ULONG now_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return (ULONG)(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

// Finds the next message without taking it; where = where it comes from.
enum class Source { None, Posted, Paint, Timer };

Source next(QMSG *out, HWND filter, ULONG first, ULONG last, size_t *index)
{
    for (size_t i = 0; i < q.posted.size(); ++i) {
        if (matches(q.posted[i], filter, first, last)) {
            *out = q.posted[i];
            *index = i;
            return Source::Posted;
        }
    }
    for (HWND h : q.invalid) {
        QMSG m{h, WM_PAINT, nullptr, nullptr, now_ms(), {0, 0}};
        if (matches(m, filter, first, last)) {
            *out = m;
            return Source::Paint;
        }
    }
    if (q.pendingTimers > 0) {
        for (size_t i = 0; i < q.timers.size(); ++i) {
            const Timer &t = q.timers[i];
            if (!t.pending)
                continue;
            QMSG m{t.hwnd, WM_TIMER, MPFROMLONG(t.id), nullptr, now_ms(), {0, 0}};
            if (matches(m, filter, first, last)) {
                *out = m;
                *index = i;
                return Source::Timer;
            }
        }
    }
    return Source::None;
}

void take(Source s, size_t index)
{
    if (s == Source::Posted) {
        q.posted.erase(q.posted.begin() + (long)index);
    } else if (s == Source::Timer) {
        q.timers[index].pending = false;
        --q.pendingTimers;
    }
    // A paint message stays owed until the window is validated.
}

// The coarse clock costs a few nanoseconds where the precise one can cost a
// hundred on a virtual machine, and peeking happens once per received byte.
Clock::time_point coarseNow()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return Clock::time_point(std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec));
}

void maybePump()
{
    if (coarseNow() - q.lastPump >= kPumpInterval)
        plat::pumpQt();
}

// Sleeps in Qt's event wait until something arrives or ms pass.
void waitQt(int ms)
{
    static QTimer *wake = [] {
        auto *t = new QTimer;
        t->setSingleShot(true);
        t->setTimerType(Qt::PreciseTimer);
        return t;
    }();
    if (ms >= 0)
        wake->start(ms);
    QAbstractEventDispatcher *d = QAbstractEventDispatcher::instance();
    q.pumping = true;
    d->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    wake->stop();
    q.pumping = false;
    q.lastPump = coarseNow();
}

bool anyWaiting()
{
    return !q.posted.empty() || !q.invalid.empty() || q.pendingTimers > 0;
}

}  // namespace

namespace plat {

void pumpQt()
{
    if (q.pumping || !q.app)
        return;
    q.pumping = true;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    q.pumping = false;
    q.lastPump = coarseNow();
}

void sleepAwake(int ms)
{
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    // Inside Qt's own event handling (or before there is an application)
    // the thread simply sleeps.
    if (q.pumping || !q.app) {
        std::this_thread::sleep_until(end);
        return;
    }
    for (auto left = end - Clock::now(); left.count() > 0; left = end - Clock::now())
        waitQt((int)std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

void postInput(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    q.posted.push_back(QMSG{hwnd, msg, mp1, mp2, now_ms(), {0, 0}});
}

void markInvalid(HWND hwnd)
{
    Window *w = find(hwnd);
    if (w && !w->invalid) {
        w->invalid = true;
        q.invalid.push_back(hwnd);
    }
}

void markValid(HWND hwnd)
{
    Window *w = find(hwnd);
    if (w && w->invalid) {
        w->invalid = false;
        std::erase(q.invalid, hwnd);
    }
}

void dropWindowMessages(HWND hwnd)
{
    for (auto it = q.posted.begin(); it != q.posted.end();)
        it = (it->hwnd == hwnd && it->msg != WM_QUIT) ? q.posted.erase(it) : it + 1;
    for (auto it = q.timers.begin(); it != q.timers.end();) {
        if (it->hwnd == hwnd) {
            if (it->pending)
                --q.pendingTimers;
            it = q.timers.erase(it);
        } else {
            ++it;
        }
    }
    markValid(hwnd);
}

}  // namespace plat

namespace {

// An unattended run's standard error carries its progress; Qt's notes about
// the display it does not use (runtime directory, fonts) stay off it.
void onlyCritical(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

}  // namespace

HAB WinInitialize(ULONG options)
{
    if (!q.app) {
        bool noDisplay = !qEnvironmentVariableIsSet("DISPLAY") &&
                         !qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
        if (options & WI_UNATTENDED)
            qInstallMessageHandler(onlyCritical);
        if ((options & WI_UNATTENDED) || (noDisplay && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM")))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "corvane";
        static char *argv[] = {name, nullptr};
        q.app = qobject_cast<QApplication *>(QCoreApplication::instance());
        if (!q.app)
            q.app = new QApplication(argc, argv);
        QApplication::setApplicationName("Corvane");
        // Desktops group the windows under corvane.desktop and its icon.
        QGuiApplication::setDesktopFileName("corvane");
        if (const char *const *xpm = ResFindImage("icon"))
            QApplication::setWindowIcon(QIcon(QPixmap(xpm)));
        QApplication::setQuitOnLastWindowClosed(false);
    }
    return 1;
}

BOOL WinTerminate(HAB)
{
    plat::pumpQt();
    return TRUE;
}

HMQ WinCreateMsgQueue(HAB, LONG)
{
    return 1;
}

BOOL WinDestroyMsgQueue(HMQ)
{
    q.posted.clear();
    q.timers.clear();
    q.pendingTimers = 0;
    return TRUE;
}

BOOL WinPeekMsg(HAB, QMSG *qmsg, HWND filter, ULONG first, ULONG last, ULONG fl)
{
    maybePump();
    QMSG m;
    size_t index = 0;
    Source s = next(&m, filter, first, last, &index);
    if (s == Source::None)
        return FALSE;
    if (qmsg)
        *qmsg = m;
    if (fl & PM_REMOVE)
        take(s, index);
    return TRUE;
}

namespace {

// The idle watch of PlatWatchInput.
struct IdleWatch {
    HWND hwnd = 0;
    int fd = -1;
    ULONG msg = 0;
    bool ready = false;
};
IdleWatch idle;

// The watch tells at once after a quiet spell; while bytes stream it tells
// at a steady pace instead, so a stream is read in runs as the tick read it
// rather than a few bytes per wake.
constexpr auto kStreamWake = std::chrono::milliseconds(50);
constexpr double kWakeBudget = 3;
double wakes = kWakeBudget;
Clock::time_point lastRefill;

// How long until the watch may tell again.
std::chrono::milliseconds untilWake()
{
    auto now = Clock::now();
    wakes = std::min(kWakeBudget, wakes + std::chrono::duration<double>(now - lastRefill) / kStreamWake);
    lastRefill = now;
    if (wakes >= 1)
        return std::chrono::milliseconds(0);
    return std::chrono::ceil<std::chrono::milliseconds>((1 - wakes) * kStreamWake);
}

// Nothing to do: sleep until a message comes or the watched input does, at
// most ms (forever when ms < 0).
void waitIdle(int ms)
{
    if ((idle.fd < 0 && !idle.ready) || !plat::find(idle.hwnd)) {
        if (ms < 0)
            waitQt(-1);
        else
            PlatWaitInput(-1, ms);
        return;
    }
    if (auto pause = untilWake(); pause.count() > 0) {
        waitQt(ms < 0 ? (int)pause.count() : std::min(ms, (int)pause.count()));
        return;
    }
    // Bounded, so a descriptor that went away cannot hold the loop.
    if (idle.ready || PlatWaitInput(idle.fd, ms < 0 ? 1000 : ms)) {
        HWND to = idle.hwnd;
        ULONG msg = idle.msg;
        idle = IdleWatch();
        wakes -= 1;
        plat::postInput(to, msg, nullptr, nullptr);
    }
}

}  // namespace

void PlatWatchInput(HWND hwnd, int fd, ULONG msg, bool ready)
{
    idle = hwnd && (fd >= 0 || ready) ? IdleWatch{hwnd, fd, msg, ready} : IdleWatch();
}

BOOL WinGetMsg(HAB hab, QMSG *qmsg, HWND filter, ULONG first, ULONG last)
{
    for (;;) {
        if (WinPeekMsg(hab, qmsg, filter, first, last, PM_REMOVE))
            return qmsg->msg != WM_QUIT;
        waitIdle(-1);
    }
}

MRESULT WinDispatchMsg(HAB, QMSG *qmsg)
{
    return WinSendMsg(qmsg->hwnd, qmsg->msg, qmsg->mp1, qmsg->mp2);
}

MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    plat::Window *w = plat::find(hwnd);
    if (!w || !w->proc)
        return nullptr;
    return w->proc(hwnd, msg, mp1, mp2);
}

BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (hwnd && !plat::find(hwnd))
        return FALSE;
    plat::postInput(hwnd, msg, mp1, mp2);
    return TRUE;
}

ULONG WinStartTimer(HAB, HWND hwnd, ULONG id, ULONG timeout)
{
    if (!q.app)
        return 0;
    for (Timer &t : q.timers) {
        if (t.hwnd == hwnd && t.id == id) {
            t.qt->start((int)timeout);
            return id;
        }
    }
    q.timers.push_back(Timer{hwnd, id, std::make_unique<QTimer>(), false});
    QTimer *qt = q.timers.back().qt.get();
    qt->setTimerType(Qt::PreciseTimer);
    QObject::connect(qt, &QTimer::timeout, [hwnd, id] {
        for (Timer &t : q.timers) {
            if (t.hwnd == hwnd && t.id == id && !t.pending) {
                t.pending = true;
                ++q.pendingTimers;
            }
        }
    });
    qt->start((int)timeout);
    return id;
}

BOOL WinStopTimer(HAB, HWND hwnd, ULONG id)
{
    for (auto it = q.timers.begin(); it != q.timers.end(); ++it) {
        if (it->hwnd == hwnd && it->id == id) {
            if (it->pending)
                --q.pendingTimers;
            q.timers.erase(it);
            return TRUE;
        }
    }
    return FALSE;
}

namespace {

// One notifier serves every wait on the same descriptor: making one per
// wait costs tens of microseconds, and transfers wait once per poll.
struct Watch {
    int fd = -1;
    std::unique_ptr<QSocketNotifier> notifier;
    bool readable = false;
    bool busy = false;
};
Watch watch;

QSocketNotifier *watchFd(int fd)
{
    if (watch.fd != fd || !watch.notifier) {
        watch.notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        watch.fd = fd;
        QObject::connect(watch.notifier.get(), &QSocketNotifier::activated, [] {
            watch.readable = true;
            watch.notifier->setEnabled(false);
        });
    }
    watch.readable = false;
    watch.notifier->setEnabled(true);
    return watch.notifier.get();
}

}  // namespace

int PlatWaitInput(int fd, int ms)
{
    auto deadline = Clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
    if (fd >= 0) {
        // A reply usually follows within a millisecond (a peer's
        // acknowledgement); sleeping in poll for that long first is far
        // cheaper than a trip through the display's event wait.
        struct pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, anyWaiting() ? 0 : std::min(ms, 1)) > 0)
            return 1;
    }
    // A wait nested in another (from a handler Qt calls) only sleeps briefly.
    bool watching = fd >= 0 && !watch.busy;
    if (watching) {
        watch.busy = true;
        watchFd(fd);
    }
    int result = 0;
    for (;;) {
        if (watching && watch.readable) {
            result = 1;
            break;
        }
        if (anyWaiting())
            break;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            break;
        waitQt(watching ? (int)left.count() : std::min<int>((int)left.count(), 1));
        if (!watching && fd >= 0) {
            struct pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 0) > 0) {
                result = 1;
                break;
            }
        }
    }
    if (watching) {
        watch.notifier->setEnabled(false);
        watch.busy = false;
    }
    if (!result && fd >= 0) {
        struct pollfd p{fd, POLLIN, 0};
        result = poll(&p, 1, 0) > 0 ? 1 : 0;
    }
    return result;
}

namespace pmtest {

bool runUntil(const std::function<bool()> &pred, int ms)
{
    auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    QMSG m;
    while (!pred()) {
        if (Clock::now() >= deadline)
            return false;
        if (WinPeekMsg(1, &m, 0, 0, 0, PM_NOREMOVE)) {
            if (m.msg == WM_QUIT)
                return pred();
            WinGetMsg(1, &m, 0, 0, 0);
            WinDispatchMsg(1, &m);
        } else {
            waitIdle(5);  // idle as the program's own loop is
        }
    }
    return true;
}

}  // namespace pmtest
