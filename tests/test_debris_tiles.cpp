// The debris drawing that visits only the pieces listed for each screen tile, on real GL,
// against the drawing that visits every piece for every pixel: the same pictures, bit for
// bit, read back from a float host framebuffer; and against the drawing as it was before
// the tiles were drawn one quad each, to float rounding. Fixtures stress the lists (the floor
// shadow, a piece on a tile edge, a piece larger than a tile, near and far pieces, all 96
// pieces in one tile) with every material; a seeded run varies states, materials, frame
// steps, viewports and tile sizes; both run with the tiles drawn as points where they
// fit and as quads only; a moving-subject clip goes through plugMain with every
// material and checks the host's GL state after every call. The lists themselves are
// compared with the reach computed here, and with the pixels each piece alone changes.
#include "debris/test_seams.h"
#include "debris_support.h"
#include "hostkit/gl_state_check.h"
#include "in_process.h"
#include "media/moving_subject.h"
#include "test_support.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

using namespace qtest;
using dtest::Picture;
using dtest::Piece;
using dtest::RGBA;
using dtest::State;
using debris::testing::Drawing;

namespace {

constexpr uint32_t kDebris = 12, kMaterial = 15;
constexpr int kFirstMaterialOption = 2;  // "Fragment"; the ten rows follow in table order

// Exact equality of two read-backs, bit for bit; names the first difference.
::testing::AssertionResult SameBits(const std::vector<float>& tiled, const std::vector<float>& reference, int width) {
    if (tiled.size() != reference.size()) return ::testing::AssertionFailure() << "sizes differ";
    size_t differing = 0, first = 0;
    for (size_t i = 0; i < tiled.size(); ++i) {
        if (std::memcmp(&tiled[i], &reference[i], sizeof(float)) == 0) continue;
        if (differing++ == 0) first = i;
    }
    if (differing == 0) return ::testing::AssertionSuccess();
    const size_t pixel = first / 4;
    return ::testing::AssertionFailure() << differing << " values differ; first at pixel (" << pixel % width << ", "
                                         << pixel / width << ") channel " << first % 4 << ": tiled " << tiled[first]
                                         << ", all pieces " << reference[first];
}

// The layered drawing's half-float accumulations round between steps where the loop
// keeps full floats: every channel within one 8-bit step of the loop.
constexpr float kOneStep = 1.0f / 255.0f;

::testing::AssertionResult WithinAStep(const std::vector<float>& layered, const std::vector<float>& reference, int width) {
    if (layered.size() != reference.size()) return ::testing::AssertionFailure() << "sizes differ";
    for (size_t i = 0; i < layered.size(); ++i) {
        if (std::fabs(layered[i] - reference[i]) <= kOneStep) continue;
        const size_t pixel = i / 4;
        return ::testing::AssertionFailure() << "pixel (" << pixel % width << ", " << pixel / width << ") channel "
                                             << i % 4 << ": layered " << layered[i] << ", all pieces " << reference[i];
    }
    return ::testing::AssertionSuccess();
}

float LargestDifference(const std::vector<float>& a, const std::vector<float>& b) {
    float worst = 0.0f;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) worst = std::max(worst, std::fabs(a[i] - b[i]));
    return worst;
}

Piece Flying(float x, float y, float size, float z, float life = 0.8f) {
    Piece p;
    p.px = x;
    p.py = y;
    p.vx = 0.3f;
    p.vy = -0.2f;
    p.life = life;
    p.size = size;
    p.phase = 7.3f + 11.0f * x;
    p.L = 1.0f;
    p.z = z;
    p.angle = 0.6f;
    p.tilt = 0.4f;
    return p;
}

// A picture with a transparent margin and an opaque middle, premultiplied.
Picture Scene(int w, int h) {
    return Picture::Make(w, h, [](float u, float v) {
        const float a = (u > 0.3f && u < 0.7f && v > 0.2f) ? 1.0f : 0.0f;
        return RGBA{(0.2f + 0.6f * u) * a, 0.5f * v * a, 0.4f * a, a};
    });
}

