// Fonts, the full repaint, the blinking cursor, window sizing, the graphics
// page and the test screen.
#include "terminal/vscreen.h"

#include "platform/gpi.h"

#include <cstring>

namespace {

// The position in this table is the face number used by font_face and as the first index of
// alMatch. The first three entries are also treated apart in query_fonts, so the order matters.
const char *const szFacename[11] = {"Courier", "System Monospaced", "System VIO", "8x6",
                                    "10x6",    "12x8",              "14x6",       "14x8",
                                    "18x8",    "18x10",             "24x11"};
// Nominal sizes in tenths of a point, so 80 is 8 point. The position is the font_size value and
// the second index of alMatch.
const SHORT sFontSize[6] = {80, 100, 120, 140, 180, 240};

// Text colours 0..15 as colour indices.
const LONG fore_color[16] = {CLR_BLACK,    CLR_DARKBLUE, CLR_DARKGREEN, CLR_DARKCYAN,
                             CLR_DARKRED,  CLR_DARKPINK, CLR_BROWN,     CLR_PALEGRAY,
                             CLR_DARKGRAY, CLR_BLUE,     CLR_GREEN,     CLR_CYAN,
                             CLR_RED,      CLR_PINK,     CLR_YELLOW,    CLR_WHITE};

// The test screen, rows 0..15 from column 10, in code page 437.
const char *const tdata[16] = {
    "",
    "",
    "TEST SCREEN",
    "______________________________________________________________",
    "This test screen is useful for evaluating the effectiveness of",
    "fixed pitch fonts.  It illustrates how graphics and box draw-",
    "ing characters will look on your display.",
    "______________________________________________________________",
    "Box Drawing:",
    "\xDA\xC4\xC4\xC4\xC4\xC4\xBF \xC9\xCD\xCD\xCD\xCD\xCD\xBB \xDA\xC4\xC4\xC2\xC4\xC4\xBF "
    "\xC9\xCD\xCD\xCB\xCD\xCD\xBB \xDA\xC4\xC4\xD2\xC4\xC4\xBF \xC9\xCD\xCD\xD1\xCD\xCD\xBB "
    "\xDA\xC4\xC4\xC2\xC4\xC4\xBF \xC9\xCD\xCD\xCB\xCD\xCD\xBB",
    "\xB3     \xB3 \xBA     \xBA \xB3  \xB3  \xB3 \xBA  \xBA  \xBA \xB3  \xBA  \xB3 "
    "\xBA  \xB3  \xBA \xB3  \xB3  \xB3 \xBA  \xBA  \xBA",
    "\xB3     \xB3 \xBA     \xBA \xC3\xC4\xC4\xC5\xC4\xC4\xB4 \xCC\xCD\xCD\xCE\xCD\xCD\xB9 "
    "\xC6\xCD\xCD\xCE\xCD\xCD\xB5 \xC7\xC4\xC4\xC5\xC4\xC4\xB6 \xC6\xCD\xCD\xD8\xCD\xCD\xB5 "
    "\xC7\xC4\xC4\xD7\xC4\xC4\xB6",
    "\xB3     \xB3 \xBA     \xBA \xB3  \xB3  \xB3 \xBA  \xBA  \xBA \xB3  \xBA  \xB3 "
    "\xBA  \xB3  \xBA \xB3  \xB3  \xB3 \xBA  \xBA  \xBA",
    "\xC0\xC4\xC4\xC4\xC4\xC4\xD9 \xC8\xCD\xCD\xCD\xCD\xCD\xBC \xC0\xC4\xC4\xC1\xC4\xC4\xD9 "
    "\xC8\xCD\xCD\xCA\xCD\xCD\xBC \xC0\xC4\xC4\xD0\xC4\xC4\xD9 \xC8\xCD\xCD\xCF\xCD\xCD\xBC "
    "\xC0\xC4\xC4\xC1\xC4\xC4\xD9 \xC8\xCD\xCD\xCA\xCD\xCD\xBC",
    "_______________________________________________________________",
    "Character Set:",
};

bool graphics_shown(const vscreen &v)
{
    return v.terminal_type == TT_TEK4010 || v.tekmode_active;
}

FONTMETRICS metrics(HPS hps)
{
    FONTMETRICS fm;
    GpiQueryFontMetrics(hps, sizeof fm, &fm);
    return fm;
}

}  // namespace

