// The analysis fields inside whole frames through plugMain: when stabilisation and reveal
// run, the field clock, motion reveal and inertia as a user sees them on a moving clip,
// history across resizes, retrying targets that failed, and the host's GL state.
#include "field_harness.h"
#include "in_process.h"
#include "media/moving_subject.h"

#include "fields/field_geometry.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#pragma GCC diagnostic ignored "-Wconversion"

using namespace qtest;

namespace {

enum Param : uint32_t {
    kMix = 6, kMotionMode = 7, kMotion = 8, kMotionSens = 9, kMotionDecay = 10, kStudio3D = 11,
    kEdgeSmooth = 16, kInertia = 17, kScope = 18, kMaskSource = 19, kRenderScale = 21
};

// One instance drawing into a small host framebuffer; the viewport the fields follow is
// announced separately (the fields depend on it, the drawing is clipped to the host's).
class Session {
public:
    Session(uint32_t hostW, uint32_t hostH, uint32_t announcedW, uint32_t announcedH) : w(hostW), h(hostH) {
        std::string error;
        EXPECT_TRUE(host.Create(hostW, hostH, &error)) << error;
        host.BindAndClear();
        instance = InstantiateIn(announcedW, announcedH);
        EXPECT_NE(instance, nullptr);
    }
    ~Session() {
        if (instance) {
            EXPECT_TRUE(DeinstantiateIn(instance));
        }
    }
    FXBase& Effect() { return *AsEffect(instance); }
    void Set(uint32_t index, float value) { EXPECT_TRUE(SetParamIn(instance, index, value)); }
    // One frame of `picture` at host time t; answers whether it succeeded and leaves the
    // host's GL state as it was.
    bool Frame(const Image& picture, double t) {
        std::string error;
        EXPECT_TRUE(input.Upload(picture, 0, 0, &error)) << error;
        PlugMainIn(ffgl::kSetTime, &t, instance);
        host.BindAndClear();
        const bool ok = ProcessIn(instance, input.Describe(), host.Fbo());
        const std::vector<std::string> problems = CheckHostGLState(host.ExpectedState());
        for (const std::string& p : problems) ADD_FAILURE() << p;
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        return ok;
    }
    Image Output() const { return host.ReadBack(); }
    FloatImage Phys() { return ReadTexture(Effect().Fields().PhysField()); }

    uint32_t w, h;
    HostFramebuffer host;
    InputTexture input;
    ffgl::InstanceID instance = nullptr;
};

class FieldFrames : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(EnsureGLContext()); }
};

TEST_F(FieldFrames, StabilisationRunsExactlyWhenNeeded) {
    const struct {
        float scope, edgeSmooth, mode, motion;
        bool stabilised, reveal;
    } cases[] = {
        {0, 0.8f, 0, 1, false, false},     // full frame, no motion: never, whatever Edge_Smooth
        {0, 0.0f, 0, 1, false, false},
        {1, 0.0f, 0, 1, false, false},     // person without edge smoothing
        {1, 0.0015f, 0, 1, true, false},   // person with edge smoothing
        {0, 0.8f, 1, 1, true, true},       // the motion reveal needs it even on the full frame
        {0, 0.8f, 1, 0.0005f, false, false},  // ... but only with Motion above 0.001
        {1, 0.8f, 1, 0.5f, true, true},
    };
    const Image picture = MakeTestPicture(32, 18);
    Session s(32, 18, 960, 32);
    double t = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "scope " << c.scope << " edge " << c.edgeSmooth << " mode " << c.mode
                                          << " motion " << c.motion);
        s.Set(kScope, c.scope);
        s.Set(kEdgeSmooth, c.edgeSmooth);
        s.Set(kMotionMode, c.mode);
        s.Set(kMotion, c.motion);
        for (int frame = 0; frame < 2; ++frame) {
            ASSERT_TRUE(s.Frame(picture, t += 1 / 60.0));
            EXPECT_EQ(s.Effect().LastFrame().stabilised, c.stabilised);
            EXPECT_EQ(s.Effect().LastFrame().revealRan, c.reveal);
        }
    }
}

