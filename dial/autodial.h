// Reading the line while the user interface stays alive, matching the
// modem's answers, and the transcript of the Auto-Dial dialog: shared by the
// dialler and the script interpreter.
#pragma once

#include "platform/pm.h"
#include "port/comport.h"

#include <cstdint>

// The response list waitfor searches; its first listsize entries count.
constexpr int kHitlistSize = 30;
extern const char *hitlist[kHitlistSize];
// Set by Stop and by a WM_QUIT seen while waiting; cleared by each Dial,
// Redial or Assign.
extern int autodial_abort;

// The next received byte (0 to 255), or -1 when timeout seconds pass first
// or WM_QUIT waits (which stays queued), or when a message dispatched
// while it waits sets autodial_abort.  One queued message is dispatched per
// look at the port; the port is looked at at least once.
int agetRXC(HAB hab, comport *cpp, int timeout);
// The position of the first hitlist entry (0 .. listsize - 1) found in the
// last 77 characters received, looked for after every character; -1 on
// time-out or abort.  Empty entries never match; NUL bytes are skipped.
int waitfor(HAB hab, comport *cpp, int timeout, int listsize);
// Dispatches one waiting message; false when it is WM_QUIT, which stays
// queued and sets autodial_abort.
bool pump_message(HAB hab);
// The monotonic clock, in milliseconds, that the waits are measured with.
long autodial_ms();

// Appends line x to the transcript (list box 1001) of hwnd, the newest
// lines in view.
void post(HWND hwnd, const char *x);

// Positions of the modem's responses in the list connect_responses builds.
constexpr int kFirstConnect = 4;  // 0 to 3 mean no connection
constexpr int kRecordResponses = 13;
// Fills hitlist with nc1..nc4 and con300..con38400 of the modem record,
// followed by one response for each rate above 38400: the closest lower
// connect string filled in, when it ends in its own rate, with that rate
// replaced ("CONNECT 38400" gives "CONNECT 57600" ...).  Returns the count.
int connect_responses();
// The rate a position of that list stands for; 0 for a failure response.
uint32_t connect_speed(int position);
