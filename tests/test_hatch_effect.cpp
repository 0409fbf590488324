// The hatch drawing read back from real GL and compared with the drawing computed on the
// CPU from the effect's formulas: thresholds on the contrasted luminance, up to three
// layers of lines in P space, tinted paper and ink, the Mix blend and the input's alpha.
#include "test_support.h"

#include <GL/glew.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

using qtest::Plugin;

namespace {

struct HatchParams {
    float density = 90, angle = 45, hue = 0.6f, tint = 0.4f, contrast = 0.4f, mix = 1;
};

using Rgba = std::array<float, 4>;

float Smoothstep(float a, float b, float x) {
    const float t = std::clamp((x - a) / (b - a), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}
float Fract(float x) { return x - std::floor(x); }

// One layer of lines across the direction an (degrees), dens per picture height.
float LineCoverage(float px, float py, float an, float dens) {
    const float r = an * 3.14159265f / 180.0f;
    const float t = std::fabs(Fract((px * std::cos(r) + py * std::sin(r)) * dens) - 0.5f);
    return 1 - Smoothstep(0.1f, 0.18f, t);
}

std::array<float, 3> TintColour(float hue) {
    // HSV with saturation 0.4 and value 1.
    std::array<float, 3> c{};
    const float offsets[3] = {0, 2.0f / 3, 1.0f / 3};
    for (int i = 0; i < 3; ++i) {
        const float p = std::fabs(Fract(Fract(hue) + offsets[i]) * 6 - 3);
        c[i] = 1 + (std::clamp(p - 1, 0.0f, 1.0f) - 1) * 0.4f;
    }
    return c;
}

// The expected premultiplied output at pixel (x, y) (bottom-left origin) of a w x h frame
// whose input pixel there is `in` (premultiplied, 0..1).
Rgba ExpectedPixel(const Rgba& in, int x, int y, int w, int h, const HatchParams& p) {
    const float a = in[3];
    std::array<float, 3> s{0, 0, 0};
    if (a > 1e-4f)
        for (int i = 0; i < 3; ++i) s[i] = in[i] / a;
    const float lum = 0.299f * s[0] + 0.587f * s[1] + 0.114f * s[2];
    const float v = std::clamp((lum - 0.5f) * (1 + 2 * p.contrast) + 0.5f, 0.0f, 1.0f);
    const float fw = static_cast<float>(w), fh = static_cast<float>(h);
    const float px = (static_cast<float>(x) + 0.5f) / fw * (fw / fh), py = (static_cast<float>(y) + 0.5f) / fh;
    float ink = 0;
    if (v < 0.8f) ink = std::max(ink, LineCoverage(px, py, p.angle, p.density));
    if (v < 0.55f) ink = std::max(ink, LineCoverage(px, py, p.angle + 90, p.density));
    if (v < 0.32f) ink = std::max(ink, LineCoverage(px, py, p.angle + 45, p.density * 1.3f));
    if (v < 0.14f) ink = 1;
    const auto tc = TintColour(p.hue);
    Rgba out{};
    for (int i = 0; i < 3; ++i) {
        const float paper = 0.93f + (tc[i] * 0.95f - 0.93f) * p.tint * 0.5f;
        const float inkColour = 0.05f + (tc[i] * 0.25f - 0.05f) * p.tint;
        const float col = std::clamp(paper + (inkColour - paper) * ink, 0.0f, 1.0f);
        const float c = s[i] + (col - s[i]) * p.mix;  // the input's straight colour blended in
        out[i] = std::min(std::clamp(c * a, 0.0f, 1.0f), a);
    }
    out[3] = a;
    return out;
}

// Columns of grey levels straddling every threshold; rows of opaque, half and no alpha.
Image BandPicture(uint32_t w, uint32_t h) {
    static const int kLevels[] = {255, 215, 200, 145, 135, 86, 77, 40, 33, 10, 0, 120};
    Image image;
    image.width = w;
    image.height = h;
    image.pixels.resize(size_t{w} * h * 4);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = &image.pixels[(size_t{y} * w + x) * 4];
            const int level = kLevels[(x * 12) / w];
            p[0] = p[1] = p[2] = static_cast<uint8_t>(level);
            // Top rows (in the picture) opaque, then half, then transparent.
            p[3] = y < h / 2 ? 255 : (y < 3 * h / 4 ? 128 : 0);
        }
    return image;
}

class HatchEffect : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(qtest::EnsureGLContext()); }

    // Renders one frame of `picture` with the given parameters; top-first, premultiplied.
    // The analysis fields follow the viewport announced at instantiation, which is the
    // picture's size unless `announced` says otherwise.
    Image Render(const Image& picture, const HatchParams& p, ffgl::Viewport announced = {}) {
        std::string error;
        HostFramebuffer host;
        InputTexture input;
        EXPECT_TRUE(host.Create(picture.width, picture.height, &error)) << error;
        EXPECT_TRUE(input.Upload(picture, 0, 0, &error)) << error;
        host.BindAndClear();
        if (announced.width == 0) announced = ffgl::Viewport{0, 0, picture.width, picture.height};
        ffgl::InstanceID instance = Plugin().InstantiateGL(announced);
        EXPECT_NE(instance, nullptr);
        if (!instance) return Image();
        const float values[] = {p.density, p.angle, p.hue, p.tint, p.contrast, 0.0f, p.mix};
        for (uint32_t i = 0; i < 7; ++i) EXPECT_TRUE(Plugin().SetParameter(instance, i, values[i]));
        qtest::FrameRecord frame(input.Describe(), host.Fbo());
        EXPECT_TRUE(Plugin().ProcessOpenGL(instance, frame.record));
        Image out = host.ReadBack();
        EXPECT_TRUE(Plugin().DeinstantiateGL(instance));
        return out;
    }

    // Largest difference, in 8-bit steps, between the frame and the CPU drawing.
    static int WorstDifference(const Image& picture, const Image& out, const HatchParams& p) {
        const Image in = ToPremultiplied(picture);
        const int w = static_cast<int>(in.width), h = static_cast<int>(in.height);
        int worst = 0;
        for (int row = 0; row < h; ++row)
            for (int x = 0; x < w; ++x) {
                const size_t i = (static_cast<size_t>(row) * w + x) * 4;
                Rgba src{};
                for (int k = 0; k < 4; ++k) src[k] = in.pixels[i + k] / 255.0f;
                const Rgba expected = ExpectedPixel(src, x, h - 1 - row, w, h, p);
                for (int k = 0; k < 4; ++k)
                    worst = std::max(worst, std::abs(out.pixels[i + k] - static_cast<int>(std::lround(expected[k] * 255))));
            }
        return worst;
    }
};