// Draws the same state and picture through two piece systems: one drawing from the tile
// lists, one visiting every piece. They advance alike, so each frame sees the same state.
class DebrisTiles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(EnsureGLContext());
        ASSERT_TRUE(quad.Create());
        zeroField = std::make_unique<dtest::FloatTexture>(Picture::Make(1, 1, [](float, float) { return RGBA{}; }));
    }
    void TearDown() override {
        debris::testing::drawing = Drawing::kTiled;
        debris::testing::tileShift = 0;
        debris::testing::largestPoint = -1.0f;
        debris::testing::failTargetAfter = -1;
        zeroField.reset();
        host.reset();
        tiled.Clean();
        reference.Clean();
        quad.Release();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }

    // The host framebuffer is the viewport plus a margin; the viewport starts at (x, y).
    void Open(int x, int y, int w, int h) {
        host = std::make_unique<FloatHostFramebuffer>(x + w + 3, y + h + 2);
        viewport[0] = x;
        viewport[1] = y;
        viewport[2] = w;
        viewport[3] = h;
        ASSERT_TRUE(tiled.EnsureDebrisTargets(w, h));
        ASSERT_TRUE(reference.EnsureDebrisTargets(w, h));
        // Pieces that take their colour from their picture need one to show.
        const Picture atlas = Picture::Make(debris::kAtlasWidth, debris::kAtlasHeight, [](float u, float v) {
            const float a = 0.6f + 0.4f * std::fabs(std::sin(u * 40.0f));
            return RGBA{u * a, (1.0f - v) * a, 0.5f * a, a};
        });
        for (debris::Pieces* pieces : {&tiled, &reference})
            for (int copy = 0; copy < 2; ++copy) dtest::FillRGBA8(pieces->AtlasTexture(copy), atlas);
    }

    std::vector<float> Draw(debris::Pieces& pieces, Drawing drawing, const State& state, const Picture& fx, int material,
                            float dt, debris::PictureColour picture = debris::PictureColour::kAny) {
        debris::testing::drawing = drawing;
        storedFx = dtest::FillRGBA8(pieces.Target()->GetTexture(), fx);
        dtest::WriteState(pieces, state);
        host->BindAndClear();
        glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
        debris::Settings settings;
        settings.material = material;
        settings.amount = 0.0f;  // nothing is born: only the written pieces are drawn
        const debris::FieldInputs fields{zeroField->Id(), zeroField->Id(), 0u, dt};
        pieces.RunDebrisPasses(fields, settings, viewport, ffglex::FramebufferBindings::Current(), quad, picture);
        debris::testing::drawing = Drawing::kTiled;
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        return host->ReadBack();
    }

    // Both drawings of one frame, side by side: the two systems stay in step.
    struct Pair {
        std::vector<float> tiled, reference;
    };
    // `drawing` by the first system (the tiled one unless told), the loop by the second.
    Pair DrawBoth(const State& state, const Picture& fx, int material, float dt, Drawing drawing = Drawing::kTiled) {
        Pair pair;
        pair.tiled = Draw(tiled, drawing, state, fx, material, dt);
        pair.reference = Draw(reference, Drawing::kAllPieces, state, fx, material, dt);
        return pair;
    }
    // The tiled drawing bit for bit, the layered one within a step of the loop.
    ::testing::AssertionResult Compare(const State& state, const Picture& fx, int material, float dt,
                                       Drawing drawing = Drawing::kTiled) {
        const Pair pair = DrawBoth(state, fx, material, dt, drawing);
        return drawing == Drawing::kLayered ? WithinAStep(pair.tiled, pair.reference, host->width)
                                            : SameBits(pair.tiled, pair.reference, host->width);
    }

    // Whether pieces show in a drawing: some pixel of the viewport is not the picture.
    bool PiecesShow(const std::vector<float>& out) const {
        for (int y = 0; y < viewport[3]; ++y)
            for (int x = 0; x < viewport[2]; ++x) {
                const float* p = &out[(static_cast<size_t>(y + viewport[1]) * host->width + x + viewport[0]) * 4];
                const RGBA& f = storedFx.Texel(x, y);
                if (std::fabs(p[0] - f.r) + std::fabs(p[1] - f.g) + std::fabs(p[2] - f.b) + std::fabs(p[3] - f.a) > 0.01f)
                    return true;
            }
        return false;
    }

    // The tile lists the last tiled drawing made, one 96-bit set per tile.
    std::vector<uint32_t> TileWords(int* columns, int* rows) const {
        glBindTexture(GL_TEXTURE_2D, tiled.TileTexture());
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, columns);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, rows);
        std::vector<uint32_t> words(static_cast<size_t>(*columns) * *rows * 4);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA_INTEGER, GL_UNSIGNED_INT, words.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        return words;
    }

    ffglex::FullscreenQuad quad;
    std::unique_ptr<FloatHostFramebuffer> host;
    debris::Pieces tiled, reference;
    std::unique_ptr<dtest::FloatTexture> zeroField;
    GLint viewport[4] = {0, 0, 0, 0};
    Picture storedFx;  // the picture the last drawing was given, as stored
};

struct Fixture {
    const char* name;
    int x, y, w, h;  // viewport in the host framebuffer
    std::function<State(int w, int h)> pieces;
};

// Low pieces whose shapes stay above the bottom tile row but whose shadows reach it.
State LowPieces(int, int) {
    State s{};
    for (int i = 0; i < 6; ++i) {
        const float k = static_cast<float>(i);
        s[i * 9] = Flying(0.1f + 0.15f * k, 0.2f + 0.01f * k, 0.006f, 0.0f);
    }
    s[70] = Flying(0.5f, 0.05f, 0.01f, 0.5f);
    return s;
}

