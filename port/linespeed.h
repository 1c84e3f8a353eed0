// Bit rates as plain numbers, set through the kernel's arbitrary-rate
// interface so that rates without a B-constant (14400, ...) are exact too.
#pragma once

#include <cstdint>

// Sets input and output rate of the tty on fd to bps.  Returns 0 or errno.
int set_line_speed(int fd, uint32_t bps);

// The output rate the tty on fd is set to; 0 when it cannot be read.
uint32_t line_speed(int fd);
