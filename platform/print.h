// Printing: the default print device and print jobs on it.  A job is a
// device context opened with OD_QUEUED; its document is the bytes given with
// DEVESC_RAWDATA, or, when a presentation space was made on it, the page
// drawn there.  On this system the device is the default CUPS destination.
#pragma once

#include "platform/gpi.h"

#define DEVESC_STARTDOC 8150
#define DEVESC_ENDDOC 8151
#define DEVESC_NEWFRAME 16300
#define DEVESC_RAWDATA 16303
#define DEV_OK 1
#define DEV_ERROR 0

struct DEVOPENSTRUC {
    PCSZ pszLogAddress;  // the device, as SplQueryDefaultDevice names it
    PCSZ pszDriverName;
    PVOID pdriv;
    PCSZ pszDataType;
    PCSZ pszComment;
};

// The default print device: its logical address (the destination's name) and
// its driver (the printer's make and model).  FALSE when there is none, or
// when the spooler does not know the one named as default.
struct PRDEVINFO {
    char szLogAddress[80];
    char szDriverName[80];
};
BOOL SplQueryDefaultDevice(PRDEVINFO *info);

LONG DevEscape(HDC hdc, LONG code, LONG inCount, const void *in, LONG *outCount, void *out);
