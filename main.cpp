/*
 * Passes the command line unchanged to corvane_main, whose result becomes the exit status.
 */
#include "shell/corvane.h"

int main(int argc, char **argv)
{
    return corvane_main(argc, argv);
}
