// Control-program services over POSIX: beep, sleep, the current directory
// (one drive, "C", whose root is "/") and directory searches.
#include "platform/internal.h"
#include "platform/pmtest.h"

#include <QApplication>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Services answer with 0 or an error code and keep little state between calls. A directory search
// lives in a table from DosFindFirst, through any number of DosFindNext calls, to DosFindClose,
// and each step reads on from where its directory stream stopped. Beeps and sleeps share one flag
// that lets tests skip the waiting.
constexpr ULONG kDrive = 3;  // the single drive is shown as "C:"

// Copies share the same open stream, so exactly one closedir is due: in DosFindFirst when nothing
// matches, otherwise in DosFindClose.
struct Search {
    DIR *dir;
    std::string pattern;
    ULONG attr;
};
std::map<ULONG, Search> searches;
ULONG nextSearch = 1;

// Fills one entry; false when the directory has no further match.
bool findOne(Search &s, FILEFINDBUF3 *out)
{
    while (dirent *e = readdir(s.dir)) {
        // Without flags the match is case-sensitive, "*" also takes names with a leading dot, and
        // "*.*" takes only names containing a dot.
        if (fnmatch(s.pattern.c_str(), e->d_name, 0) != 0)
            continue;
        // Relative to the searched directory, whatever is current by now.
        struct stat st;
        // Links are followed, so one whose target is gone is skipped.
        if (fstatat(dirfd(s.dir), e->d_name, &st, 0) != 0)
            continue;
        ULONG attr = S_ISDIR(st.st_mode) ? FILE_DIRECTORY : FILE_NORMAL;
        if (faccessat(dirfd(s.dir), e->d_name, W_OK, 0) != 0)
            attr |= FILE_READONLY;
        if (e->d_name[0] == '.' && strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
            attr |= FILE_HIDDEN;
        // The second byte of attr lists attributes an entry must have, the low byte those it may
        // have. With 0x1010 both are 0x10, the directory bit, so only directories pass.
        ULONG must = (s.attr >> 8) & 0x37;
        ULONG may = s.attr & 0x37;
        if ((attr & must) != must)
            continue;
        // Read-only is not tested here: with attr 0, plain read-only files are still found, while
        // directories and dot names are left out.
        if ((attr & (FILE_DIRECTORY | FILE_HIDDEN | FILE_SYSTEM)) & ~may)
            continue;
        *out = FILEFINDBUF3{};
        out->attrFile = attr;
        // The field has 32 bits, so a 5 GB file reports 4294967295 instead of a wrapped size.
        out->cbFile = S_ISREG(st.st_mode) ? (ULONG)std::min<off_t>(st.st_size, 0xffffffff) : 0;
        size_t n = std::min(strlen(e->d_name), sizeof out->achName - 1);
        memcpy(out->achName, e->d_name, n);
        out->cchName = (UCHAR)n;
        return true;
    }
    return false;
}

bool instant;  // the test seam's instantSleeps

}  // namespace

// Both keep the window painting while they wait (a transfer's ending beeps
// for over five seconds), but take no input from the queue meanwhile.
APIRET DosBeep(ULONG hz, ULONG ms)
{
    // Recorded before the flag is tested, so tests see the beep even when it does not sound.
    pmtest::beeps().emplace_back(hz, ms);
    if (instant)
        return 0;
    QApplication::beep();
    plat::sleepAwake((int)ms);
    return 0;
}

APIRET DosSleep(ULONG ms)
{
    if (!instant)
        plat::sleepAwake((int)ms);
    return 0;
}

void pmtest::instantSleeps(bool on)
{
    instant = on;
}

APIRET DosQueryCurrentDisk(ULONG *drive, ULONG *logicalMap)
{
    if (drive)
        *drive = kDrive;
    // Drive 1 is bit 0, so drive 3 gives 1 << 2, or 4.
    if (logicalMap)
        *logicalMap = 1u << (kDrive - 1);
    return 0;
}

APIRET DosSetDefaultDisk(ULONG drive)
{
    return drive == kDrive ? 0 : ERROR_INVALID_DRIVE;
}

APIRET DosQueryCurrentDir(ULONG drive, PSZ buffer, ULONG *cb)
{
    if (drive != 0 && drive != kDrive)
        return ERROR_INVALID_DRIVE;
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd))
        return ERROR_PATH_NOT_FOUND;
    const char *rel = cwd + 1;  // without the leading "/"
    // For "/home/u" the text is "home/u" and 7 bytes are needed; the root gives an empty string
    // and 1. A buffer too small gets nothing copied, only the needed size in *cb.
    size_t need = strlen(rel) + 1;
    if (!cb || *cb < need) {
        if (cb)
            *cb = (ULONG)need;
        return 111;  // buffer overflow
    }
    memcpy(buffer, rel, need);
    return 0;
}

APIRET DosSetCurrentDir(PCSZ dir)
{
    if (!dir || !*dir)
        return ERROR_PATH_NOT_FOUND;
    std::string d = dir;
    if (d == "\\")
        d = "/";
    return chdir(d.c_str()) == 0 ? 0 : ERROR_PATH_NOT_FOUND;
}

APIRET DosFindFirst(PCSZ spec, ULONG *hdir, ULONG attr, PVOID buf, ULONG cb, ULONG *count, ULONG)
{
    if (!spec || !hdir || !buf || cb < sizeof(FILEFINDBUF3))
        return ERROR_INVALID_HANDLE;
    // The spec is matched against bare names in the current directory, so one containing a slash
    // finds nothing.
    DIR *d = opendir(".");
    if (!d)
        return ERROR_PATH_NOT_FOUND;
    Search s{d, spec, attr};
    if (!findOne(s, (FILEFINDBUF3 *)buf)) {
        closedir(d);
        if (count)
            *count = 0;
        return ERROR_NO_MORE_FILES;
    }
    ULONG h = nextSearch++;
    searches[h] = s;
    *hdir = h;
    if (count)
        *count = 1;
    return 0;
}

APIRET DosFindNext(ULONG hdir, PVOID buf, ULONG cb, ULONG *count)
{
    auto it = searches.find(hdir);
    if (it == searches.end() || !buf || cb < sizeof(FILEFINDBUF3))
        return ERROR_INVALID_HANDLE;
    // Running out of matches does not end the search; its stream stays open until DosFindClose.
    if (!findOne(it->second, (FILEFINDBUF3 *)buf)) {
        if (count)
            *count = 0;
        return ERROR_NO_MORE_FILES;
    }
    if (count)
        *count = 1;
    return 0;
}

APIRET DosFindClose(ULONG hdir)
{
    auto it = searches.find(hdir);
    if (it == searches.end())
        return ERROR_INVALID_HANDLE;
    closedir(it->second.dir);
    searches.erase(it);
    return 0;
}
