// The effect-memory passes, with an effect made for this test that switches them on and
// whose fxPre and fxState write values that show what they were given: target sizes,
// history captures and ages, pre texels, state steps, restarts and chained iterations,
// read back from the targets and from the main program's output and compared with the
// rules computed here.
#include "in_process.h"

#include "fx/effect_memory.h"

#include <GL/glew.h>

#include <array>
#include <cmath>

using namespace qtest;

namespace {

// Mentions inertia so that the framework leaves the coordinate alone.
constexpr const char* kMemoryFS = R"(
// this effect applies no inertia of its own
vec4 fxPre( vec2 uv )
{
    return vec4( uv.x, uv.y, -0.5, preTexel.x * 1000.0 );
}
vec4 fxState( vec2 uv )
{
    vec4 prev = texture( stateTex, uv );
    // r counts runs; g writes the run indices as base-4 digits, so the order shows
    return vec4( prev.r + 1.0, prev.g * 4.0 + float( stateIter ) + 1.0, stateDt * 60.0,
                 texture( preTex, vec2( 0.25, 0.5 ) ).r );
}
void main()
{
    vec2 uv = i_uv / maxUV;
    int col = int( uv.x * 4.0 );
    if( uv.y < 0.5 )
        fragColor = col == 0 ? texture( echoTex0, vec2( 0.5 ) ) : col == 1 ? texture( echoTex1, vec2( 0.5 ) )
                  : col == 2 ? texture( echoTex2, vec2( 0.5 ) ) : texture( echoTex3, vec2( 0.5 ) );
    else
        fragColor = col == 0 ? echoAge : col == 1 ? vec4( float( echoCount ) / 4.0 )
                  : col == 2 ? texture( stateTex, vec2( 0.5 ) ) / 64.0 : texture( preTex, vec2( 0.5 ) );
}
)";

// Filled by position in the tests: pre, state, iterations, history, delay. Make({true, true, 3, 0,
// false}) thus means both passes, three state runs per frame and no history.
struct Switches {
    bool pre = false;
    bool state = false;
    int iterations = 1;
    int history = 0;
    bool delay = false;  // a Delay parameter, at 0
};

class MemoryEffect : public FXBase {
public:
    // The passes, the history and the Delay parameter are set up before SetupEffect, which builds
    // the effect from them. Delay is added only where asked, because its presence changes the
    // capture interval: 0.1 s without it, 0.02 s with Delay at 0.
    explicit MemoryEffect(const Switches& s) {
        if (s.pre) EnablePre();
        if (s.state) EnableState(1.0f, s.iterations);
        if (s.history > 0) EnableHistory(s.history);
        if (s.delay) AddRange("Delay", 0.0f, 2.0f, 0.0f);
        SetupEffect(kMemoryFS, 0, 0, 2);
    }
};

using Rgba = std::array<float, 4>;

// Reads one pixel as floats, so values outside 0 to 1 in the effect's targets come back unclamped.
// The bindings are saved and put back, which lets a test read between frames without disturbing
// the host framebuffer.
Rgba ReadFloatPixel(GLuint fbo, int x, int y) {
    Rgba p{};
    GLint draw = 0, read = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_FLOAT, p.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw));
    return p;
}

void ExpectNear(const Rgba& got, const Rgba& want, float tolerance, const std::string& what) {
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[c], want[c], tolerance) << what << " channel " << c;
}

// One opaque colour throughout, so the result does not depend on where or how the picture is
// sampled, and premultiplying by alpha changes nothing.
Image Solid(uint8_t r, uint8_t g, uint8_t b) {
    Image image{8, 8, std::vector<uint8_t>(8 * 8 * 4), false};
    for (size_t i = 0; i < image.pixels.size(); i += 4) {
        image.pixels[i] = r;
        image.pixels[i + 1] = g;
        image.pixels[i + 2] = b;
        image.pixels[i + 3] = 255;
    }
    return image;
}

