#include "fields/field_geometry.h"

#include "gpu/rounding.h"

#include <algorithm>
#include <cmath>

namespace fields {

int FieldHeightFor(uint32_t viewportWidth, uint32_t viewportHeight) {
    const double w = std::max<uint32_t>(viewportWidth, 1);
    const double h = std::max<uint32_t>(viewportHeight, 1);
    return std::max(16, gpu::RoundHalfAway(h * kFieldWidth / w));
}

FieldSize FieldSizeFor(uint32_t viewportWidth, uint32_t viewportHeight, int maxTextureSize) {
    const int largest = std::max(maxTextureSize, kFieldMinSide);
    const int ruleHeight = FieldHeightFor(viewportWidth, viewportHeight);
    if (ruleHeight <= kFieldMaxTexels / kFieldWidth) return {kFieldWidth, std::min(ruleHeight, largest)};

    // Rows per column of the picture; above 4 here.
    const double aspect = static_cast<double>(std::max<uint32_t>(viewportHeight, 1)) /
                          static_cast<double>(std::max<uint32_t>(viewportWidth, 1));
    // width^2 x aspect <= kFieldMaxTexels, and the height rounded down keeps the product under it.
    int width = std::max(kFieldMinSide, static_cast<int>(std::floor(std::sqrt(kFieldMaxTexels / aspect))));
    const int tallest = std::min(largest, kFieldMaxTexels / width);
    const double squareHeight = std::floor(width * aspect);
    if (squareHeight <= tallest) return {std::min(width, kFieldWidth), static_cast<int>(squareHeight)};
    // Held at the tallest field allowed: the width follows, as square as whole texels let it.
    width = std::max(kFieldMinSide, gpu::RoundHalfAway(tallest / aspect));
    return {std::min(width, kFieldWidth), tallest};
}

}  // namespace fields
