// Drawing: presentation spaces on windows and memory device contexts, colours
// by index, mixes, logical fonts, text, lines, boxes and bitmaps.
// Coordinates are in pels with the origin at the bottom left.
#pragma once

#include "platform/pm.h"

// Colour indices of the default colour table.
#define CLR_FALSE (-5)
#define CLR_TRUE (-4)
#define CLR_DEFAULT (-3)
#define CLR_WHITE (-2)
#define CLR_BLACK (-1)
#define CLR_BACKGROUND 0
#define CLR_BLUE 1
#define CLR_RED 2
#define CLR_PINK 3
#define CLR_GREEN 4
#define CLR_CYAN 5
#define CLR_YELLOW 6
#define CLR_NEUTRAL 7
#define CLR_DARKGRAY 8
#define CLR_DARKBLUE 9
#define CLR_DARKRED 10
#define CLR_DARKPINK 11
#define CLR_DARKGREEN 12
#define CLR_DARKCYAN 13
#define CLR_BROWN 14
#define CLR_PALEGRAY 15

// Mixes
#define FM_DEFAULT 0
#define FM_OR 1
#define FM_OVERPAINT 2
#define FM_XOR 4
#define FM_LEAVEALONE 5
#define FM_AND 6
#define BM_DEFAULT 0
#define BM_OVERPAINT 2
#define BM_LEAVEALONE 5

// Presentation spaces
#define PU_PELS 0x0008
#define GPIT_MICRO 0x1000
#define GPIT_NORMAL 0x0000
#define GPIA_ASSOC 0x4000
#define GPIA_NOASSOC 0x0000
#define GPI_ERROR 0
#define GPI_OK 1

HPS GpiCreatePS(HAB hab, HDC hdc, SIZEL *size, ULONG options);
BOOL GpiDestroyPS(HPS hps);
BOOL GpiErase(HPS hps);
BOOL GpiSetColor(HPS hps, LONG color);
BOOL GpiSetBackColor(HPS hps, LONG color);
LONG GpiQueryColor(HPS hps);
BOOL GpiSetMix(HPS hps, LONG mix);
BOOL GpiSetBackMix(HPS hps, LONG mix);
BOOL GpiMove(HPS hps, const POINTL *pt);
BOOL GpiQueryCurrentPosition(HPS hps, POINTL *pt);
LONG GpiLine(HPS hps, const POINTL *pt);
LONG GpiSetPel(HPS hps, const POINTL *pt);
// The pel's palette index (0..15; 0 or 1 in a one-bit bitmap), -1 outside.
LONG GpiQueryPel(HPS hps, const POINTL *pt);
// Filled box from the current position to pt, both corners included.
#define DRO_FILL 1
#define DRO_OUTLINE 2
#define DRO_OUTLINEFILL 3
LONG GpiBox(HPS hps, LONG control, const POINTL *pt, LONG hRound, LONG vRound);

// ---- fonts --------------------------------------------------------------------
#define FACESIZE 32
#define FATTR_SEL_ITALIC 0x0001
#define FATTR_SEL_UNDERSCORE 0x0002
#define FATTR_SEL_BOLD 0x0020
#define FATTR_FONTUSE_NOMIX 0x0002
#define LCID_DEFAULT 0
#define FONT_DEFAULT 1
#define FONT_MATCH 2
#define QF_PUBLIC 0x0001
#define QF_PRIVATE 0x0002
#define FM_TYPE_FIXED 0x0001

struct FATTRS {
    USHORT usRecordLength;
    USHORT fsSelection;
    LONG lMatch;
    CHAR szFacename[FACESIZE];
    USHORT idRegistry;
    USHORT usCodePage;
    LONG lMaxBaselineExt;
    LONG lAveCharWidth;
    USHORT fsType;
    USHORT fsFontUse;
};

struct FONTMETRICS {
    CHAR szFamilyname[FACESIZE];
    CHAR szFacename[FACESIZE];
    LONG lEmHeight;
    LONG lXHeight;
    LONG lMaxAscender;
    LONG lMaxDescender;
    LONG lInternalLeading;
    LONG lExternalLeading;
    LONG lAveCharWidth;
    LONG lMaxCharInc;
    LONG lEmInc;
    LONG lMaxBaselineExt;
    SHORT sXDeviceRes;
    SHORT sYDeviceRes;
    SHORT sNominalPointSize;  // decipoints
    USHORT fsType;
    LONG lMatch;
};