class EffectMemoryTest : public ::testing::Test {
protected:
    static constexpr int kW = 32, kH = 16;
    void SetUp() override {
        ASSERT_TRUE(EnsureGLContext());
        std::string error;
        ASSERT_TRUE(host.Create(kW, kH, &error)) << error;
        const uint8_t colours[4][3] = {{200, 0, 0}, {0, 200, 0}, {0, 0, 200}, {100, 100, 100}};
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE(inputs[i].Upload(Solid(colours[i][0], colours[i][1], colours[i][2]), 0, 0, &error)) << error;
        host.BindAndClear();
    }
    void TearDown() override {
        if (effect) {
            EXPECT_EQ(effect->DeInitGL(), ffgl::kSuccess);
        }
    }
    void Make(const Switches& s) {
        effect = std::make_unique<MemoryEffect>(s);
        ASSERT_EQ(effect->InitGL(ffgl::Viewport{0, 0, kW, kH}), ffgl::kSuccess);
    }
    // One frame at host time t with input colour i; the host framebuffer is cleared first.
    void Frame(double t, int input = 0) {
        host.BindAndClear();
        effect->SetTime(t);
        FrameRecord frame(inputs[input].Describe(), host.Fbo());
        ASSERT_EQ(effect->ProcessOpenGL(frame.record), ffgl::kSuccess);
    }
    const fx::EffectMemory& Memory() const { return effect->Memory(); }
    // Samples the middle of one of the shader's eight cells, four columns by two rows. Width 32
    // gives x = 4, 12, 20 and 28, height 16 gives y = 12 for the top and 4 for the bottom, away
    // from the cell borders.
    Rgba HostPixel(int column, bool top) const {
        return ReadFloatPixel(host.Fbo(), column * kW / 4 + kW / 8, top ? kH * 3 / 4 : kH / 4);
    }
    Rgba NewestState(int x = kW / 2, int y = kH / 2) const {
        return ReadFloatPixel(Memory().StateTarget(Memory().StateIndex()).GetGLID(), x, y);
    }

    HostFramebuffer host;
    InputTexture inputs[4];
    std::unique_ptr<MemoryEffect> effect;
};

constexpr float kByte = 1.0f / 255.0f;
Rgba Colour(int input) {
    const Rgba colours[4] = {{200 * kByte, 0, 0, 1}, {0, 200 * kByte, 0, 1}, {0, 0, 200 * kByte, 1},
                             {100 * kByte, 100 * kByte, 100 * kByte, 1}};
    return colours[input];
}

TEST(EffectMemorySizes, FollowTheViewportAndWorkingSize) {
    fx::MemorySettings pre;
    // For 3840 x 2160 the half size of 1920 x 1080 has 2 073 600 pixels, twice the cap, so both
    // sides shrink by the square root of one half to 1357.6 and 763.7, and the fractions are cut
    // off.
    const struct {
        int w, h, rows, preW, preH;
    } preCases[] = {
        {1280, 720, 720, 1280, 720},    // 720 rows or fewer: full working size
        {1920, 1080, 1080, 1280, 720},  // the 720-row floor
        {3840, 2160, 2160, 1357, 763},  // 1920 x 1080 capped to about 1 036 800 pixels
        {16, 16, 10, 16, 16},
    };
    for (const auto& c : preCases) {
        const fx::TargetSize size = fx::PreSize(pre, c.w, c.h, c.rows);
        EXPECT_EQ(size.width, c.preW) << c.w << "x" << c.h;
        EXPECT_EQ(size.height, c.preH) << c.w << "x" << c.h;
    }
    fx::MemorySettings fixed;
    fixed.preFixedWidth = 64;
    fixed.preFixedHeight = 48;
    EXPECT_EQ(fx::PreSize(fixed, 3840, 2160, 2160), (fx::TargetSize{64, 48}));
    fx::MemorySettings tiny;
    tiny.preMaxPixels = 100.0;  // counts as 4096
    EXPECT_EQ(fx::PreSize(tiny, 1280, 720, 720), (fx::TargetSize{85, 48}));

    // The state size is capped at 1920 x 1080 and has a floor of 8: a scale of 0.5 would make 4 x
    // 4 only 2 x 2. History is scaled first and capped after, so 7680 x 4320 goes to 3840 x 2160
    // and then 1920 x 1080.
    EXPECT_EQ(fx::StateSize(3840, 2160, 1.0f), (fx::TargetSize{1920, 1080}));
    EXPECT_EQ(fx::StateSize(1280, 720, 1.0f), (fx::TargetSize{1280, 720}));
    EXPECT_EQ(fx::StateSize(4, 4, 0.5f), (fx::TargetSize{8, 8}));
    EXPECT_EQ(fx::HistorySize(1920, 1080, 0.5f), (fx::TargetSize{960, 540}));
    EXPECT_EQ(fx::HistorySize(7680, 4320, 0.5f), (fx::TargetSize{1920, 1080}));
    EXPECT_EQ(fx::HistorySize(33, 17, 0.5f), (fx::TargetSize{17, 9}));  // halves away from zero
}

