#include "framework/base/countdown.h"

void CCountdown::SetPeriod(float newPeriod)
{
    flags = 0;
    if (newPeriod == kEndlessPeriod)
        flags |= kFlagEndless;
    period = newPeriod;
    remaining = newPeriod;
    Reset();
}

void CCountdown::SetEndless(int endless)
{
    if (endless)
        flags |= kFlagEndless;
    else
        flags &= uint8_t(~kFlagEndless);
}

void CCountdown::Reset()
{
    for (uint32_t& a : accumulators)
        a = 0;
    remaining = period;
    flags &= uint8_t(~kFlagRunning);
}