const Fixture kFixtures[] = {
    {"floor shadow", 0, 0, 160, 90, LowPieces},
    // Centres exactly on the corners and edges between 16-pixel tiles, at rest and in depth 0.
    {"piece on a tile edge", 0, 0, 96, 64,
     [](int w, int h) {
         State s{};
         const float xs[] = {16, 32, 48, 64}, ys[] = {16, 32, 48};
         int i = 0;
         for (float y : ys)
             for (float x : xs) {
                 Piece p = Flying(x / static_cast<float>(w), y / static_cast<float>(h), 0.02f, 0.0f);
                 p.vx = p.vy = 0.0f;
                 s[i] = p;
                 i += 7;
             }
         return s;
     }},
    {"piece larger than a tile", 3, 5, 90, 50,
     [](int, int) {
         State s{};
         s[5] = Flying(0.2f, 0.55f, 0.28f, 0.2f);
         s[40] = Flying(0.8f, 0.3f, 0.12f, -0.3f);
         return s;
     }},
    {"near and far pieces", 1, 2, 96, 54,
     [](int, int) {
         State s{};
         s[3] = Flying(0.3f, 0.5f, 0.05f, -1.1f);
         s[50] = Flying(0.7f, 0.6f, 0.05f, 3.0f);
         s[95] = Flying(0.55f, 0.35f, 0.03f, -1.1f, 0.3f);
         return s;
     }},
    // Every piece inside the tile whose window pixels are 32..47 x 16..31.
    {"all 96 pieces in one tile", 0, 0, 96, 54,
     [](int w, int h) {
         State s{};
         for (int i = 0; i < debris::kPieceCount; ++i) {
             const float x = 33.0f + static_cast<float>(i % 12) * 1.2f, y = 17.0f + static_cast<float>(i / 12) * 1.7f;
             s[i] = Flying(x / static_cast<float>(w), y / static_cast<float>(h), 0.003f,
                           0.1f * static_cast<float>(i % 3) - 0.1f, 0.2f + 0.008f * static_cast<float>(i));
         }
         return s;
     }},
    // On a frame this tall the floor band (8 %) spans two tile rows and the shadows lie
    // along the second, above pieces that reach neither.
    {"floor shadow on a tall frame", 0, 0, 48, 560, LowPieces},
};

TEST_F(DebrisTiles, FixturesDrawBitIdenticalToTheAllPiecesLoop) {
    // Fixture k with Fragment and the rows k and k + 5: every material in some fixture;
    // the two floor-shadow fixtures (0 and 5) with rows 0 and 5. Then every fixture with
    // Fragment and the tiles drawn as quads only, as where GL cannot draw points that large.
    for (float largestPoint : {-1.0f, 0.0f}) {
        SCOPED_TRACE(largestPoint < 0.0f ? "points where they fit" : "quads only");
        debris::testing::largestPoint = largestPoint;
        for (int k = 0; k < static_cast<int>(std::size(kFixtures)); ++k) {
            const Fixture& fixture = kFixtures[k];
            SCOPED_TRACE(fixture.name);
            Open(fixture.x, fixture.y, fixture.w, fixture.h);
            const State state = fixture.pieces(fixture.w, fixture.h);
            const Picture fx = Scene(fixture.w, fixture.h);
            std::vector<int> rows = k % 5 == 0 ? std::vector<int>{0, 5} : std::vector<int>{0, k, k + 5};
            if (largestPoint == 0.0f) rows = {0};
            for (int row : rows) {
                SCOPED_TRACE("material row " + std::to_string(row));
                const int material = kFirstMaterialOption + row;
                const Pair drawn = DrawBoth(state, fx, material, 1.0f / 60.0f);
                EXPECT_TRUE(SameBits(drawn.tiled, drawn.reference, host->width));
                EXPECT_TRUE(PiecesShow(drawn.reference));
            }
        }
    }
}

// The tiled drawing bit for bit, and the layered drawing within a step, of the loop.
TEST_F(DebrisTiles, SeededRunDrawsBitIdenticalToTheAllPiecesLoop) {
    for (Drawing drawing : {Drawing::kTiled, Drawing::kLayered}) {
        SCOPED_TRACE(drawing == Drawing::kLayered ? "layered" : "tiled");
        std::mt19937 random(4099u);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        const int sizes[][2] = {{48, 27}, {64, 36}, {40, 30}, {17, 23}, {37, 61}, {16, 16}};
        const float steps[] = {0.0f, 1.0f / 60.0f, 1.0f / 30.0f, 0.1f};
        const int shifts[] = {0, 2, 3, 5};
        for (int run = 0; run < 16; ++run) {
            SCOPED_TRACE("run " + std::to_string(run));
            const int* size = sizes[random() % std::size(sizes)];
            Open(static_cast<int>(random() % 9), static_cast<int>(random() % 9), size[0], size[1]);
            debris::testing::tileShift = shifts[random() % std::size(shifts)];
            debris::testing::largestPoint = run % 4 == 0 ? 0.0f : -1.0f;
            State state{};
            for (Piece& p : state) {
                if (unit(random) < 0.4f) continue;
                p.px = -0.1f + 1.2f * unit(random);
                p.py = unit(random) < 0.3f ? 0.3f * unit(random) : unit(random);
                p.vx = (unit(random) - 0.5f) * 4.0f;
                p.vy = (unit(random) - 0.5f) * 4.0f;
                p.life = unit(random) < 0.1f ? 0.0005f : unit(random);
                p.g = (unit(random) - 0.2f) * 6.0f;
                p.angle = unit(random) * 6.0f;
                p.spin = (unit(random) - 0.5f) * 20.0f;
                p.size = 0.002f + 0.09f * unit(random);
                p.phase = unit(random) * 97.0f;
                p.L = 0.6f + 0.8f * unit(random);
                p.z = -1.1f + 4.1f * unit(random);
                p.vz = (unit(random) - 0.5f) * 4.0f;
                p.tilt = unit(random) * 6.0f;
                p.tiltSpeed = (unit(random) - 0.5f) * 8.0f;
            }
            const Picture fx = Scene(size[0], size[1]);
            const int material = kFirstMaterialOption + static_cast<int>(random() % debris::kDebrisMaterialCount);
            EXPECT_TRUE(Compare(state, fx, material, steps[random() % std::size(steps)], drawing)) << "material " << material;
        }
    }
}

