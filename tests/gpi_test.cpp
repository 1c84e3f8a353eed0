// Drawing into memory bitmaps and windows: colours, mixes, text cells, lines,
// boxes, block transfers, bitmap bits, box-drawing joins and font metrics.
#include "platform/gpi.h"
#include "platform/pmtest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// A memory device context with a presentation space and a selected bitmap.
struct Page {
    HDC dc = 0;
    HPS ps = 0;
    HBITMAP bm = 0;
    LONG cx, cy;
    // The order matters: the presentation space needs the device context, the bitmap is created
    // for that space, and drawing has a target only once the bitmap is selected. The 16 is the
    // length of the short header: three 4-byte and two 2-byte fields, up to the bit count.
    Page(LONG w, LONG h, USHORT bits) : cx(w), cy(h)
    {
        dc = DevOpenDC(1, OD_MEMORY, "*", 0, nullptr, 0);
        SIZEL size{0, 0};
        ps = GpiCreatePS(1, dc, &size, PU_PELS | GPIT_MICRO | GPIA_ASSOC);
        BITMAPINFOHEADER2 info{16, (ULONG)w, (ULONG)h, 1, bits};
        bm = GpiCreateBitmap(ps, &info, 0, nullptr, nullptr);
        GpiSetBitmap(ps, bm);
    }
    ~Page()
    {
        // A selected bitmap cannot be deleted, so it is deselected first. The rest goes in reverse
        // order of creation.
        GpiSetBitmap(ps, 0);
        GpiDeleteBitmap(bm);
        GpiDestroyPS(ps);
        DevCloseDC(dc);
    }
    // Gives the colour index on an 8-bit page and 0 or 1 on a 1-bit page, counted from the lower
    // left corner.
    LONG pel(LONG x, LONG y) const
    {
        POINTL p{x, y};
        return GpiQueryPel(ps, &p);
    }
    // All pels, row 0 at the bottom.
    std::vector<LONG> pels() const
    {
        // Rows follow one another, so pel x, y sits at index y * cx + x; the XOR box test relies
        // on this.
        std::vector<LONG> v;
        for (LONG y = 0; y < cy; ++y)
            for (LONG x = 0; x < cx; ++x)
                v.push_back(pel(x, y));
        return v;
    }
    void fill(LONG color)
    {
        // The right and top edges are not part of a rectangle, so cx and cy cover the page
        // exactly.
        RECTL r{0, 0, cx, cy};
        WinFillRect(ps, &r, color);
    }
    void text(LONG x, LONG y, const std::string &s)
    {
        // y is the baseline. To place the bottom of a cell at a given row, callers add
        // lMaxDescender.
        POINTL p{x, y};
        GpiCharStringAt(ps, &p, (LONG)s.size(), s.data());
    }
};

FONTMETRICS metricsOf(HPS ps)
{
    FONTMETRICS fm{};
    GpiQueryFontMetrics(ps, sizeof fm, &fm);
    return fm;
}

class Gpi : public ::testing::Test {
protected:
    static void SetUpTestSuite() { WinInitialize(0); }
};

TEST_F(Gpi, ColourIndicesMapToPcColours)
{
    // On the 1-bit page only the three indices that give colour 0 clear the pel; even CLR_DARKGRAY
    // sets it.
    struct Case { LONG clr; LONG colour; LONG mono; };
    const Case cases[] = {
        {CLR_BLACK, 0, 0},      {CLR_DARKBLUE, 1, 1},  {CLR_DARKGREEN, 2, 1}, {CLR_DARKCYAN, 3, 1},
        {CLR_DARKRED, 4, 1},    {CLR_DARKPINK, 5, 1},  {CLR_BROWN, 6, 1},     {CLR_PALEGRAY, 7, 1},
        {CLR_DARKGRAY, 8, 1},   {CLR_BLUE, 9, 1},      {CLR_GREEN, 10, 1},    {CLR_CYAN, 11, 1},
        {CLR_RED, 12, 1},       {CLR_PINK, 13, 1},     {CLR_YELLOW, 14, 1},   {CLR_WHITE, 15, 1},
        {CLR_BACKGROUND, 0, 0}, {CLR_FALSE, 0, 0},     {CLR_TRUE, 15, 1},     {CLR_DEFAULT, 7, 1},
    };
    Page colour(4, 4, 8), mono(4, 4, 1);
    for (const Case &c : cases) {
        POINTL p{1, 2};
        // The pel is set beforehand, so a 0 found later must really have been written.
        mono.fill(CLR_TRUE);
        for (Page *pg : {&colour, &mono}) {
            GpiSetColor(pg->ps, c.clr);
            GpiSetPel(pg->ps, &p);
        }
        EXPECT_EQ(colour.pel(1, 2), c.colour) << "CLR " << c.clr;
        EXPECT_EQ(mono.pel(1, 2), c.mono) << "CLR " << c.clr;
    }
}