TEST_F(FieldFrames, FieldClockFollowsHostTime) {
    Session s(32, 18, 960, 32);
    const Image picture = MakeTestPicture(32, 18);
    const struct {
        double t;
        float dt;
    } steps[] = {
        {5.0, 1 / 60.0f},          // no previous time
        {5.0, 1 / 60.0f},          // the host does not advance
        {5.0 + 1 / 30.0, 1 / 30.0f},
        {5.5, 1 / 15.0f},          // a pause counts as 1/15 s
        {5.501, 1 / 240.0f},       // a burst counts as 1/240 s
        {4.0, 1 / 60.0f},          // backwards
    };
    for (const auto& step : steps) {
        ASSERT_TRUE(s.Frame(picture, step.t));
        EXPECT_NEAR(s.Effect().Fields().FrameDt(), step.dt, 1e-6f) << step.t;
    }
}

TEST_F(FieldFrames, MotionModeShowsTheDrawingOnlyWhereThePictureMoves) {
    Session s(96, 54, 96, 54);
    s.Set(kMotionMode, 1);
    s.Set(kInertia, 0);
    const Image disc = SoftEdgedDisc();
    Image background = MakeTestPicture(96, 54);
    for (size_t i = 3; i < background.pixels.size(); i += 4) background.pixels[i] = 255;
    SubjectPath path;
    path.startTime = 0.2;
    path.stopTime = 1.2;
    path.heightFraction = 0.5f;
    // Still at first: the output is the source picture.
    for (int f = 0; f < 6; ++f) ASSERT_TRUE(s.Frame(MovingSubjectFrame(disc, background, path, f / 30.0, 96, 54), f / 30.0));
    const Image still = MovingSubjectFrame(disc, background, path, 5 / 30.0, 96, 54);
    EXPECT_LE(MaxChannelDifference(s.Output(), ToPremultiplied(still)), 2);

    // Moving: the drawing shows around the subject, the background elsewhere stays.
    for (int f = 6; f < 16; ++f) ASSERT_TRUE(s.Frame(MovingSubjectFrame(disc, background, path, f / 30.0, 96, 54), f / 30.0));
    const Image out = s.Output();
    const Image source = ToPremultiplied(MovingSubjectFrame(disc, background, path, 15 / 30.0, 96, 54));
    const int centre = static_cast<int>(path.CentreXAt(15 / 30.0) * 96);
    int changedNear = 0, changedFar = 0;
    for (uint32_t y = 0; y < 54; ++y)
        for (uint32_t x = 0; x < 96; ++x) {
            const size_t i = (y * 96 + x) * 4;
            int d = 0;
            for (int k = 0; k < 3; ++k) d = std::max(d, std::abs(out.pixels[i + k] - source.pixels[i + k]));
            const bool near = std::abs(static_cast<int>(x) - centre) < 24 && y > 10 && y < 44;
            const bool far = std::abs(static_cast<int>(x) - centre) > 40;
            if (near) changedNear += d > 24 ? 1 : 0;
            if (far) changedFar += d > 2 ? 1 : 0;
        }
    EXPECT_GT(changedNear, 200);
    EXPECT_EQ(changedFar, 0);
}

TEST_F(FieldFrames, AFailingRevealProgramShowsTheSource) {
    Session s(32, 18, 32, 18);
    s.Effect().FieldsForTesting().SetRevealSourceForTesting("#version 410 core\nthis does not compile\n");
    s.Set(kMotionMode, 1);
    const Image picture = MakeTestPicture(32, 18);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(s.Frame(picture, 0.0));
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("Fragment Shader error: "), std::string::npos);
    EXPECT_TRUE(s.Effect().Fields().RevealProgramFailed());
    EXPECT_TRUE(s.Effect().LastFrame().stabilised);
    EXPECT_FALSE(s.Effect().LastFrame().revealRan);
    ASSERT_TRUE(s.Frame(picture, 1 / 60.0));  // not compiled again
    // The source, as the 8-bit stabilised copy holds it.
    EXPECT_LE(MaxChannelDifference(s.Output(), ToPremultiplied(picture)), 3);
}

