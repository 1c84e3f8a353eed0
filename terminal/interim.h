// The graphics and printer interpreters do not draw or print yet: they keep
// what they were given, so the routing to them can be seen.  Taking a record
// empties it.
#pragma once

#include <string>

// Every byte handed to tekmode (not the resets), in order.
std::string tek_take_received();
// Every byte pass-through would have sent to the printer, in order.
std::string print_take_sent();
