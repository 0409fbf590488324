// Whatever GL state a host leaves between its calls, the plug-in draws the same picture
// and hands that state back. One row per state hosts were seen to leave, rows that never
// disturbed the plug-in kept as guards. Each row runs through plugMain, with the state set
// before every call:
//   - a fresh instance: instantiated, its first frame (which makes every target) and
//     de-instantiated, the frame compared with a clean host's first frame;
//   - a few frames of each feature group (defaults, relief, render scale, debris on a
//     moving subject, "Motion") on an instance kept from row to row, compared with a twin
//     instance that a clean host runs on the same frames.
// Pictures must be identical bit for bit over the whole framebuffer (the host viewport is
// inset, so writes outside it show); after every call the state must be exactly what the
// host set, the input texture's own parameters untouched, and no GL error raised.
// Runs with FX_DEMO_CLOCK, so that twin instances given the same host time draw alike.
#include "media/moving_subject.h"
#include "test_support.h"

#include <GL/glew.h>

#include <cmath>
#include <functional>
#include <memory>

using qtest::Plugin;

namespace {

// The host viewport inside a larger framebuffer with depth and stencil. A wide strip keeps
// the fields (480 texels across, field_geometry.h) at 480 x 120, and the test quick.
constexpr uint32_t kWidth = 72, kHeight = 18;
constexpr GLint kInsetX = 6, kInsetY = 4;
constexpr GLsizei kFramebufferWidth = kWidth + 2 * kInsetX, kFramebufferHeight = kHeight + 2 * kInsetY;
constexpr int kFramesPerGroup = 2;
constexpr int kClipFrames = 24;  // the subject crosses in 12 frames and comes back in 12
constexpr double kFrameSeconds = 1.0 / 30.0;

enum Param : uint32_t {
    kVolume3D = 5, kMotionMode = 7, kStudio3D = 11, kDebris = 12, kMaterial = 15, kScope = 18, kRenderScale = 21
};

struct FeatureGroup {
    const char* name;
    std::vector<std::pair<uint32_t, float>> params;
};

const FeatureGroup kGroups[] = {
    {"defaults", {}},
    {"relief", {{kStudio3D, 0.8f}, {kVolume3D, 0.6f}}},
    {"render scale 75%", {{kRenderScale, 2.0f}}},
    {"sparks debris", {{kMaterial, 9.0f}, {kDebris, 0.9f}, {kScope, 1.0f}}},
    {"motion", {{kMotionMode, 1.0f}}},
};

// A host framebuffer as 3D hosts have them: colour, depth and stencil.
class DepthHostFramebuffer {
public:
    explicit DepthHostFramebuffer(GLenum colourFormat) : format(colourFormat) {
        glGenTextures(1, &colour);
        glBindTexture(GL_TEXTURE_2D, colour);
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), kFramebufferWidth, kFramebufferHeight, 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenRenderbuffers(1, &depthStencil);
        glBindRenderbuffer(GL_RENDERBUFFER, depthStencil);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, kFramebufferWidth, kFramebufferHeight);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthStencil);
        complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    ~DepthHostFramebuffer() {
        glDeleteFramebuffers(1, &fbo);
        glDeleteRenderbuffers(1, &depthStencil);
        glDeleteTextures(1, &colour);
    }
    DepthHostFramebuffer(const DepthHostFramebuffer&) = delete;
    DepthHostFramebuffer& operator=(const DepthHostFramebuffer&) = delete;

    // Bound with the inset viewport, everything cleared: colour to a paint no frame
    // leaves alone inside the viewport (so that blending or a logic op shows), depth to 1,
    // stencil to 0. Needs the clean host's state.
    void BindAndClear() const {
        static const GLfloat kPaint[4] = {0.25f, 0.5f, 0.125f, 0.75f};
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glViewport(kInsetX, kInsetY, kWidth, kHeight);
        glClearBufferfv(GL_COLOR, 0, kPaint);
        glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    }
    // The whole framebuffer's bytes, as stored (floats for a float framebuffer). Keeps
    // the read framebuffer binding.
    std::vector<uint8_t> ReadBack() const {
        const bool floats = format == GL_RGBA32F;
        std::vector<uint8_t> bytes(static_cast<size_t>(kFramebufferWidth) * kFramebufferHeight * 4 * (floats ? 4 : 1));
        GLint previous = 0;
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        glReadPixels(0, 0, kFramebufferWidth, kFramebufferHeight, GL_RGBA, floats ? GL_FLOAT : GL_UNSIGNED_BYTE,
                     bytes.data());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous));
        return bytes;
    }

    GLenum format;
    GLuint fbo = 0, colour = 0, depthStencil = 0;
    bool complete = false;
};

