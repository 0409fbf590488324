// A sampler object that reads a texture as the plug-in's own targets are read: linear
// filtering without mipmaps, clamped to the edge. Bound over a texture whose parameters
// are someone else's (the host's input), so that neither their wrap and filters nor a
// sampler the host left on the unit change what the plug-in sees. The plug-in's own
// textures are read with sampler 0 and the parameters they were made with.
#pragma once

#include "ffgl/gl.h"

namespace ffglex {

class Sampler {
public:
    Sampler() = default;
    Sampler(const Sampler&) = delete;
    Sampler& operator=(const Sampler&) = delete;
    ~Sampler() = default;  // released by Release(), never here

    bool Create();
    void Release();

    bool Exists() const { return sampler != 0; }
    GLuint GetGLID() const { return sampler; }

private:
    GLuint sampler = 0;
};

}  // namespace ffglex
