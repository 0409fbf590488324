// The physics step drawn three ways gives the same fields: two draws (one per stage), one
// draw into both targets, and one draw reading a gradient pre-pass. Over a moving clip
// the first two agree bit for bit; the gradient path agrees within float rounding, border
// included, and the shift it gives the picture differs by far less than a pixel.
#include "field_harness.h"
#include "in_process.h"
#include "media/moving_subject.h"

#include "fields/field_geometry.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#pragma GCC diagnostic ignored "-Wconversion"

using namespace qtest;

namespace {

constexpr int kW = fields::kFieldWidth;
constexpr int kH = 48;

// Largest difference per channel between two field textures, over texels at least
// `margin` texels from every border (0: everywhere).
std::array<float, 4> Worst(const FloatImage& a, const FloatImage& b, int margin) {
    std::array<float, 4> worst{};
    for (int y = margin; y < a.height - margin; ++y)
        for (int x = margin; x < a.width - margin; ++x)
            for (int k = 0; k < 4; ++k) worst[k] = std::max(worst[k], std::fabs(a.Get(x, y)[k] - b.Get(x, y)[k]));
    return worst;
}

TEST(PhysicsPaths, OneDrawEqualsTwoDrawsAndGradientsAgreeWithinRounding) {
    ASSERT_TRUE(EnsureGLContext());
    FieldHarness two, one, grad;
    for (FieldHarness* h : {&two, &one, &grad}) {
        ASSERT_TRUE(h->Init());
        ASSERT_TRUE(h->set.EnsureFieldTargets(kW, kH));
    }
    two.set.SetPhysicsPathForTesting(fields::PhysicsPath::TwoDrawsDirect);
    one.set.SetPhysicsPathForTesting(fields::PhysicsPath::OneDrawDirect);

    SubjectPath path;
    path.startTime = 0.1;
    path.stopTime = 0.8;
    path.fromX = 0.2f;
    path.toX = 0.8f;
    const Image disc = HardEdgedDisc();
    std::array<float, 4> worstPhys{}, worstSpring{};
    float largestVelocity = 0, largestDisplacement = 0, worstShift = 0;
    for (int f = 0; f < 60; ++f) {
        const double t = f / 60.0;
        InputTexture input;
        std::string error;
        ASSERT_TRUE(input.Upload(MovingSubjectFrame(disc, Image(), path, t, 2 * kW, 2 * kH), 0, 0, &error));
        fields::FrameInput in;
        in.texture = input.Handle();
        in.storageWidth = 2 * kW;
        in.storageHeight = 2 * kH;
        for (FieldHarness* h : {&two, &one, &grad}) {
            h->set.MaskPasses(in, 0.0f, 0.12f, 0.8f, fields::EdgeRetention(0.8f, h->set.FrameDt()));
            h->set.AdvanceClock(t);
            h->set.PhysicsPasses(2.0f);
        }
        const FloatImage p2 = ReadTexture(two.set.PhysField()), p1 = ReadTexture(one.set.PhysField());
        const FloatImage s2 = ReadTexture(two.set.SpringTarget(two.set.PhysTargets().index).GetTexture());
        const FloatImage s1 = ReadTexture(one.set.SpringTarget(one.set.PhysTargets().index).GetTexture());
        ASSERT_EQ(p1.rgba, p2.rgba) << "frame " << f;
        ASSERT_EQ(s1.rgba, s2.rgba) << "frame " << f;

        const FloatImage pg = ReadTexture(grad.set.PhysField());
        const FloatImage sg = ReadTexture(grad.set.SpringTarget(grad.set.PhysTargets().index).GetTexture());
        const auto wp = Worst(pg, p1, 0), ws = Worst(sg, s1, 0);
        for (int k = 0; k < 4; ++k) {
            worstPhys[k] = std::max(worstPhys[k], wp[k]);
            worstSpring[k] = std::max(worstSpring[k], ws[k]);
        }
        // The shift the main program applies: nine taps, capped at 0.02, gated.
        auto shift = [](const FloatImage& phys, float u, float v) {
            float d[2] = {0, 0};
            for (int tap = 0; tap < 9; ++tap) {
                const float an = 2.39996f * tap, r = tap == 0 ? 0.0f : 0.04f * std::sqrt(tap / 8.0f);
                const Texel p = phys.Sample(std::clamp(u + std::cos(an) * r * 0.5625f, 0.0f, 1.0f),
                                            std::clamp(v + std::sin(an) * r, 0.0f, 1.0f));
                d[0] += (tap == 0 ? 2 : 1) * p[2] / 10;
                d[1] += (tap == 0 ? 2 : 1) * p[3] / 10;
            }
            const float len = std::hypot(d[0], d[1]);
            const float k = (len > 0.02f ? 0.02f / len : 1.0f) * Smoothstep(0.0015f, 0.005f, len);
            return std::array<float, 2>{d[0] * k, d[1] * k};
        };
        for (int gy = 0; gy <= 90; ++gy)
            for (int gx = 0; gx <= 160; ++gx) {
                const auto a = shift(p1, gx / 160.0f, gy / 90.0f), b = shift(pg, gx / 160.0f, gy / 90.0f);
                worstShift = std::max(worstShift, std::hypot(a[0] - b[0], a[1] - b[1]));
            }
        for (size_t i = 0; i < p1.rgba.size(); i += 4) {
            largestVelocity = std::max({largestVelocity, std::fabs(p1.rgba[i]), std::fabs(p1.rgba[i + 1])});
            largestDisplacement = std::max({largestDisplacement, std::fabs(p1.rgba[i + 2]), std::fabs(p1.rgba[i + 3])});
        }
    }
    std::printf("gradient path, worst difference over 60 frames: velocity %g %g, displacement %g %g, spring velocity "
                "%g %g (largest velocity %g, displacement %g)\n",
                worstPhys[0], worstPhys[1], worstPhys[2], worstPhys[3], worstSpring[0], worstSpring[1],
                largestVelocity, largestDisplacement);
    // In pixels of a 1920-wide output at Inertia 2.
    std::printf("largest difference of the applied shift: %g uv, %.3f pixels at 1920 across with Inertia 2\n",
                worstShift, worstShift * 2 * 1920);
    EXPECT_LT(worstShift * 2 * 1920, 0.25f);
    EXPECT_GT(largestVelocity, 0.3f);  // the clip really moved the body
    EXPECT_GT(largestDisplacement, 0.01f);
    // Velocities within 0.02 uv/s, displacements within 0.0005 uv: a thousandth of the
    // range the caps allow, far below a pixel of shift at any output size.
    EXPECT_LE(std::max(worstPhys[0], worstPhys[1]), 0.02f);
    EXPECT_LE(std::max(worstPhys[2], worstPhys[3]), 0.0005f);
    EXPECT_LE(std::max(worstSpring[0], worstSpring[1]), 0.05f);
}

TEST(PhysicsPaths, TheGradientPathDrawsTheSamePictures) {
    ASSERT_TRUE(EnsureGLContext());
    HostFramebuffer host;
    std::string error;
    ASSERT_TRUE(host.Create(96, 54, &error));
    host.BindAndClear();
    ffgl::InstanceID direct = InstantiateIn(192, 108), grad = InstantiateIn(192, 108);
    ASSERT_NE(direct, nullptr);
    ASSERT_NE(grad, nullptr);
    AsEffect(direct)->FieldsForTesting().SetPhysicsPathForTesting(fields::PhysicsPath::TwoDrawsDirect);
    for (ffgl::InstanceID i : {direct, grad}) {
        ASSERT_TRUE(SetParamIn(i, 17, 2.0f));  // Inertia
        ASSERT_TRUE(SetParamIn(i, 18, 1.0f));  // Scope "Person"
        // Mix 0: the picture is the input read at the shifted coordinate, so any difference
        // is the shift's. (Hatch lines 0.6 pixels apart at this size would turn rounding of
        // a hundredth of a pixel into aliasing.)
        ASSERT_TRUE(SetParamIn(i, 6, 0.0f));
    }
    SubjectPath path;
    path.startTime = 0.1;
    path.stopTime = 0.6;
    const Image disc = HardEdgedDisc();
    int worst = 0;
    for (int f = 0; f < 45; ++f) {
        double t = f / 60.0;
        InputTexture input;
        ASSERT_TRUE(input.Upload(MovingSubjectFrame(disc, Image(), path, t, 96, 54), 0, 0, &error));
        Image out[2];
        int k = 0;
        for (ffgl::InstanceID i : {direct, grad}) {
            PlugMainIn(ffgl::kSetTime, &t, i);
            host.BindAndClear();
            ASSERT_TRUE(ProcessIn(i, input.Describe(), host.Fbo()));
            out[k++] = host.ReadBack();
        }
        worst = std::max(worst, MaxChannelDifference(out[0], out[1]));

    }
    std::printf("gradient path against two direct draws: largest output difference %d/255\n", worst);
    EXPECT_LE(worst, 2);  // rounding at the disc's sharp edge, no visible shift
    ASSERT_TRUE(DeinstantiateIn(direct));
    ASSERT_TRUE(DeinstantiateIn(grad));
}

}  // namespace