// How two pictures differ, for the failure message.
std::string Difference(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
    if (got.size() != want.size()) return "sizes differ";
    size_t bytes = 0;
    int largest = 0;
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i]) {
            ++bytes;
            largest = std::max(largest, std::abs(int{got[i]} - int{want[i]}));
        }
    return std::to_string(bytes) + " of " + std::to_string(got.size()) + " bytes differ, by up to " +
           std::to_string(largest);
}

// The host's side of every row: its framebuffers, the clip, and objects of its own that
// rows leave bound.
struct Host {
    DepthHostFramebuffer rgba8{GL_RGBA8};
    DepthHostFramebuffer rgba32f{GL_RGBA32F};
    std::vector<std::unique_ptr<InputTexture>> clip;
    GLuint samplerNearestRepeat = 0, samplerTrilinear = 0, samplerBiasCompare = 0;
    GLuint buffer = 0, program = 0, vertexArray = 0, elements = 0, transformFeedback = 0, otherFbo = 0;
    GLuint textures[3] = {0, 0, 0};
    GLuint queries[3] = {0, 0, 0};
    HostGLState clean;

    bool Create(std::string* error) {
        if (!rgba8.complete || !rgba32f.complete) {
            *error = "a host framebuffer is incomplete";
            return false;
        }
        Image background = qtest::GradientPicture(kWidth, kHeight);
        for (size_t i = 3; i < background.pixels.size(); i += 4) background.pixels[i] = 96;  // the subject stands out
        SubjectPath path;
        path.startTime = 0.0;
        path.stopTime = 11.0;
        path.fromX = 0.2f;
        path.toX = 0.8f;
        for (int k = 0; k < kClipFrames / 2; ++k) {
            clip.push_back(std::make_unique<InputTexture>());
            const Image frame = MovingSubjectFrame(qtest::SoftEdgedDisc(), background, path, k, kWidth, kHeight);
            if (!clip.back()->Upload(frame, 0, 0, error)) return false;
        }

        const auto makeSampler = [](GLint minFilter, GLint magFilter, GLint wrap) {
            GLuint s = 0;
            glGenSamplers(1, &s);
            glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER, minFilter);
            glSamplerParameteri(s, GL_TEXTURE_MAG_FILTER, magFilter);
            glSamplerParameteri(s, GL_TEXTURE_WRAP_S, wrap);
            glSamplerParameteri(s, GL_TEXTURE_WRAP_T, wrap);
            return s;
        };
        samplerNearestRepeat = makeSampler(GL_NEAREST, GL_NEAREST, GL_REPEAT);
        samplerTrilinear = makeSampler(GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE);
        // Otherwise a new sampler's defaults: a mipmapped minifying filter among them.
        glGenSamplers(1, &samplerBiasCompare);
        glSamplerParameterf(samplerBiasCompare, GL_TEXTURE_LOD_BIAS, 3.0f);
        glSamplerParameteri(samplerBiasCompare, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        glSamplerParameteri(samplerBiasCompare, GL_TEXTURE_COMPARE_FUNC, GL_GREATER);

        glGenBuffers(1, &buffer);
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        glBufferData(GL_ARRAY_BUFFER, 256, nullptr, GL_STATIC_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, 0);

        const char* vs = "#version 410 core\nvoid main() { gl_Position = vec4(0.0); }\n";
        const char* fs = "#version 410 core\nout vec4 colour;\nvoid main() { colour = vec4(1.0); }\n";
        program = glCreateProgram();
        for (auto [type, source] : {std::pair<GLenum, const char*>{GL_VERTEX_SHADER, vs}, {GL_FRAGMENT_SHADER, fs}}) {
            const GLuint shader = glCreateShader(type);
            glShaderSource(shader, 1, &source, nullptr);
            glCompileShader(shader);
            glAttachShader(program, shader);
            glDeleteShader(shader);
        }
        glLinkProgram(program);

        glGenVertexArrays(1, &vertexArray);
        glGenBuffers(1, &elements);
        glBindVertexArray(vertexArray);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, elements);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, 64, nullptr, GL_STATIC_DRAW);
        glBindVertexArray(0);

        glGenTextures(3, textures);
        for (GLuint t : textures) {
            glBindTexture(GL_TEXTURE_2D, t);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        }
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenTransformFeedbacks(1, &transformFeedback);
        glGenFramebuffers(1, &otherFbo);
        glBindFramebuffer(GL_FRAMEBUFFER, otherFbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textures[0], 0);
        glGenQueries(3, queries);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        if (glGetError() != GL_NO_ERROR) {
            *error = "GL error while making the host's objects";
            return false;
        }
        rgba8.BindAndClear();
        clean = CaptureHostGLState();
        return true;
    }

    void Destroy() {
        clip.clear();
        for (GLuint s : {samplerNearestRepeat, samplerTrilinear, samplerBiasCompare}) glDeleteSamplers(1, &s);
        for (GLuint b : {buffer, elements}) glDeleteBuffers(1, &b);
        glDeleteProgram(program);
        glDeleteVertexArrays(1, &vertexArray);
        glDeleteTextures(3, textures);
        glDeleteTransformFeedbacks(1, &transformFeedback);
        glDeleteFramebuffers(1, &otherFbo);
        glDeleteQueries(3, queries);
    }

    InputTexture& Frame(int n) const {
        const int k = n % kClipFrames;
        return *clip[static_cast<size_t>(k < kClipFrames / 2 ? k : kClipFrames - 1 - k)];
    }

    // Back to the clean host: the checked state, and what the check does not look at.
    void Reset() const {
        RestoreHostGLState(clean);
        glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, 0);
        for (GLenum name : {GL_UNPACK_ALIGNMENT, GL_PACK_ALIGNMENT}) glPixelStorei(name, 4);
        for (GLenum name : {GL_UNPACK_ROW_LENGTH, GL_UNPACK_SKIP_ROWS, GL_UNPACK_SKIP_PIXELS, GL_PACK_ROW_LENGTH,
                            GL_PACK_SKIP_ROWS, GL_PACK_SKIP_PIXELS})
            glPixelStorei(name, 0);
        glPointSize(1.0f);
        glPrimitiveRestartIndex(0);
        glSampleCoverage(1.0f, GL_FALSE);
        glDepthFunc(GL_LESS);
        glClearDepth(1.0);
        glClearStencil(0);
        glStencilFunc(GL_ALWAYS, 0, ~0u);
        glLogicOp(GL_COPY);
        glBlendColor(0, 0, 0, 0);
        for (const auto& frame : clip) {
            glBindTexture(GL_TEXTURE_2D, frame->Handle());
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        }
        glBindTexture(GL_TEXTURE_2D, 0);
    }
};

