/*
 * Words the message for a serial port that did not open. report_port_failure collects the details
 * from cp, and port_failure_text joins the cause with the advice from hint, working from its
 * arguments alone.
 */
#include "shell/portfail.h"

#include "shell/corvane.h"

#include <cerrno>
#include <cstring>

namespace {

// What to do about the usual causes; empty for the others.
std::string hint(int err, const std::string &com, const std::string &conf)
{
    switch (err) {
    // No such device; a /dev/ttyS device without a UART behind it gives EIO,
    // a path that is no terminal ENOTTY.
    case ENOENT: case ENODEV: case ENXIO: case EIO: case ENOTTY:
        return "Name the serial device for " + com + " in " + conf + ", for example:\n    " + com +
               " = /dev/ttyUSB0";
    case EACCES: case EPERM:
        return "Serial devices belong to the dialout group; add yourself to it with\n"
               "    sudo usermod -aG dialout $USER\n"
               "then log out and in again.";
    case EBUSY:
        return "Another program is using the device. Close it, then choose the port again in "
               "Options > Port.";
    default:
        return {};
    }
}

}  // namespace

std::string port_failure_text(int n, const std::string &device, int err, const std::string &conf,
                              const std::string &reason)
{
    // 2 gives COM3; 0 and numbers out of range give COM1.
    std::string com = "COM" + std::to_string(n >= 1 && n <= 3 ? n + 1 : 1);
    // The full stop is added here, so a reason is passed without one.
    std::string text = com + " (" + device + ") could not be opened: " +
                       (reason.empty() ? std::string(strerror(err)) : reason) + ".";
    std::string what_to_do = hint(err, com, conf);
    // An error without advice leaves the first sentence alone, with no blank lines after it.
    return what_to_do.empty() ? text : text + "\n\n" + what_to_do;
}

void report_port_failure(HWND hwnd)
{
    // Zero means the last open succeeded, so this may be called after any reopening.
    if (!cp.OpenError())
        return;
    std::string text = port_failure_text(cp.GetPort(), cp.PortDevice(), cp.OpenError(), cp.PortsConf(),
                                         cp.OpenReason());
    WinMessageBox(HWND_DESKTOP, hwnd, text.c_str(), "Corvane", 0, MB_OK | MB_ICONEXCLAMATION);
}
