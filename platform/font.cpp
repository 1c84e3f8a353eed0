// The font faces the program offers, the installed fonts that stand for them,
// logical fonts of presentation spaces, and rasterising fonts into masks.
#include "platform/gpi_internal.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QPainter>
#include <QRawFont>

#include <cmath>
#include <cstring>
#include <strings.h>

namespace plat {

namespace {

// Scalable faces pick the first installed family; the fixed-cell faces
// (named height x width) take the nearest bitmap strike of Terminus.
struct FaceDef {
    const char *name;
    const char *families[3];
    // In pels. A cellHeight of 0 marks a scalable face; both catalogue() and makeFont() branch on
    // it.
    int cellHeight, cellWidth;
};

// The position in this table is the face number held in Entry and built into match numbers, and
// kDefaultFace and defaultFont() index it too. Inserting or reordering rows changes the match
// numbers of the faces that move.
const FaceDef kFaces[] = {
    {"Courier", {"Nimbus Mono PS", "Liberation Mono", "DejaVu Sans Mono"}, 0, 0},
    {"System Monospaced", {"Liberation Mono", "DejaVu Sans Mono", "Nimbus Mono PS"}, 0, 0},
    {"System VIO", {"DejaVu Sans Mono", "Liberation Mono", "Nimbus Mono PS"}, 0, 0},
    {"8x6", {"Terminus"}, 8, 6},
    {"10x6", {"Terminus"}, 10, 6},
    {"12x8", {"Terminus"}, 12, 8},
    {"14x6", {"Terminus"}, 14, 6},
    {"14x8", {"Terminus"}, 14, 8},
    {"18x8", {"Terminus"}, 18, 8},
    {"18x10", {"Terminus"}, 18, 10},
    {"24x11", {"Terminus"}, 24, 11},
};
constexpr int kFaceCount = sizeof kFaces / sizeof kFaces[0];
// Ascending order matters to nearestSize(), which settles a tie for the later entry, and the
// position of a size becomes the last digits of its match number.
const SHORT kSizes[] = {80, 100, 120, 140, 180, 240};  // decipoints
constexpr int kDefaultFace = 2, kDefaultSize = 1;

struct Entry {
    int face;
    SHORT nominal;
    int pixelSize;
    std::string family;
    LONG match;
};

struct Strike {
    int pixelSize, width;
};

QFont scalableFont(const std::string &family, int px, bool bold, bool italic)
{
    QFont f(QString::fromStdString(family));
    f.setPixelSize(px);
    f.setBold(bold);
    f.setItalic(italic);
    f.setKerning(false);
    f.setStyleStrategy(QFont::StyleStrategy(QFont::NoAntialias | QFont::NoSubpixelAntialias));
    f.setHintingPreference(QFont::PreferFullHinting);
    return f;
}

QRawFont terminus(int px, bool bold, bool italic)
{
    QFont f("Terminus");
    f.setPixelSize(px);
    f.setBold(bold);
    f.setItalic(italic);
    QRawFont raw = QRawFont::fromFont(f);
    if (raw.isValid())
        raw.setPixelSize(px);
    return raw;
}

int rawAdvance(const QRawFont &raw, char16_t c)
{
    QList<quint32> g = raw.glyphIndexesForString(QString(QChar(c)));
    if (g.isEmpty() || g[0] == 0)
        return 0;
    return (int)std::lround(raw.advancesForGlyphIndexes(g).value(0).x());
}

// The strikes of a bitmap font show as sizes whose ascent and descent add up
// to exactly the pixel size asked for.
std::vector<Strike> terminusStrikes()
{
    std::vector<Strike> strikes;
    QRawFont raw = terminus(12, false, false);
    // Qt hands out a substitute when a family is not installed, so the name is checked; otherwise
    // another font's sizes would pass for Terminus strikes. An empty result leaves the fixed-cell
    // faces out of the catalogue.
    if (!raw.isValid() || !raw.familyName().startsWith("Terminus"))
        return strikes;
    for (int px = 6; px <= 40; ++px) {
        raw.setPixelSize(px);
        if (std::lround(raw.ascent() + raw.descent()) == px && rawAdvance(raw, 'M') > 0)
            strikes.push_back({px, rawAdvance(raw, 'M')});
    }
    return strikes;
}

// The offered size closest to a measured one; a tie goes to the larger. At 96 dpi a 12 pel cell is
// 12 * 720 / 96 = 90 decipoints, equally far from 80 and 100, and gives 100.
SHORT nearestSize(double decipoints)
{
    SHORT best = kSizes[0];
    for (SHORT s : kSizes)
        if (std::abs(s - decipoints) <= std::abs(best - decipoints))
            best = s;
    return best;
}

// Packs face and size into one number: System VIO (2) at 100 decipoints (1) gives 301. The
// smallest result is 100, which leaves 0 free to mean that no match number was given.
LONG matchNumber(int face, SHORT nominal)
{
    int size = 0;
    // The search has no end check: nominal must be one of kSizes, as the values passed by
    // catalogue() and defaultFont() are.
    while (kSizes[size] != nominal)
        ++size;
    return (face + 1) * 100 + size;
}

// Built once, on the first call, and unchanged afterwards, so pointers to its entries stay valid.
const std::vector<Entry> &catalogue()
{
    static std::vector<Entry> list = [] {
        std::vector<Entry> l;
        // Fonts and screen resolution need the application object. An empty list made here is kept
        // like any other, so the first call has to come after the application is created.
        if (!QGuiApplication::instance())
            return l;
        int dpi = displayDpi();
        std::vector<Strike> strikes = terminusStrikes();
        for (int face = 0; face < kFaceCount; ++face) {
            const FaceDef &d = kFaces[face];
            if (d.cellHeight == 0) {
                for (const char *fam : d.families) {
                    if (!QFontDatabase::hasFamily(fam))
                        continue;
                    for (SHORT s : kSizes) {
                        // A decipoint is 1/720 inch: 100 decipoints at 96 dpi is 13.33, rounded to
                        // 13 pels.
                        int px = (int)std::lround(s * dpi / 720.0);
                        l.push_back({face, s, px, fam, matchNumber(face, s)});
                    }
                    break;
                }
                continue;
            }
            const Strike *best = nullptr;
            for (const Strike &s : strikes) {
                // A wrong width counts double. For a 14x6 face a 14x8 strike scores 0 + 2 * 2 = 4
                // and a 12x6 strike scores 2, so the narrower one wins even though its height is
                // off.
                int dist = std::abs(s.pixelSize - d.cellHeight) + 2 * std::abs(s.width - d.cellWidth);
                int bestDist = best ? std::abs(best->pixelSize - d.cellHeight) +
                                          2 * std::abs(best->width - d.cellWidth)
                                    : INT32_MAX;
                if (dist < bestDist)
                    best = &s;
            }
            if (best) {
                SHORT nominal = nearestSize(d.cellHeight * 720.0 / dpi);
                l.push_back({face, nominal, best->pixelSize, "Terminus", matchNumber(face, nominal)});
            }
        }
        return l;
    }();
    return list;
}

const Entry *entryForMatch(LONG match)
{
    for (const Entry &e : catalogue())
        if (e.match == match)
            return &e;
    return nullptr;
}

// Turns the cell's alpha into one byte per pel, 0xFF where at least half covered and 0 elsewhere.
// The pointer cast relies on a 32-bit ARGB cell, as rasteriseAll() makes; bytes between width and
// stride keep their value.
void thresholdInto(const QImage &cell, uint8_t *mask, int width, int height, int stride)
{
    for (int y = 0; y < height; ++y) {
        const QRgb *src = reinterpret_cast<const QRgb *>(cell.constScanLine(y));
        for (int x = 0; x < width; ++x)
            mask[y * stride + x] = qAlpha(src[x]) >= 128 ? 0xFF : 0;
    }
}

// Draws every code into its own cell image and keeps the covered pels.
void rasteriseAll(const Font &f, const std::function<void(QPainter &, char16_t)> &draw)
{
    // All 256 masks lie in one block, height * stride bytes each: with an 8x16 cell, code 65
    // starts at 65 * 128 = 8320. The zero fill is needed because synthesizeGlyph() sets pels but
    // does not clear any.
    f.masks.assign((size_t)256 * f.height * f.stride, 0);
    QImage cell(f.width, f.height, QImage::Format_ARGB32_Premultiplied);
    for (int code = 0; code < 256; ++code) {
        uint8_t *mask = f.masks.data() + (size_t)code * f.height * f.stride;
        if (synthesizeGlyph((uint8_t)code, f.width, f.height, f.stride, mask))
            continue;
        cell.fill(Qt::transparent);
        {
            QPainter p(&cell);
            p.setRenderHint(QPainter::TextAntialiasing, false);
            p.setPen(Qt::white);
            draw(p, cp437ToUnicode[code]);
        }
        thresholdInto(cell, mask, f.width, f.height, f.stride);
    }
}

// Works out the metrics now and leaves drawing for later: rasterise holds copies of the Qt fonts
// and runs on the first ensureGlyphs(). The Font is handed to it as an argument, because capturing
// the shared_ptr would make the font own itself.
std::shared_ptr<Font> makeFont(const Entry &e, bool bold, bool italic)
{
    auto f = std::make_shared<Font>();
    f->face = kFaces[e.face].name;
    f->family = e.family;
    f->match = e.match;
    f->nominal = e.nominal;
    f->pixelSize = e.pixelSize;
    f->bold = bold;
    f->italic = italic;
    f->emHeight = e.pixelSize;
    if (kFaces[e.face].cellHeight) {
        QRawFont raw = terminus(e.pixelSize, bold, italic);
        f->width = rawAdvance(raw, 'M');
        f->ascent = (int)std::lround(raw.ascent());
        f->descent = (int)std::lround(raw.descent());
        f->xHeight = std::min(f->ascent, (int)std::lround(raw.xHeight()));
        // Codes the bitmap font lacks come from a scalable monospace.
        QFont fallback = scalableFont("DejaVu Sans Mono", std::max(6, f->ascent), bold, italic);
        f->rasterise = [raw, fallback](const Font &font) {
            rasteriseAll(font, [&](QPainter &p, char16_t c) {
                QList<quint32> g = raw.glyphIndexesForString(QString(QChar(c)));
                if (!g.isEmpty() && g[0] != 0) {
                    QGlyphRun run;
                    run.setRawFont(raw);
                    run.setGlyphIndexes(g);
                    run.setPositions({QPointF(0, font.ascent)});
                    p.drawGlyphRun(QPointF(0, 0), run);
                } else {
                    p.setFont(fallback);
                    int adv = QFontMetrics(fallback).horizontalAdvance(QChar(c));
                    p.drawText(QPointF((font.width - adv) / 2, font.ascent), QString(QChar(c)));
                }
            });
        };
    } else {
        QFont q = scalableFont(e.family, e.pixelSize, bold, italic);
        QFontMetrics m(q);
        f->width = m.horizontalAdvance(QLatin1Char('M'));
        f->ascent = m.ascent();
        f->descent = m.descent();
        f->xHeight = m.xHeight();
        f->externalLeading = std::max(0, m.leading());
        f->rasterise = [q](const Font &font) {
            QFontMetrics m(q);
            rasteriseAll(font, [&](QPainter &p, char16_t c) {
                // Glyphs borrowed from other fonts may be wider: centre them.
                int adv = m.horizontalAdvance(QChar(c));
                p.setFont(q);
                // A negative offset lets a wide glyph overhang on both sides, and the cell image
                // cuts it off: advance 11 in a width of 8 starts at -3 / 2 = -1.
                p.drawText(QPointF(adv == font.width ? 0 : (font.width - adv) / 2, font.ascent),
                           QString(QChar(c)));
            });
        };
    }
    f->width = std::max(1, f->width);
    f->height = std::max(1, f->ascent + f->descent);
    // Bytes per mask row, the width rounded up to a multiple of 8: 8 stays 8, 9 becomes 16.
    f->stride = (f->width + 7) / 8 * 8;
    return f;
}

// Last resort outside the catalogue: the system's fixed font under the default face's name and
// size. Its match number 0 belongs to no catalogue entry.
FontPtr systemFixedFont()
{
    QFont q = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    int px = (int)std::lround(kSizes[kDefaultSize] * displayDpi() / 720.0);
    Entry e{kDefaultFace, kSizes[kDefaultSize], px, q.family().toStdString(), 0};
    return makeFont(e, false, false);
}

bool sameFace(const char *a, const char *b)
{
    return strcasecmp(a, b) == 0;
}

// A face name in a caller's fixed-size buffer, which need not be terminated.
std::string faceName(const char *buf)
{
    return std::string(buf, strnlen(buf, FACESIZE));
}

void copyName(char *dst, const std::string &src)
{
    memset(dst, 0, FACESIZE);
    memcpy(dst, src.data(), std::min<size_t>(src.size(), FACESIZE - 1));
}

}  // namespace

void Font::ensureGlyphs() const
{
    if (masks.empty() && rasterise)
        rasterise(*this);
}

// Each match, bold and italic combination is built once and shared from then on. An unknown match
// gives null and is not cached.
FontPtr fontForMatch(LONG match, bool bold, bool italic)
{
    static std::map<std::tuple<LONG, bool, bool>, FontPtr> cache;
    auto key = std::make_tuple(match, bold, italic);
    if (auto it = cache.find(key); it != cache.end())
        return it->second;
    const Entry *e = entryForMatch(match);
    if (!e)
        return nullptr;
    FontPtr f = makeFont(*e, bold, italic);
    cache.emplace(key, f);
    return f;
}

FontPtr defaultFont()
{
    static FontPtr f = [] {
        // Tries matches 301, 201 and 101 in turn; a scalable face is missing when none of its
        // families is installed.
        for (int face : {kDefaultFace, 1, 0})
            if (FontPtr p = fontForMatch(matchNumber(face, kSizes[kDefaultSize]), false, false))
                return p;
        return systemFixedFont();
    }();
    return f;
}

const Font &currentFont(const PS &ps)
{
    if (ps.charSet != LCID_DEFAULT)
        if (auto it = ps.sets.find(ps.charSet); it != ps.sets.end())
            return *it->second;
    return *defaultFont();
}

void fillMetrics(const Font &f, FONTMETRICS *m)
{
    memset(m, 0, sizeof *m);
    copyName(m->szFamilyname, f.family);
    copyName(m->szFacename, f.face);
    m->lEmHeight = f.emHeight;
    m->lXHeight = f.xHeight;
    m->lMaxAscender = f.ascent;
    m->lMaxDescender = f.descent;
    m->lInternalLeading = std::max(0, f.height - f.emHeight);
    m->lExternalLeading = f.externalLeading;
    m->lAveCharWidth = f.width;
    m->lMaxCharInc = f.width;
    m->lEmInc = f.width;
    m->lMaxBaselineExt = f.height;
    m->sXDeviceRes = m->sYDeviceRes = (SHORT)displayDpi();
    m->sNominalPointSize = f.nominal;
    m->fsType = FM_TYPE_FIXED;
    m->lMatch = f.match;
}

}  // namespace plat

