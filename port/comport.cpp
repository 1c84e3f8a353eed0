#include "port/comport.h"

#include "platform/pm.h"
#include "port/channel.h"
#include "port/lineformat.h"
#include "port/linespeed.h"
#include "port/portmap.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point after_timeout()
{
    return Clock::now() + std::chrono::milliseconds(comport::tx_timeout_ms);
}

int ms_until(Clock::time_point t)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now()).count();
    return left > 0 ? (int)left : 0;
}

}  // namespace

comport::comport()
    : Comport(0), comport_open(0), xport(0), xspeed(0), xparity(0), xword(0), xstop(0), xdtr(0), xrts(0)
{
    // The home directory is the one current at start; later directory
    // changes (file transfers) must not change which devices COMn mean.
    std::error_code ec;
    conf_ = (std::filesystem::current_path(ec) / "ports.conf").string();
}

void comport::SetHome(const std::string &dir)
{
    conf_ = (std::filesystem::path(dir.empty() ? "/" : dir) / "ports.conf").string();
}

comport::~comport()
{
    if (comport_open)
        CloseComPort();
}

int comport::OpenComPort(int n)
{
    xport = n;
    port_device_ = override_.empty() ? port_device(conf_, n) : override_;
    return OpenDevice(port_device_);
}

int comport::OpenDevice(const std::string &path)
{
    if (comport_open)
        CloseComPort();
    open_reason_.clear();
    int error = 0;
    std::string phonebook = (std::filesystem::path(conf_).parent_path() / "modem.conf").string();
    if (auto line = open_channel(path, namer_, phonebook, &error, &open_reason_)) {
        ch_ = std::move(line);
        device_ = path;
        comport_open = 1;
        rx_pos_ = rx_len_ = tx_len_ = 0;
        return open_error_ = 0;
    }
    if (error)
        return open_error_ = error;
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return open_error_ = errno;
    if (int rc = claim(fd)) {
        close(fd);
        return open_error_ = rc;
    }
    path_ = path;
    lost_.clear();
    std::error_code ec;
    device_ = std::filesystem::canonical(path, ec).string();
    if (ec)
        device_ = path;
    Comport = (uint32_t)fd;
    comport_open = 1;
    rx_pos_ = rx_len_ = tx_len_ = 0;
    return open_error_ = 0;
}

// Takes the device for ourselves and puts it into raw mode without flow
// control; speed and format stay as the device had them.
int comport::claim(int fd)
{
    // TIOCEXCL alone does not stop root, nor programs that open the device
    // before us; the advisory lock is what cooperating programs check.
    if (flock(fd, LOCK_EX | LOCK_NB) < 0)
        return errno == EWOULDBLOCK ? EBUSY : errno;
    termios t;
    if (tcgetattr(fd, &t) < 0)
        return errno;
    cfmakeraw(&t);
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    t.c_cflag &= ~CRTSCTS;
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cc[VMIN] = 1;  // so that a read of 0 bytes can only mean hang-up
    t.c_cc[VTIME] = 0;
    t.c_cc[VSTART] = 0x11;
    t.c_cc[VSTOP] = 0x13;
    if (tcsetattr(fd, TCSANOW, &t) < 0 || ioctl(fd, TIOCEXCL) < 0)
        return errno;
    return 0;
}

// Gives the device back; also the way out when it has gone away.
int comport::release()
{
    int rc = 0;
    if (ch_) {
        ch_.reset();
    } else {
        ioctl(fd(), TIOCNXCL);
        rc = close(fd()) == 0 ? 0 : errno;
    }
    comport_open = 0;
    rx_pos_ = rx_len_ = tx_len_ = 0;
    return rc;
}

// The line went away under us.  A tty device may come back (a USB adapter
// plugged in again); a network line or a shell that ended does not.
void comport::lose()
{
    lost_ = ch_ ? std::string() : path_;
    release();
}

int comport::Reopen()
{
    if (comport_open || lost_.empty())
        return EALREADY;
    if (access(lost_.c_str(), F_OK) != 0)
        return errno;
    std::string path = lost_;
    if (int rc = OpenDevice(path))
        return rc;
    set_speed((uint32_t)xspeed);
    SetDataFormat((unsigned char)xword, (unsigned char)xparity, (unsigned char)xstop);
    set_modem_line(TIOCM_DTR, xdtr);
    set_modem_line(TIOCM_RTS, xrts);
    SetFlow(flow_);
    return 0;
}

