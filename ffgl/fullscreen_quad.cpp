/*
 * Draws two triangles, six vertices held in one buffer, with whatever program is current. Create
 * uploads them and records their layout in a vertex array, which each draw binds for its own
 * duration.
 */
#include "ffgl/fullscreen_quad.h"

#include "ffgl/draw_state.h"
#include "ffgl/scoped_bindings.h"

namespace ffglex {
namespace {

struct QuadVertex {
    float x, y;  // clip position; z and w default to 0 and 1
    float u, v;
};
constexpr QuadVertex kVertices[6] = {
    {-1.f, -1.f, 0.f, 0.f}, {1.f, -1.f, 1.f, 0.f}, {1.f, 1.f, 1.f, 1.f},
    {-1.f, -1.f, 0.f, 0.f}, {1.f, 1.f, 1.f, 1.f},  {-1.f, 1.f, 0.f, 1.f},
};

}  // namespace

bool FullscreenQuad::Create() {
    if (vao != 0) return true;
    glGenVertexArrays(1, &vao);
    glGenBuffers(1, &vbo);
    if (vao == 0 || vbo == 0) {
        Release();
        return false;
    }
    // The vertex array has to be bound first, as the attribute calls below record into it.
    ScopedVAOBinding bindVao(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof kVertices, kVertices, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(QuadVertex), nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(QuadVertex),
                          reinterpret_cast<const void*>(offsetof(QuadVertex, u)));
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return true;
}

void FullscreenQuad::Release() {
    if (vbo != 0) glDeleteBuffers(1, &vbo);
    if (vao != 0) glDeleteVertexArrays(1, &vao);
    vao = vbo = 0;
}

void FullscreenQuad::Draw() const {
    SetDrawState();
    ScopedVAOBinding bindVao(vao);
    glDrawArrays(GL_TRIANGLES, 0, 6);
}

// Leaves the draw state as it finds it, unlike Draw, whose SetDrawState would turn off blending
// set just before.
void FullscreenQuad::DrawInstanced(int count) const {
    ScopedVAOBinding bindVao(vao);
    glDrawArraysInstanced(GL_TRIANGLES, 0, 6, count);
}

// Attributes 0 and 1 are still fetched per point, so points past 6 would read beyond the buffer.
void FullscreenQuad::DrawPointsInstanced(int points, int count) const {
    ScopedVAOBinding bindVao(vao);
    glDrawArraysInstanced(GL_POINTS, 0, points, count);
}

}  // namespace ffglex
