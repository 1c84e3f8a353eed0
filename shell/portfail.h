// Telling the user that the serial port did not open, and why.
#pragma once

#include "platform/pm.h"

#include <string>

// The message for port n (0 = COM1 .. 3 = COM4) on device failing with the
// errno value err: the system's reason, and what to do about the usual
// causes; conf is the ports.conf in which ports are mapped to devices.
// reason, when given, replaces the system's text (a host that does not resolve).
std::string port_failure_text(int n, const std::string &device, int err, const std::string &conf,
                              const std::string &reason = {});

// Shows that message for cp when its last open failed; nothing otherwise.
void report_port_failure(HWND hwnd);