Host* g_host = nullptr;

void BindSamplerOnUnitsZeroToSeven(GLuint sampler) {
    for (GLuint unit = 0; unit < 8; ++unit) glBindSampler(unit, sampler);
}

void SetInputParameter(GLenum name, GLint value) {
    for (const auto& frame : g_host->clip) {
        glBindTexture(GL_TEXTURE_2D, frame->Handle());
        glTexParameteri(GL_TEXTURE_2D, name, value);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
}

struct StateRow {
    std::string name;
    std::function<void()> set;  // with the host framebuffer bound and cleared
    bool floatFramebuffer = false;
};

void PrintTo(const StateRow& row, std::ostream* os) { *os << row.name; }

std::vector<StateRow> Rows() {
    return {
        // Seen to change the picture or make the frame fail.
        {"SamplerNearestRepeat", [] { BindSamplerOnUnitsZeroToSeven(g_host->samplerNearestRepeat); }},
        {"SamplerTrilinear", [] { BindSamplerOnUnitsZeroToSeven(g_host->samplerTrilinear); }},
        {"SamplerLodBiasAndCompare", [] { BindSamplerOnUnitsZeroToSeven(g_host->samplerBiasCompare); }},
        {"PixelUnpackBuffer", [] { glBindBuffer(GL_PIXEL_UNPACK_BUFFER, g_host->buffer); }},
        {"ColourMaskGreenAlphaOff", [] { glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE); }},
        {"DepthTestWithoutWrites",
         [] {
             // A scene nearer than the plug-in's quad fills the depth buffer.
             glClearDepth(0.25);
             glClear(GL_DEPTH_BUFFER_BIT);
             glEnable(GL_DEPTH_TEST);
             glDepthFunc(GL_LESS);
             glDepthMask(GL_FALSE);
         }},
        {"StencilTest",
         [] {
             glEnable(GL_STENCIL_TEST);
             glStencilFunc(GL_EQUAL, 1, 0xFF);
         }},
        {"CullFrontAndBack",
         [] {
             glEnable(GL_CULL_FACE);
             glCullFace(GL_FRONT_AND_BACK);
         }},
        {"Scissor8x8",
         [] {
             glEnable(GL_SCISSOR_TEST);
             glScissor(kInsetX + 4, kInsetY + 4, 8, 8);
         }},
        {"OddBlending",
         [] {
             glEnable(GL_BLEND);
             glBlendFuncSeparate(GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_SRC_ALPHA_SATURATE);
             glBlendEquationSeparate(GL_FUNC_REVERSE_SUBTRACT, GL_MAX);
         }},
        {"LogicOpXor",
         [] {
             glEnable(GL_COLOR_LOGIC_OP);
             glLogicOp(GL_XOR);
         }},
        {"LogicOpXorOnFloatFramebuffer",
         [] {
             glEnable(GL_COLOR_LOGIC_OP);
             glLogicOp(GL_XOR);
         },
         true},
        {"RasterizerDiscard", [] { glEnable(GL_RASTERIZER_DISCARD); }},
        {"PolygonModeLine", [] { glPolygonMode(GL_FRONT_AND_BACK, GL_LINE); }},
        {"ProvokingVertexFirst", [] { glProvokingVertex(GL_FIRST_VERTEX_CONVENTION); }},
        {"InputWrapRepeat",
         [] {
             SetInputParameter(GL_TEXTURE_WRAP_S, GL_REPEAT);
             SetInputParameter(GL_TEXTURE_WRAP_T, GL_REPEAT);
         }},
        {"InputFiltersNearest",
         [] {
             SetInputParameter(GL_TEXTURE_MIN_FILTER, GL_NEAREST);
             SetInputParameter(GL_TEXTURE_MAG_FILTER, GL_NEAREST);
         }},
        // Seen not to be handed back.
        {"HostProgram", [] { glUseProgram(g_host->program); }},
        {"HostVertexArrayWithElementBuffer", [] { glBindVertexArray(g_host->vertexArray); }},
        {"HostArrayBuffer", [] { glBindBuffer(GL_ARRAY_BUFFER, g_host->buffer); }},
        {"ActiveUnitFiveWithTexturesOnZeroTwoFive",
         [] {
             const GLenum units[3] = {GL_TEXTURE0, GL_TEXTURE2, GL_TEXTURE5};
             for (int i = 0; i < 3; ++i) {
                 glActiveTexture(units[i]);
                 glBindTexture(GL_TEXTURE_2D, g_host->textures[i]);
             }
         }},
        {"ClearColour", [] { glClearColor(0.2f, 0.4f, 0.6f, 0.8f); }},
        // Seen to be fine; kept as guards.
        {"SrgbWritesIntoRgba8", [] { glEnable(GL_FRAMEBUFFER_SRGB); }},
        {"PixelPackBuffer", [] { glBindBuffer(GL_PIXEL_PACK_BUFFER, g_host->buffer); }},
        {"PixelStore",
         [] {
             glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
             glPixelStorei(GL_UNPACK_ROW_LENGTH, 7);
             glPixelStorei(GL_UNPACK_SKIP_ROWS, 2);
             glPixelStorei(GL_PACK_ALIGNMENT, 8);
             glPixelStorei(GL_PACK_ROW_LENGTH, 5);
         }},
        {"PrimitiveRestart",
         [] {
             glEnable(GL_PRIMITIVE_RESTART);
             glPrimitiveRestartIndex(2);
         }},
        {"SampleCoverage",
         [] {
             glEnable(GL_SAMPLE_COVERAGE);
             glSampleCoverage(0.25f, GL_TRUE);
         }},
        {"ClipDistance", [] { glEnable(GL_CLIP_DISTANCE0); }},
        {"PointSize", [] { glPointSize(9.0f); }},
        {"SeamlessCubeMaps", [] { glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS); }},
        {"UniformBuffer", [] { glBindBufferBase(GL_UNIFORM_BUFFER, 0, g_host->buffer); }},
        {"TransformFeedback",
         [] {
             glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, g_host->transformFeedback);
             glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, g_host->buffer);
         }},
        {"AnotherReadFramebuffer", [] { glBindFramebuffer(GL_READ_FRAMEBUFFER, g_host->otherFbo); }},
        {"RunningQueries",
         [] {
             glBeginQuery(GL_SAMPLES_PASSED, g_host->queries[0]);
             glBeginQuery(GL_PRIMITIVES_GENERATED, g_host->queries[1]);
             glBeginQuery(GL_TIME_ELAPSED, g_host->queries[2]);
         }},
    };
}