// Records in alMatch the match number of each face and size found on this device. create_font
// later asks for the font by that number and takes 0 to mean that there is none. When several
// fonts fit one slot, the last one listed wins.
void vscreen::query_fonts(HPS hps)
{
    LONG res[2] = {0, 0};
    // Two neighbouring capabilities are read in one call: horizontal font resolution into res[0],
    // vertical into res[1].
    DevQueryCaps(GpiQueryDevice(hps), CAPS_HORIZONTAL_FONT_RES, 2, res);
    for (int face = 0; face < 11; ++face) {
        // Asked for none, the query answers how many there are.
        LONG count = 0;
        count = GpiQueryFonts(hps, QF_PUBLIC | QF_PRIVATE, szFacename[face], &count,
                              sizeof(FONTMETRICS), nullptr);
        if (count <= 0)
            continue;
        FONTMETRICS *fm = new FONTMETRICS[(size_t)count];
        GpiQueryFonts(hps, QF_PUBLIC | QF_PRIVATE, szFacename[face], &count, sizeof(FONTMETRICS), fm);
        for (LONG i = 0; i < count; ++i) {
            // The first three faces can be listed once per device resolution with equal point
            // sizes, so only those made for this device count. The other faces are matched by
            // point size alone.
            if (face < 3 && (fm[i].sXDeviceRes != res[0] || fm[i].sYDeviceRes != res[1]))
                continue;
            for (int s = 0; s < 6; ++s)
                if (fm[i].sNominalPointSize == sFontSize[s])
                    alMatch[face][s] = fm[i].lMatch;
        }
        delete[] fm;
    }
}

// Makes the font under the id lcid but does not select it; the caller does that with
// GpiSetCharSet. Returns 0 and creates nothing when an index is outside the tables or alMatch has
// no entry.
LONG vscreen::create_font(HPS hps, LONG lcid, int face, int size, int attrib)
{
    if (face < 0 || face > 10 || size < 0 || size > 5 || alMatch[face][size] == 0)
        return 0;
    FATTRS fat{};
    fat.usRecordLength = sizeof fat;
    fat.fsSelection = (USHORT)attrib;
    fat.lMatch = alMatch[face][size];
    // fat was zeroed above, so copying at most FACESIZE - 1 characters leaves the name terminated.
    strncpy(fat.szFacename, szFacename[face], FACESIZE - 1);
    return GpiCreateLogFont(hps, nullptr, lcid, &fat);
}

FONTMETRICS vscreen::cell_metrics(HWND hwnd)
{
    HPS hps = WinGetPS(hwnd);
    create_font(hps, 1, font_face, font_size, font_attrib);
    GpiSetCharSet(hps, 1);
    FONTMETRICS fm = metrics(hps);
    // A font cannot be deleted while it is the current one, so the default set is selected again
    // first.
    GpiSetCharSet(hps, 0);
    GpiDeleteSetId(hps, 1);
    WinReleasePS(hps);
    return fm;
}

// The low four bits pick one of 16 text colours, bits 4 to 6 one of the first eight for the
// background; bit 7 is ignored. Attribute 0x1F gives white on dark blue.
void vscreen::paintcolor(HPS hps, int attr)
{
    GpiSetColor(hps, fore_color[attr & 0x0F]);
    GpiSetBackColor(hps, fore_color[(attr >> 4) & 7]);
}

