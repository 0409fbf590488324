// The main program's lean variants (no relief work; and no inertia shift) draw exactly
// what the full program draws on every frame that uses them, are chosen frame by frame
// from the relief amounts and Inertia, and switching costs no compile. Runs with
// FX_DEMO_CLOCK, so that the program time of two instances (which Studio 3D's edge
// animates with) follows the host time they are given.
#include "field_harness.h"
#include "in_process.h"
#include "media/moving_subject.h"

#include "ffgl/shader.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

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
    using Program = FXBase::MainProgram;
    const struct {
        float volume, studio, inertia;
        Program program;
    } frames[] = {{0, 0, 1, Program::LeanTaps},          {0.5f, 0, 1, Program::Full},
                  {0, 0, 1, Program::LeanTaps},          {0, 0.002f, 1, Program::Full},
                  {0.001f, 0.001f, 1, Program::LeanTaps}, {1, 1, 1, Program::Full},
                  {0, 0, 0, Program::LeanStill},         {0, 0, 0.001f, Program::LeanTaps},
                  {0.5f, 0, 0, Program::Full},           {0.001f, 0.001f, 0, Program::LeanStill},
                  {0, 0, 2, Program::LeanTaps}};
    for (const auto& f : frames) {
        ASSERT_TRUE(SetParamIn(instance, kVolume3D, f.volume));
        ASSERT_TRUE(SetParamIn(instance, kStudio3D, f.studio));
        ASSERT_TRUE(SetParamIn(instance, kInertia, f.inertia));
        ASSERT_TRUE(ProcessIn(instance, input.Describe(), host.Fbo()));
        EXPECT_EQ(AsEffect(instance)->LastFrame().mainProgram, f.program) << f.volume << " " << f.studio << " " << f.inertia;
        EXPECT_EQ(AsEffect(instance)->LastFrame().LeanProgram(), f.program != Program::Full);
    }
    // Above 4 000 000 working pixels the displacement is low-passed, and the lean program
    // that reads it is chosen (the viewport is clipped to the small host framebuffer).
    host.BindAndClear();
    glViewport(0, 0, 2560, 1600);
    ASSERT_TRUE(SetParamIn(instance, kInertia, 1));
    ASSERT_TRUE(ProcessIn(instance, input.Describe(), host.Fbo()));
    EXPECT_EQ(AsEffect(instance)->LastFrame().mainProgram, Program::LeanPre);
    EXPECT_EQ(ffglex::Shader::LinkCount(), linked);
    ASSERT_TRUE(DeinstantiateIn(instance));
}

TEST(MainVariants, LeanAndFullDrawIdenticalPixels) {
    ASSERT_TRUE(EnsureGLContext());
    using Program = FXBase::MainProgram;
    const struct {
        const char* name;
        float volume, studio, motionMode, inertia, scope, scale;
        uint32_t viewportW, viewportH;  // drawn clipped into a 64 x 36 host framebuffer
        Program program;  // the chosen instance's on the last frame
        bool shifted;  // the inertia shift is expected to move the picture
    } sets[] = {
        {"defaults", 0, 0, 0, 1, 0, 0, 64, 36, Program::LeanTaps, false},
        {"relief on", 0.7f, 0, 0, 1, 1, 0, 64, 36, Program::Full, true},
        {"studio 3d on", 0, 0.8f, 0, 1, 1, 0, 64, 36, Program::Full, true},
        {"motion reveal", 0, 0, 1, 1, 0, 0, 64, 36, Program::LeanTaps, false},
        {"person, Inertia 2", 0, 0, 0, 2, 1, 0, 64, 36, Program::LeanTaps, true},
        {"no inertia, person", 0, 0, 0, 0, 1, 0, 64, 36, Program::LeanStill, false},
        {"no inertia, motion reveal", 0, 0, 1, 0, 1, 0, 64, 36, Program::LeanStill, false},
        {"no inertia, 75%", 0, 0, 0, 0, 0, 2, 64, 36, Program::LeanStill, false},
        {"75% through the scale target", 0, 0, 0, 2, 1, 2, 64, 36, Program::LeanTaps, true},
        {"50%, motion, person", 0, 0, 1, 1, 1, 3, 64, 36, Program::LeanTaps, true},
        {"low-passed displacement, person", 0, 0, 0, 2, 1, 1, 2560, 1600, Program::LeanPre, true},
        {"low-passed displacement, no inertia", 0, 0, 0, 0, 1, 1, 2560, 1600, Program::LeanStill, false},
    };
    const Image subject = Subject();
    Image background = MakeTestPicture(64, 36);
    SubjectPath path;
    path.startTime = 0.02;
    path.stopTime = 0.12;
    // One pair of instances for every case: both see the same frames, so their histories
    // stay equal, and the programs are compiled once.
    HostFramebuffer host;
    std::string error;
    ASSERT_TRUE(host.Create(64, 36, &error));
    host.BindAndClear();
    ffgl::InstanceID chosen = InstantiateIn(64, 36), full = InstantiateIn(64, 36);
    ASSERT_NE(chosen, nullptr);
    ASSERT_NE(full, nullptr);
    AsEffect(full)->AlwaysUseFullProgramForTesting(true);
    double clock = 0;
    for (const auto& set : sets) {
        SCOPED_TRACE(set.name);
        for (ffgl::InstanceID i : {chosen, full}) {
            ASSERT_TRUE(SetParamIn(i, kVolume3D, set.volume));
            ASSERT_TRUE(SetParamIn(i, kStudio3D, set.studio));
            ASSERT_TRUE(SetParamIn(i, kMotionMode, set.motionMode));
            ASSERT_TRUE(SetParamIn(i, kInertia, set.inertia));
            ASSERT_TRUE(SetParamIn(i, kScope, set.scope));
            ASSERT_TRUE(SetParamIn(i, kRenderScale, set.scale));
        }
        for (int f = 0; f < 8; ++f) {
            const double t = f / 60.0;
            double hostTime = clock;
            clock += 1 / 60.0;
            InputTexture input;
            ASSERT_TRUE(input.Upload(MovingSubjectFrame(subject, background, path, t, 64, 36), 0, 0, &error));
            Image out[2];
            int k = 0;
            for (ffgl::InstanceID i : {chosen, full}) {
                PlugMainIn(ffgl::kSetTime, &hostTime, i);
                host.BindAndClear();
                glViewport(0, 0, static_cast<GLsizei>(set.viewportW), static_cast<GLsizei>(set.viewportH));
                ASSERT_TRUE(ProcessIn(i, input.Describe(), host.Fbo()));
                out[k++] = host.ReadBack();
            }
            ASSERT_EQ(out[0].pixels, out[1].pixels) << "frame " << f;
        }
        EXPECT_EQ(AsEffect(chosen)->LastFrame().mainProgram, set.program);
        EXPECT_EQ(AsEffect(chosen)->LastFrame().LeanProgram(), set.volume <= 0.001f && set.studio <= 0.001f);
        if (set.shifted) {
            // The displacement went beyond the shift's rest gate, so the shift was compared.
            const FloatImage phys = ReadTexture(AsEffect(chosen)->Fields().PhysField());
            float largest = 0;
            for (size_t i = 0; i < phys.rgba.size(); i += 4)
                largest = std::max(largest, std::hypot(phys.rgba[i + 2], phys.rgba[i + 3]));
            EXPECT_GT(largest, 0.005f);
        }
        EXPECT_FALSE(AsEffect(full)->LastFrame().LeanProgram());
    }
    ASSERT_TRUE(DeinstantiateIn(chosen));
    ASSERT_TRUE(DeinstantiateIn(full));
}

}  // namespace