// The input texture's own parameters, which the plug-in has no business changing.
std::vector<GLint> InputParameters(const InputTexture& input) {
    std::vector<GLint> values;
    GLint previousUnit = 0, previous = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &previousUnit);
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, input.Handle());
    for (GLenum name : {GL_TEXTURE_MIN_FILTER, GL_TEXTURE_MAG_FILTER, GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T}) {
        GLint value = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
        values.push_back(value);
    }
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    glActiveTexture(static_cast<GLenum>(previousUnit));
    return values;
}

// After one call made with the row's state: no error, the state exactly as set.
void ExpectHandedBack(const HostGLState& expected, const std::vector<GLint>& inputParameters,
                      const InputTexture& input, const std::string& call) {
    const GLenum error = glGetError();
    EXPECT_EQ(error, static_cast<GLenum>(GL_NO_ERROR)) << call << " left GL error 0x" << std::hex << error;
    while (glGetError() != GL_NO_ERROR) {
    }
    for (const std::string& problem : CheckHostGLState(expected)) ADD_FAILURE() << call << ": " << problem;
    EXPECT_EQ(InputParameters(input), inputParameters) << call << " changed the input texture's parameters";
}

class HostStates : public ::testing::TestWithParam<StateRow> {
protected:
    // Twin instances of one feature group: the clean host's and the disturbing host's.
    struct Twins {
        ffgl::InstanceID clean = nullptr;
        ffgl::InstanceID disturbed = nullptr;
    };

