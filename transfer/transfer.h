// The file-transfer entry points the Transfer menu calls.  Each runs a whole
// transfer (choosing files, progress dialog, protocol, ending) and reports
// every outcome in its dialog.
#pragma once

#include "platform/pm.h"
#include "port/comport.h"

// bigpkt 0: 128-byte blocks (XModem), 1: 1024-byte blocks (XModem-1K).
void XModemSend(HAB hab, HWND hwndOwner, comport *cpp, int bigpkt);
void XModemRecv(HAB hab, HWND hwndOwner, comport *cpp, int bigpkt);
void YModemSend(HAB hab, HWND hwndOwner, comport *cpp);
void YModemRecv(HAB hab, HWND hwndOwner, comport *cpp);
void YModemGSend(HAB hab, HWND hwndOwner, comport *cpp);
void YModemGRecv(HAB hab, HWND hwndOwner, comport *cpp);
void ZModemSend(HAB hab, HWND hwndOwner, comport *cpp);
void ZModemRecv(HAB hab, HWND hwndOwner, comport *cpp);
