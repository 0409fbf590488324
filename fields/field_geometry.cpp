#include "fields/field_geometry.h"

#include "fx/rounding.h"

#include <algorithm>

namespace fields {

int FieldHeightFor(uint32_t viewportWidth, uint32_t viewportHeight) {
    const double w = std::max<uint32_t>(viewportWidth, 1);
    const double h = std::max<uint32_t>(viewportHeight, 1);
    return std::max(16, fx::RoundHalfAway(h * kFieldWidth / w));
}

}  // namespace fields