TEST_F(FieldFrames, ResizeRestartsFieldHistoryOnlyWhenTheFieldHeightChanges) {
    Session s(32, 18, 1920, 1080);
    const Image picture = MakeTestPicture(32, 18);
    for (int f = 0; f < 3; ++f) ASSERT_TRUE(s.Frame(picture, f / 60.0));
    const fields::FieldSet& set = s.Effect().Fields();
    EXPECT_EQ(set.FieldHeight(), 270);
    EXPECT_EQ(set.MaskFieldTargets().warm.count, 0);
    const GLuint field = set.MaskTarget().GetGLID();

    ffgl::Viewport smaller{0, 0, 1280, 720};
    PlugMainIn(ffgl::kResize, &smaller, s.instance);
    ASSERT_TRUE(s.Frame(picture, 3 / 60.0));
    EXPECT_EQ(set.FieldHeight(), 270);
    EXPECT_EQ(set.MaskTarget().GetGLID(), field);  // kept
    EXPECT_EQ(set.MaskFieldTargets().warm.count, 0);
    EXPECT_EQ(set.PhysTargets().warm.count, 0);

    ffgl::Viewport portrait{0, 0, 720, 1280};
    PlugMainIn(ffgl::kResize, &portrait, s.instance);
    ASSERT_TRUE(s.Frame(picture, 4 / 60.0));
    EXPECT_EQ(set.FieldHeight(), 853);
    EXPECT_EQ(set.MaskFieldTargets().warm.count, 1);  // restarted, one cold frame run
    EXPECT_EQ(set.PhysTargets().warm.count, 1);
    EXPECT_EQ(set.MotionTargets().warm.count, 1);
    EXPECT_EQ(set.Clock().frameDt, 1 / 60.0f);  // the clock restarted too
}

// Up to four times taller than wide the fields keep 480 texels across and the aspect's
// height (the very texel size the programs received before); taller layers keep square
// texels within the texel count of a 1:4 field, instead of growing with the aspect until
// the largest texture size stops them.
TEST_F(FieldFrames, FieldSizesFollowTheAnnouncedViewportAndStayBoundedForTallLayers) {
    const int maxTexels = 480 * 1920;
    const struct {
        uint32_t w, h;
        int fieldW, fieldH;
    } cases[] = {{1920, 1080, 480, 270}, {1080, 1920, 480, 853}, {1080, 2520, 480, 1120},
                 {480, 1920, 480, 1920},  {1000, 4000, 480, 1920}, {64, 4096, 120, 7680}};
    const Image picture = MakeTestPicture(16, 16);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        Session s(16, 16, c.w, c.h);
        ASSERT_TRUE(s.Frame(picture, 0.0));
        const fields::FieldSet& set = s.Effect().Fields();
        EXPECT_EQ(s.Effect().LastFrame().fieldWidth, c.fieldW);
        EXPECT_EQ(s.Effect().LastFrame().fieldHeight, c.fieldH);
        // The targets really are that size, every one of them.
        for (const ffglex::Framebuffer* t : {&set.MaskTarget(), &set.MaskFieldTargets().targets[0],
                                             &set.MotionTargets().targets[1], &set.PhysTargets().targets[0],
                                             &set.SpringTarget(1), &set.InertiaTarget()}) {
            EXPECT_EQ(t->GetWidth(), c.fieldW);
            EXPECT_EQ(t->GetHeight(), c.fieldH);
        }
        EXPECT_LE(c.fieldW * c.fieldH, maxTexels);
        // Square texels: the picture's pixels per texel agree across and down.
        const double across = double(c.w) / c.fieldW, down = double(c.h) / c.fieldH;
        EXPECT_NEAR(across / down, 1.0, 0.005);
        if (c.fieldW == 480) {
            const float texelX = set.FieldTexelX();
            EXPECT_EQ(std::memcmp(&texelX, &fields::kFieldTexelX, sizeof texelX), 0);
        } else {
            EXPECT_EQ(set.FieldTexelX(), 1.0f / c.fieldW);
        }
        EXPECT_EQ(set.FieldTexelY(), 1.0f / c.fieldH);
    }
}

