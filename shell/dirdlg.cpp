// The directory-selection dialog: a list of places (the root, the home
// directories, mounted removable media) in the drive drop-down, the
// subdirectories of the current directory, and the current directory as an
// absolute path.  Navigating changes the process's current directory.
#include "shell/dirdlg.h"

#include "shell/corvane.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <pwd.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr ULONG kCurrent = 1000, kPlaces = 1001, kSubdirs = 1002;
constexpr size_t kPathSize = 260;

getdir *info;  // the caller's record while the dialog runs

std::string current_dir()
{
    char dir[4096];
    ULONG cb = sizeof dir;
    if (DosQueryCurrentDir(0, dir, &cb) != 0)
        dir[0] = 0;
    return std::string("/") + dir;
}

// /proc/mounts writes blanks and the like as octal escapes.
std::string unescape_mount(const std::string &s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        bool octal = s[i] == '\\' && i + 3 < s.size();
        for (size_t k = 1; octal && k <= 3; ++k)
            octal = s[i + k] >= '0' && s[i + k] <= '7';
        if (octal) {
            out += (char)((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Where a user starts looking on this host, in the order shown.
std::vector<std::string> places()
{
    std::vector<std::string> p{"/"};
    auto add = [&p](const std::string &dir) {
        if (!dir.empty() && std::find(p.begin(), p.end(), dir) == p.end())
            p.push_back(dir);
    };
    if (const passwd *pw = getpwuid(getuid()))
        add(pw->pw_dir ? pw->pw_dir : "");
    add(homedir);  // where the program was started
    std::vector<std::string> media;
    std::ifstream mounts("/proc/mounts");
    std::string dev, dir, rest;
    while (mounts >> dev >> dir && std::getline(mounts, rest)) {
        dir = unescape_mount(dir);
        if (dir.rfind("/media/", 0) == 0 || dir.rfind("/run/media/", 0) == 0)
            media.push_back(dir);
    }
    std::sort(media.begin(), media.end());
    for (const std::string &m : media)
        add(m);
    return p;
}

// The place the directory lies in: the longest one that is a prefix of it.
int place_of(const std::vector<std::string> &p, const std::string &dir)
{
    int best = 0;
    for (size_t i = 1; i < p.size(); ++i) {
        const std::string &s = p[i];
        bool inside = dir.compare(0, s.size(), s) == 0 && (dir.size() == s.size() || dir[s.size()] == '/');
        if (inside && s.size() > p[(size_t)best].size())
            best = (int)i;
    }
    return best;
}

void set_path(const std::string &dir)
{
    if (info->pszPath)
        snprintf(info->pszPath, kPathSize, "%s", dir.c_str());
}

void fill_subdirs(HWND hwnd, bool at_root)
{
    WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_WAIT, FALSE));
    WinSendDlgItemMsg(hwnd, kSubdirs, LM_DELETEALL, nullptr, nullptr);
    FILEFINDBUF3 found;
    ULONG hdir = HDIR_CREATE, count = 1;
    APIRET rc = DosFindFirst("*", &hdir, MUST_HAVE_DIRECTORY | FILE_DIRECTORY, &found,
                             sizeof found, &count, FIL_STANDARD);
    while (rc == 0 && count == 1) {
        bool up = strcmp(found.achName, "..") == 0;
        if (strcmp(found.achName, ".") != 0 && !(up && at_root))
            WinSendDlgItemMsg(hwnd, kSubdirs, LM_INSERTITEM, MPFROMSHORT(LIT_SORTASCENDING),
                              MPFROMP(found.achName));
        rc = DosFindNext(hdir, &found, sizeof found, &count);
    }
    if (hdir != HDIR_CREATE)
        DosFindClose(hdir);
    WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, FALSE));
}

void fill(HWND hwnd)
{
    const std::string dir = current_dir();
    const std::vector<std::string> p = places();
    WinSendDlgItemMsg(hwnd, kPlaces, LM_DELETEALL, nullptr, nullptr);
    for (const std::string &s : p)
        WinSendDlgItemMsg(hwnd, kPlaces, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(s.c_str()));
    WinSendDlgItemMsg(hwnd, kPlaces, LM_SELECTITEM, MPFROMSHORT(place_of(p, dir)),
                      MPFROMSHORT(TRUE));
    set_path(dir);
    WinSetDlgItemText(hwnd, kCurrent, dir.c_str());
    fill_subdirs(hwnd, dir == "/");
}

// The text of the list's selected item, or "" when none is selected.
std::string selected_text(HWND hwnd, ULONG id, bool deselect)
{
    LONG i = LONGFROMMR(WinSendDlgItemMsg(hwnd, id, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), nullptr));
    if (i < 0)
        return {};
    if (deselect)
        WinSendDlgItemMsg(hwnd, id, LM_SELECTITEM, MPFROMSHORT(i), MPFROMSHORT(FALSE));
    char text[kPathSize];
    text[0] = 0;
    WinSendDlgItemMsg(hwnd, id, LM_QUERYITEMTEXT, MPFROM2SHORT(i, sizeof text), MPFROMP(text));
    return text;
}

}  // namespace

int getDirectory(HWND hwnd, getdir *dinfo)
{
    return (int)WinDlgBox(HWND_DESKTOP, hwnd, GetDirDlgProc, 0, 14, dinfo);
}

MRESULT GetDirDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_INITDLG:
        info = static_cast<getdir *>(PVOIDFROMMP(mp2));
        if (info->pszTitle && info->pszTitle[0])
            WinSetWindowText(hwnd, info->pszTitle);
        if (info->pszOK && info->pszOK[0])
            WinSetDlgItemText(hwnd, DID_OK, info->pszOK);
        if (info->pszPath && info->pszPath[0])
            DosSetCurrentDir(info->pszPath);  // one that cannot be entered keeps the current one
        fill(hwnd);
        return nullptr;
    case WM_USER:
        fill(hwnd);
        return nullptr;
    case WM_CONTROL: {
        USHORT id = SHORT1FROMMP(mp1), code = SHORT2FROMMP(mp1);
        if (id == kPlaces && code == CBN_EFCHANGE) {
            std::string place = selected_text(hwnd, kPlaces, false);
            if (!place.empty())
                DosSetCurrentDir(place.c_str());
            // Refilled even when the place could not be entered, so the list shows the truth.
            WinSendMsg(hwnd, WM_USER, nullptr, nullptr);
            return nullptr;
        }
        if (id == kSubdirs && code == LN_ENTER) {
            std::string sub = selected_text(hwnd, kSubdirs, true);
            if (!sub.empty())
                DosSetCurrentDir(sub.c_str());
            WinSendMsg(hwnd, WM_USER, nullptr, nullptr);
            return nullptr;
        }
        break;
    }
    case WM_COMMAND: {
        USHORT id = SHORT1FROMMP(mp1);
        if (id == DID_OK || id == DID_CANCEL) {
            set_path(current_dir());
            WinDismissDlg(hwnd, id);
            return nullptr;
        }
        break;
    }
    default:
        break;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}
