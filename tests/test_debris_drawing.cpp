// The debris drawing on real GL: pieces written straight into the state, a frame step of
// zero length (so the simulation leaves them where they are), the picture read back from
// the host framebuffer and compared with values computed here from the drawing's formulas.
#include "debris_support.h"
#include "in_process.h"

#include <random>

using namespace qtest;
using dtest::Picture;
using dtest::Piece;
using dtest::RGBA;
using dtest::State;

namespace {

constexpr int kSandDust = 10;  // Material option with the grain shape: a soft lit disc

class DebrisDrawing : public ::testing::Test {
protected:
    void Open(int w, int h) {
        ASSERT_TRUE(EnsureGLContext());
        ASSERT_TRUE(quad.Create());
        std::string error;
        ASSERT_TRUE(host.Create(static_cast<uint32_t>(w), static_cast<uint32_t>(h), &error)) << error;
        ASSERT_TRUE(pieces.EnsureDebrisTargets(w, h));
        width = w;
        height = h;
        zeroField = std::make_unique<dtest::FloatTexture>(Picture::Make(1, 1, [](float, float) { return RGBA{}; }));
    }
    void TearDown() override {
        zeroField.reset();
        pieces.Clean();
        quad.Release();
    }

    // Draws the pieces over the effect picture fx; answers the host framebuffer.
    Image Draw(const State& state, const Picture& fx, int material, float dt = 0.0f) {
        dtest::FillRGBA8(pieces.Target()->GetTexture(), fx);
        dtest::WriteState(pieces, state);
        host.BindAndClear();
        debris::Settings settings;
        settings.material = material;
        settings.amount = 0.0f;  // nothing is born: only the written pieces are drawn
        const debris::FieldInputs fields{zeroField->Id(), zeroField->Id(), 0u, dt};
        const GLint viewport[4] = {0, 0, width, height};
        pieces.RunDebrisPasses(fields, settings, viewport, ffglex::FramebufferBindings::Current(), quad);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        return host.ReadBack();
    }
    // Pixel (x, y) counted from the bottom-left, as four 0..1 floats.
    RGBA At(const Image& image, int x, int y) const {
        const uint8_t* p = &image.pixels[(static_cast<size_t>(height - 1 - y) * width + x) * 4];
        return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
    }
    float Aspect() const { return static_cast<float>(width) / static_cast<float>(height); }

    ffglex::FullscreenQuad quad;
    HostFramebuffer host;
    debris::Pieces pieces;
    std::unique_ptr<dtest::FloatTexture> zeroField;
    int width = 0, height = 0;
};

Piece Resting(float x, float y, float size, float z, float life = 1.0f) {
    Piece p;
    p.px = x;
    p.py = y;
    p.size = size;
    p.z = z;
    p.life = life;
    p.L = 1.0f;
    return p;
}

Picture Transparent(int w, int h) {
    return Picture::Make(w, h, [](float, float) { return RGBA{}; });
}

TEST_F(DebrisDrawing, WithoutLivingPiecesTheOutputIsTheEffectPicture) {
    ASSERT_NO_FATAL_FAILURE(Open(48, 27));
    // Includes colour above alpha, which the output clamps to alpha.
    const Picture fx = Picture::Make(48, 27, [](float u, float v) {
        return RGBA{u, v, 0.8f * u * v, std::fabs(std::sin(7.0f * u + 3.0f * v))};
    });
    State state{};
    state[3] = Resting(0.5f, 0.04f, 0.03f, 0.0f, 0.0f);  // dead on the floor: casts no shadow
    state[9] = Resting(0.3f, 0.5f, 0.2f, -0.5f, 0.0f);
    for (int material = 1; material <= 11; ++material) {
        SCOPED_TRACE("material option " + std::to_string(material));
        const Image out = Draw(state, fx, material);
        const Picture stored = dtest::FillRGBA8(pieces.Target()->GetTexture(), fx);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const RGBA& f = stored.Texel(x, y);
                const RGBA o = At(out, x, y);
                const RGBA expected{std::min(f.r, f.a), std::min(f.g, f.a), std::min(f.b, f.a), f.a};
                ASSERT_NEAR(o.r, expected.r, 1.01f / 255) << x << "," << y;
                ASSERT_NEAR(o.g, expected.g, 1.01f / 255) << x << "," << y;
                ASSERT_NEAR(o.b, expected.b, 1.01f / 255) << x << "," << y;
                ASSERT_NEAR(o.a, expected.a, 1.01f / 255) << x << "," << y;
            }
        }
    }
}

