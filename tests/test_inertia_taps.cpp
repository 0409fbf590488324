// The inertia shift's nine taps with their offsets written into the program as constants
// draw what the taps with offsets worked out per pixel from the disc's formula draw,
// within one step of 255, over a moving subject at Inertia 2 (the largest shift).
#include "field_harness.h"
#include "in_process.h"
#include "media/moving_subject.h"

#include "effects/hatch_shader.h"
#include "shaders/effect_assembly.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#pragma GCC diagnostic ignored "-Wconversion"

using namespace qtest;

namespace {

// Two instances are fed the same 24 frames at the same times, and one of them first has its
// lean-taps program swapped for a text that differs by one added define. After each frame both
// pictures are compared channel by channel, and the running totals are judged only once the loop
// is over.
TEST(InertiaTaps, ConstantOffsetsDrawWithinOneStepOfTheFormula) {
    ASSERT_TRUE(EnsureGLContext());
    constexpr uint32_t kW = 160, kH = 90;
    HostFramebuffer host;
    std::string error;
    ASSERT_TRUE(host.Create(kW, kH, &error));
    host.BindAndClear();
    ffgl::InstanceID constants = InstantiateIn(kW, kH), formula = InstantiateIn(kW, kH);
    ASSERT_NE(constants, nullptr);
    ASSERT_NE(formula, nullptr);
    shaders::AssemblyFlags flags;
    // The flags come from the instance whose program is replaced, so the assembled text follows
    // that instance's own settings.
    flags.genericInertia = AsEffect(formula)->GenericInertia();
    flags.make3D = AsEffect(formula)->Make3D();
    flags.revealEnabled = AsEffect(formula)->RevealEnabled();
    std::string text = shaders::AssembleEffectShaders(effects::kHatchFS, flags).leanTapsText;
    const size_t lean = text.find("#define FX_LEAN 1\n");
    ASSERT_NE(lean, std::string::npos);
    // Inserted ahead of the FX_LEAN line, the define is in force for all the shader text from
    // there on.
    text.insert(lean, "#define FX_INERTIA_DISC_FORMULA 1\n");
    ASSERT_TRUE(AsEffect(formula)->ReplaceMainProgramForTesting(FXBase::MainProgram::LeanTaps, text));
    for (ffgl::InstanceID i : {constants, formula}) {
        ASSERT_TRUE(SetParamIn(i, 17, 2.0f));  // Inertia
        ASSERT_TRUE(SetParamIn(i, 18, 1.0f));  // Scope "Person": the disc is the body
    }
    SubjectPath path;
    path.startTime = 0.04;
    path.stopTime = 0.25;
    path.fromX = 0.2f;
    path.toX = 0.8f;
    const Image disc = HardEdgedDisc();
    int worst = 0;
    size_t differing = 0;
    float largest = 0;
    for (int f = 0; f < 24; ++f) {
        // Frame 3 (0.05 s) is the first past startTime 0.04 and frame 15 lands on stopTime 0.25,
        // so the frames cover rest, travel and the time after the stop.
        double t = f / 60.0;
        InputTexture input;
        ASSERT_TRUE(input.Upload(MovingSubjectFrame(disc, MakeTestPicture(kW, kH), path, t, kW, kH), 0, 0, &error));
        Image out[2];
        int k = 0;
        // This order fixes out[0] as constants and out[1] as formula. Both draw into the one host
        // framebuffer, so each picture is read back before the next clear.
        for (ffgl::InstanceID i : {constants, formula}) {
            PlugMainIn(ffgl::kSetTime, &t, i);
            host.BindAndClear();
            ASSERT_TRUE(ProcessIn(i, input.Describe(), host.Fbo()));
            // If either instance drew with another program, the comparison would say nothing about
            // these taps.
            EXPECT_EQ(AsEffect(i)->LastFrame().mainProgram, FXBase::MainProgram::LeanTaps);
            out[k++] = host.ReadBack();
        }
        worst = std::max(worst, MaxChannelDifference(out[0], out[1]));
        for (size_t i = 0; i < out[0].pixels.size(); ++i) differing += out[0].pixels[i] != out[1].pixels[i];
        // The third and fourth channels hold the displacement, whose length is kept as a maximum
        // over all frames.
        const FloatImage phys = ReadTexture(AsEffect(formula)->Fields().PhysField());
        for (size_t i = 0; i < phys.rgba.size(); i += 4)
            largest = std::max(largest, std::hypot(phys.rgba[i + 2], phys.rgba[i + 3]));
    }
    std::printf("constant offsets against the formula: largest difference %d/255, %zu channel values differ "
                "(largest displacement %.4f uv)\n",
                worst, differing, largest);
    EXPECT_GT(largest, 0.005f);  // beyond the shift's rest gate: the pictures were shifted
    EXPECT_LE(worst, 1);
    ASSERT_TRUE(DeinstantiateIn(constants));
    ASSERT_TRUE(DeinstantiateIn(formula));
}

}  // namespace
