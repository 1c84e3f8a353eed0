// CRC-16 of the block protocols: polynomial 0x1021, initial value 0, no
// reflection, no final XOR; sent high byte first.
#pragma once

// The CRC of size bytes at s.
unsigned short doCRC(char *s, unsigned short size);

// The same polynomial as a byte-at-a-time table (most significant bit
// first): crc = (crc << 8) ^ crctab[(crc >> 8) ^ byte].
extern const unsigned short crctab[256];