TEST_F(Gpi, TextRunFillsExactlyItsCells)
{
    Page pg(200, 100, 8);
    FONTMETRICS fm = metricsOf(pg.ps);
    // W and H are the size of a character cell, D the part of it below the baseline.
    LONG W = fm.lMaxCharInc, H = fm.lMaxBaselineExt, D = fm.lMaxDescender;
    ASSERT_GT(W, 0);
    ASSERT_LE(12 * W, pg.cx);
    pg.fill(CLR_DARKBLUE);
    GpiSetColor(pg.ps, CLR_YELLOW);
    GpiSetBackColor(pg.ps, CLR_DARKRED);
    GpiSetMix(pg.ps, FM_OVERPAINT);
    GpiSetBackMix(pg.ps, BM_OVERPAINT);
    const std::string run = "A\xDB B";  // letter, full block, space, letter
    // With the baseline at H + D the four cells cover rows H to 2H - 1 and columns W to 5W - 1.
    pg.text(W, H + D, run);             // cells 1..4 of cell row 1

    POINTL cp;
    GpiQueryCurrentPosition(pg.ps, &cp);
    EXPECT_EQ(cp.x, W + (LONG)run.size() * W);
    EXPECT_EQ(cp.y, H + D);

    int letterFg = 0;
    for (LONG y = 0; y < pg.cy; ++y)
        for (LONG x = 0; x < pg.cx; ++x) {
            LONG v = pg.pel(x, y);
            bool inRun = x >= W && x < W * 5 && y >= H && y < 2 * H;
            if (!inRun) {
                ASSERT_EQ(v, 1) << x << "," << y;
                continue;
            }
            // Cells count from 0 within the run: cell 1, the block, must be all foreground (14)
            // and cell 2, the space, all background (4). The letters may mix the two, and pels
            // outside the run keep the fill colour 1.
            int cell = (int)((x - W) / W);
            if (cell == 1)
                ASSERT_EQ(v, 14) << x << "," << y;
            else if (cell == 2)
                ASSERT_EQ(v, 4) << x << "," << y;
            else {
                ASSERT_TRUE(v == 14 || v == 4) << x << "," << y;
                letterFg += v == 14;
            }
        }
    // Letters drawn as bare background would pass the checks above; this one catches them.
    EXPECT_GT(letterFg, 4);
}

TEST_F(Gpi, TextAndLinesClipAtThePictureEdges)
{
    Page pg(40, 30, 8);
    FONTMETRICS fm = metricsOf(pg.ps);
    LONG W = fm.lMaxCharInc, H = fm.lMaxBaselineExt, D = fm.lMaxDescender;
    // Runs of full blocks hanging over each edge: exactly the visible part is lit.
    struct Case { LONG x, bottom, cells; };
    // With x = -W - 3, three cells end at column 2W - 4, so columns 0 to 2W - 4 are lit. The last
    // two runs lie wholly outside and must light nothing; 2000000000 plus the width of four cells
    // still fits in 32 bits.
    const Case cases[] = {{-W - 3, 4, 3}, {40 - W - 2, 10, 5}, {5, -H / 2, 2}, {5, 30 - H / 2, 2},
                          {-2000000000, 0, 4}, {2000000000, 0, 4}};
    for (const Case &c : cases) {
        pg.fill(CLR_BLACK);
        GpiSetColor(pg.ps, CLR_GREEN);
        pg.text(c.x, c.bottom + D, std::string(c.cells, '\xDB'));
        for (LONG y = 0; y < pg.cy; ++y)
            for (LONG x = 0; x < pg.cx; ++x) {
                bool lit = x >= c.x && x < c.x + c.cells * W && y >= c.bottom && y < c.bottom + H;
                ASSERT_EQ(pg.pel(x, y), lit ? 10 : 0) << c.x << "," << c.bottom << " at " << x << "," << y;
            }
    }
    pg.fill(CLR_BLACK);
    // The ends are 4000000000 apart, more than a signed 32-bit difference can hold. The visible
    // part must still be one full row, with nothing in the rows next to it.
    POINTL from{-2000000000, 7}, to{2000000000, 7};
    GpiMove(pg.ps, &from);
    GpiLine(pg.ps, &to);
    for (LONG x = 0; x < pg.cx; ++x)
        EXPECT_EQ(pg.pel(x, 7), 10) << x;
    EXPECT_EQ(pg.pel(0, 6) + pg.pel(0, 8), 0);
}

