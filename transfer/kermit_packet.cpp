#include "transfer/kermit_packet.h"

#include <array>
#include <cstdint>
#include <ctime>

namespace {

// The largest repeat count one tochar can carry.
constexpr int kMaxRun = 94;
// Longest run the encoder puts in one repeat prefix.
constexpr int kRunLimit = 93;

// A MAXL below this leaves no room for data: the peer's field is not taken.
constexpr int kMinMaxl = 10;

// The Kermit CRC takes each character in two 4-bit steps.
unsigned crcStep(unsigned crc, unsigned nibble)
{
    unsigned q = (crc ^ nibble) & 15;
    return (crc >> 4) ^ (q * 0x1081);
}

std::string checkChars(unsigned running, char chkt)
{
    switch (chkt) {
    case '1': {
        unsigned s = running & 0xff;
        return {tochar((int)((s + ((s & 0xc0) >> 6)) & 0x3f))};
    }
    case '2': {
        unsigned s = running & 0xfff;
        return {tochar((int)((s >> 6) & 0x3f)), tochar((int)(s & 0x3f))};
    }
    default:
        return {tochar((int)((running >> 12) & 0x0f)), tochar((int)((running >> 6) & 0x3f)),
                tochar((int)(running & 0x3f))};
    }
}

// Control characters (bit 7 aside) that a line, modem or terminal server
// may act on, prefixed even for an extended peer: NUL (dropped), MARK,
// ^C (an interrupt), LF and CR (line ends), DLE (an escape), XON and XOFF
// (flow control).
constexpr uint32_t kRiskyControls =
    1u << 0 | 1u << 1 | 1u << 3 | 1u << 10 | 1u << 13 | 1u << 16 | 1u << 17 | 1u << 19;

bool needsPrefix(unsigned char low, const kparams &p)
{
    return !p.dense || (kRiskyControls >> low & 1) || low == (unsigned char)p.EOL;
}

// Appends one byte as the encoder prefixes it.
template <class Out>
void encodeByte(Out &out, unsigned char c, const kparams &p)
{
    unsigned char hi = c & 0x80, low = c & 0x7f;
    if (p.qbin() && hi) {
        out.push((unsigned char)p.QBIN);
        hi = 0;
    }
    if (low == (unsigned char)p.QCTL || (p.rept() && low == (unsigned char)p.REPT) ||
        (p.qbin() && low == (unsigned char)p.QBIN)) {
        out.push((unsigned char)p.QCTL);
        out.push((unsigned char)(hi | low));
    } else if (low <= 0x1f && needsPrefix(low, p)) {
        out.push((unsigned char)p.QCTL);
        out.push((unsigned char)(hi | (low ^ 0x40)));
    } else {
        out.push((unsigned char)(hi | low));
    }
}

template <class Out>
void encodeRun(Out &out, unsigned char c, int run, const kparams &p)
{
    if (run >= 2) {
        out.push((unsigned char)p.REPT);
        out.push((unsigned char)tochar(run));
    }
    encodeByte(out, c, p);
}

struct ArrayOut {
    unsigned char *at;
    int n = 0;
    void push(unsigned char c) { at[n++] = c; }
};

struct StringOut {
    std::string s;
    void push(unsigned char c) { s += (char)c; }
};

}  // namespace

int kparams::fieldLimit() const
{
    // Long: LEN to HCHECK take six, the check up to three, and the last
    // byte may overshoot the limit by four.
    if (MAXLX)
        return MAXLX - 9 - checkLength();
    return MAXL - 8;
}

// Both nibble steps of every byte value from 0, so that a character costs
// one look-up: the CRC is linear, and shifting by a byte clears what the
// table holds.
const auto kCrcTable = [] {
    std::array<uint16_t, 256> t{};
    for (unsigned c = 0; c < 256; c++)
        t[c] = (uint16_t)crcStep(crcStep(0, c & 15), c >> 4);
    return t;
}();

unsigned doCheck(unsigned char c, unsigned running, char chkt)
{
    if (chkt != '3')
        return running + c;
    return (running >> 8) ^ kCrcTable[(running ^ c) & 0xff];
}

