/*
 * Reads the GL state listed in the header into a plain value with Capture, and writes that value
 * back with Restore. ScopedHostState runs the first when it is built and the second when it is
 * destroyed, so the passes in between may change any of it. Both walk the same texture units and
 * draw buffers, so a piece of state added to one has to be added to the other.
 */
#include "ffgl/host_state.h"

namespace ffglex {
namespace {

void SetCapability(GLenum capability, GLboolean on) {
    if (on) glEnable(capability);
    else glDisable(capability);
}

}  // namespace

HostState HostState::Capture() {
    HostState s;
    glGetIntegerv(GL_VIEWPORT, s.viewport);
    s.framebuffers = FramebufferBindings::Current();
    glGetIntegerv(GL_CURRENT_PROGRAM, &s.program);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &s.vertexArray);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &s.arrayBuffer);
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &s.unpackBuffer);
    // Read before the loop, which moves the active unit to reach each unit's bindings.
    glGetIntegerv(GL_ACTIVE_TEXTURE, &s.activeUnit);
    for (int unit = 0; unit < ScopedTextureUnits::kMaxUnits; ++unit) {
        glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &s.textures[static_cast<size_t>(unit)]);
        glGetIntegerv(GL_SAMPLER_BINDING, &s.samplers[static_cast<size_t>(unit)]);
    }
    // Querying has to leave the host's state as it was, so the active unit goes back at once.
    glActiveTexture(static_cast<GLenum>(s.activeUnit));
    for (GLuint buffer = 0; buffer < kMaxDrawBuffers; ++buffer) {
        s.blend[buffer] = glIsEnabledi(GL_BLEND, buffer);
        glGetBooleani_v(GL_COLOR_WRITEMASK, buffer, s.colourMask[buffer].data());
        // The order here is the one Restore reads: f[0] and f[1] are the equations, f[2] to f[5]
        // the factors in the argument order of glBlendFuncSeparatei.
        std::array<GLint, 6>& f = s.blendFunction[buffer];
        glGetIntegeri_v(GL_BLEND_EQUATION_RGB, buffer, &f[0]);
        glGetIntegeri_v(GL_BLEND_EQUATION_ALPHA, buffer, &f[1]);
        glGetIntegeri_v(GL_BLEND_SRC_RGB, buffer, &f[2]);
        glGetIntegeri_v(GL_BLEND_DST_RGB, buffer, &f[3]);
        glGetIntegeri_v(GL_BLEND_SRC_ALPHA, buffer, &f[4]);
        glGetIntegeri_v(GL_BLEND_DST_ALPHA, buffer, &f[5]);
    }
    s.scissorTest = glIsEnabledi(GL_SCISSOR_TEST, 0);
    s.depthTest = glIsEnabled(GL_DEPTH_TEST);
    s.stencilTest = glIsEnabled(GL_STENCIL_TEST);
    s.cullFace = glIsEnabled(GL_CULL_FACE);
    s.logicOp = glIsEnabled(GL_COLOR_LOGIC_OP);
    s.rasterizerDiscard = glIsEnabled(GL_RASTERIZER_DISCARD);
    // Front and back; a driver that answers with one value answers for both.
    s.polygonMode[0] = s.polygonMode[1] = -1;
    glGetIntegerv(GL_POLYGON_MODE, s.polygonMode);
    // With a single answer of GL_FILL the pair is GL_FILL and -1 here, and becomes GL_FILL twice,
    // so Restore takes its one-call branch.
    if (s.polygonMode[1] == -1) s.polygonMode[1] = s.polygonMode[0];
    glGetIntegerv(GL_PROVOKING_VERTEX, &s.provokingVertex);
    s.programPointSize = glIsEnabled(GL_PROGRAM_POINT_SIZE);
    return s;
}

void HostState::Restore() const {
    // A program the host deleted while it was current lived on only while current.
    const GLuint hostProgram = static_cast<GLuint>(program);
    // Using a deleted name would raise a GL error, so such a program is replaced by 0, no program.
    glUseProgram(hostProgram != 0 && glIsProgram(hostProgram) ? hostProgram : 0);
    glBindVertexArray(static_cast<GLuint>(vertexArray));
    glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(arrayBuffer));
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(unpackBuffer));
    for (int unit = 0; unit < ScopedTextureUnits::kMaxUnits; ++unit) {
        glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(textures[static_cast<size_t>(unit)]));
        // glBindSampler takes the unit's plain index, where glActiveTexture takes GL_TEXTURE0 plus
        // the index.
        glBindSampler(static_cast<GLuint>(unit), static_cast<GLuint>(samplers[static_cast<size_t>(unit)]));
    }
    glActiveTexture(static_cast<GLenum>(activeUnit));
    framebuffers.Restore();
    RestoreViewport();
    for (GLuint buffer = 0; buffer < kMaxDrawBuffers; ++buffer) {
        // Set per buffer, as the host may blend into one draw buffer and not another; plain
        // glEnable would switch them all.
        if (blend[buffer]) glEnablei(GL_BLEND, buffer);
        else glDisablei(GL_BLEND, buffer);
        const std::array<GLboolean, 4>& mask = colourMask[buffer];
        glColorMaski(buffer, mask[0], mask[1], mask[2], mask[3]);
        const std::array<GLint, 6>& f = blendFunction[buffer];
        glBlendEquationSeparatei(buffer, static_cast<GLenum>(f[0]), static_cast<GLenum>(f[1]));
        glBlendFuncSeparatei(buffer, static_cast<GLenum>(f[2]), static_cast<GLenum>(f[3]), static_cast<GLenum>(f[4]),
                             static_cast<GLenum>(f[5]));
    }
    // Indexed like the capture: only viewport 0's switch was saved, and plain glDisable would
    // change that of every viewport.
    if (scissorTest) glEnablei(GL_SCISSOR_TEST, 0);
    else glDisablei(GL_SCISSOR_TEST, 0);
    SetCapability(GL_DEPTH_TEST, depthTest);
    SetCapability(GL_STENCIL_TEST, stencilTest);
    SetCapability(GL_CULL_FACE, cullFace);
    SetCapability(GL_COLOR_LOGIC_OP, logicOp);
    SetCapability(GL_RASTERIZER_DISCARD, rasterizerDiscard);
    SetCapability(GL_PROGRAM_POINT_SIZE, programPointSize);
    // Front and back differ only in a compatibility context, the one place they can be set apart.
    if (polygonMode[0] == polygonMode[1]) {
        glPolygonMode(GL_FRONT_AND_BACK, static_cast<GLenum>(polygonMode[0]));
    } else {
        glPolygonMode(GL_FRONT, static_cast<GLenum>(polygonMode[0]));
        glPolygonMode(GL_BACK, static_cast<GLenum>(polygonMode[1]));
    }
    glProvokingVertex(static_cast<GLenum>(provokingVertex));
}

}  // namespace ffglex
