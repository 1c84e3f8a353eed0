// The standard file dialog: Qt's own (not the desktop's native one, which
// would block in its own loop), run in our nested message loop.  The test
// seam can answer it instead; either way Save As asks before replacing a file.
#include "platform/dialog.h"
#include "platform/pmtest.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QWindow>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

// lSRC when a chosen path does not fit the 260-byte buffers callers copy it into.
constexpr LONG kFdsErrPathTooLong = 1;

// Starts the dialog where the record's initial name points: its directory,
// and its name as the file or, with wildcards, as the name filter.
void applyInitial(QFileDialog &d, const std::string &initial)
{
    QString s = QString::fromLocal8Bit(initial.c_str());
    int slash = (int)s.lastIndexOf('/');
    QString dir = slash >= 0 ? s.left(slash + 1) : QString();
    QString name = slash >= 0 ? s.mid(slash + 1) : s;
    d.setDirectory(!dir.isEmpty() && QFileInfo(dir).isDir() ? dir : QDir::currentPath());
    if (name.contains('*') || name.contains('?')) {
        if (name == "*.*")
            name = "*";  // every file here, with or without a dot
        d.setNameFilters(name == "*" ? QStringList{name} : QStringList{name, "*"});
    } else if (!name.isEmpty()) {
        d.selectFile(name);
    }
}

// Runs Qt's file dialog; false when it was cancelled or WM_QUIT came.
bool askUser(HWND owner, const FILEDLG &fd, const std::string &initial, std::vector<std::string> *paths)
{
    QFileDialog d;
    d.setOption(QFileDialog::DontUseNativeDialog);
    if (fd.pszTitle && *fd.pszTitle)
        d.setWindowTitle(QString::fromLatin1(fd.pszTitle));
    if (fd.pszOKButton && *fd.pszOKButton)
        d.setLabelText(QFileDialog::Accept, plat::mnemonicText(fd.pszOKButton));
    if (fd.fl & FDS_SAVEAS_DIALOG) {
        d.setAcceptMode(QFileDialog::AcceptSave);
        d.setFileMode(QFileDialog::AnyFile);
        // Qt would ask in a blocking box of its own; we ask in ours.
        d.setOption(QFileDialog::DontConfirmOverwrite);
    } else {
        d.setAcceptMode(QFileDialog::AcceptOpen);
        d.setFileMode((fd.fl & FDS_MULTIPLESEL) ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    }
    applyInitial(d, initial);
    if (QWidget *over = plat::ownerWidget(owner); over && over->windowHandle()) {
        d.winId();
        d.windowHandle()->setTransientParent(over->windowHandle());
    }
    bool finished = false;
    QObject::connect(&d, &QDialog::finished, [&finished] { finished = true; });
    d.show();
    if (!plat::runModalLoop(owner, [&finished] { return finished; }) || d.result() != QDialog::Accepted)
        return false;
    for (const QString &f : d.selectedFiles())
        paths->push_back(f.toLocal8Bit().toStdString());
    return !paths->empty();
}

// True unless Save As chose a file that exists and the user would rather
// keep it.  Only regular files are replaced; writing to a device is not.
bool replaceAgreed(HWND owner, const FILEDLG &fd, const std::string &path)
{
    std::error_code ec;
    if (!(fd.fl & FDS_SAVEAS_DIALOG) || !std::filesystem::is_regular_file(path, ec))
        return true;
    std::string text = path + " already exists.  Would you like to replace it?";
    return WinMessageBox(HWND_DESKTOP, owner, text.c_str(), fd.pszTitle, 0, MB_YESNO | MB_ICONHAND) ==
           MBID_YES;
}

}  // namespace

HWND WinFileDlg(HWND, HWND owner, FILEDLG *fd)
{
    if (!fd || fd->cbSize == 0)
        return 0;
    std::string initial(fd->szFullFile, strnlen(fd->szFullFile, sizeof fd->szFullFile));
    pmtest::shownFileDlgs().push_back(
        {fd->pszTitle ? fd->pszTitle : "", fd->pszOKButton ? fd->pszOKButton : "", initial, fd->fl});

    fd->lSRC = FDS_SUCCESSFUL;
    fd->ulFQFCount = 0;
    fd->papszFQFile = nullptr;
    // No to replacing shows the dialog again at the name chosen.
    std::vector<std::string> paths;
    do {
        paths.clear();
        if (!plat::seam::takeFileDlgAnswer(&paths))
            askUser(owner, *fd, initial, &paths);
        if (!paths.empty())
            initial = paths.front();
    } while (!paths.empty() && !replaceAgreed(owner, *fd, paths.front()));
    const HWND handle = owner ? owner : HWND_DESKTOP;
    if (paths.empty()) {
        fd->lReturn = DID_CANCEL;
        return handle;
    }
    for (const std::string &p : paths) {
        if (p.size() >= sizeof fd->szFullFile) {
            fd->lReturn = DID_CANCEL;
            fd->lSRC = kFdsErrPathTooLong;
            return handle;
        }
    }
    strcpy(fd->szFullFile, paths.front().c_str());
    if (fd->fl & FDS_MULTIPLESEL) {
        // A null entry ends the list, so WinFreeFileDlgList needs no count.
        auto **list = static_cast<char **>(calloc(paths.size() + 1, sizeof(char *)));
        for (size_t i = 0; i < paths.size(); ++i)
            list[i] = strdup(paths[i].c_str());
        fd->papszFQFile = reinterpret_cast<APSZ *>(list);
        fd->ulFQFCount = (ULONG)paths.size();
    }
    fd->lReturn = DID_OK;
    return handle;
}

BOOL WinFreeFileDlgList(APSZ *list)
{
    if (!list)
        return FALSE;
    auto **names = reinterpret_cast<char **>(list);
    for (char **p = names; *p; ++p)
        free(*p);
    free(names);
    return TRUE;
}