int comport::CloseComPort()
{
    lost_.clear();
    if (!comport_open)
        return 0;
    Flush();
    bool sent = drain();
    if (!comport_open)
        return 0;
    // What the device could not send in time must not hold up close() (for
    // half a minute by default).  Only then: on a pty this flush would also
    // discard what the far end has not read yet.
    if (!sent && !ch_)
        tcflush(fd(), TCOFLUSH);
    return release();
}

int comport::InputFd() const
{
    return ch_ ? ch_->fd() : fd();
}

int comport::GetStatus() { return comport_open; }
int comport::GetPort() { return xport; }
int comport::GetBaud() { return xspeed; }
int comport::GetParity() { return xparity; }
int comport::GetWord() { return xword; }
int comport::GetStop() { return xstop; }
int comport::GetDTR() { return xdtr; }
int comport::GetRTS() { return xrts; }

void comport::Flush()
{
    int done = 0;
    auto deadline = after_timeout();
    while (comport_open && done < tx_len_) {
        ssize_t n = ch_ ? ch_->write(tx_ + done, tx_len_ - done) : write(fd(), tx_ + done, tx_len_ - done);
        if (n > 0) {
            done += (int)n;
            deadline = after_timeout();
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN) {
            lose();
            return;
        }
        int left = ms_until(deadline);
        if (left == 0)
            break;  // held by flow control too long: drop rather than freeze
        pollfd p{InputFd(), POLLOUT, 0};
        if (poll(&p, 1, left) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
            lose();
            return;
        }
    }
    tx_len_ = 0;
}

