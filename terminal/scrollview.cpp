// The view over the scrollback and the screen, and the selection in it.
#include "terminal/vscreen.h"

#include "platform/gpi.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// The position stays between 0, the live screen, and the number of lines kept: with 30 kept and
// view_back at 28, a step of 5 ends at 30. A step that changes nothing repaints nothing.
void vscreen::view_scroll(HWND hwnd, int lines)
{
    int back = std::clamp(view_back + lines, 0, scrollback.size());
    if (back == view_back)
        return;
    view_back = back;
    WinInvalidateRect(hwnd, nullptr, FALSE);
    paint(hwnd);
}

void vscreen::view_live(HWND hwnd)
{
    if (!view_back && !selecting)
        return;
    view_back = 0;
    selecting = false;
    WinInvalidateRect(hwnd, nullptr, FALSE);
    paint(hwnd);
}

// The number of the oldest line kept: 1200 pushed with 1000 kept gives 200.
long long vscreen::first_line() const
{
    return scrollback.pushed() - scrollback.size();
}

long long vscreen::view_line(int row) const
{
    return scrollback.pushed() - view_back + row;
}

const UCHAR *vscreen::line_chars(long long line) const
{
    long long top = scrollback.pushed();
    if (line >= top)
        return line < top + 25 ? screen[line - top] : nullptr;
    return line >= first_line() ? scrollback.chars((int)(line - first_line())) : nullptr;
}

const UCHAR *vscreen::line_attrs(long long line) const
{
    long long top = scrollback.pushed();
    if (line >= top)
        return line < top + 25 ? attrib[line - top] : nullptr;
    return line >= first_line() ? scrollback.attrs((int)(line - first_line())) : nullptr;
}

namespace {

bool before(const vscreen::cell &a, const vscreen::cell &b)
{
    return a.line < b.line || (a.line == b.line && a.col < b.col);
}

}  // namespace

void vscreen::select(HWND hwnd, cell from, cell to)
{
    selecting = true;
    sel_from = from;
    sel_to = to;
    WinInvalidateRect(hwnd, nullptr, FALSE);
    paint(hwnd);
}

void vscreen::unselect(HWND hwnd)
{
    if (!selecting)
        return;
    selecting = false;
    WinInvalidateRect(hwnd, nullptr, FALSE);
    paint(hwnd);
}

bool vscreen::selected(long long line, int col) const
{
    if (!selecting)
        return false;
    cell a = sel_from, b = sel_to, c{line, col};
    if (before(b, a))
        std::swap(a, b);
    return !before(c, a) && !before(b, c);
}

std::string vscreen::selected_text() const
{
    std::string out;
    if (!selecting)
        return out;
    cell a = sel_from, b = sel_to;
    if (before(b, a))
        std::swap(a, b);
    for (long long line = a.line; line <= b.line; ++line) {
        const UCHAR *chars = line_chars(line);
        int from = line == a.line ? a.col : 0, to = line == b.line ? b.col : 79;
        // A line no longer kept yields an empty row, but its newline is still added. Screen rows
        // have no terminating zero, so the length is explicit.
        std::string row = chars ? std::string((const char *)chars + from, (size_t)(to - from + 1)) : "";
        // For an all-blank row the search gives npos, and npos + 1 wraps to 0, so the whole row is
        // erased.
        row.erase(row.find_last_not_of(' ') + 1);
        if (line != a.line)
            out += '\n';
        out += row;
    }
    return out;
}

vscreen::cell vscreen::cell_at(HWND hwnd, LONG x, LONG y)
{
    FONTMETRICS fm = cell_metrics(hwnd);
    LONG W = std::max<LONG>(fm.lMaxCharInc, 1), H = std::max<LONG>(fm.lMaxBaselineExt, 1);
    // y counts from the bottom, rows from the top: with H 16, y 40 gives 40 / 16 = 2, so row 22.
    // Points beyond the grid clamp to its edge.
    int col = std::clamp((int)(x / W), 0, 79), row = std::clamp(24 - (int)(y / H), 0, 24);
    return cell{view_line(row), col};
}

// While the view is back in the history, how far back it is, in the top
// right corner over the text.
void vscreen::view_marker(HPS hps, LONG W, LONG H, LONG D)
{
    char text[24];
    int n = snprintf(text, sizeof text, "[-%d]", view_back);
    paintcolor(hps, 0x70);
    POINTL pt{(80 - n) * W, 24 * H + D};
    GpiCharStringAt(hps, &pt, n, text);
}
