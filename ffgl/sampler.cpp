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
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    return true;
}

void Sampler::Release() {
    if (sampler != 0) glDeleteSamplers(1, &sampler);
    sampler = 0;
}

}  // namespace ffglex
