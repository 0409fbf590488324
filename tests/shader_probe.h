// Runs pieces of GLSL inside a program made like the plug-in's effect programs: the
// quick-start header and parameter uniforms of the hatch effect, the safe-maths block, then
// the rewritten shared library followed by a probe main. Each probe case is a block of
// statements that sets `vec4 probe`; case i is drawn into column i of a float target and
// read back. The uniform `probeZero` is always 0: adding it keeps the compiler from folding
// an argument into a constant, so the functions run as they do on real pictures.
#pragma once

#include "ffgl/framebuffer.h"
#include "ffgl/fullscreen_quad.h"
#include "ffgl/shader.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace qtest {

using Vec4 = std::array<float, 4>;

class LibraryProbe {
public:
    LibraryProbe() = default;
    LibraryProbe(const LibraryProbe&) = delete;
    LibraryProbe& operator=(const LibraryProbe&) = delete;
    ~LibraryProbe();

    // One column per case, `rows` rows each (the case may read gl_FragCoord). A single case
    // fills all `columns` x `rows` pixels. The declarations stand between the library and the
    // probe main. Fails the calling test and answers false when the program does not compile.
    bool Build(const std::vector<std::string>& cases, const std::string& declarations = "", int rows = 1,
               int singleCaseColumns = 1);

    // The fragment text that Build compiles (without the vertex stage).
    static std::string FragmentText(const std::vector<std::string>& cases, const std::string& declarations);

    // Uniform values for the next Run; resolution is (64, 32) and maxUV (1, 1) unless set.
    void SetFloat(const std::string& name, float v);
    void SetVec2(const std::string& name, float x, float y);
    void SetInt(const std::string& name, int v);

    // An RGBA32F texture of width x height texels (rows bottom-up, 4 floats each), bound to
    // `unit` and its sampler during Run; nearest filtering unless linear is asked for.
    void BindTexture(const std::string& sampler, int unit, int width, int height, const std::vector<float>& rgba,
                     bool linear = false);

    // Draws and reads back: element [row * columns + column].
    std::vector<Vec4> Run();

private:
    ffglex::Shader shader;
    ffglex::Framebuffer target;
    ffglex::FullscreenQuad quad;
    int columns = 0;
    int rows = 0;

    struct Uniform {
        std::string name;
        int kind;  // 0 float, 1 vec2, 2 int
        float x, y;
        int i;
    };
    std::vector<Uniform> uniforms;
    struct Binding {
        std::string sampler;
        int unit;
        GLuint texture;
    };
    std::vector<Binding> textures;
};

// Every component within abs + rel * |expected| of the expected value.
::testing::AssertionResult Near(const Vec4& actual, const Vec4& expected, float abs, float rel = 0.0f);

}  // namespace qtest
