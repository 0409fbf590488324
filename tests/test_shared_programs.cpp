// Programs belong to the GL context, not to the instance: the first instance in a context
// compiles every program a frame may need and draws each once (the warm-up); a second
// instance compiles and draws none; the programs go with the last instance, and are never
// shared with another context. Sharing must not let one instance's parameter values show
// in another's picture, and no frame compiles or warms, whatever is switched. The warm-up
// follows the host's layer: its framebuffer's format and its input's storage.
// Runs with FX_DEMO_CLOCK, so that the program time of two instances follows the host time
// they are given.
#include "hostkit/gl_state_check.h"
#include "in_process.h"
#include "media/moving_subject.h"

#include "ffgl/program_pool.h"
#include "ffgl/shader.h"
#include "gpu/host_format.h"
#include "gpu/shared_target_pool.h"
#include "gpu/warm_up.h"

#include <GL/glew.h>

#include <cmath>
#include <memory>

using namespace qtest;

namespace {

enum Param : uint32_t {
    kDensity = 0, kAngle = 1, kHue = 2, kTint = 3, kVolume3D = 5, kMotionMode = 7, kStudio3D = 11, kDebris = 12,
    kMaterial = 15, kInertia = 17, kScope = 18, kMaskSource = 19, kRenderScale = 21
};

// What the plug-in has compiled and drawn for warm-up so far, and holds now.
struct Programs {
    long links = ffglex::Shader::LinkCount();
    long warmUpDraws = gpu::WarmUp::DrawCount();
    size_t pooled = ffglex::PooledProgramCount();
};

// A subject crossing a picture, so that motion, reveal and debris have work.
class Clip {
public:
    // `padWidth` x `padHeight` more texels of storage, as hosts that store pictures in
    // textures of power-of-two sides add.
    explicit Clip(uint32_t w, uint32_t h, uint32_t padWidth = 0, uint32_t padHeight = 0)
        : width(w), height(h), padW(padWidth), padH(padHeight) {}
    void Release() { input.reset(); }
    ffgl::Texture* Frame(double t) {
        SubjectPath path;
        path.startTime = 0.0;
        path.stopTime = 1.0;
        std::string error;
        input = std::make_unique<InputTexture>();
        EXPECT_TRUE(input->Upload(MovingSubjectFrame(HardEdgedDisc(), MakeTestPicture(width, height), path,
                                                     std::fmod(t, 1.0), width, height),
                                  padW, padH, &error))
            << error;
        return input->Describe();
    }

private:
    uint32_t width, height, padW, padH;
    std::unique_ptr<InputTexture> input;
};

bool DrawFrame(ffgl::InstanceID instance, Clip& clip, HostFramebuffer& host, double t) {
    PlugMainIn(ffgl::kSetTime, &t, instance);
    host.BindAndClear();
    return ProcessIn(instance, clip.Frame(t), host.Fbo());
}

TEST(SharedPrograms, MadeOncePerContextAndGoneWithTheLastInstance) {
    ASSERT_TRUE(EnsureGLContext());
    std::string error;
    HostFramebuffer host;
    ASSERT_TRUE(host.Create(48, 27, &error)) << error;
    Clip clip(48, 27);
    host.BindAndClear();
    const GLObjectCounts objectsBefore = CountGLObjects();
    const Programs before;
    ASSERT_EQ(before.pooled, 0u) << "no instance may live in this context yet";

    // The warm-up hands the host's state back like any other call.
    const HostGLState expected = CaptureHostGLState();
    ffgl::InstanceID first = InstantiateIn(48, 27);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    const std::vector<std::string> problems = CheckHostGLState(expected);
    EXPECT_TRUE(problems.empty()) << problems.front();
    const Programs made;
    EXPECT_GT(made.links, before.links);
    EXPECT_GT(made.warmUpDraws, before.warmUpDraws);
    EXPECT_GT(made.pooled, 0u);

    ffgl::InstanceID second = InstantiateIn(48, 27);
    ASSERT_NE(second, nullptr);
    const Programs shared;
    EXPECT_EQ(shared.links, made.links);
    EXPECT_EQ(shared.warmUpDraws, made.warmUpDraws);
    EXPECT_EQ(shared.pooled, made.pooled);

    // Both draw with debris at a reduced scale: pooled targets, the blit's and debris'
    // programs, everything in use.
    for (ffgl::InstanceID instance : {first, second}) {
        ASSERT_TRUE(SetParamIn(instance, kMaterial, 9.0f));
        ASSERT_TRUE(SetParamIn(instance, kDebris, 0.9f));
        ASSERT_TRUE(SetParamIn(instance, kMotionMode, 1.0f));
        for (int f = 0; f < 3; ++f) ASSERT_TRUE(DrawFrame(instance, clip, host, 0.2 + f / 30.0));
        ASSERT_TRUE(SetParamIn(instance, kMaterial, 0.0f));
        ASSERT_TRUE(SetParamIn(instance, kRenderScale, 3.0f));
        ASSERT_TRUE(DrawFrame(instance, clip, host, 0.4));
    }

    // Another context gets programs of its own, even while these live: a program is
    // never used in a context it was not made in.
    {
        HeadlessGLContext other;
        ASSERT_TRUE(other.Create(&error)) << error;
        const GLObjectCounts otherBefore = CountGLObjects();
        ffgl::InstanceID there = InstantiateIn(48, 27);
        ASSERT_NE(there, nullptr);
        EXPECT_GT(ffglex::Shader::LinkCount(), made.links);
        EXPECT_GT(gpu::WarmUp::DrawCount(), made.warmUpDraws);
        EXPECT_EQ(ffglex::PooledProgramCount(), 2 * made.pooled);
        {
            HostFramebuffer otherHost;
            ASSERT_TRUE(otherHost.Create(48, 27, &error)) << error;
            Clip otherClip(48, 27);
            ASSERT_TRUE(DrawFrame(there, otherClip, otherHost, 0.1));
            EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        }
        ASSERT_TRUE(DeinstantiateIn(there));
        EXPECT_EQ(CountGLObjects(), otherBefore) << Describe(CountGLObjects());
        EXPECT_EQ(ffglex::PooledProgramCount(), made.pooled);
    }
    ASSERT_TRUE(EnsureGLContext());

    // The first goes; the second keeps every program and still draws.
    ASSERT_TRUE(DeinstantiateIn(first));
    EXPECT_EQ(ffglex::PooledProgramCount(), made.pooled);
    ASSERT_TRUE(DrawFrame(second, clip, host, 0.5));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // The last one takes them all away, and every other object of the plug-in's.
    ASSERT_TRUE(DeinstantiateIn(second));
    clip.Release();
    EXPECT_EQ(ffglex::PooledProgramCount(), 0u);
    EXPECT_EQ(gpu::SharedTargetPoolEntryCount(), 0u);
    EXPECT_EQ(CountGLObjects(), objectsBefore) << Describe(CountGLObjects()) << " vs " << Describe(objectsBefore);
}

// An instance that lives through the suite and never draws: the others share its
// programs, as layers of one host do.
class SharedProgramsBesideAResident : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (EnsureGLContext()) resident = InstantiateIn(32, 18);
    }
    static void TearDownTestSuite() {
        if (resident) DeinstantiateIn(resident);
        resident = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(EnsureGLContext());
        ASSERT_NE(resident, nullptr);
    }
    static ffgl::InstanceID resident;
};
ffgl::InstanceID SharedProgramsBesideAResident::resident = nullptr;

