#include "gstreamer/picture_conversion.h"

#include <GL/glew.h>

#include "hostkit/gl_program.h"

namespace {

// One triangle that covers the viewport.
const char* const kVertexShader = R"(#version 410 core
void main() {
    vec2 corner = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
)";

// texelFetch, so no filtering or rounding of coordinates can blend two rows.
const char* const kFragmentShader = R"(#version 410 core
uniform sampler2D source;
uniform int sourceHeight;
uniform bool premultiply;
out vec4 colour;
void main() {
    ivec2 texel = ivec2(gl_FragCoord.xy);
    vec4 c = texelFetch(source, ivec2(texel.x, sourceHeight - 1 - texel.y), 0);
    if (premultiply)
        colour = vec4(c.rgb * c.a, c.a);
    else
        colour = c.a > 0.0 ? vec4(min(c.rgb / c.a, vec3(1.0)), c.a) : vec4(0.0);
}
)";

}  // namespace

bool PictureConversion::Create(std::string* error) {
    Destroy();
    program_ = BuildProgram(kVertexShader, kFragmentShader, "the picture conversion's program", error);
    if (program_ == 0) return false;
    sourceLocation_ = glGetUniformLocation(program_, "source");
    heightLocation_ = glGetUniformLocation(program_, "sourceHeight");
    premultiplyLocation_ = glGetUniformLocation(program_, "premultiply");
    glGenVertexArrays(1, &vertexArray_);
    return true;
}

void PictureConversion::Destroy() {
    if (program_ != 0) glDeleteProgram(program_);
    if (vertexArray_ != 0) glDeleteVertexArrays(1, &vertexArray_);
    program_ = vertexArray_ = 0;
}

void PictureConversion::Draw(uint32_t source, uint32_t height, Direction direction) const {
    GLint program = 0, vertexArray = 0, activeUnit = 0, texture = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertexArray);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &activeUnit);
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
    const GLenum switches[] = {GL_BLEND, GL_DEPTH_TEST, GL_SCISSOR_TEST, GL_CULL_FACE};
    GLboolean was[4];
    for (int i = 0; i < 4; ++i) {
        was[i] = glIsEnabled(switches[i]);
        glDisable(switches[i]);
    }

    glUseProgram(program_);
    glUniform1i(sourceLocation_, 0);
    glUniform1i(heightLocation_, static_cast<GLint>(height));
    glUniform1i(premultiplyLocation_, direction == Direction::kToFfgl ? 1 : 0);
    glBindTexture(GL_TEXTURE_2D, source);
    glBindVertexArray(vertexArray_);
    glDrawArrays(GL_TRIANGLES, 0, 3);

    for (int i = 0; i < 4; ++i)
        if (was[i]) glEnable(switches[i]);
    glBindVertexArray(static_cast<GLuint>(vertexArray));
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
    glActiveTexture(static_cast<GLenum>(activeUnit));
    glUseProgram(static_cast<GLuint>(program));
}
