// Data bits, parity and stop bits in termios terms.
#pragma once

#include <termios.h>

// Applies word size (5..8), parity (0 none, 1 odd, 2 even) and stop-bit
// code (0 = 1, 1 = 1.5, 2 = 2) to t.  Returns 0, or EINVAL with t untouched
// when a value is out of range.  Linux has no 1.5 stop bits: the code gives
// two (a UART sends 1.5 with 5-bit words), which every receiver accepts.
int apply_format(termios &t, int word, int parity, int stop);