// Two instances with different parameter values, drawing turn about, give the pictures
// each gives alone: the values one sends are sent again by the other.
TEST_F(SharedProgramsBesideAResident, EachInstanceDrawsWithItsOwnParameterValues) {
    std::string error;
    HostFramebuffer host;
    ASSERT_TRUE(host.Create(32, 18, &error)) << error;
    Clip clip(32, 18);
    const auto make = [&](bool tuned) {
        ffgl::InstanceID instance = InstantiateIn(32, 18);
        if (instance && tuned) {
            SetParamIn(instance, kDensity, 200.0f);
            SetParamIn(instance, kAngle, 10.0f);
            SetParamIn(instance, kHue, 0.1f);
            SetParamIn(instance, kTint, 0.9f);
            SetParamIn(instance, kStudio3D, 0.6f);
        }
        return instance;
    };
    constexpr int kFrames = 4;
    Image alone[2][kFrames];
    for (int k = 0; k < 2; ++k) {
        ffgl::InstanceID instance = make(k == 0);
        ASSERT_NE(instance, nullptr);
        for (int f = 0; f < kFrames; ++f) {
            ASSERT_TRUE(DrawFrame(instance, clip, host, 0.1 + f / 30.0));
            alone[k][f] = host.ReadBack();
        }
        ASSERT_TRUE(DeinstantiateIn(instance));
    }
    ffgl::InstanceID both[2] = {make(true), make(false)};
    ASSERT_NE(both[0], nullptr);
    ASSERT_NE(both[1], nullptr);
    for (int f = 0; f < kFrames; ++f)
        for (int k = 0; k < 2; ++k) {
            ASSERT_TRUE(DrawFrame(both[k], clip, host, 0.1 + f / 30.0));
            EXPECT_EQ(MaxChannelDifference(host.ReadBack(), alone[k][f]), 0) << "instance " << k << " frame " << f;
        }
    EXPECT_GT(MaxChannelDifference(alone[0][kFrames - 1], alone[1][kFrames - 1]), 20);
    for (ffgl::InstanceID instance : both) EXPECT_TRUE(DeinstantiateIn(instance));
}