using namespace plat;

LONG GpiQueryFonts(HPS, ULONG, PCSZ face, LONG *count, LONG cbMetrics, FONTMETRICS *metrics)
{
    if (!count)
        return -1;
    std::vector<const Entry *> found;
    for (const Entry &e : catalogue())
        if (!face || sameFace(face, kFaces[e.face].name))
            found.push_back(&e);
    LONG total = (LONG)found.size();
    if (*count == 0)
        return total;
    if (!metrics || cbMetrics <= 0)
        return -1;
    LONG n = std::min(*count, total);
    size_t size = std::min<size_t>((size_t)cbMetrics, sizeof(FONTMETRICS));
    for (LONG i = 0; i < n; ++i) {
        FONTMETRICS fm;
        fillMetrics(*fontForMatch(found[i]->match, false, false), &fm);
        // Records lie cbMetrics apart, the caller's idea of the structure size. A shorter one gets
        // just the leading fields; a longer one keeps its extra bytes untouched.
        memcpy(reinterpret_cast<char *>(metrics) + (size_t)i * cbMetrics, &fm, size);
    }
    *count = n;
    // Fonts that did not fit: 20 found with room for 8 returns 12.
    return total - n;
}

LONG GpiCreateLogFont(HPS hps, const char *, LONG lcid, const FATTRS *attrs)
{
    PS *ps = findPS(hps);
    if (!ps || !attrs || lcid < 1 || lcid > 254)
        return GPI_ERROR;
    bool bold = attrs->fsSelection & FATTR_SEL_BOLD, italic = attrs->fsSelection & FATTR_SEL_ITALIC;
    std::string face = faceName(attrs->szFacename);
    FontPtr f;
    // A match number counts when it is in the catalogue and the face name is empty or agrees. Any
    // other nonzero number goes to the default font without a search by name.
    if (const Entry *e = entryForMatch(attrs->lMatch);
        e && (face.empty() || sameFace(face.c_str(), kFaces[e->face].name))) {
        f = fontForMatch(e->match, bold, italic);
    } else if (attrs->lMatch == 0 && !face.empty()) {
        // No match number: the face's font nearest the asked cell height.
        const Entry *best = nullptr;
        for (const Entry &c : catalogue()) {
            if (!sameFace(face.c_str(), kFaces[c.face].name))
                continue;
            // Without an asked height the first entry of the face stays. Heights are compared in
            // the plain style, and the requested bold or italic is applied to the winner
            // afterwards.
            if (!best || (attrs->lMaxBaselineExt &&
                          std::abs(fontForMatch(c.match, false, false)->height - attrs->lMaxBaselineExt) <
                              std::abs(fontForMatch(best->match, false, false)->height -
                                       attrs->lMaxBaselineExt)))
                best = &c;
        }
        if (best)
            f = fontForMatch(best->match, bold, italic);
    }
    // The id is set up, or replaced, even when nothing matched, so text can still be drawn with
    // it; the return value tells the caller which case it was.
    ps->sets[lcid] = f ? f : defaultFont();
    return f ? FONT_MATCH : FONT_DEFAULT;
}

BOOL GpiSetCharSet(HPS hps, LONG lcid)
{
    PS *ps = findPS(hps);
    if (!ps || (lcid != LCID_DEFAULT && !ps->sets.count(lcid)))
        return FALSE;
    ps->charSet = lcid;
    return TRUE;
}

BOOL GpiDeleteSetId(HPS hps, LONG lcid)
{
    PS *ps = findPS(hps);
    if (!ps || !ps->sets.erase(lcid))
        return FALSE;
    // The deleted set may be the one in use; falling back keeps charSet from naming an id that is
    // gone.
    if (ps->charSet == lcid)
        ps->charSet = LCID_DEFAULT;
    return TRUE;
}

BOOL GpiQueryFontMetrics(HPS hps, LONG cb, FONTMETRICS *metrics)
{
    PS *ps = findPS(hps);
    if (!ps || !metrics || cb <= 0)
        return FALSE;
    FONTMETRICS fm;
    fillMetrics(currentFont(*ps), &fm);
    memcpy(metrics, &fm, std::min<size_t>((size_t)cb, sizeof fm));
    return TRUE;
}