TEST_F(Gpi, BackgroundLeftAloneAndXorTextUndoesItself)
{
    Page pg(120, 40, 8);
    FONTMETRICS fm = metricsOf(pg.ps);
    pg.fill(CLR_DARKCYAN);
    GpiSetColor(pg.ps, CLR_WHITE);
    GpiSetBackMix(pg.ps, BM_LEAVEALONE);
    // Using the descender as baseline puts the lowest row of the cells at 0, so pel 0,0 belongs to
    // the block and the first pel of the next cell to the space.
    pg.text(0, fm.lMaxDescender, "\xDB ");
    EXPECT_EQ(pg.pel(0, 0), 15);
    EXPECT_EQ(pg.pel(fm.lMaxCharInc, 0), 3);  // the space leaves the pels

    std::vector<LONG> before = pg.pels();
    GpiSetMix(pg.ps, FM_XOR);
    GpiSetColor(pg.ps, CLR_YELLOW);
    // XOR with the same colour twice gives the old value back: 3 ^ 14 is 13, and 13 ^ 14 is 3.
    // This holds only if both passes touch the same pels and leave the background alone, as the
    // mix set above asks.
    for (int i = 0; i < 2; ++i)
        pg.text(3, 5, "Hi \xB0\xB1\xB2\xC5\xCE@");
    EXPECT_EQ(pg.pels(), before);
}

TEST_F(Gpi, XorBoxTogglesAndRestores)
{
    Page pg(40, 30, 8);
    pg.fill(CLR_DARKGREEN);
    // A second colour under the box shows that the result depends on each old pel: 2 ^ 7 is 5 and
    // 12 ^ 7 is 11.
    RECTL part{5, 5, 25, 12};
    WinFillRect(pg.ps, &part, CLR_RED);
    std::vector<LONG> before = pg.pels();
    GpiSetColor(pg.ps, CLR_PALEGRAY);
    GpiSetMix(pg.ps, FM_XOR);
    for (LONG control : {DRO_FILL, DRO_OUTLINE, DRO_OUTLINEFILL}) {
        POINTL a{3, 4}, b{20, 15};
        GpiMove(pg.ps, &a);
        GpiBox(pg.ps, control, &b, 0, 0);
        for (LONG y = 0; y < pg.cy; ++y)
            for (LONG x = 0; x < pg.cx; ++x) {
                // Both corners belong to the box, unlike the right and top edges of a RECTL.
                bool inside = x >= 3 && x <= 20 && y >= 4 && y <= 15;
                bool border = inside && (x == 3 || x == 20 || y == 4 || y == 15);
                // With DRO_OUTLINEFILL each pel must be hit just once. Filling the whole area and
                // then drawing the outline over it would XOR the border twice and leave it as it
                // was.
                bool hit = control == DRO_OUTLINE ? border : inside;
                LONG old = before[y * pg.cx + x];
                ASSERT_EQ(pg.pel(x, y), hit ? (old ^ 7) : old) << control << ": " << x << "," << y;
            }
        // No GpiMove comes before this second box. A box starts at the current position, so the
        // test also needs the first one to have left it at 3,4.
        GpiBox(pg.ps, control, &b, 0, 0);
        EXPECT_EQ(pg.pels(), before) << control;
    }
}

TEST_F(Gpi, LinesIncludeBothEnds)
{
    struct Case { POINTL from, to; std::vector<POINTL> pels; };
    // The line takes one pel per step along the longer axis and rounds the other coordinate. From
    // 0,0 to 6,2 the height is 0.67 at x = 2, giving 1, then 1.33 at x = 4, giving 1, and 1.67 at
    // x = 5, giving 2. A line from a point to itself is one pel.
    const Case cases[] = {
        {{2, 3}, {6, 3}, {{2, 3}, {3, 3}, {4, 3}, {5, 3}, {6, 3}}},
        {{4, 7}, {4, 5}, {{4, 7}, {4, 6}, {4, 5}}},
        {{1, 1}, {4, 4}, {{1, 1}, {2, 2}, {3, 3}, {4, 4}}},
        {{5, 0}, {5, 0}, {{5, 0}}},
        {{0, 0}, {6, 2}, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}, {5, 2}, {6, 2}}},
        {{7, 7}, {5, 1}, {{7, 7}, {7, 6}, {6, 5}, {6, 4}, {6, 3}, {5, 2}, {5, 1}}},
    };
    for (const Case &c : cases) {
        // The page is not filled, so the dark pels rely on a new bitmap starting at 0.
        Page pg(8, 8, 1);
        GpiSetColor(pg.ps, CLR_TRUE);
        GpiMove(pg.ps, &c.from);
        GpiLine(pg.ps, &c.to);
        // A set lets one loop over the page find extra pels as well as missing ones.
        std::set<std::pair<LONG, LONG>> want;
        for (POINTL p : c.pels)
            want.insert({p.x, p.y});
        for (LONG y = 0; y < 8; ++y)
            for (LONG x = 0; x < 8; ++x)
                EXPECT_EQ(pg.pel(x, y), want.count({x, y}) ? 1 : 0)
                    << "line to " << c.to.x << "," << c.to.y << " at " << x << "," << y;
        POINTL cp;
        GpiQueryCurrentPosition(pg.ps, &cp);
        EXPECT_EQ(cp.x, c.to.x);
        EXPECT_EQ(cp.y, c.to.y);
    }
}

