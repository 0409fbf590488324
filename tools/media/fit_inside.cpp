/*
 * One scale, the smaller of the two side ratios, serves both sides; each is then rounded to the
 * step.
 */
#include "media/fit_inside.h"

#include <algorithm>
#include <cmath>

void FitInside(uint32_t sourceWidth, uint32_t sourceHeight, uint32_t boxWidth, uint32_t boxHeight, uint32_t* width,
               uint32_t* height, uint32_t multiple) {
    const double scale = std::min(static_cast<double>(boxWidth) / sourceWidth,
                                  static_cast<double>(boxHeight) / sourceHeight);
    const uint32_t step = std::max(multiple, 1u);
    const auto fitted = [step](double value, uint32_t limit) {
        uint32_t v = static_cast<uint32_t>(std::lround(value / step)) * step;
        // Rounding to nearest can pass the box: 101 in a box of 101 with step 2 becomes 102, then
        // 100.
        if (v > limit) v = limit - limit % step;
        return std::max(v, step);
    };
    *width = fitted(sourceWidth * scale, boxWidth);
    *height = fitted(sourceHeight * scale, boxHeight);
}
