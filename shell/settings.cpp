// The settings file: its fields in one table that both reading and writing
// follow, the checks a damaged file must pass, and applying it to the
// screen, the port and the modem record.
#include "shell/settings.h"

#include "dial/modem.h"
#include "port/linespeed.h"
#include "shell/corvane.h"
#include "shell/files.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

int flow_mode;
int port_buffer;
int asciisend_pacing;

namespace {

// What the screen and the port keep behind their operations: gathered here
// before a save, applied from here after a load.
struct Staged {
    int shape, rate, shown;
    int port, speed, parity, word, stop;
} staged;

constexpr IniField integer(size_t off, int *place, int lo, int hi, int bits = ~0)
{
    return {off, 4, place, nullptr, lo, hi, bits};
}

constexpr IniField string(size_t off, char *place)
{
    return {off, 32, nullptr, place, 0, 0, 0};
}

const IniField fields[] = {
    integer(0, &vs.font_face, 0, 10),
    integer(4, &vs.font_size, 0, 5),
    integer(8, &vs.font_attrib, 0, 0x21, 0x21),  // 0x20 bold, 0x01 italic
    integer(12, &staged.shape, 0, 2),
    integer(16, &staged.rate, 0, 9),
    integer(20, &staged.shown, 0, 1),
    integer(24, &vs.optimize_lf, 0, 1),
    integer(28, &staged.port, 0, 3),
    integer(32, &staged.speed, 1, (int)kMaxLineSpeed),
    integer(36, &staged.parity, 0, 2),
    integer(40, &staged.word, 7, 8),
    integer(44, &staged.stop, 0, 2),
    integer(48, &vs.terminal_type, TT_DUMB, TT_VT102),
    string(52, mo.init),
    string(84, mo.dial),
    string(116, mo.suffix),
    string(148, mo.hangup),
    string(180, mo.nc1),
    string(212, mo.nc2),
    string(244, mo.nc3),
    string(276, mo.nc4),
    string(308, mo.con300),
    string(340, mo.con600),
    string(372, mo.con1200),
    string(404, mo.con2400),
    string(436, mo.con4800),
    string(468, mo.con9600),
    string(500, mo.con14400),
    string(532, mo.con19200),
    string(564, mo.con38400),
    integer(596, &mo.autospeed, 0, 1),
    integer(600, &function_pad, 0, 1),
    integer(604, &local_echo, 0, 1),
    integer(608, &vs.tek_autosense, 0, 1),
    integer(612, &vs.transparent_enable, 0, 1),
    integer(616, &asciisend_pacing, 0, 19),
    integer(620, &flow_mode, 0, 2),
    integer(624, &port_buffer, 0, 1),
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

// A value the program cannot use leaves the field as it is.
void take(const IniField &f, const unsigned char *p)
{
    if (f.text) {
        memcpy(f.text, p, 32);
        f.text[31] = 0;  // a string without its NUL is cut, never overrun
        return;
    }
    int v = get32(p);
    if (v >= f.lo && v <= f.hi && (v & ~f.bits) == 0)
        *f.number = v;
}

void put(const IniField &f, unsigned char *p)
{
    if (f.text)
        memcpy(p, f.text, 32);
    else
        put32(p, *f.number);
}

}  // namespace

std::span<const IniField> ini_fields()
{
    return fields;
}

int loadini()
{
    FILE *fp = fopen(inifile, "rb");
    if (!fp)
        return 0;
    unsigned char b[kIniSize];
    size_t n = fread(b, 1, sizeof b, fp);
    fclose(fp);

    // What a missing or unusable field means: the screen's own cursor and
    // COM1 at 9600 bit/s, 8N1.
    staged = {vs.cursor_new_shape, vs.cursor_get_blink(), vs.cursor_get_enable(), 0, 9600, 0, 8, 0};
    for (const IniField &f : fields)
        if (f.off + f.width <= n)
            take(f, b + f.off);

    if (staged.shown)
        vs.cursor_show();
    else
        vs.cursor_hide();
    vs.cursor_blink(staged.rate);
    vs.cursor_mode(staged.shape);

    cp.CloseComPort();
    cp.OpenComPort(staged.port);
    cp.SetDTR(1);
    cp.SetRTS(1);
    cp.SetBaud((uint32_t)staged.speed);
    cp.SetDataFormat((unsigned char)staged.word, (unsigned char)staged.parity,
                     (unsigned char)staged.stop);
    cp.SetFlow(flow_mode);
    cp.SetBuffer(port_buffer);
    return 1;
}

int saveini()
{
    // The shape asked for: the drawn one lags until the next blink, and a
    // save before it (the pad reopened at start) would lose the setting.
    staged = {vs.cursor_new_shape, vs.cursor_get_blink(), vs.cursor_get_enable(),
              cp.GetPort(), cp.GetBaud(), cp.GetParity(), cp.GetWord(), cp.GetStop()};
    unsigned char b[kIniSize] = {};
    for (const IniField &f : fields)
        put(f, b + f.off);
    return write_file_atomically(inifile, std::string_view((const char *)b, sizeof b)) ? 1 : 0;
}
