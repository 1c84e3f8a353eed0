// The VT-102 interpreter: an ECMA-48 parser written as an explicit state
// machine, over the same screen model and direct painting as the others.
// It takes a whole text at a time, so a run of printable bytes is stored
// and drawn with one text call.
#include "terminal/vscreen.h"

#include "platform/gpi.h"

#include <cstdio>
#include <cstring>

namespace {

// Position inside an escape sequence. It lives in m between calls, so a sequence cut off at the
// end of one text goes on with the next. byte() makes the transitions; run() looks at ground alone
// to decide whether bytes can be taken as a printed run.
enum class St { ground, escape, esc_inter, csi_entry, csi_param, csi_inter, csi_ignore, string };

// Size of Machine::params; byte() compares nparams with it before a semicolon appends another
// entry.
constexpr int kMaxParams = 16;

// Character sets a G0 or G1 designation can name.
enum Charset : char { cs_ascii = 'B', cs_uk = 'A', cs_graphics = '0' };

// Underline (SGR 4) has no form in the attribute byte and is not kept.
struct Rendition {
    bool bold = false, blink = false, reverse = false;
    // fore can carry 8 itself, from SGR 90..97, apart from the bold flag. SGR 22 therefore leaves
    // such a colour bright.
    int fore = 7, back = 0;  // PC colour numbers; backgrounds 0..7
};

// What ESC 7 keeps and ESC 8 brings back; the switch to the alternate screen uses a second copy.
// The defaults matter: ESC 8 with nothing saved goes to the home position with plain rendition and
// ASCII sets. A pending wrap is not part of it.
struct Saved {
    int x = 0, y = 0;
    Rendition sgr;
    char g[2] = {cs_ascii, cs_ascii};
    int gl = 0;
    bool origin = false;
};

// Interpreter state that outlasts one call of vt102term. There is a single instance, m, while the
// cursor, the cells, the scroll region and textattr live in the vscreen.
struct Machine {
    St state = St::ground;
    // Only the first nparams entries hold values, and the constructor does not clear the rest, so
    // check nparams before reading, as param() does.
    int params[kMaxParams];
    int nparams = 0;
    char priv = 0;   // private marker (? > = <) of a CSI sequence
    char inter = 0;  // first intermediate byte
    // Set when a character has filled column 79. The cursor stays on that column, and the wrap
    // happens just before the next printable byte, so a full last line does not scroll until more
    // text comes.
    bool pending_wrap = false;
    bool autowrap = true, origin = false, insert = false, screen_reverse = false;
    bool tabs[80];
    char g[2] = {cs_ascii, cs_ascii};
    int gl = 0;  // 0: G0 shifted in, 1: G1 (SO)
    Rendition sgr;
    Saved saved;
    // The main screen while the alternate one is shown.
    bool alternate = false;
    // Meaningful only while alternate is true: set_alternate(true) fills these copies and
    // set_alternate(false) puts them back.
    UCHAR main_screen[25][80], main_attrib[25][80];
    Saved main_cursor;

