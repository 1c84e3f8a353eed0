// Graphics mode: a table of byte strings with what each must draw, checked
// on the window and on the page, and gnuplot's own output for a few plots
// fed through a pseudo-terminal into the real main window, compared with a
// rendering of the same vectors decoded here.
#include "term_fixture.h"
#include "tests/main_window.h"

#include "resources/ids.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

// Feeds Tektronix byte streams to the terminal and checks the lit pels against a Drawing, a list
// of expected vectors, points and characters in Tektronix units. The table tests write the Drawing
// by hand, while the gnuplot test gets it from decode, a second reader of the same bytes. Scale
// turns units into pels, and expect_drawing checks both that everything expected is lit and that
// nothing else is. window_picture and page_picture give the window and the page the same bottom-up
// form, so the two can be compared for equality.
const std::string GS = "\x1d", FS = "\x1c", RS = "\x1e", US = "\x1f", E = "\x1b";

// The four address bytes of a point: high Y, low Y, high X, low X.
std::string at(int x, int y)
{
    // Each coordinate is split into two five-bit halves, with the upper bits marking the kind of
    // byte. For (600,400), 400 is 12*32+16 and 600 is 18*32+24, which gives 0x2C, 0x70, 0x32,
    // 0x58. Low Y and low X have different marks; high Y and high X share one and are told apart
    // by their order.
    return {(char)(0x20 | (y >> 5)), (char)(0x60 | (y & 31)), (char)(0x20 | (x >> 5)),
            (char)(0x40 | (x & 31))};
}

struct Pt {
    int x, y;
};
struct Segment {
    Pt a, b;
};

// What a picture may hold, in Tektronix units: whole vectors, single points
// and character positions (baseline at the point).
struct Drawing {
    // The three lists together are the complete picture: whatever is not near an entry must stay
    // dark, so an empty Drawing expects a blank window.
    std::vector<Segment> lines = {};
    std::vector<Pt> points = {}, chars = {};
};

// Pels lit in a picture, y from the bottom.
struct Picture {
    int width = 0, height = 0;
    std::vector<bool> on;
    // A position outside the picture counts as dark, so searches around a point may run over the
    // edge.
    bool lit(int x, int y) const
    {
        return x >= 0 && y >= 0 && x < width && y < height && on[(size_t)y * width + x];
    }
    int count() const { return (int)std::count(on.begin(), on.end(), true); }
};

Picture window_picture(HWND hwnd)
{
    pmtest::Pixels px = pmtest::pixels(hwnd);
    Picture p{px.width, px.height, std::vector<bool>((size_t)px.width * px.height)};
    // The pixels come with the top row first and are turned over here: at height 400, y 0 reads
    // row 399.
    for (int y = 0; y < px.height; ++y)
        for (int x = 0; x < px.width; ++x)
            p.on[(size_t)y * px.width + x] = px.index[(size_t)(px.height - 1 - y) * px.width + x] != 0;
    return p;
}

// The page over the same area as the window: ink is 0.
Picture page_picture(ULONG tekhps, int width, int height)
{
    Picture p{width, height, std::vector<bool>((size_t)width * height)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // GpiQueryPel already counts y from the bottom, so nothing is turned over here.
            POINTL pt{x, y};
            p.on[(size_t)y * width + x] = GpiQueryPel((HPS)tekhps, &pt) == 0;
        }
    return p;
}

// Tektronix units to pels as the window scales them: the client size plus
// one, divided by 1024 on both axes.
struct Scale {
    long cx, cy;
    explicit Scale(HWND hwnd)
    {
        RECTL r;
        WinQueryWindowRect(hwnd, &r);
        cx = r.xRight - r.xLeft + 1;
        cy = r.yTop - r.yBottom + 1;
    }
    double x(double t) const { return cx * t / 1024; }
    double y(double t) const { return cy * t / 1024; }
    // Cuts down to a whole pel, while x and y above keep the fraction. In a client 640 wide, cx is
    // 641 and unit 600 falls at 375.6, so on pel 375.
    Pt pel(Pt p) const { return {(int)(cx * p.x / 1024), (int)(cy * p.y / 1024)}; }
};