std::string kcheck(const char *s, size_t n, char chkt)
{
    unsigned running = 0;
    for (size_t i = 0; i < n; i++)
        running = doCheck((unsigned char)s[i], running, chkt);
    return checkChars(running, chkt);
}

// ---- Send-Init -----------------------------------------------------------------

std::string kinitdata(const kparams &p, bool ack, const koffer &offer)
{
    std::string d;
    d += tochar(p.MAXL);
    d += tochar(p.TIME);
    d += tochar(p.NPAD);
    d += ctl(p.PADC);
    d += tochar(p.EOL);
    d += p.QCTL;
    d += ack && !p.qbin() ? 'N' : p.QBIN;
    d += p.CHKT;
    d += p.REPT;
    bool windows = offer.window > 1;
    int caps = (offer.attributes ? KCAP_ATTR : 0) | (offer.longPackets ? KCAP_LONG : 0) |
               (windows ? KCAP_WINDOWS : 0);
    d += tochar(caps);
    d += tochar(windows ? offer.window : 0);
    int maxlx = offer.longPackets ? offer.maxlx : 0;
    d += tochar(maxlx / 95);
    d += tochar(maxlx % 95);
    return d;
}

void kparseinit(kparams &p, const char *data, int len, int word, bool sender, const koffer &offer)
{
    for (int i = 0; i < len && i < 9; i++) {
        char c = data[i];
        int v = unchar(c);
        switch (i) {
        case 0:
            if (v >= kMinMaxl && v < p.MAXL)
                p.MAXL = v;
            break;
        case 1:
            if (v > 0)
                p.TIME = v;
            break;
        case 2: p.NPAD = v < 0 ? 0 : v; break;
        case 3: p.PADC = ctl(c); break;
        case 4: p.EOL = (char)v; break;
        case 5: p.QCTL = c; break;
        case 6: p.QBIN = c == 'Y' ? (word == 7 ? '&' : ' ') : c == 'N' ? ' ' : c; break;
        case 7:
            if (c >= '1' && c <= '3')
                p.CHKT = c;
            break;
        case 8: p.REPT = c; break;
        }
    }
    // CAPAS: one or more characters, each with a continuation bit; then
    // WINDO, MAXLX1 and MAXLX2.
    int at = 9, caps = 0;
    if (at < len) {
        caps = unchar(data[at]);
        while (at < len && (unchar(data[at]) & KCAP_MORE))
            at++;
        at++;
    }
    p.CAPAS = sender || offer.attributes ? caps & KCAP_ATTR : 0;
    p.dense = (caps & (KCAP_LONG | KCAP_WINDOWS)) != 0;
    p.WINDO = 1;
    if (offer.window > 1 && (caps & KCAP_WINDOWS) && at < len) {
        int theirs = unchar(data[at]);
        p.WINDO = theirs < 1 ? 1 : theirs < offer.window ? theirs : offer.window;
    }
    p.MAXLX = 0;
    if (offer.longPackets && (caps & KCAP_LONG)) {
        int theirs = at + 2 < len ? unchar(data[at + 1]) * 95 + unchar(data[at + 2]) : 0;
        if (theirs <= 0)
            theirs = KLONGDEFAULT;
        p.MAXLX = theirs < offer.maxlx ? theirs : offer.maxlx;
        // Too short to be worth the longer header.
        if (p.MAXLX <= p.MAXL)
            p.MAXLX = 0;
    }
}

// ---- attributes ------------------------------------------------------------------

namespace {

constexpr char kAttrSize = '1', kAttrDate = '#', kAttrType = '"';

void addAttr(std::string &d, char tag, const std::string &value)
{
    d += tag;
    d += tochar((int)value.size());
    d += value;
}

}  // namespace

std::string kattrdata(const kattrs &a)
{
    std::string d;
    addAttr(d, kAttrType, "B8");
    if (a.size >= 0)
        addAttr(d, kAttrSize, std::to_string(a.size));
    if (a.date >= 0) {
        time_t t = (time_t)a.date;
        struct tm tm;
        char when[32];
        strftime(when, sizeof when, "%Y%m%d %H:%M:%S", localtime_r(&t, &tm));
        addAttr(d, kAttrDate, when);
    }
    return d;
}

