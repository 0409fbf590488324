// Where the default frame's main program spends its time: the plug-in's frame at its
// defaults, drawn with the main program cut down one step at a time (each step keeps the
// ones before), beside the same frame with the full default program. The cuts change the
// picture; they only say what each piece costs. Steps:
//   reveal     the motion reveal's block compiled out (at the defaults its branch is off)
//   inertia    the inertia shift compiled out (its nine taps of physField)
//   input once the effect's second read of the input (finish) replaced by a constant
//   raw maths  the guarded maths replaced by the built-ins
// Each row alternates with the uncut program in the same process, medians of both.
//
// usage: bench_main_program_cuts [FRAMES] [WIDTH HEIGHT]   (default 9 frames, 1920 1080)
#include "effects/hatch_shader.h"
#include "ffgl/dispatch.h"
#include "fx/fx_base.h"
#include "hostkit/headless_gl.h"
#include "hostkit/host_frame.h"
#include "median_frame_time.h"
#include "shaders/effect_assembly.h"
#include "shaders/safe_math.h"

#include <GL/glew.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

ffgl::Mixed Call(uint32_t code, void* input, ffgl::InstanceID instance) {
    ffgl::Mixed m{};
    m.PointerValue = input;
    return ffgl::PlugMain(code, m, instance);
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(3, std::atoi(argv[1])) : 9;
    const uint32_t w = argc > 3 ? static_cast<uint32_t>(std::atoi(argv[2])) : 1920u;
    const uint32_t h = argc > 3 ? static_cast<uint32_t>(std::atoi(argv[3])) : 1080u;
    HeadlessGLContext context;
    std::string error;
    HostFramebuffer host;
    InputTexture input;
    if (!context.Create(&error) || !host.Create(w, h, &error) || !input.Upload(MakeTestPicture(w, h), 0, 0, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    host.BindAndClear();
    ffgl::Viewport viewport{0, 0, w, h};
    const ffgl::Mixed made = Call(ffgl::kInstantiateGL, &viewport, nullptr);
    if (made.UIntValue == ffgl::kFailure) return 1;
    ffgl::InstanceID instance = made.PointerValue;
    FXBase* effect = dynamic_cast<FXBase*>(static_cast<CFFGLPlugin*>(instance));
    ffgl::Texture* textures[1] = {input.Describe()};
    ffgl::ProcessOpenGL record{1, textures, host.Fbo()};
    double t = 0.0;
    const auto frame = [&] {
        t += 1.0 / 60.0;
        Call(ffgl::kSetTime, &t, instance);
        Call(ffgl::kProcessOpenGL, &record, instance);
    };

    // The default frame's program (lean, nine taps) as the assembly makes it.
    shaders::AssemblyFlags flags;
    flags.genericInertia = effect->GenericInertia();
    flags.make3D = effect->Make3D();
    flags.revealEnabled = effect->RevealEnabled();
    const std::string uncut = shaders::AssembleEffectShaders(effects::kHatchFS, flags).leanTapsText;
    struct Step {
        const char* name;
        std::string text;
    };
    std::vector<Step> steps;
    std::string text = uncut;
    ReplaceAll(text, "#define FX_MOTION_REVEAL 1", "#define FX_MOTION_REVEAL 0");
    steps.push_back({"- reveal block", text});
    ReplaceAll(text, "#define FX_INERTIA_TAPS 1", "#define FX_NO_INERTIA 1");
    steps.push_back({"- inertia taps", text});
    ReplaceAll(text, "vec4 o = srcPM( uv );", "vec4 o = vec4( 0.5 );");
    steps.push_back({"- second input read", text});
    const size_t safe = text.find(shaders::kSafeMath);
    if (safe != std::string::npos) text.erase(safe, std::string(shaders::kSafeMath).size());
    for (const char* name : {"Smoothstep", "Normalize", "Sqrt", "Pow", "Atan", "Log2", "Log"}) {
        std::string lower = name;
        lower[0] = static_cast<char>(lower[0] - 'A' + 'a');
        ReplaceAll(text, std::string("fx") + name + "(", lower + "(");
        ReplaceAll(text, std::string("fx") + name + " (", lower + " (");
    }
    steps.push_back({"- guarded maths", text});

    std::printf("renderer: %s\nframe at %ux%u, defaults; median of %d frames each, finished with glFinish\n\n",
                HeadlessGLContext::RendererText().c_str(), w, h, frames);
    std::printf("%-24s %12s %12s %12s\n", "main program cut", "frame ms", "uncut ms", "saved ms");
    const auto use = [&](const std::string& program) {
        return effect->ReplaceMainProgramForTesting(FXBase::MainProgram::LeanTaps, program);
    };
    for (const Step& step : steps) {
        if (!use(uncut)) return 1;
        const double uncutMs = MedianFrameMs(frames, frame, 2);
        if (effect->LastFrame().mainProgram != FXBase::MainProgram::LeanTaps) return 1;
        if (!use(step.text)) {
            std::fprintf(stderr, "%s: does not compile\n", step.name);
            return 1;
        }
        const double cutMs = MedianFrameMs(frames, frame, 2);
        std::printf("%-24s %12.2f %12.2f %12.2f\n", step.name, cutMs, uncutMs, uncutMs - cutMs);
    }
    Call(ffgl::kDeinstantiateGL, nullptr, instance);
    return 0;
}