TEST_F(HatchEffect, MatchesTheDrawingComputedOnTheCpu) {
    const Image picture = BandPicture(96, 64);
    const struct {
        const char* what;
        HatchParams p;
    } cases[] = {
        {"defaults", {}},
        {"angle 0", {90, 0, 0.6f, 0.4f, 0.4f, 1}},
        {"angle 90", {90, 90, 0.6f, 0.4f, 0.4f, 1}},
        {"dense, odd angle", {300, 133, 0.1f, 1.0f, 0.4f, 1}},
        {"sparse", {20, 10, 0.3f, 0.7f, 0.4f, 1}},
        {"contrast 0", {90, 45, 0.6f, 0.4f, 0.0f, 1}},
        {"contrast 1", {90, 45, 0.6f, 0.4f, 1.0f, 1}},
        {"tint 0", {90, 45, 0.6f, 0.0f, 0.4f, 1}},
        {"mix 0", {90, 45, 0.6f, 0.4f, 0.4f, 0}},
        {"mix 0.5", {90, 45, 0.6f, 0.4f, 0.4f, 0.5f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Image out = Render(picture, c.p);
        ASSERT_FALSE(out.Empty());
        EXPECT_LE(WorstDifference(picture, out, c.p), 2);
    }
}

TEST_F(HatchEffect, LayersFollowTheThresholdsStrictly) {
    // One opaque grey per frame, Contrast 0 so that v is the luminance itself. Paper shows
    // where no layer inks; counting distinct ink levels along a row tells the layers apart.
    const struct {
        int level;
        bool anyInk, solid;
    } cases[] = {
        {206, false, false},  // v = 0.808: paper only
        {202, true, false},   // v = 0.792: one layer
        {36, true, false},    // v = 0.141: three layers, not yet solid
        {35, true, true},     // v = 0.137: solid ink
    };
    // Lines 5 pixels apart across the rows: every fifth row centre lies on a line centre.
    const HatchParams p{72, 90, 0.6f, 0.0f, 0.0f, 1};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        Image picture = BandPicture(32, 360);
        for (size_t i = 0; i < picture.pixels.size(); i += 4) {
            picture.pixels[i] = picture.pixels[i + 1] = picture.pixels[i + 2] = static_cast<uint8_t>(c.level);
            picture.pixels[i + 3] = 255;
        }
        const Image out = Render(picture, p);
        ASSERT_FALSE(out.Empty());
        int darkest = 255, lightest = 0;
        for (size_t i = 0; i < out.pixels.size(); i += 4) {
            darkest = std::min<int>(darkest, out.pixels[i]);
            lightest = std::max<int>(lightest, out.pixels[i]);
        }
        EXPECT_EQ(lightest, c.solid ? 13 : 237);     // paper 0.93 shows unless solid
        EXPECT_EQ(darkest, c.anyInk ? 13 : 237);      // ink 0.05 shows at line centres
        EXPECT_LE(WorstDifference(picture, out, p), 2);
    }
}

TEST_F(HatchEffect, LinesRunAcrossTheAngleAtTheDensity) {
    // Density 90 at 1080 rows: lines 12 pixels apart; Angle 90 gives horizontal lines.
    Image picture = BandPicture(16, 1080);
    for (size_t i = 0; i < picture.pixels.size(); i += 4) {
        picture.pixels[i] = picture.pixels[i + 1] = picture.pixels[i + 2] = 170;  // one layer
        picture.pixels[i + 3] = 255;
    }
    const HatchParams horizontal{90, 90, 0.6f, 0.0f, 0.0f, 1};
    // Horizontal lines depend on the height alone. A 16-pixel-wide strip would make a
    // 480 x 32400 field; announcing a 16:9 viewport keeps the fields small and the test quick.
    const Image out = Render(picture, horizontal, ffgl::Viewport{0, 0, 1920, 1080});
    ASSERT_FALSE(out.Empty());
    const auto at = [&](uint32_t x, uint32_t row) { return out.pixels[(size_t{row} * out.width + x) * 4]; };
    int fullyInkedRows = 0;
    for (uint32_t row = 0; row + 12 < out.height; ++row) {
        for (uint32_t x = 1; x < out.width; ++x) ASSERT_EQ(at(x, row), at(0, row)) << "row " << row;
        ASSERT_NEAR(at(0, row), at(0, row + 12), 1) << "row " << row;
        fullyInkedRows += at(0, row) == 13 ? 1 : 0;
    }
    // Lines are inked within 0.1 of a 12-pixel period of their centre: 2 or 3 rows each.
    EXPECT_GE(fullyInkedRows, 89 * 2);
    EXPECT_LE(fullyInkedRows, 90 * 3);

    // Angle 0 turns the same lines vertical: every row is the same.
    Image wide = BandPicture(360, 16);
    for (size_t i = 0; i < wide.pixels.size(); i += 4) {
        wide.pixels[i] = wide.pixels[i + 1] = wide.pixels[i + 2] = 170;
        wide.pixels[i + 3] = 255;
    }
    const Image vertical = Render(wide, HatchParams{90, 0, 0.6f, 0.0f, 0.0f, 1});
    ASSERT_FALSE(vertical.Empty());
    for (uint32_t row = 1; row < vertical.height; ++row)
        for (uint32_t x = 0; x < vertical.width; ++x)
            ASSERT_EQ(vertical.pixels[(size_t{row} * vertical.width + x) * 4], vertical.pixels[x * 4]);
    EXPECT_LE(WorstDifference(wide, vertical, HatchParams{90, 0, 0.6f, 0.0f, 0.0f, 1}), 2);
}

TEST_F(HatchEffect, HueWrapsAndTintZeroIsGrey) {
    const Image picture = BandPicture(48, 32);
    const Image hue0 = Render(picture, HatchParams{90, 45, 0.0f, 0.8f, 0.4f, 1});
    const Image hue1 = Render(picture, HatchParams{90, 45, 1.0f, 0.8f, 0.4f, 1});
    EXPECT_EQ(qtest::MaxChannelDifference(hue0, hue1), 0);

    const Image greyA = Render(picture, HatchParams{90, 45, 0.2f, 0.0f, 0.4f, 1});
    const Image greyB = Render(picture, HatchParams{90, 45, 0.7f, 0.0f, 0.4f, 1});
    EXPECT_EQ(qtest::MaxChannelDifference(greyA, greyB), 0);
    for (size_t i = 0; i < greyA.pixels.size(); i += 4) {
        EXPECT_EQ(greyA.pixels[i], greyA.pixels[i + 1]);
        EXPECT_EQ(greyA.pixels[i + 1], greyA.pixels[i + 2]);
    }
}

TEST_F(HatchEffect, MixZeroGivesTheInputAndTransparencyStays) {
    const Image picture = BandPicture(48, 32);
    const Image out = Render(picture, HatchParams{90, 45, 0.6f, 0.4f, 0.4f, 0.0f});
    EXPECT_LE(qtest::MaxChannelDifference(out, ToPremultiplied(picture)), 1);

    const Image drawn = Render(picture, HatchParams{});
    for (uint32_t row = 3 * 32 / 4; row < 32; ++row)
        for (uint32_t x = 0; x < 48; ++x)
            for (int k = 0; k < 4; ++k) ASSERT_EQ(drawn.pixels[(size_t{row} * 48 + x) * 4 + k], 0);
}

}  // namespace