TEST_F(Gpi, OneBitPageShowsBlackAndWhite)
{
    Page page(16, 8, 1), window(16, 8, 8);
    page.fill(CLR_FALSE);
    GpiSetColor(page.ps, CLR_TRUE);
    POINTL a{2, 1}, b{9, 5};
    GpiMove(page.ps, &a);
    GpiLine(page.ps, &b);
    struct Case { LONG rop; LONG set, clear; };
    for (Case c : {Case{ROP_SRCCOPY, 15, 0}, Case{ROP_NOTSRCCOPY, 0, 15}}) {
        // Dark blue is neither of the expected results, so a pel the transfer missed is noticed.
        window.fill(CLR_DARKBLUE);
        // Target lower left, target upper right (not included), source lower left. Three points
        // mean a copy without stretching, with the source as large as the target.
        POINTL pts[3] = {{0, 0}, {16, 8}, {0, 0}};
        EXPECT_EQ(GpiBitBlt(window.ps, page.ps, 3, pts, c.rop, BBO_IGNORE), GPI_OK);
        for (LONG y = 0; y < 8; ++y)
            for (LONG x = 0; x < 16; ++x)
                ASSERT_EQ(window.pel(x, y), page.pel(x, y) ? c.set : c.clear) << c.rop;
    }
    // One bit to one bit, offset: the clipboard copy of the lower-left part.
    Page part(6, 4, 1);
    // Target pel 0,0 comes from source pel 2,1 and the last one, 5,3, from 7,4, still inside the
    // 16 by 8 page.
    POINTL pts[3] = {{0, 0}, {6, 4}, {2, 1}};
    GpiBitBlt(part.ps, page.ps, 3, pts, ROP_SRCCOPY, BBO_IGNORE);
    for (LONG y = 0; y < 4; ++y)
        for (LONG x = 0; x < 6; ++x)
            EXPECT_EQ(part.pel(x, y), page.pel(x + 2, y + 1));
}

TEST_F(Gpi, BitmapBitsAreBottomUpAndPadded)
{
    Page mono(10, 3, 1);
    GpiSetColor(mono.ps, CLR_TRUE);
    for (POINTL p : {POINTL{0, 0}, POINTL{9, 2}, POINTL{3, 1}})
        GpiSetPel(mono.ps, &p);
    BITMAPINFOHEADER2 hdr{};
    ASSERT_TRUE(GpiQueryBitmapInfoHeader(mono.bm, &hdr));
    EXPECT_EQ(hdr.cx, 10u);
    EXPECT_EQ(hdr.cy, 3u);
    EXPECT_EQ(hdr.cBitCount, 1);

    BITMAPINFO2 info{};
    info.cbFix = 16;
    info.cPlanes = 1;
    info.cBitCount = 1;
    // Ten pels need two bytes, padded to four per row. The 0xAA filling proves that the padding is
    // written as 0 and not just left.
    std::vector<BYTE> bits(4 * 3, 0xAA);
    ASSERT_EQ(GpiQueryBitmapBits(mono.ps, 0, 3, bits.data(), &info), 3);
    // The bottom row comes first and the leftmost pel is the highest bit. Pel 0,0 gives 0x80, pel
    // 3,1 gives 0x10 in the second row, and pel 9,2 is the second pel of the second byte in the
    // third row, 0x40.
    EXPECT_EQ(bits, (std::vector<BYTE>{0x80, 0, 0, 0, 0x10, 0, 0, 0, 0, 0x40, 0, 0}));
    // The query fills the colour table too, with the dark entry first and the light one second.
    EXPECT_EQ(info.argbColor[0].bRed, 0);
    EXPECT_EQ(info.argbColor[1].bRed, 255);

    Page colour(3, 2, 8);
    colour.fill(CLR_BLUE);
    GpiSetColor(colour.ps, CLR_YELLOW);
    POINTL p{2, 1};
    GpiSetPel(colour.ps, &p);
    info.cBitCount = 8;
    std::vector<BYTE> idx(4 * 2, 0xAA);
    ASSERT_EQ(GpiQueryBitmapBits(colour.ps, 0, 2, idx.data(), &info), 2);
    // Three index bytes and one of padding per row. The yellow pel, 14, ends the upper row, which
    // comes second.
    EXPECT_EQ(idx, (std::vector<BYTE>{9, 9, 9, 0, 9, 9, 14, 0}));
    info.cBitCount = 24;
    std::vector<BYTE> rgb(12 * 2, 0xAA);
    // Nine colour bytes are padded to twelve per row, and pels are stored blue, green, red. Yellow
    // in column 2 therefore starts at byte 6 as 55 FF FF, and blue in column 0 is FF 55 55.
    ASSERT_EQ(GpiQueryBitmapBits(colour.ps, 1, 1, rgb.data(), &info), 1);  // the top row only
    EXPECT_EQ(std::vector<BYTE>(rgb.begin() + 6, rgb.begin() + 9), (std::vector<BYTE>{0x55, 0xFF, 0xFF}));
    EXPECT_EQ(std::vector<BYTE>(rgb.begin(), rgb.begin() + 3), (std::vector<BYTE>{0xFF, 0x55, 0x55}));
}

