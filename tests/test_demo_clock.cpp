// With FX_DEMO_CLOCK set (this program runs with it), program time follows the host time.
#include "in_process.h"

#include <GL/glew.h>

using namespace qtest;

namespace {

TEST(DemoClock, ProgramTimeFollowsHostTime) {
    ASSERT_TRUE(EnsureGLContext());
    std::string error;
    HostFramebuffer host;
    InputTexture input;
    ASSERT_TRUE(host.Create(16, 16, &error)) << error;
    ASSERT_TRUE(input.Upload(GradientPicture(16, 16), 0, 0, &error)) << error;
    host.BindAndClear();
    ffgl::InstanceID instance = InstantiateIn(16, 16);
    ASSERT_NE(instance, nullptr);
    FXBase* effect = AsEffect(instance);

    // Program time is expected as host time modulo 4096, so 5000.25 gives 5000.25 - 4096 = 904.25.
    // Delta is the rise in program time held to at most 0.25: 904.35 to 4095.9 gives 0.25, while
    // the wrap from 4095.9 to 0.1 and the repeated time give 0.
    const struct {
        double host;
        float time, delta;
    } frames[] = {
        {5000.25, 904.25f, 0.25f},
        {5000.35, 904.35f, 0.1f},
        {4095.9, 4095.9f, 0.25f},
        {4096.1, 0.1f, 0.0f},
        {4096.1, 0.1f, 0.0f},
    };
    int frame = 0;
    for (const auto& f : frames) {
        double t = f.host;
        ASSERT_EQ(PlugMainIn(ffgl::kSetTime, &t, instance).UIntValue, ffgl::kSuccess);
        ASSERT_TRUE(ProcessIn(instance, input.Describe(), host.Fbo()));
        EXPECT_NEAR(effect->GetTime(), f.time, 1e-3) << f.host;
        EXPECT_NEAR(effect->GetDeltaTime(), f.delta, 1e-3) << f.host;
        // The count rises with each processed frame, so the last row counts as frame 5 although
        // its time repeats.
        EXPECT_EQ(effect->GetFrame(), ++frame);
    }
    ASSERT_TRUE(DeinstantiateIn(instance));
}

}  // namespace
