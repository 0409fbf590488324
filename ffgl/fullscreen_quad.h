// Two triangles covering the viewport: position (location 0) and uv 0..1 (location 1).
// Every pass of the plug-in draws through it.
#pragma once

#include "ffgl/gl.h"

namespace ffglex {

class FullscreenQuad {
public:
    FullscreenQuad() = default;
    FullscreenQuad(const FullscreenQuad&) = delete;
    FullscreenQuad& operator=(const FullscreenQuad&) = delete;

    bool Create();
    void Release();
    bool Exists() const { return vao != 0; }
    // Draws with whatever program is current, the draw state set first (draw_state.h);
    // leaves no vertex array bound.
    void Draw() const;
    // The quad `count` times over, gl_InstanceID telling the copies apart.
    void DrawInstanced(int count) const;
    // `points` points (gl_VertexID 0 .. points - 1, at most 6) `count` times over; the
    // vertex stage places and sizes them. Leaves no vertex array bound.
    void DrawPointsInstanced(int points, int count) const;

private:
    GLuint vao = 0;
    GLuint vbo = 0;
};

}  // namespace ffglex