    Machine() { default_tabs(); }
    void default_tabs()
    {
        // Stops fall on columns 8, 16 and so on up to 72. Column 0 gets none, and a tab past 72
        // ends at column 79 through the limit in control().
        for (int i = 0; i < 80; ++i)
            tabs[i] = i % 8 == 0 && i > 0;
    }
    // An omitted parameter and an explicit 0 both yield dflt, so "ESC [ A" and "ESC [ 0 A" move
    // one row. Callers for which 0 is a choice of its own pass 0 as dflt.
    int param(int i, int dflt) const
    {
        return i < nparams && params[i] > 0 ? params[i] : dflt;
    }
};

Machine m;

// ISO colour numbers (black red green yellow blue magenta cyan white) in
// the PC order of the attribute byte.
const int pc_colour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// DEC special graphics for 0x5F..0x7E in code page 437, where it has the
// glyph; the rest (control pictures, scan lines 1, 3, 7, 9, not-equal)
// show as the ASCII byte.
const UCHAR dec_graphics[32] = {
    ' ',  0x04, 0xB1, 'b',  'c',  'd',  'e',  0xF8, 0xF1, 'h',  'i',  0xD9, 0xBF, 0xDA, 0xC0, 0xC5,
    'o',  'p',  0xC4, 'r',  's',  0xC3, 0xB4, 0xC1, 0xC2, 0xB3, 0xF3, 0xF2, 0xE3, '|',  0x9C, 0xFA,
};

// Looks up the designation of the set shifted in by SO or SI. A designation byte with no case here
// shows as ASCII, which is why esc() can store whatever final it gets.
UCHAR translate(UCHAR c)
{
    switch (m.g[m.gl]) {
    case cs_graphics:
        // The table starts at 0x5F, so 'q' (0x71) reads entry 18 and 0x7E the last one, 31. Bytes
        // outside that range pass unchanged.
        return c >= 0x5F && c <= 0x7E ? dec_graphics[c - 0x5F] : c;
    case cs_uk:
        return c == '#' ? 0x9C : c;
    default:
        return c;
    }
}

// Foreground and background swapped, brightness kept with the foreground;
// applying it twice gives the attribute back.
UCHAR swapped(UCHAR a)
{
    // Mask 0x88 keeps the bright and blink bits where they are while the two colour fields trade
    // places: 0x1F becomes 0x79, and 0x79 becomes 0x1F again.
    return (UCHAR)((a & 0x88) | ((a & 7) << 4) | ((a >> 4) & 7));
}

// Packs foreground in bits 0..2, bright in bit 3, background in bits 4..6 and blink in bit 7. Bold
// white on blue gives 7 | 8 | 0x10 = 0x1F.
UCHAR attribute_of(const Rendition &r)
{
    int fore = r.fore | (r.bold ? 8 : 0);
    UCHAR a = (UCHAR)((fore & 15) | ((r.back & 7) << 4) | (r.blink ? 0x80 : 0));
    // Reverse text on a reversed screen cancels out, so the swap is made only when exactly one of
    // the two flags is set.
    return r.reverse != m.screen_reverse ? swapped(a) : a;
}

// Erased cells take the background colour but no other rendition.
UCHAR erase_attribute()
{
    // With background 4 this gives 0x47, or 0x74 while the screen is reversed. Bold, blink and
    // reverse of the current text are left out on purpose.
    UCHAR a = (UCHAR)(7 | ((m.sgr.back & 7) << 4));
    return m.screen_reverse ? swapped(a) : a;
}

// Applies the values from left to right, so a 0 in the middle drops what came before it: "1;0;31"
// ends as plain red. Unlisted values change nothing. The caller must follow with set_attribute(),
// as only the Rendition is changed here.
void select_rendition(Rendition &r, const int *p, int n)
{
    // "ESC [ m" collects no parameter at all, and means the same as a single 0.
    if (n == 0) {
        r = Rendition{};
        return;
    }
    for (int i = 0; i < n; ++i) {
        int v = p[i];
        if (v == 0)
            r = Rendition{};
        else if (v == 1)
            r.bold = true;
        else if (v == 5)
            r.blink = true;
        else if (v == 7)
            r.reverse = true;
        else if (v == 22)
            r.bold = false;
        else if (v == 25)
            r.blink = false;
        else if (v == 27)
            r.reverse = false;
        else if (v >= 30 && v <= 37)
            r.fore = pc_colour[v - 30];
        else if (v == 39)
            r.fore = 7;
        else if (v >= 40 && v <= 47)
            r.back = pc_colour[v - 40];
        else if (v == 49)
            r.back = 0;
        else if (v >= 90 && v <= 97)
            r.fore = pc_colour[v - 90] | 8;
        else if (v >= 100 && v <= 107)
            r.back = pc_colour[v - 100];  // no bright backgrounds in the cell
    }
}

}  // namespace

