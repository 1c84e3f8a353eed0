#include "shell/corvane.h"

int corvane_main()
{
    return 0;
}
