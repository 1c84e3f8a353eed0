// The terminal screen: 25 rows of 80 character and attribute bytes, a text
// cursor, the current attribute, the primitives the interpreters use, and
// the painting of every change straight into the main window.
#pragma once

#include "platform/gpi.h"
#include "platform/pm.h"
#include "terminal/history.h"

#include <string>

// The emulations, as vscreen::terminal_type holds them and the settings file
// stores them.
enum terminal_kind : int { TT_DUMB = 0, TT_ANSI = 1, TT_VT100 = 2, TT_TEK4010 = 3, TT_VT102 = 4 };
constexpr int TT_COUNT = 5;
// Their names in menus and lists, by terminal_kind.
extern const char *const terminal_names[TT_COUNT];
// The name a host knows the terminal type by (telnet's TERMINAL-TYPE, TERM).
const char *terminal_host_name(int kind);

class vscreen {
public:
    vscreen();

    // Drawing helpers (fonts, painting and the cursor)
    void draw_cursor(HPS hps, int x, int y, int shape);
    void paintcolor(HPS hps, int attr);
    void query_fonts(HPS hps);
    LONG create_font(HPS hps, LONG lcid, int face, int size, int attrib);
    // The current font's metrics on a window: a cell is lMaxCharInc wide
    // and lMaxBaselineExt high.
    FONTMETRICS cell_metrics(HWND hwnd);

    // Clears and scrolls, each painted at once
    void clrscr(HWND hwnd);
    void tekclr(HWND hwnd);
    void clreos(HWND hwnd);
    void clrbos(HWND hwnd);
    void clreol(HWND hwnd);
    void clrline(HWND hwnd);
    void clrsol(HWND hwnd);
    void doSCROLL(HWND hwnd, int n);
    void doRSCROLL(HWND hwnd, int n);

    void textcolor(int x);
    void textbackground(int x);
    int get_textattr();
    void gotoxy(int x, int y);
    int wherex();
    int wherey();

    // The only way text reaches the screen.
    void writes(HAB hab, HWND hwnd, const char *format, ...)
        __attribute__((format(printf, 4, 5)));

    void test_chars(HWND hwnd);
    void paint(HWND hwnd);
    // The cursor follows the text; each timer tick (tick true) also counts
    // towards the next blink.
    void repaint(HWND hwnd, bool tick = true);
    void create(HAB hab, HWND hwnd);
    void destroy(HWND hwnd);
    void Size_The_Window(HWND hwndFrame);

    void cursor_hide();
    void cursor_show();
    void cursor_blink(int n);
    void cursor_mode(int n);
    int cursor_get_mode();
    int cursor_get_blink();
    int cursor_get_enable();

    // Interpreters, fed by writes.  Each takes a reset flag that makes it
    // reinitialise instead of consuming input.  ansiterm and vt100term return
    // 1 while their sequence continues, 0 once it has ended.
    int ansiterm(HAB hab, HWND hwnd, char c, int reset);
    int vt100term(HAB hab, HWND hwnd, char c, int reset);
    int tekmode(HAB hab, HWND hwnd, const char *s, int reset);
    void printmode(HAB hab, char c, int reset);

    // Printing and the clipboard
    void prtRUThere();
    void prtscrtxt(HAB hab);
    void prtscrtek(HAB hab, HWND hwnd);
    void copyalltxt(HAB hab, HWND hwnd);
    void copyalltek(HAB hab, HWND hwnd);

    int curx, cury;
    int lastx, lasty;
    int cursor_enable;
    int cursor_state;
    int cursor_rate;
    int cursor_new_shape;
    int cursor_shape;
    UCHAR textattr;
    int scroll_begin, scroll_end;
    UCHAR attrib[25][80];
    UCHAR screen[25][80];
    int font_face, font_size, font_attrib;
    LONG alMatch[11][6];
    int optimize_lf;
    int terminal_type;  // a terminal_kind
    int terminal_reset;
    int tek_autosense;
    int tekmode_active;
    ULONG tekhdc, tekhps, tekhbm;
    int printer_exists;
    char logprtname[80];
    char logprtdevice[80];
    int transparent_mode;
    int transparent_enable;

    // Modes the VT-102 host sets for the keyboard and paste.
    int cursor_keys_application = 0;  // DECCKM: cursor keys send ESC O x
    int keypad_application = 0;       // DECKPAM
    int bracketed_paste = 0;          // ?2004
    int newline_mode = 0;             // LNM: line feeds return, Return sends CR LF
    // Where the VT-102's reports to the host go (none: they are dropped).
    void (*answer)(const char *bytes, size_t n) = nullptr;

    // Scrollback: lines that left the top of the screen, and a view that
    // shows view_back of them above the screen's upper rows.  Output and
    // keys sent bring the view back to the live screen.
    history scrollback;
    int view_back;
    void view_scroll(HWND hwnd, int lines);  // positive looks further back
    void view_live(HWND hwnd);               // the live screen, the selection gone

    // Lines are numbered so that history line i is first_line() + i and
    // screen row r is scrollback.pushed() + r; the view's row r shows line
    // view_line(r).  Characters and attributes of a line, null when it is
    // no longer kept.
    long long first_line() const;
    long long view_line(int row) const;
    const UCHAR *line_chars(long long line) const;
    const UCHAR *line_attrs(long long line) const;

    // A selection from one cell to another in line numbers, ends inclusive.
    struct cell { long long line; int col; };
    void select(HWND hwnd, cell from, cell to);
    void unselect(HWND hwnd);
    bool selected(long long line, int col) const;
    // The selected text in code page 437, rows joined with "\n", the
    // trailing blanks of each row left off; empty with no selection.
    std::string selected_text() const;
    // The view's cell under a point of the window (origin bottom left).
    cell cell_at(HWND hwnd, LONG x, LONG y);

private:
    bool selecting;
    cell sel_from, sel_to;  // as given; sel_from may lie after sel_to
    void view_marker(HPS hps, LONG W, LONG H, LONG D);

    // Direct paint: one presentation space on the window with the current font.
    struct Paint {
        HPS hps;
        LONG W, H, D, A;
    };
    Paint begin_paint(HWND hwnd);
    void end_paint(const Paint &p);
    void fill_cells(const Paint &p, int x0, int y, int x1);  // row y, columns x0..x1-1
    void blank_cells(int row, int x0, int x1);
    void line_feed(HWND hwnd, const Paint &p, const unsigned char *buf, size_t *i);
    void output(HAB hab, HWND hwnd, unsigned char *buf);

    // Routing of output bytes to the interpreters.
    enum Route { route_plain, route_taken, route_graphics };
    bool graphics_route(HAB hab, HWND hwnd, const char *text);
    void reset_interpreters(HAB hab, HWND hwnd);
    Route route(HAB hab, HWND hwnd, unsigned char *buf, size_t i);

    // The VT-102 interpreter takes a whole text at a time.
    friend struct vt102_ops;
    void vt102term(HAB hab, HWND hwnd, const Paint &p, const unsigned char *text);
    void vt102reset();
};
