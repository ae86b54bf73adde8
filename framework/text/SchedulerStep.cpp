/*
 * Looks the seconds up by step + 5: -3 reads index 2, 15.
 */
#include "framework/text/SchedulerStep.h"

int KVBSchedulerStepSeconds(int step) {
    static constexpr int kSeconds[] = {5, 10, 15, 30, 45};
    return step >= -5 && step <= -1 ? kSeconds[step + 5] : 0;
}
