/*
 * Rejects codes out of range before touching the flags, then clears size, parity and stop bits
 * together so that nothing of the earlier format survives.
 */
#include "port/lineformat.h"

#include <cerrno>

int apply_format(termios &t, int word, int parity, int stop)
{
    static const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    if (word < 5 || word > 8 || parity < 0 || parity > 2 || stop < 0 || stop > 2)
        return EINVAL;
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB);
    t.c_cflag |= sizes[word - 5];
    if (parity != 0)
        t.c_cflag |= PARENB | (parity == 1 ? PARODD : 0);
    if (stop != 0)
        t.c_cflag |= CSTOPB;
    return 0;
}