TEST_F(EffectMemoryTest, HistoryOfThreeFramesNewestFirstWithAges) {
    Make({false, false, 1, 3, false});
    Frame(0.0, 0);
    for (int slot = 0; slot < 3; ++slot) {
        EXPECT_EQ(Memory().HistoryTime(slot), 0.0);
        ExpectNear(ReadFloatPixel(Memory().HistoryTarget(slot).GetGLID(), 4, 2), Colour(0), 0.5f * kByte,
                   "first frame fills slot " + std::to_string(slot));
    }
    EXPECT_FALSE(Memory().HistoryTarget(3).Exists());
    EXPECT_EQ(Memory().HistoryTarget(0).GetWidth(), kW / 2);
    EXPECT_EQ(Memory().HistoryTarget(0).GetHeight(), kH / 2);
    Frame(0.15, 1);
    Frame(0.3, 2);

    // After 0.3 s the slots hold 0.3, 0.15 and 0. The frame being drawn is captured before the
    // main program runs, so echo 0 is the current input at age 0. A history of three has no fourth
    // entry, and echo 3 repeats the oldest.
    const int shows[4] = {2, 1, 0, 0};  // inputs of 0.3, 0.15, 0, 0 s
    for (int i = 0; i < 4; ++i)
        ExpectNear(HostPixel(i, false), Colour(shows[i]), 1.5f * kByte, "echoTex" + std::to_string(i));
    ExpectNear(HostPixel(0, true), {0.0f, 0.15f, 0.3f, 0.3f}, 1.0f * kByte, "echoAge");
    ExpectNear(HostPixel(1, true), {0.75f, 0.75f, 0.75f, 0.75f}, 1.0f * kByte, "echoCount / 4");

    // 0.1 s after the last capture is just short of the float interval 0.1.
    const int index = Memory().HistoryIndex();
    Frame(0.4, 3);
    EXPECT_EQ(Memory().HistoryIndex(), index);
    ExpectNear(HostPixel(0, false), Colour(2), 1.5f * kByte, "not captured");
    // The interval runs from the last capture at 0.3, not from the skipped frame at 0.4, so 0.11 s
    // is enough.
    Frame(0.41, 3);
    ExpectNear(HostPixel(0, false), Colour(3), 1.5f * kByte, "captured");
}

TEST_F(EffectMemoryTest, DelayZeroCapturesFramesAtLeastTwentyMillisecondsApart) {
    Make({false, false, 1, 3, true});
    // The capture rule, computed here: refill at the first frame, then every frame at
    // least 0.02 s (as a float) after the previous capture.
    const double times[] = {1.0, 1.01, 1.02, 1.03, 1.035, 1.06, 1.07, 1.075};
    // A negative last marks that nothing has been captured. The index names the slot to be written
    // next: captures at 1.02 and 1.06 move it from 0 to 1 and 2, while 1.03 and 1.035 are just
    // 0.01 and 0.015 s after 1.02 and are skipped.
    double last = -1.0;
    int index = 0;
    for (double t : times) {
        Frame(t);
        const bool capture = last < 0.0 || t - last >= static_cast<double>(0.02f);
        if (capture && last >= 0.0) {
            EXPECT_EQ(Memory().HistoryTime(index), t) << t;
            index = (index + 1) % 3;
        }
        if (capture) last = t;
        EXPECT_EQ(Memory().HistoryIndex(), index) << t;
    }
}

TEST_F(EffectMemoryTest, HistoryRefillsAfterAPauseOrTimeGoingBack) {
    Make({false, false, 1, 2, false});
    Frame(5.0, 0);
    Frame(5.2, 1);
    ASSERT_EQ(Memory().HistoryIndex(), 1);
    const struct {
        double t;
        int input;
        bool refill;
    } frames[] = {{6.8, 2, true}, {6.95, 3, false}, {6.5, 0, true}};
    for (const auto& f : frames) {
        Frame(f.t, f.input);
        if (!f.refill) continue;
        EXPECT_EQ(Memory().HistoryIndex(), 0) << f.t;
        // With two slots an ordinary capture from index 1 would also bring the index back to 0.
        // Both slots holding the new time and colour is what proves a refill.
        for (int slot = 0; slot < 2; ++slot) {
            EXPECT_EQ(Memory().HistoryTime(slot), f.t);
            ExpectNear(ReadFloatPixel(Memory().HistoryTarget(slot).GetGLID(), 1, 1), Colour(f.input), 0.5f * kByte,
                       "refilled at " + std::to_string(f.t));
        }
    }
}

