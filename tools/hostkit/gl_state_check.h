// What a host verifies after each plug-in call: that the GL context came back exactly as
// the host handed it over. A host that keeps to the FFGL contract hands over GL's default
// state (no query running among it) with its own framebuffer bindings and viewport, and
// expects that back; a host that leaves state of its own (a program, samplers, blending,
// a bound buffer ...) expects that back too.
//
// Looked at: the current program; the active texture unit, every unit's texture on every
// target and its sampler; the array, uniform, pixel pack and unpack, draw-indirect and
// transform-feedback buffers; the vertex array, its element buffer and array 0's; polygon
// mode, face culling and its faces, front face; depth test and writes; stencil test and
// write masks; the scissor test of every viewport; per draw buffer blending, its equations
// and factors and the colour writes; the other capabilities (colour logic op, rasterizer
// discard, sRGB writes, primitive restart, sample coverage and alpha to coverage, sample
// mask and shading, polygon offset, depth clamp, program point size, seamless cube maps,
// smoothing, clip distances, dithering, multisampling); the provoking vertex; the clear
// colour; running queries; the framebuffer bindings and the viewport.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct HostGLState {
    uint32_t drawFramebuffer = 0;
    uint32_t readFramebuffer = 0;
    int32_t viewport[4] = {0, 0, 0, 0};  // x, y, width, height

    // One piece of state: what it is (the GL name it is read by, such as
    // GL_CURRENT_PROGRAM, GL_TEXTURE_BINDING_2D or GL_BLEND), where (a texture unit, draw
    // buffer, viewport, colour channel or vertex array; 0 for state of the whole context)
    // and its value (a name, enum, 0/1 flag, bit mask or a float's bits).
    struct Setting {
        uint32_t what = 0;
        uint32_t where = 0;
        int64_t value = 0;
        bool operator==(const Setting& o) const { return what == o.what && where == o.where && value == o.value; }
    };
    // Everything beyond the framebuffers and viewport that differs from GL's default, as
    // CaptureHostGLState found it. Empty: the host handed over the default state.
    std::vector<Setting> nonDefault;
};

// All of the current context's state that CheckHostGLState looks at, to compare against
// after a call.
HostGLState CaptureHostGLState();

// One readable line per deviation; empty when the context is as the host expects.
// Needs a current context; leaves every piece of state it looks at unchanged.
std::vector<std::string> CheckHostGLState(const HostGLState& expected);

// The GL errors raised since the last look, by name ("GL_INVALID_OPERATION"), and the
// error flags cleared: a host looks before a plug-in call (anything found is its own) and
// after it (anything found is the plug-in's).
std::vector<std::string> TakeGLErrors();

// Puts back everything CheckHostGLState looks at, so that each later call is judged on
// its own. Does not delete any object the plug-in left bound, and cannot start again a
// query of the host's that was ended.
void RestoreHostGLState(const HostGLState& host);
