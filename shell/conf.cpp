/*
 * Keeps the global conf and the text of corvane.conf in step through one table, kOptions, whose
 * rows tie a key to a field of conf. Loading resets conf, then passes each line through split,
 * find and parse. Saving reads the file again, puts the current values into its lines with format,
 * and adds the options it did not meet. Both call apply, which hands the settings kept elsewhere
 * to the screen and the transfers.
 */
#include "shell/conf.h"

#include "shell/corvane.h"
#include "shell/files.h"
#include "transfer/session.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <strings.h>
#include <vector>

conf_options conf;

namespace {

enum class Kind { boolean, mode, number, text };

// Every option: its key, its field (the one of its kind), the range of a
// number, and the comment that introduces it where saving adds it.
struct Option {
    const char *key;
    Kind kind;
    // The pointer that matches kind must be set in each row: parse and format follow it without a
    // check.
    bool conf_options::*flag = nullptr;
    autostart_mode conf_options::*mode = nullptr;
    int conf_options::*number = nullptr;
    std::string conf_options::*text = nullptr;
    int lo = 0, hi = 0;
    const char *about = "";
};
const Option kOptions[] = {
    {"scrollback", Kind::number, nullptr, nullptr, &conf_options::scrollback, nullptr, 0, 1000000,
     "lines kept above the screen (Shift+PgUp, the wheel)"},
    {"zmodem_autostart", Kind::mode, nullptr, &conf_options::zmodem_autostart, nullptr, nullptr, 0, 0,
     "a host's ZModem send starts the receive: on, ask or off"},
    {"kermit_autostart", Kind::mode, nullptr, &conf_options::kermit_autostart, nullptr, nullptr, 0, 0,
     "a host's Kermit send starts the receive: on, ask or off"},
    {"transfer_beeps", Kind::boolean, &conf_options::transfer_beeps, nullptr, nullptr, nullptr, 0, 0,
     "beeps at the end of a transfer: yes or no"},
    {"reconnect", Kind::boolean, &conf_options::reconnect, nullptr, nullptr, nullptr, 0, 0,
     "reopen a tty device that went away once it is back: yes or no"},
    {"receive_dir", Kind::text, nullptr, nullptr, nullptr, &conf_options::receive_dir, 0, 0,
     "where received files go without asking; empty: the last one chosen, else home"},
    {"upper_case_names", Kind::boolean, &conf_options::upper_case_names, nullptr, nullptr, nullptr, 0, 0,
     "names of sent files go out upper-cased: yes or no"},
};

// The '\r' lets a file with CRLF line ends read the same; blank text gives an empty string.
std::string trim(const std::string &s)
{
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos)
        return {};
    return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

constexpr const char *kYes[] = {"yes", "on", "true", "1"};
constexpr const char *kNo[] = {"no", "off", "false", "0"};

bool parse_bool(const std::string &v, bool *out)
{
    for (bool value : {true, false}) {
        for (const char *word : value ? kYes : kNo) {
            if (strcasecmp(v.c_str(), word) == 0) {
                *out = value;
                return true;
            }
        }
    }
    return false;
}

struct ModeName {
    autostart_mode mode;
    const char *name;
};
// Shared by parse and format, so a mode that is saved reads back as the same mode.
constexpr ModeName kModes[] = {
    {autostart_mode::on, "on"}, {autostart_mode::ask, "ask"}, {autostart_mode::off, "off"}};

// Sets the option from its text; the reason when the text is not a value of it.
const char *parse(const Option &o, const std::string &v)
{
    switch (o.kind) {
    case Kind::boolean:
        return parse_bool(v, &(conf.*o.flag)) ? nullptr : "is not yes or no";
    case Kind::mode:
        for (const ModeName &m : kModes) {
            if (strcasecmp(v.c_str(), m.name) == 0) {
                conf.*o.mode = m.mode;
                return nullptr;
            }
        }
        return "is not on, ask or off";
    case Kind::number: {
        char *end = nullptr;
        long n = strtol(v.c_str(), &end, 10);
        // Empty text needs its own test: strtol gives 0 for it, which scrollback's range would
        // accept. Trailing text such as "500x" stops at *end, and the range is checked on the
        // long, before the cast could cut it.
        if (v.empty() || *end || n < o.lo || n > o.hi)
            return "is not a number in range";
        conf.*o.number = (int)n;
        return nullptr;
    }
    case Kind::text:
        conf.*o.text = v;
        return nullptr;
    }
    return nullptr;
}

std::string format(const Option &o)
{
    switch (o.kind) {
    case Kind::boolean: return conf.*o.flag ? "yes" : "no";
    case Kind::mode:
        for (const ModeName &m : kModes)
            if (conf.*o.mode == m.mode)
                return m.name;
        return "on";
    case Kind::number: return std::to_string(conf.*o.number);
    case Kind::text: return conf.*o.text;
    }
    return {};
}

// A line's key and value with the comment left off; false for a line
// without a key.
bool split(const std::string &line, std::string *key, std::string *value)
{
    std::string body = trim(line.substr(0, line.find('#')));
    if (body.empty())
        return false;
    // Without '=' the whole body becomes the key and the value is empty.
    size_t eq = body.find('=');
    *key = trim(body.substr(0, eq));
    *value = eq == std::string::npos ? "" : trim(body.substr(eq + 1));
    return true;
}

const Option *find(const std::string &key)
{
    // By reference, so that the result points into kOptions itself; saveconf compares these
    // addresses.
    for (const Option &o : kOptions)
        if (key == o.key)
            return &o;
    return nullptr;
}

void apply()
{
    vs.scrollback.set_limit(conf.scrollback);
    xf_prefs.beeps = conf.transfer_beeps;
    xf_prefs.upper_names = conf.upper_case_names;
}

}  // namespace