TEST_F(FieldFrames, CleanUpForgetsEveryFieldAndTheNextInitialisationStartsAfresh) {
    Session s(32, 18, 960, 32);
    s.Set(kMotionMode, 1);
    const Image picture = MakeTestPicture(32, 18);
    for (int f = 0; f < 3; ++f) ASSERT_TRUE(s.Frame(picture, f / 60.0));
    CFFGLPlugin* plugin = static_cast<CFFGLPlugin*>(s.instance);
    ASSERT_EQ(plugin->DeInitGL(), ffgl::kSuccess);
    const fields::FieldSet& set = s.Effect().Fields();
    EXPECT_EQ(set.FieldWidth(), 0);
    EXPECT_EQ(set.FieldHeight(), 0);
    EXPECT_EQ(set.StabWidth(), 0);
    EXPECT_EQ(set.StabHeight(), 0);
    EXPECT_FALSE(set.StabilisedLastFrame());
    EXPECT_FALSE(set.RevealProgramFailed());
    EXPECT_EQ(set.MaskField(), 0u);
    EXPECT_EQ(set.RevealField(), 0u);
    ASSERT_EQ(plugin->InitGL(ffgl::Viewport{0, 0, 960, 32}), ffgl::kSuccess);
    ASSERT_TRUE(s.Frame(picture, 3 / 60.0));
    EXPECT_EQ(set.FieldHeight(), 16);
    // Every history restarted: one cold frame has run.
    EXPECT_EQ(set.MaskFieldTargets().warm.count, 1);
    EXPECT_EQ(set.PhysTargets().warm.count, 1);
    EXPECT_EQ(set.MotionTargets().warm.count, 1);
    EXPECT_EQ(set.StabTargets().warm.count, 1);
    EXPECT_EQ(set.RevealTargets().warm.count, 1);
}

TEST_F(FieldFrames, ATargetThatFailsIsMadeAgainOnALaterFrame) {
    const Image picture = MakeTestPicture(32, 18);
    const char* targets[] = {"mask", "maskField1", "motion1", "emptyReveal", "phys1", "spring1", "inertia"};
    Session s(32, 18, 960, 32);
    std::string refused;
    s.Effect().FieldsForTesting().SetCreationVetoForTesting([&](const char* t) { return refused == t; });
    uint32_t rows = 32;
    for (const char* name : targets) {
        SCOPED_TRACE(name);
        // A new field height makes every target anew.
        rows = rows == 32 ? 64 : 32;
        ffgl::Viewport resized{0, 0, 960, rows};
        PlugMainIn(ffgl::kResize, &resized, s.instance);
        refused = name;
        // The frame fails and draws nothing into the cleared host framebuffer.
        EXPECT_FALSE(s.Frame(picture, 0.0));
        const Image out = s.Output();
        EXPECT_TRUE(std::all_of(out.pixels.begin(), out.pixels.end(), [](uint8_t b) { return b == 0; }));
        EXPECT_FALSE(s.Frame(picture, 1 / 60.0));
        refused.clear();
        ASSERT_TRUE(s.Frame(picture, 2 / 60.0));
        const fields::FieldSet& set = s.Effect().Fields();
        EXPECT_TRUE(set.PhysTargets().BothExist() && set.MotionTargets().BothExist() &&
                    set.MaskFieldTargets().BothExist() && set.InertiaTarget().Exists());
    }
    s.Effect().FieldsForTesting().SetCreationVetoForTesting(nullptr);
    // A second stabilisation target that fails alone is made on the next frame.
    s.Set(kScope, 1);
    bool refuse = true;
    s.Effect().FieldsForTesting().SetCreationVetoForTesting(
        [&](const char* t) { return refuse && std::string(t) == "stab1"; });
    ASSERT_TRUE(s.Frame(picture, 3 / 60.0));
    EXPECT_FALSE(s.Effect().LastFrame().stabilised);
    refuse = false;
    ASSERT_TRUE(s.Frame(picture, 4 / 60.0));
    EXPECT_TRUE(s.Effect().LastFrame().stabilised);
    EXPECT_TRUE(s.Effect().Fields().StabTargets().BothExist());
}

