// Each analysis-field pass run on small fields and compared with a CPU computation of its
// formula: mask modes, blur kernels, temporal smoothing, motion thresholds, stabilisation
// and reveal, the physics step and the inertia low-pass.
#include "field_harness.h"
#include "test_support.h"

#include "fields/field_geometry.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <functional>

// The CPU references put integer texel indices into float formulas on every line.
#pragma GCC diagnostic ignored "-Wconversion"

using namespace qtest;

namespace {

constexpr int kW = fields::kFieldWidth;  // 480
constexpr int kH = 16;

float Luma(float r, float g, float b) { return 0.299f * r + 0.587f * g + 0.114f * b; }

// A premultiplied picture from a straight colour and alpha per pixel.
FloatImage Picture(int w, int h, const std::function<Texel(int, int)>& straight) {
    FloatImage image(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Texel s = straight(x, y);
            float* p = image.At(x, y);
            for (int k = 0; k < 3; ++k) p[k] = s[k] * s[3];
            p[3] = s[3];
        }
    return image;
}

FloatImage Uniform(int w, int h, float grey, float alpha = 1.0f) {
    return Picture(w, h, [&](int, int) { return Texel{grey, grey, grey, alpha}; });
}

// Mask value of one premultiplied tap in a mode (0 alpha, 1 luma key, 2 full frame).
float TapMask(const Texel& c, int mode, float key, float* lumaTimesAlpha) {
    float s[3] = {0, 0, 0};
    if (c[3] > 0.0001f)
        for (int k = 0; k < 3; ++k) s[k] = c[k] / c[3];
    const float y = Luma(s[0], s[1], s[2]);
    *lumaTimesAlpha = y * c[3];
    if (mode == 1) return Smoothstep(key - 0.04f, key + 0.04f, y) * (c[3] < 0.0001f ? 0.0f : 1.0f);
    if (mode == 2) return 1.0f;
    return c[3];
}

// The mask field of an input of exactly twice the field's size: each field texel's four
// taps fall on the centres of a 2 x 2 block of input texels.
FloatImage CpuMaskField(const FloatImage& input, int mode, float key) {
    FloatImage mask(input.width / 2, input.height / 2);
    for (int y = 0; y < mask.height; ++y)
        for (int x = 0; x < mask.width; ++x) {
            float m = 0, l = 0;
            for (int k = 0; k < 4; ++k) {
                float ya = 0;
                m += TapMask(input.Get(2 * x + (k & 1), 2 * y + (k >> 1)), mode, key, &ya);
                l += ya;
            }
            float* p = mask.At(x, y);
            p[0] = m * 0.25f;
            p[3] = l * 0.25f;
        }
    // Separable blur: g of sigma 2 (9 taps), b of sigma 12 (15 taps, every third texel).
    auto blur = [](const FloatImage& src, int dx, int dy, int fromSmall, int fromLarge) {
        FloatImage out = src;
        for (int y = 0; y < src.height; ++y)
            for (int x = 0; x < src.width; ++x) {
                float ss = 0, sw = 0, ls = 0, lw = 0;
                for (int i = -4; i <= 4; ++i) {
                    const float w = std::exp(-float(i * i) / 8.0f);
                    ss += w * src.Get(x + dx * i, y + dy * i)[fromSmall];
                    sw += w;
                }
                for (int i = -7; i <= 7; ++i) {
                    const float w = std::exp(-float(i * i) / 32.0f);
                    ls += w * src.Get(x + dx * 3 * i, y + dy * 3 * i)[fromLarge];
                    lw += w;
                }
                out.At(x, y)[1] = ss / sw;
                out.At(x, y)[2] = ls / lw;
            }
        return out;
    };
    return blur(blur(mask, 1, 0, 0, 0), 0, 1, 1, 2);
}

::testing::AssertionResult AllNear(const FloatImage& actual, const FloatImage& expected, int channelMask, float tol) {
    if (actual.width != expected.width || actual.height != expected.height)
        return ::testing::AssertionFailure() << "size " << actual.width << "x" << actual.height;
    for (int y = 0; y < actual.height; ++y)
        for (int x = 0; x < actual.width; ++x)
            for (int k = 0; k < 4; ++k) {
                if (!(channelMask & (1 << k))) continue;
                const float a = actual.Get(x, y)[k], e = expected.Get(x, y)[k];
                if (!(std::fabs(a - e) <= tol))
                    return ::testing::AssertionFailure() << "texel (" << x << ", " << y << ") channel " << k << ": "
                                                         << a << ", expected " << e;
            }
    return ::testing::AssertionSuccess();
}

class FieldPasses : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(harness.Init());
        ASSERT_TRUE(harness.set.EnsureFieldTargets(kW, kH));
    }
    // One frame of the mask group with the default edge smoothing at 60 frames a second.
    void Mask(const ByteTexture& input, int mode, float key = 0.12f, float edgeSmooth = 0.8f) {
        harness.set.MaskPasses(input.AsInput(), static_cast<float>(mode), key, edgeSmooth,
                               fields::EdgeRetention(edgeSmooth, harness.set.FrameDt()));
    }
    FloatImage MaskField() { return ReadTexture(harness.set.MaskField()); }

    FieldHarness harness;
};

