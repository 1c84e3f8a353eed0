// The printer interpreter does not print yet: it keeps what it was given, so
// the routing to it can be seen.  Taking the record empties it.
#pragma once

#include <string>

// Every byte pass-through would have sent to the printer, in order.
std::string print_take_sent();
