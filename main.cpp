/*
 * Hands control straight to corvane_main and returns its result as the exit status.
 */
#include "shell/corvane.h"

int main()
{
    return corvane_main();
}