TEST_F(FieldPasses, MaskModesAndBlurKernels) {
    // A soft disc of alpha over a luma ramp, with fully transparent texels around it.
    const FloatImage picture = Picture(2 * kW, 2 * kH, [](int x, int y) {
        const float dx = (x - 300.0f) / 24.0f, dy = (y - 14.0f) / 12.0f;
        const float d = std::sqrt(dx * dx + dy * dy);
        const float alpha = d < 1 ? 1.0f : (d < 1.5f ? (1.5f - d) * 2 : 0.0f);
        const float grey = static_cast<float>(x) / (2 * kW);
        return Texel{grey, grey * 0.5f, 1 - grey, alpha};
    });
    ByteTexture input;
    input.Make(picture);
    const FloatImage stored = ReadTexture(input.Name());
    const struct {
        int mode;
        float key;
    } cases[] = {{0, 0.12f}, {1, 0.12f}, {1, 0.4f}, {2, 0.12f}};
    for (const auto& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " key " + std::to_string(c.key));
        FieldHarness fresh;  // cold: the smoothing passes the field through
        ASSERT_TRUE(fresh.Init());
        ASSERT_TRUE(fresh.set.EnsureFieldTargets(kW, kH));
        fresh.set.MaskPasses(input.AsInput(), static_cast<float>(c.mode), c.key, 0.8f, 0.72f);
        EXPECT_TRUE(AllNear(ReadTexture(fresh.set.MaskField()), CpuMaskField(stored, c.mode, c.key), 0xF, 2e-3f));
    }
}

// Fields narrower than 480 (tall layers): the taps, both blur kernels and their radii
// count this field's texels, across as well as down.
TEST_F(FieldPasses, MaskAndBlursWorkInTexelsOfANarrowField) {
    for (const int w : {120, 28}) {
        const int h = 4 * w;
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        // A hard-edged opaque ellipse, a quarter of the field across: every blur radius shows.
        const FloatImage picture = Picture(2 * w, 2 * h, [&](int x, int y) {
            const float dx = (x - 0.6f * w) / (0.25f * w), dy = (y - 1.0f * h) / (0.25f * h);
            const float grey = static_cast<float>(y) / (2 * h);
            return Texel{grey, 1 - grey, 0.5f, dx * dx + dy * dy < 1.0f ? 1.0f : 0.0f};
        });
        ByteTexture input;
        input.Make(picture);
        FieldHarness fresh;
        ASSERT_TRUE(fresh.Init());
        ASSERT_TRUE(fresh.set.EnsureFieldTargets(w, h));
        fresh.set.MaskPasses(input.AsInput(), 0.0f, 0.12f, 0.8f, 0.72f);
        EXPECT_TRUE(AllNear(ReadTexture(fresh.set.MaskField()), CpuMaskField(ReadTexture(input.Name()), 0, 0.12f),
                            0xF, 2e-3f));
    }
}

