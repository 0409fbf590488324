// The debris simulation on real GL, driven directly with small input textures made here
// (a disc-shaped subject mask, a body velocity, a motion field, an effect picture with an
// opaque area) and read back from the four 96 x 1 float state textures. Each frame is
// compared with a CPU computation of the update for every piece.
#include "debris/test_seams.h"
#include "debris_support.h"
#include "in_process.h"

#include <sstream>

using namespace qtest;
using dtest::Picture;
using dtest::Piece;
using dtest::RGBA;
using dtest::State;

namespace {

constexpr int kW = 48, kH = 27;
// The cast has to come before the division. In whole numbers 48 / 27 would be 1 and not 1.78.
constexpr float kAspect = static_cast<float>(kW) / kH;

// A subject disc of radius 0.25 frame heights at the frame centre: mask (r), smoothed
// mask (g), wide mask (b) running 1 inside to 0 outside through 0.5 on the outline.
Picture DiscField() {
    return Picture::Make(96, 54, [](float u, float v) {
        // Distance from the centre in frame heights. Without the aspect factor the disc would be
        // an ellipse on screen.
        const float d = std::hypot((u - 0.5f) * kAspect, v - 0.5f);
        // A ramp 0.02 wide centred on the outline: 1 at distance 0.24, 0.5 at 0.25 and 0 at 0.26.
        const float inside = std::clamp((0.25f - d) / 0.02f + 0.5f, 0.0f, 1.0f);
        // The same idea over a width of 0.15: 1 up to distance 0.175, 0.5 on the outline and 0
        // from 0.325 on. Births look for the band around the 0.5 of this mask.
        const float wide = std::clamp(0.5f + (0.25f - d) / 0.15f, 0.0f, 1.0f);
        return RGBA{inside, inside, wide, 1.0f};
    });
}
Picture Uniform(RGBA value) {
    return Picture::Make(8, 8, [value](float, float) { return value; });
}
// Effect picture: opaque grey over the left 64 %, transparent beyond. The edge runs
// through the right-hand side of the disc's outline band, where pieces are born.
constexpr float kOpaqueUpTo = 0.64f;
Picture PartlyOpaque() {
    return Picture::Make(kW, kH, [](float u, float) { return u < kOpaqueUpTo ? RGBA{0.4f, 0.4f, 0.4f, 1.0f} : RGBA{}; });
}

// The defaults describe a subject at rest under an opaque picture, with no motion field. A test
// changes only the parts it is about.
struct Scene {
    Picture fx = Picture::Make(kW, kH, [](float, float) { return RGBA{0.5f, 0.5f, 0.5f, 1.0f}; });
    Picture phys = Uniform({});
    Picture field = DiscField();
    // While this is false, the passes get texture 0 and the CPU step a null pointer, so the motion
    // picture below is not looked at.
    bool motionOn = false;
    Picture motion = Uniform({1, 1, 1, 1});
};

std::string Describe(const Piece& p) {
    std::ostringstream out;
    for (int s = 0; s < 4; ++s) {
        out << (s ? " | " : "");
        for (int c = 0; c < 4; ++c) out << p.Stage(s)[c] << ' ';
    }
    return out.str();
}

::testing::AssertionResult SamePiece(const Piece& gpu, const Piece& cpu) {
    for (int k = 0; k < 16; ++k) {
        const float a = (&gpu.px)[k], b = (&cpu.px)[k];
        // The tolerance is 0.0002 plus 0.2 % of the CPU value, so about 0.01 at 4.9. Written as a
        // negated <= so that a NaN from the GPU fails; a plain > would let it through.
        if (!(std::fabs(a - b) <= 2e-4f + 2e-3f * std::fabs(b)))
            return ::testing::AssertionFailure() << "component " << k << ": gpu " << Describe(gpu) << "\n   cpu "
                                                 << Describe(cpu);
    }
    return ::testing::AssertionSuccess();
}

// Runs debris::Pieces without an effect around it. The tests supply the pictures an effect would,
// and Frame does both the GPU pass and the CPU comparison, so a test that only calls Frame already
// checks every piece.
class DebrisSimulation : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(EnsureGLContext());
        ASSERT_TRUE(quad.Create());
        std::string error;
        ASSERT_TRUE(host.Create(kW, kH, &error)) << error;
        host.BindAndClear();
        ASSERT_TRUE(pieces.EnsureDebrisTargets(kW, kH));
    }
    void TearDown() override {
        // The pieces must be cleaned before the pool is counted, since they hold a shared target
        // until then.
        pieces.Clean();
        quad.Release();
        EXPECT_EQ(gpu::SharedTargetPoolEntryCount(), 0u);
    }

    // One debris frame over the scene. Checks every piece against the CPU: a living piece
    // against the CPU's step of it, a newborn against the birth rules, a piece that stays
    // dead for being unchanged. Answers the state written and the number of births.
    State Frame(const Scene& scene, const debris::Settings& settings, float dt, int* births = nullptr) {
        // The scene's picture takes the place of the effect's main pass and is written straight
        // into the debris target, so the two must be the same size.
        EXPECT_EQ(scene.fx.width, pieces.Target()->GetWidth());
        EXPECT_EQ(scene.fx.height, pieces.Target()->GetHeight());
        // The CPU step samples the picture answered here and not scene.fx, so that both sides work
        // from the stored values.
        const Picture fxStored = dtest::FillRGBA8(pieces.Target()->GetTexture(), scene.fx);
        dtest::FloatTexture phys(scene.phys), field(scene.field), motion(scene.motion);
        // Read before the passes run, because they move the state on and the CPU step needs what
        // it was.
        const State before = dtest::ReadState(pieces);
        const debris::FieldInputs inputs{field.Id(), phys.Id(), scene.motionOn ? motion.Id() : 0u, dt};
        const GLint viewport[4] = {0, 0, kW, kH};
        pieces.RunDebrisPasses(inputs, settings, viewport, ffglex::FramebufferBindings::Current(), quad);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        const State after = dtest::ReadState(pieces);

        dtest::StepInputs in;
        in.fx = &fxStored;
        in.phys = &scene.phys;
        in.field = &scene.field;
        in.motion = scene.motionOn ? &scene.motion : nullptr;
        in.row = debris::kDebrisMaterials[debris::MaterialRowFor(settings.material, settings.autoMaterial)];
        in.dt = dt;
        in.amount = settings.amount;
        in.collide = settings.collide;
        in.ground = settings.ground;
        in.inertia = settings.inertia;
        in.aspect = kAspect;
        // The count already includes the frame just drawn, so the first frame has the seed of 1.
        // Taken before the passes, it would be one frame behind.
        in.seed = dtest::SeedOfFrame(pieces.FrameCount());
        // The chance that a dead piece may be born in this frame. Fragment at 0.35 gives 0.35 *
        // 0.6 * 1 = 0.21; Water at 1 would give 1.32 and is held at 0.95.
        const float chance = std::min(settings.amount * 0.6f * in.row.mSpawn, 0.95f);
        int born = 0, allowed = 0;
        for (int i = 0; i < debris::kPieceCount; ++i) {
            SCOPED_TRACE("piece " + std::to_string(i));
            // A piece that was alive is only ever stepped, even if it dies in this very frame. It
            // can be born again in the next one at the earliest.
            if (before[i].life > 0) {
                EXPECT_TRUE(SamePiece(after[i], dtest::StepPiece(before[i], i, in)));
                continue;
            }
            // Counts each draw that came up, also where the chosen place then turned out
            // unsuitable. So it is an upper limit for births and not the number expected.
            allowed += dtest::H21(static_cast<float>(i), in.seed) < chance ? 1 : 0;
            if (after[i].life > 0) {
                ++born;
                EXPECT_TRUE(dtest::CheckNewborn(after[i], in));
                continue;
            }
            // A piece that stays dead keeps its old values, with three exceptions: life is exactly
            // 0, the birth mark is cleared, and an L of 0.1 or less becomes 1. A zeroed piece
            // therefore has L 1 after its first frame.
            Piece unchanged = before[i];
            unchanged.life = 0;
            unchanged.spawned = 0;
            if (unchanged.L <= 0.1f) unchanged.L = 1;
            EXPECT_TRUE(SamePiece(after[i], unchanged));
        }
        // At most the pieces whose birth chance came up, give or take a hash draw that
        // lands a last bit differently on the GPU.
        EXPECT_LE(born, allowed + 2);
        // Adds to the caller's number, so the caller has to start it at 0 and can sum over several
        // frames.
        if (births) *births += born;
        return after;
    }

    ffglex::FullscreenQuad quad;
    HostFramebuffer host;
    debris::Pieces pieces;
};