TEST_F(Gpi, BitsRoundTripAndDrawStretched)
{
    // Bits given at creation come back unchanged, in each depth.
    for (USHORT depth : {1, 8, 24}) {
        BITMAPINFO2 in{};
        in.cbFix = 16;
        in.cx = 5;
        in.cy = 2;
        in.cPlanes = 1;
        in.cBitCount = depth;
        for (int i = 0; i < 16; ++i) {  // the VGA colours, as a caller's table
            // Bit 0 of the index switches blue, bit 1 green and bit 2 red; bit 3 raises the two
            // levels from 0 and 0xAA to 0x55 and 0xFF. Index 9 thus gives blue FF, green 55, red
            // 55.
            BYTE lo = (i & 8) ? 0x55 : 0, hi = (i & 8) ? 0xFF : 0xAA;
            in.argbColor[i] = {(BYTE)((i & 1) ? hi : lo), (BYTE)((i & 2) ? hi : lo), (BYTE)((i & 4) ? hi : lo), 0};
        }
        in.argbColor[6].bGreen = 0x55;  // brown
        if (depth == 1) {
            // By the rule above entry 1 would be dark blue; the two-colour case needs white.
            in.argbColor[1] = {0xFF, 0xFF, 0xFF, 0};
        }
        // Rows are padded to whole 32-bit words: 5 pels take 4 bytes at depth 1, 8 at depth 8 and
        // 16 at depth 24. Padding stays 0 here, because the later comparison covers the whole
        // buffer.
        int stride = (depth * 5 + 31) / 32 * 4;
        std::vector<BYTE> bits(stride * 2, 0);
        if (depth == 1) {
            bits = {0xA8, 0, 0, 0, 0x50, 0, 0, 0};
        } else if (depth == 8) {
            for (int i = 0; i < 10; ++i)
                bits[(i / 5) * stride + i % 5] = (BYTE)(i + 3);
        } else {
            // The pels alternate between white and light red. Both are among the 16 table colours,
            // so they would survive being stored as indices.
            for (int i = 0; i < 10; ++i)
                for (int k = 0; k < 3; ++k)
                    bits[(i / 5) * stride + (i % 5) * 3 + k] = k == 2 ? 0xFF : (i % 2 ? 0x55 : 0xFF);
        }
        Page pg(1, 1, depth);
        BITMAPINFOHEADER2 hdr{16, 5, 2, 1, depth};
        HBITMAP bm = GpiCreateBitmap(pg.ps, &hdr, CBM_INIT, bits.data(), &in);
        ASSERT_NE(bm, 0u);
        // Takes the place of the 1 by 1 bitmap that the Page made. That one has to be selected
        // again before bm is deleted, and the destructor still frees it.
        GpiSetBitmap(pg.ps, bm);
        BITMAPINFO2 out{};
        out.cbFix = 16;
        out.cPlanes = 1;
        out.cBitCount = depth;
        std::vector<BYTE> back(bits.size(), 0xEE);
        ASSERT_EQ(GpiQueryBitmapBits(pg.ps, 0, 2, back.data(), &out), 2);
        EXPECT_EQ(back, bits) << depth;
        GpiSetBitmap(pg.ps, pg.bm);
        GpiDeleteBitmap(bm);
    }

    // One-bit bits drawn twice as large, plain and inverted.
    BITMAPINFO2 mono{};
    mono.cbFix = 16;
    mono.cx = 2;
    mono.cy = 1;
    mono.cPlanes = 1;
    mono.cBitCount = 1;
    mono.argbColor[1] = {0xFF, 0xFF, 0xFF, 0};
    const BYTE bits[4] = {0x40, 0, 0, 0};  // left pel 0, right pel 1
    Page pg(4, 2, 8);
    for (LONG rop : {ROP_SRCCOPY, ROP_NOTSRCCOPY}) {
        // Two target corners, then two source corners: a 2 by 1 source on a 4 by 2 target, so each
        // source pel covers 2 by 2. Columns 0 and 1 show the clear bit, columns 2 and 3 the set
        // one.
        POINTL pts[4] = {{0, 0}, {4, 2}, {0, 0}, {2, 1}};
        ASSERT_EQ(GpiDrawBits(pg.ps, bits, &mono, 4, pts, rop, BBO_IGNORE), GPI_OK);
        LONG white = rop == ROP_SRCCOPY ? 15 : 0;
        for (LONG y = 0; y < 2; ++y)
            for (LONG x = 0; x < 4; ++x)
                EXPECT_EQ(pg.pel(x, y), x >= 2 ? white : 15 - white) << rop << " " << x << "," << y;
    }
}