TEST_F(DebrisDrawing, BehindTheSubjectHiddenInFrontOfItShown) {
    ASSERT_NO_FATAL_FAILURE(Open(48, 27));
    // Opaque red subject on the left half, nothing on the right.
    const Picture fx = Picture::Make(48, 27, [](float u, float) { return u < 0.5f ? RGBA{1, 0, 0, 1} : RGBA{}; });
    const int midY = 13;
    const struct {
        float x, z;
        bool coversSubject;
    } cases[] = {{0.25f, 0.0f, false}, {0.25f, -0.04f, false}, {0.25f, 2.0f, false}, {0.25f, -0.06f, true}, {0.25f, -1.0f, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE("z " + std::to_string(c.z));
        State state{};
        state[0] = Resting(c.x, 0.5f, 0.12f, c.z);
        state[1] = Resting(0.75f, 0.5f, 0.12f, c.z);  // over nothing: always seen
        const Image out = Draw(state, fx, kSandDust);
        // Where each piece's centre lands on screen: perspective pulls it towards the centre.
        const float pf = 2.0f / std::max(2.0f + c.z, 0.35f);
        const auto column = [&](float x) { return static_cast<int>((0.5f + (x - 0.5f) * pf) * static_cast<float>(width)); };
        const RGBA left = At(out, column(0.25f), midY), right = At(out, column(0.75f), midY);
        EXPECT_GT(right.a, 0.5f);
        if (c.coversSubject) {
            EXPECT_GT(left.g, 0.1f) << "the grey piece shows over the red subject";
            EXPECT_EQ(left.a, 1.0f);
        } else {
            EXPECT_EQ(left.r, 1.0f);
            EXPECT_EQ(left.g, 0.0f);
            EXPECT_EQ(left.b, 0.0f);
        }
    }
}

TEST_F(DebrisDrawing, OutputIsAlwaysValidPremultipliedColour) {
    ASSERT_NO_FATAL_FAILURE(Open(48, 27));
    std::mt19937 random(20261213u);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const Picture fx = Picture::Make(48, 27, [&](float, float) {
        return RGBA{unit(random), unit(random), unit(random), unit(random) < 0.3f ? 0.0f : unit(random)};
    });
    for (int material = 1; material <= 11; ++material) {
        SCOPED_TRACE("material option " + std::to_string(material));
        State state{};
        for (Piece& p : state) {
            p = Resting(unit(random) * 1.2f - 0.1f, unit(random) * 1.2f - 0.1f, 0.005f + 0.1f * unit(random),
                        -1.1f + 4.1f * unit(random), unit(random));
            p.vx = (unit(random) - 0.5f) * 6.0f;
            p.vy = (unit(random) - 0.5f) * 6.0f;
            p.angle = unit(random) * 20.0f;
            p.tilt = unit(random) * 20.0f;
            p.phase = unit(random) * 97.0f;
            p.g = unit(random) * 5.0f;
        }
        for (int frame = 0; frame < 3; ++frame) {
            const Image out = Draw(state, fx, material, 1.0f / 30.0f);
            for (size_t i = 0; i < out.pixels.size(); i += 4)
                for (int c = 0; c < 3; ++c)
                    ASSERT_LE(out.pixels[i + c], out.pixels[i + 3]) << "pixel " << i / 4 << " frame " << frame;
            state = dtest::ReadState(pieces);
        }
    }
}

TEST_F(DebrisDrawing, FloorShadowOnlyInTheBottomEightPercent) {
    ASSERT_NO_FATAL_FAILURE(Open(64, 36));
    // Pieces fading out (life 0.001) are no longer drawn but still cast their shadow.
    State state{};
    state[5] = Resting(0.5f, 0.06f, 0.15f, 0.0f, 0.001f);
    state[6] = Resting(0.2f, 0.5f, 0.03f, 0.0f, 0.001f);   // far above the floor: no shadow
    state[7] = Resting(0.8f, 0.04f, 0.03f, 0.0f, 0.0f);    // dead: no shadow
    const Image out = Draw(state, Transparent(64, 36), kSandDust);
    const float aspect = Aspect();
    int shaded = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(width);
            const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(height);
            float expected = 0.0f;
            if (v < 0.08f) {
                const Piece& p = state[5];
                const float pf = 2.0f / std::max(2.0f + p.z, 0.35f);
                const float cpx = aspect * 0.5f + (p.px * aspect - aspect * 0.5f) * pf;
                const float r0 = p.size * pf, h = p.py - 0.03f;
                const float sx = u * aspect - cpx, sy = (v - 0.03f) * 5.0f;
                expected = std::exp(-(sx * sx + sy * sy) / std::max(r0 * r0 * 2.0f, 0.000001f)) *
                           std::exp(-std::max(h, 0.0f) * 12.0f) * 0.5f;
            }
            const RGBA o = At(out, x, y);
            ASSERT_NEAR(o.a, expected, 1.5f / 255) << x << "," << y;
            ASSERT_EQ(o.r + o.g + o.b, 0.0f) << "a shadow is black";
            if (o.a > 0) {
                ++shaded;
                EXPECT_LT(v, 0.08f);
            }
        }
    }
    EXPECT_GT(shaded, 3);
}

