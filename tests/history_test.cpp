// The scrollback ring: oldest first through wrap-around, a stable count of
// lines pushed, and a new limit keeping the newest lines.
#include "terminal/history.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

void push_numbered(history &h, int from, int to)
{
    for (int i = from; i <= to; ++i) {
        UCHAR chars[80], attrs[80];
        memset(chars, ' ', sizeof chars);
        memset(attrs, i & 0x7F, sizeof attrs);
        std::string n = std::to_string(i);
        memcpy(chars, n.data(), n.size());
        h.push(chars, attrs);
    }
}

std::string line(const history &h, int i)
{
    std::string s((const char *)h.chars(i), 80);
    return s.substr(0, s.find(' '));
}

TEST(History, KeepsTheNewestInOrderThroughTheRingAndANewLimit)
{
    struct Case { int limit, pushed, newLimit; int oldestAfter, sizeAfter; };
    const Case cases[] = {
        {5, 3, 5, 1, 3},    // not full yet
        {5, 12, 5, 8, 5},   // wrapped more than once
        {5, 12, 3, 10, 3},  // shrunk: the newest three
        {5, 12, 8, 8, 5},   // grown: nothing comes back
        {5, 12, 0, 0, 0},   // none kept
    };
    for (const Case &c : cases) {
        history h;
        h.set_limit(c.limit);
        push_numbered(h, 1, c.pushed);
        h.set_limit(c.newLimit);
        SCOPED_TRACE(testing::Message() << c.limit << "/" << c.pushed << "/" << c.newLimit);
        ASSERT_EQ(h.size(), c.sizeAfter);
        EXPECT_EQ(h.pushed(), c.pushed);
        for (int i = 0; i < h.size(); ++i) {
            EXPECT_EQ(line(h, i), std::to_string(c.oldestAfter + i));
            EXPECT_EQ(h.attrs(i)[79], (c.oldestAfter + i) & 0x7F);
        }
        // Pushing on after the change keeps the order.
        push_numbered(h, c.pushed + 1, c.pushed + 2);
        if (c.newLimit > 0) {
            EXPECT_EQ(line(h, h.size() - 1), std::to_string(c.pushed + 2));
        }
        EXPECT_LE(h.size(), c.newLimit);
    }
}

}  // namespace
