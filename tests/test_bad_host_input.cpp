// Host mistakes: every one answers failure, changes nothing and crashes nothing (this
// program also runs under AddressSanitizer and UndefinedBehaviorSanitizer).
#include "test_support.h"

#include <GL/glew.h>

#include <cmath>
#include <limits>

using qtest::Plugin;

namespace {

// Raw calls by function code, for what the typed wrappers cannot express: null records, made-up
// handles and malformed lists. A nullptr argument selects this overload, 0u the integer one below.
ffgl::Mixed Call(uint32_t code, void* input, ffgl::InstanceID instance) {
    return Plugin().Call(code, input, instance);
}
ffgl::Mixed Call(uint32_t code, uint32_t input, ffgl::InstanceID instance) {
    return Plugin().Call(code, input, instance);
}

// Each test starts with a working host: a 32 x 24 framebuffer, an uploaded picture and a live
// instance. A refused call can then be blamed on the one thing the test spoils.
class BadHostInput : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(qtest::EnsureGLContext());
        std::string error;
        ASSERT_TRUE(host.Create(32, 24, &error)) << error;
        ASSERT_TRUE(input.Upload(qtest::GradientPicture(32, 24), 0, 0, &error)) << error;
        host.BindAndClear();
        instance = Plugin().InstantiateGL(ffgl::Viewport{0, 0, 32, 24});
        ASSERT_NE(instance, nullptr);
    }
    void TearDown() override {
        // TearDown also runs when an assertion in SetUp has failed, and the instance may then
        // still be null.
        if (instance) {
            EXPECT_TRUE(Plugin().DeinstantiateGL(instance));
        }
        host.Destroy();
        input.Destroy();
    }

    HostFramebuffer host;
    InputTexture input;
    ffgl::InstanceID instance = nullptr;
};

TEST_F(BadHostInput, NullRecordPointersFail) {
    // Each of these codes is given its input through a pointer. With the live instance only the
    // null record can cause the failure; the second call checks that having no instance either
    // does not lead to a crash.
    const uint32_t codes[] = {ffgl::kSetParameter, ffgl::kProcessOpenGL, ffgl::kInstantiateGL,
                              ffgl::kSetTime,      ffgl::kResize,        ffgl::kGetParameterElementName,
                              ffgl::kGetParameterElementValue, ffgl::kSetBeatInfo, ffgl::kGetRange,
                              ffgl::kGetParameterGroup, ffgl::kGetParameterDisplayName};
    for (uint32_t code : codes) {
        EXPECT_EQ(Call(code, nullptr, instance).UIntValue, ffgl::kFailure) << "code " << code;
        EXPECT_EQ(Call(code, nullptr, nullptr).UIntValue, ffgl::kFailure) << "code " << code << " without instance";
    }
    // A string request whose buffer is null is as bad as a null request.
    ffgl::GetString request{0, {nullptr, 16}};
    // Index 0 and size 16 are both usable, which leaves the null buffer as the only reason to
    // refuse.
    EXPECT_EQ(Call(ffgl::kGetParameterDisplayName, &request, instance).UIntValue, ffgl::kFailure);
}

