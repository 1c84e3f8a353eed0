// The settings file: its layout, the checks a damaged file must pass, and
// applying it to the screen, the port and the modem record.
#include "shell/settings.h"

#include "dial/modem.h"
#include "port/linespeed.h"
#include "shell/corvane.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

int flow_mode;
int port_buffer;
int asciisend_pacing;

namespace {

constexpr size_t kModemAt = 52, kModemStrings = 17, kAutospeedAt = 596;
static_assert(kModemAt + sizeof(modem) == 600);

struct Image {
    unsigned char b[kIniSize];
    size_t n;  // bytes the file held
};

int32_t get32(const unsigned char *p)
{
    return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24);
}

void put32(unsigned char *p, int32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = (unsigned char)((uint32_t)v >> (8 * i));
}

// A field is taken only when the file holds all of it and its value is one
// the program can use; otherwise *dst keeps what it has.
template <class Valid>
void take(const Image &f, size_t off, int *dst, Valid valid)
{
    if (off + 4 <= f.n) {
        int v = get32(f.b + off);
        if (valid(v))
            *dst = v;
    }
}

void take(const Image &f, size_t off, int *dst, int lo, int hi)
{
    take(f, off, dst, [lo, hi](int v) { return v >= lo && v <= hi; });
}

void take_modem(const Image &f)
{
    char *field = reinterpret_cast<char *>(&mo);
    for (size_t i = 0; i < kModemStrings; ++i) {
        size_t off = kModemAt + 32 * i;
        if (off + 32 <= f.n) {
            memcpy(field + 32 * i, f.b + off, 32);
            field[32 * i + 31] = 0;  // a string without its NUL is cut, never overrun
        }
    }
    take(f, kAutospeedAt, &mo.autospeed, 0, 1);
}

}  // namespace

int loadini()
{
    FILE *fp = fopen(inifile, "rb");
    if (!fp)
        return 0;
    Image f;
    f.n = fread(f.b, 1, sizeof f.b, fp);
    fclose(fp);

    take(f, 0, &vs.font_face, 0, 10);
    take(f, 4, &vs.font_size, 0, 5);
    take(f, 8, &vs.font_attrib, [](int v) { return (v & ~0x21) == 0; });
    int shape = vs.cursor_new_shape, rate = vs.cursor_get_blink(), shown = vs.cursor_get_enable();
    take(f, 12, &shape, 0, 2);
    take(f, 16, &rate, 0, 9);
    take(f, 20, &shown, 0, 1);
    take(f, 24, &vs.optimize_lf, 0, 1);
    int port = 0, speed = 9600, parity = 0, word = 8, stop = 0;
    take(f, 28, &port, 0, 3);
    take(f, 32, &speed, 1, (int)kMaxLineSpeed);
    take(f, 36, &parity, 0, 2);
    take(f, 40, &word, [](int v) { return v == 7 || v == 8; });
    take(f, 44, &stop, 0, 2);
    take(f, 48, &vs.terminal_type, 0, 3);
    take_modem(f);
    take(f, 600, &function_pad, 0, 1);
    take(f, 604, &local_echo, 0, 1);
    take(f, 608, &vs.tek_autosense, 0, 1);
    take(f, 612, &vs.transparent_enable, 0, 1);
    take(f, 616, &asciisend_pacing, 0, 19);
    take(f, 620, &flow_mode, 0, 2);
    take(f, 624, &port_buffer, 0, 1);

    if (shown)
        vs.cursor_show();
    else
        vs.cursor_hide();
    vs.cursor_blink(rate);
    vs.cursor_mode(shape);

    cp.CloseComPort();
    cp.OpenComPort(port);
    cp.SetDTR(1);
    cp.SetRTS(1);
    cp.SetBaud((uint32_t)speed);
    cp.SetDataFormat((unsigned char)word, (unsigned char)parity, (unsigned char)stop);
    cp.SetFlow(flow_mode);
    cp.SetBuffer(port_buffer);
    return 1;
}

int saveini()
{
    unsigned char b[kIniSize] = {};
    put32(b + 0, vs.font_face);
    put32(b + 4, vs.font_size);
    put32(b + 8, vs.font_attrib);
    // The shape asked for: the drawn one lags until the next blink, and a
    // save before it (the pad reopened at start) would lose the setting.
    put32(b + 12, vs.cursor_new_shape);
    put32(b + 16, vs.cursor_get_blink());
    put32(b + 20, vs.cursor_get_enable());
    put32(b + 24, vs.optimize_lf);
    put32(b + 28, cp.GetPort());
    put32(b + 32, cp.GetBaud());
    put32(b + 36, cp.GetParity());
    put32(b + 40, cp.GetWord());
    put32(b + 44, cp.GetStop());
    put32(b + 48, vs.terminal_type);
    memcpy(b + kModemAt, &mo, kAutospeedAt - kModemAt);
    put32(b + kAutospeedAt, mo.autospeed);
    put32(b + 600, function_pad);
    put32(b + 604, local_echo);
    put32(b + 608, vs.tek_autosense);
    put32(b + 612, vs.transparent_enable);
    put32(b + 616, asciisend_pacing);
    put32(b + 620, flow_mode);
    put32(b + 624, port_buffer);

    FILE *fp = fopen(inifile, "wb");
    if (!fp)
        return 0;
    size_t n = fwrite(b, 1, sizeof b, fp);
    return (fclose(fp) == 0 && n == sizeof b) ? 1 : 0;
}
