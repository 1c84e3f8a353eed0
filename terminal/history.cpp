/*
 * Rows are appended to lines_ until limit_ is reached; after that each new row overwrites the one
 * at head_, and head_ moves on to the next oldest.
 */
#include "terminal/history.h"

#include <algorithm>
#include <cstring>

void history::set_limit(int lines)
{
    lines = std::max(lines, 0);
    if (lines == limit_)
        return;
    // Oldest first again, keeping the newest that still fit.
    std::vector<Line> kept;
    int n = size(), from = std::max(0, n - lines);
    kept.reserve((size_t)(n - from));
    for (int i = from; i < n; ++i)
        kept.push_back(line(i));
    lines_ = std::move(kept);
    // kept is already oldest first, so the oldest is at index 0. push needs this when the limit
    // has grown, as it then appends at the back.
    head_ = 0;
    limit_ = lines;
}

void history::push(const UCHAR *chars, const UCHAR *attrs)
{
    ++pushed_;
    if (limit_ == 0)
        return;
    Line *l;
    if ((int)lines_.size() < limit_) {
        if (lines_.empty())
            lines_.reserve((size_t)limit_);  // one block for the whole ring, not doublings
        lines_.emplace_back();
        l = &lines_.back();
    } else {
        l = &lines_[(size_t)head_];
        head_ = (head_ + 1) % limit_;
    }
    memcpy(l->ch, chars, 80);
    memcpy(l->at, attrs, 80);
}

void history::clear()
{
    lines_.clear();
    head_ = 0;
}