TEST_F(FieldPasses, LumaKeyRampAndTransparentTexels) {
    // Transparent texels count 0 whatever their colour; the key ramps over +-0.04.
    const float greys[] = {0.07f, 0.10f, 0.12f, 0.14f, 0.17f};
    for (float grey : greys) {
        SCOPED_TRACE(grey);
        FieldHarness fresh;
        ASSERT_TRUE(fresh.Init());
        ASSERT_TRUE(fresh.set.EnsureFieldTargets(kW, kH));
        ByteTexture input;
        input.Make(Picture(2 * kW, 2 * kH, [&](int x, int) { return Texel{grey, grey, grey, x < kW ? 1.0f : 0.0f}; }));
        fresh.set.MaskPasses(input.AsInput(), 1.0f, 0.12f, 0.8f, 0.72f);
        const FloatImage field = ReadTexture(fresh.set.MaskField());
        const float stored = std::round(grey * 255) / 255;
        EXPECT_NEAR(field.Get(100, 8)[0], Smoothstep(0.08f, 0.16f, stored), 2e-3f);
        EXPECT_EQ(field.Get(400, 8)[0], 0.0f);
    }
}

TEST_F(FieldPasses, SmoothingKeepsSeventyTwoPercentAndFollowsLargeChanges) {
    ByteTexture a, b, far;
    a.Make(Uniform(2 * kW, 2 * kH, 102 / 255.0f));
    b.Make(Uniform(2 * kW, 2 * kH, 112 / 255.0f));
    far.Make(Uniform(2 * kW, 2 * kH, 230 / 255.0f));
    // The first two frames after allocation pass the current field through.
    Mask(a, 2);
    EXPECT_NEAR(MaskField().Get(10, 3)[3], 102 / 255.0f, 1e-3f);
    Mask(b, 2);
    EXPECT_NEAR(MaskField().Get(10, 3)[3], 112 / 255.0f, 1e-3f);
    // Warm: a change below 0.06 moves by 1 - 0.9 x 0.8 = 28 % of the way.
    Mask(a, 2);
    const float expected = 112 / 255.0f - (10 / 255.0f) * (1.0f - 0.72f);
    EXPECT_NEAR(MaskField().Get(10, 3)[3], expected, 1e-3f);
    // A change of 0.35 or more follows at once, in every channel on its own.
    Mask(far, 2);
    EXPECT_NEAR(MaskField().Get(10, 3)[3], 230 / 255.0f, 1e-3f);
    Mask(far, 0);  // opaque: r stays 1
    EXPECT_NEAR(MaskField().Get(10, 3)[0], 1.0f, 1e-3f);
    // Edge_Smooth at or below 0.001: the field follows the frame exactly.
    Mask(b, 2, 0.12f, 0.0f);
    EXPECT_NEAR(MaskField().Get(10, 3)[3], 112 / 255.0f, 1e-3f);
}

