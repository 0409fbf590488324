#include "hostkit/gl_state_check.h"

#include <GL/glew.h>

#include <cstdio>

namespace {

std::string Hex(GLenum value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(value));
    return text;
}

GLint GetInt(GLenum name) {
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

struct NamedEnum {
    GLenum value;
    const char* name;
};

std::string EnumName(GLint value, const NamedEnum* table, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (static_cast<GLint>(table[i].value) == value) return table[i].name;
    return Hex(static_cast<GLenum>(value));
}

const NamedEnum kBlendFactors[] = {
    {GL_ZERO, "GL_ZERO"},
    {GL_ONE, "GL_ONE"},
    {GL_SRC_COLOR, "GL_SRC_COLOR"},
    {GL_ONE_MINUS_SRC_COLOR, "GL_ONE_MINUS_SRC_COLOR"},
    {GL_DST_COLOR, "GL_DST_COLOR"},
    {GL_ONE_MINUS_DST_COLOR, "GL_ONE_MINUS_DST_COLOR"},
    {GL_SRC_ALPHA, "GL_SRC_ALPHA"},
    {GL_ONE_MINUS_SRC_ALPHA, "GL_ONE_MINUS_SRC_ALPHA"},
    {GL_DST_ALPHA, "GL_DST_ALPHA"},
    {GL_ONE_MINUS_DST_ALPHA, "GL_ONE_MINUS_DST_ALPHA"},
    {GL_CONSTANT_COLOR, "GL_CONSTANT_COLOR"},
    {GL_CONSTANT_ALPHA, "GL_CONSTANT_ALPHA"},
    {GL_SRC_ALPHA_SATURATE, "GL_SRC_ALPHA_SATURATE"},
};

const NamedEnum kBlendEquations[] = {
    {GL_FUNC_ADD, "GL_FUNC_ADD"},
    {GL_FUNC_SUBTRACT, "GL_FUNC_SUBTRACT"},
    {GL_FUNC_REVERSE_SUBTRACT, "GL_FUNC_REVERSE_SUBTRACT"},
    {GL_MIN, "GL_MIN"},
    {GL_MAX, "GL_MAX"},
};

const NamedEnum kPolygonModes[] = {{GL_FILL, "GL_FILL"}, {GL_LINE, "GL_LINE"}, {GL_POINT, "GL_POINT"}};

struct TextureTarget {
    GLenum binding;
    const char* target;
};

const TextureTarget kTextureTargets[] = {
    {GL_TEXTURE_BINDING_1D, "GL_TEXTURE_1D"},
    {GL_TEXTURE_BINDING_2D, "GL_TEXTURE_2D"},
    {GL_TEXTURE_BINDING_3D, "GL_TEXTURE_3D"},
    {GL_TEXTURE_BINDING_1D_ARRAY, "GL_TEXTURE_1D_ARRAY"},
    {GL_TEXTURE_BINDING_2D_ARRAY, "GL_TEXTURE_2D_ARRAY"},
    {GL_TEXTURE_BINDING_RECTANGLE, "GL_TEXTURE_RECTANGLE"},
    {GL_TEXTURE_BINDING_CUBE_MAP, "GL_TEXTURE_CUBE_MAP"},
    {GL_TEXTURE_BINDING_CUBE_MAP_ARRAY, "GL_TEXTURE_CUBE_MAP_ARRAY"},
    {GL_TEXTURE_BINDING_BUFFER, "GL_TEXTURE_BUFFER"},
    {GL_TEXTURE_BINDING_2D_MULTISAMPLE, "GL_TEXTURE_2D_MULTISAMPLE"},
    {GL_TEXTURE_BINDING_2D_MULTISAMPLE_ARRAY, "GL_TEXTURE_2D_MULTISAMPLE_ARRAY"},
};

struct BufferTarget {
    GLenum binding;
    const char* target;
};

// The element buffer is vertex-array state and is checked separately on array 0.
const BufferTarget kBufferTargets[] = {
    {GL_ARRAY_BUFFER_BINDING, "GL_ARRAY_BUFFER"},
    {GL_UNIFORM_BUFFER_BINDING, "GL_UNIFORM_BUFFER"},
    {GL_PIXEL_PACK_BUFFER_BINDING, "GL_PIXEL_PACK_BUFFER"},
    {GL_PIXEL_UNPACK_BUFFER_BINDING, "GL_PIXEL_UNPACK_BUFFER"},
    {GL_DRAW_INDIRECT_BUFFER_BINDING, "GL_DRAW_INDIRECT_BUFFER"},
    {GL_TRANSFORM_FEEDBACK_BUFFER_BINDING, "GL_TRANSFORM_FEEDBACK_BUFFER"},
};

// Per-draw-buffer and per-viewport state is collected per index and reported once per
// kind: a plug-in that calls glEnable(GL_BLEND) changes every draw buffer in one go.
class IndexedProblems {
public:
    IndexedProblems(const char* what, GLuint count) : what_(what), count_(count) {}

    void Add(const std::string& problem, GLuint index) {
        for (auto& entry : entries_)
            if (entry.first == problem) {
                entry.second.push_back(index);
                return;
            }
        entries_.push_back({problem, {index}});
    }

    void ReportTo(std::vector<std::string>* problems) const {
        for (const auto& entry : entries_) {
            const std::vector<GLuint>& indices = entry.second;
            const bool everywhere = indices.size() == count_;
            if (everywhere || (indices.size() == 1 && indices[0] == 0)) {
                problems->push_back(entry.first);
                continue;
            }
            std::string list;
            for (size_t i = 0; i < indices.size(); ++i) list += (i ? ", " : "") + std::to_string(indices[i]);
            problems->push_back(entry.first + " on " + what_ + (indices.size() > 1 ? "s " : " ") + list);
        }
    }

private:
    std::string what_;
    size_t count_;
    std::vector<std::pair<std::string, std::vector<GLuint>>> entries_;
};

void CheckTextures(std::vector<std::string>* problems) {
    const GLint activeUnit = GetInt(GL_ACTIVE_TEXTURE);
    if (activeUnit != GL_TEXTURE0)
        problems->push_back("active texture unit is " + std::to_string(activeUnit - GL_TEXTURE0) + " (expected 0)");
    const GLint units = GetInt(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS);
    for (GLint unit = 0; unit < units; ++unit) {
        glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
        for (const TextureTarget& t : kTextureTargets) {
            GLint name = GetInt(t.binding);
            if (name != 0)
                problems->push_back("texture " + std::to_string(name) + " is bound to " + t.target + " on unit " +
                                    std::to_string(unit));
        }
    }
    glActiveTexture(static_cast<GLenum>(activeUnit));
}

void CheckBuffers(std::vector<std::string>* problems) {
    for (const BufferTarget& b : kBufferTargets) {
        GLint name = GetInt(b.binding);
        if (name != 0) problems->push_back("buffer " + std::to_string(name) + " is bound to " + b.target);
    }
    const GLint vertexArray = GetInt(GL_VERTEX_ARRAY_BINDING);
    if (vertexArray != 0) problems->push_back("vertex array " + std::to_string(vertexArray) + " is bound");
    // Looked at on array 0 because that is where the host draws from.
    if (vertexArray != 0) glBindVertexArray(0);
    GLint element = GetInt(GL_ELEMENT_ARRAY_BUFFER_BINDING);
    if (vertexArray != 0) glBindVertexArray(static_cast<GLuint>(vertexArray));
    if (element != 0)
        problems->push_back("buffer " + std::to_string(element) + " is bound to GL_ELEMENT_ARRAY_BUFFER");
}

void CheckRasterState(std::vector<std::string>* problems) {
    GLint polygonMode[2] = {GL_FILL, GL_FILL};
    glGetIntegerv(GL_POLYGON_MODE, polygonMode);
    for (GLint mode : polygonMode) {
        if (mode != GL_FILL) {
            problems->push_back("polygon mode is " + EnumName(mode, kPolygonModes, 3) + " (expected GL_FILL)");
            break;
        }
    }
    if (glIsEnabled(GL_CULL_FACE)) problems->push_back("face culling is enabled");
    if (GetInt(GL_FRONT_FACE) != GL_CCW) problems->push_back("front face is GL_CW (expected GL_CCW)");
    if (glIsEnabled(GL_DEPTH_TEST)) problems->push_back("depth test is enabled");
    GLboolean depthWrites = GL_TRUE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
    if (!depthWrites) problems->push_back("depth writes are disabled");
    if (glIsEnabled(GL_STENCIL_TEST)) problems->push_back("stencil test is enabled");

    const GLuint viewports = static_cast<GLuint>(GetInt(GL_MAX_VIEWPORTS));
    IndexedProblems scissor("viewport", viewports);
    for (GLuint i = 0; i < viewports; ++i)
        if (glIsEnabledi(GL_SCISSOR_TEST, i)) scissor.Add("scissor test is enabled", i);
    scissor.ReportTo(problems);
}

void CheckBlendAndColour(std::vector<std::string>* problems) {
    const GLuint drawBuffers = static_cast<GLuint>(GetInt(GL_MAX_DRAW_BUFFERS));
    IndexedProblems found("draw buffer", drawBuffers);
    for (GLuint index = 0; index < drawBuffers; ++index) {
        if (glIsEnabledi(GL_BLEND, index)) found.Add("blending is enabled", index);
        struct Expect {
            GLenum name;
            GLenum value;
            const char* what;
            const NamedEnum* table;
            size_t count;
        };
        const Expect expects[] = {
            {GL_BLEND_EQUATION_RGB, GL_FUNC_ADD, "blend equation (colour)", kBlendEquations, 5},
            {GL_BLEND_EQUATION_ALPHA, GL_FUNC_ADD, "blend equation (alpha)", kBlendEquations, 5},
            {GL_BLEND_SRC_RGB, GL_ONE, "blend source factor (colour)", kBlendFactors, 13},
            {GL_BLEND_SRC_ALPHA, GL_ONE, "blend source factor (alpha)", kBlendFactors, 13},
            {GL_BLEND_DST_RGB, GL_ZERO, "blend destination factor (colour)", kBlendFactors, 13},
            {GL_BLEND_DST_ALPHA, GL_ZERO, "blend destination factor (alpha)", kBlendFactors, 13},
        };
        for (const Expect& e : expects) {
            GLint value = 0;
            glGetIntegeri_v(e.name, index, &value);
            if (value != static_cast<GLint>(e.value)) {
                found.Add(std::string(e.what) + " is " + EnumName(value, e.table, e.count) + " (expected " +
                              EnumName(static_cast<GLint>(e.value), e.table, e.count) + ")",
                          index);
            }
        }
        GLboolean mask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
        glGetBooleani_v(GL_COLOR_WRITEMASK, index, mask);
        if (!mask[0] || !mask[1] || !mask[2] || !mask[3]) {
            std::string channels;
            const char* names[4] = {"R", "G", "B", "A"};
            for (int c = 0; c < 4; ++c)
                if (!mask[c]) channels += names[c];
            found.Add("colour writes are off for " + channels, index);
        }
    }
    found.ReportTo(problems);
}

// The begin/end query kinds (a timestamp is recorded, never begun): one running across a
// return to the host makes the host's own query of that kind fail.
const NamedEnum kQueryTargets[] = {
    {GL_TIME_ELAPSED, "GL_TIME_ELAPSED"},
    {GL_SAMPLES_PASSED, "GL_SAMPLES_PASSED"},
    {GL_ANY_SAMPLES_PASSED, "GL_ANY_SAMPLES_PASSED"},
    {GL_PRIMITIVES_GENERATED, "GL_PRIMITIVES_GENERATED"},
    {GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN, "GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN"},
};

void CheckQueries(std::vector<std::string>* problems) {
    for (const NamedEnum& target : kQueryTargets) {
        GLint running = 0;
        glGetQueryiv(target.value, GL_CURRENT_QUERY, &running);
        if (running != 0)
            problems->push_back("query " + std::to_string(running) + " is active for " + target.name +
                                " (expected none)");
    }
}

void CheckHostBindings(const HostGLState& expected, std::vector<std::string>* problems) {
    const GLint draw = GetInt(GL_DRAW_FRAMEBUFFER_BINDING);
    const GLint read = GetInt(GL_READ_FRAMEBUFFER_BINDING);
    if (draw != static_cast<GLint>(expected.drawFramebuffer))
        problems->push_back("draw framebuffer is " + std::to_string(draw) + " (expected " +
                            std::to_string(expected.drawFramebuffer) + ")");
    if (read != static_cast<GLint>(expected.readFramebuffer))
        problems->push_back("read framebuffer is " + std::to_string(read) + " (expected " +
                            std::to_string(expected.readFramebuffer) + ")");
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    if (viewport[0] != expected.viewport[0] || viewport[1] != expected.viewport[1] ||
        viewport[2] != expected.viewport[2] || viewport[3] != expected.viewport[3]) {
        auto text = [](const GLint* v) {
            return std::to_string(v[0]) + "," + std::to_string(v[1]) + " " + std::to_string(v[2]) + "x" +
                   std::to_string(v[3]);
        };
        problems->push_back("viewport is " + text(viewport) + " (expected " + text(expected.viewport) + ")");
    }
}

}  // namespace