// Pieces over one another in front of the picture and behind it, in alternating order,
// and low pieces whose floor shadows overlap: where the layered drawing's blending and
// half-float accumulations could part from the loop.
State OverlappingPieces(int, int) {
    State s{};
    for (int k = 0; k < 8; ++k) {
        const float f = static_cast<float>(k);
        s[10 + k * 9] = Flying(0.42f + 0.02f * f, 0.5f + 0.015f * f, 0.09f, k % 2 == 0 ? 0.4f : -0.6f, 0.35f + 0.08f * f);
    }
    s[3] = Flying(0.3f, 0.06f, 0.03f, 0.0f);
    s[4] = Flying(0.33f, 0.08f, 0.04f, -0.3f);
    s[95] = Flying(0.31f, 0.1f, 0.05f, 0.6f, 0.5f);
    return s;
}

// The layered drawing against the loop, every fixture with every material (the
// overlapping pieces too, glows and partly additive clouds among them), the listed tiles
// as points where they fit and as quads only: within a step everywhere.
TEST_F(DebrisTiles, LayeredDrawingMatchesTheAllPiecesLoopWithinAStep) {
    std::vector<Fixture> fixtures(std::begin(kFixtures), std::end(kFixtures));
    fixtures.push_back({"pieces over one another in front and behind", 2, 3, 120, 68, OverlappingPieces});
    float worst = 0.0f;
    for (float largestPoint : {-1.0f, 0.0f}) {
        SCOPED_TRACE(largestPoint < 0.0f ? "points where they fit" : "quads only");
        debris::testing::largestPoint = largestPoint;
        for (const Fixture& fixture : fixtures) {
            SCOPED_TRACE(fixture.name);
            Open(fixture.x, fixture.y, fixture.w, fixture.h);
            const State state = fixture.pieces(fixture.w, fixture.h);
            const Picture fx = Scene(fixture.w, fixture.h);
            const std::vector<int> rows = largestPoint < 0.0f ? std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}
                                                              : std::vector<int>{debris::kFragment, debris::kGasFire,
                                                                                 debris::kSparks};
            for (int row : rows) {
                SCOPED_TRACE("material row " + std::to_string(row));
                const Pair drawn = DrawBoth(state, fx, kFirstMaterialOption + row, 1.0f / 60.0f, Drawing::kLayered);
                EXPECT_NE(tiled.LayerTexture(0), 0u) << "the layered drawing was not drawn";
                EXPECT_TRUE(PiecesShow(drawn.reference));
                EXPECT_TRUE(WithinAStep(drawn.tiled, drawn.reference, host->width));
                worst = std::max(worst, LargestDifference(drawn.tiled, drawn.reference));
            }
        }
    }
    std::printf("largest difference of the layered drawing from the loop: %g\n", static_cast<double>(worst));
}

// The drawing as it ships (the listed tiles' points and quads, the picture alone where no
// piece is listed, uv from the pixel's window position) against the drawing as it was
// (one quad over the viewport, the uv it interpolates, every pixel visiting every piece): float rounding
// apart, the same pictures, for every fixture with every material and a seeded run.
TEST_F(DebrisTiles, DrawsTheFullScreenDrawingsPicturesToRounding) {
    float worst = 0.0f;
    const auto compare = [&](const State& state, const Picture& fx, int material, float dt) {
        const std::vector<float> shipped = Draw(tiled, Drawing::kTiled, state, fx, material, dt);
        const std::vector<float> before = Draw(reference, Drawing::kAllPiecesInterpolatedUV, state, fx, material, dt);
        EXPECT_TRUE(PiecesShow(before));
        for (size_t i = 0; i < shipped.size(); ++i) worst = std::max(worst, std::fabs(shipped[i] - before[i]));
    };
    for (const Fixture& fixture : kFixtures) {
        SCOPED_TRACE(fixture.name);
        Open(fixture.x, fixture.y, fixture.w, fixture.h);
        const State state = fixture.pieces(fixture.w, fixture.h);
        for (int row = 0; row < debris::kDebrisMaterialCount; ++row) {
            SCOPED_TRACE("material row " + std::to_string(row));
            compare(state, Scene(fixture.w, fixture.h), kFirstMaterialOption + row, 1.0f / 60.0f);
        }
    }
    std::mt19937 random(7793u);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int run = 0; run < 6; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        Open(static_cast<int>(random() % 5), static_cast<int>(random() % 5), 48 + static_cast<int>(random() % 20), 27);
        State state{};
        for (int i = 0; i < debris::kPieceCount; i += 2)
            state[i] = Flying(unit(random), unit(random), 0.005f + 0.06f * unit(random), -1.1f + 4.1f * unit(random),
                              0.05f + 0.95f * unit(random));
        compare(state, Scene(viewport[2], viewport[3]), kFirstMaterialOption + static_cast<int>(random() % 10),
                1.0f / 30.0f);
    }
    std::printf("largest difference from the full-screen drawing: %g\n", static_cast<double>(worst));
    EXPECT_LE(worst, 1.0f / 255.0f);
}

