// The debris drawing on real GL: pieces written straight into the state (and, where the
// picture they carry matters, a plain colour into the atlas), a frame step of zero length
// (so the simulation leaves them where they are), the picture read back from the host
// framebuffer and compared with values computed here from the drawing's formulas.
#include "debris_support.h"
#include "in_process.h"

#include <random>
#include <string>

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
    // Every tile of the current atlas one opaque colour, as if every piece had broken off
    // a plain area; the atlas pass carries untouched tiles into the copy the drawing reads.
    // Answers the colour as stored.
    RGBA FillAtlas(uint8_t r, uint8_t g, uint8_t b) {
        std::vector<uint8_t> bytes;
        for (int i = 0; i < debris::kAtlasWidth * debris::kAtlasHeight; ++i) bytes.insert(bytes.end(), {r, g, b, 255});
        glBindTexture(GL_TEXTURE_2D, pieces.AtlasTexture(pieces.Index()));
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, debris::kAtlasWidth, debris::kAtlasHeight, GL_RGBA, GL_UNSIGNED_BYTE,
                        bytes.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        return {r / 255.0f, g / 255.0f, b / 255.0f, 1.0f};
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

// The picture of one resting piece (no velocity, no flutter) over a transparent effect
// picture with every atlas texel the opaque colour `tile`, from the drawing's formulas, for
// the shapes whose drawing reaches beyond the piece's radius: 0 fragment (while it fades),
// 4 cloud, 5 point of light. Zero outside the piece's reach.
struct ReachingPiece {
    const Piece& p;
    const debris::DebrisMaterial& m;
    RGBA tile;
    float aspect, ptime;

    // Screen centre, radius on screen and reach, in frame heights.
    float Pf() const { return 2.0f / std::max(2.0f + p.z, 0.35f); }
    float CentreX() const { return aspect * 0.5f + (p.px * aspect - aspect * 0.5f) * Pf(); }
    float CentreY() const { return 0.5f + (p.py - 0.5f) * Pf(); }
    // The piece's radius at its largest (it grows by mExpand over its life) and the reach
    // that leaves room for what is drawn beyond it.
    float Extent() const { return p.size * Pf() * (1.0f + m.mExpand); }
    float Reach() const { return Extent() * 1.7f + m.mFlutA * 0.2f; }

    RGBA At(float u, float v) const {
        using dtest::Smoothstep;
        const float dx = u * aspect - CentreX(), dy = v - CentreY();
        if (dx * dx + dy * dy > Reach() * Reach() || p.life <= 0.0f) return {};
        const float life = p.life, ph = p.phase, age = (1.0f - life) * m.mLife;
        const float eb = 1.0f - Smoothstep(0.0f, 0.5f, life);
        const float r = p.size * Pf() * (1.0f + m.mExpand * (1.0f - life)) * (1.0f + 0.35f * eb);
        const float ct = std::cos(p.tilt), st = std::sin(p.tilt);
        const float fore = std::max(std::fabs(ct), 0.2f);
        const float ca = std::cos(p.angle), sa = std::sin(p.angle);
        const float lx = (ca * dx + sa * dy) / r, ly = (-sa * dx + ca * dy) / r;
        const float lfx = lx / fore, lfy = ly;
        const float l2 = lx * lx + ly * ly, lf2 = lfx * lfx + lfy * lfy;
        // Normal of the flat piece against the key light.
        const float nx = ca * st, ny = sa * st, nz = ct, nl = std::sqrt(nx * nx + ny * ny + nz * nz);
        const float dif = std::fabs((-0.4472f * nx + 0.6202f * ny + 0.6202f * nz) / nl);
        const float backside = ct < 0.0f ? 0.62f : 1.0f;
        const float straight[3] = {tile.r / tile.a, tile.g / tile.a, tile.b / tile.a};

        float cover = 0.0f, emissive = 0.0f, thickness = 0.0f;
        float c[4] = {tile.r, tile.g, tile.b, tile.a};
        if (m.mShape == 0) {
            const float th = std::fabs(lfx) + std::fabs(lfy) < 1e-20f ? 0.0f : std::atan2(lfy, lfx);
            const float rho = 0.72f + 0.14f * std::sin(3.0f * th + ph) + 0.08f * std::sin(5.0f * th + 1.7f * ph);
            const float R = std::sqrt(lf2);
            cover = 1.0f - Smoothstep(rho - 0.06f, rho, R);
            thickness = Smoothstep(rho - 0.12f - (1.0f - fore) * 0.25f, rho - 0.04f, R) * 0.35f;
        } else if (m.mShape == 4) {
            const float roll = age * (0.6f + 0.4f * dtest::Fract(ph));
            const float o1x = std::cos(ph + roll) * 0.45f, o1y = std::sin(ph + roll) * 0.45f;
            const float o2x = std::cos(1.7f * ph - roll) * 0.4f, o2y = std::sin(1.7f * ph - roll) * 0.4f;
            const auto sq = [](float a, float b) { return a * a + b * b; };
            cover = (std::exp(-l2 * 2.2f) + 0.7f * std::exp(-sq(lx - o1x, ly - o1y) * 3.0f) +
                  0.6f * std::exp(-sq(lx - o2x, ly - o2y) * 3.5f)) * 0.32f;
            for (int k = 0; k < 3; ++k) c[k] = straight[k];
            c[3] = 1.0f;
            emissive = m.mAdditive;
        } else if (m.mShape == 5) {
            const float tw = 0.55f + 0.45f * std::sin(ptime * (14.0f + 10.0f * dtest::Fract(ph)) + 5.0f * ph);
            const float star = std::exp(-std::fabs(lx) * 22.0f) * std::exp(-ly * ly * 1.5f) +
                               std::exp(-std::fabs(ly) * 22.0f) * std::exp(-lx * lx * 1.5f);
            cover = (std::exp(-l2 * 14.0f) + star * 0.5f) * (1.0f + (tw - 1.0f) * m.mTwinkle);
            for (int k = 0; k < 3; ++k) c[k] = (straight[k] + (1.0f - straight[k]) * 0.35f) * 1.6f;
            c[3] = 1.0f;
            emissive = 1.0f;
        } else {
            ADD_FAILURE() << "shape " << m.mShape << " is not evaluated here";
        }
        if (emissive < 0.5f) {
            // Lit: the picture around is transparent, so neither bounce light nor floor
            // bounce adds anything.
            for (int k = 0; k < 3; ++k) {
                const float albedo = c[3] > 0.001f ? c[k] / c[3] : 0.5f;
                float colour = albedo * (0.34f + 0.8f * dif) * backside;
                colour += (colour * 0.55f - colour) * thickness;
                c[k] = std::min(colour, 1.0f) * c[3];
            }
        }
        for (int k = 0; k < 3; ++k) c[k] *= 0.72f + 0.56f * dtest::Fract(ph * 3.17f);
        if (m.mShape == 4) cover /= (1.0f + m.mExpand * (1.0f - life)) * (1.0f + m.mExpand * (1.0f - life));
        if (m.mShape == 5) cover += 0.18f / (1.0f + l2 * 10.0f);
        const float blob = std::exp(-lf2 * 1.6f) * 0.85f;
        cover = (cover + (std::min(cover, blob) + blob * 0.35f - cover) * eb) * (1.0f - 0.85f * eb);
        cover *= 1.0f - std::min(std::fabs(p.z) * 0.35f, 0.6f) * 0.35f;
        if (p.z > 0.0f)
            for (int k = 0; k < 3; ++k) c[k] *= 1.0f - std::min(p.z * 0.18f, 0.45f);
        cover *= Smoothstep(0.0f, 0.3f, life);
        if (cover <= 0.001f) return {};
        // One piece alone: its layer over its glow, in front or behind alike, over nothing.
        float glow[3];
        for (int k = 0; k < 3; ++k) glow[k] = c[k] * cover * emissive;
        for (float& k : c) k *= (1.0f - emissive) * cover;
        const float glowA = std::clamp(std::max({glow[0], glow[1], glow[2]}), 0.0f, 1.0f);
        float o[4];
        for (int k = 0; k < 3; ++k) o[k] = c[k] + glow[k] * (1.0f - c[3]);
        o[3] = std::clamp(c[3] + glowA * (1.0f - c[3]), 0.0f, 1.0f);
        return {std::clamp(o[0], 0.0f, o[3]), std::clamp(o[1], 0.0f, o[3]), std::clamp(o[2], 0.0f, o[3]), o[3]};
    }
};

TEST_F(DebrisDrawing, PiecesAreDrawnOutToTheEdgeOfTheirReach) {
    ASSERT_NO_FATAL_FAILURE(Open(128, 72));
    const auto piece = [](float size, float life, float phase, float angle, float tilt) {
        Piece p = Resting(0.5f, 0.5f, size, 0.0f, life);
        p.phase = phase;
        p.angle = angle;
        p.tilt = tilt;
        return p;
    };
    const struct {
        const char* name;
        int material;  // option index
        Piece p;
    } cases[] = {
        {"light: star rays and halo", 8, piece(0.1f, 1.0f, 2.3f, 0.3f, 0.0f)},
        {"fading cloud", 7, piece(0.05f, 0.25f, 1.1f, 0.0f, 0.0f)},
        {"fading fragment", 2, piece(0.15f, 0.25f, 0.7f, 0.4f, 0.5f)},
    };
    const float aspect = Aspect();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const debris::DebrisMaterial& row = debris::kDebrisMaterials[c.material - 2];
        ASSERT_EQ(row.mFlutW, 0.0f);  // no flutter: the evaluation leaves the sway out
        ASSERT_EQ(row.mQuant, 0.0f);
        State state{};
        state[17] = c.p;
        const RGBA tile = FillAtlas(200, 130, 60);
        const Image out = Draw(state, Transparent(128, 72), c.material);
        const ReachingPiece expected{c.p, row, tile, aspect, pieces.Time()};
        // The part of the drawing that lies beyond the piece's own size: without it the test
        // would not look where the reach matters.
        const float inner = expected.Extent();
        int beyond = 0, differing = 0;
        float worst = 0.0f;
        std::string worstAt;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(width);
                const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(height);
                const RGBA e = expected.At(u, v), o = At(out, x, y);
                const float dist = std::hypot(u * aspect - expected.CentreX(), v - expected.CentreY());
                if (dist > inner && e.a >= 3.0f / 255) ++beyond;
                const float diff = std::max({std::fabs(o.r - e.r), std::fabs(o.g - e.g), std::fabs(o.b - e.b),
                                             std::fabs(o.a - e.a)});
                if (diff <= 2.0f / 255) continue;
                ++differing;
                if (diff > worst) {
                    worst = diff;
                    worstAt = std::to_string(x) + "," + std::to_string(y) + ": drawn alpha " + std::to_string(o.a) +
                              ", expected " + std::to_string(e.a) + " at " + std::to_string(dist / inner) +
                              " of the piece's size";
                }
            }
        }
        EXPECT_EQ(differing, 0) << "worst " << worst * 255 << "/255 at " << worstAt;
        EXPECT_GT(beyond, 40) << "visible pixels beyond the piece's size";
    }
}

}  // namespace