    static void SetUpTestSuite() {
        if (!qtest::EnsureGLContext()) return;
        host = new Host();
        g_host = host;
        std::string error;
        if (!host->Create(&error)) {
            ADD_FAILURE() << error;
            return;
        }
        MakeTwins();
        // A clean host's first frame of a fresh instance at the defaults.
        const ffgl::Viewport viewport{kInsetX, kInsetY, kWidth, kHeight};
        host->rgba8.BindAndClear();
        if (ffgl::InstanceID fresh = Plugin().InstantiateGL(viewport)) {
            Plugin().SetTime(fresh, 0.0);
            qtest::FrameRecord record(host->Frame(0).Describe(), host->rgba8.fbo);
            if (!Plugin().ProcessOpenGL(fresh, record.record)) ADD_FAILURE() << "the clean first frame failed";
            firstFrame = host->rgba8.ReadBack();
            Plugin().DeinstantiateGL(fresh);
        }
        host->Reset();
    }
    static void TearDownTestSuite() {
        ReleaseTwins();
        if (host) host->Destroy();
        delete host;
        host = g_host = nullptr;
    }

    // New twins for every feature group, both with their group's settings.
    static void MakeTwins() {
        host->rgba8.BindAndClear();
        const ffgl::Viewport viewport{kInsetX, kInsetY, kWidth, kHeight};
        for (const FeatureGroup& group : kGroups) {
            Twins twins;
            twins.clean = Plugin().InstantiateGL(viewport);
            twins.disturbed = Plugin().InstantiateGL(viewport);
            for (const auto& [index, value] : group.params)
                for (ffgl::InstanceID id : {twins.clean, twins.disturbed})
                    if (id && !Plugin().SetParameter(id, index, value)) ADD_FAILURE() << group.name << " " << index;
            groups.push_back(twins);
        }
    }
    static void ReleaseTwins() {
        for (const Twins& twins : groups)
            for (ffgl::InstanceID id : {twins.clean, twins.disturbed})
                if (id) Plugin().DeinstantiateGL(id);
        groups.clear();
    }

    void SetUp() override {
        ASSERT_TRUE(qtest::EnsureGLContext());
        ASSERT_NE(host, nullptr);
        const std::vector<std::string> problems = CheckHostGLState(host->clean);
        ASSERT_TRUE(problems.empty()) << "the host is not clean: " << ::testing::PrintToString(problems);
        for (const Twins& twins : groups) ASSERT_TRUE(twins.clean && twins.disturbed);
    }

    // The row's state set on the cleared framebuffer, and what the host then expects back.
    HostGLState Disturb(const StateRow& row, const DepthHostFramebuffer& target) const {
        target.BindAndClear();
        row.set();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "the row itself is broken";
        return CaptureHostGLState();
    }