TEST_F(DebrisDrawing, PerspectiveSizeAndDimmingInDepth) {
    ASSERT_NO_FATAL_FAILURE(Open(128, 72));
    const debris::DebrisMaterial& grain = debris::kDebrisMaterials[debris::kSandDust];
    ASSERT_EQ(grain.mExpand, 0.0f);
    const float aspect = Aspect();
    const float grey = 0.7f * (0.8f + 0.4f * dtest::H21(0.0f, 3.0f));  // shade of an empty tile, piece 0
    const float dif = 0.6202f;                                          // face-on to the key light
    const struct {
        float z, scale, dim;
    } cases[] = {{3.0f, 0.4f, 0.55f}, {-1.1f, 2.0f / 0.9f, 1.0f}, {0.0f, 1.0f, 1.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE("z " + std::to_string(c.z));
        State state{};
        state[0] = Resting(0.5f, 0.5f, 0.15f, c.z);
        const Image out = Draw(state, Transparent(128, 72), kSandDust);
        const float r = 0.15f * c.scale;
        const float focus = 1.0f - std::min(std::fabs(c.z) * 0.35f, 0.6f) * 0.35f;
        const float colour = grey * (0.34f + 0.8f * dif) * 0.72f * c.dim;
        float widest = 0.0f;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(width);
                const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(height);
                const float dist = std::hypot((u - 0.5f) * aspect, v - 0.5f) / r;
                const float m = (1.0f - dtest::Smoothstep(0.7f, 1.0f, dist)) * focus;
                const RGBA o = At(out, x, y);
                ASSERT_NEAR(o.a, m, 1.5f / 255) << x << "," << y;
                ASSERT_NEAR(o.g, colour * m, 1.5f / 255) << x << "," << y;
                if (o.a > 0) widest = std::max(widest, dist * r);
            }
        }
        // The drawn disc reaches out to the piece's radius on screen, size x perspective.
        EXPECT_NEAR(widest, r, 1.5f / static_cast<float>(height));
    }
}

}  // namespace
