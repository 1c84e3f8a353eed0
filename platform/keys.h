// Key events as WM_CHAR parameters.
#pragma once

#include "platform/pm.h"

class QKeyEvent;

namespace plat {

struct KeyMsg {
    USHORT flags = 0;  // KC_*
    UCHAR repeat = 1;
    UCHAR scan = 0;    // PC scan code
    USHORT vkey = 0;   // VK_*
    USHORT ch = 0;     // character code
    MPARAM mp1() const;
    MPARAM mp2() const;
};

// False when the event carries nothing the program reads.
bool translateKey(const QKeyEvent *e, KeyMsg *out);

}  // namespace plat
