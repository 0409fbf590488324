#include "ffgl/quickstart.h"

#include <limits>

namespace ffglqs {
namespace {

constexpr const char* kFragmentHeader =
    "\n"
    "\t#version 410 core\n"
    "\tout vec4 fragColor;\n"
    "\tuniform vec2 resolution;\n"
    "\tuniform float time;\n"
    "\tuniform float deltaTime;\n"
    "\tuniform int frame;\n"
    "\tuniform float bpm;\n"
    "\tuniform float phase;\n"
    "\tin vec2 i_uv;\n"
    "\tuniform sampler2D inputTexture;\n";

constexpr const char* kEffectVertexShader =
    "#version 410 core\n"
    "uniform vec2 maxUV;\n"
    "layout( location = 0 ) in vec4 vPosition;\n"
    "layout( location = 1 ) in vec2 vUV;\n"
    "out vec2 i_uv;\n"
    "void main()\n"
    "{\n"
    "\tgl_Position = vPosition;\n"
    "\ti_uv = vUV * maxUV;\n"
    "}\n";

// The GLSL type a parameter reaches the program as; null for none.
const char* UniformTypeFor(ffgl::ParameterType type) {
    switch (type) {
    case ffgl::kParamStandard:
    case ffgl::kParamOption: return "float";
    case ffgl::kParamBoolean:
    case ffgl::kParamEvent: return "bool";
    default: return nullptr;
    }
}

}  // namespace

Plugin::Plugin() : constructedAt(std::chrono::steady_clock::now()) {}

std::string Plugin::CompleteFragmentCode(const std::string& code) const {
    std::string text = kFragmentHeader;
    for (uint32_t i = 0; i < GetNumParams(); ++i) {
        const Param* param = GetParam(i);
        if (const char* type = UniformTypeFor(param->GetType()))
            text += std::string("uniform ") + type + " " + param->GetName() + ";\n";
    }
    text += code;
    return text;
}

uint32_t Plugin::InitGL(const ffgl::Viewport& viewport) {
    const bool ready = shader.Compile(vertexShaderCode, CompleteFragmentCode(fragmentShaderCode)) &&
                       (variantShaderCode.empty() ||
                        variantShader.Compile(vertexShaderCode, CompleteFragmentCode(variantShaderCode))) &&
                       quad.Create() && Init();
    if (!ready) {
        DeInitGL();
        return ffgl::kFailure;
    }
    CacheUniformLocations(shader, mainUniformCache);
    if (variantShader.IsReady()) CacheUniformLocations(variantShader, variantUniformCache);
    currentViewport = viewport;
    return ffgl::kSuccess;
}

uint32_t Plugin::DeInitGL() {
    shader.FreeGLResources();
    variantShader.FreeGLResources();
    quad.Release();
    Clean();
    return ffgl::kSuccess;
}

void Plugin::CacheUniformLocations(ffglex::Shader& program, UniformCache& cache) {
    cache.resolution = program.Location("resolution");
    cache.time = program.Location("time");
    cache.deltaTime = program.Location("deltaTime");
    cache.frame = program.Location("frame");
    cache.bpm = program.Location("bpm");
    cache.phase = program.Location("phase");
    cache.parameterLocations.assign(GetNumParams(), -1);
    cache.parameterSent.assign(GetNumParams(), std::numeric_limits<float>::quiet_NaN());
    for (uint32_t i = 0; i < GetNumParams(); ++i)
        if (UniformTypeFor(GetParam(i)->GetType()))
            cache.parameterLocations[i] = program.Location(GetParam(i)->GetName().c_str());
}

void Plugin::AdvanceClocks() {
    ++frame;
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - constructedAt;
    const float now = static_cast<float>(elapsed.count());
    deltaTime = now - time;
    time = now;
}

void Plugin::SetStandardAndParameterUniforms(UniformCache& cache) {
    const auto set1f = [](GLint location, float v) { if (location >= 0) glUniform1f(location, v); };
    if (cache.resolution >= 0)
        glUniform2f(cache.resolution, static_cast<float>(currentViewport.width),
                    static_cast<float>(currentViewport.height));
    set1f(cache.time, time);
    set1f(cache.deltaTime, deltaTime);
    if (cache.frame >= 0) glUniform1i(cache.frame, frame);
    set1f(cache.bpm, bpm);
    set1f(cache.phase, barPhase);
    for (uint32_t i = 0; i < cache.parameterLocations.size(); ++i) {
        const GLint location = cache.parameterLocations[i];
        if (location < 0) continue;
        const Param* param = GetParam(i);
        const float value = param->GetValue();
        if (value == cache.parameterSent[i]) continue;
        cache.parameterSent[i] = value;
        if (param->GetType() == ffgl::kParamStandard || param->GetType() == ffgl::kParamOption)
            glUniform1f(location, value);
        else
            glUniform1i(location, value > 0.5f ? 1 : 0);
    }
}

uint32_t Plugin::ProcessOpenGL(const ffgl::ProcessOpenGL& record) {
    AdvanceClocks();
    if (variantShader.IsReady()) {
        glUseProgram(variantShader.GetGLID());
        SetStandardAndParameterUniforms(variantUniformCache);
    }
    glUseProgram(shader.GetGLID());
    SetStandardAndParameterUniforms(mainUniformCache);
    Update();
    const uint32_t result = Render(record);
    glUseProgram(0);
    return result;
}

Effect::Effect() {
    SetMinInputs(1);
    SetMaxInputs(1);
    SetVertexShader(kEffectVertexShader);
}

}  // namespace ffglqs
