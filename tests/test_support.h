// Shared pieces of the GL tests: one headless context per test process, the built
// plug-in loaded as a host loads it, and small picture helpers.
#pragma once

#include "hostkit/headless_gl.h"
#include "hostkit/host_frame.h"
#include "media/image_io.h"
#include "hostkit/plugin_library.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qtest {

// The process's GL context, made current; fails the calling test when none can be made.
bool EnsureGLContext();

// The plug-in library under test, loaded once per process.
PluginLibrary& Plugin();

// A picture with every byte distinct enough to show any sampling error.
Image GradientPicture(uint32_t width, uint32_t height);

// A textured disc 64 texels across whose alpha falls off softly at its outline: the
// moving subject of the field and debris clips.
Image SoftEdgedDisc();

// A textured disc 48 texels across, opaque inside a hard outline of radius 22.
Image HardEdgedDisc();

// A host framebuffer of 32-bit floats, so that no difference hides below 8 bits.
struct FloatHostFramebuffer {
    unsigned fbo = 0, texture = 0;
    int width = 0, height = 0;
    FloatHostFramebuffer(int w, int h);
    ~FloatHostFramebuffer();
    FloatHostFramebuffer(const FloatHostFramebuffer&) = delete;
    FloatHostFramebuffer& operator=(const FloatHostFramebuffer&) = delete;
    // Bound for drawing with a viewport of its size, cleared to transparent black.
    void BindAndClear() const;
    std::vector<float> ReadBack() const;
};

// Largest per-channel difference between two pictures of the same size.
int MaxChannelDifference(const Image& a, const Image& b);

// Live GL objects of each kind in the current context, by probing names 1..limit.
struct GLObjectCounts {
    int textures = 0, framebuffers = 0, buffers = 0, vertexArrays = 0, programs = 0, shaders = 0;
    bool operator==(const GLObjectCounts& o) const {
        return textures == o.textures && framebuffers == o.framebuffers && buffers == o.buffers &&
               vertexArrays == o.vertexArrays && programs == o.programs && shaders == o.shaders;
    }
};
GLObjectCounts CountGLObjects(unsigned limit = 4096);
std::string Describe(const GLObjectCounts& counts);

// A process-OpenGL record for one input texture; keeps the pointers it hands out alive.
struct FrameRecord {
    ffgl::Texture* texture = nullptr;
    ffgl::Texture* list[1] = {nullptr};
    ffgl::ProcessOpenGL record{};
    FrameRecord(ffgl::Texture* input, uint32_t hostFbo) : texture(input) {
        list[0] = input;
        record.numInputTextures = 1;
        record.inputTextures = list;
        record.hostFbo = hostFbo;
    }
};

}  // namespace qtest