// The faces to check: the default font and every listed fixed-cell face.
std::vector<std::string> facesHere()
{
    std::vector<std::string> faces{""};
    for (const char *f : {"Courier", "8x6", "12x8", "18x10", "24x11"}) {
        // Asked for 0 fonts, the query copies nothing and returns how many it has left, so a
        // result above 0 means the face exists here. Other faces are passed over without failing.
        LONG n = 0;
        if (GpiQueryFonts(0, QF_PUBLIC, f, &n, sizeof(FONTMETRICS), nullptr) > 0)
            faces.push_back(f);
    }
    return faces;
}

void selectFirstFont(HPS ps, const std::string &face)
{
    if (face.empty())
        return;
    FONTMETRICS fm{};
    LONG n = 1;
    GpiQueryFonts(ps, QF_PUBLIC, face.c_str(), &n, sizeof fm, &fm);
    FATTRS fa{};
    fa.usRecordLength = sizeof fa;
    // The match number taken from the query picks this very font, and FONT_MATCH below rules out a
    // substitute.
    fa.lMatch = fm.lMatch;
    strcpy(fa.szFacename, face.c_str());
    ASSERT_EQ(GpiCreateLogFont(ps, nullptr, 1, &fa), FONT_MATCH);
    GpiSetCharSet(ps, 1);
}

TEST_F(Gpi, BoxDrawingLinesJoinAcrossCells)
{
    // Runs of characters whose lines pass through both sides of the cell.
    struct Case { const char *codes; bool horizontal; int lines; };
    // lines counts the separate strokes running in the given direction; strokes that cross them do
    // not count. So 0xD7 is listed with one line horizontally and with two vertically.
    const Case cases[] = {
        {"\xC4\xC2\xC1\xC5\xD2\xD0\xD7", true, 1},   // ─ ┬ ┴ ┼ ╥ ╨ ╫
        {"\xCD\xD1\xCF\xD8", true, 2},               // ═ ╤ ╧ ╪
        {"\xB3\xB4\xC3\xC5\xD8\xB5\xC6", false, 1},  // │ ┤ ├ ┼ ╪ ╡ ╞
        {"\xBA\xC7\xB6\xD7", false, 2},              // ║ ╟ ╢ ╫
    };
    for (const std::string &face : facesHere()) {
        for (const Case &c : cases) {
            Page pg(300, 300, 8);
            selectFirstFont(pg.ps, face);
            FONTMETRICS fm = metricsOf(pg.ps);
            LONG W = fm.lMaxCharInc, H = fm.lMaxBaselineExt, D = fm.lMaxDescender;
            LONG n = (LONG)strlen(c.codes);
            GpiSetColor(pg.ps, CLR_WHITE);
            // Horizontal runs are drawn as one string. Vertical ones are stacked upwards from the
            // bottom, one character for each cell height H.
            if (c.horizontal)
                pg.text(0, D, c.codes);
            else
                for (LONG i = 0; i < n; ++i)
                    pg.text(0, i * H + D, std::string(1, c.codes[i]));
            // Groups of neighbouring rows (or columns) lit from end to end.
            int groups = 0;
            bool previous = false;
            for (LONG a = 0; a < (c.horizontal ? H : W); ++a) {
                // The row or column must be lit over all n cells, so a gap at a single cell border
                // is enough to break it.
                bool all = true;
                for (LONG b = 0; b < (c.horizontal ? n * W : n * H) && all; ++b)
                    all = (c.horizontal ? pg.pel(b, a) : pg.pel(a, b)) == 15;
                // Only the change from broken to lit counts. A stroke several pels thick is one
                // group, and a double line with a gap between is two.
                groups += all && !previous;
                previous = all;
            }
            // Adding 0 prints the code as a number instead of a raw character.
            EXPECT_EQ(groups, c.lines)
                << "face '" << face << "' codes " << c.codes[0] + 0;
        }
    }
}

