// The program's pixel art as PNG files, for the desktop's icon themes.
#include "platform/resource.h"

#include <QImage>

BOOL ResSaveImagePng(const char *name, int size, const char *path)
{
    const char *const *xpm = ResFindImage(name);
    if (!xpm || size <= 0)
        return FALSE;
    QImage art(xpm);
    QImage scaled = art.convertToFormat(QImage::Format_ARGB32).scaled(size, size, Qt::IgnoreAspectRatio,
                                                                      Qt::FastTransformation);
    return scaled.save(path, "PNG") ? TRUE : FALSE;
}