TEST_F(FieldPasses, MotionThresholdsFollowSensitivity) {
    const struct {
        float sens;
        int step;  // grey change in 8-bit steps, from black
    } cases[] = {{1, 2}, {1, 8}, {1, 13}, {0, 30}, {0, 64}, {0, 95}, {0.6f, 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE("sens " + std::to_string(c.sens) + " step " + std::to_string(c.step));
        FieldHarness fresh;
        ASSERT_TRUE(fresh.Init());
        ASSERT_TRUE(fresh.set.EnsureFieldTargets(kW, kH));
        ByteTexture black, grey;
        black.Make(Uniform(2 * kW, 2 * kH, 0.0f));
        grey.Make(Uniform(2 * kW, 2 * kH, c.step / 255.0f));
        fresh.set.MotionPass(black.AsInput(), c.sens, 0.92f);
        fresh.set.MotionPass(black.AsInput(), c.sens, 0.92f);
        fresh.set.MotionPass(grey.AsInput(), c.sens, 0.92f);  // the first warm frame
        const FloatImage motion = ReadTexture(fresh.set.MotionField());
        const float thr = 0.14f + (0.012f - 0.14f) * c.sens;
        const float raw = Smoothstep(thr, 2.5f * thr + 0.02f, c.step / 255.0f);
        EXPECT_NEAR(motion.Get(200, 8)[1], raw, 2e-3f);
        EXPECT_NEAR(motion.Get(200, 8)[0], raw, 2e-3f);  // history starts at zero
        EXPECT_NEAR(motion.Get(200, 8)[2], c.step / 255.0f, 1e-3f);
    }
    // The endpoints the two sensitivities are known by.
    EXPECT_EQ(Smoothstep(0.012f, 2.5f * 0.012f + 0.02f, 0.05f), 1.0f);
    EXPECT_EQ(Smoothstep(0.14f, 2.5f * 0.14f + 0.02f, 0.37f), 1.0f);
}

TEST_F(FieldPasses, MotionHistoryDiffusesAndDecays) {
    // Motion_Decay is a fall per 1/60 s: at 30 frames a second each frame falls by its square.
    const struct {
        double step;  // seconds between frames
        float fall;   // expected fall of the history per frame
    } cases[] = {{1.0 / 60.0, 0.92f}, {1.0 / 30.0, 0.92f * 0.92f}};
    ByteTexture black, spot;
    black.Make(Uniform(2 * kW, 2 * kH, 0.0f));
    spot.Make(Picture(2 * kW, 2 * kH, [](int x, int y) {
        const float g = (x >= 200 && x < 240 && y >= 8 && y < 24) ? 1.0f : 0.0f;
        return Texel{g, g, g, 1};
    }));
    for (const auto& c : cases) {
        SCOPED_TRACE("frame step " + std::to_string(c.step));
        FieldHarness fresh;
        ASSERT_TRUE(fresh.Init());
        ASSERT_TRUE(fresh.set.EnsureFieldTargets(kW, kH));
        fields::FieldSet& set = fresh.set;
        set.AdvanceClock(10.0);
        set.AdvanceClock(10.0 + c.step);
        ASSERT_NEAR(set.FrameDt(), c.step, 1e-6);
        set.MotionPass(black.AsInput(), 0.6f, 0.92f);
        set.MotionPass(black.AsInput(), 0.6f, 0.92f);
        set.MotionPass(spot.AsInput(), 0.6f, 0.92f);
        const FloatImage before = ReadTexture(set.MotionField());
        set.MotionPass(spot.AsInput(), 0.6f, 0.92f);  // still: no raw motion
        const FloatImage after = ReadTexture(set.MotionField());
        for (int y = 1; y < kH - 1; ++y)
            for (int x = 90; x < 140; ++x) {
                const float p = before.Get(x, y)[0];
                const float nb = (before.Get(x + 1, y)[0] + before.Get(x - 1, y)[0] + before.Get(x, y + 1)[0] +
                                  before.Get(x, y - 1)[0]) * 0.25f;
                ASSERT_NEAR(after.Get(x, y)[0], (p + (nb - p) * 0.5f) * c.fall, 2e-3f) << x << ", " << y;
                ASSERT_EQ(after.Get(x, y)[1], 0.0f);
            }
        EXPECT_GT(before.Get(110, 8)[0], 0.5f);  // the history being followed is there
    }
}

// The reveal of a stabilised picture: n of the 3 x 3 neighbours changed by thr.
FloatImage CpuRaw(const FloatImage& cur, const FloatImage& prev, float thr) {
    FloatImage out(cur.width, cur.height);
    for (int y = 0; y < cur.height; ++y)
        for (int x = 0; x < cur.width; ++x) {
            int n = 0;
            for (int j = -1; j <= 1; ++j)
                for (int i = -1; i <= 1; ++i) {
                    const Texel c = cur.Get(x + i, y + j), p = prev.Get(x + i, y + j);
                    const float change = std::max(std::fabs(Luma(c[0], c[1], c[2]) - Luma(p[0], p[1], p[2])),
                                                  0.8f * std::fabs(c[3] - p[3]));
                    n += change >= thr ? 1 : 0;
                }
            out.At(x, y)[1] = Smoothstep(2.5f, 5.0f, static_cast<float>(n));
        }
    return out;
}

TEST_F(FieldPasses, StabilisationAndRevealWarmUpTrailAndIsolatedPixels) {
    constexpr int w = 48, h = 32;
    ByteTexture still, moved, speck;
    still.Make(Uniform(w, h, 0.2f));
    moved.Make(Picture(w, h, [](int x, int y) {
        const bool block = x >= 10 && x < 26 && y >= 8 && y < 20;
        return Texel{block ? 0.9f : 0.2f, block ? 0.9f : 0.2f, block ? 0.9f : 0.2f, 1};
    }));
    speck.Make(Picture(w, h, [](int x, int y) {
        const bool block = x >= 10 && x < 26 && y >= 8 && y < 20;
        const float g = (x == 40 && y == 5) ? 1.0f : (block ? 0.9f : 0.2f);
        return Texel{g, g, g, 1};
    }));
    fields::StabiliseSettings s;
    s.revealOn = true;
    s.scope = 0.0f;  // "Full Frame": the reveal alone switches the stabilisation on
    s.edgeSmooth = 0.8f;
    s.edgeRetention = 0.72f;
    s.motion = {0.6f, 0.92f};
    fields::FieldSet& set = harness.set;
    const float thr = 0.14f - 0.11f * 0.6f;

    // Cold frames: the stabilised alpha is the input's, the reveal has no raw motion even
    // though the second frame changes.
    const GLuint frameInput = set.Stabilise(still.AsInput(), s).texture;
    EXPECT_EQ(frameInput, set.StabilisedInput());
    EXPECT_NE(frameInput, still.Name());
    set.Stabilise(moved.AsInput(), s);
    FloatImage reveal = ReadTexture(set.RevealField());
    for (float v : reveal.rgba) ASSERT_TRUE(v == 0.0f || v == 1.0f);  // raw 0, trail 0, alpha 1
    EXPECT_EQ(reveal.Get(15, 12)[1], 0.0f);

    // Third frame: live. Changes from `moved` to `still` in the block.
    set.Stabilise(still.AsInput(), s);
    reveal = ReadTexture(set.RevealField());
    const FloatImage expected = CpuRaw(ReadTexture(still.Name()), ReadTexture(moved.Name()), thr);
    EXPECT_TRUE(AllNear(reveal, expected, 0x2, 1.0f / 255 + 1e-4f));
    EXPECT_GT(reveal.Get(18, 14)[0], 0.99f);

    // Still frames: the trail spreads over a cross of radius two and decays by 0.92.
    FloatImage trail = reveal;
    set.Stabilise(still.AsInput(), s);
    reveal = ReadTexture(set.RevealField());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float hb = 0.5f * trail.Get(x, y)[0] + 0.125f * (trail.Get(x + 2, y)[0] + trail.Get(x - 2, y)[0] +
                                                                  trail.Get(x, y + 2)[0] + trail.Get(x, y - 2)[0]);
            ASSERT_NEAR(reveal.Get(x, y)[0], hb * 0.92f, 1.5f / 255) << x << ", " << y;
            ASSERT_EQ(reveal.Get(x, y)[1], 0.0f);
        }
    EXPECT_NEAR(reveal.Get(18, 14)[0], 0.92f, 1.5f / 255);

    // One isolated changed pixel never shows as motion.
    set.Stabilise(moved.AsInput(), s);
    set.Stabilise(speck.AsInput(), s);
    reveal = ReadTexture(set.RevealField());
    for (int y = 2; y < 9; ++y)
        for (int x = 37; x < 44; ++x) EXPECT_EQ(reveal.Get(x, y)[1], 0.0f) << x << ", " << y;
}

