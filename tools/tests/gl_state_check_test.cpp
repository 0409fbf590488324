// Each piece of state a plug-in must hand back is disturbed on its own, on a real
// context, and must be reported exactly once; putting it back must silence the report.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "hostkit/gl_state_check.h"
#include "hostkit/headless_gl.h"
#include "hostkit/host_frame.h"

namespace {

// Builds a table of named GL disturbances and runs one test for each entry. The fixture gives each
// test a new context with an 8x8 host framebuffer bound, and keeps that framebuffer's expected
// state as the reference. A parameterised test then runs the entry's lambda, compares the one
// report line with the expected text, and restores the state from the same reference. The table is
// built while tests are being registered, before any context exists, so its GL calls sit inside
// lambdas that must not run until the fixture is set up.
struct BreakCase {
    std::string name;
    // Must cause exactly one deviation and raise no GL error; the test asserts both.
    std::function<void()> disturb;
    std::string expected;  // a piece of the one report line
};

// GoogleTest finds this by argument-dependent lookup and shows the name in its messages instead of
// the struct's raw bytes.
void PrintTo(const BreakCase& c, std::ostream* os) { *os << c.name; }

// Compile and link status are not read here: if linking failed, glUseProgram would raise
// GL_INVALID_OPERATION and the test's first error check would stop the case.
GLuint LinkedProgram() {
    const char* vs = "#version 410 core\nvoid main() { gl_Position = vec4(0.0); }\n";
    const char* fs = "#version 410 core\nout vec4 colour;\nvoid main() { colour = vec4(1.0); }\n";
    GLuint program = glCreateProgram();
    for (auto [type, source] : {std::pair<GLenum, const char*>{GL_VERTEX_SHADER, vs}, {GL_FRAGMENT_SHADER, fs}}) {
        GLuint shader = glCreateShader(type);
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        glAttachShader(program, shader);
        // An attached shader is only marked for deletion, so it stays usable for the link and goes
        // when the program does.
        glDeleteShader(shader);
    }
    glLinkProgram(program);
    return program;
}

// Leaves a new texture bound to `target` on `unit`, with unit 0 active again.
GLuint NewTexture(GLenum target, GLenum unit) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glActiveTexture(unit);
    glBindTexture(target, name);
    // Without this the active unit would be a second deviation, and the case would fail for having
    // two reports.
    glActiveTexture(GL_TEXTURE0);
    return name;
}

// Binding a generated name is enough to create the buffer object; no storage is needed, because
// only the binding is under test.
void BindNewBuffer(GLenum target) {
    GLuint name = 0;
    glGenBuffers(1, &name);
    glBindBuffer(target, name);
}

// A global needs no capture, so the DrawFramebuffer lambda reads the value of the moment it runs,
// not the 0 it holds when the table is built.
GLuint g_otherFbo = 0;  // a framebuffer that is not the host's, made by the fixture

// Names become test name suffixes, so they must be unique and use only letters, digits and
// underscores. The "Everywhere" cases use the non-indexed calls, which change every draw buffer or
// viewport at once, and must still give a single line.
std::vector<BreakCase> Cases() {
    std::vector<BreakCase> cases = {
        {"Program", [] { glUseProgram(LinkedProgram()); }, "is current"},
        {"ActiveUnit", [] { glActiveTexture(GL_TEXTURE3); }, "active texture unit is 3 (expected 0)"},
        {"TextureOnLastUnit",
         [] {
             GLint units = 0;
             glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &units);
             // `units` is a count, so the last unit is one less: with 96 units this binds on
             // GL_TEXTURE0 + 95. A check that stopped short of the limit would miss it.
             NewTexture(GL_TEXTURE_2D, static_cast<GLenum>(GL_TEXTURE0 + units - 1));
         },
         "is bound to GL_TEXTURE_2D on unit "},
        {"ElementBufferOnArrayZero", [] { BindNewBuffer(GL_ELEMENT_ARRAY_BUFFER); }, "GL_ELEMENT_ARRAY_BUFFER"},
        {"VertexArray",
         [] {
             // A new vertex array has no element buffer, so binding it changes nothing but the
             // array binding.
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
             // Buffer 1 stays off between the two, so the report has to name separate buffers in
             // one line: "0, 2".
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
    };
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
        // A C++17 lambda cannot capture a structured binding, so the target is copied to a plain
        // local first.
        const GLenum t = target;
        // `name + 3` skips "GL_": GL_TEXTURE_2D gives the test name Texture_TEXTURE_2D, while the
        // expected text keeps the full name.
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
                             // Deliberately left without glEndQuery: the running query is the
                             // disturbance, and restoring has to end it.
                             glBeginQuery(t, query);
                         },
                         std::string(" is active for ") + name + " (expected none)"});
    }
    // GL_ELEMENT_ARRAY_BUFFER has its own case above, since that binding belongs to the vertex
    // array and not to the context.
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

// GoogleTest constructs a new fixture for each test, so the programs, textures, buffers and
// queries that the cases never delete go away with their context.
class HostGLStateTest : public ::testing::Test {
protected:
    // The context comes first because both framebuffers need it current. A failed assertion here
    // skips the test body but not TearDown, which may then destroy objects that were never
    // created.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(gl_.Create(&error)) << error;
        ASSERT_TRUE(target_.Create(8, 8, &error)) << error;
        ASSERT_TRUE(other_.Create(4, 4, &error)) << error;
        g_otherFbo = other_.Fbo();
        // Bound after both framebuffers exist, so that the host's is the one in place when the
        // test starts.
        target_.BindAndClear();
        host_ = target_.ExpectedState();
    }
    void TearDown() override {
        // Reverse order of creation: the framebuffers need the context to delete their GL objects.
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
    // The check's own queries must not raise an error either, or a host would blame the plug-in
    // for it.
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
    // One report for the array and one for the unit; the new array's empty element buffer binding
    // adds no third.
    EXPECT_EQ(CheckHostGLState(host_).size(), 2u);
    GLint unit = 0, boundVao = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &boundVao);
    // GL_ACTIVE_TEXTURE returns the enum, GL_TEXTURE7, not the index 7.
    EXPECT_EQ(unit, GL_TEXTURE7);
    EXPECT_EQ(static_cast<GLuint>(boundVao), vao);
}

class DisturbedStateTest : public HostGLStateTest, public ::testing::WithParamInterface<BreakCase> {};

TEST_P(DisturbedStateTest, IsReportedOnceAndRestorable) {
    const BreakCase& c = GetParam();
    c.disturb();
    // Reading the error also clears it, so the check at the end covers only the checking and
    // restoring in between.
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "the case itself is broken";
    const std::vector<std::string> problems = CheckHostGLState(host_);
    // Fatal, because the next line indexes problems[0].
    ASSERT_EQ(problems.size(), 1u) << ::testing::PrintToString(problems);
    EXPECT_NE(problems[0].find(c.expected), std::string::npos) << problems[0];
    // Checking twice gives the same answer: the check did not change what it looked at.
    EXPECT_EQ(CheckHostGLState(host_), problems);
    // Restoring is given only the host's state, not which case ran, so it must be able to undo
    // every entry in the table.
    RestoreHostGLState(host_);
    EXPECT_EQ(CheckHostGLState(host_), std::vector<std::string>());
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The last argument replaces the default numeric suffixes with the case names, so a single case
// can be picked with a filter such as *Texture_TEXTURE_2D.
INSTANTIATE_TEST_SUITE_P(EachItem, DisturbedStateTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<BreakCase>& param) { return param.param.name; });

}  // namespace