// The drawing and model operations the interpreter needs beyond the
// primitives every emulation shares.
struct vt102_ops {
    // vt102term builds this object for one text, so the references need to hold only for that
    // call. Anything that must survive it belongs in m or the vscreen.
    vscreen &v;
    HAB hab;
    HWND hwnd;
    const vscreen::Paint &p;
    // Lets print() skip paintcolor when the attribute has not changed. Code here that may alter
    // the drawing colour by another way must set it to -1, or the next run could be drawn in the
    // wrong colour.
    int painted = -1;  // the attribute the presentation space draws with now

    // Repaints columns x0 up to but not including x1 from the model, with one text call for each
    // stretch of equal attributes.
    void draw(int row, int x0, int x1)
    {
        for (int col = x0; col < x1;) {
            int run = 1;
            while (col + run < x1 && v.attrib[row][col + run] == v.attrib[row][col])
                ++run;
            v.paintcolor(p.hps, v.attrib[row][col]);
            // Presentation Manager counts y upward from the bottom edge while rows count downward:
            // row 0 is drawn at 24 * p.H + p.D, row 24 at p.D.
            POINTL pt{col * p.W, 25 * p.H - (row + 1) * p.H + p.D};
            GpiCharStringAt(p.hps, &pt, run, (const char *)&v.screen[row][col]);
            col += run;
        }
        painted = -1;
    }
    void draw_rows(int top, int bottom)
    {
        for (int row = top; row <= bottom; ++row)
            draw(row, 0, 80);
    }
    // Sends a report back to the host side; without an answer handler the report is dropped.
    void answer(const char *s)
    {
        if (v.answer)
            v.answer(s, strlen(s));
    }
    // Must follow a change to m.sgr or m.screen_reverse, because print() stores and draws with
    // v.textattr and does not look at the rendition.
    void set_attribute() { v.textattr = attribute_of(m.sgr); }

    // Runs f with the erase attribute current, as the shared clears and
    // scrolls blank with textattr.
    template <class F> void erasing(F f)
    {
        UCHAR keep = v.textattr;
        v.textattr = erase_attribute();
        f();
        v.textattr = keep;
        painted = -1;
    }
    // Blanks x0 up to but not including x1, in the model and on the window together. An empty or
    // reversed range does nothing.
    void erase(int row, int x0, int x1)
    {
        if (x0 >= x1)
            return;
        erasing([&] {
            v.blank_cells(row, x0, x1);
            v.fill_cells(p, x0, row, x1);
        });
    }

    // Lines top..bottom move up (n > 0) or down (n < 0) by |n|; the whole
    // screen moves its pixels, a region is redrawn from the model.
    void scroll(int top, int bottom, int n)
    {
        // A count larger than the region is cut to its height. Then keep is 0 further down,
        // nothing is moved and the whole region is blanked.
        int lines = n < 0 ? -n : n;
        if (lines > bottom - top + 1)
            lines = bottom - top + 1;
        if (lines == 0)
            return;
        if (top == 0 && bottom == 24) {
            erasing([&] {
                if (n > 0)
                    v.doSCROLL(hwnd, lines);
                else
                    v.doRSCROLL(hwnd, lines);
            });
            return;
        }
        // For rows 4..9 and n = 2: keep is 4, rows 6..9 go to 4..7, and 8..9 are blanked. For n =
        // -2, rows 4..7 go to 6..9 and 4..5 are blanked. Source and destination overlap, hence
        // memmove, and the blanking must come after the move.
        int keep = bottom - top + 1 - lines;
        int from = n > 0 ? top + lines : top, to = n > 0 ? top : top + lines;
        memmove(v.screen[to], v.screen[from], (size_t)keep * 80);
        memmove(v.attrib[to], v.attrib[from], (size_t)keep * 80);
        int blank = n > 0 ? bottom - lines + 1 : top;
        erasing([&] {
            for (int row = blank; row < blank + lines; ++row)
                v.blank_cells(row, 0, 80);
        });
        draw_rows(top, bottom);
    }

    // One line down. On the region's last row the region scrolls and the cursor stays; below the
    // region it moves on to row 24 and stops there without scrolling.
    void index()
    {
        if (v.cury == v.scroll_end)
            scroll(v.scroll_begin, v.scroll_end, 1);
        else if (v.cury < 24)
            ++v.cury;
    }
    // The mirror of index(): scrolls down on the region's first row, and above the region stops at
    // row 0.
    void reverse_index()
    {
        if (v.cury == v.scroll_begin)
            scroll(v.scroll_begin, v.scroll_end, -1);
        else if (v.cury > 0)
            --v.cury;
    }

