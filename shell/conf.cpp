#include "shell/conf.h"

#include "shell/files.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <strings.h>

conf_options conf;

namespace {

struct BoolOption {
    const char *key;
    bool conf_options::*field;
};
constexpr BoolOption kBools[] = {
    {"reconnect", &conf_options::reconnect},
};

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

}  // namespace

void loadconf()
{
    conf = conf_options();
    std::string path = home_path("corvane.conf");
    std::ifstream in(path);
    std::string line;
    for (int lineno = 1; std::getline(in, line); ++lineno) {
        line = trim(line.substr(0, line.find('#')));
        if (line.empty())
            continue;
        size_t eq = line.find('=');
        std::string key = trim(line.substr(0, eq)), value = eq == std::string::npos ? "" : trim(line.substr(eq + 1));
        bool known = false, ok = false;
        for (const BoolOption &o : kBools) {
            if (key == o.key) {
                known = true;
                ok = parse_bool(value, &(conf.*o.field));
            }
        }
        if (!known)
            fprintf(stderr, "%s:%d: ignored, unknown option \"%s\"\n", path.c_str(), lineno, key.c_str());
        else if (!ok)
            fprintf(stderr, "%s:%d: ignored, \"%s\" is not yes or no\n", path.c_str(), lineno, value.c_str());
    }
}