TEST_F(EffectMemoryTest, PrePassDrawsEveryTexelWithItsCoordinate) {
    Make({true, false, 1, 0, false});
    Frame(1.0);
    const ffglex::Framebuffer& pre = Memory().PreTarget();
    ASSERT_EQ(pre.GetWidth(), kW);  // 16 rows: full working size
    ASSERT_EQ(pre.GetHeight(), kH);
    EXPECT_EQ(pre.GetInternalFormat(), static_cast<GLenum>(GL_RGBA16F));
    std::vector<float> texels(kW * kH * 4);
    {
        ffglex::ScopedFBOBinding bind(pre.GetGLID());
        glReadPixels(0, 0, kW, kH, GL_RGBA, GL_FLOAT, texels.data());
    }
    float worst = 0.0f;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const float* p = &texels[static_cast<size_t>((y * kW + x) * 4)];
            const float fx = static_cast<float>(x), fy = static_cast<float>(y), w = kW, h = kH;
            // Texel centres lie half a texel in, so x = 0 expects 0.5 / 32. The negative third
            // value and the fourth, 1000 / 32 = 31.25, would be lost in a target that clamps to 0
            // to 1.
            const float want[4] = {(fx + 0.5f) / w, (fy + 0.5f) / h, -0.5f, 1000.0f / w};
            // Error is absolute up to 1 and relative above it, so 31.25 may be off by about 0.031
            // under the 1e-3 limit.
            for (int c = 0; c < 4; ++c)
                worst = std::max(worst, std::fabs(p[c] - want[c]) / std::max(1.0f, std::fabs(want[c])));
        }
    EXPECT_LT(worst, 1e-3f);
    ExpectNear(HostPixel(3, true), {0.5f, 0.5f, 0.0f, 1.0f}, 1.0f * kByte, "preTex in the main program");
}

TEST_F(EffectMemoryTest, StateIterationsChainAndStepsFollowHostTime) {
    Make({true, true, 3, 0, false});
    // Here g goes 0 x 4 + 0 + 1 = 1, then 1 x 4 + 1 + 1 = 6, then 6 x 4 + 2 + 1 = 27, which works
    // only if each run reads the output of the one before. The third channel is 1 because the
    // first frame's step is 1/60.
    Frame(10.0);
    // Cleared, then three runs: r counts them, g holds run indices 0, 1, 2 as digits 1, 2, 3.
    ExpectNear(NewestState(), {3.0f, 27.0f, 1.0f, 0.25f}, 0.01f, "first frame");
    EXPECT_FLOAT_EQ(Memory().StateStep(), 1.0f / 60.0f);
    ExpectNear(HostPixel(2, true), {3.0f / 64.0f, 27.0f / 64.0f, 1.0f / 64.0f, 0.25f / 64.0f}, 1.0f * kByte,
               "stateTex in the main program");

    Frame(10.05);
    // State carries over, so three more runs take g from 27 to 109, 438 and 1755, the 27 x 64 + 27
    // written here. The step is now the real 0.05 s, and 0.05 x 60 = 3.
    ExpectNear(NewestState(), {6.0f, 27.0f * 64.0f + 27.0f, 3.0f, 0.25f}, 0.01f, "second frame");
    // Steps are held between 1/240 and 1/15 s. A restart shows as a run count back at 3 with a
    // step of 1/60; a merely long step, such as the 0.439 s before 10.5, keeps the state and
    // counts on to 15.
    const struct {
        double t;
        float step;
        float runs;
    } frames[] = {
        {10.06, 1.0f / 240.0f + 0.0058333f, 9.0f},  // 0.01 s
        {10.061, 1.0f / 240.0f, 12.0f},             // clamped up
        {10.5, 1.0f / 15.0f, 15.0f},                // clamped down
        {11.6, 1.0f / 60.0f, 3.0f},                 // paused over 1 s: start over
        {11.65, 0.05f, 6.0f},
        {11.0, 1.0f / 60.0f, 3.0f},  // time went back
    };
    for (const auto& f : frames) {
        Frame(f.t);
        EXPECT_NEAR(Memory().StateStep(), f.step, 1e-5f) << f.t;
        EXPECT_NEAR(NewestState()[0], f.runs, 0.01f) << f.t;
        EXPECT_NEAR(NewestState()[2], f.step * 60.0f, 2e-3f) << f.t;
    }
}