// The material is an option number that is already rounded. The effect's own row, 2, has no
// influence here, because the tests all name a material of 2 or more.
debris::Settings With(int materialOption, float amount, float collide = 1, float ground = 1, float inertia = 1) {
    debris::Settings s;
    s.material = materialOption;
    s.amount = amount;
    s.collide = collide;
    s.ground = ground;
    s.inertia = inertia;
    s.autoMaterial = 2;
    return s;
}

// Material option indices.
constexpr int kFragment = 2, kSolid = 3, kLeafPaper = 4, kWater = 5, kGasFire = 7, kLight = 8, kSparks = 9,
              kDigital = 11;

TEST_F(DebrisSimulation, StartsDeadAndBirthsNothingWhereNothingMoves) {
    for (const Piece& p : dtest::ReadState(pieces)) ASSERT_TRUE(SamePiece(p, Piece{}));
    Scene still;  // the subject is there, opaque, but its body does not move
    for (int frame = 0; frame < 6; ++frame) {
        // With amount 1 the birth chance of Fragment is 0.6, so many draws come up in six frames.
        // That nothing is born must come from the body standing still.
        int births = 0;
        Frame(still, With(kFragment, 1.0f), 1.0f / 60.0f, &births);
        ASSERT_EQ(births, 0) << "frame " << frame;
    }
    // Frames count even when nothing is born, and the seed moves on with them.
    EXPECT_EQ(pieces.FrameCount(), 6u);
}