// Draws in XOR mix, so a second call with the same place, shape and colour removes the cursor
// again. The text font must already be selected in hps, since the box is measured from its
// metrics.
void vscreen::draw_cursor(HPS hps, int x, int y, int shape)
{
    FONTMETRICS fm = metrics(hps);
    LONG W = fm.lMaxCharInc, H = fm.lMaxBaselineExt, D = fm.lMaxDescender, A = fm.lAveCharWidth;
    GpiSetMix(hps, FM_XOR);
    GpiSetBackMix(hps, BM_LEAVEALONE);
    paintcolor(hps, attrib[y][x]);
    // The origin is at the bottom left, so row 24 starts at y = 0 and row 0 at 24 * H.
    POINTL corner{x * W, (24 - y) * H};
    POINTL opposite;
    // Shape 1 is an underline as high as the descender, 2 a full block, and the rest a block half
    // as wide. GpiBox includes both corners, hence the - 1: a descender of 3 covers y to y + 2.
    if (shape == 1)
        opposite = POINTL{x * W + A - 1, corner.y + D - 1};
    else if (shape == 2)
        opposite = POINTL{x * W + A - 1, corner.y + H - 1};
    else
        opposite = POINTL{x * W + A / 2, corner.y + H - 1};
    GpiMove(hps, &corner);
    GpiBox(hps, DRO_FILL, &opposite, 0, 0);
    GpiSetMix(hps, FM_OVERPAINT);
    GpiSetBackMix(hps, BM_OVERPAINT);
}

void vscreen::paint(HWND hwnd)
{
    HPS hps = WinBeginPaint(hwnd, 0, nullptr);
    GpiSetMix(hps, FM_OVERPAINT);
    GpiSetBackMix(hps, BM_OVERPAINT);
    create_font(hps, 1, font_face, font_size, font_attrib);
    GpiSetCharSet(hps, 1);
    FONTMETRICS fm = metrics(hps);
    LONG W = fm.lMaxCharInc, H = fm.lMaxBaselineExt, D = fm.lMaxDescender;

    if (graphics_shown(*this)) {
        // The copied page covers a drawn cursor. Marking it as off keeps repaint from trying to
        // remove it, which in XOR would draw one instead.
        cursor_state = 0;
        lastx = curx;
        lasty = cury;
        cursor_shape = cursor_new_shape;
        // The page holds paper (1) and ink (0); the window shows ink white on black.
        POINTL pts[3] = {{0, 0}, {80 * W, 25 * H}, {0, 0}};
        GpiBitBlt(hps, (HPS)tekhps, 3, pts, ROP_NOTSRCCOPY, BBO_IGNORE);
    } else {
        static const UCHAR blank_chars[80] = {}, blank_attrs[80] = {};
        for (int row = 0; row < 25; ++row) {
            long long line = view_line(row);
            const UCHAR *chars = line_chars(line), *attrs = line_attrs(line);
            // A row with no line behind it is drawn from zeroed cells, black on black.
            if (!chars) {
                chars = blank_chars;
                attrs = blank_attrs;
            }
            UCHAR shown[80];  // selected cells in reverse
            // Reversing swaps the two three-bit colours and drops the bright bit: 0x1F becomes
            // 0x71, dark blue on pale gray.
            for (int col = 0; col < 80; ++col)
                shown[col] = selected(line, col) ? (UCHAR)(((attrs[col] & 7) << 4) | ((attrs[col] >> 4) & 7))
                                                 : attrs[col];
            // Text is placed by its baseline, which lies D above the bottom of the cell. With H =
            // 16 and D = 3, row 0 goes at y = 387.
            POINTL pt{0, 25 * H - (row + 1) * H + D};
            GpiMove(hps, &pt);
            // Neighbouring cells of one colour go out in a single call. GpiCharString leaves the
            // position after the text it drew, so one GpiMove serves the whole row.
            for (int col = 0; col < 80;) {
                int run = 1;
                while (col + run < 80 && shown[col + run] == shown[col])
                    ++run;
                paintcolor(hps, shown[col]);
                GpiCharString(hps, run, (const char *)&chars[col]);
                col += run;
            }
        }
        if (view_back) {
            cursor_state = 0;  // no cursor over the history; the live screen draws it again
            view_marker(hps, W, H, D);
        } else if (cursor_state == 1 && cursor_enable) {
            // The drawn place and shape are remembered because repaint needs exactly these to
            // remove the cursor later.
            lastx = curx;
            lasty = cury;
            cursor_shape = cursor_new_shape;
            draw_cursor(hps, lastx, lasty, cursor_shape);
        }
    }
    GpiSetCharSet(hps, 0);
    GpiDeleteSetId(hps, 1);
    WinEndPaint(hps);
}