TEST_F(FieldFrames, InertiaLowPassOnlyAboveFourMillionPixels) {
    const struct {
        int w, h;
        float inertia, scale;
        bool lowPass;
    } cases[] = {{2560, 1600, 1, 1, true}, {1920, 1080, 1, 1, false}, {2560, 1600, 0, 1, false},
                 {3840, 2160, 1, 1, true}, {3840, 2160, 1, 3, false}};
    Session s(32, 18, 960, 32);
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " inertia " << c.inertia << " scale " << c.scale);
        s.Set(kInertia, c.inertia);
        s.Set(kRenderScale, c.scale);
        std::string error;
        InputTexture input;
        ASSERT_TRUE(input.Upload(MakeTestPicture(32, 18), 0, 0, &error));
        s.host.BindAndClear();
        glViewport(0, 0, c.w, c.h);  // clipped to the host framebuffer
        ASSERT_TRUE(ProcessIn(s.instance, input.Describe(), s.host.Fbo()));
        EXPECT_EQ(s.Effect().LastFrame().inertiaLowPassRan, c.lowPass);
    }
}

// The clip the physics tests watch: a disc resting, crossing the frame at constant speed,
// resting again. Person scope, its alpha is the subject.
struct Clip {
    Image disc = SoftEdgedDisc();
    SubjectPath path;
    Clip(double start, double stop, float from, float to) {
        path.startTime = start;
        path.stopTime = stop;
        path.fromX = from;
        path.toX = to;
        path.heightFraction = 0.5f;
    }
    Image At(double t, uint32_t w, uint32_t h) const { return MovingSubjectFrame(disc, Image(), path, t, w, h); }
};

// Mean displacement x and velocity x inside the subject (soft mask above 0.5).
struct BodyMotion {
    float dx = 0, vx = 0, maxD = 0, maxV = 0;
    bool finite = true;
};
BodyMotion Measure(const FloatImage& phys, const FloatImage& mask) {
    BodyMotion m;
    double sd = 0, sv = 0;
    int n = 0;
    for (int y = 0; y < phys.height; ++y)
        for (int x = 0; x < phys.width; ++x) {
            const Texel p = phys.Get(x, y);
            for (float v : p) m.finite = m.finite && std::isfinite(v);
            m.maxD = std::max({m.maxD, std::fabs(p[2]), std::fabs(p[3])});
            m.maxV = std::max({m.maxV, std::fabs(p[0]), std::fabs(p[1])});
            if (mask.Get(x, y)[1] > 0.5f) {
                sd += p[2];
                sv += p[0];
                ++n;
            }
        }
    if (n) {
        m.dx = static_cast<float>(sd / n);
        m.vx = static_cast<float>(sv / n);
    }
    return m;
}

