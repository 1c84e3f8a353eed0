// The desktop clipboard through Qt.  Text goes as UTF-8 with the glyphs code
// page 437 shows (box drawing stays box drawing) and Linux line ends; a
// bitmap goes as an image.
#include "platform/clipboard.h"

#include "platform/gpi_internal.h"

#include <QClipboard>
#include <QGuiApplication>

#include <cstdlib>

namespace {

bool open;

QString from_cp437(const char *text)
{
    QString out;
    for (const unsigned char *p = (const unsigned char *)text; *p; ++p) {
        if (p[0] == '\r' && p[1] == '\n')
            continue;  // the LF that follows ends the line
        out += p[0] == '\n' ? QChar('\n') : QChar(plat::cp437ToUnicode[p[0]]);
    }
    return out;
}

QClipboard *clipboard()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) ? QGuiApplication::clipboard()
                                                                        : nullptr;
}

}  // namespace

APIRET DosAllocSharedMem(PVOID *mem, PCSZ, ULONG size, ULONG)
{
    if (!mem)
        return ERROR_NOT_ENOUGH_MEMORY;
    *mem = calloc(1, size);
    return *mem ? 0 : ERROR_NOT_ENOUGH_MEMORY;
}

APIRET DosFreeMem(PVOID mem)
{
    free(mem);
    return 0;
}

BOOL WinOpenClipbrd(HAB)
{
    if (open || !clipboard())
        return FALSE;
    open = true;
    return TRUE;
}

BOOL WinEmptyClipbrd(HAB)
{
    if (!open)
        return FALSE;
    clipboard()->clear();
    return TRUE;
}

BOOL WinSetClipbrdData(HAB, uintptr_t data, ULONG format, ULONG formatInfo)
{
    if (!open || !data)
        return FALSE;
    if (format == CF_TEXT && formatInfo == CFI_POINTER) {
        char *text = reinterpret_cast<char *>(data);
        clipboard()->setText(from_cp437(text));
        DosFreeMem(text);
        return TRUE;
    }
    if (format == CF_BITMAP && formatInfo == CFI_HANDLE) {
        QImage image = plat::bitmapImage((HBITMAP)data);
        if (image.isNull())
            return FALSE;
        clipboard()->setImage(image);
        GpiDeleteBitmap((HBITMAP)data);
        return TRUE;
    }
    return FALSE;
}

BOOL WinCloseClipbrd(HAB)
{
    if (!open)
        return FALSE;
    open = false;
    return TRUE;
}
