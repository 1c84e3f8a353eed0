// The home directory and the paths kept in it, and files replaced whole.
#include "shell/files.h"

#include "shell/corvane.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

char inifile[260];
char dialfile[260];
char homedir[260];

namespace {

bool home_fixed;

bool write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix((size_t)n);
    }
    return true;
}

// The permissions the new file gets: the old file's, or those a plain
// create would give.
mode_t new_mode(const std::string &path)
{
    struct stat st;
    if (stat(path.c_str(), &st) == 0)
        return st.st_mode & 07777;
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

void fix_home()
{
    ULONG drive = 0, map = 0;
    DosQueryCurrentDisk(&drive, &map);
    char dir[1024];
    ULONG cb = sizeof dir;
    if (DosQueryCurrentDir(drive, dir, &cb) != 0)
        dir[0] = 0;
    // The host form of "drive, colon, backslash, path" is the absolute path;
    // at the root, like the bare drive, it is empty.
    snprintf(homedir, sizeof homedir, "%s%s", dir[0] ? "/" : "", dir);
    home_fixed = true;
    snprintf(inifile, sizeof inifile, "%s", home_path("CORVANE.INI").c_str());
    snprintf(dialfile, sizeof dialfile, "%s", home_path("AUTODIAL.INI").c_str());
}

std::string home_path(const char *name)
{
    if (!home_fixed || name[0] == '/')
        return name;
    return std::string(homedir) + "/" + name;
}

bool write_file_atomically(const std::string &path, std::string_view bytes)
{
    // Through a symbolic link the file it names is replaced, not the link.
    char real[PATH_MAX];
    const std::string target = realpath(path.c_str(), real) ? real : path;
    std::string temp = target + ".XXXXXX";
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = fchmod(fd, new_mode(target)) == 0 && write_all(fd, bytes) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (ok && rename(temp.c_str(), target.c_str()) == 0)
        return true;
    unlink(temp.c_str());
    return false;
}
