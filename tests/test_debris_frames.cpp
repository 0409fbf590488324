// Debris through plugMain: when the frame takes the debris path and when not, the pieces
// frozen while debris is off and kept through a resize, and the fallbacks when a debris
// program or target cannot be made.
#include "debris/test_seams.h"
#include "debris_support.h"
#include "in_process.h"

#include "gpu/shared_target_pool.h"

#include <map>

using namespace qtest;
using dtest::Piece;
using dtest::State;

namespace {

// Indices that SetParamIn takes. They follow the effect's parameter order, so a parameter inserted
// before one of them means changing the number here.
constexpr uint32_t kMix = 6, kDebris = 12, kMaterial = 15;
// Values of the Material option, not rows of the material table. 1 leaves the row to the effect,
// and 2 is the first material chosen by name.
constexpr float kAuto = 1.0f, kFragment = 2.0f;

// Each test makes its instances through Make, which records them, and draws them through Frame,
// which gives every instance its own clock. Two instances that have had equal calls can therefore
// be compared exactly.
class DebrisFrames : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(EnsureGLContext());
        std::string error;
        ASSERT_TRUE(host.Create(48, 27, &error)) << error;
        ASSERT_TRUE(input.Upload(GradientPicture(48, 27), 0, 0, &error)) << error;
    }
    void TearDown() override {
        // Both switches are globals. They are put back here so that a test which stops early at an
        // ASSERT does not pass its forced failure on to the next one.
        debris::testing::failProgramBuild = false;
        debris::testing::failTargetAfter = -1;
        for (ffgl::InstanceID instance : instances) EXPECT_TRUE(DeinstantiateIn(instance));
        // Checked after the last instance is gone. An entry still in the pool would mean that an
        // instance did not give its shared target back.
        EXPECT_EQ(gpu::SharedTargetPoolEntryCount(), 0u);
    }

    // An instance whose picture is its input (Mix 0), so frames can be compared exactly.
    ffgl::InstanceID Make(float material, float amount) {
        ffgl::InstanceID instance = InstantiateIn(48, 27);
        EXPECT_NE(instance, nullptr);
        // Recorded at once, because TearDown destroys exactly what is in this list. A test that
        // destroys an instance itself must also take it out of the list.
        instances.push_back(instance);
        EXPECT_TRUE(SetParamIn(instance, kMix, 0.0f));
        Set(instance, material, amount);
        return instance;
    }
    static void Set(ffgl::InstanceID instance, float material, float amount) {
        EXPECT_TRUE(SetParamIn(instance, kMaterial, material));
        EXPECT_TRUE(SetParamIn(instance, kDebris, amount));
    }
    Image Frame(ffgl::InstanceID instance) {
        double& t = hostTime[instance];
        // The map starts a new instance at 0, so its first frame is at 1/60 s and each later one
        // is 1/60 s on. The time has to be sent before the frame is processed.
        t += 1.0 / 60.0;
        PlugMainIn(ffgl::kSetTime, &t, instance);
        host.BindAndClear();
        // EXPECT and not ASSERT, because a fatal assertion can only return from a function that
        // returns void.
        EXPECT_TRUE(ProcessIn(instance, input.Describe(), host.Fbo()));
        return host.ReadBack();
    }
    static const debris::Pieces& PiecesOf(ffgl::InstanceID instance) { return AsEffect(instance)->Debris(); }
    static FXBase::MainTarget TargetOf(ffgl::InstanceID instance) { return AsEffect(instance)->LastFrame().mainTarget; }

    HostFramebuffer host;
    InputTexture input;
    std::vector<ffgl::InstanceID> instances;
    std::map<ffgl::InstanceID, double> hostTime;
};

// Floating fragments in mid-air, away from the subject's depth.
State Seeded() {
    State state{};
    // With 96 pieces this fills slots 0, 7, 14 up to 91, which is 14 pieces, and leaves the rest
    // dead. The last one sits at x 0.828, y 0.755, so all of them start inside the frame.
    for (int i = 0; i < debris::kPieceCount; i += 7) {
        Piece& p = state[i];
        p.px = 0.1f + 0.008f * static_cast<float>(i);
        p.py = 0.3f + 0.005f * static_cast<float>(i);
        p.vx = 0.2f;
        p.vy = 0.4f;
        p.life = 0.95f;
        p.g = 0.1f;
        p.size = 0.03f;
        p.L = 1.0f;
        p.z = 0.5f;
        p.spin = 2.0f;
    }
    return state;
}

