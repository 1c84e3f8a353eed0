// The clipboard (the desktop's) and the shared memory its text is handed in.
// Text is code page 437 with CR LF line ends; a bitmap goes as its picture.
#pragma once

#include "platform/pm.h"

#define CF_TEXT 1
#define CF_BITMAP 2
#define CFI_HANDLE 0x0200
#define CFI_POINTER 0x0400

#define PAG_READ 0x0001
#define PAG_WRITE 0x0002
#define PAG_COMMIT 0x0010
#define OBJ_GIVEABLE 0x0200
#define ERROR_NOT_ENOUGH_MEMORY 8

APIRET DosAllocSharedMem(PVOID *mem, PCSZ name, ULONG size, ULONG flags);
APIRET DosFreeMem(PVOID mem);

BOOL WinOpenClipbrd(HAB hab);
BOOL WinEmptyClipbrd(HAB hab);
// On success the clipboard owns the data: the memory is freed, the bitmap
// deleted, once their contents are on the desktop's clipboard.  data is a
// pointer (CFI_POINTER) or a handle (CFI_HANDLE).
BOOL WinSetClipbrdData(HAB hab, uintptr_t data, ULONG format, ULONG formatInfo);
BOOL WinCloseClipbrd(HAB hab);