// Moves and blinks the cursor without redrawing text. cursor_state 1 means that it is on the
// window at lastx, lasty in cursor_shape. Calls that are not ticks can move it at once but do not
// advance the blink.
void vscreen::repaint(HWND hwnd, bool tick)
{
    if (view_back)
        return;
    // Ticks since the cursor last changed between on and off. At a rate of 3 it goes off on the
    // third tick and comes back three ticks later.
    static unsigned count;
    count += tick ? 1 : 0;
    bool text = !graphics_shown(*this);
    auto with_ps = [&](auto draw) {
        HPS hps = WinGetPS(hwnd);
        create_font(hps, 1, font_face, font_size, font_attrib);
        GpiSetCharSet(hps, 1);
        draw(hps);
        GpiSetCharSet(hps, 0);
        GpiDeleteSetId(hps, 1);
        WinReleasePS(hps);
    };
    if (cursor_state == 1) {
        // The first draw removes the cursor at its old place, the second shows it at the new one.
        if (lastx != curx || lasty != cury || cursor_shape != cursor_new_shape) {
            with_ps([&](HPS hps) {
                draw_cursor(hps, lastx, lasty, cursor_shape);
                lastx = curx;
                lasty = cury;
                cursor_shape = cursor_new_shape;
                draw_cursor(hps, lastx, lasty, cursor_shape);
            });
        }
        // A rate of 9 or more means a steady cursor, which is taken away only when the cursor is
        // disabled.
        if ((int)count >= cursor_rate && (cursor_rate < 9 || !cursor_enable)) {
            count = 0;
            cursor_state = 0;
            with_ps([&](HPS hps) { draw_cursor(hps, lastx, lasty, cursor_shape); });
            lastx = curx;
            lasty = cury;
        }
    } else {
        // Nothing is on the window to remove, so the position is simply followed until the cursor
        // is due again.
        lastx = curx;
        lasty = cury;
        if ((int)count >= cursor_rate) {
            count = 0;
            cursor_shape = cursor_new_shape;
            if (cursor_enable && text) {
                cursor_state = 1;
                with_ps([&](HPS hps) { draw_cursor(hps, lastx, lasty, cursor_shape); });
            }
        }
    }
}

void vscreen::Size_The_Window(HWND hwndFrame)
{
    LONG cxScreen = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN);
    LONG cyScreen = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
    FONTMETRICS fm = cell_metrics(WinWindowFromID(hwndFrame, FID_CLIENT));
    LONG W = fm.lMaxCharInc, H = fm.lMaxBaselineExt;
    // The page is blanked to paper over the new text area. create sizes the window before it makes
    // the page, hence the test.
    if (tekhps) {
        RECTL page{0, 0, 80 * W, 25 * H};
        WinFillRect((HPS)tekhps, &page, CLR_TRUE);
    }
    RECTL r{0, 0, 80 * W, 25 * H};
    WinCalcFrameRect(hwndFrame, &r, TRUE);
    LONG cx = r.xRight - r.xLeft, cy = r.yTop - r.yBottom;
    // A quarter of the spare width goes to the left and half the spare height below: 200 spare
    // pels across give x = 50. A frame larger than the screen would give a negative value, which
    // is raised to 0.
    LONG x = (cxScreen - cx) / 4, y = (cyScreen - cy) / 2;
    if (x < 0)
        x = 0;
    if (y < 0)
        y = 0;
    // Placed once, before it shows; afterwards it stays where the user put
    // it, its top-left corner fixed.
    SWP now;
    if (WinIsWindowVisible(hwndFrame) && WinQueryWindowPos(hwndFrame, &now)) {
        x = now.x;
        // y counts upward from the bottom, so a fixed top edge means moving the bottom. A frame at
        // y = 100, 400 high, that shrinks to 300 moves to y = 200, and its top stays at 500.
        y = now.y + now.cy - cy;
    }
    WinSetWindowPos(hwndFrame, HWND_TOP, x, y, cx, cy, SWP_SIZE | SWP_MOVE | SWP_ACTIVATE);
}