::testing::AssertionResult SameState(const State& a, const State& b) {
    // Walks the 16 floats of a piece from px onwards, which relies on their lying next to each
    // other in memory. The comparison is exact, and a NaN counts as a difference even against
    // another NaN.
    for (int i = 0; i < debris::kPieceCount; ++i)
        for (int k = 0; k < 16; ++k)
            if ((&a[i].px)[k] != (&b[i].px)[k])
                return ::testing::AssertionFailure() << "piece " << i << " component " << k << ": " << (&a[i].px)[k]
                                                     << " vs " << (&b[i].px)[k];
    return ::testing::AssertionSuccess();
}

// Material 0.4 rounds to 0, which is None, and an amount of 0.001 is still too small because the
// limit itself does not count. All cases run on one instance, so anything allocated by an earlier
// case would still show up in a later one.
TEST_F(DebrisFrames, NoDebrisPassOrTargetWithoutAMaterialOrAnAmount) {
    const struct {
        float material, amount;
    } cases[] = {{0.0f, 1.0f}, {0.4f, 1.0f}, {kAuto, 0.001f}, {kAuto, 0.0f}, {11.0f, 0.0f}};
    // The reference picture. It has Material None but a real amount, so it takes the ordinary
    // path.
    ffgl::InstanceID plain = Make(0.0f, 0.35f);
    const Image ordinary = Frame(plain);
    ffgl::InstanceID instance = Make(0.0f, 0.0f);
    for (const auto& c : cases) {
        SCOPED_TRACE("Material " + std::to_string(c.material) + ", Debris " + std::to_string(c.amount));
        Set(instance, c.material, c.amount);
        for (int i = 0; i < 2; ++i) Frame(instance);
        EXPECT_EQ(TargetOf(instance), FXBase::MainTarget::HostFramebuffer);
        EXPECT_EQ(PiecesOf(instance).Target(), nullptr);
        EXPECT_EQ(PiecesOf(instance).FrameCount(), 0u);
        EXPECT_EQ(PiecesOf(instance).StateTexture(0, 0), 0u);
        EXPECT_EQ(gpu::SharedTargetPoolEntryCount(), 0u);
    }

    // On: the main pass goes through the debris target, and with no piece alive the
    // picture is the ordinary one.
    ffgl::InstanceID on = Make(kAuto, 0.35f);
    // The first debris frame of a new instance. The pool count below goes from 0 to 1 through this
    // instance alone, and the picture may differ by one step per channel because it passes through
    // one more target.
    const Image withDebris = Frame(on);
    EXPECT_EQ(TargetOf(on), FXBase::MainTarget::DebrisTarget);
    EXPECT_EQ(PiecesOf(on).FrameCount(), 1u);
    ASSERT_NE(PiecesOf(on).Target(), nullptr);
    EXPECT_EQ(PiecesOf(on).Target()->GetWidth(), 48);
    EXPECT_EQ(gpu::SharedTargetPoolEntryCount(), 1u);
    EXPECT_LE(MaxChannelDifference(withDebris, ordinary), 1);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(DebrisFrames, DebrisReplacesTheReducedScaleBlit) {
    ffgl::InstanceID instance = Make(kFragment, 0.5f);
    ASSERT_TRUE(SetParamIn(instance, 21, 3.0f));  // Render_Scale 50%
    Frame(instance);
    EXPECT_EQ(TargetOf(instance), FXBase::MainTarget::DebrisTarget);
    // Compared with the size the effect reports for its frame, because half of 27 is not a whole
    // number and the rounding belongs to the effect. Only the width, 48 / 2 = 24, is also stated
    // outright.
    EXPECT_EQ(PiecesOf(instance).Width(), AsEffect(instance)->LastFrame().renderWidth);
    EXPECT_EQ(PiecesOf(instance).Height(), AsEffect(instance)->LastFrame().renderHeight);
    EXPECT_EQ(PiecesOf(instance).Width(), 24);
}

TEST_F(DebrisFrames, PiecesFreezeWhileOffAndContinueWhenOn) {
    // Twins with the same settings. The steady one is never switched off, so it shows where the
    // paused one has to be after the same number of debris frames.
    ffgl::InstanceID paused = Make(kFragment, 0.35f), steady = Make(kFragment, 0.35f);
    // The first frame makes the state textures, and WriteState needs them to exist. Seeding comes
    // after it, so each twin counts one frame before the seeded pieces first move.
    Frame(paused);
    Frame(steady);
    dtest::WriteState(PiecesOf(paused), Seeded());
    dtest::WriteState(PiecesOf(steady), Seeded());
    Frame(paused);
    Frame(steady);

    const State frozen = dtest::ReadState(PiecesOf(paused));
    Set(paused, 0.0f, 0.35f);  // Material None
    Frame(paused);
    Set(paused, kFragment, 0.0f);  // Debris 0
    Frame(paused);
    Frame(paused);
    EXPECT_EQ(TargetOf(paused), FXBase::MainTarget::HostFramebuffer);
    EXPECT_TRUE(SameState(dtest::ReadState(PiecesOf(paused)), frozen));
    // Two debris frames were drawn before the pause. The three frames without debris do not count.
    EXPECT_EQ(PiecesOf(paused).FrameCount(), 2u);

    Set(paused, kFragment, 0.35f);
    // By now the paused clock has reached 6/60 s and the steady one gets to 3/60 s. The states
    // must still match, so the pieces may not catch up on the time spent off.
    Frame(paused);
    Frame(steady);
    // The random seed comes from this count, so the twins can only agree if both stand at 3.
    EXPECT_EQ(PiecesOf(paused).FrameCount(), PiecesOf(steady).FrameCount());
    const State resumed = dtest::ReadState(PiecesOf(paused));
    EXPECT_TRUE(SameState(resumed, dtest::ReadState(PiecesOf(steady))));
    // Without this the test would also pass if resuming left the pieces where they were.
    EXPECT_FALSE(SameState(resumed, frozen));
}

TEST_F(DebrisFrames, ResizingKeepsThePiecesInFlight) {
    ffgl::InstanceID resized = Make(kFragment, 0.35f), steady = Make(kFragment, 0.35f);
    Frame(resized);
    Frame(steady);
    dtest::WriteState(PiecesOf(resized), Seeded());
    dtest::WriteState(PiecesOf(steady), Seeded());
    // Kept from before the resize. The same names afterwards show that state and atlas textures
    // were not made again; only the target depends on the working size.
    const GLuint stateTexture = PiecesOf(resized).StateTexture(0, 0), atlasTexture = PiecesOf(resized).AtlasTexture(1);

    // Same shape, more pixels: the pieces move the same in frame units.
    HostFramebuffer bigger;
    std::string error;
    ASSERT_TRUE(bigger.Create(64, 36, &error)) << error;
    ffgl::Viewport viewport{0, 0, 64, 36};
    PlugMainIn(ffgl::kResize, &viewport, resized);
    bigger.BindAndClear();
    ASSERT_TRUE(ProcessIn(resized, input.Describe(), bigger.Fbo()));
    EXPECT_EQ(TargetOf(resized), FXBase::MainTarget::DebrisTarget);
    Frame(steady);

    EXPECT_EQ(PiecesOf(resized).Width(), 64);
    EXPECT_EQ(PiecesOf(resized).Target()->GetHeight(), 36);
    EXPECT_EQ(PiecesOf(resized).StateTexture(0, 0), stateTexture);
    EXPECT_EQ(PiecesOf(resized).AtlasTexture(1), atlasTexture);
    // 48 x 27 and 64 x 36 are both 16:9, so the aspect ratio that enters the simulation is
    // unchanged and the states can be compared exactly.
    EXPECT_TRUE(SameState(dtest::ReadState(PiecesOf(resized)), dtest::ReadState(PiecesOf(steady))));
    EXPECT_EQ(gpu::SharedTargetPoolEntryCount(), 2u);  // one target per working size
}

TEST_F(DebrisFrames, AFailedDebrisProgramLeavesFramesOnTheOrdinaryPath) {
    const Image ordinary = Frame(Make(0.0f, 0.35f));
    // Set before the instance exists, so the failure holds at whatever point the instance builds
    // its program.
    debris::testing::failProgramBuild = true;
    ffgl::InstanceID instance = Make(kAuto, 0.8f);
    EXPECT_LE(MaxChannelDifference(Frame(instance), ordinary), 1);
    EXPECT_EQ(TargetOf(instance), FXBase::MainTarget::HostFramebuffer);
    EXPECT_TRUE(PiecesOf(instance).ProgramFailed());
    EXPECT_EQ(PiecesOf(instance).Target(), nullptr);

    // Not tried again until the effect's GL clean-up.
    debris::testing::failProgramBuild = false;
    EXPECT_LE(MaxChannelDifference(Frame(instance), ordinary), 1);
    EXPECT_EQ(TargetOf(instance), FXBase::MainTarget::HostFramebuffer);

    ASSERT_TRUE(DeinstantiateIn(instance));
    // The instance is the last one added, so this removes the right entry. Left in the list, it
    // would be destroyed a second time in TearDown.
    instances.pop_back();
    ffgl::InstanceID fresh = Make(kAuto, 0.8f);
    Frame(fresh);
    EXPECT_EQ(TargetOf(fresh), FXBase::MainTarget::DebrisTarget);
    EXPECT_FALSE(PiecesOf(fresh).ProgramFailed());
}

TEST_F(DebrisFrames, AnIncompleteSetOfStateTargetsIsMadeAgain) {
    // The first atlas, after the four state stages of copy 0; the very last target.
    for (int made : {4, 9}) {
        SCOPED_TRACE(std::to_string(made) + " targets made before the failure");
        // The switch lets this many targets be made and fails the next. A full set is two copies
        // of four stages and one atlas, ten in all, so 4 fails the fifth and 9 fails the tenth.
        debris::testing::failTargetAfter = made;
        ffgl::InstanceID instance = Make(kAuto, 0.8f);
        Frame(instance);
        EXPECT_EQ(TargetOf(instance), FXBase::MainTarget::HostFramebuffer);
        // The switch is not touched between the two frames, yet this one must succeed. The failure
        // strikes once, and what was made before it must not pass for a complete set.
        Frame(instance);
        EXPECT_EQ(TargetOf(instance), FXBase::MainTarget::DebrisTarget);
        for (int copy = 0; copy < 2; ++copy) {
            for (int stage = 0; stage < debris::kStageCount; ++stage)
                EXPECT_NE(PiecesOf(instance).StateTexture(stage, copy), 0u) << stage << "/" << copy;
            EXPECT_NE(PiecesOf(instance).AtlasTexture(copy), 0u) << copy;
        }
        // The textures made again must start with every piece dead, not with whatever their memory
        // held.
        for (const Piece& p : dtest::ReadState(PiecesOf(instance))) EXPECT_EQ(p.life, 0.0f);
    }
}

// An effect whose picture is not valid premultiplied colour: blue above alpha, green below
// zero. The host's float framebuffer keeps what the main program writes.
constexpr const char* kUnclampedFS = R"(
void main()
{
    fragColor = vec4( 0.2, -0.2, 0.9, 0.4 );
}
)";
class UnclampedEffect : public FXBase {
public:
    UnclampedEffect() { SetupEffect(kUnclampedFS, 0, 0, 2); }
};

