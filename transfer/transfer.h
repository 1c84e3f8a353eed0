// The file-transfer entry points the Transfer menu and the command line
// call.  Each runs a whole transfer (choosing files, progress, protocol,
// ending) and returns its outcome; with u (the command line's choices) no
// dialog or window is shown.
#pragma once

#include "platform/pm.h"
#include "port/comport.h"
#include "transfer/session.h"

// bigpkt 0: 128-byte blocks (XModem), 1: 1024-byte blocks (XModem-1K).
xfoutcome XModemSend(HAB hab, HWND hwndOwner, comport *cpp, int bigpkt,
                     const xfunattended *u = nullptr);
xfoutcome XModemRecv(HAB hab, HWND hwndOwner, comport *cpp, int bigpkt,
                     const xfunattended *u = nullptr);
xfoutcome YModemSend(HAB hab, HWND hwndOwner, comport *cpp, const xfunattended *u = nullptr);
xfoutcome YModemRecv(HAB hab, HWND hwndOwner, comport *cpp, const xfunattended *u = nullptr);
xfoutcome YModemGSend(HAB hab, HWND hwndOwner, comport *cpp, const xfunattended *u = nullptr);
xfoutcome YModemGRecv(HAB hab, HWND hwndOwner, comport *cpp, const xfunattended *u = nullptr);
xfoutcome SEALinkSend(HAB hab, HWND hwndOwner, comport *cpp, const xfunattended *u = nullptr);
xfoutcome SEALinkRecv(HAB hab, HWND hwndOwner, comport *cpp, const xfunattended *u = nullptr);
xfoutcome KermitSend(HAB hab, HWND hwndOwner, comport *cpp, const xfunattended *u = nullptr);
xfoutcome KermitRecv(HAB hab, HWND hwndOwner, comport *cpp, const xfunattended *u = nullptr);
xfoutcome ZModemSend(HAB hab, HWND hwndOwner, comport *cpp, const xfunattended *u = nullptr);
xfoutcome ZModemRecv(HAB hab, HWND hwndOwner, comport *cpp, const xfunattended *u = nullptr);
// CIS QuickB: the host directs one B+ transfer either way, in the chosen
// directory.
xfoutcome QuickBSlave(HAB hab, HWND hwndOwner, comport *cpp, const xfunattended *u = nullptr);
