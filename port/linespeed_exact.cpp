// Kept apart from the rest of port/: <asm/termbits.h> (termios2) clashes
// with the C library's <termios.h>.
#include "port/linespeed.h"

#include <asm/termbits.h>
#include <cerrno>
#include <sys/ioctl.h>

int set_exact_line_speed(int fd, uint32_t bps)
{
    struct termios2 t;
    if (ioctl(fd, TCGETS2, &t) < 0)
        return errno;
    t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    t.c_ispeed = bps;
    t.c_ospeed = bps;
    return ioctl(fd, TCSETS2, &t) < 0 ? errno : 0;
}

uint32_t line_speed(int fd)
{
    struct termios2 t;
    if (ioctl(fd, TCGETS2, &t) < 0 || t.c_ispeed != t.c_ospeed)
        return 0;
    return t.c_ospeed;
}