TEST_F(Gpi, CornersCloseABox)
{
    // ┌┐ over └┘: the lit pels of the four corners form one closed ring.
    for (const std::string &face : facesHere()) {
        Page pg(100, 100, 1);
        selectFirstFont(pg.ps, face);
        FONTMETRICS fm = metricsOf(pg.ps);
        LONG W = fm.lMaxCharInc, H = fm.lMaxBaselineExt, D = fm.lMaxDescender;
        GpiSetColor(pg.ps, CLR_TRUE);
        // Baselines H + D and D stack the two rows of cells without a gap between them.
        pg.text(0, H + D, "\xDA\xBF");
        pg.text(0, D, "\xC0\xD9");
        // Every lit pel has exactly two lit 4-neighbours along a thin ring.
        int lit = 0;
        for (LONG y = 0; y < 2 * H; ++y)
            for (LONG x = 0; x < 2 * W; ++x) {
                if (!pg.pel(x, y))
                    continue;
                ++lit;
                // A pel on a straight side or at a corner has two lit neighbours, while an open
                // end has one. Comparing with 1 matters at the page edge, where x - 1 is -1 and
                // the query has no pel to report.
                int nb = pg.pel(x - 1, y) == 1;
                nb += pg.pel(x + 1, y) == 1;
                nb += pg.pel(x, y - 1) == 1;
                nb += pg.pel(x, y + 1) == 1;
                // Large cells may have thicker strokes, so inner pels can have more than two
                // neighbours there.
                if (W >= 16 || H >= 32)
                    EXPECT_GE(nb, 2) << face << " " << x << "," << y;
                else
                    EXPECT_EQ(nb, 2) << face << " " << x << "," << y;
            }
        // A ring W wide and H high has 2W + 2H - 4 pels, for example 44 with cells of 8 by 16.
        // Without this an empty picture would pass, having no lit pel to check.
        EXPECT_GE(lit, 2 * (W + H) - 4) << face;
    }
}

TEST_F(Gpi, FontsAreFixedPitchWithUniqueMatches)
{
    Page pg(400, 100, 8);
    LONG res[2] = {0, 0};
    ASSERT_TRUE(DevQueryCaps(pg.dc, CAPS_HORIZONTAL_FONT_RES, 2, res));
    const char *faces[] = {"Courier", "System Monospaced", "System VIO", "8x6", "10x6", "12x8",
                           "14x6",    "14x8",              "18x8",       "18x10", "24x11"};
    // Nominal sizes are in tenths of a point, so 80 is 8 points.
    const SHORT sizes[] = {80, 100, 120, 140, 180, 240};
    std::set<LONG> matches;
    LONG listed = 0;
    for (int face = 0; face < 11; ++face) {
        LONG n = 0;
        // A count of 0 asks only how many fonts there are. The first three faces come in six sizes
        // or not at all, the others in one size or not at all.
        n = GpiQueryFonts(pg.ps, QF_PUBLIC | QF_PRIVATE, faces[face], &n, sizeof(FONTMETRICS), nullptr);
        ASSERT_TRUE(face < 3 ? (n == 0 || n == 6) : (n == 0 || n == 1)) << faces[face] << " " << n;
        std::vector<FONTMETRICS> list(n);
        LONG got = n;
        // Now there is room for the full list, so the number left over must be 0.
        EXPECT_EQ(GpiQueryFonts(pg.ps, QF_PUBLIC, faces[face], &got, sizeof(FONTMETRICS), list.data()), 0);
        EXPECT_EQ(got, n);
        listed += n;
        for (const FONTMETRICS &m : list) {
            EXPECT_STREQ(m.szFacename, faces[face]);
            // The set spans all the faces, because a number used twice would make the choice by
            // lMatch ambiguous.
            EXPECT_TRUE(matches.insert(m.lMatch).second) << "duplicate match " << m.lMatch;
            EXPECT_NE(std::find(std::begin(sizes), std::end(sizes), m.sNominalPointSize), std::end(sizes));
            if (face < 3) {
                EXPECT_EQ(m.sXDeviceRes, res[0]);
                EXPECT_EQ(m.sYDeviceRes, res[1]);
            }
            for (USHORT sel : {0, FATTR_SEL_BOLD, FATTR_SEL_ITALIC}) {
                FATTRS fa{};
                fa.usRecordLength = sizeof fa;
                fa.fsSelection = sel;
                fa.lMatch = m.lMatch;
                strcpy(fa.szFacename, faces[face]);
                ASSERT_EQ(GpiCreateLogFont(pg.ps, nullptr, 1, &fa), FONT_MATCH);
                ASSERT_TRUE(GpiSetCharSet(pg.ps, 1));
                FONTMETRICS cur = metricsOf(pg.ps);
                EXPECT_EQ(cur.lMatch, m.lMatch);
                EXPECT_GT(cur.lMaxCharInc, 0);
                EXPECT_EQ(cur.lAveCharWidth, cur.lMaxCharInc);
                EXPECT_EQ(cur.lMaxBaselineExt, cur.lMaxAscender + cur.lMaxDescender);
                // Only the plain style is held to the listed height.
                if (sel == 0) {
                    EXPECT_EQ(cur.lMaxBaselineExt, m.lMaxBaselineExt);
                }
                // Ten cells advance by ten increments; a block fills one cell.
                pg.fill(CLR_BLACK);
                // The literal is split because 8 and 9 are hex digits and would be read as part of
                // the escape. The block is character 7 and its cell spans 7W to 8W - 1: two
                // opposite corners must have the default colour 7, and the pel just right of it in
                // the top row must be dark.
                pg.text(0, cur.lMaxDescender, "0123456\xDB" "89");
                POINTL cp;
                GpiQueryCurrentPosition(pg.ps, &cp);
                EXPECT_EQ(cp.x, 10 * cur.lMaxCharInc);
                EXPECT_EQ(pg.pel(7 * cur.lMaxCharInc, 0), 7);
                EXPECT_EQ(pg.pel(8 * cur.lMaxCharInc - 1, cur.lMaxBaselineExt - 1), 7);
                EXPECT_EQ(pg.pel(8 * cur.lMaxCharInc, cur.lMaxBaselineExt - 1), 0);
                // Id 1 is used again in the next pass, and a font has to be deselected before its
                // id can be deleted.
                GpiSetCharSet(pg.ps, LCID_DEFAULT);
                GpiDeleteSetId(pg.ps, 1);
            }
        }
    }
    EXPECT_GT(listed, 0);
    FATTRS none{};
    none.usRecordLength = sizeof none;
    // A number no font is expected to have: the call then answers FONT_DEFAULT instead of claiming
    // a match.
    none.lMatch = 987654;
    strcpy(none.szFacename, "System VIO");
    EXPECT_EQ(GpiCreateLogFont(pg.ps, nullptr, 1, &none), FONT_DEFAULT);
}