TEST_F(DebrisSimulation, DrippingMaterialsDripFromTheUndersideOfAStillSubject) {
    Scene still;
    int born = 0;
    for (int frame = 0; frame < 8; ++frame) {
        const State before = dtest::ReadState(pieces);
        const State after = Frame(still, With(kWater, 1.0f), 1.0f / 60.0f);
        for (int i = 0; i < debris::kPieceCount; ++i) {
            // Keeps only pieces born in this frame. Drips of earlier frames have fallen since and
            // no longer have their starting values.
            if (before[i].life > 0 || after[i].life <= 0) continue;
            ++born;
            EXPECT_EQ(after[i].spawned, 1.0f);
            EXPECT_EQ(after[i].vx, 0.0f);
            // The exact starting speed, which also shows that gravity does not act in the frame of
            // birth.
            EXPECT_FLOAT_EQ(after[i].vy, -0.05f);
            // The limit is 0.3625. Heights grow upwards and the lowest point of the disc is at
            // 0.25, so this leaves only the lower cap of the outline.
            EXPECT_LT(after[i].py, 0.5f - 0.25f * 0.55f) << "a drip leaves only where the outline faces down";
        }
    }
    // The checks in the loop would all pass if no drip ever appeared.
    EXPECT_GT(born, 0);
}

