// The frame driver seen from inside: working sizes, main target choice, the shared target
// pool, the beat clock and the order of the timing groups.
#include "in_process.h"

#include "gpu/shared_target_pool.h"

#include <GL/glew.h>

using namespace qtest;

namespace {

// Drives effect instances on a real GL context and then reads what they recorded about the frame
// just drawn. A test instantiates the effect, sets parameters by index, draws through ProcessIn
// into a small host framebuffer, and compares LastFrame() and the pool's entry count with fixed
// values. The pool count is global state that outlives an instance, so a test has to deinstantiate
// what it created. The index below picks the render scale, whose values run 0 for automatic, 1 for
// full, 2 for 75% and 3 for 50%.
constexpr uint32_t kRenderScale = 21;

class FrameDriver : public ::testing::Test {
protected:
    // The context comes first because Create and Upload make GL objects in it. A failed ASSERT
    // here ends SetUp, and googletest then skips the test body, so tests can rely on host and
    // input being ready.
    void SetUp() override {
        ASSERT_TRUE(EnsureGLContext());
        std::string error;
        ASSERT_TRUE(host.Create(32, 32, &error)) << error;
        ASSERT_TRUE(input.Upload(GradientPicture(32, 32), 0, 0, &error)) << error;
        host.BindAndClear();
    }
    HostFramebuffer host;
    InputTexture input;
};

TEST_F(FrameDriver, WorkingSizeAndMainTarget) {
    using Target = FXBase::MainTarget;
    const struct {
        uint32_t w, h;
        float option;
        int workW, workH;
        // Option 0 shrinks only pictures well above 3840 x 2160: 5120 x 2880 is scaled by 0.75,
        // while 4096 x 2160 stays whole and draws straight into the host framebuffer. For 20 x 20
        // at 50% the result would be 10 x 10, which is raised to the minimum of 16 x 16.
        Target target;
    } cases[] = {
        {1920, 1080, 0, 1920, 1080, Target::HostFramebuffer},
        {3840, 2160, 0, 3840, 2160, Target::HostFramebuffer},
        {4096, 2160, 0, 4096, 2160, Target::HostFramebuffer},
        {5120, 2880, 0, 3840, 2160, Target::ScaleTarget},
        {7680, 4320, 0, 3840, 2160, Target::ScaleTarget},
        {1280, 720, 2, 960, 540, Target::ScaleTarget},
        {20, 20, 3, 16, 16, Target::ScaleTarget},
        {1280, 720, 1, 1280, 720, Target::HostFramebuffer},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " option " + std::to_string(c.option));
        // A fresh instance for each size keeps one case's targets and parameter values out of the
        // next.
        ffgl::InstanceID instance = InstantiateIn(c.w, c.h);
        ASSERT_NE(instance, nullptr);
        ASSERT_TRUE(SetParamIn(instance, kRenderScale, c.option));
        // The viewport may exceed the framebuffer: drawing is clipped to the 32 x 32 host
        // framebuffer, while the sizes follow the viewport.
        host.BindAndClear();
        glViewport(0, 0, static_cast<GLsizei>(c.w), static_cast<GLsizei>(c.h));
        ASSERT_TRUE(ProcessIn(instance, input.Describe(), host.Fbo()));
        const FXBase::FrameFacts& facts = AsEffect(instance)->LastFrame();
        EXPECT_EQ(facts.renderWidth, c.workW);
        EXPECT_EQ(facts.renderHeight, c.workH);
        EXPECT_EQ(facts.mainTarget, c.target);
        // The limit applies to the working size, not the viewport, and is strict. 1920 x 1080
        // gives 2,073,600 pixels and stays below it; 7680 x 4320 is reduced to 3840 x 2160, or
        // 8,294,400 pixels, and is still above it. The cast to double keeps the product out of int
        // arithmetic.
        EXPECT_EQ(facts.inertiaPre, static_cast<double>(c.workW) * c.workH > 4000000.0);
        GLint viewport[4];
        // The effect may change the viewport to its working size while it draws, so the host's own
        // width and height must be back afterwards.
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(viewport[2], static_cast<GLint>(c.w));
        EXPECT_EQ(viewport[3], static_cast<GLint>(c.h));
        ASSERT_TRUE(DeinstantiateIn(instance));
    }
    // Scaled cases took pool entries on the way; with their instances gone, none may remain.
    EXPECT_EQ(gpu::SharedTargetPoolEntryCount(), 0u);
}

