/*
 * Builds one shader program out of a list of GLSL snippets, draws it over a small float target and
 * returns the pixels as numbers a test can compare. Build must come first: it ensures the GL
 * context, compiles the text from FragmentText and sizes the target. The setters queue values, and
 * BindTexture uploads a picture and queues its sampler. Run applies both queues before drawing,
 * and they stay queued for later runs.
 */
#include "shader_probe.h"

#include "effects/rovu_hatch.h"
#include "ffgl/scoped_bindings.h"
#include "shaders/common_library.h"
#include "shaders/safe_math.h"
#include "test_support.h"

#include <cmath>
#include <limits>

namespace qtest {

LibraryProbe::~LibraryProbe() {
    shader.FreeGLResources();
    target.Release();
    quad.Release();
    for (const Binding& b : textures) glDeleteTextures(1, &b.texture);
}

std::string LibraryProbe::FragmentText(const std::vector<std::string>& cases, const std::string& declarations) {
    std::string probeMain = declarations;
    // Pixel centres lie at 0.5, 1.5, 2.5, so truncating gl_FragCoord.x gives 0, 1, 2, the number
    // of the case. A case that does not set probe leaves -12345 in all four channels, which stands
    // out from ordinary results.
    probeMain +=
        "\nuniform float probeZero;\n"
        "void main()\n"
        "{\n"
        "    int probeCase = int( gl_FragCoord.x );\n"
        "    vec2 probeUV = i_uv / maxUV;\n"
        "    vec4 probe = vec4( -12345.0 );\n";
    // A lone case gets no column test, so it runs on every pixel however wide the target is; with
    // a test, columns past 0 would keep -12345.
    if (cases.size() == 1) probeMain += "    {\n        " + cases[0] + "\n    }\n";
    for (size_t i = 0; cases.size() > 1 && i < cases.size(); ++i) {
        probeMain += "    " + std::string(i == 0 ? "if" : "else if") + " ( probeCase == " + std::to_string(i) +
                     " ) {\n        " + cases[i] + "\n    }\n";
    }
    probeMain += "    fragColor = probe;\n}\n";
    // The plug-in's own completion: the hatch effect's header and parameter uniforms.
    const ROVU_Hatch hatch;
    // The safe-maths block stays outside the rewrite. The library and the probe main go through it
    // together, so the cases are rewritten just as the library is.
    return hatch.CompleteFragmentCode(std::string(shaders::kSafeMath) +
                                      shaders::ApplySafeMath(std::string(shaders::kCommonLibrary) + probeMain));
}

bool LibraryProbe::Build(const std::vector<std::string>& cases, const std::string& declarations, int rowCount,
                         int singleCaseColumns) {
    if (!EnsureGLContext()) return false;
    columns = cases.size() == 1 ? singleCaseColumns : static_cast<int>(cases.size());
    rows = rowCount;
    // The plug-in's own vertex stage for effects: i_uv runs over 0..maxUV.
    if (!shader.Compile(ROVU_Hatch().GetVertexShaderCode(), FragmentText(cases, declarations))) {
        ADD_FAILURE() << "probe program did not compile or link (log above)";
        return false;
    }
    if (!target.Create(columns, rows, GL_RGBA32F) || !quad.Create()) {
        ADD_FAILURE() << "no float target or quad";
        return false;
    }
    // These defaults are queued like any other value and Run applies the queue in order, so a
    // later SetVec2 with the same name wins. One made before Build would be overridden here.
    SetVec2("resolution", 64.0f, 32.0f);
    SetVec2("maxUV", 1.0f, 1.0f);
    return true;
}

void LibraryProbe::SetFloat(const std::string& name, float v) { uniforms.push_back({name, 0, v, 0.0f, 0}); }
void LibraryProbe::SetVec2(const std::string& name, float x, float y) { uniforms.push_back({name, 1, x, y, 0}); }
void LibraryProbe::SetInt(const std::string& name, int v) { uniforms.push_back({name, 2, 0.0f, 0.0f, v}); }

void LibraryProbe::BindTexture(const std::string& sampler, int unit, int width, int height,
                               const std::vector<float>& rgba, bool linear) {
    EXPECT_EQ(rgba.size(), static_cast<size_t>(width) * static_cast<size_t>(height) * 4u) << sampler;
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, width, height, 0, GL_RGBA, GL_FLOAT, rgba.data());
    const GLint filter = linear ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    textures.push_back({sampler, unit, texture});
}

std::vector<Vec4> LibraryProbe::Run() {
    // Sized before the check, so that a probe whose program failed to compile still answers rows x
    // columns zero pixels and a test can index them.
    std::vector<Vec4> pixels(static_cast<size_t>(columns) * static_cast<size_t>(rows), Vec4{});
    if (!shader.IsReady() || !target.Exists()) {
        ADD_FAILURE() << "probe not built";
        return pixels;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, target.GetGLID());
    glViewport(0, 0, columns, rows);
    glUseProgram(shader.GetGLID());
    shader.Set("probeZero", 0.0f);
    for (const Uniform& u : uniforms) {
        if (u.kind == 0) shader.Set(u.name.c_str(), u.x);
        else if (u.kind == 1) shader.Set(u.name.c_str(), u.x, u.y);
        else shader.SetInt(u.name.c_str(), u.i);
    }
    for (const Binding& b : textures) {
        glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + b.unit));
        glBindTexture(GL_TEXTURE_2D, b.texture);
        // The sampler takes the number of the unit, 2 for GL_TEXTURE2, not the name of the
        // texture.
        shader.SetInt(b.sampler.c_str(), b.unit);
    }
    quad.Draw();
    glReadPixels(0, 0, columns, rows, GL_RGBA, GL_FLOAT, pixels.data());
    for (const Binding& b : textures) {
        glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + b.unit));
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    glActiveTexture(GL_TEXTURE0);
    glUseProgram(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    return pixels;
}

::testing::AssertionResult Near(const Vec4& actual, const Vec4& expected, float abs, float rel) {
    for (size_t i = 0; i < 4; ++i) {
        const float tolerance = abs + rel * std::fabs(expected[i]);
        // Written as a negated <= because comparisons with NaN are false: a NaN component fails
        // here, where a plain > would let it pass. With abs 0.01, rel 0.1 and expected 2 the
        // tolerance is 0.21.
        if (!(std::fabs(actual[i] - expected[i]) <= tolerance)) {
            return ::testing::AssertionFailure()
                   << "got (" << actual[0] << ", " << actual[1] << ", " << actual[2] << ", " << actual[3]
                   << ") expected (" << expected[0] << ", " << expected[1] << ", " << expected[2] << ", "
                   << expected[3] << "), component " << i << " off by " << std::fabs(actual[i] - expected[i]);
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace qtest
