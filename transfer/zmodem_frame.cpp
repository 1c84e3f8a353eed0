#include "transfer/zmodem_frame.h"

#include "transfer/crc.h"
#include "transfer/session.h"

#include <algorithm>
#include <array>

unsigned char ZHdrMode;
unsigned char ZHdrType;
unsigned char ZFrameEnd;
int ZNulls;
unsigned char lastsent;

namespace {

// Equal to running the bytes through table[crc >> 8] ^ (crc << 8) ^ byte
// and then two zero bytes, without the two extra steps.
inline uint16_t zcrc(uint16_t crc, int c)
{
    return (uint16_t)((crc << 8) ^ crctab[((crc >> 8) ^ c) & 0xff]);
}

// CRC-32 as ZBIN32 frames use it: reflected polynomial 0xEDB88320, the
// register starting at all ones and sent inverted, low byte first.  Unlike
// the CRC-16, it does not come back to its start over data followed by its
// own CRC, so a subpacket whose end lost its ZDLE and ran into the next one
// does not pass for that one.  Table k gives the effect of a byte followed
// by k zero bytes, so that eight bytes take eight independent look-ups.
constexpr std::array<std::array<uint32_t, 256>, 8> crc32Tables()
{
    std::array<std::array<uint32_t, 256>, 8> t{};
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t r = i;
        for (int k = 0; k < 8; k++)
            r = r & 1 ? (r >> 1) ^ 0xedb88320u : r >> 1;
        t[0][i] = r;
    }
    for (int k = 1; k < 8; k++)
        for (int i = 0; i < 256; i++)
            t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xff];
    return t;
}
constexpr auto crc32tab = crc32Tables();

inline uint32_t zcrc32(uint32_t crc, int c)
{
    return crc32tab[0][(crc ^ (uint32_t)c) & 0xff] ^ (crc >> 8);
}

uint32_t zcrc32(uint32_t crc, const unsigned char *p, int n)
{
    const auto &t = crc32tab;
    for (; n >= 8; p += 8, n -= 8) {
        uint32_t a = crc ^ (p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24);
        crc = t[7][a & 0xff] ^ t[6][(a >> 8) & 0xff] ^ t[5][(a >> 16) & 0xff] ^ t[4][a >> 24] ^ t[3][p[4]] ^
              t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    }
    for (; n > 0; p++, n--)
        crc = zcrc32(crc, *p);
    return crc;
}

// A data subpacket's check, over its data and its end letter.
uint16_t subpacketCRC16(const unsigned char *buf, int n, int term)
{
    uint16_t crc = 0;
    for (int i = 0; i < n; i++)
        crc = zcrc(crc, buf[i]);
    return zcrc(crc, term);
}

uint32_t subpacketCRC32(const unsigned char *buf, int n, int term)
{
    return ~zcrc32(zcrc32(0xffffffffu, buf, n), term);
}

bool sendCrc32 = false;

// How each byte goes out: 0 as it is, 1 always escaped, 2 escaped only
// after an '@' (so that "@ CR" cannot reach a packet-switch prompt), 3 as
// its ZRUB0 or ZRUB1 escape.
enum : unsigned char { kPlain, kEscape, kAfterAt, kRub };

std::array<unsigned char, 256> escapeTable(int flags)
{
    std::array<unsigned char, 256> t{};
    for (int c : {0x10, 0x11, 0x13, 0x18, 0x90, 0x91, 0x93})
        t[c] = kEscape;
    t[0x0d] = t[0x8d] = kAfterAt;
    // The receiver's wishes: every control character, both halves.
    if (flags & (ESCCTL | ESC8))
        for (int c = 0; c < 256; c++)
            if ((c & 0x60) == 0)
                t[c] = kEscape;
    if (flags & ESC8)
        t[0x7f] = t[0xff] = kRub;
    return t;
}

std::array<unsigned char, 256> escapeClass = escapeTable(0);

// One byte as it goes out (one or two bytes at o); last is the byte sent
// before it, and becomes this one.
inline unsigned char *zencode(unsigned char *o, unsigned char c, unsigned char &last)
{
    unsigned char k = escapeClass[c];
    if (k == kEscape || (k == kAfterAt && (last & 0x7f) == '@')) {
        *o++ = ZDLE;
        c ^= 0x40;
    } else if (k == kRub) {
        *o++ = ZDLE;
        c = c == 0x7f ? ZRUB0 : ZRUB1;
    }
    *o++ = c;
    last = c;
    return o;
}

