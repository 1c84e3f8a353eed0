#include "shell/portfail.h"

#include "shell/corvane.h"

#include <cerrno>
#include <cstring>

namespace {

enum class Cause { missing, permission, busy };

// The errors behind the usual reasons.  A /dev/ttyS device without a UART
// behind it gives EIO; a path that is no terminal gives ENOTTY.
const struct {
    int err;
    Cause cause;
} kCauses[] = {
    {ENOENT, Cause::missing}, {ENODEV, Cause::missing}, {ENXIO, Cause::missing},
    {EIO, Cause::missing}, {ENOTTY, Cause::missing}, {EACCES, Cause::permission},
    {EPERM, Cause::permission}, {EBUSY, Cause::busy},
};

std::string hint(Cause cause, const std::string &com, const std::string &conf)
{
    switch (cause) {
    case Cause::missing:
        return "Name the serial device for " + com + " in " + conf + ", for example:\n    " + com +
               " = /dev/ttyUSB0";
    case Cause::permission:
        return "Serial devices belong to the dialout group; add yourself to it with\n"
               "    sudo usermod -aG dialout $USER\n"
               "then log out and in again.";
    case Cause::busy:
        return "Another program is using the device. Close it, then choose the port again in "
               "Options > Port.";
    }
    return {};
}

}  // namespace

std::string port_failure_text(int n, const std::string &device, int err, const std::string &conf)
{
    std::string com = "COM" + std::to_string(n >= 1 && n <= 3 ? n + 1 : 1);
    std::string text = com + " (" + device + ") could not be opened: " + strerror(err) + ".";
    for (const auto &c : kCauses)
        if (c.err == err)
            return text + "\n\n" + hint(c.cause, com, conf);
    return text;
}

void report_port_failure(HWND hwnd)
{
    if (!cp.OpenError())
        return;
    std::string text = port_failure_text(cp.GetPort(), cp.PortDevice(), cp.OpenError(), cp.PortsConf());
    WinMessageBox(HWND_DESKTOP, hwnd, text.c_str(), "Corvane", 0, MB_OK | MB_ICONEXCLAMATION);
}
