// Rounding of host-supplied floats to integers without undefined behaviour: option indices
// arrive as floats and may be anything a host sends.
#pragma once

#include <climits>
#include <cmath>

namespace gpu {

// Nearest integer, halves away from zero; saturates at the int range; NaN gives 0.
inline int RoundHalfAway(double v) {
    if (std::isnan(v)) return 0;
    const double r = std::round(v);
    if (r >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (r <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(r);
}

}  // namespace gpu