// The shape fixed at compile time lets the compiler fold and fuse the arithmetic in
// another way than the uniform does: the pictures agree to float rounding.
TEST_F(DebrisTiles, FixedShapeMatchesTheShapeUniformToRounding) {
    std::mt19937 random(127u);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    Open(2, 1, 64, 36);
    const Picture fx = Scene(64, 36);
    float worst = 0.0f;
    for (int row = 0; row < debris::kDebrisMaterialCount; ++row) {
        SCOPED_TRACE("material row " + std::to_string(row));
        State state{};
        for (int i = 0; i < debris::kPieceCount; i += 3)
            state[i] = Flying(unit(random), unit(random), 0.01f + 0.05f * unit(random), -1.1f + 4.1f * unit(random),
                              0.05f + 0.95f * unit(random));
        const std::vector<float> fixed = Draw(tiled, Drawing::kTiled, state, fx, kFirstMaterialOption + row, 1.0f / 60.0f);
        const std::vector<float> uniform =
            Draw(reference, Drawing::kAllPiecesShapeUniform, state, fx, kFirstMaterialOption + row, 1.0f / 60.0f);
        EXPECT_TRUE(PiecesShow(uniform));
        for (size_t i = 0; i < fixed.size(); ++i) worst = std::max(worst, std::fabs(fixed[i] - uniform[i]));
    }
    std::printf("largest difference between the fixed shape and the shape uniform: %g\n", static_cast<double>(worst));
    EXPECT_LE(worst, 1e-5f);
}

// The lists against the reach computed here: a piece is never listed where the drawing's
// reach test would skip it, nor, in its healthy half of life, beyond its drawn radius
// (stretched by its blur) where that test would not; a dead piece never is; a low piece
// is listed in the floor band's tiles where its shadow is clearly stronger than the
// faintest drawn (1/1024), and only there.
TEST_F(DebrisTiles, ListsHoldThePiecesInReachAndTheFloorShadows) {
    const int w = 160, h = 96;
    Open(0, 0, w, h);
    State state{};
    state[2] = Flying(0.2f, 0.7f, 0.02f, 0.0f);
    state[33] = Flying(0.6f, 0.5f, 0.1f, 1.5f);
    state[50] = Flying(0.3f, 0.4f, 0.2f, 0.0f);  // large: its reach spans many tiles
    state[64] = Flying(0.7f, 0.15f, 0.02f, -0.3f);  // low: shadows the floor band beneath it
    state[95] = Flying(0.4f, 0.4f, 0.05f, 0.0f, 0.0f);  // dead
    const int material = kFirstMaterialOption + debris::kFragment;
    const debris::DebrisMaterial& row = debris::kDebrisMaterials[debris::kFragment];
    const float dt = 1.0f / 60.0f;
    Draw(tiled, Drawing::kTiled, state, Scene(w, h), material, dt);
    const State drawn = dtest::ReadState(tiled);  // the state after the frame's step
    int columns = 0, rows = 0;
    const std::vector<uint32_t> words = TileWords(&columns, &rows);
    const int tile = 1 << debris::kTileShift;
    ASSERT_EQ(columns, (w + tile - 1) / tile);
    ASSERT_EQ(rows, (h + tile - 1) / tile);

    const double aspect = static_cast<double>(w) / h;
    int unlisted = 0, beyondDrawn = 0, shadowed = 0, tooFaint = 0;
    for (int ty = 0; ty < rows; ++ty)
        for (int tx = 0; tx < columns; ++tx) {
            const double u0 = static_cast<double>(tx * tile) / w, u1 = std::min(1.0, static_cast<double>((tx + 1) * tile) / w);
            const double v0 = static_cast<double>(ty * tile) / h, v1 = std::min(1.0, static_cast<double>((ty + 1) * tile) / h);
            for (int i = 0; i < debris::kPieceCount; ++i) {
                const bool bit = (words[(static_cast<size_t>(ty) * columns + tx) * 4 + i / 32] >> (i % 32)) & 1u;
                const Piece& p = drawn[i];
                if (p.life <= 0.0f) {
                    EXPECT_FALSE(bit) << "dead piece " << i << " in tile " << tx << ", " << ty;
                    continue;
                }
                const double pf = 2.0 / std::max(2.0 + p.z, 0.35);
                const double cx = aspect * 0.5 + (p.px * aspect - aspect * 0.5) * pf, cy = 0.5 + (p.py - 0.5) * pf;
                const double sp = std::hypot(p.vx * aspect * pf, p.vy * pf);
                const double ext = p.size * pf * (1 + row.mStretch * sp * 8) * (1 + row.mExpand) * 1.7 +
                                   row.mFlutA * 0.2 + sp * dt * 1.5;
                const double gx = cx - std::clamp(cx, u0 * aspect, u1 * aspect), gy = cy - std::clamp(cy, v0, v1);
                const double gap = std::hypot(gx, gy);
                // The strongest shadow in the tile: at its point nearest the piece's
                // shadow centre, in the shadow's own measure (y squeezed fivefold).
                const double height = p.py - 0.03, r0 = p.size * pf;
                const double sx = cx - std::clamp(cx, u0 * aspect, u1 * aspect),
                             sy = (0.03 - std::clamp(0.03, v0, v1)) * 5.0;
                const double shade = v0 < 0.08 && height < 0.2 ? std::exp(-(sx * sx + sy * sy) / std::max(r0 * r0 * 2.0, 1e-6)) *
                                                                std::exp(-std::max(height, 0.0) * 12.0) * 0.5
                                                          : 0.0;
                // Fragment neither grows nor flutters: in the first half of life the
                // drawn radius is r0, and blur stretches it by (1 + bl) at most.
                const double bl = sp * dt * 0.5 / std::max(r0, 0.0001);
                if (p.life >= 0.5f && gap > r0 * (1 + bl) + 0.01 && gap < ext * 0.99 && shade < 0.9 / 1024) {
                    EXPECT_FALSE(bit) << "piece " << i << " beyond its drawn radius in tile " << tx << ", " << ty;
                    ++beyondDrawn;
                }
                if (gap > ext * 1.01 + 0.002 && shade < 0.9 / 1024) {
                    EXPECT_FALSE(bit) << "piece " << i << " out of reach of tile " << tx << ", " << ty;
                    ++unlisted;
                    if (shade > 0.0) ++tooFaint;
                }
                if (shade > 1.1 / 1024) {
                    EXPECT_TRUE(bit) << "shadow of piece " << i << " in tile " << tx << ", " << ty;
                    ++shadowed;
                }
            }
        }
    EXPECT_GT(beyondDrawn, 4);
    EXPECT_GT(unlisted, 100);
    EXPECT_GT(shadowed, 0);
    EXPECT_GT(tooFaint, 3);
}