TEST_F(FieldFrames, TheBodyLagsWhenItStartsAndOvershootsWhenItStops) {
    Session s(64, 36, 288, 54);  // a 480 x 90 field
    s.Set(kScope, 1);
    const Clip clip(0.3, 1.3, 0.25f, 0.75f);  // half the width per second
    constexpr double kFps = 60;
    std::vector<BodyMotion> track;
    for (int f = 0; f <= 150; ++f) {
        const double t = f / kFps;
        ASSERT_TRUE(s.Frame(clip.At(t, 64, 36), t));
        const BodyMotion m = Measure(s.Phys(), ReadTexture(s.Effect().Fields().MaskField()));
        ASSERT_TRUE(m.finite) << f;
        if (f < 2) {
            ASSERT_EQ(m.maxD + m.maxV, 0.0f) << "cold frame " << f;
        }
        track.push_back(m);
    }
    auto at = [&](double t) { return track[static_cast<size_t>(std::lround(t * kFps))]; };
    // At rest before the start: nothing moves.
    EXPECT_LT(std::fabs(at(0.25).vx), 0.02f);
    EXPECT_LT(at(0.25).maxD, 0.002f);
    // Starting to the right: the body's velocity follows the motion, the displacement
    // first swings against it (the effect lags behind), then settles while moving.
    float mostAgainst = 0, mostOver = 0;
    for (double t = 0.3; t < 0.8; t += 1 / kFps) mostAgainst = std::min(mostAgainst, at(t).dx);
    EXPECT_LT(mostAgainst, -0.004f);
    EXPECT_GT(at(1.2).vx, 0.08f);
    EXPECT_LT(std::fabs(at(1.25).dx), std::fabs(mostAgainst) * 0.5f);
    // Stopping: it swings the other way, then rings down.
    for (double t = 1.3; t < 1.8; t += 1 / kFps) mostOver = std::max(mostOver, at(t).dx);
    EXPECT_GT(mostOver, 0.002f);
    EXPECT_LT(std::fabs(at(2.5).dx), mostOver * 0.5f);
    EXPECT_LT(std::fabs(at(2.5).vx), std::fabs(at(1.2).vx) * 0.5f);
}

TEST_F(FieldFrames, CapsHoldUnderVeryFastMotionAndInertiaZeroGivesNoShift) {
    for (float inertia : {2.0f, 0.0f}) {
        SCOPED_TRACE(inertia);
        Session s(64, 36, 288, 54);
        s.Set(kScope, 1);
        s.Set(kEdgeSmooth, 0);  // no stabilisation: the frame input is the host's picture
        s.Set(kInertia, inertia);
        s.Set(kMix, 0);
        // Back and forth across the frame every other frame.
        Clip left(0, 0, 0.2f, 0.2f), right(0, 0, 0.8f, 0.8f);
        for (int f = 0; f < 24; ++f) {
            const double t = f / 60.0;
            const Image frame = (f / 2) % 2 ? right.At(t, 64, 36) : left.At(t, 64, 36);
            ASSERT_TRUE(s.Frame(frame, t));
            const BodyMotion m = Measure(s.Phys(), ReadTexture(s.Effect().Fields().MaskField()));
            ASSERT_TRUE(m.finite);
            ASSERT_LE(m.maxD, 0.08f + 1e-4f);
            ASSERT_LE(m.maxV, 4.0f * 1.001f);
            if (inertia == 0.0f) {
                ASSERT_EQ(m.maxD, 0.0f);
                // Mix 0 hands back the input, unshifted (8-bit rounding of partial alpha).
                ASSERT_LE(MaxChannelDifference(s.Output(), ToPremultiplied(frame)), 3) << f;
            }
        }
    }
}

