// The real main window, started as the program starts it, with COM1 on a
// pseudo-terminal: choosing menu items, and bytes from the far end of the
// line shown before the test goes on.
#pragma once

#include "shell/corvane.h"

#include "platform/pmtest.h"
#include "tests/ptyline.h"

#include <gtest/gtest.h>

#include <sys/ioctl.h>

#include <cstdio>
#include <string>

class MainWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(line.path.empty());
        write_ports_conf({{1, &line}});
        client = corvane_start();
        ASSERT_NE(client, 0u);
        menu = WinWindowFromID(WinQueryWindow(client, QW_PARENT), FID_MENU);
        pmtest::runUntil([] { return false; }, 100);
    }
    void TearDown() override
    {
        if (client)
            corvane_stop();
        vs = vscreen();
        remove("CORVANE.INI");
    }
    void choose(USHORT id)
    {
        ASSERT_TRUE(pmtest::chooseMenu(menu, id));
        pmtest::runUntil([] { return false; }, 50);
    }
    // Writes to the far end of the line and waits until the program has
    // read it all and shown it.
    void send(const std::string &bytes)
    {
        ASSERT_EQ(write(line.master, bytes.data(), bytes.size()), (ssize_t)bytes.size());
        ASSERT_TRUE(pmtest::runUntil([&] {
            int waiting = 0;
            ioctl(line.slave, FIONREAD, &waiting);
            return waiting == 0;
        }, 10000));
        pmtest::runUntil([] { return false; }, 300);
    }

    // What the program sends on the line, its events running meanwhile: up
    // to n bytes within ms.
    std::string sent(size_t n, int ms)
    {
        std::string got;
        pmtest::runUntil([&] {
            got += line.read(n - got.size(), 0);
            return got.size() >= n;
        }, ms);
        return got;
    }

    PtyLine line;
    HWND client = 0, menu = 0;
};