// The fonts are looked up first because Size_The_Window measures the cell with a font taken from
// alMatch.
void vscreen::create(HAB hab, HWND hwnd)
{
    HPS hps = WinGetPS(hwnd);
    query_fonts(hps);
    WinReleasePS(hps);
    Size_The_Window(WinQueryWindow(hwnd, QW_PARENT));
    HDC hdc = DevOpenDC(hab, OD_MEMORY, "*", 0, nullptr, 0);
    SIZEL size{0, 0};
    HPS page = GpiCreatePS(hab, hdc, &size, PU_PELS | GPIT_MICRO | GPIA_ASSOC);
    BITMAPINFOHEADER2 bmp{sizeof bmp, 1024, 768, 1, 1};
    HBITMAP hbm = GpiCreateBitmap(page, &bmp, 0, nullptr, nullptr);
    GpiSetBitmap(page, hbm);
    RECTL all{0, 0, 1024, 768};
    // CLR_TRUE sets every bit to 1, which is paper, so the page starts empty.
    WinFillRect(page, &all, CLR_TRUE);
    tekhdc = hdc;
    tekhps = page;
    tekhbm = hbm;
}

// The bitmap is deselected before it is deleted, and the space goes before the device context it
// is tied to. Zeroing the handles makes a second call harmless and lets the tekhps tests elsewhere
// see that the page is gone.
void vscreen::destroy(HWND)
{
    if (tekhps) {
        GpiSetBitmap((HPS)tekhps, 0);
        GpiDestroyPS((HPS)tekhps);
    }
    if (tekhdc)
        DevCloseDC((HDC)tekhdc);
    if (tekhbm)
        GpiDeleteBitmap((HBITMAP)tekhbm);
    tekhdc = tekhps = tekhbm = 0;
}

void vscreen::tekclr(HWND hwnd)
{
    WinInvalidateRect(hwnd, nullptr, FALSE);
    if (tekhps) {
        RECTL r;
        WinQueryWindowRect(hwnd, &r);
        WinFillRect((HPS)tekhps, &r, CLR_TRUE);
    }
}

// Overwrites the live screen and its attributes, then puts the cursor at the start of the bottom
// row, below the pattern.
void vscreen::test_chars(HWND hwnd)
{
    memset(screen, ' ', sizeof screen);
    memset(attrib, textattr, sizeof attrib);
    curx = 0;
    cury = 24;
    for (int row = 0; row < 16; ++row)
        memcpy(&screen[row][10], tdata[row], strlen(tdata[row]));
    // Codes 1 to 59 fill row 17 from column 10. The rest go 60 to a row from row 18, column 9:
    // code 60 comes first there, and 254 lands in row 21, column 23.
    for (int code = 1; code < 255; ++code) {
        if (code < 60)
            screen[17][10 + code - 1] = (UCHAR)code;
        else
            screen[18 + (code - 60) / 60][9 + (code - 60) % 60] = (UCHAR)code;
    }
    // paint draws through WinBeginPaint, which is limited to the invalid area, so the whole window
    // is marked before the direct call.
    WinInvalidateRect(hwnd, nullptr, FALSE);
    paint(hwnd);
}
