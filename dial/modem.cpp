// The modem record.
#include "dial/modem.h"

// Holds the modem record and empties strings made up of spaces.
modem mo;

void stripit(char *x)
{
    const char *p = x;
    while (*p == ' ')
        ++p;
    if (*p == 0)
        x[0] = 0;
}
