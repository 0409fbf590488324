// Each piece of state a plug-in must hand back is disturbed on its own, on a real
// context, and must be reported exactly once; putting it back must silence the report.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "hostkit/gl_state_check.h"
#include "hostkit/headless_gl.h"
#include "hostkit/host_frame.h"

namespace {

struct BreakCase {
    std::string name;
    std::function<void()> disturb;
    std::string expected;  // a piece of the one report line
};

void PrintTo(const BreakCase& c, std::ostream* os) { *os << c.name; }

GLuint LinkedProgram() {
    const char* vs = "#version 410 core\nvoid main() { gl_Position = vec4(0.0); }\n";
    const char* fs = "#version 410 core\nout vec4 colour;\nvoid main() { colour = vec4(1.0); }\n";
    GLuint program = glCreateProgram();
    for (auto [type, source] : {std::pair<GLenum, const char*>{GL_VERTEX_SHADER, vs}, {GL_FRAGMENT_SHADER, fs}}) {
        GLuint shader = glCreateShader(type);
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        glAttachShader(program, shader);
        glDeleteShader(shader);
    }
    glLinkProgram(program);
    return program;
}

GLuint NewTexture(GLenum target, GLenum unit) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glActiveTexture(unit);
    glBindTexture(target, name);
    glActiveTexture(GL_TEXTURE0);
    return name;
}

void BindNewBuffer(GLenum target) {
    GLuint name = 0;
    glGenBuffers(1, &name);
    glBindBuffer(target, name);
}

GLuint g_otherFbo = 0;  // a framebuffer that is not the host's, made by the fixture