// Waits, within the write time-out, until the device has sent what it holds,
// so that a new setting or a break does not cut into it.  False when output
// is still queued.
bool comport::drain()
{
    if (ch_)
        return true;  // nothing queued below us that we could wait for
    int queued = 0, before = -1;
    auto deadline = after_timeout();
    while (comport_open && ioctl(fd(), TIOCOUTQ, &queued) == 0 && queued > 0) {
        if (queued != before)
            deadline = after_timeout();
        else if (ms_until(deadline) == 0)
            return false;
        before = queued;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

int comport::WaitRX(int ms)
{
    Flush();
    if (rx_pos_ < rx_len_ || (ch_ && ch_->pending()))
        return RXFilling() > 0 ? 1 : 0;
    if (!PlatWaitInput(comport_open ? InputFd() : -1, ms))
        return 0;
    // Reading at once also notices a hang-up, so a caller that loops on us
    // sleeps afterwards instead of being woken for it again and again.
    return RXFilling() > 0 ? 1 : 0;
}

void comport::Unread(const char *bytes, int n)
{
    n = std::min(n, kPutBack);
    int waiting = rx_len_ - rx_pos_;
    memmove(rx_ + n, rx_ + rx_pos_, (size_t)waiting);
    memcpy(rx_, bytes, (size_t)n);
    rx_pos_ = 0;
    rx_len_ = waiting + n;
}

int comport::rx_fill()
{
    if (!comport_open)
        return 0;
    Flush();
    if (!comport_open)
        return 0;
    ssize_t n = ch_ ? ch_->read(rx_, kRead) : read(fd(), rx_, kRead);
    if (n > 0) {
        rx_pos_ = 0;
        rx_len_ = (int)n;
        return rx_len_;
    }
    // 0 bytes from a tty in raw mode with VMIN 1 means it was hung up; EIO
    // and ENXIO mean the device or the far end of a pty is gone.
    if (n == 0 || (errno != EAGAIN && errno != EINTR))
        lose();
    return 0;
}

// TXC with a full buffer or a closed port.
void comport::txc_slow(char c)
{
    if (comport_open)
        Flush();
    if (comport_open)
        tx_[tx_len_++] = (unsigned char)c;
}

// TXBytes with too little room or a closed port.
void comport::txbytes_slow(const unsigned char *p, int n)
{
    while (n > 0 && comport_open) {
        if (tx_len_ == (int)sizeof tx_)
            Flush();
        int room = (int)sizeof tx_ - tx_len_;
        int k = n < room ? n : room;
        memcpy(tx_ + tx_len_, p, (size_t)k);
        tx_len_ += k;
        p += k;
        n -= k;
    }
}

int comport::SetBaud(uint32_t speed)
{
    xspeed = (int)speed;
    return set_speed(speed);
}

int comport::set_speed(uint32_t bps)
{
    Flush();
    drain();
    if (!comport_open)
        return EBADF;
    if (ch_)
        return 0;  // a network line or a shell has no speed; the modem's DTE rate is any
    return set_line_speed(fd(), bps);
}

int comport::SetDataFormat(unsigned char _wordsize, unsigned char _parity, unsigned char _stop_bits)
{
    xword = _wordsize;
    xparity = _parity;
    xstop = _stop_bits;
    Flush();
    drain();
    if (!comport_open)
        return EBADF;
    if (ch_)
        return 0;
    termios t;
    if (tcgetattr(fd(), &t) < 0)
        return errno;
    if (int rc = apply_format(t, _wordsize, _parity, _stop_bits))
        return rc;
    return tcsetattr(fd(), TCSANOW, &t) < 0 ? errno : 0;
}

int comport::set_modem_line(int line, int on)
{
    Flush();
    if (!comport_open)
        return EBADF;
    if (ch_)
        return 0;
    return ioctl(fd(), on ? TIOCMBIS : TIOCMBIC, &line) < 0 ? errno : 0;
}

int comport::SetDTR(int state)
{
    xdtr = state ? 1 : 0;
    return set_modem_line(TIOCM_DTR, xdtr);
}

int comport::SetRTS(int state)
{
    xrts = state ? 1 : 0;
    return set_modem_line(TIOCM_RTS, xrts);
}

int comport::modem_inputs()
{
    int bits = 0;
    if (ch_)
        return TIOCM_CTS | TIOCM_DSR | (ch_->carrier() ? TIOCM_CAR : 0);
    if (!comport_open || ioctl(fd(), TIOCMGET, &bits) < 0)
        return 0;
    return bits;
}

int comport::CTS() { return (modem_inputs() & TIOCM_CTS) ? 1 : 0; }
int comport::DSR() { return (modem_inputs() & TIOCM_DSR) ? 1 : 0; }
int comport::RING() { return (modem_inputs() & TIOCM_RNG) ? 1 : 0; }
int comport::DCD() { return (modem_inputs() & TIOCM_CAR) ? 1 : 0; }

void comport::SendBreak(unsigned long duration)
{
    Flush();
    drain();
    if (!comport_open || ch_)
        return;
    ioctl(fd(), TIOCSBRK);
    std::this_thread::sleep_for(std::chrono::milliseconds(duration));
    ioctl(fd(), TIOCCBRK);
}

// Hardware flow is RTS/CTS, the only kind the Linux tty layer does; the
// three valid modes keep DTR raised, any other code drops it, as "DTR off"
// is the state the flag bits of those codes stand for.
void comport::SetFlow(int n)
{
    flow_ = n;
    Flush();
    if (!comport_open || ch_)
        return;
    termios t;
    if (tcgetattr(fd(), &t) < 0)
        return;
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    t.c_cflag &= ~CRTSCTS;
    if (n == 1)
        t.c_cflag |= CRTSCTS;
    else if (n == 2)
        t.c_iflag |= IXON | IXOFF;
    tcsetattr(fd(), TCSANOW, &t);
    set_modem_line(TIOCM_DTR, n >= 0 && n <= 2);
}

int comport::GetFlow()
{
    termios t;
    if (!comport_open || ch_ || tcgetattr(fd(), &t) < 0)
        return 0;
    if ((t.c_iflag & (IXON | IXOFF)) == (IXON | IXOFF))
        return 2;
    return (t.c_cflag & CRTSCTS) ? 1 : 0;
}

// A UART with a FIFO (16550A and later) always has it running under Linux;
// there is no switch for it, so the setting cannot change anything.
void comport::SetBuffer(int)
{
    Flush();
}

int comport::GetBuffer()
{
    return GetBufferExists();
}

int comport::GetBufferExists()
{
    return comport_open && !ch_ && fifo_present() ? 1 : 0;
}

bool comport::fifo_present()
{
    serial_struct ss{};
    if (ioctl(fd(), TIOCGSERIAL, &ss) < 0 || ss.type == PORT_UNKNOWN || ss.xmit_fifo_size <= 1)
        return false;
    // Some USB adapters answer like a 16550; the FIFO they have is not the
    // host's to switch.
    std::error_code ec;
    std::string tty = std::filesystem::path(device_).filename().string();
    auto sys = std::filesystem::canonical("/sys/class/tty/" + tty + "/device", ec);
    return ec || sys.string().find("/usb") == std::string::npos;
}
