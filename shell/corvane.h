#pragma once

int corvane_main();