    // Cells from the cursor move right (insert) or left (delete).
    void shift_row(bool insert, int count)
    {
        int row = v.cury, x = v.curx;
        // With the cursor at column 70 and a count of 3, keep is 7. Insert moves columns 70..76 to
        // 73..79 and blanks 70..72; delete moves 73..79 to 70..76 and blanks 77..79. A count past
        // the margin is cut, which leaves keep at 0 and never negative.
        if (count > 80 - x)
            count = 80 - x;
        int keep = 80 - x - count;
        UCHAR *s = v.screen[row], *a = v.attrib[row];
        if (insert) {
            memmove(s + x + count, s + x, (size_t)keep);
            memmove(a + x + count, a + x, (size_t)keep);
            erasing([&] { v.blank_cells(row, x, x + count); });
        } else {
            memmove(s + x, s + x + count, (size_t)keep);
            memmove(a + x, a + x + count, (size_t)keep);
            erasing([&] { v.blank_cells(row, 80 - count, 80); });
        }
        draw(row, x, 80);
    }

    // Rows at and below the cursor move inside the region (IL, DL).
    void shift_lines(int n)
    {
        // With the cursor outside the scroll region the sequence has no effect, not even on the
        // column.
        if (v.cury < v.scroll_begin || v.cury > v.scroll_end)
            return;
        // Uses the cursor row as a temporary top margin, so rows above the cursor stay. Insert
        // line passes a negative n, delete line a positive one.
        scroll(v.cury, v.scroll_end, n);
        v.curx = 0;
    }

    // Absolute position; rows count from the region's top under DECOM.
    void move_to(int x, int y)
    {
        // x and y are zero-based. Under origin mode with region 4..9, y = 0 lands on row 4 and y =
        // 20 is held at row 9, so the cursor cannot leave the region this way.
        int top = m.origin ? v.scroll_begin : 0, bottom = m.origin ? v.scroll_end : 24;
        y += top;
        v.curx = x < 0 ? 0 : x > 79 ? 79 : x;
        v.cury = y < top ? top : y > bottom ? bottom : y;
    }
    // Vertical moves stop at the region's margins when starting inside it.
    void move_rows(int n)
    {
        // Each margin is tested by itself. With region 4..9, a cursor on row 2 moving down 20
        // stops at row 9, and one on row 12 moving up 20 stops at row 4; moving away from the
        // region it stops at the screen edge.
        int top = v.cury >= v.scroll_begin ? v.scroll_begin : 0;
        int bottom = v.cury <= v.scroll_end ? v.scroll_end : 24;
        int y = v.cury + n;
        v.cury = y < top ? top : y > bottom ? bottom : y;
    }

    void erase_screen()
    {
        for (int row = 0; row < 25; ++row)
            erase(row, 0, 80);
    }

    void save_cursor(Saved &s) { s = Saved{v.curx, v.cury, m.sgr, {m.g[0], m.g[1]}, m.gl, m.origin}; }
    // Sets the row as saved, without going through move_to(), since it was stored as an absolute
    // row. textattr is not saved but worked out again, so it follows the screen reverse in force
    // now.
    void restore_cursor(const Saved &s)
    {
        v.curx = s.x;
        v.cury = s.y;
        m.sgr = s.sgr;
        m.g[0] = s.g[0];
        m.g[1] = s.g[1];
        m.gl = s.gl;
        m.origin = s.origin;
        set_attribute();
    }

    void set_screen_reverse(bool on)
    {
        // Needed for correctness, not speed: the cells are swapped in place, so a second "on"
        // would turn them back while the flag still said reversed.
        if (on == m.screen_reverse)
            return;
        m.screen_reverse = on;
        for (int row = 0; row < 25; ++row)
            for (int col = 0; col < 80; ++col)
                v.attrib[row][col] = swapped(v.attrib[row][col]);
        set_attribute();
        draw_rows(0, 24);
    }

