// What the program's screen shows, as text: one row, or all 25 run together.
#pragma once

#include "shell/corvane.h"

#include <string>

inline std::string screen_row(int r)
{
    return std::string((const char *)vs.screen[r], 80);
}

inline std::string screen_text()
{
    std::string all;
    for (int r = 0; r < 25; ++r)
        all += screen_row(r);
    return all;
}