// Every pixel a piece changes lies in a tile that lists it: each piece is drawn alone by
// the drawing that visits every piece, and wherever that differs from the picture alone,
// the lists made for the whole state hold the piece. Healthy, dying, fading-in, fast, near,
// far and low pieces, with every material.
TEST_F(DebrisTiles, EveryPixelAPieceChangesLiesInATileThatListsIt) {
    const int w = 160, h = 96;
    Open(0, 0, w, h);
    debris::testing::tileShift = 2;  // small tiles, so that a list too short shows
    const Picture fx = Scene(w, h);
    State state{};
    state[1] = Flying(0.2f, 0.7f, 0.1f, 0.0f, 0.9f);
    state[20] = Flying(0.5f, 0.6f, 0.12f, 0.5f, 0.25f);  // dying: soft, growing
    state[38] = Flying(0.8f, 0.7f, 0.1f, 0.0f, 0.12f);   // nearly gone
    state[47] = Flying(0.35f, 0.35f, 0.06f, -1.1f, 0.6f);  // near the camera
    state[70] = Flying(0.7f, 0.3f, 0.15f, 3.0f, 0.45f);  // far away
    state[77] = Flying(0.6f, 0.12f, 0.05f, 0.2f, 0.7f);  // low: shadows the floor
    state[90] = Flying(0.25f, 0.3f, 0.06f, 0.0f, 0.8f);
    state[90].vx = 6.0f;  // fast: blurred along its travel
    state[90].vy = 2.0f;
    const float dt = 1.0f / 30.0f;
    const int tile = 1 << debris::testing::tileShift;
    int changed = 0;
    for (int row = 0; row < debris::kDebrisMaterialCount; ++row) {
        SCOPED_TRACE("material row " + std::to_string(row));
        const int material = kFirstMaterialOption + row;
        Draw(tiled, Drawing::kTiled, state, fx, material, dt);
        int columns = 0, rows = 0;
        const std::vector<uint32_t> words = TileWords(&columns, &rows);
        const std::vector<float> alone = Draw(reference, Drawing::kAllPieces, State{}, fx, material, dt);
        for (int i = 0; i < debris::kPieceCount; ++i) {
            if (state[i].life <= 0.0f) continue;
            State one{};
            one[i] = state[i];
            const std::vector<float> drawn = Draw(reference, Drawing::kAllPieces, one, fx, material, dt);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const size_t at = (static_cast<size_t>(y) * host->width + x) * 4;
                    if (std::memcmp(&drawn[at], &alone[at], 4 * sizeof(float)) == 0) continue;
                    ++changed;
                    const int tx = x / tile, ty = y / tile;
                    const bool bit = (words[(static_cast<size_t>(ty) * columns + tx) * 4 + i / 32] >> (i % 32)) & 1u;
                    ASSERT_TRUE(bit) << "piece " << i << " changes pixel " << x << ", " << y << " of tile " << tx << ", "
                                     << ty;
                }
        }
    }
    EXPECT_GT(changed, 4000);
}

