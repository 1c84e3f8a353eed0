// The modem's command and response strings, stored in the settings file.
#pragma once

struct modem {
    char init[32];      // sent at the start of every dial attempt
    char dial[32];      // sent before the number
    char suffix[32];    // sent after the number
    char hangup[32];    // the function pad's Hang Up
    char nc1[32], nc2[32], nc3[32], nc4[32];  // responses: no connection
    char con300[32], con600[32], con1200[32], con2400[32], con4800[32];
    char con9600[32], con14400[32], con19200[32], con38400[32];  // responses: connected
    int autospeed;      // 1: follow the speed of the connect response
};
static_assert(sizeof(modem) == 548, "the settings file holds the record byte for byte");

extern modem mo;

// Empties a string that holds nothing but spaces; leaves any other alone.
void stripit(char *x);
