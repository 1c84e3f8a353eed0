// The cell a screen draws with: the metrics of its current font on a window,
// found here step by step rather than by vscreen::cell_metrics, so that the
// sizes and mouse cells the tests expect do not rest on the code they check.
#pragma once

#include "platform/gpi.h"
#include "terminal/vscreen.h"

inline FONTMETRICS cell_metrics(vscreen &v, HWND client)
{
    HPS hps = WinGetPS(client);
    v.create_font(hps, 1, v.font_face, v.font_size, v.font_attrib);
    GpiSetCharSet(hps, 1);
    FONTMETRICS fm;
    GpiQueryFontMetrics(hps, sizeof fm, &fm);
    GpiSetCharSet(hps, 0);
    GpiDeleteSetId(hps, 1);
    WinReleasePS(hps);
    return fm;
}
