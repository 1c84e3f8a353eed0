#include "shell/screenview.h"

#include "shell/capture.h"
#include "shell/corvane.h"

#include <cstring>
#include <string>

namespace {

constexpr int kPageLines = 24;   // one screen less the line kept for context
constexpr int kWheelLines = 3;   // per notch

// Where a drag began, and whether the press chose words or lines.
enum class Unit { cell, word, line };
vscreen::cell anchor;
Unit unit = Unit::cell;
bool dragging = false;

bool lone_modifier(int vkey)
{
    for (int v : {VK_SHIFT, VK_CTRL, VK_ALT, VK_ALTGRAF, VK_CAPSLOCK, VK_NUMLOCK, VK_SCRLLOCK})
        if (vkey == v)
            return true;
    return false;
}

bool word_char(UCHAR c)
{
    return c != ' ' && !strchr("\"'()[]{}<>,;|`", c);
}

// The first and last column of the word around a cell; a cell that is no
// part of a word stands alone.
void word_around(vscreen::cell c, int *first, int *last)
{
    const UCHAR *row = vs.line_chars(c.line);
    *first = *last = c.col;
    if (!row || !word_char(row[c.col]))
        return;
    while (*first > 0 && word_char(row[*first - 1]))
        --*first;
    while (*last < 79 && word_char(row[*last + 1]))
        ++*last;
}

// The selection from the anchor to c, widened to whole words or lines.
void select_to(HWND hwnd, vscreen::cell c)
{
    vscreen::cell from = anchor, to = c;
    bool forward = from.line < to.line || (from.line == to.line && from.col <= to.col);
    if (!forward)
        std::swap(from, to);
    if (unit == Unit::line) {
        from.col = 0;
        to.col = 79;
    } else if (unit == Unit::word) {
        int first, last;
        word_around(from, &first, &last);
        from.col = first;
        word_around(to, &first, &last);
        to.col = last;
    }
    vs.select(hwnd, from, to);
}

void copy_selection()
{
    std::string text = vs.selected_text();
    if (text.empty())
        return;
    WinSetClipboardText(hab, CLIPTEXT_CLIPBOARD, text.data(), (ULONG)text.size());
    WinSetClipboardText(hab, CLIPTEXT_SELECTION, text.data(), (ULONG)text.size());
}

}  // namespace

bool view_key(HWND hwnd, MPARAM mp1, MPARAM mp2)
{
    const ULONG flags = SHORT1FROMMP(mp1);
    const int vkey = SHORT2FROMMP(mp2);
    if (flags & KC_KEYUP)
        return false;
    if ((flags & KC_VIRTUALKEY) && (flags & KC_SHIFT) && !(flags & (KC_CTRL | KC_ALT))) {
        switch (vkey) {
        case VK_PAGEUP: vs.view_scroll(hwnd, kPageLines); return true;
        case VK_PAGEDOWN: vs.view_scroll(hwnd, -kPageLines); return true;
        case VK_INSERT: paste(hwnd, CLIPTEXT_CLIPBOARD); return true;
        }
    }
    if (!((flags & KC_VIRTUALKEY) && lone_modifier(vkey)))
        vs.view_live(hwnd);
    return false;
}

void view_mouse(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (vs.terminal_type == TT_TEK4010 || vs.tekmode_active)
        return;  // the graphics page has no text to select
    vscreen::cell c = vs.cell_at(hwnd, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1));
    switch (msg) {
    case WM_BUTTON1DOWN: {
        int clicks = SHORT2FROMMP(mp2);
        anchor = c;
        unit = clicks >= 3 ? Unit::line : clicks == 2 ? Unit::word : Unit::cell;
        dragging = true;
        if (unit == Unit::cell) {
            vs.unselect(hwnd);
        } else {
            select_to(hwnd, c);
            copy_selection();
        }
        break;
    }
    case WM_MOUSEMOVE:
        if (dragging)
            select_to(hwnd, c);
        break;
    case WM_BUTTON1UP:
        if (dragging && (unit != Unit::cell || c.line != anchor.line || c.col != anchor.col)) {
            select_to(hwnd, c);
            copy_selection();
        }
        dragging = false;
        break;
    case WM_BUTTON3DOWN:
        paste(hwnd, CLIPTEXT_SELECTION);
        break;
    case WM_VSCROLL:
        vs.view_scroll(hwnd, SHORT2FROMMP(mp2) == SB_LINEUP ? kWheelLines : -kWheelLines);
        break;
    }
}

void paste(HWND hwnd, ULONG which)
{
    ULONG n = WinQueryClipboardText(hab, which, nullptr, 0);
    std::string text(n, '\0');
    WinQueryClipboardText(hab, which, text.data(), n);
    // Line ends of any kind become the CR a typed Enter sends.
    std::string line;
    line.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        line += text[i] == '\n' ? '\r' : text[i];
    }
    if (line.empty())
        return;
    if (vs.bracketed_paste)  // the host asked to tell pasted text from typing
        line = "\x1b[200~" + line + "\x1b[201~";
    if (transfer_mode || !PasteBegin(hwnd, line))
        DosBeep(1000, 100);
    else
        vs.view_live(hwnd);
}