TEST_F(DebrisSimulation, BirthsFollowTheReference) {
    const struct {
        int material;
        float amount;
        bool motionOn;
        // The range for a piece's own gravity, the row's mG give or take 20 %: 4.9 gives 3.92 to
        // 5.88. For Gas Fire, -0.9 gives -1.08 to -0.72, so the stronger pull is the minimum.
        // Fragment and Light, with mG at or near 0, share a small range of their own.
        float gMin, gMax;
    } cases[] = {
        {kFragment, 0.35f, false, 0.02f, 0.14f}, {kLight, 1.0f, false, 0.02f, 0.14f},
        {kGasFire, 0.6f, true, -1.08f, -0.72f},  {kSolid, 1.0f, false, 3.92f, 5.88f},
        {kWater, 0.8f, true, 3.92f, 5.88f},      {kSparks, 1.0f, false, 1.76f, 2.64f},
        {kDigital, 1.0f, false, 2.4f, 3.6f},     {kLeafPaper, 0.5f, false, 3.92f, 5.88f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("material option " + std::to_string(c.material));
        // Only the state is cleared. The frame count runs on, so every case draws with new seeds.
        dtest::WriteState(pieces, State{});  // every piece dead again
        Scene moving;
        moving.fx = PartlyOpaque();
        moving.phys = Uniform({0.3f, 0.2f, 0, 0});
        moving.motionOn = c.motionOn;
        // Motion only in the upper half of the frame.
        moving.motion = Picture::Make(16, 16, [](float, float v) { return RGBA{v > 0.5f ? 1.0f : 0.0f, 0, 0, 0}; });
        // The transparent part cuts through the band of outline and motion that births need.
        const float bandU = 0.65f, bandV = 0.55f;
        // Makes sure that the transparency check below can fail. At this point the outline band is
        // about 0.72, the motion is 1 and the picture is mostly transparent, so transparency is
        // the only one of the three conditions that forbids a birth here.
        ASSERT_GE(1.0f - std::fabs(moving.field.Sample(bandU, bandV).b - 0.5f) * 2.0f, 0.35f);
        ASSERT_GE(moving.motion.Sample(bandU, bandV).r, 0.3f);
        ASSERT_LT(moving.fx.Sample(bandU, bandV).a, 0.6f);
        // Options 0 and 1 are None and the effect's own choice, so the first row belongs to option
        // 2.
        const debris::DebrisMaterial& row = debris::kDebrisMaterials[c.material - 2];
        const float bound = std::min(c.amount * 0.6f * row.mSpawn, 0.95f);
        int born = 0;
        for (int frame = 0; frame < 3; ++frame) {
            const State before = dtest::ReadState(pieces);
            const State after = Frame(moving, With(c.material, c.amount), 1.0f / 60.0f);
            const float seed = dtest::SeedOfFrame(pieces.FrameCount());
            for (int i = 0; i < debris::kPieceCount; ++i) {
                const bool newborn = before[i].life <= 0 && after[i].life > 0;
                // The birth mark lasts for a single frame: 1 when the piece appears and 0 from the
                // next step on, also for pieces that live on.
                EXPECT_EQ(after[i].spawned, newborn ? 1.0f : 0.0f) << "piece " << i;
                if (!newborn) continue;
                ++born;
                // The margin allows for a hash that comes out slightly different on the GPU.
                EXPECT_LT(dtest::H21(static_cast<float>(i), seed), bound + 0.01f) << "born beyond the birth chance";
                EXPECT_GE(after[i].g, c.gMin);
                EXPECT_LE(after[i].g, c.gMax);
                EXPECT_GE(after[i].L, 0.6f);
                EXPECT_LT(after[i].L, 1.4f);
                // The birth point may sit a filtering step from the threshold.
                EXPECT_GE(moving.fx.Sample(after[i].px, after[i].py).a, 0.6f - 0.01f)
                    << "born where the picture is transparent, at " << after[i].px << ", " << after[i].py;
                if (c.motionOn) {
                    // The motion goes from 0 to 1 between the texel centres at 0.469 and 0.531 and
                    // passes 0.3 at about 0.49, so 0.45 leaves some room for filtering.
                    EXPECT_GT(after[i].py, 0.45f) << "born where nothing moves";
                }
                // The same depth limits at which living pieces are stopped in the next test.
                EXPECT_GE(after[i].z, -1.1f);
                EXPECT_LE(after[i].z, 3.0f);
            }
        }
        EXPECT_GT(born, 0);
    }
}

// One living piece, stepped three times, each step compared with the CPU's.
struct LivingCase {
    const char* name;
    int material;
    float collide, ground;
    Piece start;
    // Gets the piece as written and as it is after three frames. It only asks for the outcome the
    // case is named after; the exact numbers have been compared in Frame by then.
    std::function<void(const Piece& start, const Piece& end)> check;
};

// The defaults make a piece that can hit the body: at the subject's depth and no longer young.
// Tilt and spin are not zero, so that changes to them can be seen.
Piece Living(float x, float y, float vx, float vy, float g, float size = 0.02f, float life = 0.6f, float z = 0) {
    Piece p;
    p.px = x;
    p.py = y;
    p.vx = vx;
    p.vy = vy;
    p.life = life;
    p.g = g;
    p.size = size;
    p.L = 1.0f;
    p.z = z;
    p.tilt = 0.5f;
    p.spin = 1.0f;
    p.tiltSpeed = 0.2f;
    return p;
}

TEST_F(DebrisSimulation, LivingPiecesFollowTheReference) {
    // A point inside the disc's outline, to the left of the centre, moving into the body.
    const float bodyX = 0.5f - 0.24f / kAspect;
    // The starting values make each outcome plain within three frames. At a speed of -2 a piece
    // falls about 0.033 per frame, so from 0.045 it meets the floor in the first step, and without
    // a floor it is far below 0.03 at the end. A depth speed of 30 means about 0.5 per frame,
    // which takes 2.99 well past the limit of 3.
    const LivingCase cases[] = {
        {"floor bounce", kSolid, 1, 1, Living(0.3f, 0.045f, 0.2f, -2.0f, 4.9f),
         [](const Piece&, const Piece& e) { EXPECT_GT(e.py, 0.039f); }},
        {"settles on the floor", kLeafPaper, 1, 1, Living(0.3f, 0.041f, 0.5f, -0.3f, 4.9f),
         [](const Piece& s, const Piece& e) {
             // Exactly 0: a slow landing stops the fall instead of bouncing ever lower, while
             // friction slows the slide and the piece tips towards flat.
             EXPECT_EQ(e.vy, 0.0f);
             EXPECT_LT(e.vx, s.vx);
             EXPECT_LT(std::fabs(e.tilt), std::fabs(s.tilt));
         }},
        {"Ground 0.5 has no floor", kSolid, 1, 0.5f, Living(0.3f, 0.045f, 0, -2.0f, 4.9f),
         [](const Piece&, const Piece& e) { EXPECT_LT(e.py, 0.03f); }},
        {"Collide 0 has no floor", kSolid, 0, 1, Living(0.3f, 0.045f, 0, -2.0f, 4.9f),
         [](const Piece&, const Piece& e) { EXPECT_LT(e.py, 0.03f); }},
        {"Light never lands", kLight, 1, 1, Living(0.3f, 0.032f, 0, -1.0f, 0.1f),
         [](const Piece&, const Piece& e) { EXPECT_LT(e.py, 0.03f); }},
        {"left wall", kFragment, 1, 1, Living(0.01f, 0.5f, -1.5f, 0, 0.05f),
         [](const Piece&, const Piece& e) { EXPECT_GT(e.vx, 0.0f); EXPECT_GE(e.px, 0.0f); }},
        {"right wall", kSparks, 1, 1, Living(0.99f, 0.8f, 1.5f, 0, 2.2f),
         [](const Piece&, const Piece& e) { EXPECT_LT(e.vx, 0.0f); EXPECT_LE(e.px, 1.0f); }},
        {"no walls with Collide 0", kFragment, 0, 1, Living(0.01f, 0.5f, -1.5f, 0, 0.05f),
         [](const Piece&, const Piece& e) { EXPECT_LT(e.px, 0.0f); }},
        {"body collision", kFragment, 1, 1, Living(bodyX, 0.5f, 1.0f, 0, 0.05f),
         [](const Piece&, const Piece& e) { EXPECT_LT(e.vx, 0.0f) << "bounced back out"; }},
        {"young piece passes the body", kFragment, 1, 1, Living(bodyX, 0.5f, 1.0f, 0, 0.05f, 0.02f, 0.99f),
         [](const Piece&, const Piece& e) { EXPECT_GT(e.vx, 0.0f); }},
        {"piece away in depth passes the body", kFragment, 1, 1, Living(bodyX, 0.5f, 1.0f, 0, 0.05f, 0.02f, 0.6f, 0.3f),
         [](const Piece&, const Piece& e) { EXPECT_GT(e.vx, 0.0f); }},
        {"Collide 0 passes the body", kFragment, 0, 1, Living(bodyX, 0.5f, 1.0f, 0, 0.05f),
         [](const Piece&, const Piece& e) { EXPECT_GT(e.vx, 0.0f); }},
        {"Light passes the body", kLight, 1, 1, Living(bodyX, 0.5f, 1.0f, 0, 0.05f),
         [](const Piece&, const Piece& e) { EXPECT_GT(e.vx, 0.0f); }},
        {"leaving the area kills", kFragment, 0, 1, Living(1.19f, 0.5f, 3.0f, 0, 0.05f),
         [](const Piece&, const Piece& e) { EXPECT_EQ(e.life, 0.0f); }},
        {"thrown above the frame lives", kSolid, 1, 1, Living(0.5f, 1.3f, 0, 0.5f, 4.9f),
         [](const Piece&, const Piece& e) { EXPECT_GT(e.life, 0.0f); EXPECT_GT(e.py, 1.0f); }},
        {"far depth clamps", kSolid, 1, 1, [] { Piece p = Living(0.2f, 0.8f, 0, 0, 4.9f, 0.02f, 0.6f, 2.99f); p.vz = 30; return p; }(),
         [](const Piece&, const Piece& e) { EXPECT_EQ(e.z, 3.0f); }},
        {"near depth clamps", kSolid, 1, 1, [] { Piece p = Living(0.2f, 0.8f, 0, 0, 4.9f, 0.02f, 0.6f, -1.09f); p.vz = -30; return p; }(),
         [](const Piece&, const Piece& e) { EXPECT_FLOAT_EQ(e.z, -1.1f); }},
        {"life ends at 0", kSolid, 1, 1, Living(0.2f, 0.8f, 0, 0, 4.9f, 0.02f, 0.004f),
         [](const Piece&, const Piece& e) { EXPECT_EQ(e.life, 0.0f); }},
        {"gas rises and swirls", kGasFire, 1, 1, Living(0.3f, 0.7f, 0, 0, -0.9f, 0.03f),
         [](const Piece&, const Piece& e) { EXPECT_GT(e.vy, 0.0f); }},
    };
    Scene scene;
    scene.phys = Uniform({0.05f, 0.0f, 0, 0});
    for (const LivingCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new state for every case, so no piece of the case before is left to disturb the count
        // or the checks.
        State state{};
        state[7] = c.start;
        state[50] = Living(0.6f, 0.9f, -0.1f, 0.3f, 0.1f);  // a bystander in free flight
        dtest::WriteState(pieces, state);
        // Debris 0: no dead piece is born, so every change comes from the living ones.
        for (int frame = 0; frame < 3; ++frame) Frame(scene, With(c.material, 0.0f, c.collide, c.ground), 1.0f / 60.0f);
        // An effect would skip debris altogether at amount 0. Here the passes are called directly,
        // so living pieces still move while the birth chance is 0.
        const State end = dtest::ReadState(pieces);
        c.check(c.start, end[7]);
        // Goes over all the pieces, dead ones included: life must stop at 0 and not run below it,
        // and no piece may carry a birth mark.
        for (const Piece& p : end) {
            EXPECT_GE(p.life, 0.0f);
            EXPECT_EQ(p.spawned, 0.0f);
        }
    }
}

TEST_F(DebrisSimulation, SeedsRepeatAfter9973Frames) {
    EXPECT_FLOAT_EQ(dtest::SeedOfFrame(1), 1.61803f);
    // Frame 9978 has the seed of frame 5. The seed thus stays bounded, whereas one that grew with
    // the frame count would lose its fine steps in a float. This checks the CPU helper alone; that
    // the GPU uses the same seeds shows in the births compared in Frame.
    EXPECT_FLOAT_EQ(dtest::SeedOfFrame(9973 + 5), dtest::SeedOfFrame(5));
}

}  // namespace
