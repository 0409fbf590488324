// The quick-start layer: an instance owns one main program drawn over a full-screen quad,
// completed from the effect's fragment code with a standard header and one uniform per
// parameter, and fed the standard uniforms and clocks every frame.
//
// Hooks for the effect, in the order they run:
//   StartPrograms()  in InitGL, right after the main programs were started: the effect
//                    starts building its own, so that all are compiled side by side
//   Init()    end of InitGL, after the main program and the quad exist
//   Update()  every frame, after the clocks and uniforms, before Render
//   Render()  every frame, with the main program current and the host's state as saved
//   Clean()   from DeInitGL, also after a failed InitGL
// InitGL, ProcessOpenGL and DeInitGL each save the host's GL state when they begin and
// hand it back when they end (host_state.h).
#pragma once

#include "ffgl/fullscreen_quad.h"
#include "ffgl/host_state.h"
#include "ffgl/plugin.h"
#include "ffgl/shader.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace ffglqs {

class Plugin : public CFFGLPlugin {
public:
    uint32_t InitGL(const ffgl::Viewport& viewport) final;
    uint32_t DeInitGL() final;
    uint32_t ProcessOpenGL(const ffgl::ProcessOpenGL& record) final;

    // Header + parameter uniforms + code: the text the main program is compiled from.
    std::string CompleteFragmentCode(const std::string& code) const;

    const std::string& GetFragmentShaderCode() const { return fragmentShaderCode; }
    const std::string& GetVertexShaderCode() const { return vertexShaderCode; }
    int GetFrame() const { return frame; }

    // The standard uniforms (resolution, time, deltaTime, frame, bpm, phase) and one per
    // parameter, as a program completed by CompleteFragmentCode declares them; looked up
    // once after it linked. -1 for what the program does not use.
    struct StandardUniforms {
        GLint resolution = -1, time = -1, deltaTime = -1, frame = -1, bpm = -1, phase = -1;
        std::vector<GLint> parameters;  // by parameter index
        // What each parameter uniform holds now: a program keeps its uniforms between
        // frames, so only values that changed are sent again. NaN until first sent, and
        // again whenever another user of the shared program set its uniforms.
        std::vector<float> sent;
        ffglex::Shader* program = nullptr;
    };
    StandardUniforms FindStandardUniforms(ffglex::Shader& program) const;
    // Sets them on the current program from this frame's clocks and parameter values.
    void SendStandardUniforms(StandardUniforms& uniforms) const;
    float GetTime() const { return time; }
    float GetDeltaTime() const { return deltaTime; }

protected:
    Plugin();

    virtual void StartPrograms() {}
    virtual bool Init() { return true; }
    virtual void Update() {}
    virtual uint32_t Render(const ffgl::ProcessOpenGL& record, const ffglex::HostState& host) = 0;
    virtual void Clean() {}

    // Frame counter + 1, then program time from the wall clock since construction.
    virtual void AdvanceClocks();

    void SetFragmentShader(std::string code) { fragmentShaderCode = std::move(code); }
    // Further main programs, completed and compiled with the first: an effect may draw a
    // frame with any of them. Each receives the same standard and parameter uniforms every
    // frame. Answers the variant's index for VariantShader.
    size_t AddFragmentShaderVariant(std::string code);
    // Test and benchmark seam: variant i compiled again from other code (programs cut down
    // step by step, reference formulas). False when it does not compile; the variant is
    // then not ready.
    bool RecompileVariantForTesting(size_t i, std::string code);
    ffglex::Shader& VariantShader(size_t i) { return variants[i]->shader; }
    const ffglex::Shader& VariantShader(size_t i) const { return variants[i]->shader; }
    void SetVertexShader(std::string code) { vertexShaderCode = std::move(code); }

    ffglex::Shader shader;  // the main program
    ffglex::FullscreenQuad quad;
    int frame = 0;
    float time = 0.0f;
    float deltaTime = 0.0f;

private:
    // DeInitGL's work, without saving the host's state again.
    void ReleaseGL();

    std::string vertexShaderCode;
    std::string fragmentShaderCode;
    std::chrono::steady_clock::time_point constructedAt;

    StandardUniforms mainStandardUniforms;
    struct Variant {
        std::string code;
        ffglex::Shader shader;
        StandardUniforms uniforms;
    };
    std::vector<std::unique_ptr<Variant>> variants;
};

// The effect flavour: one input, drawn with a vertex stage that maps the quad's 0..1 uv
// onto the visible part of the input texture (i_uv = vUV * maxUV).
class Effect : public Plugin {
protected:
    Effect();
};

}  // namespace ffglqs
