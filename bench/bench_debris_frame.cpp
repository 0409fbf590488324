// Prints the median time of a 1920 x 1080 plug-in frame with debris beside the same frame
// without: debris on with no piece alive (the per-pixel loop over 96 dead pieces), and
// with all 96 pieces alive and spread over the frame (kept alive by writing them back
// before every frame). Runs the plug-in's own code in this process, to reach the pieces.
//
// usage: bench_debris_frame [FRAMES] [MATERIAL OPTION]
#include "effects/rovu_hatch.h"
#include "ffgl/dispatch.h"
#include "fx/fx_base.h"
#include "headless_gl.h"
#include "median_frame_time.h"
#include "host_frame.h"

#include <GL/glew.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

namespace {

constexpr uint32_t kDebris = 12, kMaterial = 15;

ffgl::Mixed Call(uint32_t code, void* input, ffgl::InstanceID instance) {
    ffgl::Mixed m{};
    m.PointerValue = input;
    return ffgl::PlugMain(code, m, instance);
}

void SetParam(ffgl::InstanceID instance, uint32_t index, float value) {
    ffgl::SetParameter set{index, {}};
    set.newValue.UIntValue = ffgl::FloatBits(value);
    Call(ffgl::kSetParameter, &set, instance);
}

// 96 living pieces of typical sizes, scattered over the frame, in the state's layout.
void WriteLivingPieces(const debris::Pieces& pieces, float sizeMin, float sizeMax) {
    std::mt19937 random(96u);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<float> stages[4];
    for (int i = 0; i < debris::kPieceCount; ++i) {
        const float size = sizeMin + (sizeMax - sizeMin) * unit(random);
        const float piece[4][4] = {{unit(random), 0.05f + 0.9f * unit(random), 0.3f * (unit(random) - 0.5f), 0.0f},
                                   {0.3f + 0.7f * unit(random), 0.0f, unit(random) * 6.0f, 0.0f},
                                   {size, unit(random) * 97.0f, 0.0f, 1.0f},
                                   {-0.5f + 2.0f * unit(random), 0.0f, unit(random), 0.0f}};
        for (int s = 0; s < 4; ++s) stages[s].insert(stages[s].end(), piece[s], piece[s] + 4);
    }
    for (int s = 0; s < 4; ++s) {
        glBindTexture(GL_TEXTURE_2D, pieces.StateTexture(s, pieces.Index()));
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, debris::kPieceCount, 1, GL_RGBA, GL_FLOAT, stages[s].data());
    }
    glBindTexture(GL_TEXTURE_2D, 0);
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(3, std::atoi(argv[1])) : 3;
    const float material = argc > 2 ? static_cast<float>(std::atof(argv[2])) : 2.0f;  // "Fragment"
    HeadlessGLContext context;
    std::string error;
    if (!context.Create(&error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const uint32_t w = 1920, h = 1080;
    HostFramebuffer host;
    InputTexture input;
    if (!host.Create(w, h, &error) || !input.Upload(MakeTestPicture(w, h), 0, 0, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    host.BindAndClear();
    ffgl::Viewport viewport{0, 0, w, h};
    const ffgl::Mixed made = Call(ffgl::kInstantiateGL, &viewport, nullptr);
    if (made.UIntValue == ffgl::kFailure) return 1;
    ffgl::InstanceID instance = made.PointerValue;
    const FXBase* effect = dynamic_cast<FXBase*>(static_cast<CFFGLPlugin*>(instance));
    ffgl::Texture* textures[1] = {input.Describe()};
    ffgl::ProcessOpenGL record{1, textures, host.Fbo()};
    double t = 0.0;
    const auto frame = [&] {
        t += 1.0 / 60.0;
        Call(ffgl::kSetTime, &t, instance);
        Call(ffgl::kProcessOpenGL, &record, instance);
    };

    SetParam(instance, kMaterial, 0.0f);
    const double plainMs = MedianFrameMs(frames, frame, 3);
    SetParam(instance, kMaterial, material);
    SetParam(instance, kDebris, 0.35f);
    const double deadMs = MedianFrameMs(frames, frame, 3);
    const debris::DebrisMaterial& row =
        debris::kDebrisMaterials[debris::MaterialRowFor(debris::RoundedMaterial(material), effect->GetAutoMaterial())];
    const double livingMs = MedianFrameMs(frames, [&] {
        WriteLivingPieces(effect->Debris(), row.mSizeMin, row.mSizeMax);
        frame();
    }, 3);
    const bool tookDebrisPath = effect->LastFrame().mainTarget == FXBase::MainTarget::DebrisTarget;
    Call(ffgl::kDeinstantiateGL, nullptr, instance);

    std::printf("renderer: %s\nmedian of %d frames at %ux%u, each finished with glFinish; Material option %.0f\n\n",
                HeadlessGLContext::RendererText().c_str(), frames, w, h, material);
    std::printf("%-34s %10s %12s\n", "frame", "ms", "vs no debris");
    std::printf("%-34s %10.1f %12.2f\n", "no debris (Material None)", plainMs, 1.0);
    std::printf("%-34s %10.1f %12.2f\n", "debris on, no piece alive", deadMs, deadMs / plainMs);
    std::printf("%-34s %10.1f %12.2f\n", "debris on, 96 pieces alive", livingMs, livingMs / plainMs);
    if (!tookDebrisPath) std::printf("warning: the debris path was not taken\n");
    return 0;
}
