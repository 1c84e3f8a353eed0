// ZModem frames on the wire: escaping, binary (CRC-16) and hexadecimal
// headers, data subpackets, and the receive side that hunts for and checks
// them.  The state here is shared by the sender and the receiver.
#pragma once

#include "platform/pm.h"
#include "port/comport.h"
#include "transfer/session.h"

#include <cstdint>

constexpr int ZPAD = 0x2a;
constexpr int ZDLE = 0x18;
constexpr int ZBIN = 'A';
constexpr int ZHEX = 'B';
constexpr int ZBIN32 = 'C';
constexpr int ZCRCE = 'h';
constexpr int ZCRCG = 'i';
constexpr int ZCRCQ = 'j';
constexpr int ZCRCW = 'k';
constexpr int ZRUB0 = 'l';
constexpr int ZRUB1 = 'm';
constexpr int ZXON = 0x11;
constexpr int ZCAN = 0x18;

// The "no byte" value of the receive routines.
constexpr int ZNOBYTE = 999;
// What zzgetRXC returns for a frame end: this bit plus the terminator letter.
constexpr int ZFRAMEEND = 0x100;

enum : int {
    ZRQINIT = 0, ZRINIT = 1, ZSINIT = 2, ZACK = 3, ZFILE = 4, ZSKIP = 5, ZNAK = 6,
    ZFIN = 8, ZRPOS = 9, ZDATA = 10, ZEOF = 11,
};

// ZRINIT's ZF0 capability bits.
constexpr int CANFDX = 0x01;   // full duplex
constexpr int CANOVIO = 0x02;  // receives while writing to disk
constexpr int CANFC32 = 0x20;  // checks binary headers and data with CRC-32
constexpr int ESCCTL = 0x40;   // wants every control character escaped
constexpr int ESC8 = 0x80;     // wants bytes with the 8th bit escaped too

extern unsigned char ZHdrMode;
extern unsigned char ZHdrType;
extern unsigned char ZFrameEnd;
extern int ZNulls;
extern unsigned char lastsent;

// Sending.  Escaped bytes look at the message queue first (one message per
// byte at most); hexadecimal headers and raw bytes do not.
// What the sender escapes besides its fixed set: ZRINIT's ESCCTL and ESC8
// bits (0 for the fixed set alone).
void zsetescape(int flags);
// Whether binary headers, and the data subpackets after them, carry a
// CRC-32 (ZBIN32) rather than a CRC-16: where ZRINIT has CANFC32.
void zsetcrc32(bool on);
void zsendc(HAB hab, comport *cpp, int c);
void zsendchex(comport *cpp, int c);
void zsendbhdr(HAB hab, comport *cpp, int type, uint32_t value);
void zsendhhdr(comport *cpp, int type, uint32_t value);
void zsenddata(HAB hab, comport *cpp, const unsigned char *buf, int len, int term);
void canit(comport *cpp);

// Receiving.  Bytes come back as 0..255; ZNOBYTE after timeout seconds,
// on Stop or WM_QUIT, at once when the line has gone away (xfLineGone), or
// after five CAN bytes in a row (the peer's cancel, which sets xf_abort).
int zgetRXC(HAB hab, comport *cpp, int timeout);
int zzgetRXC(HAB hab, comport *cpp, int timeout);
int zgetHEX(HAB hab, comport *cpp, int timeout);
// 1 for a good header: ZHdrType and *value describe it.
int zgethdr(HAB hab, comport *cpp, uint32_t *value);
// The same for a header the input already holds: 0 at once when the bytes
// waiting run out before one begins (they are skipped).
int zpeekhdr(HAB hab, comport *cpp, uint32_t *value);
// A sender's wait for the receiver's header: 0 when none has come 10 s
// (at most what is left of the silence limit) after the wait began, however
// many bytes came meanwhile.  A receiver sends nothing else, so only a good
// header counts as hearing from it: noise and spoilt headers leave the
// silence limit running.
int zwaithdr(HAB hab, comport *cpp, uint32_t *value);
int zrecvbhdr(HAB hab, comport *cpp, uint32_t *value);
int zrecvhhdr(HAB hab, comport *cpp, uint32_t *value);
// 1 for a good subpacket of *count bytes ending with ZFrameEnd; its CRC
// is the one of the last header received (CRC-32 after ZBIN32).
int zrecvdata(HAB hab, comport *cpp, unsigned char *buf, int capacity, int *count);
