// The lines that scrolled off the top of the screen, oldest first, kept in a
// ring of whole rows so that keeping one costs a row copy and nothing more.
#pragma once

#include "platform/pm.h"

#include <vector>

class history {
public:
    static constexpr int kDefaultLines = 10000;

    // The most lines kept; fewer drops the oldest.
    void set_limit(int lines);
    int limit() const { return limit_; }
    // Keeps a row of 80 characters and their attributes.
    void push(const UCHAR *chars, const UCHAR *attrs);
    void clear();
    int size() const { return (int)lines_.size(); }
    // Line i, 0 the oldest kept, size() - 1 the newest.
    const UCHAR *chars(int i) const { return line(i).ch; }
    const UCHAR *attrs(int i) const { return line(i).at; }
    // Every line ever pushed, kept or dropped: gives lines a number that
    // does not move as the ring turns.
    long long pushed() const { return pushed_; }

private:
    struct Line {
        UCHAR ch[80], at[80];
    };
    const Line &line(int i) const { return lines_[(size_t)((head_ + i) % (int)lines_.size())]; }

    std::vector<Line> lines_;
    int head_ = 0;  // index of the oldest once the ring is full
    int limit_ = kDefaultLines;
    long long pushed_ = 0;
};