    void set_alternate(bool on)
    {
        // A repeated "on" must not get past this, or the alternate screen's contents would
        // overwrite the saved main screen.
        if (on == m.alternate)
            return;
        m.alternate = on;
        if (on) {
            // Cursor and cells have to be copied before erase_screen() wipes the model. The cursor
            // keeps its place on the alternate screen.
            save_cursor(m.main_cursor);
            memcpy(m.main_screen, v.screen, sizeof v.screen);
            memcpy(m.main_attrib, v.attrib, sizeof v.attrib);
            erase_screen();
        } else {
            memcpy(v.screen, m.main_screen, sizeof v.screen);
            memcpy(v.attrib, m.main_attrib, sizeof v.attrib);
            restore_cursor(m.main_cursor);
            draw_rows(0, 24);
        }
    }

    // DECSTR: the modes and rendition back to their defaults; the screen,
    // the cursor, the tab stops and the screen-wide modes stay.
    void soft_reset()
    {
        m.autowrap = true;
        m.origin = m.insert = false;
        m.g[0] = m.g[1] = cs_ascii;
        m.gl = 0;
        m.sgr = Rendition{};
        m.saved = Saved{};
        v.cursor_keys_application = v.keypad_application = 0;
        v.scroll_begin = 0;
        v.scroll_end = 24;
        set_attribute();
    }

    void mode(bool on)
    {
        // One sequence can switch several modes. Without parameters the loop still runs once, with
        // 0, which matches no mode. csi() lets in only '?' or no private marker.
        for (int i = 0; i < (m.nparams ? m.nparams : 1); ++i) {
            int n = m.param(i, 0);
            if (m.priv == '?') {
                switch (n) {
                case 1: v.cursor_keys_application = on; break;
                case 3:  // column mode: 80 columns only, but the screen is cleared as on a switch
                    v.scroll_begin = 0;
                    v.scroll_end = 24;
                    erase_screen();
                    move_to(0, 0);
                    break;
                case 5: set_screen_reverse(on); break;
                case 6:
                    // The flag goes first, as move_to() reads it: switching on homes to the
                    // region's top row, switching off to row 0.
                    m.origin = on;
                    move_to(0, 0);
                    break;
                case 7: m.autowrap = on; break;
                case 1049: set_alternate(on); break;
                case 2004: v.bracketed_paste = on; break;
                }
            } else if (!m.priv) {
                if (n == 4)
                    m.insert = on;
                else if (n == 20)
                    v.newline_mode = on;
            }
        }
    }

    void report_position()
    {
        char s[32];
        // Under origin mode the row counts from the region's top, matching what move_to() accepts:
        // with the region starting at row 4, a cursor on row 6 is reported as 3.
        int row = v.cury - (m.origin ? v.scroll_begin : 0);
        snprintf(s, sizeof s, "\x1b[%d;%dR", row + 1, v.curx + 1);
        answer(s);
    }