HostGLState CaptureHostGLState() {
    HostGLState state;
    state.drawFramebuffer = static_cast<uint32_t>(GetInt(GL_DRAW_FRAMEBUFFER_BINDING));
    state.readFramebuffer = static_cast<uint32_t>(GetInt(GL_READ_FRAMEBUFFER_BINDING));
    glGetIntegerv(GL_VIEWPORT, state.viewport);
    return state;
}

std::vector<std::string> CheckHostGLState(const HostGLState& expected) {
    std::vector<std::string> problems;
    const GLint program = GetInt(GL_CURRENT_PROGRAM);
    if (program != 0) problems.push_back("program " + std::to_string(program) + " is current (expected none)");
    CheckTextures(&problems);
    CheckBuffers(&problems);
    CheckRasterState(&problems);
    CheckBlendAndColour(&problems);
    CheckQueries(&problems);
    CheckHostBindings(expected, &problems);
    return problems;
}

std::vector<std::string> TakeGLErrors() {
    static const NamedEnum kErrors[] = {
        {GL_INVALID_ENUM, "GL_INVALID_ENUM"},
        {GL_INVALID_VALUE, "GL_INVALID_VALUE"},
        {GL_INVALID_OPERATION, "GL_INVALID_OPERATION"},
        {GL_INVALID_FRAMEBUFFER_OPERATION, "GL_INVALID_FRAMEBUFFER_OPERATION"},
        {GL_OUT_OF_MEMORY, "GL_OUT_OF_MEMORY"},
        {GL_STACK_UNDERFLOW, "GL_STACK_UNDERFLOW"},
        {GL_STACK_OVERFLOW, "GL_STACK_OVERFLOW"},
    };
    std::vector<std::string> errors;
    // A context keeps at most one flag per kind, so the loop ends; the bound guards
    // against a lost context answering the same error for ever.
    for (int i = 0; i < 16; ++i) {
        const GLenum error = glGetError();
        if (error == GL_NO_ERROR) break;
        errors.push_back(EnumName(static_cast<GLint>(error), kErrors, sizeof kErrors / sizeof kErrors[0]));
    }
    return errors;
}

