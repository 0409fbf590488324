/*
 * Derives program time from the host's clock alone, and the step from the previous time the caller
 * passes in.
 */
#include "fx/program_clocks.h"

#include "platform/platform.h"

#include <cmath>

namespace fx {

bool DemoClockRequested() {
    static const bool requested = platform::GetEnv("FX_DEMO_CLOCK").has_value();
    return requested;
}

ProgramTime AdvanceDemoClock(double hostTime, float previousTime) {
    ProgramTime t;
    // Wrapped while still a double: a large host time narrowed to float first would lose its
    // fractions.
    t.time = static_cast<float>(std::fmod(hostTime, 4096.0));
    const float step = t.time - previousTime;
    if (step > 0.25f)
        t.deltaTime = 0.25f;
    else if (step > 0.0f)
        t.deltaTime = step;
    else
        t.deltaTime = 0.0f;  // also NaN: every comparison above was false
    return t;
}

}  // namespace fx
