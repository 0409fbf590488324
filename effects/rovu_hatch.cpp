/*
 * Declares the effect's seven ranges in its constructor, then hands the base class the fragment
 * source that turns the input texture into the output.
 */
#include "effects/rovu_hatch.h"

#include "effects/hatch_shader.h"

ROVU_Hatch::ROVU_Hatch() {
    AddRange("Density", 20.0f, 300.0f, 90.0f);
    AddRange("Angle", 0.0f, 180.0f, 45.0f);
    AddRange("Hue", 0.0f, 1.0f, 0.6f);
    AddRange("Tint", 0.0f, 1.0f, 0.4f);
    AddRange("Contrast", 0.0f, 1.0f, 0.4f);
    AddRange("Volume_3D", 0.0f, 1.0f, 0.0f);
    AddRange("Mix", 0.0f, 1.0f, 1.0f);
    SetupEffect(effects::kHatchFS, /*make3D=*/1, /*autoMaterial=*/2, /*subjectKind=*/2);
}