std::vector<BreakCase> Cases() {
    std::vector<BreakCase> cases = {
        {"Program", [] { glUseProgram(LinkedProgram()); }, "is current"},
        {"ActiveUnit", [] { glActiveTexture(GL_TEXTURE3); }, "active texture unit is 3 (expected 0)"},
        {"TextureOnLastUnit",
         [] {
             GLint units = 0;
             glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &units);
             NewTexture(GL_TEXTURE_2D, static_cast<GLenum>(GL_TEXTURE0 + units - 1));
         },
         "is bound to GL_TEXTURE_2D on unit "},
        {"ElementBufferOnArrayZero", [] { BindNewBuffer(GL_ELEMENT_ARRAY_BUFFER); }, "GL_ELEMENT_ARRAY_BUFFER"},
        {"VertexArray",
         [] {
             GLuint vao = 0;
             glGenVertexArrays(1, &vao);
             glBindVertexArray(vao);
         },
         "vertex array"},
        {"PolygonMode", [] { glPolygonMode(GL_FRONT_AND_BACK, GL_LINE); }, "polygon mode is GL_LINE"},
        {"Culling", [] { glEnable(GL_CULL_FACE); }, "face culling is enabled"},
        {"FrontFace", [] { glFrontFace(GL_CW); }, "front face is GL_CW"},
        {"Blending", [] { glEnablei(GL_BLEND, 0); }, "blending is enabled"},
        {"BlendingOnSecondBuffer", [] { glEnablei(GL_BLEND, 1); }, "blending is enabled on draw buffer 1"},
        {"BlendingEverywhere", [] { glEnable(GL_BLEND); }, "blending is enabled"},
        {"BlendingOnTwoBuffers",
         [] {
             glEnablei(GL_BLEND, 0);
             glEnablei(GL_BLEND, 2);
         },
         "blending is enabled on draw buffers 0, 2"},
        {"BlendFactorsEverywhere", [] { glBlendFuncSeparate(GL_ONE, GL_ZERO, GL_ONE, GL_SRC_COLOR); },
         "blend destination factor (alpha) is GL_SRC_COLOR (expected GL_ZERO)"},
        {"ScissorEverywhere", [] { glEnable(GL_SCISSOR_TEST); }, "scissor test is enabled"},
        {"ScissorOnSecondViewport", [] { glEnablei(GL_SCISSOR_TEST, 1); }, "scissor test is enabled on viewport 1"},
        {"BlendEquationColour", [] { glBlendEquationSeparatei(0, GL_FUNC_SUBTRACT, GL_FUNC_ADD); },
         "blend equation (colour) is GL_FUNC_SUBTRACT (expected GL_FUNC_ADD)"},
        {"BlendEquationAlpha", [] { glBlendEquationSeparatei(0, GL_FUNC_ADD, GL_MAX); },
         "blend equation (alpha) is GL_MAX"},
        {"BlendSourceColour", [] { glBlendFuncSeparatei(0, GL_SRC_ALPHA, GL_ZERO, GL_ONE, GL_ZERO); },
         "blend source factor (colour) is GL_SRC_ALPHA (expected GL_ONE)"},
        {"BlendSourceAlpha", [] { glBlendFuncSeparatei(0, GL_ONE, GL_ZERO, GL_DST_ALPHA, GL_ZERO); },
         "blend source factor (alpha) is GL_DST_ALPHA"},
        {"BlendDestinationColour", [] { glBlendFuncSeparatei(0, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ZERO); },
         "blend destination factor (colour) is GL_ONE_MINUS_SRC_ALPHA (expected GL_ZERO)"},
        {"BlendDestinationAlpha", [] { glBlendFuncSeparatei(0, GL_ONE, GL_ZERO, GL_ONE, GL_ONE); },
         "blend destination factor (alpha) is GL_ONE"},
        {"DepthTest", [] { glEnable(GL_DEPTH_TEST); }, "depth test is enabled"},
        {"DepthWrites", [] { glDepthMask(GL_FALSE); }, "depth writes are disabled"},
        {"Scissor", [] { glEnablei(GL_SCISSOR_TEST, 0); }, "scissor test is enabled"},
        {"Stencil", [] { glEnable(GL_STENCIL_TEST); }, "stencil test is enabled"},
        {"ColourMask", [] { glColorMaski(0, GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE); }, "colour writes are off for GA"},
        {"DrawFramebuffer", [] { glBindFramebuffer(GL_DRAW_FRAMEBUFFER, g_otherFbo); }, "draw framebuffer is "},
        {"ReadFramebuffer", [] { glBindFramebuffer(GL_READ_FRAMEBUFFER, 0); }, "read framebuffer is 0 (expected "},
        {"Viewport", [] { glViewport(1, 2, 3, 4); }, "viewport is 1,2 3x4 (expected 0,0 8x8)"},
        {"Sampler",
         [] {
             GLuint sampler = 0;
             glGenSamplers(1, &sampler);
             glBindSampler(4, sampler);
         },
         " is bound to unit 4"},
        {"CulledFaces", [] { glCullFace(GL_FRONT_AND_BACK); }, "culled faces are GL_FRONT_AND_BACK (expected GL_BACK)"},
        {"StencilWriteMask", [] { glStencilMaskSeparate(GL_FRONT, 0x0F); },
         "stencil write mask (front) is 0x0F (expected 0xFF)"},
        {"StencilBackWriteMask", [] { glStencilMaskSeparate(GL_BACK, 0); },
         "stencil write mask (back) is 0x00 (expected 0xFF)"},
        {"ProvokingVertex", [] { glProvokingVertex(GL_FIRST_VERTEX_CONVENTION); },
         "provoking vertex is GL_FIRST_VERTEX_CONVENTION (expected GL_LAST_VERTEX_CONVENTION)"},
        {"ClearColour", [] { glClearColor(0.25f, 0.5f, 0.0f, 1.0f); },
         "clear colour is (0.25, 0.5, 0, 1) (expected (0, 0, 0, 0))"},
        {"ColourMaskOnSecondBuffer", [] { glColorMaski(1, GL_FALSE, GL_TRUE, GL_TRUE, GL_TRUE); },
         "colour writes are off for R on draw buffer 1"},
    };
    const struct {
        const char* name;
        GLenum cap;
        bool on;
        const char* expected;
    } capabilities[] = {
        {"ColourLogicOp", GL_COLOR_LOGIC_OP, true, "colour logic op is enabled"},
        {"RasterizerDiscard", GL_RASTERIZER_DISCARD, true, "rasterizer discard is enabled"},
        {"SrgbWrites", GL_FRAMEBUFFER_SRGB, true, "sRGB writes are enabled"},
        {"PrimitiveRestart", GL_PRIMITIVE_RESTART, true, "primitive restart is enabled"},
        {"AlphaToCoverage", GL_SAMPLE_ALPHA_TO_COVERAGE, true, "alpha to coverage is enabled"},
        {"SampleCoverage", GL_SAMPLE_COVERAGE, true, "sample coverage is enabled"},
        {"SampleMask", GL_SAMPLE_MASK, true, "sample mask is enabled"},
        {"PolygonOffsetFill", GL_POLYGON_OFFSET_FILL, true, "polygon offset (fill) is enabled"},
        {"DepthClamp", GL_DEPTH_CLAMP, true, "depth clamp is enabled"},
        {"ProgramPointSize", GL_PROGRAM_POINT_SIZE, true, "program point size is enabled"},
        {"SeamlessCubeMaps", GL_TEXTURE_CUBE_MAP_SEAMLESS, true, "seamless cube map filtering is enabled"},
        {"LineSmoothing", GL_LINE_SMOOTH, true, "line smoothing is enabled"},
        {"ClipDistance3", GL_CLIP_DISTANCE3, true, "clip distance 3 is enabled"},
        {"Dithering", GL_DITHER, false, "dithering is disabled"},
        {"Multisampling", GL_MULTISAMPLE, false, "multisampling is disabled"},
    };
    for (const auto& c : capabilities) {
        const GLenum cap = c.cap;
        const bool on = c.on;
        cases.push_back({std::string("Capability_") + c.name,
                         [cap, on] {
                             if (on) glEnable(cap);
                             else glDisable(cap);
                         },
                         c.expected});
    }
    const std::pair<const char*, GLenum> textureTargets[] = {
        {"GL_TEXTURE_1D", GL_TEXTURE_1D},
        {"GL_TEXTURE_2D", GL_TEXTURE_2D},
        {"GL_TEXTURE_3D", GL_TEXTURE_3D},
        {"GL_TEXTURE_1D_ARRAY", GL_TEXTURE_1D_ARRAY},
        {"GL_TEXTURE_2D_ARRAY", GL_TEXTURE_2D_ARRAY},
        {"GL_TEXTURE_RECTANGLE", GL_TEXTURE_RECTANGLE},
        {"GL_TEXTURE_CUBE_MAP", GL_TEXTURE_CUBE_MAP},
        {"GL_TEXTURE_CUBE_MAP_ARRAY", GL_TEXTURE_CUBE_MAP_ARRAY},
        {"GL_TEXTURE_BUFFER", GL_TEXTURE_BUFFER},
        {"GL_TEXTURE_2D_MULTISAMPLE", GL_TEXTURE_2D_MULTISAMPLE},
        {"GL_TEXTURE_2D_MULTISAMPLE_ARRAY", GL_TEXTURE_2D_MULTISAMPLE_ARRAY},
    };
    for (const auto& [name, target] : textureTargets) {
        const GLenum t = target;
        cases.push_back({std::string("Texture_") + (name + 3), [t] { NewTexture(t, GL_TEXTURE5); },
                         std::string("is bound to ") + name + " on unit 5"});
    }
    const std::pair<const char*, GLenum> queryTargets[] = {
        {"GL_TIME_ELAPSED", GL_TIME_ELAPSED},
        {"GL_SAMPLES_PASSED", GL_SAMPLES_PASSED},
        {"GL_ANY_SAMPLES_PASSED", GL_ANY_SAMPLES_PASSED},
        {"GL_PRIMITIVES_GENERATED", GL_PRIMITIVES_GENERATED},
        {"GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN", GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN},
    };
    for (const auto& [name, target] : queryTargets) {
        const GLenum t = target;
        cases.push_back({std::string("Query_") + (name + 3),
                         [t] {
                             GLuint query = 0;
                             glGenQueries(1, &query);
                             glBeginQuery(t, query);
                         },
                         std::string(" is active for ") + name + " (expected none)"});
    }
    const std::pair<const char*, GLenum> bufferTargets[] = {
        {"GL_ARRAY_BUFFER", GL_ARRAY_BUFFER},
        {"GL_UNIFORM_BUFFER", GL_UNIFORM_BUFFER},
        {"GL_PIXEL_PACK_BUFFER", GL_PIXEL_PACK_BUFFER},
        {"GL_PIXEL_UNPACK_BUFFER", GL_PIXEL_UNPACK_BUFFER},
        {"GL_DRAW_INDIRECT_BUFFER", GL_DRAW_INDIRECT_BUFFER},
        {"GL_TRANSFORM_FEEDBACK_BUFFER", GL_TRANSFORM_FEEDBACK_BUFFER},
    };
    for (const auto& [name, target] : bufferTargets) {
        const GLenum t = target;
        cases.push_back({std::string("Buffer_") + (name + 3), [t] { BindNewBuffer(t); },
                         std::string("is bound to ") + name});
    }
    return cases;
}

class HostGLStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(gl_.Create(&error)) << error;
        ASSERT_TRUE(target_.Create(8, 8, &error)) << error;
        ASSERT_TRUE(other_.Create(4, 4, &error)) << error;
        g_otherFbo = other_.Fbo();
        target_.BindAndClear();
        host_ = target_.ExpectedState();
    }
    void TearDown() override {
        other_.Destroy();
        target_.Destroy();
        gl_.Destroy();
    }

    HeadlessGLContext gl_;
    HostFramebuffer target_;
    HostFramebuffer other_;
    HostGLState host_;
};

TEST_F(HostGLStateTest, CleanStateReportsNothing) {
    EXPECT_EQ(CheckHostGLState(host_), std::vector<std::string>());
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(HostGLStateTest, CapturedStateMatchesTheHostFramebuffer) {
    const HostGLState captured = CaptureHostGLState();
    EXPECT_EQ(captured.drawFramebuffer, target_.Fbo());
    EXPECT_EQ(captured.readFramebuffer, target_.Fbo());
    EXPECT_EQ(std::vector<int32_t>(captured.viewport, captured.viewport + 4), (std::vector<int32_t>{0, 0, 8, 8}));
}

TEST_F(HostGLStateTest, CheckingLeavesActiveUnitAndVertexArrayAlone) {
    GLuint vao = 0;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glActiveTexture(GL_TEXTURE7);
    EXPECT_EQ(CheckHostGLState(host_).size(), 2u);
    GLint unit = 0, boundVao = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &boundVao);
    EXPECT_EQ(unit, GL_TEXTURE7);
    EXPECT_EQ(static_cast<GLuint>(boundVao), vao);
}

