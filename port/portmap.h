// Which device stands for COM1..COM4.
#pragma once

#include <string>

// The device for port n (0 = COM1 .. 3 = COM4; any other n is COM1) as
// named in the file conf (lines "COM1 = /dev/ttyUSB0", '#' starts a comment),
// else /dev/ttyS0 .. /dev/ttyS3.  Bad lines are reported on standard error
// and skipped; a missing file just means the defaults.
std::string port_device(const std::string &conf, int n);