// A picture the caller vouches for as valid premultiplied colour of the viewport's size is
// copied where no piece is listed: the same bits as the drawing gives. The copy is seen to
// be taken (a picture vouched for wrongly keeps its colour above alpha there), and not
// taken for a picture of another size, which the drawing filters and clamps.
TEST_F(DebrisTiles, AValidPictureIsCopiedWithTheDrawingsBits) {
    const debris::PictureColour valid = debris::PictureColour::kValidPremultiplied;
    for (const Fixture& fixture : kFixtures) {
        SCOPED_TRACE(fixture.name);
        Open(fixture.x, fixture.y, fixture.w, fixture.h);
        const State state = fixture.pieces(fixture.w, fixture.h);
        const Picture fx = Scene(fixture.w, fixture.h);
        for (int row : {debris::kFragment, debris::kGasFire}) {
            const int material = kFirstMaterialOption + row;
            const std::vector<float> copied = Draw(tiled, Drawing::kTiled, state, fx, material, 1.0f / 60.0f, valid);
            const std::vector<float> drawn = Draw(reference, Drawing::kAllPieces, state, fx, material, 1.0f / 60.0f);
            EXPECT_TRUE(SameBits(copied, drawn, host->width)) << "material row " << row;
        }
    }

    const int w = 64, h = 36;
    Open(2, 1, w, h);
    State state{};
    state[7] = Flying(0.2f, 0.7f, 0.03f, 0.0f);  // listed in the top left only
    const auto vouched = [](int pw, int ph) {  // red and blue above alpha
        return Picture::Make(pw, ph, [](float u, float) { return RGBA{0.9f, 0.5f * u, 0.7f, 0.5f}; });
    };
    const int material = kFirstMaterialOption + debris::kFragment;
    const auto corner = [&](const std::vector<float>& out) {  // bottom right red: no piece there
        return out[(static_cast<size_t>(viewport[1]) * host->width + viewport[0] + w - 1) * 4];
    };
    const RGBA stored = dtest::FillRGBA8(tiled.Target()->GetTexture(), vouched(w, h)).Texel(w - 1, 0);
    EXPECT_FLOAT_EQ(corner(Draw(tiled, Drawing::kTiled, state, vouched(w, h), material, 0.0f, valid)), stored.r);
    EXPECT_FLOAT_EQ(corner(Draw(tiled, Drawing::kTiled, state, vouched(w, h), material, 0.0f)), stored.a);
    ASSERT_TRUE(tiled.EnsureDebrisTargets(w / 2, h));
    EXPECT_FLOAT_EQ(corner(Draw(tiled, Drawing::kTiled, state, vouched(w / 2, h), material, 0.0f, valid)), stored.a);

    // Nor into a multisampled host framebuffer, which GL fills only by drawing.
    ASSERT_TRUE(tiled.EnsureDebrisTargets(w, h));
    GLuint samples = 0, multisampled = 0;
    glGenRenderbuffers(1, &samples);
    glBindRenderbuffer(GL_RENDERBUFFER, samples);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, 4, GL_RGBA32F, host->width, host->height);
    glGenFramebuffers(1, &multisampled);
    glBindFramebuffer(GL_FRAMEBUFFER, multisampled);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, samples);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    dtest::FillRGBA8(tiled.Target()->GetTexture(), vouched(w, h));
    dtest::WriteState(tiled, state);
    glBindFramebuffer(GL_FRAMEBUFFER, multisampled);
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    debris::Settings settings;
    settings.material = material;
    const debris::FieldInputs fields{zeroField->Id(), zeroField->Id(), 0u, 0.0f};
    tiled.RunDebrisPasses(fields, settings, viewport, ffglex::FramebufferBindings::Current(), quad, valid);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, multisampled);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, host->fbo);
    glBlitFramebuffer(0, 0, host->width, host->height, 0, 0, host->width, host->height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    EXPECT_FLOAT_EQ(corner(host->ReadBack()), stored.a);
    glDeleteFramebuffers(1, &multisampled);
    glDeleteRenderbuffers(1, &samples);
}

// Without a list target the drawing visits every piece, with the same picture.
TEST_F(DebrisTiles, WithoutAListTargetTheSamePictureIsDrawn) {
    Open(0, 0, 64, 36);
    const State state = kFixtures[3].pieces(64, 36);
    const Picture fx = Scene(64, 36);
    EXPECT_TRUE(Compare(state, fx, kFirstMaterialOption, 1.0f / 60.0f));
    EXPECT_NE(tiled.TileTexture(), 0u);
    // A grid of another size needs a new list target; its creation fails.
    Open(0, 0, 48, 27);
    debris::testing::failTargetAfter = 0;
    EXPECT_TRUE(Compare(state, Scene(48, 27), kFirstMaterialOption, 1.0f / 60.0f));
    EXPECT_EQ(debris::testing::failTargetAfter, -1);  // the creation was tried and failed
    EXPECT_EQ(tiled.TileTexture(), 0u);
}

// The list target follows the viewport's tile grid (offset included), is made again when
// the grid changes and is released with everything else.
TEST_F(DebrisTiles, ListTargetFollowsTheTileGridAndIsReleased) {
    tiled.Clean();
    reference.Clean();
    const GLObjectCounts before = CountGLObjects();
    const struct {
        int x, y, w, h, columns, rows;
    } cases[] = {{0, 0, 64, 36, 4, 3}, {0, 0, 48, 27, 3, 2}, {8, 0, 48, 27, 4, 2}, {15, 17, 2, 16, 2, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " " + std::to_string(c.w) + "x" + std::to_string(c.h));
        Open(c.x, c.y, c.w, c.h);
        EXPECT_TRUE(Compare(kFixtures[3].pieces(c.w, c.h), Scene(c.w, c.h), kFirstMaterialOption, 1.0f / 60.0f));
        EXPECT_TRUE(Compare(kFixtures[3].pieces(c.w, c.h), Scene(c.w, c.h), kFirstMaterialOption, 1.0f / 60.0f,
                            Drawing::kLayered));
        int columns = 0, rows = 0;
        TileWords(&columns, &rows);
        EXPECT_EQ(columns, c.columns);
        EXPECT_EQ(rows, c.rows);
    }
    tiled.Clean();
    reference.Clean();
    EXPECT_EQ(tiled.TileTexture(), 0u);
    EXPECT_EQ(tiled.LayerTexture(0), 0u);
    host.reset();
    EXPECT_EQ(CountGLObjects(), before) << Describe(CountGLObjects());
}

