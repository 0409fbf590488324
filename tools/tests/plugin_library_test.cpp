// PluginLibrary against the probe plug-in: every value crosses plugMain in the shape the
// binary interface fixes (float bits, double by pointer, records, string buffers).
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostkit/gl_state_check.h"
#include "hostkit/headless_gl.h"
#include "hostkit/host_frame.h"
#include "hostkit/plugin_library.h"

namespace {

// Global because the log callback is a plain function that receives only the text, with no pointer
// through which a test could pass its own list.
std::vector<std::string> g_log;
// Copies the text into a string, so the entry does not depend on the plug-in's buffer after the
// call returns.
void FFGL_CALL CollectLog(char* text) { g_log.emplace_back(text); }

TEST(PluginLibraryLoadTest, MissingFileFailsWithItsPath) {
    PluginLibrary plugin;
    std::string error;
    EXPECT_FALSE(plugin.Load(QELI_TEST_TMPDIR "/no_such_plugin.so", &error));
    EXPECT_NE(error.find("no_such_plugin.so"), std::string::npos) << error;
    EXPECT_FALSE(plugin.IsLoaded());
    EXPECT_FALSE(plugin.Initialise()) << "calls on an unloaded library must fail, not crash";
}

// The maths library is a real shared library that loads but has no plugMain, so this reaches the
// symbol lookup, a later step than the missing file above.
TEST(PluginLibraryLoadTest, LibraryWithoutPlugMainIsRefused) {
    PluginLibrary plugin;
    std::string error;
    EXPECT_FALSE(plugin.Load("libm.so.6", &error));
    EXPECT_NE(error.find("plugMain"), std::string::npos) << error;
    EXPECT_FALSE(plugin.IsLoaded());
}

// Loads the probe afresh for each test, with its log going to g_log, and shuts it down afterwards.
// Tests here need no GL context.
class PluginLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(plugin_.Load(QELI_PROBE_PLUGIN, &error)) << error;
        // Cleared before the callback is installed, so the log holds only lines from the current
        // test.
        g_log.clear();
        ASSERT_TRUE(plugin_.HasSetLogCallback());
        ASSERT_TRUE(plugin_.SetLogCallback(CollectLog));
        ASSERT_TRUE(plugin_.Initialise());
    }
    // Deinitialise calls into the library, so it has to come before Unload.
    void TearDown() override {
        EXPECT_TRUE(plugin_.Deinitialise());
        plugin_.Unload();
    }

    PluginLibrary plugin_;
};

TEST_F(PluginLibraryTest, DescribesThePlugin) {
    const ffgl::PluginInfo* info = plugin_.GetInfo();
    ASSERT_NE(info, nullptr);
    // Built from exactly four characters, so the comparison does not rely on a terminator after
    // the identifier.
    EXPECT_EQ(std::string(info->uniqueId, 4), "QTST");
    EXPECT_EQ(info->apiMajor, 2u);
    EXPECT_EQ(info->apiMinor, 1u);
    const ffgl::PluginExtendedInfo* extended = plugin_.GetExtendedInfo();
    ASSERT_NE(extended, nullptr);
    EXPECT_EQ(extended->pluginMinor, 2u);
    EXPECT_STREQ(extended->description, "Copies its input");
    EXPECT_EQ(plugin_.GetPluginCaps(ffgl::kCapSetTime), 1u);
    EXPECT_EQ(plugin_.GetPluginCaps(ffgl::kCapTopLeftTextureOrientation), 0u);
    EXPECT_EQ(plugin_.GetPluginCaps(ffgl::kCapMaxInputFrames), 1u);
}

TEST_F(PluginLibraryTest, DescribesParameters) {
    ASSERT_EQ(plugin_.GetNumParameters(), 4u);
    EXPECT_EQ(plugin_.GetParameterName(0), "Gain");
    EXPECT_EQ(plugin_.GetParameterType(1), static_cast<uint32_t>(ffgl::kParamOption));
    EXPECT_EQ(plugin_.GetParameterType(2), static_cast<uint32_t>(ffgl::kParamText));
    EXPECT_EQ(plugin_.GetParameterDefault(0), 1.0f);
    // Filled with values the probe does not report, so a call that returned true without writing
    // would be noticed.
    ffgl::Range range{-1.0f, -1.0f};
    ASSERT_TRUE(plugin_.GetParameterRange(0, &range));
    EXPECT_EQ(range.min, 0.0f);
    EXPECT_EQ(range.max, 2.0f);
    EXPECT_FALSE(plugin_.GetParameterRange(1, &range));
    ASSERT_EQ(plugin_.GetNumParameterElements(1), 5u);
    EXPECT_EQ(plugin_.GetParameterElementName(1, 2), "blend");
    EXPECT_EQ(plugin_.GetParameterElementValue(1, 3), 3.0f);
    std::string text;
    ASSERT_TRUE(plugin_.GetParameterDisplayName(0, nullptr, &text));
    EXPECT_EQ(text, "Gain Amount");
    ASSERT_TRUE(plugin_.GetParameterGroup(0, &text));
    EXPECT_EQ(text, "Colour");
    // `text` still holds "Colour" from the call before, so this also shows that the old value is
    // replaced when the plug-in writes nothing.
    ASSERT_TRUE(plugin_.GetParameterGroup(1, &text));
    EXPECT_EQ(text, "") << "an empty group writes nothing into the buffer";
}