// Every switch a VJ makes, the host's resizing included, while a subject moves: no frame
// links a program or makes a warm-up draw. (The resize keeps every side, and the screen
// tile grid's, from being a power of two, as it was: it finds everything drawn already.)
TEST_F(SharedProgramsBesideAResident, NoFrameCompilesOrWarmsWhateverIsSwitched) {
    std::string error;
    HostFramebuffer host, resized;
    ASSERT_TRUE(host.Create(80, 48, &error)) << error;
    ASSERT_TRUE(resized.Create(112, 72, &error)) << error;
    Clip clip(80, 48);
    ffgl::InstanceID instance = InstantiateIn(80, 48);
    ASSERT_NE(instance, nullptr);
    double t = 0.0;
    ASSERT_TRUE(DrawFrame(instance, clip, host, t));
    const Programs before;
    const struct {
        uint32_t index;
        float from, to;
    } switches[] = {
        {kMotionMode, 0, 1}, {kScope, 0, 1},      {kMaskSource, 0, 1}, {kRenderScale, 0, 1}, {kRenderScale, 0, 2},
        {kRenderScale, 0, 3}, {kStudio3D, 0, 1},  {kVolume3D, 0, 1},   {kInertia, 1, 0},     {kInertia, 1, 2},
    };
    const auto frames = [&](HostFramebuffer& target, int n) {
        for (int f = 0; f < n; ++f) ASSERT_TRUE(DrawFrame(instance, clip, target, t += 1.0 / 30.0));
    };
    for (const auto& s : switches) {
        SCOPED_TRACE("parameter " + std::to_string(s.index) + " to " + std::to_string(s.to));
        ASSERT_TRUE(SetParamIn(instance, s.index, s.to));
        frames(host, 2);
        ASSERT_TRUE(SetParamIn(instance, s.index, s.from));
    }
    ASSERT_TRUE(SetParamIn(instance, kDebris, 0.9f));
    for (int material = 1; material <= 11; ++material) {
        SCOPED_TRACE("material " + std::to_string(material));
        ASSERT_TRUE(SetParamIn(instance, kMaterial, static_cast<float>(material)));
        frames(host, 2);
    }
    ASSERT_TRUE(SetParamIn(instance, kMaterial, 0.0f));
    ffgl::Viewport larger{0, 0, 112, 72};
    ASSERT_EQ(PlugMainIn(ffgl::kResize, &larger, instance).UIntValue, ffgl::kSuccess);
    frames(resized, 2);
    const Programs after;
    EXPECT_EQ(after.links, before.links);
    EXPECT_EQ(after.warmUpDraws, before.warmUpDraws);
    EXPECT_EQ(after.pooled, before.pooled);
    EXPECT_TRUE(DeinstantiateIn(instance));
}

