/*
 * Turns host times into a bounded frame step and rescales smoothing factors given per 1/60 s to
 * that step.
 */
#include "fields/field_clock.h"

#include <algorithm>
#include <cmath>

namespace fields {

void FieldClock::Advance(double hostTime) {
    float step = kDefaultStep;
    // A NaN host time fails both comparisons below and keeps the default step.
    if (lastTime >= 0.0 && lastTime < hostTime) {
        const double d = hostTime - lastTime;
        if (d < 1.0 / 240.0)
            step = kShortestStep;
        else if (d > 1.0 / 15.0)
            step = kLongestStep;
        else
            step = static_cast<float>(d);
    }
    // Stored even when time ran backwards, so the next step is measured from the new position.
    lastTime = hostTime;
    frameDt = step;
}

// With edgeSmooth 1, a 1/60 s step keeps 0.9 and a 1/30 s step keeps 0.81.
float EdgeRetention(float edgeSmooth, float frameDt) {
    const float base = 0.9f * edgeSmooth;
    const float exponent = 60.0f * frameDt;
    return static_cast<float>(std::pow(static_cast<double>(base), static_cast<double>(exponent)));
}

float TrailDecay(float motionDecay, float frameDt) {
    const float d = std::clamp(motionDecay, 0.0f, 0.999f);
    const float exponent = 60.0f * frameDt;
    return static_cast<float>(std::pow(static_cast<double>(d), static_cast<double>(exponent)));
}

}  // namespace fields