class DisturbedStateTest : public HostGLStateTest, public ::testing::WithParamInterface<BreakCase> {};

TEST_P(DisturbedStateTest, IsReportedOnceAndRestorable) {
    const BreakCase& c = GetParam();
    c.disturb();
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "the case itself is broken";
    const std::vector<std::string> problems = CheckHostGLState(host_);
    ASSERT_EQ(problems.size(), 1u) << ::testing::PrintToString(problems);
    EXPECT_NE(problems[0].find(c.expected), std::string::npos) << problems[0];
    // Checking twice gives the same answer: the check did not change what it looked at.
    EXPECT_EQ(CheckHostGLState(host_), problems);
    RestoreHostGLState(host_);
    EXPECT_EQ(CheckHostGLState(host_), std::vector<std::string>());
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A host that leaves state of its own between calls expects exactly that back.
class OwnHostStateTest : public HostGLStateTest {
protected:
    void SetUp() override {
        HostGLStateTest::SetUp();
        if (HasFatalFailure()) return;
        program_ = LinkedProgram();
        glUseProgram(program_);
        glGenVertexArrays(1, &vertexArray_);
        glBindVertexArray(vertexArray_);
        glGenBuffers(1, &elements_);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, elements_);
        for (GLenum unit : {GL_TEXTURE0, GL_TEXTURE2, GL_TEXTURE5}) textures_.push_back(NewTexture(GL_TEXTURE_2D, unit));
        glActiveTexture(GL_TEXTURE5);
        glGenSamplers(1, &sampler_);
        for (GLuint unit = 0; unit < 8; ++unit) glBindSampler(unit, sampler_);
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE);
        glBlendEquationSeparate(GL_FUNC_ADD, GL_MAX);
        glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE);
        glEnable(GL_SCISSOR_TEST);
        glEnable(GL_COLOR_LOGIC_OP);
        glDisable(GL_DITHER);
        glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
        glClearColor(0.5f, 0.25f, 0.125f, 1.0f);
        glGenQueries(1, &query_);
        glBeginQuery(GL_SAMPLES_PASSED, query_);
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        own_ = CaptureHostGLState();
    }
    void TearDown() override {
        glEndQuery(GL_SAMPLES_PASSED);
        RestoreHostGLState(host_);
        HostGLStateTest::TearDown();
    }

    GLuint program_ = 0, vertexArray_ = 0, elements_ = 0, sampler_ = 0, query_ = 0;
    std::vector<GLuint> textures_;
    HostGLState own_;
};

