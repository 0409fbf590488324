/*
 * Builds the fixtures that the GL tests share: a lazily made context, a lazily loaded plug-in,
 * synthetic RGBA pictures and a float render target. The context and the library sit in
 * function-level statics and outlast the tests that first ask for them. The code that calls GL
 * needs a current context, so a test calls EnsureGLContext before it counts objects or makes a
 * FloatHostFramebuffer. The picture functions are plain arithmetic and give the same bytes on each
 * call.
 */
#include "test_support.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace qtest {

bool EnsureGLContext() {
    static HeadlessGLContext* context = nullptr;
    static std::string error;
    // A failed attempt resets the pointer to null, so the next test that calls tries again and
    // records its own failure.
    if (!context) {
        context = new HeadlessGLContext();  // lives for the process: the plug-in's objects belong to it
        if (!context->Create(&error)) {
            delete context;
            context = nullptr;
        }
    }
    if (!context) {
        ADD_FAILURE() << "no headless GL context: " << error;
        return false;
    }
    return context->MakeCurrent();
}

PluginLibrary& Plugin() {
    // The lambda runs on the first call alone. A load failure is therefore recorded in the test
    // that came first, and later callers get the same library object without a new message.
    static PluginLibrary* library = [] {
        auto* lib = new PluginLibrary();
        std::string error;
        if (!lib->Load(QELI_PLUGIN_PATH, &error)) {
            ADD_FAILURE() << "cannot load " << QELI_PLUGIN_PATH << ": " << error;
        }
        return lib;
    }();
    return *library;
}

Image GradientPicture(uint32_t width, uint32_t height) {
    Image image;
    image.width = width;
    image.height = height;
    // Widening to size_t before multiplying keeps a large picture's byte count from wrapping in 32
    // bits.
    image.pixels.resize(size_t{width} * height * 4);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = &image.pixels[(size_t{y} * width + x) * 4];
            // Red spans 0 to 255 across the width: five columns give 0, 63, 127, 191 and 255. The
            // max keeps a one-pixel-wide picture from dividing by zero.
            p[0] = static_cast<uint8_t>((x * 255) / std::max(1u, width - 1));
            p[1] = static_cast<uint8_t>((y * 255) / std::max(1u, height - 1));
            p[2] = static_cast<uint8_t>((x * 7 + y * 13) & 0xFF);
            p[3] = 255;
        }
    }
    return image;
}

int MaxChannelDifference(const Image& a, const Image& b) {
    // 256 is more than two bytes can differ by, so a mismatch in size exceeds any tolerance a test
    // could reasonably set.
    if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size()) return 256;
    int worst = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) worst = std::max(worst, std::abs(a.pixels[i] - b.pixels[i]));
    return worst;
}

GLObjectCounts CountGLObjects(unsigned limit) {
    GLObjectCounts c;
    // Name 0 is not an object, so probing starts at 1. GL reports a generated texture, buffer or
    // framebuffer name as an object only once it has been bound, and names above the limit go
    // uncounted.
    for (GLuint name = 1; name <= limit; ++name) {
        c.textures += glIsTexture(name) ? 1 : 0;
        c.framebuffers += glIsFramebuffer(name) ? 1 : 0;
        c.buffers += glIsBuffer(name) ? 1 : 0;
        c.vertexArrays += glIsVertexArray(name) ? 1 : 0;
        c.programs += glIsProgram(name) ? 1 : 0;
        c.shaders += glIsShader(name) ? 1 : 0;
        c.samplers += glIsSampler(name) ? 1 : 0;
    }
    return c;
}

std::string Describe(const GLObjectCounts& c) {
    std::ostringstream out;
    out << "textures " << c.textures << ", framebuffers " << c.framebuffers << ", buffers " << c.buffers
        << ", vertex arrays " << c.vertexArrays << ", programs " << c.programs << ", shaders " << c.shaders << ", samplers " << c.samplers;
    return out.str();
}

Image SoftEdgedDisc() {
    Image disc;
    disc.width = disc.height = 64;
    disc.pixels.resize(64 * 64 * 4);
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x) {
            uint8_t* p = &disc.pixels[(y * 64 + x) * 4];
            // Distance from the centre, which lies between texels 31 and 32, with 30 texels as 1.
            const float d = std::hypot(static_cast<float>(x) - 31.5f, static_cast<float>(y) - 31.5f) / 30.0f;
            p[0] = static_cast<uint8_t>(120 + 100 * ((x / 8 + y / 8) & 1));
            p[1] = static_cast<uint8_t>(60 + 2 * x);
            p[2] = static_cast<uint8_t>(200 - 2 * y);
            // Alpha is full up to 27.5 texels from the centre and reaches 0 at 30. At 28.75
            // texels, 1 - d is about 0.0417, which times 12 gives half opacity.
            p[3] = static_cast<uint8_t>(std::clamp(1.0f - d, 0.0f, 1.0f / 12) * 12 * 255);
        }
    return disc;
}

Image HardEdgedDisc() {
    Image disc;
    disc.width = disc.height = 48;
    disc.pixels.resize(48 * 48 * 4);
    for (uint32_t y = 0; y < 48; ++y)
        for (uint32_t x = 0; x < 48; ++x) {
            uint8_t* p = &disc.pixels[(y * 48 + x) * 4];
            // Squares of 6 texels alternate between 90 and 210, and no channel's formula leaves
            // the byte range at this size.
            p[0] = static_cast<uint8_t>(90 + 120 * ((x / 6 + y / 6) & 1));
            p[1] = static_cast<uint8_t>(3 * x + 40);
            p[2] = static_cast<uint8_t>(200 - 3 * y);
            p[3] = std::hypot(static_cast<float>(x) - 23.5f, static_cast<float>(y) - 23.5f) < 22 ? 255 : 0;
        }
    return disc;
}

FloatHostFramebuffer::FloatHostFramebuffer(int w, int h) : width(w), height(h) {
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // The null pointer allocates storage with undefined contents, so BindAndClear has to come
    // before any reading.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, w, h, 0, GL_RGBA, GL_FLOAT, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &fbo);
    // The framebuffer is left bound when the constructor returns.
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
}

FloatHostFramebuffer::~FloatHostFramebuffer() {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &texture);
}

void FloatHostFramebuffer::BindAndClear() const {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, width, height);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

std::vector<float> FloatHostFramebuffer::ReadBack() const {
    // Four floats make 16 bytes a pixel, so rows need no padding under any GL pack alignment. Rows
    // come bottom first, as GL stores them.
    std::vector<float> pixels(static_cast<size_t>(width) * height * 4);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_FLOAT, pixels.data());
    return pixels;
}

}  // namespace qtest