    // The input texture's parameters as the row leaves them, the clean host back after.
    std::vector<GLint> InputParametersUnder(const StateRow& row, const DepthHostFramebuffer& target,
                                            const InputTexture& input) const {
        Disturb(row, target);
        const std::vector<GLint> values = InputParameters(input);
        host->Reset();
        return values;
    }

    // The clean host again, checked; then the picture.
    std::vector<uint8_t> ResetAndRead(const DepthHostFramebuffer& target) const {
        host->Reset();
        for (const std::string& problem : CheckHostGLState(host->clean)) ADD_FAILURE() << "the row leaks: " << problem;
        return target.ReadBack();
    }

    static Host* host;
    static std::vector<Twins> groups;
    static std::vector<uint8_t> firstFrame;
    static int frameCount;
};

Host* HostStates::host = nullptr;
std::vector<HostStates::Twins> HostStates::groups;
std::vector<uint8_t> HostStates::firstFrame;
int HostStates::frameCount = 0;

TEST_P(HostStates, FreshInstanceFirstFrameAndRelease) {
    const StateRow& row = GetParam();
    const DepthHostFramebuffer& target = host->rgba8;
    InputTexture& input = host->Frame(0);
    const std::vector<GLint> inputParameters = InputParametersUnder(row, target, input);

    HostGLState expected = Disturb(row, target);
    ffgl::InstanceID instance = Plugin().InstantiateGL(ffgl::Viewport{kInsetX, kInsetY, kWidth, kHeight});
    ExpectHandedBack(expected, inputParameters, input, "instantiate GL");
    ASSERT_NE(instance, nullptr);
    EXPECT_TRUE(Plugin().SetTime(instance, 0.0));
    qtest::FrameRecord record(input.Describe(), target.fbo);
    EXPECT_TRUE(Plugin().ProcessOpenGL(instance, record.record)) << "the first frame failed";
    ExpectHandedBack(expected, inputParameters, input, "first frame");
    const std::vector<uint8_t> picture = ResetAndRead(target);
    EXPECT_TRUE(picture == firstFrame) << "first frame: " << Difference(picture, firstFrame);

    expected = Disturb(row, target);
    EXPECT_TRUE(Plugin().DeinstantiateGL(instance));
    ExpectHandedBack(expected, inputParameters, input, "de-instantiate GL");
    host->Reset();
}

TEST_P(HostStates, FeatureGroupFramesMatchACleanHost) {
    const StateRow& row = GetParam();
    const DepthHostFramebuffer& target = row.floatFramebuffer ? host->rgba32f : host->rgba8;
    for (int f = 0; f < kFramesPerGroup; ++f, ++frameCount) {
        InputTexture& input = host->Frame(frameCount);
        const double time = frameCount * kFrameSeconds;
        qtest::FrameRecord record(input.Describe(), target.fbo);
        for (size_t g = 0; g < groups.size(); ++g) {
            const std::string where = std::string(kGroups[g].name) + ", frame " + std::to_string(frameCount);

            target.BindAndClear();
            EXPECT_TRUE(Plugin().SetTime(groups[g].clean, time));
            EXPECT_TRUE(Plugin().ProcessOpenGL(groups[g].clean, record.record)) << where << ": the clean frame failed";
            const std::vector<uint8_t> want = target.ReadBack();
            host->Reset();

            const std::vector<GLint> inputParameters = InputParametersUnder(row, target, input);
            const HostGLState expected = Disturb(row, target);
            EXPECT_TRUE(Plugin().SetTime(groups[g].disturbed, time));
            ExpectHandedBack(expected, inputParameters, input, where + ": set time");
            EXPECT_TRUE(Plugin().ProcessOpenGL(groups[g].disturbed, record.record)) << where << ": the frame failed";
            ExpectHandedBack(expected, inputParameters, input, where + ": process");
            const std::vector<uint8_t> got = ResetAndRead(target);
            EXPECT_TRUE(got == want) << where << ": " << Difference(got, want);
        }
    }
    // A disturbed twin's history is no longer its clean twin's: later rows start afresh.
    if (HasFailure()) {
        ReleaseTwins();
        MakeTwins();
        host->Reset();
    }
}

INSTANTIATE_TEST_SUITE_P(EachState, HostStates, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<StateRow>& row) { return row.param.name; });

}  // namespace
