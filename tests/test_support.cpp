#include "test_support.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace qtest {

bool EnsureGLContext() {
    static HeadlessGLContext* context = nullptr;
    static std::string error;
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
    image.pixels.resize(size_t{width} * height * 4);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = &image.pixels[(size_t{y} * width + x) * 4];
            p[0] = static_cast<uint8_t>((x * 255) / std::max(1u, width - 1));
            p[1] = static_cast<uint8_t>((y * 255) / std::max(1u, height - 1));
            p[2] = static_cast<uint8_t>((x * 7 + y * 13) & 0xFF);
            p[3] = 255;
        }
    }
    return image;
}

int MaxChannelDifference(const Image& a, const Image& b) {
    if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size()) return 256;
    int worst = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) worst = std::max(worst, std::abs(a.pixels[i] - b.pixels[i]));
    return worst;
}

GLObjectCounts CountGLObjects(unsigned limit) {
    GLObjectCounts c;
    for (GLuint name = 1; name <= limit; ++name) {
        c.textures += glIsTexture(name) ? 1 : 0;
        c.framebuffers += glIsFramebuffer(name) ? 1 : 0;
        c.buffers += glIsBuffer(name) ? 1 : 0;
        c.vertexArrays += glIsVertexArray(name) ? 1 : 0;
        c.programs += glIsProgram(name) ? 1 : 0;
        c.shaders += glIsShader(name) ? 1 : 0;
    }
    return c;
}

std::string Describe(const GLObjectCounts& c) {
    std::ostringstream out;
    out << "textures " << c.textures << ", framebuffers " << c.framebuffers << ", buffers " << c.buffers
        << ", vertex arrays " << c.vertexArrays << ", programs " << c.programs << ", shaders " << c.shaders;
    return out.str();
}

}  // namespace qtest
