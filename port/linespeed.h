// Bit rates as plain numbers.  A rate with a termios code (B9600, ...) is
// set through that code, so that other tools (stty) read the rate back; a
// rate without one (14400, 28800, ...) through the kernel's arbitrary-rate
// interface, exactly.
#pragma once

#include <cstdint>

// The highest rate a port is asked for: the highest termios code.
constexpr uint32_t kMaxLineSpeed = 4000000;

// Sets input and output rate of the tty on fd to bps (1 .. kMaxLineSpeed).
// Returns 0 or errno.
int set_line_speed(int fd, uint32_t bps);

// The rate the tty on fd runs at in both directions; 0 when it cannot be
// read or when input and output rates differ.
uint32_t line_speed(int fd);

// set_line_speed's way for a rate without a code.
int set_exact_line_speed(int fd, uint32_t bps);
