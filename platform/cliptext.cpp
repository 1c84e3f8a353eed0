// Clipboard and primary selection text, converted between code page 437 and
// the desktop's Unicode.
#include "platform/gpi_internal.h"
#include "platform/pm.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHash>
#include <QString>

namespace {

QClipboard::Mode mode(ULONG which)
{
    return which == CLIPTEXT_SELECTION ? QClipboard::Selection : QClipboard::Clipboard;
}

// Unicode to code page 437: the printable half of the table, and the three
// controls a pasted text's layout needs.
const QHash<char16_t, char> &from_unicode()
{
    static const QHash<char16_t, char> table = [] {
        QHash<char16_t, char> t;
        for (int b = 255; b >= 0x20; --b)
            t.insert(plat::cp437ToUnicode[b], (char)b);
        for (char c : {'\t', '\n', '\r'})
            t.insert((char16_t)c, c);
        return t;
    }();
    return table;
}

}  // namespace

BOOL WinSetClipboardText(HAB, ULONG which, const char *cp437, ULONG len)
{
    QClipboard *cb = QGuiApplication::clipboard();
    if (!cb || (which == CLIPTEXT_SELECTION && !cb->supportsSelection()))
        return FALSE;
    QString text;
    text.reserve((qsizetype)len);
    for (ULONG i = 0; i < len; ++i) {
        unsigned char c = (unsigned char)cp437[i];
        text += c == '\n' ? QChar('\n') : QChar(plat::cp437ToUnicode[c]);
    }
    cb->setText(text, mode(which));
    return TRUE;
}

ULONG WinQueryClipboardText(HAB, ULONG which, char *buf, ULONG size)
{
    QClipboard *cb = QGuiApplication::clipboard();
    if (!cb)
        return 0;
    const QHash<char16_t, char> &table = from_unicode();
    ULONG n = 0;
    for (QChar q : cb->text(mode(which))) {
        auto it = table.find(q.unicode());
        if (it == table.end())
            continue;
        if (n < size)
            buf[n] = *it;
        ++n;
    }
    return n;
}