// A host's blending of the first four draw buffers, each its own, two of them on.
void SetOddBlending() {
    const GLenum equations[4][2] = {{GL_FUNC_SUBTRACT, GL_MIN},
                                    {GL_MAX, GL_FUNC_REVERSE_SUBTRACT},
                                    {GL_FUNC_REVERSE_SUBTRACT, GL_FUNC_ADD},
                                    {GL_MIN, GL_MAX}};
    const GLenum factors[4][4] = {{GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_SRC_ALPHA_SATURATE},
                                  {GL_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_DST_ALPHA, GL_DST_ALPHA},
                                  {GL_CONSTANT_COLOR, GL_SRC_COLOR, GL_ONE, GL_ONE_MINUS_SRC_COLOR},
                                  {GL_ZERO, GL_DST_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_CONSTANT_ALPHA}};
    for (GLuint buffer = 0; buffer < 4; ++buffer) {
        glBlendEquationSeparatei(buffer, equations[buffer][0], equations[buffer][1]);
        glBlendFuncSeparatei(buffer, factors[buffer][0], factors[buffer][1], factors[buffer][2], factors[buffer][3]);
        if (buffer % 2 == 1) glEnablei(GL_BLEND, buffer);
        else glDisablei(GL_BLEND, buffer);
    }
}

// Two identical instances play the same clip; one draws its debris from the tile lists
// (then, with two new instances, the layered drawing), the other visits every piece.
// Every frame must match, bit for bit (within a step for the layered drawing), and hand
// the host's GL state back.
TEST(DebrisTilesClip, MovingSubjectWithEveryMaterialDrawsBitIdentical) {
    ASSERT_TRUE(EnsureGLContext());
    for (Drawing drawing : {Drawing::kTiled, Drawing::kLayered}) {
        SCOPED_TRACE(drawing == Drawing::kLayered ? "layered" : "tiled");
        const int w = 64, h = 36;
        FloatHostFramebuffer host(w, h);
        const Image disc = SoftEdgedDisc();
        SubjectPath path;
        path.startTime = 0.05;
        path.stopTime = 1.5;
        path.fromX = 0.15f;
        path.toX = 0.85f;
        path.heightFraction = 0.6f;
        ffgl::InstanceID instances[2] = {InstantiateIn(w, h), InstantiateIn(w, h)};
        ASSERT_NE(instances[0], nullptr);
        ASSERT_NE(instances[1], nullptr);
        std::mt19937 random(613u);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        int frame = 0, framesWithPieces = 0;
        for (int row = 0; row < debris::kDebrisMaterialCount; ++row) {
            SCOPED_TRACE("material row " + std::to_string(row));
            for (ffgl::InstanceID instance : instances) {
                ASSERT_TRUE(SetParamIn(instance, kMaterial, static_cast<float>(kFirstMaterialOption + row)));
                ASSERT_TRUE(SetParamIn(instance, kDebris, 0.8f));
            }
            for (int f = 0; f < 4; ++f, ++frame) {
                const double t = frame / 30.0;
                std::string error;
                InputTexture input;
                ASSERT_TRUE(input.Upload(MovingSubjectFrame(disc, Image(), path, std::fmod(t, 1.6), w, h), 0, 0, &error)) << error;
                // A few pieces thrown in at the start of each material, the same in both.
                State thrown{};
                if (f == 0) {
                    for (int i = 0; i < debris::kPieceCount; i += 5)
                        thrown[i] = Flying(unit(random), unit(random), 0.01f + 0.03f * unit(random), -1.0f + 3.5f * unit(random));
                }
                std::vector<float> out[2];
                for (int k = 0; k < 2; ++k) {
                    double hostTime = 5.0 + t;
                    PlugMainIn(ffgl::kSetTime, &hostTime, instances[k]);
                    const debris::Pieces& pieces = AsEffect(instances[k])->Debris();
                    if (f == 0 && pieces.StateTexture(0, 0) != 0) dtest::WriteState(pieces, thrown);
                    host.BindAndClear();
                    // The layered drawing blends four draw buffers of its own: a host's
                    // blending of each, on or off, must come back as it was.
                    if (drawing == Drawing::kLayered) SetOddBlending();
                    const HostGLState expected = CaptureHostGLState();
                    debris::testing::drawing = k == 1 ? Drawing::kAllPieces : drawing;
                    const bool processed = ProcessIn(instances[k], input.Describe(), host.fbo);
                    debris::testing::drawing = Drawing::kTiled;
                    ASSERT_TRUE(processed);
                    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
                    const std::vector<std::string> problems = CheckHostGLState(expected);
                    ASSERT_TRUE(problems.empty()) << problems.front();
                    out[k] = host.ReadBack();
                }
                ASSERT_EQ(AsEffect(instances[0])->LastFrame().mainTarget, FXBase::MainTarget::DebrisTarget);
                EXPECT_TRUE(drawing == Drawing::kLayered ? WithinAStep(out[0], out[1], w) : SameBits(out[0], out[1], w))
                    << "frame " << frame;
                const State now = dtest::ReadState(AsEffect(instances[0])->Debris());
                framesWithPieces += std::any_of(now.begin(), now.end(), [](const Piece& p) { return p.life > 0.0f; }) ? 1 : 0;
            }
        }
        EXPECT_GT(framesWithPieces, 30);
        for (ffgl::InstanceID instance : instances) EXPECT_TRUE(DeinstantiateIn(instance));
    }
    glDisable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFunc(GL_ONE, GL_ZERO);
}

}  // namespace
