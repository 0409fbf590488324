#include "fx/render_scale.h"

#include "gpu/rounding.h"

#include <algorithm>
#include <cmath>

namespace fx {

float RenderScaleFor(int option, int viewportWidth, int viewportHeight) {
    switch (option) {
    case kScaleFull: return 1.0f;
    case kScale75: return 0.75f;
    case kScale50: return 0.5f;
    default: break;
    }
    const double pixels = static_cast<double>(viewportWidth) * static_cast<double>(viewportHeight);
    if (pixels <= 1.0) return 1.0f;
    const double s = std::sqrt(kAutoPixelBudget / pixels);
    // Just over the budget (up to ~9.8 Mpx) full resolution is kept: a small reduction
    // would cost a blit and sharpness for little gain.
    return s < 0.92 ? static_cast<float>(s) : 1.0f;
}

WorkingSize WorkingSizeFor(int viewportWidth, int viewportHeight, float scale) {
    WorkingSize size;
    const float w = static_cast<float>(viewportWidth) * scale;
    const float h = static_cast<float>(viewportHeight) * scale;
    size.unclampedHeight = gpu::RoundHalfAway(h);
    size.width = std::max(16, gpu::RoundHalfAway(w));
    size.height = std::max(16, size.unclampedHeight);
    return size;
}

}  // namespace fx