TEST_F(BadHostInput, OutOfRangeIndicesFail) {
    // 22 is the first index past render scale, 21, which other tests here set successfully.
    // 0xFFFFFFFF would turn into -1 if it were handled as a signed number and so slip under a
    // check of the upper bound alone.
    for (uint32_t index : {22u, 23u, 1000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(index);
        for (uint32_t code : {ffgl::kGetParameterName, ffgl::kGetParameterDefault, ffgl::kGetParameterType,
                              ffgl::kGetNumParameterElements, ffgl::kGetParameterVisibility})
            EXPECT_EQ(Call(code, index, nullptr).UIntValue, ffgl::kFailure) << "code " << code;
        // These go to the live instance, so a failure comes from the index and not from a missing
        // instance. kGetNumParameterElements is asked both ways.
        for (uint32_t code : {ffgl::kGetParameterDisplay, ffgl::kGetParameter, ffgl::kGetNumParameterElements})
            EXPECT_EQ(Call(code, index, instance).UIntValue, ffgl::kFailure) << "code " << code;

        ffgl::SetParameter set{index, {}};
        set.newValue.UIntValue = ffgl::FloatBits(0.5f);
        EXPECT_EQ(Call(ffgl::kSetParameter, &set, instance).UIntValue, ffgl::kFailure);

        // The buffer holds known text so that a refused request that still wrote something, even
        // just a terminator, is caught after both calls.
        char text[16] = "unchanged";
        ffgl::GetString name{index, {text, 16}};
        EXPECT_EQ(Call(ffgl::kGetParameterDisplayName, &name, instance).UIntValue, ffgl::kFailure);
        EXPECT_EQ(Call(ffgl::kGetParameterGroup, &name, nullptr).UIntValue, ffgl::kFailure);
        EXPECT_STREQ(text, "unchanged");
    }
    // Element indices past an option list, and elements of a parameter without options.
    for (ffgl::ElementRef ref : {ffgl::ElementRef{7, 2}, ffgl::ElementRef{15, 12}, ffgl::ElementRef{21, 4},
                                 ffgl::ElementRef{0, 0}, ffgl::ElementRef{7, 0xFFFFFFFFu}, ffgl::ElementRef{99, 0}}) {
        // Each pair is a parameter and an element. For example {21, 4} asks render scale for a
        // fifth option when its list ends at element 3, and {99, 0} names no parameter at all.
        EXPECT_EQ(Call(ffgl::kGetParameterElementName, &ref, nullptr).UIntValue, ffgl::kFailure);
        EXPECT_EQ(Call(ffgl::kGetParameterElementValue, &ref, instance).UIntValue, ffgl::kFailure);
    }
}

TEST_F(BadHostInput, HandlesNeverGivenOutFail) {
    int notAnInstance = 0;
    // One is a readable address that holds no plug-in, the other an address that cannot be
    // expected to be readable. Both have to be refused by comparing the handle, since reading
    // through it could crash.
    for (ffgl::InstanceID bogus : {static_cast<void*>(&notAnInstance), reinterpret_cast<void*>(0x10)}) {
        EXPECT_EQ(Call(ffgl::kGetParameter, 0u, bogus).UIntValue, ffgl::kFailure);
        EXPECT_EQ(Call(ffgl::kDeinstantiateGL, 0u, bogus).UIntValue, ffgl::kFailure);
        // A valid time, so that the refusal is due to the handle and not to a null record.
        double t = 1.0;
        EXPECT_EQ(Call(ffgl::kSetTime, &t, bogus).UIntValue, ffgl::kFailure);
    }
}

TEST_F(BadHostInput, NonFiniteOptionValuesAreRefusedAndChangeNothing) {
    const uint32_t renderScale = 21;
    // A known value other than 0, so that a refused call that stored or reset anything shows in
    // the GetParameter below.
    ASSERT_TRUE(Plugin().SetParameter(instance, renderScale, 2.0f));
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity()}) {
        EXPECT_FALSE(Plugin().SetParameter(instance, renderScale, bad));
        EXPECT_EQ(Plugin().GetParameter(instance, renderScale), 2.0f);
    }
    // Huge finite indices are kept, as the host sent them, and name no option: the frame
    // still runs (rounding saturates instead of overflowing).
    for (float huge : {3.0e38f, -3.0e38f, 2147483648.0f, 1.0e10f}) {
        // 2147483648 is 2 to the power 31, one more than the largest 32-bit int, and 3.0e38 is
        // close to the largest float. Converting either straight to int would be undefined
        // behaviour, which the sanitizer run would report.
        EXPECT_TRUE(Plugin().SetParameter(instance, renderScale, huge));
        EXPECT_TRUE(Plugin().SetParameter(instance, 15, huge));  // Material
        host.BindAndClear();
        qtest::FrameRecord frame(input.Describe(), host.Fbo());
        EXPECT_TRUE(Plugin().ProcessOpenGL(instance, frame.record)) << huge;
    }
}