// On debris frames the picture reaches the host as valid premultiplied colour, as the
// debris drawing hands out, also where it is copied past the drawing; other frames keep
// the effect's own values.
TEST(DebrisPicture, ReachesTheHostAsValidPremultipliedColour) {
    ASSERT_TRUE(EnsureGLContext());
    std::string error;
    InputTexture input;
    ASSERT_TRUE(input.Upload(GradientPicture(48, 27), 0, 0, &error)) << error;
    FloatHostFramebuffer host(48, 27);
    UnclampedEffect effect;
    ASSERT_EQ(effect.InitGL(ffgl::Viewport{0, 0, 48, 27}), ffgl::kSuccess);
    // Drives the effect object directly, without a plugin instance, since the test needs its own
    // fragment program. Material 0 gives the ordinary path and any chosen material the debris
    // path.
    const auto frame = [&](float material) {
        effect.FindParam("Material")->SetValue(material);
        effect.FindParam("Debris")->SetValue(0.35f);
        host.BindAndClear();
        FrameRecord record(input.Describe(), host.fbo);
        EXPECT_EQ(effect.ProcessOpenGL(record.record), ffgl::kSuccess);
        return host.ReadBack();
    };
    // The first pixel is enough here: index 2 is blue and index 1 is green, both as the program
    // wrote them.
    const std::vector<float> plain = frame(0.0f);
    EXPECT_EQ(effect.LastFrame().mainTarget, FXBase::MainTarget::HostFramebuffer);
    EXPECT_FLOAT_EQ(plain[2], 0.9f);
    EXPECT_FLOAT_EQ(plain[1], -0.2f);
    const std::vector<float> withDebris = frame(kFragment);
    EXPECT_EQ(effect.LastFrame().mainTarget, FXBase::MainTarget::DebrisTarget);
    const float a = 102.0f / 255.0f;  // 0.4 as stored in 8 bits
    // The program writes one colour everywhere and no piece is drawn, so every pixel must be the
    // same. Red 0.2 is stored as 51/255, green -0.2 rises to 0, and blue 0.9 is held down to the
    // alpha of 102/255.
    for (size_t i = 0; i < withDebris.size(); i += 4) {
        ASSERT_FLOAT_EQ(withDebris[i + 0], 51.0f / 255.0f) << "pixel " << i / 4;
        ASSERT_FLOAT_EQ(withDebris[i + 1], 0.0f) << "pixel " << i / 4;
        ASSERT_FLOAT_EQ(withDebris[i + 2], a) << "pixel " << i / 4;
        ASSERT_FLOAT_EQ(withDebris[i + 3], a) << "pixel " << i / 4;
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // Called by hand while the context is still current, because no instance does it for this
    // effect.
    EXPECT_EQ(effect.DeInitGL(), ffgl::kSuccess);
}

}  // namespace
