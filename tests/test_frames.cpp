// Frames through plugMain on real GL, the way a host runs the plug-in.
#include "test_support.h"

#include <GL/glew.h>

using qtest::Plugin;

namespace {

// Runs whole frames through the plug-in's host interface and checks pixels, parameter texts and
// the GL state left behind. The helper methods wrap instantiation, drawing and deinstantiation:
// they capture the GL state just before the call and report any difference just after it. A test
// therefore sets its framebuffer and viewport before calling a helper, and that state becomes the
// expected one. SetUp makes sure of a context first, because the framebuffers and textures need
// one.
class Frames : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(qtest::EnsureGLContext()); }

    // Instantiates at the host framebuffer's size, checking the host state afterwards.
    ffgl::InstanceID Instantiate(const HostFramebuffer& host) {
        const HostGLState expected = CaptureHostGLState();
        ffgl::InstanceID instance = Plugin().InstantiateGL(ffgl::Viewport{0, 0, host.Width(), host.Height()});
        // ASSERT macros return without a value and cannot be used in a function that returns one.
        // This check only records the failure, so callers assert on the returned instance before
        // using it.
        EXPECT_NE(instance, nullptr);
        ExpectHostState(expected, "instantiate");
        return instance;
    }
    void Deinstantiate(ffgl::InstanceID instance) {
        const HostGLState expected = CaptureHostGLState();
        EXPECT_TRUE(Plugin().DeinstantiateGL(instance));
        ExpectHostState(expected, "de-instantiate");
    }
    bool Process(ffgl::InstanceID instance, InputTexture& input, const HostFramebuffer& host) {
        // The record passed to the call belongs to this local object, so it has to stay in scope
        // until ProcessOpenGL has returned.
        qtest::FrameRecord frame(input.Describe(), host.Fbo());
        // Captured after the frame record is built, so that only the plug-in call lies between the
        // two state checks.
        const HostGLState expected = CaptureHostGLState();
        const bool ok = Plugin().ProcessOpenGL(instance, frame.record);
        ExpectHostState(expected, "process");
        return ok;
    }
    // Returns void so that ASSERT can be used inside. A fatal failure leaves only this helper,
    // which is why callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test as well.
    static void MakeSmallHost(HostFramebuffer& host) {
        std::string error;
        ASSERT_TRUE(host.Create(16, 16, &error)) << error;
        host.BindAndClear();
    }
    static void ExpectHostState(const HostGLState& expected, const char* call) {
        // ADD_FAILURE does not stop the loop, so one run lists every reported state difference
        // together with the call that caused it.
        for (const std::string& problem : CheckHostGLState(expected)) ADD_FAILURE() << call << ": " << problem;
    }
};

TEST_F(Frames, MixZeroReproducesTheInput) {
    // Mix 0 hands back the untouched input: every pixel must come from the right place.
    // Storage padded beyond the picture, as hosts with power-of-two textures hand it over.
    const struct {
        uint32_t w, h, padW, padH;
    } cases[] = {{64, 48, 0, 0}, {64, 48, 16, 16}, {37, 21, 27, 11}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " pad " + std::to_string(c.padW));
        std::string error;
        HostFramebuffer host;
        ASSERT_TRUE(host.Create(c.w, c.h, &error)) << error;
        InputTexture input;
        const Image picture = qtest::GradientPicture(c.w, c.h);
        ASSERT_TRUE(input.Upload(picture, c.padW, c.padH, &error)) << error;
        host.BindAndClear();

        ffgl::InstanceID instance = Instantiate(host);
        ASSERT_NE(instance, nullptr);
        ASSERT_TRUE(Plugin().SetTime(instance, 0.5));
        ASSERT_TRUE(Plugin().SetParameter(instance, 6, 0.0f));  // Mix
        ASSERT_TRUE(Process(instance, input, host));
        // Straight colour and back again: one 8-bit step of rounding at most.
        EXPECT_LE(qtest::MaxChannelDifference(host.ReadBack(), ToPremultiplied(picture)), 1);
        Deinstantiate(instance);
    }
}