    // Runs a complete control sequence from the parameters, marker and intermediate left in m.
    // Combinations not handled are dropped without a trace on the screen.
    void csi(UCHAR final)
    {
        if (m.inter == '!' && final == 'p' && !m.priv) {  // DECSTR
            soft_reset();
            return;
        }
        if (m.inter)
            return;
        // These finals move the cursor or shift cells, so a wrap still due would act from the
        // wrong place. SGR is not among them: a colour change after the 80th character leaves the
        // wrap due.
        if (strchr("ABCDHfLM@P", final))
            m.pending_wrap = false;
        // Count for the movement and editing finals, at least 1. Finals where 0 has its own
        // meaning read the parameter again with default 0.
        int n = m.param(0, 1);
        if (m.priv == '?') {
            if (final == 'h' || final == 'l')
                mode(final == 'h');
            return;
        }
        if (m.priv)
            return;
        switch (final) {
        case 'A': move_rows(-n); break;
        case 'B': move_rows(n); break;
        case 'C': v.curx = v.curx + n > 79 ? 79 : v.curx + n; break;
        case 'D': v.curx = v.curx - n < 0 ? 0 : v.curx - n; break;
        case 'H':
        // The row comes first in the sequence and the column second, both from 1, while move_to()
        // takes x first and counts from 0.
        case 'f': move_to(m.param(1, 1) - 1, n - 1); break;
        case 'J':
            switch (m.param(0, 0)) {
            case 0:
                erase(v.cury, v.curx, 80);
                for (int row = v.cury + 1; row < 25; ++row)
                    erase(row, 0, 80);
                break;
            case 1:
                for (int row = 0; row < v.cury; ++row)
                    erase(row, 0, 80);
                // erase() stops before its end column, so the + 1 takes in the cell under the
                // cursor.
                erase(v.cury, 0, v.curx + 1);
                break;
            case 2: erase_screen(); break;
            }
            break;
        case 'K':
            switch (m.param(0, 0)) {
            case 0: erase(v.cury, v.curx, 80); break;
            case 1: erase(v.cury, 0, v.curx + 1); break;
            case 2: erase(v.cury, 0, 80); break;
            }
            break;
        case 'L': shift_lines(-n); break;
        case 'M': shift_lines(n); break;
        case '@': shift_row(true, n); break;
        case 'P': shift_row(false, n); break;
        case 'X': erase(v.cury, v.curx, v.curx + n > 80 ? 80 : v.curx + n); break;
        case 'm':
            select_rendition(m.sgr, m.params, m.nparams);
            set_attribute();
            break;
        case 'r': {
            // Margins arrive counted from 1: "5;10" is stored as rows 4..9. A region needs at
            // least two lines; otherwise the old margins and the cursor stay as they were.
            int top = m.param(0, 1), bottom = m.param(1, 25);
            if (bottom > 25)
                bottom = 25;
            if (top < bottom) {
                v.scroll_begin = top - 1;
                v.scroll_end = bottom - 1;
                // Has to follow the new margins, because under origin mode home is the top row of
                // the region.
                move_to(0, 0);
            }
            break;
        }
        case 'c':
            if (m.param(0, 0) == 0)
                answer("\x1b[?6c");
            break;
        case 'n':
            if (m.param(0, 0) == 5)
                answer("\x1b[0n");
            else if (m.param(0, 0) == 6)
                report_position();
            break;
        case 'x': {  // DECREQTPARM: no parity, 8 bits, 9600 bit/s both ways
            int req = m.param(0, 0);
            if (req <= 1) {
                char s[40];
                // The first field of the reply is the request plus 2: request 0 is answered with
                // 2, request 1 with 3.
                snprintf(s, sizeof s, "\x1b[%d;1;1;112;112;1;0x", req + 2);
                answer(s);
            }
            break;
        }
        case 'g':
            if (m.param(0, 0) == 0)
                m.tabs[v.curx] = false;
            else if (m.param(0, 0) == 3)
                memset(m.tabs, 0, sizeof m.tabs);
            break;
        case 'h': mode(true); break;
        case 'l': mode(false); break;
        case 'i':
            if (m.param(0, 0) == 5 && v.transparent_enable) {
                // run() tests this flag before each byte, so the rest of the same text already
                // goes to printmode() and not to the parser.
                v.transparent_mode = 1;
                v.printmode(hab, 0, 1);
            }
            break;
        }
    }

