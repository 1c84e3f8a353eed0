// A screen of our own on a real window, the interpreters brought to a known
// state, and tables of byte strings with the screen state they must leave,
// each also fed split at every byte boundary.
#pragma once

#include "terminal/vscreen.h"

#include "platform/gpi.h"
#include "platform/pmtest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace term {

// An expected cell text (and attribute, unless -1) at a row and column.
struct Cells {
    int row = -1, col = 0;
    const char *text = "";
    int attr = -1;
};

// One table row: start state, input, and what must hold afterwards (-1: any).
struct Case {
    const char *name;
    int x0, y0;
    std::string input;
    int x = -1, y = -1;
    int attr = -1;
    std::vector<Cells> cells = {};
    int tekmode = -1, transparent = -1;
    const char *printed = nullptr;  // bytes pass-through sent to the printer
};

// Everything the byte stream can change, for comparing two runs.
struct State {
    std::vector<UCHAR> screen, attrib;
    int curx, cury, textattr, shape, sb, se, tek, transparent;
    std::string printed;
    std::vector<BYTE> page;  // the graphics page, one bit a pel
    bool operator==(const State &) const = default;
};

class Term : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        hab = WinInitialize(0);
        WinCreateMsgQueue(hab, 0);
        WinRegisterClass(hab, "emutest", WinDefWindowProc, 0, 0);
        pmtest::spoolInMemory(true);
    }
    static void TearDownTestSuite() { pmtest::spoolInMemory(false); }

    // What pass-through printed since last asked, over all its jobs.
    static std::string take_printed()
    {
        std::string all;
        for (const pmtest::SpooledJob &job : pmtest::spooledJobs())
            all += job.data;
        pmtest::spooledJobs().clear();
        return all;
    }
    void SetUp() override
    {
        ULONG flags = 0;
        frame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "emutest", "t", 0, 0, 1, &client);
        v.create(hab, client);
        v.tek_autosense = 1;
        pristine(TT_ANSI);
    }
    void TearDown() override
    {
        v.destroy(client);
        WinDestroyWindow(frame);
    }

    // Every interpreter reset, the saved positions, attribute and cursor shape
    // back at their start values of 0, a cleared screen, and the given type.
    void pristine(int type)
    {
        v.tekmode_active = v.transparent_mode = 0;
        v.terminal_type = TT_TEK4010;
        v.terminal_reset = 1;
        feed("");
        v.terminal_type = TT_VT100;
        v.terminal_reset = 1;
        feed("\x1b" "7");  // ESC 7 at home
        v.terminal_type = TT_ANSI;
        v.cursor_mode(0);
        feed("\x1b[1q\x1b[30;40m\x1b[s");
        v.cursor_mode(0);
        v.terminal_type = TT_DUMB;
        v.terminal_reset = 1;
        feed("");
        v.terminal_type = type;
        take_printed();
    }

    // writes stops at NUL and takes at most 1023 bytes a call.
    void feed(const std::string &bytes)
    {
        if (bytes.empty())
            v.writes(hab, client, "%s", "");
        for (size_t i = 0; i < bytes.size(); i += 1000)
            v.writes(hab, client, "%s", bytes.substr(i, 1000).c_str());
    }

    State state()
    {
        State s;
        s.screen.assign(&v.screen[0][0], &v.screen[0][0] + sizeof v.screen);
        s.attrib.assign(&v.attrib[0][0], &v.attrib[0][0] + sizeof v.attrib);
        s.curx = v.curx;
        s.cury = v.cury;
        s.textattr = v.textattr;
        s.shape = v.cursor_new_shape;
        s.sb = v.scroll_begin;
        s.se = v.scroll_end;
        s.tek = v.tekmode_active;
        s.transparent = v.transparent_mode;
        s.printed = take_printed();
        BITMAPINFO2 info{};
        info.cbFix = 16;
        info.cPlanes = 1;
        info.cBitCount = 1;
        s.page.resize(1024 / 8 * 768);
        GpiQueryBitmapBits((HPS)v.tekhps, 0, 768, s.page.data(), &info);
        return s;
    }

    std::string text(int row, int col, size_t n)
    {
        return std::string((const char *)&v.screen[row][col], n);
    }

    // Rows filled with 'a', 'b', ... in attribute 7, so clears show.
    void fill()
    {
        for (int r = 0; r < 25; ++r)
            memset(v.screen[r], 'a' + r, 80);
        memset(v.attrib, 7, sizeof v.attrib);
    }

    State run(int type, const Case &c, bool filled, size_t split)
    {
        pristine(type);
        if (filled)
            fill();
        v.gotoxy(c.x0, c.y0);
        if (split == 0) {
            feed(c.input);
        } else {
            feed(c.input.substr(0, split));
            feed(c.input.substr(split));
        }
        return state();
    }

    // Runs each case whole and checks it, then split at every boundary,
    // which must leave exactly the same state.
    void check(int type, const std::vector<Case> &cases, bool filled = false)
    {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            State whole = run(type, c, filled, 0);
            if (c.x >= 0) {
                EXPECT_EQ(whole.curx, c.x);
            }
            if (c.y >= 0) {
                EXPECT_EQ(whole.cury, c.y);
            }
            if (c.attr >= 0) {
                EXPECT_EQ(whole.textattr, c.attr);
            }
            if (c.tekmode >= 0) {
                EXPECT_EQ(whole.tek, c.tekmode);
            }
            if (c.transparent >= 0) {
                EXPECT_EQ(whole.transparent, c.transparent);
            }
            if (c.printed) {
                EXPECT_EQ(whole.printed, c.printed);
            }
            for (const Cells &e : c.cells) {
                size_t n = strlen(e.text);
                EXPECT_EQ(std::string((const char *)&whole.screen[e.row * 80 + e.col], n), e.text)
                    << "row " << e.row << " col " << e.col;
                for (size_t i = 0; e.attr >= 0 && i < n; ++i)
                    EXPECT_EQ(whole.attrib[e.row * 80 + e.col + i], e.attr)
                        << "row " << e.row << " col " << e.col + i;
            }
            for (size_t k = 1; k < c.input.size(); ++k)
                EXPECT_TRUE(run(type, c, filled, k) == whole) << "split after byte " << k;
        }
    }

    void expect_on_grid()
    {
        EXPECT_GE(v.curx, 0);
        EXPECT_LE(v.curx, 79);
        EXPECT_GE(v.cury, 0);
        EXPECT_LE(v.cury, 24);
    }

    static inline HAB hab;
    vscreen v;
    HWND frame = 0, client = 0;
};

}  // namespace term
