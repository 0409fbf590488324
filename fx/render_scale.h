// How large the main program renders: "Auto" caps the pixel count near 3840 x 2160.
#pragma once

namespace fx {

enum RenderScaleOption { kScaleAuto = 0, kScaleFull = 1, kScale75 = 2, kScale50 = 3 };

// Above this many pixels "Auto" renders at a reduced scale.
constexpr double kAutoPixelBudget = 8294400.0;  // 3840 x 2160
// Below this the main program goes through the scale target and a blit.
constexpr float kReducedScaleBelow = 0.999f;

// The scale for a Render_Scale option index (already rounded) and a viewport size.
float RenderScaleFor(int option, int viewportWidth, int viewportHeight);

struct WorkingSize {
    int width = 16;
    int height = 16;
    int unclampedHeight = 0;  // the rounded height before the lower bound of 16
};
WorkingSize WorkingSizeFor(int viewportWidth, int viewportHeight, float scale);

}  // namespace fx
