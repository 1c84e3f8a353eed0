// The Kermit packet layer: link parameters, Send-Init data, the three block
// checks, data-field encoding (control, eighth-bit and repeat prefixing)
// and packet framing, short and long.
#pragma once

#include "transfer/session.h"

#include <cstdio>
#include <functional>
#include <string>

constexpr char KMARK = 0x01;  // SOH starts every packet

inline char tochar(int v) { return (char)(v + 32); }
inline int unchar(char c) { return (unsigned char)c - 32; }
inline char ctl(char c) { return (char)(c ^ 64); }

// Capability bits of the CAPAS field.
constexpr int KCAP_MORE = 0x01;  // another CAPAS character follows
constexpr int KCAP_LONG = 0x02;  // long packets
constexpr int KCAP_WINDOWS = 0x04;  // sliding windows
constexpr int KCAP_ATTR = 0x08;  // attribute packets

// The longest long packet: LENX1 and LENX2 hold 95 * 95 - 1.
constexpr int KLONGMAX = 9024;
// A long-packet offer without its length fields means this.
constexpr int KLONGDEFAULT = 500;

// The negotiated state of the link, named as the protocol names it.
struct kparams {
    int MAXL = 80;
    int TIME = 5;
    int NPAD = 0;
    char PADC = 0;
    char EOL = '\r';
    char QCTL = '#';
    char QBIN = ' ';  // a space: no eighth-bit prefixing
    char CHKT = '1';
    char REPT = ' ';  // a space: no repeat compression
    int CAPAS = 0;
    int MAXLX = 0;  // long-packet length in use (both sides agreed), 0 for none
    int WINDO = 1;  // packets a sender may have unacknowledged (both sides agreed)
    // The peer is an extended Kermit (it offered long packets or windows):
    // control characters no line or terminal server acts on go unprefixed,
    // and a short packet's data field fills up to MAXL.
    bool dense = false;

    bool qbin() const { return QBIN != ' '; }
    bool rept() const { return REPT != ' '; }
    int checkLength() const { return CHKT - '0'; }
    // Characters of one data field; the encoder stops once it holds this
    // many, and one byte adds at most five.
    int fieldLimit() const;
};

// One step of the block check over character c: the running sum (types 1
// and 2) or the running Kermit CRC (type 3).
unsigned doCheck(unsigned char c, unsigned running, char chkt);
// The check characters over n characters at s.
std::string kcheck(const char *s, size_t n, char chkt);

// ---- Send-Init -----------------------------------------------------------------

// What one side offers in its Send-Init.
struct koffer {
    bool longPackets = false;  // offer KCAP_LONG with MAXLX
    int maxlx = KLONGMAX;
    bool attributes = false;   // offer KCAP_ATTR
    int window = 0;            // above 1: offer KCAP_WINDOWS with this WINDO
};

// The Send-Init data from p: 13 characters (QBIN a space sent as 'N' when
// ack), with the capabilities offered and the long-packet length.
std::string kinitdata(const kparams &p, bool ack, const koffer &offer);

// Takes the peer's Send-Init fields into p by the sender's or receiver's
// rules: MAXL only lowered, QBIN 'Y' meaning '&' on a 7-bit line (word:
// data bits) and 'N' a space.  Fields that would break the link (a blank
// MAXL or TIME, an unknown check type) keep their value.  The attribute
// bit of CAPAS is kept by the sender, and by a receiver that offers
// attributes.  Long packets and windows come into use when offer has them
// and the peer's CAPAS has them too; the smaller length and window count.
void kparseinit(kparams &p, const char *data, int len, int word, bool sender, const koffer &offer);

// ---- attributes ------------------------------------------------------------------

// What an A packet says of a file: its size and modification time, -1
// when not said.
struct kattrs {
    long long size = -1;
    long long date = -1;  // seconds since the epoch
};
// The A packet's data: size in bytes ('1'), date ('#', local time
// "yyyymmdd hh:mm:ss") and binary type ('"' "B8").
std::string kattrdata(const kattrs &a);
kattrs kparseattrs(const unsigned char *data, int len);

// ---- data fields ---------------------------------------------------------------

// Encodes bytes of f into out (room for p.fieldLimit() + 5) until the field
// holds p.fieldLimit() characters or f ends (dense: until the next byte
// would not fit a packet of MAXL); gives its length, 0 at end of file.
int kreadf(unsigned char *out, FILE *f, const kparams &p);
// The same over a string (file names): the whole of s.
std::string kencode(const std::string &s, const kparams &p);
// Decodes a data field; repeat counts are kept within 0..94.
std::string kdecode(const unsigned char *field, int len, const kparams &p);

// ---- packets --------------------------------------------------------------------

// The packet as it goes on the line: padding, MARK, LEN (or the long
// header when the data does not fit a short packet and long packets are in
// use), SEQ, TYPE, the data, the check and EOL.
std::string kframe(const kparams &p, char type, int seq, const unsigned char *data, int len);

enum class kread { bad = 0, good = 1, none = 999 };

struct kpacket {
    char type = 0;
    int seq = 0;
    int length = 0;  // data characters in data
    // Every character from MARK to the check came with one parity in bit
    // 7 (even, odd or always set) and some had bit 7 set: the peer's line
    // has 7 data bits and a parity bit.
    bool parity = false;
};

// Reads one packet with getc (a character, or XF_NOBYTE after timeout
// seconds).  Anything before MARK is skipped; a MARK inside a packet starts
// the packet again; a LEN that does not hold its own header and check, a
// long header whose check fails, or more data than capacity make it bad,
// without reading on.  An S packet is checked with block check 1, as it is
// always sent.  strip7: the line carries 7 data bits and a parity bit.
kread kgetpkt(const std::function<int(int timeout)> &getc, const kparams &p, bool strip7,
              unsigned char *data, int capacity, kpacket *pkt);
