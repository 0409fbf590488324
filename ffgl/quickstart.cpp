/*
 * Builds a plug-in's main program and its variants, then feeds them clocks and parameter values
 * each frame. InitGL completes the fragment texts, starts all builds, waits for them, and looks up
 * uniform locations once everything has succeeded. ProcessOpenGL advances the clocks, sends
 * uniforms to each ready program and leaves the main one current for Update and Render. Parameter
 * values go out only when they changed, which relies on a record of what each program last
 * received. Failed initialisation and DeInitGL share one release path.
 */
#include "ffgl/quickstart.h"

#include <algorithm>
#include <limits>

namespace ffglqs {
namespace {

// Completed texts start with this header because GLSL allows only whitespace and comments before
// #version. Effect code appended after it must therefore not bring its own #version line or
// declare these names again.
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

// Parameters must be registered before InitGL, since their uniforms are written into the text
// here. A kParamStandard parameter named Speed adds "uniform float Speed;", so names must be valid
// GLSL identifiers; types without a GLSL type add nothing.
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

size_t Plugin::AddFragmentShaderVariant(std::string code) {
    variants.push_back(std::make_unique<Variant>());
    variants.back()->code = std::move(code);
    return variants.size() - 1;
}

// An index out of range throws. After a failed compile the old locations stay in place, but
// ProcessOpenGL skips a variant that is not ready and so never uses them.
bool Plugin::RecompileVariantForTesting(size_t i, std::string code) {
    Variant& variant = *variants.at(i);
    variant.code = std::move(code);
    variant.shader.FreeGLResources();
    if (!variant.shader.Compile(vertexShaderCode, CompleteFragmentCode(variant.code))) return false;
    variant.uniforms = FindStandardUniforms(variant.shader);
    return true;
}

uint32_t Plugin::InitGL(const ffgl::Viewport& viewport) {
    const ffglex::ScopedHostState host;
    // Init sees the viewport the frames will start with.
    const ffgl::Viewport previousViewport = currentViewport;
    currentViewport = viewport;
    bool ready = true;
    {
        // Every program is started before any is waited for.
        ffglex::ScopedParallelCompile parallel;
        shader.StartCompile(vertexShaderCode, CompleteFragmentCode(fragmentShaderCode));
        for (auto& variant : variants)
            variant->shader.StartCompile(vertexShaderCode, CompleteFragmentCode(variant->code));
        StartPrograms();
        ready = shader.FinishCompile();
        // FinishCompile stands left of && so that every started build is waited for, even after an
        // earlier one failed. The quad and Init follow only when all programs linked.
        for (auto& variant : variants) ready = variant->shader.FinishCompile() && ready;
        ready = ready && quad.Create() && Init();
    }
    if (!ready) {
        // This calls Clean even when Init never ran, so an effect's Clean must cope with resources
        // that were not created.
        ReleaseGL();
        currentViewport = previousViewport;
        return ffgl::kFailure;
    }
    mainStandardUniforms = FindStandardUniforms(shader);
    for (auto& variant : variants) variant->uniforms = FindStandardUniforms(variant->shader);
    return ffgl::kSuccess;
}

uint32_t Plugin::DeInitGL() {
    const ffglex::ScopedHostState host;
    ReleaseGL();
    return ffgl::kSuccess;
}

void Plugin::ReleaseGL() {
    shader.FreeGLResources();
    for (auto& variant : variants) variant->shader.FreeGLResources();
    quad.Release();
    Clean();
}

Plugin::StandardUniforms Plugin::FindStandardUniforms(ffglex::Shader& program) const {
    StandardUniforms u;
    u.program = &program;
    u.resolution = program.Location("resolution");
    u.time = program.Location("time");
    u.deltaTime = program.Location("deltaTime");
    u.frame = program.Location("frame");
    u.bpm = program.Location("bpm");
    u.phase = program.Location("phase");
    u.parameters.assign(GetNumParams(), -1);
    // NaN equals nothing, not even itself, so the first comparison in SendStandardUniforms always
    // fails and the value is sent.
    u.sent.assign(GetNumParams(), std::numeric_limits<float>::quiet_NaN());
    for (uint32_t i = 0; i < GetNumParams(); ++i)
        if (UniformTypeFor(GetParam(i)->GetType())) u.parameters[i] = program.Location(GetParam(i)->GetName().c_str());
    return u;
}

void Plugin::AdvanceClocks() {
    ++frame;
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - constructedAt;
    const float now = static_cast<float>(elapsed.count());
    // Since time starts at 0, the first deltaTime covers everything since construction: frames at
    // 2.0 s and 2.016 s give 2.0, then 0.016.
    deltaTime = now - time;
    time = now;
}

void Plugin::SendStandardUniforms(StandardUniforms& u) const {
    const auto set1f = [](GLint location, float v) { if (location >= 0) glUniform1f(location, v); };
    if (u.resolution >= 0)
        glUniform2f(u.resolution, static_cast<float>(currentViewport.width), static_cast<float>(currentViewport.height));
    set1f(u.time, time);
    set1f(u.deltaTime, deltaTime);
    if (u.frame >= 0) glUniform1i(u.frame, frame);
    set1f(u.bpm, bpm);
    set1f(u.phase, barPhase);
    // The address of u identifies the writer, so it must stay the same between frames. Variants
    // are held by pointer, which keeps theirs fixed when the vector grows.
    if (u.program && u.program->ClaimUniforms(&u))
        std::fill(u.sent.begin(), u.sent.end(), std::numeric_limits<float>::quiet_NaN());
    for (uint32_t i = 0; i < u.parameters.size(); ++i) {
        const GLint location = u.parameters[i];
        if (location < 0) continue;
        const Param* param = GetParam(i);
        const float value = param->GetValue();
        // With 0.5 sent last frame, another 0.5 is skipped and 0.6 is sent.
        if (value == u.sent[i]) continue;
        u.sent[i] = value;
        if (param->GetType() == ffgl::kParamStandard || param->GetType() == ffgl::kParamOption)
            glUniform1f(location, value);
        else
            glUniform1i(location, value > 0.5f ? 1 : 0);
    }
}

uint32_t Plugin::ProcessOpenGL(const ffgl::ProcessOpenGL& record) {
    const ffglex::ScopedHostState host;
    AdvanceClocks();
    for (auto& variant : variants) {
        if (!variant->shader.IsReady()) continue;
        glUseProgram(variant->shader.GetGLID());
        SendStandardUniforms(variant->uniforms);
    }
    // The main program comes last so that it is the current one when Update and Render run.
    glUseProgram(shader.GetGLID());
    SendStandardUniforms(mainStandardUniforms);
    Update();
    return Render(record, host.Saved());
}

Effect::Effect() {
    SetMinInputs(1);
    SetMaxInputs(1);
    SetVertexShader(kEffectVertexShader);
}

}  // namespace ffglqs