inline void zput(comport *cpp, unsigned char c)
{
    unsigned char b[2];
    cpp->TXBytes(b, (int)(zencode(b, c, lastsent) - b));
}

const char hexdigits[] = "0123456789abcdef";

void headerBytes(int type, uint32_t value, unsigned char b[5])
{
    b[0] = (unsigned char)type;
    for (int i = 0; i < 4; i++)
        b[1 + i] = (unsigned char)(value >> (8 * i));
}

uint32_t headerValue(const unsigned char b[5])
{
    return b[1] | (uint32_t)b[2] << 8 | (uint32_t)b[3] << 16 | (uint32_t)b[4] << 24;
}

uint16_t headerCRC(const unsigned char b[5])
{
    uint16_t crc = 0;
    for (int i = 0; i < 5; i++)
        crc = zcrc(crc, b[i]);
    return crc;
}

// The CRC-32 of n bytes as it goes out (inverted).
uint32_t crc32Of(const unsigned char *b, int n)
{
    return ~zcrc32(0xffffffffu, b, n);
}

}  // namespace

void zsetescape(int flags)
{
    escapeClass = escapeTable(flags);
}

void zsetcrc32(bool on)
{
    sendCrc32 = on;
}

void zsendc(HAB hab, comport *cpp, int c)
{
    if (xfPumpOne(hab))
        return;  // WM_QUIT: it stays queued and this byte is not sent
    zput(cpp, (unsigned char)c);
}

void zsendchex(comport *cpp, int c)
{
    cpp->TXC(hexdigits[(c >> 4) & 15]);
    cpp->TXC(hexdigits[c & 15]);
}

void zsendbhdr(HAB hab, comport *cpp, int type, uint32_t value)
{
    if (type == ZDATA)
        for (int i = 0; i < ZNulls + 1; i++)
            zsendc(hab, cpp, 0);
    cpp->TXC((char)ZPAD);
    cpp->TXC((char)ZDLE);
    cpp->TXC((char)(sendCrc32 ? ZBIN32 : ZBIN));
    unsigned char b[5];
    headerBytes(type, value, b);
    for (unsigned char c : b)
        zsendc(hab, cpp, c);
    if (sendCrc32) {
        for (uint32_t crc = crc32Of(b, 5), i = 0; i < 4; i++, crc >>= 8)
            zsendc(hab, cpp, (int)(crc & 0xff));
        return;
    }
    uint16_t crc = headerCRC(b);
    zsendc(hab, cpp, crc >> 8);
    zsendc(hab, cpp, crc & 0xff);
}

void zsendhhdr(comport *cpp, int type, uint32_t value)
{
    cpp->TXC((char)ZPAD);
    cpp->TXC((char)ZPAD);
    cpp->TXC((char)ZDLE);
    cpp->TXC((char)ZHEX);
    unsigned char b[5];
    headerBytes(type, value, b);
    for (unsigned char c : b)
        zsendchex(cpp, c);
    uint16_t crc = headerCRC(b);
    zsendchex(cpp, crc >> 8);
    zsendchex(cpp, crc & 0xff);
    cpp->TXC(0x0d);
    cpp->TXC(0x0a);
    if (type != ZACK && type != ZFIN)
        cpp->TXC((char)ZXON);
}

void zsenddata(HAB hab, comport *cpp, const unsigned char *buf, int len, int term)
{
    // The queue is looked at before every 64th byte rather than every byte:
    // it only changes when the platform is pumped, which it does every few
    // milliseconds, while 64 bytes take well under a microsecond to encode.
    // Each 64 are encoded into a local buffer and queued in one copy.
    for (int i = 0; i < len; i += 64) {
        if (xfPumpOne(hab))
            break;
        unsigned char out[128], *o = out;
        unsigned char last = lastsent;
        for (int j = i, end = len - i < 64 ? len : i + 64; j < end; j++)
            o = zencode(o, buf[j], last);
        lastsent = last;
        cpp->TXBytes(out, (int)(o - out));
    }
    cpp->TXC((char)ZDLE);
    cpp->TXC((char)term);
    if (sendCrc32) {
        uint32_t crc = subpacketCRC32(buf, len, term);
        for (int i = 0; i < 4; i++, crc >>= 8)
            zsendc(hab, cpp, (int)(crc & 0xff));
    } else {
        uint16_t crc = subpacketCRC16(buf, len, term);
        zsendc(hab, cpp, crc >> 8);
        zsendc(hab, cpp, crc & 0xff);
    }
    if (term == ZCRCW)
        cpp->TXC((char)ZXON);
}