void loadconf()
{
    // Options the file does not name fall back to defaults, also on a second load. A rejected
    // value leaves its field as it was, and of two good lines for one key the later wins.
    conf = conf_options();
    std::string path = home_path("corvane.conf");
    std::ifstream in(path);
    std::string line, key, value;
    for (int lineno = 1; std::getline(in, line); ++lineno) {
        if (!split(line, &key, &value))
            continue;
        const Option *o = find(key);
        if (!o)
            fprintf(stderr, "%s:%d: ignored, unknown option \"%s\"\n", path.c_str(), lineno, key.c_str());
        else if (const char *why = parse(*o, value))
            fprintf(stderr, "%s:%d: ignored, \"%s\" %s\n", path.c_str(), lineno, value.c_str(), why);
    }
    apply();
}

bool saveconf()
{
    // Comes before the file work, so the options take effect even when writing fails.
    apply();
    std::string path = home_path("corvane.conf");
    std::ifstream in(path);
    std::string out, line, key, value;
    std::vector<const Option *> written;
    while (std::getline(in, line)) {
        // Comments, blank lines and unknown keys give a null option and are copied as they are.
        if (const Option *o = split(line, &key, &value) ? find(key) : nullptr) {
            // The value replaced in place; what follows it (a comment) stays.
            size_t eq = line.find('='), hash = line.find('#');
            // With scrollback at 2000, "scrollback = 500 # big" becomes "scrollback = 2000  #
            // big". An '=' found only inside the comment, as in "reconnect # a=b", does not count,
            // so the head is rebuilt from the key.
            std::string rest = hash == std::string::npos ? "" : "  " + line.substr(hash);
            std::string head = eq == std::string::npos || (hash != std::string::npos && hash < eq)
                                   ? std::string(o->key) + " "
                                   : line.substr(0, eq);
            line = head + "= " + format(*o) + rest;
            written.push_back(o);
        }
        out += line + "\n";
    }
    for (const Option &o : kOptions) {
        bool there = false;
        // A missing file leaves written empty, so every option is added with its comment.
        for (const Option *w : written)
            there = there || w == &o;
        if (!there)
            out += std::string("# ") + o.about + "\n" + o.key + " = " + format(o) + "\n";
    }
    return write_file_atomically(path, out);
}
