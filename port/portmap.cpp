/*
 * Starts from the built-in device name and lets any well-formed line for the wanted port replace
 * it, so the last matching line wins.
 */
#include "port/portmap.h"

#include <cstdio>
#include <fstream>
#include <strings.h>

namespace {

std::string trim(const std::string &s)
{
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos)
        return {};
    // The length runs from the first to the last kept character: with those at 2 and 5 it is 5 - 2
    // + 1 = 4.
    return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

int port_index(const std::string &name)
{
    static const char *names[] = {"COM1", "COM2", "COM3", "COM4"};
    for (int i = 0; i < 4; ++i)
        if (strcasecmp(name.c_str(), names[i]) == 0)
            return i;
    return -1;
}

}  // namespace

std::string port_device(const std::string &conf, int n)
{
    int want = (n >= 1 && n <= 3) ? n : 0;
    std::string device = "/dev/ttyS" + std::to_string(want);
    std::ifstream in(conf);
    std::string line;
    for (int lineno = 1; std::getline(in, line); ++lineno) {
        line = trim(line.substr(0, line.find('#')));
        if (line.empty())
            continue;
        size_t eq = line.find('=');
        std::string name = trim(line.substr(0, eq));
        // Without the test for '=', npos + 1 would wrap to 0 and the whole line would pass as the
        // path.
        std::string path = eq == std::string::npos ? std::string() : trim(line.substr(eq + 1));
        if (name.empty() || path.empty()) {
            fprintf(stderr, "%s:%d: ignored, not \"COMn = device\"\n", conf.c_str(), lineno);
            continue;
        }
        int k = port_index(name);
        if (k < 0)
            fprintf(stderr, "%s:%d: ignored, unknown port \"%s\"\n", conf.c_str(), lineno, name.c_str());
        else if (k == want)
            device = path;
    }
    return device;
}