TEST_F(EffectMemoryTest, StateStartsOverWhenTheViewportChangesAndIsCappedAtFullHd) {
    Make({false, true, 1, 0, false});
    Frame(1.0);
    Frame(1.02);
    EXPECT_NEAR(NewestState()[0], 2.0f, 0.01f);
    // The viewport may exceed the framebuffer: sizes follow the viewport.
    host.BindAndClear();
    // Frame's steps are written out here so that the larger viewport is set after the host is
    // bound and cleared and before the effect draws.
    glViewport(0, 0, 3840, 2160);
    effect->SetTime(1.04);
    FrameRecord frame(inputs[0].Describe(), host.Fbo());
    ASSERT_EQ(effect->ProcessOpenGL(frame.record), ffgl::kSuccess);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Memory().StateTarget(i).GetWidth(), 1920);
        EXPECT_EQ(Memory().StateTarget(i).GetHeight(), 1080);
    }
    // One run instead of three: the new size cleared the state, although just 0.02 s had passed.
    EXPECT_NEAR(NewestState(960, 540)[0], 1.0f, 0.01f);
    EXPECT_FLOAT_EQ(Memory().StateStep(), 1.0f / 60.0f);
}

TEST_F(EffectMemoryTest, CleanUpReleasesEverythingAndTheNextFrameStartsAfresh) {
    Make({true, true, 1, 2, false});
    Frame(2.0);
    Frame(2.05);
    ASSERT_TRUE(Memory().PreTarget().Exists());
    ASSERT_EQ(effect->DeInitGL(), ffgl::kSuccess);
    EXPECT_FALSE(Memory().PreTarget().Exists());
    for (int i = 0; i < 2; ++i) EXPECT_FALSE(Memory().StateTarget(i).Exists());
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(Memory().HistoryTarget(i).Exists());
    ASSERT_EQ(effect->InitGL(ffgl::Viewport{0, 0, kW, kH}), ffgl::kSuccess);
    // At 2.1 just 0.05 s have passed since the last frame, so no pause is involved and a state
    // count of 1 can come only from the clean-up.
    Frame(2.1, 1);
    EXPECT_NEAR(NewestState()[0], 1.0f, 0.01f) << "state cleared";
    EXPECT_EQ(Memory().HistoryIndex(), 0);
    EXPECT_EQ(Memory().HistoryTime(1), 2.1) << "history refilled";
}

TEST_F(EffectMemoryTest, AnEffectWithoutSwitchesAllocatesNothing) {
    Make({});
    // Counted after Make, so the programs built by InitGL are already included and the equal
    // program count below shows that no frame compiled another.
    const GLObjectCounts before = CountGLObjects();
    Frame(1.0);
    Frame(1.5);
    const GLObjectCounts after = CountGLObjects();
    // Only the analysis fields: mask, blur, two mask fields, two motion fields, the empty
    // reveal, two physics and two spring targets, the physics gradients (this effect names
    // inertia itself, so there is no inertia target); two framebuffers draw the physics.
    EXPECT_EQ(after.textures - before.textures, 12);
    EXPECT_EQ(after.framebuffers - before.framebuffers, 14);
    EXPECT_EQ(after.programs, before.programs);
    EXPECT_FALSE(Memory().PreTarget().Exists());
    EXPECT_FALSE(Memory().StateTarget(0).Exists());
    EXPECT_FALSE(Memory().HistoryTarget(0).Exists());
    // The main program gets no memory bindings: every echo sampler reads an empty unit.
    for (int column = 0; column < 4; ++column)
        ExpectNear(HostPixel(column, false), {0.0f, 0.0f, 0.0f, 1.0f}, 1.0f * kByte,
                   "echo column " + std::to_string(column));
}

TEST_F(EffectMemoryTest, HistoryCountStaysWithinFour) {
    Make({false, false, 1, 9, false});
    // A request for 9 is cut to 4, the number of echo samplers this shader reads.
    EXPECT_EQ(Memory().settings.historyCount, 4);
    Frame(1.0);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(Memory().HistoryTarget(i).Exists());
}

}  // namespace