void RestoreHostGLState(const HostGLState& host) {
    glUseProgram(0);
    for (const NamedEnum& target : kQueryTargets) {
        GLint running = 0;
        glGetQueryiv(target.value, GL_CURRENT_QUERY, &running);
        if (running != 0) glEndQuery(target.value);
    }
    const GLint units = GetInt(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS);
    const GLenum targets[] = {GL_TEXTURE_1D,       GL_TEXTURE_2D,       GL_TEXTURE_3D,
                              GL_TEXTURE_1D_ARRAY, GL_TEXTURE_2D_ARRAY, GL_TEXTURE_RECTANGLE,
                              GL_TEXTURE_CUBE_MAP, GL_TEXTURE_CUBE_MAP_ARRAY, GL_TEXTURE_BUFFER,
                              GL_TEXTURE_2D_MULTISAMPLE, GL_TEXTURE_2D_MULTISAMPLE_ARRAY};
    for (GLint unit = 0; unit < units; ++unit) {
        glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
        for (GLenum target : targets) glBindTexture(target, 0);
    }
    glActiveTexture(GL_TEXTURE0);
    glBindVertexArray(0);
    const GLenum buffers[] = {GL_ARRAY_BUFFER,       GL_ELEMENT_ARRAY_BUFFER, GL_UNIFORM_BUFFER,
                              GL_PIXEL_PACK_BUFFER,  GL_PIXEL_UNPACK_BUFFER,  GL_DRAW_INDIRECT_BUFFER,
                              GL_TRANSFORM_FEEDBACK_BUFFER};
    for (GLenum target : buffers) glBindBuffer(target, 0);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glDisable(GL_CULL_FACE);
    glFrontFace(GL_CCW);
    glDisable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFunc(GL_ONE, GL_ZERO);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_STENCIL_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, host.drawFramebuffer);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, host.readFramebuffer);
    glViewport(host.viewport[0], host.viewport[1], host.viewport[2], host.viewport[3]);
}