double distance(double px, double py, double ax, double ay, double bx, double by)
{
    double dx = bx - ax, dy = by - ay, len = dx * dx + dy * dy;
    // The nearest spot on the segment, held between its ends. For (0,0)-(10,0), the point (5,3) is
    // 3 away, and (13,4) is 5 away, measured from the end (10,0). A segment of no length is
    // treated as its point, which also avoids dividing by zero.
    double t = len == 0 ? 0 : std::clamp(((px - ax) * dx + (py - ay) * dy) / len, 0.0, 1.0);
    return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

bool lit_near(const Picture &p, double x, double y, int r)
{
    int cx = (int)std::lround(x), cy = (int)std::lround(y);
    // Looks at a square around the rounded position: with r 1, nine pels.
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx)
            if (p.lit(cx + dx, cy + dy))
                return true;
    return false;
}

// Character cells of the graphics font are at most this far from their
// reference point, in pels.
const int kCharLeft = 1, kCharRight = 12, kCharBelow = 5, kCharAbove = 16;

// Every vector and point lit, some ink at every character, and nothing lit
// farther than two pels from all of them.
void expect_drawing(const Picture &p, const Scale &s, const Drawing &d, const char *what)
{
    SCOPED_TRACE(what);
    int missing = 0;
    for (const Segment &l : d.lines) {
        double ax = s.x(l.a.x), ay = s.y(l.a.y), bx = s.x(l.b.x), by = s.y(l.b.y);
        // Enough steps that neighbouring samples are less than a pel apart on the longer axis; a
        // span of 10.5 gives n 12 and 13 samples. The added 1 keeps n above zero for a vector of
        // no length.
        int n = (int)std::ceil(std::max(std::abs(bx - ax), std::abs(by - ay))) + 1;
        for (int i = 0; i <= n; ++i) {
            double t = (double)i / n;
            // One pel of slack allows for rounding in the line drawing. Only the first four misses
            // are reported, so a missing vector does not flood the output.
            if (!lit_near(p, ax + t * (bx - ax), ay + t * (by - ay), 1) && ++missing < 5)
                ADD_FAILURE() << "vector (" << l.a.x << "," << l.a.y << ")-(" << l.b.x << ","
                              << l.b.y << ") not lit at t=" << t;
        }
    }
    for (Pt q : d.points) {
        // Unlike vectors, a single point must light exactly its own pel.
        Pt e = s.pel(q);
        EXPECT_TRUE(p.lit(e.x, e.y)) << "point " << q.x << "," << q.y;
    }
    for (Pt c : d.chars) {
        Pt e = s.pel(c);
        bool ink = false;
        // The reference point is on the baseline and y grows upwards, so the box reaches a little
        // below it and further above. The search stops at the first ink.
        for (int y = e.y - kCharBelow; y <= e.y + kCharAbove && !ink; ++y)
            for (int x = e.x - kCharLeft; x <= e.x + kCharRight && !ink; ++x)
                ink = p.lit(x, y);
        EXPECT_TRUE(ink) << "character at " << c.x << "," << c.y;
    }
    int stray = 0;
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            if (!p.lit(x, y))
                continue;
            bool near = false;
            for (const Segment &l : d.lines)
                near = near || distance(x, y, s.x(l.a.x), s.y(l.a.y), s.x(l.b.x), s.y(l.b.y)) <= 2;
            // A point is passed as a segment of no length, so this is the plain distance to its
            // pel.
            for (Pt q : d.points)
                near = near || distance(x, y, s.pel(q).x, s.pel(q).y, s.pel(q).x, s.pel(q).y) <= 2;
            for (Pt c : d.chars) {
                Pt e = s.pel(c);
                near = near || (x >= e.x - kCharLeft && x <= e.x + kCharRight &&
                                y >= e.y - kCharBelow && y <= e.y + kCharAbove);
            }
            if (!near && ++stray < 5)
                ADD_FAILURE() << "pel " << x << "," << y << " lit far from everything drawn";
        }
    }
}

