#include "gstreamer/picture_conversion.h"

#include <GL/glew.h>

#include "hostkit/gl_program.h"

namespace {

// One triangle that covers the viewport, its texture coordinates upside down: a pixel's
// centre (x + 0.5, y + 0.5) reads the source at ((x + 0.5) / width, 1 - (y + 0.5) / height),
// the centre of texel (x, height - 1 - y). Half a texel from any edge, so nearest
// sampling picks that texel whatever the rounding of the interpolation.
const char* const kVertexShader = R"(#version 410 core
out vec2 sourceCoord;
void main() {
    vec2 corner = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    sourceCoord = vec2(corner.x, 1.0 - corner.y);
    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
)";

// One program a direction, each with only its own arithmetic: a branch on a uniform is
// still paid per pixel by a software rasteriser, which runs both sides under a mask.
const char* const kToFfglShader = R"(#version 410 core
uniform sampler2D source;
in vec2 sourceCoord;
out vec4 colour;
void main() {
    vec4 c = texture(source, sourceCoord);
    colour = vec4(c.rgb * c.a, c.a);
}
)";

const char* const kFromFfglShader = R"(#version 410 core
uniform sampler2D source;
in vec2 sourceCoord;
out vec4 colour;
void main() {
    vec4 c = texture(source, sourceCoord);
    colour = c.a > 0.0 ? vec4(min(c.rgb / c.a, vec3(1.0)), c.a) : vec4(0.0);
}
)";

}  // namespace

bool PictureConversion::Create(std::string* error) {
    Destroy();
    if (!MakeConverter(kToFfglShader, "the picture conversion to FFGL's program", &toFfgl_, error) ||
        !MakeConverter(kFromFfglShader, "the picture conversion from FFGL's program", &fromFfgl_, error)) {
        Destroy();
        return false;
    }
    glGenVertexArrays(1, &vertexArray_);
    // Nearest texel, whatever filtering the texture itself asks for (GStreamer's own
    // textures filter linearly): a software rasteriser reads one texel this way faster
    // than with texelFetch, and no two texels are ever blended.
    glGenSamplers(1, &sampler_);
    glSamplerParameteri(sampler_, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glSamplerParameteri(sampler_, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glSamplerParameteri(sampler_, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(sampler_, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return true;
}

void PictureConversion::Destroy() {
    for (Converter* converter : {&toFfgl_, &fromFfgl_}) {
        if (converter->program != 0) glDeleteProgram(converter->program);
        *converter = Converter{};
    }
    if (vertexArray_ != 0) glDeleteVertexArrays(1, &vertexArray_);
    if (sampler_ != 0) glDeleteSamplers(1, &sampler_);
    vertexArray_ = sampler_ = 0;
}

bool PictureConversion::MakeConverter(const char* fragmentText, const std::string& what, Converter* converter,
                                      std::string* error) {
    converter->program = BuildProgram(kVertexShader, fragmentText, what, error);
    if (converter->program == 0) return false;
    converter->sourceLocation = glGetUniformLocation(converter->program, "source");
    return true;
}

void PictureConversion::Draw(uint32_t source, Direction direction) const {
    GLint program = 0, vertexArray = 0, activeUnit = 0, texture = 0, sampler = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertexArray);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &activeUnit);
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
    glGetIntegerv(GL_SAMPLER_BINDING, &sampler);
    const GLenum switches[] = {GL_BLEND, GL_DEPTH_TEST, GL_SCISSOR_TEST, GL_CULL_FACE};
    GLboolean was[4];
    for (int i = 0; i < 4; ++i) {
        was[i] = glIsEnabled(switches[i]);
        glDisable(switches[i]);
    }

    const Converter& converter = direction == Direction::kToFfgl ? toFfgl_ : fromFfgl_;
    glUseProgram(converter.program);
    glUniform1i(converter.sourceLocation, 0);
    glBindTexture(GL_TEXTURE_2D, source);
    glBindSampler(0, sampler_);
    glBindVertexArray(vertexArray_);
    glDrawArrays(GL_TRIANGLES, 0, 3);

    for (int i = 0; i < 4; ++i)
        if (was[i]) glEnable(switches[i]);
    glBindVertexArray(static_cast<GLuint>(vertexArray));
    glBindSampler(0, static_cast<GLuint>(sampler));
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
    glActiveTexture(static_cast<GLenum>(activeUnit));
    glUseProgram(static_cast<GLuint>(program));
}