TEST_F(Frames, HostStateIsHandedBackFromAnOffsetViewportAndReducedScale) {
    // A host drawing into the middle of a larger framebuffer, through the scale target.
    std::string error;
    HostFramebuffer host;
    ASSERT_TRUE(host.Create(80, 60, &error)) << error;
    InputTexture input;
    ASSERT_TRUE(input.Upload(qtest::GradientPicture(40, 30), 0, 0, &error)) << error;
    host.BindAndClear();
    // The viewport covers x from 10 to 50 and y from 20 to 50 of the 80 x 60 framebuffer. An
    // effect that restored a viewport at the origin, or one of the full framebuffer size, would
    // fail the state check.
    glViewport(10, 20, 40, 30);

    // Calls the plug-in directly because the Instantiate helper passes a viewport at 0, 0 with the
    // framebuffer's full size.
    ffgl::InstanceID instance = Plugin().InstantiateGL(ffgl::Viewport{10, 20, 40, 30});
    ASSERT_NE(instance, nullptr);
    // One instance goes from automatic scale to 75%, 50% and full, so it changes between direct
    // drawing and the scale target in both directions. The working sizes are 40 x 30, then 30 x 23
    // (22.5 rounded up), 20 x 16 (15 raised to the minimum) and 40 x 30 again.
    for (float scale : {0.0f, 2.0f, 3.0f, 1.0f}) {
        ASSERT_TRUE(Plugin().SetParameter(instance, 21, scale));
        ASSERT_TRUE(Process(instance, input, host)) << scale;
    }
    Deinstantiate(instance);
}

TEST_F(Frames, DisplayNamesAndDisplayText) {
    HostFramebuffer host;
    ASSERT_NO_FATAL_FAILURE(MakeSmallHost(host));
    ffgl::InstanceID instance = Instantiate(host);
    ASSERT_NE(instance, nullptr);

    for (uint32_t i = 0; i < Plugin().GetNumParameters(); ++i) {
        // The display name is the parameter name with underscores shown as spaces.
        std::string expected = Plugin().GetParameterName(i);
        for (char& ch : expected)
            if (ch == '_') ch = ' ';
        std::string shown;
        ASSERT_TRUE(Plugin().GetParameterDisplayName(i, instance, &shown));
        EXPECT_EQ(shown, expected);
    }
    std::string shown;
    // A fixed text backs up the loop above, whose expected names come from the plug-in itself.
    ASSERT_TRUE(Plugin().GetParameterDisplayName(5, instance, &shown));
    EXPECT_EQ(shown, "Volume 3D");

    const struct {
        uint32_t index;
        float value;
        const char* text;
    } cases[] = {
        {0, 90.0f, "90.000000"},
        {2, 0.25f, "0.250000"},
        {21, 2.0f, "2.000000"},
        {0, 1.0e10f, "10000000000.0000"},  // "%f" cut to 16 characters
        {0, -123456789.0f, "-123456792.00000"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(Plugin().SetParameter(instance, c.index, c.value));
        EXPECT_EQ(Plugin().GetParameterDisplay(c.index, instance), c.text);
        // Only the text is shortened; the stored value must come back exactly, even for the very
        // large numbers.
        EXPECT_EQ(Plugin().GetParameter(instance, c.index), c.value);
    }
    Deinstantiate(instance);
}

TEST_F(Frames, OptionParametersSelectByIndexAndTopLeftIsRefused) {
    HostFramebuffer host;
    ASSERT_NO_FATAL_FAILURE(MakeSmallHost(host));
    ffgl::InstanceID instance = Instantiate(host);
    ASSERT_NE(instance, nullptr);
    // An option is chosen by its zero-based index, passed as a float: 2.0 selects element 2, named
    // "Fragment" below.
    ASSERT_TRUE(Plugin().SetParameter(instance, 15, 2.0f));
    EXPECT_EQ(Plugin().GetParameter(instance, 15), 2.0f);
    EXPECT_EQ(Plugin().GetParameterElementName(15, 2), "Fragment");
    EXPECT_EQ(Plugin().GetNumParameterElements(15), 12u);
    EXPECT_FALSE(Plugin().EnablePluginCap(instance, ffgl::kCapTopLeftTextureOrientation));
    EXPECT_TRUE(Plugin().GetInputStatus(instance, 0));
    Deinstantiate(instance);
}

TEST_F(Frames, NewInstancesStartFromTheDefaults) {
    HostFramebuffer host;
    ASSERT_NO_FATAL_FAILURE(MakeSmallHost(host));
    ffgl::InstanceID first = Instantiate(host);
    ASSERT_NE(first, nullptr);
    // The first instance is changed before the second exists. If values were shared, or if
    // SetParameter altered the defaults, the second would start at 200 instead of 90.
    ASSERT_TRUE(Plugin().SetParameter(first, 0, 200.0f));
    ffgl::InstanceID second = Instantiate(host);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Plugin().GetParameter(second, 0), 90.0f);
    EXPECT_EQ(Plugin().GetParameter(first, 0), 200.0f);
    // Extends the check to the whole parameter list, so a parameter whose starting value differs
    // from its declared default is reported by index.
    for (uint32_t i = 0; i < Plugin().GetNumParameters(); ++i)
        EXPECT_EQ(Plugin().GetParameter(second, i), Plugin().GetParameterDefault(i)) << i;
    Deinstantiate(first);
    Deinstantiate(second);
}

}  // namespace
