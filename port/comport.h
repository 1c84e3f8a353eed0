// The serial port: one open tty device (COM1..COM4), its line settings,
// modem lines and flow control, and byte-wise reading and writing buffered
// in user space.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

class channel;

// Nothing derives from it: final lets calls through comport pointers go
// straight to the inline byte operations below.
class comport final {
public:
    comport();
    ~comport();
    comport(const comport &) = delete;
    comport &operator=(const comport &) = delete;

    virtual int OpenComPort(int n);
    virtual int GetStatus();
    virtual int GetPort();
    virtual int SetBaud(uint32_t speed);
    virtual int GetBaud();
    virtual int SetDataFormat(unsigned char _wordsize, unsigned char _parity, unsigned char _stop_bits);
    virtual int GetParity();
    virtual int GetWord();
    virtual int GetStop();
    virtual int GetDTR();
    virtual int GetRTS();
    virtual int SetDTR(int state);
    virtual int SetRTS(int state);
    virtual int CTS();
    virtual int DSR();
    virtual int RING();
    virtual int DCD();
    virtual int CloseComPort();
    virtual char RXC()
    {
        if (rx_pos_ == rx_len_ && RXFilling() == 0)
            return 0;
        return (char)rx_[rx_pos_++];
    }
    virtual void TXC(char c)
    {
        if (tx_len_ == (int)sizeof tx_ || !comport_open)
            txc_slow(c);
        else
            tx_[tx_len_++] = (unsigned char)c;
    }
    // n bytes queued as n TXC calls would queue them, in one copy.
    void TXBytes(const unsigned char *p, int n)
    {
        if (tx_len_ + n <= (int)sizeof tx_ && comport_open) {
            memcpy(tx_ + tx_len_, p, (size_t)n);
            tx_len_ += n;
        } else {
            txbytes_slow(p, n);
        }
    }
    // Bytes waiting: those already read, else what one read of the device
    // gives (output is flushed first).
    virtual int RXFilling() { return rx_pos_ < rx_len_ ? rx_len_ - rx_pos_ : rx_fill(); }
    // Bytes already read and not yet taken; the device is not looked at.
    int RXBuffered() const { return rx_len_ - rx_pos_; }
    // Puts up to 16 bytes back ahead of what is waiting: RXC gives them
    // again first (a transfer's start that the terminal recognised).
    void Unread(const char *bytes, int n);
    virtual void SendBreak(unsigned long duration);
    virtual void SetFlow(int n);
    virtual int GetFlow();
    virtual void SetBuffer(int n);
    virtual int GetBuffer();
    virtual int GetBufferExists();

    // Opens a device by its path, as OpenComPort does for the device a
    // port number stands for; xport and PortDevice are left alone.  0 or
    // the errno, which OpenError gives too.  Besides tty devices the path
    // may name a line of another kind: "tcp:HOST:PORT", "telnet:HOST[:PORT]",
    // "shell" or "modem" (speed, format, modem lines and flow control are
    // then kept but do not apply).
    int OpenDevice(const std::string &path);
    // Why the last open failed, in words (for lines whose reasons are not
    // just an errno); empty when the errno says it all.
    const std::string &OpenReason() const { return open_reason_; }
    // True while the open line is a tty device.
    bool IsTty() const { return comport_open && !ch_; }
    // For one run: every OpenComPort opens this line, whatever COMn ports.conf
    // names (empty: none); the port number is still kept for the settings.
    void SetLineOverride(const std::string &line) { override_ = line; }
    const std::string &LineOverride() const { return override_; }
    // The tty device that went away while open (unplugged), empty when the
    // port was closed on purpose or never lost.
    const std::string &LostDevice() const { return lost_; }
    // Opens the lost device again, once its path exists, with the speed,
    // format, modem lines and flow control it had.  0 when it is open again.
    int Reopen();
    // How telnet and the local shell name the terminal to the host.
    void SetTerminalNamer(std::function<std::string()> namer) { namer_ = std::move(namer); }

    // Hands the bytes TXC has collected to the device (the timer tick and
    // anything about to wait call it).  Output held by flow control is
    // waited for at most tx_timeout_ms without progress, then dropped.
    void Flush();

    // The directory whose ports.conf maps COM1..COM4 to devices; the
    // directory current at construction until the program names its home.
    void SetHome(const std::string &dir);

    // What the last OpenComPort took COMn to be (as ports.conf names it), and
    // why that device did not open: an errno value, 0 when it opened.
    const std::string &PortDevice() const { return port_device_; }
    int OpenError() const { return open_error_; }
    // The file that maps COM1..COM4 to devices.
    const std::string &PortsConf() const { return conf_; }

    // Flushes output, then waits until a byte has come, a window message
    // waits or ms pass, without using the processor.  1 when RXC has a byte.
    int WaitRX(int ms);
    // What to wait on for received bytes: the descriptor of the open line.
    int InputFd() const;

    static constexpr int tx_timeout_ms = 5000;

    uint32_t Comport;  // the device's file descriptor
    int comport_open;
    int xport;
    int xspeed;
    int xparity;
    int xword;
    int xstop;
    int xdtr;
    int xrts;

private:
    int fd() const { return (int)Comport; }
    void txc_slow(char c);
    void txbytes_slow(const unsigned char *p, int n);
    int rx_fill();
    int claim(int fd);
    int release();
    void lose();
    bool drain();
    int set_speed(uint32_t bps);
    int set_modem_line(int line, int on);
    int modem_inputs();
    bool fifo_present();

    // The line when it is not a tty device; null for a tty.
    std::unique_ptr<channel> ch_;
    std::function<std::string()> namer_;
    std::string open_reason_;
    std::string override_;
    std::string path_;  // the open tty as it was named
    std::string lost_;
    int flow_ = 0;
    std::string conf_;    // ports.conf of the home directory
    std::string device_;  // what the open port's name resolved to
    std::string port_device_;
    int open_error_ = 0;
    int rx_pos_ = 0;
    int rx_len_ = 0;
    int tx_len_ = 0;
    static constexpr int kRead = 4096;
    static constexpr int kPutBack = 16;  // room for Unread beyond a full read
    unsigned char rx_[kRead + kPutBack];
    unsigned char tx_[4096];
};