TEST_F(OwnHostStateTest, IsCapturedAndMatchesItself) {
    EXPECT_EQ(CheckHostGLState(own_), std::vector<std::string>());
    // Against the default state every piece of it is a deviation.
    const std::vector<std::string> problems = CheckHostGLState(host_);
    const std::string all = ::testing::PrintToString(problems);
    for (const char* piece : {"is current", "vertex array", "GL_ELEMENT_ARRAY_BUFFER of vertex array",
                              "on unit 2", "active texture unit is 5", "sampler", "blending is enabled",
                              "blend destination factor (alpha) is GL_ONE", "colour writes are off for GA",
                              "scissor test is enabled", "colour logic op is enabled", "dithering is disabled",
                              "provoking vertex", "clear colour is (0.5, 0.25, 0.125, 1)",
                              "is active for GL_SAMPLES_PASSED"})
        EXPECT_NE(all.find(piece), std::string::npos) << piece << " in " << all;
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(OwnHostStateTest, ChangesAreReportedAgainstTheHostsValuesAndPutBack) {
    const struct {
        std::function<void()> change;
        std::string expected;
    } cases[] = {
        {[] { glUseProgram(0); }, "no program is current (expected " + std::to_string(program_) + ")"},
        {[] { glBindVertexArray(0); }, "no vertex array is bound (expected " + std::to_string(vertexArray_) + ")"},
        {[] { glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0); },
         "no buffer is bound to GL_ELEMENT_ARRAY_BUFFER of vertex array " + std::to_string(vertexArray_) +
             " (expected " + std::to_string(elements_) + ")"},
        {[] { glBindTexture(GL_TEXTURE_2D, 0); },
         "no texture is bound to GL_TEXTURE_2D on unit 5 (expected " + std::to_string(textures_[2]) + ")"},
        {[] { glActiveTexture(GL_TEXTURE0); }, "active texture unit is 0 (expected 5)"},
        {[] { glBindSampler(3, 0); }, "no sampler is bound to unit 3 (expected " + std::to_string(sampler_) + ")"},
        {[] { glDisable(GL_BLEND); }, "blending is disabled (expected enabled)"},
        {[] { glBlendFunc(GL_ONE, GL_ZERO); },
         "blend source factor (colour) is GL_ONE (expected GL_SRC_ALPHA)"},
        {[] { glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE); },
         "colour writes are on for every channel (expected off for GA)"},
        {[] { glDisable(GL_COLOR_LOGIC_OP); }, "colour logic op is disabled (expected enabled)"},
        {[] { glEnable(GL_DITHER); }, "dithering is enabled (expected disabled)"},
        {[] { glProvokingVertex(GL_LAST_VERTEX_CONVENTION); },
         "provoking vertex is GL_LAST_VERTEX_CONVENTION (expected GL_FIRST_VERTEX_CONVENTION)"},
        {[] { glClearColor(0, 0, 0, 0); }, "clear colour is (0, 0, 0, 0) (expected (0.5, 0.25, 0.125, 1))"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        c.change();
        const std::vector<std::string> problems = CheckHostGLState(own_);
        EXPECT_NE(std::find(problems.begin(), problems.end(), c.expected), problems.end())
            << ::testing::PrintToString(problems);
        RestoreHostGLState(own_);
        EXPECT_EQ(CheckHostGLState(own_), std::vector<std::string>());
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

INSTANTIATE_TEST_SUITE_P(EachItem, DisturbedStateTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<BreakCase>& param) { return param.param.name; });

}  // namespace