TEST_F(FieldPasses, StabilisedAlphaMovesByAminAndKeepsColourWhereAlphaFades) {
    constexpr int w = 32, h = 16;
    ByteTexture opaque, faded;
    opaque.Make(Picture(w, h, [](int, int) { return Texel{0.8f, 0.4f, 0.2f, 1.0f}; }));
    faded.Make(Picture(w, h, [](int x, int) { return Texel{0.1f, 0.9f, 0.1f, x < 16 ? 0.9f : 0.01f}; }));
    fields::StabiliseSettings s;
    s.scope = 1.0f;  // "Person" with edge smoothing
    s.edgeSmooth = 0.8f;
    s.edgeRetention = 0.72f;
    fields::FieldSet& set = harness.set;
    set.Stabilise(opaque.AsInput(), s);
    set.Stabilise(opaque.AsInput(), s);
    const GLuint out = set.Stabilise(faded.AsInput(), s).texture;
    const FloatImage stab = ReadTexture(out);
    // Alpha 1 -> 0.9: a change of 0.1 moves by amin + smoothstep(0.1, 0.45, 0.1) = 0.28.
    const float a1 = 1.0f + (std::round(0.9f * 255) / 255 - 1.0f) * 0.28f;
    EXPECT_NEAR(stab.Get(4, 4)[3], a1, 1.5f / 255);
    EXPECT_NEAR(stab.Get(4, 4)[1], 0.9f * a1, 2.0f / 255);  // the current colour
    // Alpha 1 -> 0.01 (jump 0.99: taken at once); too little alpha to carry a colour, so
    // the previous colour is kept, scaled by the new alpha.
    const float a2 = std::round(0.01f * 255) / 255;
    EXPECT_NEAR(stab.Get(24, 4)[3], a2, 1.0f / 255);
    EXPECT_NEAR(stab.Get(24, 4)[0], 0.8f * a2, 1.0f / 255);
}