class Tek : public term::Term {
protected:
    void SetUp() override
    {
        // The base fixture sets up first; pristine then selects the graphics type on what it made.
        Term::SetUp();
        pristine(TT_TEK4010);
    }
    Picture window() { return window_picture(client); }
    Picture page()
    {
        Picture w = window();
        return page_picture(v.tekhps, w.width, w.height);
    }
};

// The name appears in failure messages through SCOPED_TRACE.
struct TekCase {
    const char *name;
    std::string input;
    Drawing drawn;
};

TEST_F(Tek, EachModeDrawsWhatItShould)
{
    // Characters advance 8 units, so text at x 600 goes on at 608. Omitted address bytes keep
    // their last value: after (600,400), low X 12 alone gives 18*32+12 = 588, and low Y 8 gives
    // 12*32+8 = 392. In the wrapping case the Z at 1024 lies outside the window and is not listed;
    // the next character starts at x 0, 8 units lower.
    const TekCase cases[] = {
        {"after a reset text starts at the bottom left, and LF there stays", "\n\nAB",
         {{}, {}, {{0, 0}, {8, 0}}}},
        {"GS draws one line; its first address only moves", GS + at(100, 100) + at(600, 400),
         {{{{100, 100}, {600, 400}}}}},
        {"vectors go on from the last address",
         GS + at(100, 100) + at(600, 400) + at(900, 100),
         {{{{100, 100}, {600, 400}}, {{600, 400}, {900, 100}}}}},
        {"CR ends vector mode and returns to x 0", GS + at(100, 100) + at(600, 400) + "\rX",
         {{{{100, 100}, {600, 400}}}, {}, {{0, 400}}}},
        {"US ends it too, text goes on at the pen", GS + at(100, 100) + at(600, 400) + US + "XY",
         {{{{100, 100}, {600, 400}}}, {}, {{600, 400}, {608, 400}}}},
        {"FS plots the second and third points only",
         FS + at(100, 100) + at(300, 200) + at(500, 300), {{}, {{300, 200}, {500, 300}}}},
        {"incremental plot with the pen down lights the run from its start",
         GS + at(200, 200) + US + RS + "PAAAAAAAAAAAAAAAA", {{{{200, 200}, {216, 200}}}}},
        {"incremental steps go in all eight directions",
         GS + at(500, 500) + US + RS + "PDDDDDDDDDDEEEEEEEEEEIIIIIIIIIIHHHHHHHHHHJJJJJJJJJJBBBBBBBBBB"
                                       "FFFFFFFFFFAAAAAAAAAA",
         {{{{500, 500}, {500, 510}}, {{500, 510}, {510, 520}}, {{510, 520}, {520, 510}},
           {{520, 510}, {520, 500}}, {{520, 500}, {510, 490}}, {{510, 490}, {500, 490}},
           {{500, 490}, {490, 500}}, {{490, 500}, {500, 500}}}}},
        {"a space lifts the pen: nothing is drawn", GS + at(200, 200) + US + RS + " AAAAAAAA", {}},
        {"another byte ends incremental plot and is consumed",
         GS + at(200, 200) + US + RS + "XAB", {{}, {}, {{200, 200}, {208, 200}}}},
        {"ESC FF clears window and page and homes the cursor",
         GS + at(100, 100) + at(600, 400) + E + "\fX", {{}, {}, {{0, 0}}}},
        {"the extra-precision byte is kept, not drawn with",
         GS + at(100, 100) + (char)0x2C + (char)0x65 + (char)0x70 + (char)0x32 + (char)0x58,
         {{{{100, 100}, {600, 400}}}}},
        {"omitted high bytes keep their values: low X alone is an address",
         GS + at(100, 100) + at(600, 400) + (char)(0x40 | 12),
         {{{{100, 100}, {600, 400}}, {{600, 400}, {588, 400}}}}},
        {"low Y and low X keep high X and high Y",
         GS + at(100, 100) + at(600, 400) + (char)(0x60 | 8) + (char)(0x40 | 12),
         {{{{100, 100}, {600, 400}}, {{600, 400}, {588, 392}}}}},
        {"after high X only low X fits: anything else ends the address as text",
         GS + at(100, 100) + (char)0x2C + (char)0x32 + "a",
         {{}, {}, {{100, 100}}}},
        {"an eighth-bit byte ends vector mode and draws nothing",
         GS + at(100, 100) + "\xC1" + at(600, 400), {{}, {}, {{100, 100}, {108, 100}, {116, 100},
                                                           {124, 100}}}},
        {"BS, TAB, CR and LF move the text cursor", "AB\bC\tD\rE\nF",
         {{}, {}, {{0, 0}, {8, 0}, {24, 0}, {0, 0}}}},
        {"text wraps once past the right edge (1024 is still on the line), a line down",
         GS + at(1000, 500) + US + "WXYZa", {{}, {}, {{1000, 500}, {1008, 500}, {1016, 500},
                                                   {0, 492}}}},
    };
    for (const TekCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts afresh, so no pen position, mode or ink carries over from the one
        // before.
        pristine(TT_TEK4010);
        feed(c.input);
        Scale s(client);
        Picture w = window();
        expect_drawing(w, s, c.drawn, "window");
        Picture p = page();
        EXPECT_TRUE(p.on == w.on) << "the page mirrors the window";
        if (c.drawn.lines.empty() && c.drawn.points.empty() && c.drawn.chars.empty()) {
            EXPECT_EQ(w.count(), 0);
        }
        // Split anywhere over two calls, the page comes out the same.
        term::Case tc{c.name, 0, 0, c.input};
        term::State whole = run(TT_TEK4010, tc, false, 0);
        // An address can be cut between any two of its bytes, so a half-received point must
        // survive from one call to the next. GS with two points is 9 bytes and is tried with 8
        // splits against the unsplit run.
        for (size_t k = 1; k < c.input.size(); ++k)
            EXPECT_TRUE(run(TT_TEK4010, tc, false, k) == whole) << "split after byte " << k;
    }
}

