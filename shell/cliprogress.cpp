#include "shell/cliprogress.h"

namespace {

const char *const kResultWords[] = {"succeeded", "failed", "cancelled"};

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
    std::string counts;
    if (p.size >= 0)
        counts = std::to_string(p.bytes) + "/" + std::to_string(p.size);
    else
        counts = std::to_string(p.bytes) + " bytes";
    long long elapsed = now_() - file_start_;
    unsigned long long rate = elapsed >= 1000 ? p.bytes * 1000 / (unsigned long long)elapsed : 0;
    std::string tail = "  " + counts;
    if (rate)
        tail += "  " + human(rate) + "/s";
    if (rate && p.size >= 0 && p.bytes <= (unsigned long long)p.size)
        tail += "  " + clock_time(((unsigned long long)p.size - p.bytes + rate - 1) / rate) + " left";
    if (!p.message.empty())
        tail += "  " + p.message;

    std::string head = cut(p.file, 24);
    if (p.size > 0) {
        unsigned long long done = p.bytes < (unsigned long long)p.size ? p.bytes : (unsigned long long)p.size;
        int pct = (int)(done * 100 / (unsigned long long)p.size);
        // The bar takes what the rest leaves, within reason.
        size_t fixed = head.size() + 2 + 2 + 6 + tail.size();
        size_t cells = width > fixed ? width - fixed : 0;
        if (cells > 40)
            cells = 40;
        if (cells >= 10) {
            size_t full = (size_t)(done * cells / (unsigned long long)p.size);
            head += "  [" + std::string(full, '#') + std::string(cells - full, ' ') + "]";
        }
        char buf[8];
        snprintf(buf, sizeof buf, " %3d%%", pct);
        head += buf;
    }
    std::string line = head + tail;
    if (line.size() > width)
        line.resize(width);
    return line;
}