// The physics step on the CPU, from the textures the pass reads.
struct PhysInputs {
    FloatImage field, phys, spring;
};
struct PhysOut {
    Texel spring, phys;
};
PhysOut CpuPhysics(const PhysInputs& in, int x, int y, float dt, float warm, float inertia) {
    const float ex = 1.0f / kW, ey = 1.0f / kH;
    const float u = (x + 0.5f) * ex, v = (y + 0.5f) * ey;
    auto sig = [&](float pu, float pv) {
        const Texel f = in.field.Sample(pu, pv);
        return 0.75f * f[1] + 0.25f * f[3];
    };
    const Texel F = in.field.Sample(u, v), Pp = in.phys.Sample(u, v), Vp = in.spring.Sample(u, v);
    double sxx = 0, sxy = 0, syy = 0, sxt = 0, syt = 0;
    for (int j = -2; j <= 2; ++j)
        for (int i = -2; i <= 2; ++i) {
            const float qu = u + i * ex * 1.5f, qv = v + j * ey * 1.5f;
            const float gx = (sig(qu + ex, qv) - sig(qu - ex, qv)) / (2 * ex);
            const float gy = (sig(qu, qv + ey) - sig(qu, qv - ey)) / (2 * ey);
            const Texel s = in.spring.Sample(qu, qv);
            const float tq = (sig(qu, qv) - (0.75f * s[2] + 0.25f * s[3])) / dt;
            const float w = std::exp(-(i * i + j * j) * 0.25f);
            sxx += gx * gx * w;
            sxy += gx * gy * w;
            syy += gy * gy * w;
            sxt += gx * tq * w;
            syt += gy * tq * w;
        }
    const double tr = sxx + syy, lambda = 0.02 * tr + 0.001;
    const double det = (sxx + lambda) * (syy + lambda) - sxy * sxy;
    float vn[2] = {static_cast<float>(-((syy + lambda) * sxt - sxy * syt) / std::max(det, 1e-6)),
                   static_cast<float>(-((sxx + lambda) * syt - sxy * sxt) / std::max(det, 1e-6))};
    for (float& c : vn) c = std::clamp(c, -4.0f, 4.0f);
    const float gate = Smoothstep(0.03f, 0.09f, std::hypot(vn[0], vn[1]));
    vn[0] *= gate;
    vn[1] *= gate;
    const float conf = Smoothstep(20, 200, static_cast<float>(tr)) * warm;
    float nb[2] = {0, 0}, nw = 0;
    for (int n = 0; n < 8; ++n) {
        const float an = 6.2831853f * n / 8;
        const float qu = u + std::cos(an) * ex * 2.5f, qv = v + std::sin(an) * ey * 2.5f;
        const float wn = 0.3f + in.field.Sample(qu, qv)[1];
        const Texel p = in.phys.Sample(qu, qv);
        nb[0] += wn * p[0];
        nb[1] += wn * p[1];
        nw += wn;
    }
    const float inside = Smoothstep(0.3f, 0.7f, F[1]);
    const float keep = std::exp(-dt * (4.0f + (1.5f - 4.0f) * inside));
    const float k = 101, c = 2 * 0.35f * std::sqrt(k);
    PhysOut out{};
    for (int a = 0; a < 2; ++a) {
        const float base = (0.65f * nb[a] / nw + 0.35f * Pp[a]) * keep;
        const float vel = (base + (vn[a] - base) * 0.6f * conf) * warm;
        const float acc = std::clamp((vel - Pp[a]) / dt, -6.0f, 6.0f);
        const float sv = Vp[a] + (-k * Pp[2 + a] - c * Vp[a] - 3 * inertia * acc) * dt;
        const float d = std::clamp(Pp[2 + a] + sv * dt, -0.08f, 0.08f);
        out.spring[a] = sv * warm;
        out.phys[a] = vel;
        out.phys[2 + a] = d * warm;
    }
    out.spring[2] = F[1];
    out.spring[3] = F[3];
    return out;
}