TEST_F(Tek, CoveredWindowComesBackFromThePage)
{
    feed(GS + at(100, 100) + at(600, 400) + US + "ok");
    Picture drawn = window();
    ASSERT_GT(drawn.count(), 0);
    HPS hps = WinGetPS(client);
    RECTL r;
    WinQueryWindowRect(client, &r);
    // Wipes the window but not the page, so what paint brings back can only have come from the
    // page.
    WinFillRect(hps, &r, CLR_BLACK);
    WinReleasePS(hps);
    ASSERT_EQ(window().count(), 0);
    v.paint(client);
    EXPECT_TRUE(window().on == drawn.on);
}

TEST_F(Tek, ClearAndResetEraseBothPictures)
{
    feed(GS + at(100, 100) + at(600, 400));
    ASSERT_GT(page().count(), 0);
    v.tekclr(client);
    EXPECT_EQ(page().count(), 0);
    // The page is already blank, so painting from it must leave the window blank as well.
    v.paint(client);
    EXPECT_EQ(window().count(), 0);

    feed(GS + at(100, 100) + at(600, 400) + US);
    v.terminal_reset = 1;
    // Setting terminal_reset only asks for the reset; it happens when the next bytes arrive,
    // before they are drawn. The X therefore lands at the origin and not at the old pen position
    // (600,400).
    feed("X");
    Scale s(client);
    expect_drawing(window(), s, {{}, {}, {{0, 0}}}, "after the deferred reset");
    EXPECT_TRUE(page().on == window().on);
}

TEST_F(Tek, EscCanUnderTheGraphicsTypeIsIgnored)
{
    feed(GS + at(100, 100) + at(600, 400) + E + "\x18" + US + "X");
    EXPECT_EQ(v.tekmode_active, 0);
    Scale s(client);
    // The pen is still at the end of the vector, so the ignored sequence cost neither the drawing
    // nor the position.
    expect_drawing(window(), s, {{{{100, 100}, {600, 400}}}, {}, {{600, 400}}}, "window");
    // The X went to the graphics picture only; the text cells stay blank.
    EXPECT_EQ(std::string((const char *)v.screen[0], 3), "   ");
}

