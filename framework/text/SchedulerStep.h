// The short check intervals of the account scheduler's slider, which stores them as negative steps.
#pragma once

// 5, 10, 15, 30 and 45 seconds for the steps -5, -4, -3, -2 and -1; 0 for any other step.
int KVBSchedulerStepSeconds(int step);