TEST_F(FieldFrames, TheDrawingShiftsWithTheBodyCappedAtTwoHundredths) {
    Session s(96, 54, 192, 54);
    s.Set(kScope, 1);
    s.Set(kInertia, 2);
    s.Set(kMix, 0);  // the drawing is then the input, read at the shifted coordinate
    // A fast crossing that stops: the body overshoots and the drawing swings past it.
    const Clip clip(0.1, 0.5, 0.2f, 0.8f);
    for (int f = 0; f < 36; ++f) ASSERT_TRUE(s.Frame(clip.At(f / 60.0, 96, 54), f / 60.0));
    // One more frame with the same silhouette painted as a smooth ramp: each output pixel
    // inside it tells where it was read.
    Image ramp = clip.At(36 / 60.0, 96, 54);
    for (uint32_t y = 0; y < 54; ++y)
        for (uint32_t x = 0; x < 96; ++x) {
            uint8_t* p = &ramp.pixels[(y * 96 + x) * 4];
            p[0] = static_cast<uint8_t>(x * 2);
            p[1] = static_cast<uint8_t>(y * 4);
            p[2] = 0;
        }
    ASSERT_TRUE(s.Frame(ramp, 36 / 60.0));
    const FloatImage phys = s.Phys();
    const Image out = s.Output();
    auto opaqueAround = [&](int cx, int cy) {
        for (int y = cy - 3; y <= cy + 3; ++y)
            for (int x = cx - 4; x <= cx + 4; ++x)
                if (x < 0 || y < 0 || x >= 96 || y >= 54 || ramp.pixels[(y * 96 + x) * 4 + 3] != 255) return false;
        return true;
    };
    int checked = 0, shifted = 0;
    for (uint32_t row = 0; row < 54; ++row)
        for (uint32_t x = 0; x < 96; ++x) {
            if (!opaqueAround(static_cast<int>(x), static_cast<int>(row))) continue;
            const uint32_t y = 53 - row;  // bottom-up
            const float u = (x + 0.5f) / 96, v = (y + 0.5f) / 54;
            // The wrapper's displacement: nine taps of the spring, capped, gated, scaled.
            float d[2] = {0, 0};
            for (int t = 0; t < 9; ++t) {
                const float an = 2.39996f * t;
                const float r = t == 0 ? 0.0f : 0.04f * std::sqrt(t / 8.0f);
                const Texel p = phys.Sample(std::clamp(u + std::cos(an) * r * 54.0f / 192.0f, 0.0f, 1.0f),
                                            std::clamp(v + std::sin(an) * r, 0.0f, 1.0f));
                d[0] += (t == 0 ? 2 : 1) * p[2] / 10;
                d[1] += (t == 0 ? 2 : 1) * p[3] / 10;
            }
            const float len = std::hypot(d[0], d[1]);
            const float cap = len > 0.02f ? 0.02f / len : 1.0f;
            const float gate = Smoothstep(0.0015f, 0.005f, len);
            const float su = u - d[0] * cap * gate * 2, sv = v - d[1] * cap * gate * 2;
            ASSERT_LE(std::hypot(su - u, sv - v), 0.04f + 1e-6f);
            const float expectedRed = (su * 96 - 0.5f) * 2;
            EXPECT_NEAR(out.pixels[(row * 96 + x) * 4], expectedRed, 1.5f) << x << ", " << row;
            ++checked;
            shifted += std::fabs(su - u) * 96 > 0.5f ? 1 : 0;
        }
    EXPECT_GT(checked, 40);
    EXPECT_GT(shifted, 10);
}

TEST_F(FieldFrames, HostStateIsKeptUnderEveryMaskAndMotionSetting) {
    const Image picture = MakeTestPicture(40, 24);
    Session s(40, 24, 40, 24);
    double t = 0;
    for (float scope : {0.0f, 1.0f})
        for (float source : {0.0f, 1.0f})
            for (float mode : {0.0f, 1.0f})
                for (float scale : {1.0f, 3.0f}) {
                    SCOPED_TRACE(::testing::Message() << scope << source << mode << scale);
                    s.Set(kScope, scope);
                    s.Set(kMaskSource, source);
                    s.Set(kMotionMode, mode);
                    s.Set(kRenderScale, scale);
                    s.Set(kStudio3D, 0.5f);
                    for (int f = 0; f < 2; ++f) ASSERT_TRUE(s.Frame(picture, t += 1 / 60.0));
                }
}

}  // namespace
