// The main program's lean variant (no relief work) draws exactly what the full program
// draws on every frame that uses it, is chosen frame by frame from the relief amounts,
// and switching costs no compile. Runs with FX_DEMO_CLOCK, so that the program time of two
// instances (which Studio 3D's edge animates with) follows the host time they are given.
#include "in_process.h"
#include "moving_subject.h"

#include "ffgl/shader.h"

#include <GL/glew.h>

#pragma GCC diagnostic ignored "-Wconversion"

using namespace qtest;

namespace {

enum Param : uint32_t {
    kVolume3D = 5, kMix = 6, kMotionMode = 7, kStudio3D = 11, kEdgeSmooth = 16, kInertia = 17, kScope = 18,
    kRenderScale = 21
};

Image Subject() {
    Image disc;
    disc.width = disc.height = 32;
    disc.pixels.resize(32 * 32 * 4);
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 32; ++x) {
            uint8_t* p = &disc.pixels[(y * 32 + x) * 4];
            p[0] = static_cast<uint8_t>(40 + 6 * x);
            p[1] = static_cast<uint8_t>(220 - 5 * y);
            p[2] = static_cast<uint8_t>(((x / 4 + y / 4) & 1) * 200);
            p[3] = (x - 15.5f) * (x - 15.5f) + (y - 15.5f) * (y - 15.5f) < 225 ? 255 : 0;
        }
    return disc;
}

TEST(MainVariants, ChosenFromTheReliefAmountsWithoutACompile) {
    ASSERT_TRUE(EnsureGLContext());
    HostFramebuffer host;
    InputTexture input;
    std::string error;
    ASSERT_TRUE(host.Create(32, 18, &error));
    ASSERT_TRUE(input.Upload(MakeTestPicture(32, 18), 0, 0, &error));
    host.BindAndClear();
    ffgl::InstanceID instance = InstantiateIn(32, 18);
    ASSERT_NE(instance, nullptr);
    const long linked = ffglex::Shader::LinkCount();
    const struct {
        float volume, studio;
        bool lean;
    } frames[] = {{0, 0, true}, {0.5f, 0, false}, {0, 0, true}, {0, 0.002f, false}, {0.001f, 0.001f, true}, {1, 1, false}};
    for (const auto& f : frames) {
        ASSERT_TRUE(SetParamIn(instance, kVolume3D, f.volume));
        ASSERT_TRUE(SetParamIn(instance, kStudio3D, f.studio));
        ASSERT_TRUE(ProcessIn(instance, input.Describe(), host.Fbo()));
        EXPECT_EQ(AsEffect(instance)->LastFrame().leanProgram, f.lean) << f.volume << " " << f.studio;
    }
    EXPECT_EQ(ffglex::Shader::LinkCount(), linked);
    ASSERT_TRUE(DeinstantiateIn(instance));
}

TEST(MainVariants, LeanAndFullDrawIdenticalPixels) {
    ASSERT_TRUE(EnsureGLContext());
    const struct {
        const char* name;
        float volume, studio, motionMode, inertia, scope, scale;
        uint32_t hostW, hostH;
    } sets[] = {
        {"defaults", 0, 0, 0, 1, 0, 0, 64, 36},
        {"relief on", 0.7f, 0, 0, 1, 1, 0, 64, 36},
        {"studio 3d on", 0, 0.8f, 0, 1, 1, 0, 64, 36},
        {"motion reveal", 0, 0, 1, 1, 0, 0, 64, 36},
        {"no inertia, person", 0, 0, 0, 0, 1, 0, 64, 36},
        {"75% through the scale target", 0, 0, 0, 2, 1, 2, 64, 36},
        {"50%, motion, person", 0, 0, 1, 1, 1, 3, 64, 36},
    };
    const Image subject = Subject();
    Image background = MakeTestPicture(64, 36);
    SubjectPath path;
    path.startTime = 0.02;
    path.stopTime = 0.12;
    for (const auto& set : sets) {
        SCOPED_TRACE(set.name);
        HostFramebuffer host;
        std::string error;
        ASSERT_TRUE(host.Create(set.hostW, set.hostH, &error));
        host.BindAndClear();
        ffgl::InstanceID chosen = InstantiateIn(set.hostW, set.hostH), full = InstantiateIn(set.hostW, set.hostH);
        ASSERT_NE(chosen, nullptr);
        ASSERT_NE(full, nullptr);
        AsEffect(full)->AlwaysUseFullProgramForTesting(true);
        for (ffgl::InstanceID i : {chosen, full}) {
            ASSERT_TRUE(SetParamIn(i, kVolume3D, set.volume));
            ASSERT_TRUE(SetParamIn(i, kStudio3D, set.studio));
            ASSERT_TRUE(SetParamIn(i, kMotionMode, set.motionMode));
            ASSERT_TRUE(SetParamIn(i, kInertia, set.inertia));
            ASSERT_TRUE(SetParamIn(i, kScope, set.scope));
            ASSERT_TRUE(SetParamIn(i, kRenderScale, set.scale));
        }
        for (int f = 0; f < 8; ++f) {
            double t = f / 60.0;
            InputTexture input;
            ASSERT_TRUE(input.Upload(MovingSubjectFrame(subject, background, path, t, set.hostW, set.hostH), 0, 0,
                                     &error));
            Image out[2];
            int k = 0;
            for (ffgl::InstanceID i : {chosen, full}) {
                PlugMainIn(ffgl::kSetTime, &t, i);
                host.BindAndClear();
                ASSERT_TRUE(ProcessIn(i, input.Describe(), host.Fbo()));
                out[k++] = host.ReadBack();
            }
            ASSERT_EQ(out[0].pixels, out[1].pixels) << "frame " << f;
        }
        EXPECT_EQ(AsEffect(chosen)->LastFrame().leanProgram, set.volume <= 0.001f && set.studio <= 0.001f);
        EXPECT_FALSE(AsEffect(full)->LastFrame().leanProgram);
        ASSERT_TRUE(DeinstantiateIn(chosen));
        ASSERT_TRUE(DeinstantiateIn(full));
    }
}

}  // namespace