TEST_F(FrameDriver, ReducedScaleIsBlittedBackToTheFullPicture) {
    // A smooth picture survives a 75% round trip through the RGBA8 target within a few steps.
    ffgl::InstanceID instance = InstantiateIn(32, 32);
    ASSERT_NE(instance, nullptr);
    // 75% of 32 is 24, so the picture is drawn at 24 x 24 and stretched back to 32 x 32. That
    // resampling is why the tolerance below is wider than a rounding step.
    ASSERT_TRUE(SetParamIn(instance, kRenderScale, 2.0f));
    ASSERT_TRUE(SetParamIn(instance, 6, 0.0f));  // Mix 0: the effect hands back its input
    host.BindAndClear();
    ASSERT_TRUE(ProcessIn(instance, input.Describe(), host.Fbo()));
    EXPECT_EQ(AsEffect(instance)->LastFrame().mainTarget, FXBase::MainTarget::ScaleTarget);
    const Image out = host.ReadBack();
    const Image expected = ToPremultiplied(GradientPicture(32, 32));
    // Blue holds a fast ramp (x * 7 + y * 13 wrapping); compare the smooth red and green only.
    int worst = 0;
    for (size_t i = 0; i < out.pixels.size(); i += 4)
        for (size_t k : {0u, 1u, 3u}) worst = std::max(worst, std::abs(out.pixels[i + k] - expected.pixels[i + k]));
    EXPECT_LE(worst, 12);
    ASSERT_TRUE(DeinstantiateIn(instance));
}

TEST_F(FrameDriver, InstancesShareOnePooledTargetPerSize) {
    // The counts below are absolute, so the pool has to start empty. An instance left over from an
    // earlier test in the same process would shift them.
    ASSERT_EQ(gpu::SharedTargetPoolEntryCount(), 0u);
    ffgl::InstanceID a = InstantiateIn(32, 32);
    ffgl::InstanceID b = InstantiateIn(32, 32);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    for (ffgl::InstanceID instance : {a, b}) {
        // Both instances need a 24 x 24 target, 75% of 32, so the second one joins the entry of
        // the first.
        ASSERT_TRUE(SetParamIn(instance, kRenderScale, 2.0f));
        ASSERT_TRUE(ProcessIn(instance, input.Describe(), host.Fbo()));
    }
    EXPECT_EQ(gpu::SharedTargetPoolEntryCount(), 1u);

    // A different size is a different entry; going back releases it again.
    host.BindAndClear();
    // 75% of 16 is 12, raised to 16, so b now needs a 16 x 16 target. Instance a still holds the
    // 24 x 24 one, which makes two entries.
    glViewport(0, 0, 16, 16);
    ASSERT_TRUE(SetParamIn(b, kRenderScale, 2.0f));
    ASSERT_TRUE(ProcessIn(b, input.Describe(), host.Fbo()));
    EXPECT_EQ(gpu::SharedTargetPoolEntryCount(), 2u);
    host.BindAndClear();
    // BindAndClear has put the full 32 x 32 viewport back, so b returns to the 24 x 24 entry and
    // the 16 x 16 one loses its last user.
    ASSERT_TRUE(ProcessIn(b, input.Describe(), host.Fbo()));
    EXPECT_EQ(gpu::SharedTargetPoolEntryCount(), 1u);

    // Switching to full resolution keeps the reference until clean-up.
    ASSERT_TRUE(SetParamIn(a, kRenderScale, 1.0f));
    ASSERT_TRUE(ProcessIn(a, input.Describe(), host.Fbo()));
    EXPECT_EQ(gpu::SharedTargetPoolEntryCount(), 1u);

    // Instance b still refers to the 24 x 24 target, so the end of a must not free it. The frame
    // drawn with b afterwards shows that it can still be used.
    ASSERT_TRUE(DeinstantiateIn(a));
    EXPECT_EQ(gpu::SharedTargetPoolEntryCount(), 1u);
    host.BindAndClear();
    ASSERT_TRUE(ProcessIn(b, input.Describe(), host.Fbo()));
    EXPECT_EQ(AsEffect(b)->LastFrame().mainTarget, FXBase::MainTarget::ScaleTarget);
    ASSERT_TRUE(DeinstantiateIn(b));
    EXPECT_EQ(gpu::SharedTargetPoolEntryCount(), 0u);
}

TEST_F(FrameDriver, PoolEntriesBelongToTheirContext) {
    ffgl::InstanceID a = InstantiateIn(32, 32);
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(SetParamIn(a, kRenderScale, 2.0f));
    ASSERT_TRUE(ProcessIn(a, input.Describe(), host.Fbo()));

    HeadlessGLContext other;
    std::string error;
    ASSERT_TRUE(other.Create(&error)) << error;
    {
        HostFramebuffer otherHost;
        InputTexture otherInput;
        ASSERT_TRUE(otherHost.Create(32, 32, &error)) << error;
        ASSERT_TRUE(otherInput.Upload(GradientPicture(32, 32), 0, 0, &error)) << error;
        otherHost.BindAndClear();
        ffgl::InstanceID b = InstantiateIn(32, 32);
        ASSERT_NE(b, nullptr);
        ASSERT_TRUE(SetParamIn(b, kRenderScale, 2.0f));
        ASSERT_TRUE(ProcessIn(b, otherInput.Describe(), otherHost.Fbo()));
        // Both instances work at the same size, yet there are two entries: a target is matched by
        // context as well as by size. The count covers both contexts.
        EXPECT_EQ(gpu::SharedTargetPoolEntryCount(), 2u);
        ASSERT_TRUE(DeinstantiateIn(b));
    }
    other.Destroy();
    // The shared context has to be current again before a is deinstantiated, because a's GL
    // objects live there.
    ASSERT_TRUE(EnsureGLContext());
    EXPECT_EQ(gpu::SharedTargetPoolEntryCount(), 1u);
    ASSERT_TRUE(DeinstantiateIn(a));
    EXPECT_EQ(gpu::SharedTargetPoolEntryCount(), 0u);
}