TEST_F(BadHostInput, UnusableFrameRecordsFailAndLeaveTheHostFramebufferAlone) {
    // Paint the host framebuffer so that any drawing would show.
    glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
    // Every painted channel is nonzero, so a stray clear to zero would show as well as a stray
    // draw.
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(0, 0, 0, 0);
    const Image before = host.ReadBack();

    ffgl::Texture good = *input.Describe();
    // Each case spoils one thing and keeps the rest valid, so a failure points at a single check.
    struct Case {
        const char* what;
        uint32_t count;
        bool nullList, nullEntry;
        ffgl::Texture texture;
    };
    // A texture lists picture width and height, hardware width and height, then the handle. In the
    // last case the picture is 32 wide in a 16 wide texture, which would put its right edge at
    // texture coordinate 32 / 16 = 2.
    const Case cases[] = {
        {"zero input textures", 0, false, false, good},
        {"null texture list", 1, true, false, good},
        {"null texture record", 1, false, true, good},
        {"texture handle 0", 1, false, false, {32, 24, 32, 24, 0}},
        {"zero width", 1, false, false, {0, 24, 32, 24, good.handle}},
        {"zero height", 1, false, false, {32, 0, 32, 24, good.handle}},
        {"zero hardware width", 1, false, false, {32, 24, 0, 24, good.handle}},
        {"zero hardware height", 1, false, false, {32, 24, 32, 0, good.handle}},
        {"hardware smaller than picture", 1, false, false, {32, 24, 16, 24, good.handle}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ffgl::Texture texture = c.texture;
        ffgl::Texture* list[1] = {c.nullEntry ? nullptr : &texture};
        ffgl::ProcessOpenGL record{c.count, c.nullList ? nullptr : list, host.Fbo()};
        // Captured right before the call and compared right after it, ahead of ReadBack, so that
        // only the plug-in's own changes count.
        const HostGLState expected = CaptureHostGLState();
        EXPECT_EQ(Call(ffgl::kProcessOpenGL, &record, instance).UIntValue, ffgl::kFailure);
        EXPECT_TRUE(CheckHostGLState(expected).empty());
        EXPECT_EQ(qtest::MaxChannelDifference(host.ReadBack(), before), 0);
    }
}

// A name that is no texture: one the host deleted, one it only reserved, one it never
// made. Each is refused before anything is bound, so no GL error is left for the host to
// take as its own, and nothing is drawn.
TEST_F(BadHostInput, DeadInputTexturesAreRefusedWithNoGLErrorLeft) {
    glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(0, 0, 0, 0);
    const Image before = host.ReadBack();

    // Given storage first, so this name was once a complete texture and only the deletion makes it
    // unusable.
    GLuint deleted = 0;
    glGenTextures(1, &deleted);
    glBindTexture(GL_TEXTURE_2D, deleted);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 32, 24, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(1, &deleted);
    // The driver may hand out the name just freed again. Both cases then test the same number,
    // which is still no texture.
    GLuint reserved = 0;
    glGenTextures(1, &reserved);  // named, never bound: not a texture yet
    // Reading the error also clears it, so an error found in the loop below comes from there and
    // not from this preparation.
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    const struct {
        const char* what;
        GLuint name;
    } cases[] = {{"deleted", deleted}, {"reserved, never bound", reserved}, {"never made", 0x7FFF1234u}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Guards the premise of each case, above all the made-up number, which a driver could in
        // principle have in use.
        ASSERT_EQ(glIsTexture(c.name), GL_FALSE);
        // The sizes match the good picture, so the name alone is at fault.
        ffgl::Texture dead{32, 24, 32, 24, c.name};
        qtest::FrameRecord frame(&dead, host.Fbo());
        const HostGLState expected = CaptureHostGLState();
        EXPECT_EQ(Call(ffgl::kProcessOpenGL, &frame.record, instance).UIntValue, ffgl::kFailure);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_TRUE(CheckHostGLState(expected).empty());
        EXPECT_EQ(qtest::MaxChannelDifference(host.ReadBack(), before), 0);
    }
    // A reserved name has to be given back even though it never became a texture.
    glDeleteTextures(1, &reserved);

    // The instance is unharmed: a live texture draws again.
    qtest::FrameRecord good(input.Describe(), host.Fbo());
    EXPECT_TRUE(Plugin().ProcessOpenGL(instance, good.record));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // The framebuffer still holds the painted colour, since nothing has cleared it, so a
    // difference proves that this frame drew.
    EXPECT_GT(qtest::MaxChannelDifference(host.ReadBack(), before), 0);
}

TEST_F(BadHostInput, InstantiateWithNullViewportLeavesNoInstanceBehind) {
    // The instance from SetUp already owns GL objects, so the counts are compared with each other
    // and not with zero.
    const qtest::GLObjectCounts before = qtest::CountGLObjects();
    EXPECT_EQ(Call(ffgl::kInstantiateGL, nullptr, nullptr).UIntValue, ffgl::kFailure);
    EXPECT_EQ(qtest::CountGLObjects(), before);
}

}  // namespace