TEST_F(FieldPasses, PhysicsStepMatchesTheCpu) {
    fields::FieldSet& set = harness.set;
    // Two cold runs: everything written as zero, the spring keeps the signal.
    set.PhysicsPasses(1.0f);
    set.PhysicsPasses(1.0f);
    for (float v : ReadTexture(set.PhysField()).rgba) ASSERT_EQ(v, 0.0f);

    // A soft blob with texture, the previous signal the same blob one texel to the left,
    // some velocity and displacement already in flight.
    PhysInputs in{FloatImage(kW, kH), FloatImage(kW, kH), FloatImage(kW, kH)};
    auto blob = [](float x, float y) {
        const float d = std::hypot((x - 240) / 9.0f, (y - 8) / 5.0f);
        return std::clamp(1.3f - d, 0.0f, 1.0f);
    };
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            float* f = in.field.At(x, y);
            f[0] = f[1] = f[2] = blob(x + 0.0f, y + 0.0f);
            f[3] = f[1] * (0.5f + 0.3f * std::sin(x * 0.7f));
            float* s = in.spring.At(x, y);
            s[0] = 0.02f * std::sin(x * 0.1f);
            s[1] = -0.01f;
            s[2] = blob(x + 1.0f, y + 0.0f);
            s[3] = s[2] * (0.5f + 0.3f * std::sin((x + 1) * 0.7f));
            float* p = in.phys.At(x, y);
            p[0] = 0.3f * blob(x, y);
            p[1] = -0.1f;
            p[2] = 0.01f;
            p[3] = -0.004f * blob(x, y);
        }
    const int newest = set.PhysTargets().index;
    WriteTexture(set.MaskField(), in.field);
    WriteTexture(set.PhysField(), in.phys);
    WriteTexture(set.SpringTarget(newest).GetTexture(), in.spring);
    in.field = ReadTexture(set.MaskField());  // as stored, in half floats
    in.phys = ReadTexture(set.PhysField());
    in.spring = ReadTexture(set.SpringTarget(newest).GetTexture());

    set.PhysicsPasses(1.5f);
    const FloatImage phys = ReadTexture(set.PhysField());
    const FloatImage spring = ReadTexture(set.SpringTarget(set.PhysTargets().index).GetTexture());
    const float dt = set.FrameDt();
    int moving = 0;
    for (int y = 0; y < kH; y += 3)
        for (int x = 200; x < 280; x += 3) {
            const PhysOut e = CpuPhysics(in, x, y, dt, 1.0f, 1.5f);
            const Texel p = phys.Get(x, y), s = spring.Get(x, y);
            for (int k = 0; k < 2; ++k) {
                ASSERT_NEAR(p[k], e.phys[k], 0.01f + 0.01f * std::fabs(e.phys[k])) << x << ", " << y << " vel " << k;
                ASSERT_NEAR(p[2 + k], e.phys[2 + k], 2e-4f) << x << ", " << y << " displacement " << k;
                ASSERT_NEAR(s[k], e.spring[k], 0.005f + 0.01f * std::fabs(e.spring[k])) << x << ", " << y;
            }
            ASSERT_NEAR(s[2], e.spring[2], 1e-3f);
            ASSERT_NEAR(s[3], e.spring[3], 1e-3f);
            moving += std::fabs(e.phys[0]) > 0.1f ? 1 : 0;
        }
    EXPECT_GT(moving, 5);  // the flow term took part, not only the decay
}