MRESULT plainProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

TEST_F(Gpi, WindowPictureHasItsOriginBottomLeft)
{
    WinCreateMsgQueue(1, 0);
    WinRegisterClass(1, "gpitest", plainProc, 0, 0);
    ULONG flags = FCF_TITLEBAR | FCF_BORDER;
    HWND client = 0;
    HWND frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flags, "gpitest", "t", 0, 0, 1, &client);
    ASSERT_NE(client, 0u);
    WinSetWindowPos(frame, HWND_TOP, 0, 0, 300, 200, SWP_SIZE | SWP_SHOW);
    // The client may have no picture right after creation, so messages are run until it has a
    // width.
    ASSERT_TRUE(pmtest::runUntil([&] { return pmtest::pixels(client).width > 0; }, 2000));

    HPS ps = WinGetPS(client);
    // The first rectangle is larger than the window and counts on clipping. The second covers
    // columns 0 to 3 and rows 0 to 2.
    RECTL all{0, 0, 10000, 10000}, corner{0, 0, 4, 3};
    WinFillRect(ps, &all, CLR_BLACK);
    WinFillRect(ps, &corner, CLR_CYAN);
    GpiSetColor(ps, CLR_WHITE);
    // White XOR black is 15, and the box includes both corners: columns 10 to 12, rows 0 and 1.
    GpiSetMix(ps, FM_XOR);
    POINTL a{10, 0}, b{12, 1};
    GpiMove(ps, &a);
    GpiBox(ps, DRO_FILL, &b, 0, 0);
    WinReleasePS(ps);

    pmtest::Pixels px = pmtest::pixels(client);
    ASSERT_GT(px.height, 3);
    // Picture rows run from the top and drawing rows from the bottom: at a height of 200, drawing
    // row 0 is picture row 199. The height check above keeps rows 0 to 3 in range.
    auto at = [&](int x, int yPm) { return px.index[(size_t)(px.height - 1 - yPm) * px.width + x]; };
    EXPECT_EQ(at(0, 0), 11);
    EXPECT_EQ(at(3, 2), 11);
    EXPECT_EQ(at(4, 2), 0);
    EXPECT_EQ(at(3, 3), 0);
    EXPECT_EQ(at(10, 0), 15);
    EXPECT_EQ(at(12, 1), 15);
    EXPECT_EQ(at(12, 2), 0);
    WinDestroyWindow(frame);
}

}  // namespace