void canit(comport *cpp)
{
    for (int i = 0; i < 8; i++)
        cpp->TXC((char)ZCAN);
    for (int i = 0; i < 10; i++)
        cpp->TXC(0x08);
}

namespace {

// The wait behind zgetRXC, kept out of line so that taking a buffered byte
// costs no more than the two port calls.
[[gnu::noinline]] int waitRXC(HAB hab, comport *cpp, long limit)
{
    long start = xfNow();
    limit = xfWaitLimit(limit);
    for (;;) {
        if (xfPumpOne(hab) || xf_abort)
            return ZNOBYTE;
        if (cpp->RXFilling()) {
            xfHeard();
            return (unsigned char)cpp->RXC();
        }
        // A line that went away (hang-up) sends nothing more.
        if (!cpp->GetStatus()) {
            xfLineGone();
            return ZNOBYTE;
        }
        long left = limit - (xfNow() - start);
        if (left <= 0) {
            xfSilence(limit);
            return ZNOBYTE;
        }
        cpp->WaitRX((int)(left < 100 ? left : 100));
    }
}

// A byte already read from the device is taken without a look at the queue;
// the queue is looked at whenever the port has to be polled.
inline int getRXCms(HAB hab, comport *cpp, long ms)
{
    if (cpp->RXFilling()) {
        xfHeard();
        return (unsigned char)cpp->RXC();
    }
    return waitRXC(hab, cpp, ms);
}

inline int getRXC(HAB hab, comport *cpp, int timeout)
{
    return getRXCms(hab, cpp, timeout * 1000L);
}

inline int getDecoded(HAB hab, comport *cpp, int timeout)
{
    int c = getRXC(hab, cpp, timeout);
    if (c != ZDLE)
        return c;
    int reads = 0;
    do {
        c = getRXC(hab, cpp, timeout);
        if (c == ZNOBYTE)
            return c;
        ++reads;
    } while (c == ZCAN && reads < 4);
    if (c == ZCAN) {
        xfPeerCancelled();
        xf_abort = 1;
        return ZNOBYTE;
    }
    switch (c) {
    case ZCRCE: case ZCRCG: case ZCRCQ: case ZCRCW:
        return ZFRAMEEND | c;
    case ZRUB0:
        return 0x7f;
    case ZRUB1:
        return 0xff;
    }
    if ((c & 0x60) == 0x40)
        return c ^ 0x40;
    return ZNOBYTE;
}

}  // namespace

int zgetRXC(HAB hab, comport *cpp, int timeout)
{
    return getRXC(hab, cpp, timeout);
}

int zzgetRXC(HAB hab, comport *cpp, int timeout)
{
    return getDecoded(hab, cpp, timeout);
}

int zgetHEX(HAB hab, comport *cpp, int timeout)
{
    int value = 0, digits = 0, cans = 0;
    while (digits < 2) {
        int c = zgetRXC(hab, cpp, timeout);
        if (c == ZNOBYTE)
            return c;
        if (c == ZCAN) {
            if (++cans == 5) {
                xfPeerCancelled();
                xf_abort = 1;
                return ZNOBYTE;
            }
            continue;
        }
        cans = 0;
        int d = c - '0';
        if (d < 0 || d > 9)
            d = c - 'a' + 10;
        value = value * 16 + (d & 15);
        ++digits;
    }
    return value;
}

namespace {

// How long a hunt waits for a byte, and a bounded hunt for a header.
constexpr long kHuntWaitMs = 10000;

// How a header hunt waits: up to 10 s for each byte, so that it lasts as
// long as bytes come; not at all once the input runs dry before a header
// has begun; or up to 10 s in all for a header to begin.
enum class hunting { byByte, peek, bounded };

int hunt(HAB hab, comport *cpp, uint32_t *value, hunting how)
{
    int state = 0, cans = 0;
    long until = how == hunting::bounded ? xfNow() + xfWaitLimit(kHuntWaitMs) : 0;
    for (;;) {
        if (xf_abort || (how == hunting::peek && state == 0 && !cpp->RXFilling()))
            return 0;
        long wait = until ? std::min(kHuntWaitMs, until - xfNow()) : kHuntWaitMs;
        if (wait <= 0)
            return 0;
        int c = getRXCms(hab, cpp, wait);
        if (c == ZNOBYTE)
            return 0;
        if (c == ZCAN) {
            if (++cans == 5) {
                xfPeerCancelled();
                xf_abort = 1;
                return 0;
            }
        } else {
            cans = 0;
        }
        // A byte that breaks a lead-in is looked at again from the start.
        for (bool again = true; again;) {
            again = false;
            switch (state) {
            case 0:
                state = c == ZPAD ? 1 : 0;
                break;
            case 1:
                if (c == ZPAD)
                    state = 2;
                else if (c == ZDLE)
                    state = 3;
                else
                    state = 0, again = true;
                break;
            case 2:
                if (c == ZDLE)
                    state = 4;
                else
                    state = 0, again = true;
                break;
            case 3:
                if (c == ZBIN || c == ZBIN32) {
                    ZHdrMode = (unsigned char)c;
                    return zrecvbhdr(hab, cpp, value);
                }
                state = 0, again = true;
                break;
            case 4:
                if (c == ZHEX) {
                    ZHdrMode = ZHEX;
                    return zrecvhhdr(hab, cpp, value);
                }
                state = 0, again = true;
                break;
            }
        }
    }
}

}  // namespace