TEST_F(FieldPasses, InertiaLowPassIsTheNineTapSpiral) {
    fields::FieldSet& set = harness.set;
    FloatImage phys(kW, kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            phys.At(x, y)[2] = x < 240 ? 0.05f : -0.02f;
            phys.At(x, y)[3] = 0.001f * (y % 5);
        }
    WriteTexture(set.PhysField(), phys);
    phys = ReadTexture(set.PhysField());
    const float aspYX = 9.0f / 16.0f;
    set.InertiaLowPass(aspYX);
    const FloatImage out = ReadTexture(set.InertiaField());
    for (int y = 0; y < kH; y += 5)
        for (int x = 0; x < kW; x += 7) {
            float sum[2] = {0, 0};
            for (int t = 0; t < 9; ++t) {
                const float an = 2.39996f * t;
                const float r = t == 0 ? 0.0f : 0.04f * std::sqrt(t / 8.0f);
                const float u = std::clamp((x + 0.5f) / kW + std::cos(an) * r * aspYX, 0.0f, 1.0f);
                const float v = std::clamp((y + 0.5f) / kH + std::sin(an) * r, 0.0f, 1.0f);
                const Texel d = phys.Sample(u, v);
                sum[0] += (t == 0 ? 2 : 1) * d[2];
                sum[1] += (t == 0 ? 2 : 1) * d[3];
            }
            const Texel o = out.Get(x, y);
            ASSERT_NEAR(o[0], sum[0] / 10, 2e-4f) << x << ", " << y;
            ASSERT_NEAR(o[1], sum[1] / 10, 2e-4f) << x << ", " << y;
            ASSERT_EQ(o[2], 0.0f);
            ASSERT_EQ(o[3], 1.0f);
        }
}

}  // namespace