kattrs kparseattrs(const unsigned char *data, int len)
{
    kattrs a;
    for (int i = 0; i + 1 < len;) {
        char tag = (char)data[i];
        int n = unchar((char)data[i + 1]);
        if (n < 0 || i + 2 + n > len)
            break;
        std::string value((const char *)data + i + 2, (size_t)n);
        i += 2 + n;
        if (tag == kAttrSize && !value.empty() && value.find_first_not_of("0123456789") == std::string::npos) {
            a.size = std::stoll(value);
        } else if (tag == kAttrDate) {
            struct tm tm{};
            int got = sscanf(value.c_str(), "%4d%2d%2d %2d:%2d:%2d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                             &tm.tm_hour, &tm.tm_min, &tm.tm_sec);
            if (got >= 3) {
                tm.tm_year -= 1900;
                tm.tm_mon -= 1;
                tm.tm_isdst = -1;
                a.date = (long long)mktime(&tm);
            }
        }
    }
    return a;
}

// ---- data fields ---------------------------------------------------------------

int kreadf(unsigned char *out, FILE *f, const kparams &p)
{
    ArrayOut o{out};
    int limit = p.fieldLimit();
    // Dense short packets: the field ends where the next byte would push
    // LEN past MAXL; near there each run is tried first and put back when
    // it does not fit.
    int room = p.dense && !p.MAXLX ? p.MAXL - 2 - p.checkLength() : 0;
    if (room)
        limit = room;
    while (o.n < limit) {
        int c = getc(f);
        if (c == EOF)
            break;
        int run = 1;
        if (p.rept()) {
            int d;
            while ((d = getc(f)) == c && run < kRunLimit)
                run++;
            if (d != EOF)
                ungetc(d, f);
        }
        if (room && o.n + 5 > room) {
            unsigned char tail[5];
            ArrayOut t{tail};
            encodeRun(t, (unsigned char)c, run, p);
            if (o.n + t.n > room) {
                fseek(f, -(long)run, SEEK_CUR);
                break;
            }
        }
        encodeRun(o, (unsigned char)c, run, p);
    }
    return o.n;
}

std::string kencode(const std::string &s, const kparams &p)
{
    StringOut o;
    for (size_t i = 0; i < s.size();) {
        size_t run = 1;
        while (p.rept() && i + run < s.size() && s[i + run] == s[i] && run < kRunLimit)
            run++;
        encodeRun(o, (unsigned char)s[i], (int)run, p);
        i += run;
    }
    return o.s;
}

std::string kdecode(const unsigned char *field, int len, const kparams &p)
{
    std::string out;
    out.reserve((size_t)len);
    const unsigned char QCTL = (unsigned char)p.QCTL, QBIN = (unsigned char)p.QBIN,
                        REPT = (unsigned char)p.REPT;
    const bool rept = p.rept(), qbin = p.qbin();
    for (int i = 0; i < len;) {
        unsigned char c = field[i];
        // Most characters stand for themselves.
        if (c != QCTL && !(rept && c == REPT) && !(qbin && c == QBIN)) {
            out.push_back((char)c);
            i++;
            continue;
        }
        int count = 1;
        if (rept && c == REPT && i + 1 < len) {
            count = unchar((char)field[i + 1]);
            count = count < 0 ? 0 : count > kMaxRun ? kMaxRun : count;
            i += 2;
        }
        unsigned char bit8 = 0;
        if (i < len && qbin && field[i] == QBIN) {
            bit8 = 0x80;
            i++;
        }
        if (i >= len)
            break;
        c = field[i];
        if (c == QCTL && i + 1 < len) {
            c = field[++i];
            bool literal = c == QCTL || (rept && c == REPT) || (qbin && c == QBIN);
            if (!literal && !qbin) {
                unsigned char low = c & 0x7f;
                literal = low == QCTL || (rept && low == REPT);
            }
            if (!literal)
                c ^= 0x40;
        }
        out.append((size_t)count, (char)(c | bit8));
        i++;
    }
    return out;
}

// ---- packets --------------------------------------------------------------------

std::string kframe(const kparams &p, char type, int seq, const unsigned char *data, int len)
{
    int chk = p.checkLength();
    std::string body;
    if (p.MAXLX && len + 2 + chk > p.MAXL) {
        int ext = len + chk;
        body = {tochar(0), tochar(seq), type, tochar(ext / 95), tochar(ext % 95)};
        body += kcheck(body.data(), body.size(), '1');
    } else {
        body = {tochar(len + 2 + chk), tochar(seq), type};
    }
    body.append((const char *)data, (size_t)len);
    body += kcheck(body.data(), body.size(), p.CHKT);
    std::string out((size_t)p.NPAD, p.PADC);
    out += KMARK;
    out += body;
    out += p.EOL;
    return out;
}

kread kgetpkt(const std::function<int(int timeout)> &getc, const kparams &p, bool strip7,
              unsigned char *data, int capacity, kpacket *pkt)
{
    // Peers leave most control characters unprefixed; only MARK never
    // appears inside a packet.
    enum { none = -1, mark = -2 };
    // Bit 7 of the packet's characters since its MARK: seen set, and each
    // parity rule still holding.
    bool high = false, even = true, odd = true, marked = true;
    auto next = [&]() -> int {
        int raw = getc(p.TIME);
        if (raw == XF_NOBYTE)
            return none;
        int c = raw & (strip7 ? 0x7f : 0xff);
        if (c == KMARK)
            high = false, even = odd = marked = true;
        bool ones = __builtin_parity((unsigned)raw), set = (raw & 0x80) != 0;
        high |= set;
        even &= !ones;
        odd &= ones;
        marked &= set;
        return c == KMARK ? mark : c;
    };
    int c;
    do {
        c = next();
        if (c == none)
            return kread::none;
    } while (c != mark);

    for (;;) {  // once per MARK
        // Both running checks over the header, since its type decides
        // which one counts; then only that one.
        unsigned sum = 0, crc = 0;
        bool summing = true, crcing = true;
        char header[5];
        int n = 0;
        // Reads the next character of the packet into c, adding it to the
        // checks; false when the packet broke off.
        auto take = [&]() {
            c = next();
            if (c < 0)
                return false;
            if (summing)
                sum += (unsigned)c;
            if (crcing)
                crc = doCheck((unsigned char)c, crc, '3');
            return true;
        };
        bool ok = true;
        for (; ok && n < 3; n++)
            if ((ok = take()))
                header[n] = (char)c;
        char chkt = ok && header[2] == 'S' ? '1' : p.CHKT;
        int chk = chkt - '0';
        summing = chkt != '3';
        crcing = !summing;
        int length = -1;
        if (ok && unchar(header[0]) == 0) {
            // Long packet: LENX1, LENX2 and the header's own check.
            for (; ok && n < 5; n++)
                if ((ok = take()))
                    header[n] = (char)c;
            if (ok && (ok = take()) && (char)c == kcheck(header, 5, '1')[0])
                length = unchar(header[3]) * 95 + unchar(header[4]) - chk;
        } else if (ok) {
            length = unchar(header[0]) - 2 - chk;
        }
        bool fits = length >= 0 && length <= capacity;
        for (int i = 0; ok && fits && i < length; i++)
            if ((ok = take()))
                data[i] = (unsigned char)c;
        std::string want = ok ? checkChars(chkt == '3' ? crc : sum, chkt) : "";
        for (int i = 0; ok && fits && i < chk; i++)
            if ((ok = (c = next()) >= 0))
                ok = (char)c == want[(size_t)i];
        if (c == mark)
            continue;
        if (c == none)
            return kread::none;
        if (!ok || !fits)
            return kread::bad;
        pkt->seq = unchar(header[1]);
        pkt->type = header[2];
        pkt->length = length;
        pkt->parity = high && (even || odd || marked);
        return kread::good;
    }
}