int zgethdr(HAB hab, comport *cpp, uint32_t *value)
{
    return hunt(hab, cpp, value, hunting::byByte);
}

int zpeekhdr(HAB hab, comport *cpp, uint32_t *value)
{
    return hunt(hab, cpp, value, hunting::peek);
}

int zwaithdr(HAB hab, comport *cpp, uint32_t *value)
{
    long silent = xf_silent, from = xfNow();
    int good = hunt(hab, cpp, value, hunting::bounded);
    if (good) {
        xfHeard();
    } else if (!xf_abort) {
        xf_silent = silent;
        xfSilence(xfNow() - from);
    }
    return good;
}

int zrecvbhdr(HAB hab, comport *cpp, uint32_t *value)
{
    unsigned char b[9];
    int n = ZHdrMode == ZBIN32 ? 9 : 7;
    for (int i = 0; i < n; i++) {
        int c = zzgetRXC(hab, cpp, 10);
        if (c == ZNOBYTE)
            return 0;
        b[i] = (unsigned char)c;
        if (i == 0)
            ZHdrType = b[0];
    }
    *value = headerValue(b);
    if (ZHdrMode == ZBIN32)
        return crc32Of(b, 5) == (b[5] | (uint32_t)b[6] << 8 | (uint32_t)b[7] << 16 | (uint32_t)b[8] << 24);
    return headerCRC(b) == (b[5] << 8 | b[6]);
}

int zrecvhhdr(HAB hab, comport *cpp, uint32_t *value)
{
    unsigned char b[7];
    for (int i = 0; i < 7; i++) {
        int c = zgetHEX(hab, cpp, 10);
        if (c == ZNOBYTE)
            return 0;
        b[i] = (unsigned char)c;
        if (i == 0)
            ZHdrType = b[0];
    }
    *value = headerValue(b);
    if (headerCRC(b) != (b[5] << 8 | b[6]))
        return 0;
    // CR, then LF and XON; a peer ending with 0x8A leaves its XON to the hunt.
    if (zgetRXC(hab, cpp, 10) != ZNOBYTE && zgetRXC(hab, cpp, 10) == 0x0a &&
        ZHdrType != ZACK && ZHdrType != ZFIN)
        zgetRXC(hab, cpp, 10);
    return 1;
}

int zrecvdata(HAB hab, comport *cpp, unsigned char *buf, int capacity, int *count)
{
    *count = 0;
    for (;;) {
        int c = getDecoded(hab, cpp, 10);
        if (c == ZNOBYTE)
            return 0;
        if (c & ZFRAMEEND) {
            c &= 0xff;
            ZFrameEnd = (unsigned char)c;
            bool wide = ZHdrMode == ZBIN32;
            uint32_t got = 0;
            for (int i = 0; i < (wide ? 4 : 2); i++) {
                int b = getDecoded(hab, cpp, 10);
                if (b == ZNOBYTE)
                    return 0;
                // CRC-32 low byte first, CRC-16 high byte first.
                got = wide ? got | (uint32_t)(b & 0xff) << (8 * i) : got << 8 | (uint32_t)(b & 0xff);
            }
            // The XON after ZCRCW; with XON/XOFF flow the driver takes it.
            if (c == ZCRCW && cpp->GetFlow() != 2)
                getRXC(hab, cpp, 1);
            return got == (wide ? subpacketCRC32(buf, *count, c) : subpacketCRC16(buf, *count, c));
        }
        if (*count == capacity) {
            xf_abort = 1;
            return 0;
        }
        buf[(*count)++] = (unsigned char)c;
    }
}