// A host may announce a layer larger than GL's largest texture (65535 x 3). The warm-up
// makes its targets at the announced size, and a side GL cannot make must be passed
// over without a GL error: the instance is made, draws the host's real picture, and
// goes leaving neither an error nor an object behind. (The resident's sides are not
// powers of two either, so no new warm-up draw is made here.)
TEST_F(SharedProgramsBesideAResident, LayersAnnouncedBeyondTheLargestTextureLeaveNoGLError) {
    GLint largest = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    ASSERT_GT(largest, 0);
    ASSERT_LT(largest, 65535) << "no announced size here is beyond this GL's largest texture";
    std::string error;
    HostFramebuffer host;
    ASSERT_TRUE(host.Create(32, 18, &error)) << error;
    Clip clip(32, 18);
    const uint32_t beyond = static_cast<uint32_t>(largest) + 1;
    const struct {
        uint32_t width, height;
    } announced[] = {{65535, 3}, {beyond, 9}};
    for (const auto& a : announced) {
        SCOPED_TRACE(std::to_string(a.width) + "x" + std::to_string(a.height));
        host.BindAndClear();
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        const GLObjectCounts before = CountGLObjects();
        ffgl::InstanceID instance = InstantiateIn(a.width, a.height);
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        ASSERT_TRUE(SetParamIn(instance, kMotionMode, 1.0f));  // the stabilisation and reveal draw
        EXPECT_TRUE(DrawFrame(instance, clip, host, 0.1));
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_TRUE(DeinstantiateIn(instance));
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        clip.Release();
        EXPECT_EQ(CountGLObjects(), before) << Describe(CountGLObjects()) << " vs " << Describe(before);
    }
}

// The warm-up draws what ends in the host framebuffer in that framebuffer's format, which
// it reads from the bound framebuffer: every format hosts render in is read as itself, and
// a framebuffer without a colour buffer to draw to as RGBA8; reading leaves no GL error.
TEST(HostLayers, TheHostFramebufferFormatIsReadFromTheBoundDrawFramebuffer) {
    ASSERT_TRUE(EnsureGLContext());
    GLint before = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &before);
    for (GLenum format : {GL_RGBA8, GL_RGBA16F, GL_RGBA32F, GL_SRGB8_ALPHA8, GL_RGB10_A2, GL_RGBA16, GL_RGB8,
                          GL_RGB16F, GL_R11F_G11F_B10F}) {
        SCOPED_TRACE("format 0x" + std::to_string(format));
        GLuint texture = 0, fbo = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
        // A colour buffer at the second attachment point, drawn to: the draw buffer counts.
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, texture, 0);
        const GLenum second = GL_COLOR_ATTACHMENT1;
        glDrawBuffers(1, &second);
        EXPECT_EQ(gpu::DrawFramebufferFormat(), format);
        const GLenum none = GL_NONE;
        glDrawBuffers(1, &none);
        EXPECT_EQ(gpu::DrawFramebufferFormat(), static_cast<GLenum>(GL_RGBA8));
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(before));
        glDeleteFramebuffers(1, &fbo);
        glDeleteTextures(1, &texture);
    }
    // The context's own framebuffer (none on a surfaceless context).
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    (void)gpu::DrawFramebufferFormat();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(before));
}