TEST_F(FrameDriver, BeatClockAndHostDefaults) {
    ffgl::InstanceID instance = InstantiateIn(32, 32);
    ASSERT_NE(instance, nullptr);
    FXBase* effect = AsEffect(instance);
    EXPECT_EQ(effect->GetBpm(), 120.0f);
    EXPECT_EQ(effect->GetBarPhase(), 0.0f);
    ASSERT_TRUE(ProcessIn(instance, input.Describe(), host.Fbo()));
    EXPECT_EQ(effect->LastFrame().beatClock, 0.0f);

    // The fall from 0.95 to 0.02 counts as a new bar and adds 1, giving 1.02. The fall from 0.6 to
    // 0.3 is too small to count, so the clock steps back from 1.6 to 1.3 within the same bar.
    const float phases[] = {0.9f, 0.95f, 0.02f, 0.6f, 0.3f};
    const float clocks[] = {0.9f, 0.95f, 1.02f, 1.6f, 1.3f};
    for (size_t i = 0; i < 5; ++i) {
        ffgl::BeatInfo beat{128.0f, phases[i]};
        ASSERT_EQ(PlugMainIn(ffgl::kSetBeatInfo, &beat, instance).UIntValue, ffgl::kSuccess);
        ASSERT_TRUE(ProcessIn(instance, input.Describe(), host.Fbo()));
        EXPECT_FLOAT_EQ(effect->LastFrame().beatClock, clocks[i]) << i;
    }
    EXPECT_EQ(effect->GetBpm(), 128.0f);
    // One frame was drawn before any beat information arrived and five in the loop.
    EXPECT_EQ(effect->GetFrame(), 6);
    ASSERT_TRUE(DeinstantiateIn(instance));
}

TEST_F(FrameDriver, TimingGroupsOpenInFrameOrder) {
    ffgl::InstanceID instance = InstantiateIn(32, 32);
    ASSERT_NE(instance, nullptr);
    ASSERT_TRUE(ProcessIn(instance, input.Describe(), host.Fbo()));
    std::vector<std::string> opened;
    // Copied into strings so that the comparison looks at the text and not at pointer values. The
    // match is exact: a missing, additional or swapped group fails.
    for (const char* group : AsEffect(instance)->Timing().Opened()) opened.emplace_back(group);
    EXPECT_EQ(opened, (std::vector<std::string>{"stab", "fields", "hist", "pre", "state", "main", "blit", "debris"}));
    ASSERT_TRUE(DeinstantiateIn(instance));
}

TEST_F(FrameDriver, CleanUpThenInitialiseStartsAfresh) {
    ffgl::InstanceID instance = InstantiateIn(32, 32);
    ASSERT_NE(instance, nullptr);
    ASSERT_TRUE(SetParamIn(instance, kRenderScale, 3.0f));
    ASSERT_TRUE(ProcessIn(instance, input.Describe(), host.Fbo()));
    EXPECT_EQ(gpu::SharedTargetPoolEntryCount(), 1u);
    CFFGLPlugin* plugin = static_cast<CFFGLPlugin*>(instance);
    // Calls the plug-in object directly, because DeinstantiateIn would end the instance along with
    // its GL resources. Here the object must survive so that InitGL can be called on it again.
    ASSERT_EQ(plugin->DeInitGL(), ffgl::kSuccess);
    EXPECT_EQ(gpu::SharedTargetPoolEntryCount(), 0u);
    ASSERT_EQ(plugin->InitGL(ffgl::Viewport{0, 0, 32, 32}), ffgl::kSuccess);
    host.BindAndClear();
    ASSERT_TRUE(ProcessIn(instance, input.Describe(), host.Fbo()));
    // The scale is not set again after InitGL, so landing on the scale target shows that the kept
    // value of 3 is also applied.
    EXPECT_EQ(AsEffect(instance)->LastFrame().mainTarget, FXBase::MainTarget::ScaleTarget);
    EXPECT_EQ(plugin->GetParam(kRenderScale)->GetValue(), 3.0f);  // parameter values are kept
    ASSERT_TRUE(DeinstantiateIn(instance));
}

}  // namespace