// A 4010 stream decoded the plain way, for the vectors and text it holds.
Drawing decode(const std::string &bytes)
{
    Drawing d;
    enum { alpha, graph, escape } m = alpha;
    // first marks that the next complete address only moves the pen. after_loy tells the two kinds
    // of high byte apart: right after a low Y it is high X, otherwise high Y.
    bool first = false, after_loy = false;
    int hy = 0, ly = 0, hx = 0, lx = 0;
    Pt pen{0, 0};
    for (unsigned char c : bytes) {
        if (m == escape) {
            // One byte after ESC is swallowed and text mode follows. Only FF does more: it drops
            // everything collected so far, as the screen is cleared at that point.
            m = alpha;
            if (c == '\f') {
                d = Drawing{};
                pen = {0, 0};
            }
            continue;
        }
        if (c == 27) {
            m = escape;
        } else if (c == 29) {
            m = graph;
            first = true;
        } else if (c < 32) {
            // Any other control byte ends vector mode. LF moves down 8 units but stops at the
            // bottom: y 20 becomes 12, and y 5 becomes 0.
            m = alpha;
            if (c == '\r')
                pen.x = 0;
            if (c == '\n')
                pen.y = std::max(0, pen.y - 8);
        } else if (m == graph && c < 128) {
            switch (c >> 5) {
            // In this branch c is 32 to 127, so the shift gives 1, 2 or 3. After low Y 0x70, the
            // byte 0x32 shifts to 1 and sets hx to 18.
            case 1: (after_loy ? hx : hy) = c & 31; after_loy = false; break;
            case 3: ly = c & 31; after_loy = true; break;
            default: {
                lx = c & 31;
                // Only low X completes an address. The four parts are kept between addresses, so
                // bytes the sender leaves out take their previous values.
                Pt to{hx * 32 + lx, hy * 32 + ly};
                if (!first)
                    d.lines.push_back({pen, to});
                first = after_loy = false;
                pen = to;
            }
            }
        } else if (m == alpha && c < 127) {
            // Recorded before the pen advances, since a character stands at the point where the
            // pen was.
            d.chars.push_back(pen);
            pen.x += 8;
        }
    }
    return d;
}

std::string gnuplot(const std::string &script)
{
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // script before gnuplot reads it.
    std::ofstream("plot.gp") << "set terminal tek40xx\nset output 'plot.tek'\n" << script << "\n";
    // A failed run gives an empty string, which the caller reports as gnuplot not having run.
    if (system("gnuplot plot.gp") != 0)
        return "";
    std::ifstream in("plot.tek", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class Gnuplot : public MainWindow {};

TEST_F(Gnuplot, PlotsAppearAsTheirVectorsSay)
{
    const struct {
        const char *name, *script;
    } plots[] = {
        {"sine with axes, tics and labels", "plot sin(x)"},
        {"points", "set samples 25\nunset key\nplot cos(x) with points pt 1"},
        {"lines alone", "unset border\nunset tics\nunset key\nplot x*x with lines"},
    };
    // Chosen once for all the plots, with no reset between them. Each stream has to clear the
    // screen itself, since decode starts every plot from an empty Drawing.
    choose(IDM_TEK4010);
    for (auto &plot : plots) {
        SCOPED_TRACE(plot.name);
        std::string bytes = gnuplot(plot.script);
        ASSERT_FALSE(bytes.empty()) << "gnuplot (Debian gnuplot-nox) did not run";
        send(bytes);
        Drawing d = decode(bytes);
        // Makes sure there is a real plot to compare, as a nearly empty stream would match a
        // nearly empty window.
        ASSERT_GT(d.lines.size(), 10u);
        Scale s(client);
        Picture w = window_picture(client);
        expect_drawing(w, s, d, "window");
        EXPECT_TRUE(page_picture(vs.tekhps, w.width, w.height).on == w.on);

        // Painted over and asked to paint: the picture comes back from the page.
        HPS hps = WinGetPS(client);
        RECTL r;
        WinQueryWindowRect(client, &r);
        WinFillRect(hps, &r, CLR_BLACK);
        WinReleasePS(hps);
        WinInvalidateRect(client, nullptr, FALSE);
        // Paints at once, so the window can be compared without running the message loop.
        WinUpdateWindow(client);
        EXPECT_TRUE(window_picture(client).on == w.on);
    }
}

}  // namespace
