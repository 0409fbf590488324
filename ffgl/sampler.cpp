#include "ffgl/sampler.h"

namespace ffglex {

bool Sampler::Create() {
    if (sampler != 0) return true;
    glGenSamplers(1, &sampler);
    if (sampler == 0) return false;
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // R is left at its default, as on the plug-in's own textures: a 2D texture never reads
    // it, but software GL keys its generated code on every sampler field, so a different R
    // would make every program that reads the input generate its code again on the first
    // frame, after the warm-up drew it with the plug-in's own kind of texture.
    return true;
}

void Sampler::Release() {
    if (sampler != 0) glDeleteSamplers(1, &sampler);
    sampler = 0;
}

}  // namespace ffglex