    void esc(UCHAR final)
    {
        if (m.inter == '(' || m.inter == ')') {
            // The comparison serves as the index: '(' sets G0 and ')' sets G1. The final is stored
            // unchecked; translate() decides what it means.
            m.g[m.inter == ')'] = (char)final;
            return;
        }
        if (m.inter == '#') {
            if (final == '8') {  // DECALN: the screen filled with E, margins reset, cursor home
                memset(v.screen, 'E', sizeof v.screen);
                memset(v.attrib, erase_attribute(), sizeof v.attrib);
                draw_rows(0, 24);
                v.scroll_begin = 0;
                v.scroll_end = 24;
                v.curx = v.cury = 0;
                m.pending_wrap = false;
            }
            return;
        }
        // Without this, a sequence with an unhandled intermediate would run as the plain escape
        // that has the same final.
        if (m.inter)
            return;
        if (strchr("78DEMc", final))
            m.pending_wrap = false;
        switch (final) {
        case '7': save_cursor(m.saved); break;
        case '8': restore_cursor(m.saved); break;
        case 'D': index(); break;
        case 'E':
            v.curx = 0;
            index();
            break;
        case 'H': m.tabs[v.curx] = true; break;
        case 'M': reverse_index(); break;
        case 'Z': answer("\x1b[?6c"); break;
        case '=': v.keypad_application = 1; break;
        case '>': v.keypad_application = 0; break;
        case 'c':
            // The reset comes before the clearing so that erase_screen() blanks with the default
            // rendition and an unreversed screen. vt102reset() leaves cells and cursor alone, so
            // both are dealt with here.
            v.vt102reset();
            erase_screen();
            v.curx = v.cury = 0;
            break;
        }
    }

    // Cases that end in break may move the cursor and so cancel a pending wrap; those that return,
    // such as the bell and the two shifts, leave it due.
    void control(UCHAR c)
    {
        switch (c) {
        case 7: DosBeep(1000, 100); return;
        case 8:
            if (v.curx > 0)
                --v.curx;
            break;
        case 9:
            // The increment sits in the condition, so a tab leaves its own stop first: from column
            // 8 it goes to 16. Without a further stop it ends at column 79.
            while (v.curx < 79 && !m.tabs[++v.curx]) {
            }
            break;
        case 10: case 11: case 12:
            index();
            if (v.newline_mode)
                v.curx = 0;
            break;
        case 13: v.curx = 0; break;
        case 14: m.gl = 1; return;
        case 15: m.gl = 0; return;
        default: return;
        }
        m.pending_wrap = false;
    }

    // Printable bytes from text[i]: as many as fit before the margin, as
    // one stored and drawn run.  Returns how many were taken.
    size_t print(const unsigned char *text)
    {
        // Carries out the wrap left by the previous run. With autowrap off the cursor stays on
        // column 79, room is 1, and each further byte overwrites that last cell.
        if (m.pending_wrap) {
            m.pending_wrap = false;
            if (m.autowrap) {
                v.curx = 0;
                index();
            }
        }
        // The cursor column stays within 0..79, so room is at least 1. As run() calls only on a
        // printable byte, at least one is taken and its loop moves on. With the cursor at column
        // 75 and ten bytes, five are taken now and five after the wrap.
        int room = 80 - v.curx;
        size_t n = 0;
        while (text[n] >= 32 && text[n] != 127 && (int)n < room)
            ++n;
        // Makes the gap before the new bytes are stored; done later, it would push them to the
        // right as well. The shift also redraws the row and so resets painted.
        if (m.insert)
            shift_row(true, (int)n);
        UCHAR *cell = &v.screen[v.cury][v.curx];
        // The model holds the translated bytes, so later redraws need not know which character set
        // was active.
        for (size_t k = 0; k < n; ++k)
            cell[k] = translate(text[k]);
        memset(&v.attrib[v.cury][v.curx], v.textattr, n);
        if (painted != v.textattr) {
            v.paintcolor(p.hps, v.textattr);
            painted = v.textattr;
        }
        POINTL pt{v.curx * p.W, 25 * p.H - (v.cury + 1) * p.H + p.D};
        GpiCharStringAt(p.hps, &pt, (LONG)n, (const char *)cell);
        v.curx += (int)n;
        if (v.curx >= 80) {
            v.curx = 79;
            m.pending_wrap = true;
        }
        return n;
    }

    void clear_sequence()
    {
        m.nparams = 0;
        m.priv = m.inter = 0;
    }

    // Adds a digit to the last parameter, opening the first one when the sequence starts with a
    // digit.
    void collect_digit(UCHAR c)
    {
        if (m.nparams == 0)
            m.params[m.nparams++] = 0;
        int &x = m.params[m.nparams - 1];
        // Digits stop counting once the value reaches 10000, so it is at most 99999 however long
        // the number, and neither this nor sums with the cursor position can overflow an int.
        if (x < 10000)
            x = x * 10 + (c - '0');
    }