// Lists the fonts of a face (or all when face is null).  With *count 0 it
// returns how many there are; otherwise fills up to *count and returns how
// many were not returned.
LONG GpiQueryFonts(HPS hps, ULONG options, PCSZ face, LONG *count, LONG cbMetrics,
                   FONTMETRICS *metrics);
LONG GpiCreateLogFont(HPS hps, const char *name, LONG lcid, const FATTRS *attrs);
BOOL GpiSetCharSet(HPS hps, LONG lcid);
BOOL GpiDeleteSetId(HPS hps, LONG lcid);
BOOL GpiQueryFontMetrics(HPS hps, LONG cb, FONTMETRICS *metrics);
// Text is in code page 437; the baseline starts at pt (or the current
// position) and the current position moves past the text.
LONG GpiCharStringAt(HPS hps, const POINTL *pt, LONG count, const char *text);
LONG GpiCharString(HPS hps, LONG count, const char *text);

// ---- device contexts and bitmaps ------------------------------------------------
#define OD_MEMORY 8
#define OD_QUEUED 2
#define OD_DIRECT 5
#define CAPS_FAMILY 0
#define CAPS_WIDTH 3
#define CAPS_HEIGHT 4
#define CAPS_HORIZONTAL_RESOLUTION 8
#define CAPS_VERTICAL_RESOLUTION 9
#define CAPS_HORIZONTAL_FONT_RES 14
#define CAPS_VERTICAL_FONT_RES 15
#define CAPS_COLORS 24

HDC DevOpenDC(HAB hab, LONG type, PCSZ token, LONG count, PVOID data, HDC compatible);
HMODULE DevCloseDC(HDC hdc);
BOOL DevQueryCaps(HDC hdc, LONG start, LONG count, LONG *array);
HDC GpiQueryDevice(HPS hps);
HDC WinQueryWindowDC(HWND hwnd);
HDC WinOpenWindowDC(HWND hwnd);

struct BITMAPINFOHEADER2 {
    ULONG cbFix;
    ULONG cx;
    ULONG cy;
    USHORT cPlanes;
    USHORT cBitCount;
};
struct RGB2 { BYTE bBlue, bGreen, bRed, fcOptions; };
struct BITMAPINFO2 {
    ULONG cbFix;
    ULONG cx;
    ULONG cy;
    USHORT cPlanes;
    USHORT cBitCount;
    RGB2 argbColor[256];
};

#define CBM_INIT 0x0004
#define ROP_SRCCOPY 0x00CC
#define ROP_NOTSRCCOPY 0x0033
#define ROP_SRCINVERT 0x0066
#define BBO_OR 0
#define BBO_AND 1
#define BBO_IGNORE 2
#define HBM_ERROR ((HBITMAP)-1)

HBITMAP GpiCreateBitmap(HPS hps, const BITMAPINFOHEADER2 *info, ULONG options, const BYTE *init,
                        const BITMAPINFO2 *initInfo);
// Selects a bitmap into a memory presentation space; returns the previous one.
HBITMAP GpiSetBitmap(HPS hps, HBITMAP hbm);
BOOL GpiDeleteBitmap(HBITMAP hbm);
BOOL GpiQueryBitmapInfoHeader(HBITMAP hbm, BITMAPINFOHEADER2 *info);
// Rows bottom-up, each padded to 4 bytes, in the format of info.
LONG GpiQueryBitmapBits(HPS hps, LONG scanStart, LONG scans, BYTE *buffer, BITMAPINFO2 *info);
// points: target bottom-left, target top-right (exclusive), source bottom-left
// [, source top-right for stretching].
LONG GpiBitBlt(HPS target, HPS source, LONG count, const POINTL *points, LONG rop, ULONG options);
// Draws bits in the format of info (rows bottom-up, 4-byte padded) into the
// presentation space; points as for GpiBitBlt, the source in the bits' pels.
LONG GpiDrawBits(HPS hps, const void *bits, const BITMAPINFO2 *info, LONG count,
                 const POINTL *points, LONG rop, ULONG options);