// Adds a GL context, a 24 x 16 target and a live plug-in instance to the loaded library. The
// context comes first because instantiation and the framebuffer use GL, and teardown runs in
// reverse: the instance goes while both library and context still exist.
class PluginInstanceTest : public PluginLibraryTest {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(gl_.Create(&error)) << error;
        PluginLibraryTest::SetUp();
        ASSERT_TRUE(target_.Create(24, 16, &error)) << error;
        target_.BindAndClear();
        // The viewport has the target's size; the probe logs it, and the first test below reads
        // that line back.
        instance_ = plugin_.InstantiateGL(ffgl::Viewport{0, 0, 24, 16});
        ASSERT_NE(instance_, nullptr);
    }
    void TearDown() override {
        EXPECT_TRUE(plugin_.DeinstantiateGL(instance_));
        PluginLibraryTest::TearDown();
        target_.Destroy();
        gl_.Destroy();
    }

    HeadlessGLContext gl_;
    HostFramebuffer target_;
    ffgl::InstanceID instance_ = nullptr;
};

// The values are exact in binary, so equality is a fair check of the float bits. -3.5 lies outside
// the range 0 to 2 that the probe declares, yet must return unclamped. Index 9 is past the four
// parameters and must be refused.
TEST_F(PluginInstanceTest, ParametersRoundTripAsFloatBitsAndText) {
    EXPECT_EQ(g_log, (std::vector<std::string>{"instantiate 24x16"}));
    for (float value : {0.0f, 0.25f, 1.75f, -3.5f}) {
        ASSERT_TRUE(plugin_.SetParameter(instance_, 0, value));
        EXPECT_EQ(plugin_.GetParameter(instance_, 0), value);
    }
    EXPECT_EQ(plugin_.GetParameterDisplay(0, instance_), "-3.50");
    ASSERT_TRUE(plugin_.SetParameterText(instance_, 2, "hello there"));
    EXPECT_EQ(g_log.back(), "caption hello there");
    EXPECT_FALSE(plugin_.SetParameter(instance_, 9, 1.0f));
}

// Floats near 12345 are about 0.001 apart, so a time squeezed through a float would lose the
// .000000125 that the log line must show.
TEST_F(PluginInstanceTest, TimeIsADoubleAndBeatTwoFloats) {
    ASSERT_TRUE(plugin_.SetTime(instance_, 12345.000000125));
    EXPECT_EQ(g_log.back(), "time 12345.000000125");
    ASSERT_TRUE(plugin_.SetBeatInfo(instance_, 128.0f, 0.75f));
    EXPECT_EQ(g_log.back(), "beat 128.000 0.750000");
}

// Draws one input through the probe, which copies it, and expects the premultiplied picture back,
// byte for byte.
TEST_F(PluginInstanceTest, ProcessDrawsTheVisibleInputIntoTheHostFramebuffer) {
    InputTexture input;
    std::string error;
    const Image picture = MakeTestPicture(24, 16);
    ASSERT_TRUE(input.Upload(picture, 5, 3, &error)) << error;
    ffgl::Texture* inputs[] = {input.Describe()};
    target_.BindAndClear();
    ASSERT_TRUE(plugin_.ProcessOpenGL(instance_, ffgl::ProcessOpenGL{1, inputs, target_.Fbo()}));
    // Done before ReadBack, so that it sees the GL state as the plug-in left it. An empty list
    // means no differences.
    EXPECT_EQ(CheckHostGLState(target_.ExpectedState()), std::vector<std::string>());
    EXPECT_EQ(target_.ReadBack().pixels, ToPremultiplied(picture).pixels);
}

}  // namespace