    // Advances the machine by one byte. The order of the tests matters: CAN, SUB and ESC act in
    // every state, string contents are swallowed before controls are looked at, and other controls
    // run in the middle of a sequence without disturbing it.
    void byte(UCHAR c)
    {
        if (c == 24 || c == 26) {  // CAN and SUB end a sequence, nothing more
            m.state = St::ground;
            return;
        }
        if (c == 27) {
            m.state = St::escape;
            clear_sequence();
            return;
        }
        if (m.state == St::string) {
            if (c == 7)
                m.state = St::ground;
            return;
        }
        if (c < 32) {
            control(c);
            return;
        }
        if (c == 127)
            return;
        switch (m.state) {
        case St::ground:
            break;  // printables are taken as runs by run()
        case St::escape:
            if (c >= 0x20 && c <= 0x2F) {
                m.inter = (char)c;
                m.state = St::esc_inter;
            } else if (c == '[') {
                m.state = St::csi_entry;
            } else if (c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_') {
                m.state = St::string;
            } else {
                m.state = St::ground;
                esc(c);
            }
            break;
        case St::esc_inter:
            // Further intermediates are passed over, so the first one decides how esc() reads the
            // final.
            if (c >= 0x30) {
                m.state = St::ground;
                esc(c);
            }
            break;
        case St::csi_entry:
        case St::csi_param:
            if (c >= '0' && c <= '9') {
                collect_digit(c);
                m.state = St::csi_param;
            } else if (c == ';') {
                // The first semicolon closes an empty field and opens the next, so ";5" gives the
                // parameters 0 and 5, and param() later turns the 0 into the default.
                if (m.nparams == 0)
                    m.params[m.nparams++] = 0;
                if (m.nparams < kMaxParams)
                    m.params[m.nparams++] = 0;
                // Leaving csi_entry means a private marker is accepted only as the first byte; one
                // found later sends the sequence to csi_ignore.
                m.state = St::csi_param;
            } else if (c >= 0x3C && c <= 0x3F && m.state == St::csi_entry) {
                m.priv = (char)c;
                m.state = St::csi_param;
            } else if (c >= 0x20 && c <= 0x2F) {
                m.inter = (char)c;
                m.state = St::csi_inter;
            } else if (c >= 0x40) {
                m.state = St::ground;
                csi(c);
            } else {
                m.state = St::csi_ignore;
            }
            break;
        case St::csi_inter:
            if (c >= 0x40) {
                m.state = St::ground;
                csi(c);
            } else if (c >= 0x30) {
                m.state = St::csi_ignore;
            }
            break;
        // Swallows a malformed sequence up to and including its final byte, so that its remains do
        // not show as text.
        case St::csi_ignore:
            if (c >= 0x40)
                m.state = St::ground;
            break;
        case St::string:
            break;
        }
    }

    // Stops at the terminating zero. The printer flag is tested for each byte because a sequence
    // in this very text can set it.
    void run(const unsigned char *text)
    {
        for (size_t i = 0; text[i];) {
            if (v.transparent_mode) {
                v.printmode(hab, (char)text[i++], 0);
                continue;
            }
            if (m.state == St::ground && text[i] >= 32 && text[i] != 127) {
                i += print(text + i);
                continue;
            }
            byte(text[i++]);
        }
    }
};

void vscreen::vt102term(HAB hab, HWND hwnd, const Paint &p, const unsigned char *text)
{
    // The temporary starts with painted at -1, so the first run of each text sets the colour again
    // and relies on nothing left in the presentation space.
    vt102_ops{*this, hab, hwnd, p}.run(text);
}

// Back to the power-on state, except for the cells and the cursor position. Replacing m also drops
// a half-read sequence, the saved cursor and the tab settings.
void vscreen::vt102reset()
{
    m = Machine();
    cursor_keys_application = keypad_application = bracketed_paste = newline_mode = 0;
    scroll_begin = 0;
    scroll_end = 24;
    textattr = 7;
}
