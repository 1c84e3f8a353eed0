#include "shell/cliprogress.h"

#include <algorithm>

namespace {

const char *const kResultWords[] = {"succeeded", "failed", "cancelled"};  // in xfresult order

// 950 B, 12.3 kB, 4.1 MB: decimal units, as line rates are counted.
std::string human(unsigned long long n)
{
    char buf[32];
    if (n < 1000)
        snprintf(buf, sizeof buf, "%llu B", n);
    else if (n < 1000000)
        snprintf(buf, sizeof buf, "%.1f kB", (double)n / 1e3);
    else
        snprintf(buf, sizeof buf, "%.1f MB", (double)n / 1e6);
    return buf;
}

std::string clock_time(unsigned long long secs)
{
    char buf[32];
    if (secs >= 3600)
        snprintf(buf, sizeof buf, "%llu:%02llu:%02llu", secs / 3600, secs / 60 % 60, secs % 60);
    else
        snprintf(buf, sizeof buf, "%llu:%02llu", secs / 60, secs % 60);
    return buf;
}

std::string cut(const std::string &s, size_t n)
{
    return s.size() <= n ? s : s.substr(0, n - 3) + "...";
}

}  // namespace

cli_progress::cli_progress(FILE *out, bool terminal, int columns, long long (*now)())
    : out_(out), terminal_(terminal), columns_(columns < 20 ? 20 : columns), now_(now)
{
}

void cli_progress::update(const xfprogress &p)
{
    bool new_file = !seen_ || p.file != last_.file;
    if (new_file) {
        // A file's bar stays; what was shown before the first file is
        // overwritten.
        if (terminal_ && !last_.file.empty())
            end_bar();
        file_start_ = now_();
        said_.clear();
    }
    last_ = p;
    seen_ = true;
    if (terminal_) {
        if (new_file || now_() - drawn_at_ >= redraw_ms)
            draw();
        return;
    }
    if (new_file && !p.file.empty()) {
        if (p.size >= 0)
            fprintf(out_, "%s: %lld bytes\n", p.file.c_str(), p.size);
        else
            fprintf(out_, "%s\n", p.file.c_str());
    }
    if (!p.message.empty() && said_.insert(p.message).second)
        fprintf(out_, "%s%s%s\n", p.file.c_str(), p.file.empty() ? "" : ": ", p.message.c_str());
    fflush(out_);
}

void cli_progress::finish(const xfoutcome &o)
{
    if (terminal_)
        end_bar();
    fprintf(out_, "corvane: %s, %d file%s, %llu bytes%s%s\n", kResultWords[(int)o.result], o.files,
            o.files == 1 ? "" : "s", o.bytes, o.message.empty() ? "" : ": ", o.message.c_str());
    fflush(out_);
}

// The bar on screen is brought up to date and left standing above the next.
void cli_progress::end_bar()
{
    if (!drawn_len_)
        return;
    draw();
    fputc('\n', out_);
    drawn_len_ = 0;
}

void cli_progress::draw()
{
    std::string line = bar_line();
    // Spaces wipe what is left of a longer bar drawn before.
    size_t wipe = drawn_len_ > line.size() ? drawn_len_ - line.size() : 0;
    fprintf(out_, "\r%s%*s", line.c_str(), (int)wipe, "");
    fflush(out_);
    drawn_at_ = now_();
    drawn_len_ = line.size() ? line.size() : 1;
}

// name  [#####     ]  42%  43008/102400  12.3 kB/s  0:05 left  message
std::string cli_progress::bar_line() const
{
    const xfprogress &p = last_;
    size_t width = (size_t)columns_ - 1;
    if (p.file.empty())
        return cut(p.message, width);  // no file yet: what the protocol is doing
    std::string name = cut(p.file.substr(p.file.rfind('/') + 1), 24);
    std::string figures = "  " + std::to_string(p.bytes) +
                          (p.size >= 0 ? "/" + std::to_string(p.size) : std::string(" bytes"));
    long long elapsed = now_() - file_start_;
    unsigned long long rate = elapsed >= 1000 ? p.bytes * 1000 / (unsigned long long)elapsed : 0;
    if (rate)
        figures += "  " + human(rate) + "/s";
    if (rate && p.size >= 0 && p.bytes <= (unsigned long long)p.size)
        figures += "  " + clock_time(((unsigned long long)p.size - p.bytes + rate - 1) / rate) + " left";
    std::string message = p.message.empty() ? "" : "  " + p.message;

    std::string bar, pct;
    if (p.size > 0) {
        unsigned long long size = (unsigned long long)p.size;
        unsigned long long done = p.bytes < size ? p.bytes : size;
        char buf[8];
        snprintf(buf, sizeof buf, " %3d%%", (int)(done * 100 / size));
        pct = buf;
        // 10 to 40 cells from what the whole message leaves, or else from
        // what is left when it has had room for a word or two.
        size_t fixed = name.size() + 4 + pct.size() + figures.size();
        auto room = [&](size_t shown) { return width > fixed + shown ? width - fixed - shown : 0; };
        size_t cells = std::min<size_t>(room(message.size()) >= 10 ? room(message.size())
                                                                    : room(std::min<size_t>(message.size(), 12)),
                                        40);
        if (cells >= 10) {
            size_t full = (size_t)(done * cells / size);
            bar = "  [" + std::string(full, '#') + std::string(cells - full, ' ') + "]";
        }
    }
    std::string line = name + bar + pct + figures + message;
    if (line.size() > width)
        line.resize(width);
    return line;
}