// A host that renders in half float: an instance made with its framebuffer bound warms
// for it, so no frame warms, links or errs whatever is switched (debris drawn into it
// included); an instance made with another framebuffer bound warms again once, in its
// first frame into the half-float one, and never after. Each instance is alone in the
// context, so each starts with new programs that no warm-up has drawn.
TEST(HostLayers, AHalfFloatHostIsWarmedFor) {
    ASSERT_TRUE(EnsureGLContext());
    ASSERT_EQ(ffglex::PooledProgramCount(), 0u);
    std::string error;
    HostFramebuffer host, other;
    ASSERT_TRUE(host.Create(80, 48, &error, HostFramebuffer::Format::kRGBA16F)) << error;
    ASSERT_TRUE(other.Create(80, 48, &error)) << error;
    Clip clip(80, 48);
    for (const bool madeInHost : {true, false}) {
        SCOPED_TRACE(madeInHost ? "made with the host's framebuffer bound" : "made with another bound");
        (madeInHost ? host : other).BindAndClear();
        ffgl::InstanceID instance = InstantiateIn(80, 48);
        ASSERT_NE(instance, nullptr);
        double t = 0.0;
        const Programs made;
        ASSERT_TRUE(DrawFrame(instance, clip, host, t));
        const Programs first;
        if (madeInHost)
            EXPECT_EQ(first.warmUpDraws, made.warmUpDraws);
        else
            EXPECT_GT(first.warmUpDraws, made.warmUpDraws);
        ASSERT_TRUE(SetParamIn(instance, kDebris, 0.9f));
        for (int material = 1; material <= 11; ++material) {
            ASSERT_TRUE(SetParamIn(instance, kMaterial, static_cast<float>(material)));
            ASSERT_TRUE(DrawFrame(instance, clip, host, t += 1.0 / 30.0));
        }
        ASSERT_TRUE(SetParamIn(instance, kMaterial, 0.0f));
        ASSERT_TRUE(SetParamIn(instance, kRenderScale, 3.0f));
        ASSERT_TRUE(DrawFrame(instance, clip, host, t += 1.0 / 30.0));
        const Programs after;
        EXPECT_EQ(after.links, first.links);
        EXPECT_EQ(after.warmUpDraws, first.warmUpDraws);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_TRUE(DeinstantiateIn(instance));
    }
}

// A host that stores its pictures in textures of power-of-two sides: the instance, made
// for an 80 x 48 viewport, takes the input to be that big, so the first frame of a
// 128 x 64 input warms every program that samples it (or what follows its size) again;
// after it, no switch warms or links.
TEST(HostLayers, AnInputInPowerOfTwoStorageIsWarmedForInItsFirstFrame) {
    ASSERT_TRUE(EnsureGLContext());
    ASSERT_EQ(ffglex::PooledProgramCount(), 0u);
    std::string error;
    HostFramebuffer host;
    ASSERT_TRUE(host.Create(80, 48, &error)) << error;
    Clip clip(80, 48, 128 - 80, 64 - 48);
    host.BindAndClear();
    ffgl::InstanceID instance = InstantiateIn(80, 48);
    ASSERT_NE(instance, nullptr);
    double t = 0.0;
    const Programs made;
    ASSERT_TRUE(DrawFrame(instance, clip, host, t));
    const Programs first;
    EXPECT_GT(first.warmUpDraws, made.warmUpDraws);
    const struct {
        uint32_t index;
        float from, to;
    } switches[] = {{kMotionMode, 0, 1}, {kScope, 0, 1}, {kMaskSource, 0, 1}, {kRenderScale, 0, 3},
                    {kInertia, 1, 0},    {kMaterial, 0, 9}};
    for (const auto& s : switches) {
        SCOPED_TRACE("parameter " + std::to_string(s.index) + " to " + std::to_string(s.to));
        ASSERT_TRUE(SetParamIn(instance, s.index, s.to));
        ASSERT_TRUE(DrawFrame(instance, clip, host, t += 1.0 / 30.0));
        ASSERT_TRUE(SetParamIn(instance, s.index, s.from));
    }
    const Programs after;
    EXPECT_EQ(after.links, first.links);
    EXPECT_EQ(after.warmUpDraws, first.warmUpDraws);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_TRUE(DeinstantiateIn(instance));
}

}  // namespace
