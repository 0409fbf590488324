// The plug-in in a compatibility-profile context, which some hosts run plug-ins in: from a
// host in the default state, instantiate, frames of every feature group and de-instantiate
// each hand that state back without a GL error; and state only a compatibility context can
// hold, front and back polygon modes set apart, neither changes the picture nor is lost.
// Runs with FX_DEMO_CLOCK, so that twin instances given the same host time draw alike.
#include "test_support.h"

#include <GL/glew.h>

using qtest::Plugin;

namespace {

constexpr uint32_t kWidth = 72, kHeight = 18;  // fields of 480 x 120

class CompatibilityProfile : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        context = new HeadlessGLContext();
        std::string error;
        if (!context->Create(&error, HeadlessGLContext::Profile::Compatibility)) {
            ADD_FAILURE() << error;
            delete context;
            context = nullptr;
        }
    }
    static void TearDownTestSuite() {
        delete context;  // the plug-in's objects die with it
        context = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(context, nullptr);
        ASSERT_TRUE(context->MakeCurrent());
        GLint mask = 0;
        glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &mask);
        ASSERT_TRUE(mask & GL_CONTEXT_COMPATIBILITY_PROFILE_BIT) << HeadlessGLContext::VersionText();
        std::string error;
        ASSERT_TRUE(host.Create(kWidth, kHeight, &error)) << error;
        ASSERT_TRUE(input.Upload(qtest::GradientPicture(kWidth, kHeight), 3, 2, &error)) << error;
        host.BindAndClear();
    }

    static void ExpectHandedBack(const HostGLState& expected, const std::string& call) {
        const GLenum error = glGetError();
        EXPECT_EQ(error, static_cast<GLenum>(GL_NO_ERROR)) << call << " left GL error 0x" << std::hex << error;
        for (const std::string& problem : CheckHostGLState(expected)) ADD_FAILURE() << call << ": " << problem;
    }

    static HeadlessGLContext* context;
    HostFramebuffer host;
    InputTexture input;
};

HeadlessGLContext* CompatibilityProfile::context = nullptr;

TEST_F(CompatibilityProfile, DefaultStateHandedBackAfterEveryCall) {
    const HostGLState expected = host.ExpectedState();
    ffgl::InstanceID instance = Plugin().InstantiateGL(ffgl::Viewport{0, 0, kWidth, kHeight});
    ExpectHandedBack(expected, "instantiate GL");
    ASSERT_NE(instance, nullptr);
    // Defaults, relief, render scale 75%, sparks debris with the person scope, "Motion".
    const std::vector<std::vector<std::pair<uint32_t, float>>> groups = {
        {}, {{11, 0.8f}, {5, 0.6f}}, {{11, 0.0f}, {5, 0.0f}, {21, 2.0f}}, {{21, 0.0f}, {15, 9.0f}, {12, 0.9f}, {18, 1.0f}},
        {{15, 0.0f}, {18, 0.0f}, {7, 1.0f}}};
    int frame = 0;
    for (const auto& settings : groups) {
        for (const auto& [index, value] : settings) ASSERT_TRUE(Plugin().SetParameter(instance, index, value));
        for (int k = 0; k < 2; ++k, ++frame) {
            const std::string call = "frame " + std::to_string(frame);
            host.BindAndClear();
            ASSERT_TRUE(Plugin().SetTime(instance, frame / 30.0));
            qtest::FrameRecord record(input.Describe(), host.Fbo());
            EXPECT_TRUE(Plugin().ProcessOpenGL(instance, record.record)) << call;
            ExpectHandedBack(expected, call);
            const Image picture = host.ReadBack();
            bool drawn = false;
            for (size_t i = 3; i < picture.pixels.size(); i += 4) drawn = drawn || picture.pixels[i] != 0;
            EXPECT_TRUE(drawn) << call << " drew nothing";
        }
    }
    EXPECT_TRUE(Plugin().DeinstantiateGL(instance));
    ExpectHandedBack(expected, "de-instantiate GL");
}

TEST_F(CompatibilityProfile, FrontAndBackPolygonModesSetApart) {
    ffgl::InstanceID clean = Plugin().InstantiateGL(ffgl::Viewport{0, 0, kWidth, kHeight});
    ffgl::InstanceID disturbed = Plugin().InstantiateGL(ffgl::Viewport{0, 0, kWidth, kHeight});
    ASSERT_TRUE(clean && disturbed);
    qtest::FrameRecord record(input.Describe(), host.Fbo());
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        host.BindAndClear();
        ASSERT_TRUE(Plugin().SetTime(clean, frame / 30.0));
        ASSERT_TRUE(Plugin().ProcessOpenGL(clean, record.record));
        const Image want = host.ReadBack();

        host.BindAndClear();
        glPolygonMode(GL_FRONT, GL_LINE);
        glPolygonMode(GL_BACK, GL_POINT);
        const HostGLState expected = CaptureHostGLState();
        ASSERT_TRUE(Plugin().SetTime(disturbed, frame / 30.0));
        EXPECT_TRUE(Plugin().ProcessOpenGL(disturbed, record.record));
        ExpectHandedBack(expected, "process");
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        EXPECT_EQ(host.ReadBack().pixels, want.pixels);
    }
    EXPECT_TRUE(Plugin().DeinstantiateGL(clean));
    EXPECT_TRUE(Plugin().DeinstantiateGL(disturbed));
}

}  // namespace
