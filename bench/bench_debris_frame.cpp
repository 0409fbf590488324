// Prints what debris costs in a plug-in frame: the median time of a frame with debris
// beside the same frame without, at 1280 x 720, 1920 x 1080 and 3840 x 2160, "before"
// (every pixel visiting all 96 pieces, the drawing kept as the tests' reference), "every
// pixel" (every pixel of the viewport visiting the pieces of its screen tile's list, as
// the drawing was before the tiles got a quad each), "tiled" (the tiles with an empty
// list get the picture alone, the others points over the quarters their pieces meet, or
// quads where the viewport cuts them, whose pixels visit their list) and "layered" (each
// piece a blended quad of its own into layer accumulations, composed over the listed
// tiles):
// with no piece alive, with 20 living pieces of the material's typical size
// and with all 96 alive and spread over the frame (kept alive by writing them back before
// every frame). The tiled and layered drawings' ratios also come as the median of pairs
// of frames timed back to back ("paired"), which a machine of drifting speed disturbs far
// less.
// Then every material with 20 pieces, the screen tile sizes tried, and the
// time the debris programs take to build. Runs the plug-in's own code in this process, to
// reach the pieces.
//
// usage: bench_debris_frame [FRAMES] [BEFORE] [CLOCK] [SIZE] [ALIVE]
//   FRAMES  frames per median (default 3) for the tiled drawings and the frames without
//           debris
//   BEFORE  which sizes also time the all-pieces drawing: "small" (default, 1280 x 720
//           only: on software GL it costs tens of seconds a frame beyond that), "all",
//           or "none". Those cells time one frame after one warm-up frame.
//   CLOCK   "wall" (default) or "processor": the process's processor time (software GL's
//           threads included), which other work on a shared machine disturbs far less.
//   SIZE    "all" (default), or one of the three sizes (e.g. 3840x2160): that size's
//           table only, without the material and tile-size tables.
//   ALIVE   "all" (default), or one of 0, 20 and 96: that row of the size tables only.
#include "debris/test_seams.h"
#include "effects/rovu_hatch.h"
#include "ffgl/dispatch.h"
#include "fx/fx_base.h"
#include "hostkit/headless_gl.h"
#include "hostkit/host_frame.h"
#include "median_frame_time.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kDebris = 12, kMaterial = 15;
constexpr float kFragment = 2.0f;  // Material option of the first table row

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

// `living` pieces of typical sizes scattered over the frame, the rest dead, in the
// state's layout; the same scatter every time.
void WriteLivingPieces(const debris::Pieces& pieces, int living, float sizeMin, float sizeMax) {
    std::mt19937 random(96u);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<float> stages[4];
    for (int i = 0; i < debris::kPieceCount; ++i) {
        const float size = sizeMin + (sizeMax - sizeMin) * unit(random);
        const float life = i < living ? 0.3f + 0.7f * unit(random) : 0.0f;
        const float piece[4][4] = {{unit(random), 0.05f + 0.9f * unit(random), 0.3f * (unit(random) - 0.5f), 0.0f},
                                   {life, 0.0f, unit(random) * 6.0f, 0.0f},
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

// One plug-in instance drawing into a host framebuffer of one size.
class Stage {
public:
    bool Open(uint32_t width, uint32_t height, std::string* error) {
        w = width;
        h = height;
        if (!host.Create(w, h, error) || !input.Upload(MakeTestPicture(w, h), 0, 0, error)) return false;
        host.BindAndClear();
        ffgl::Viewport viewport{0, 0, w, h};
        const ffgl::Mixed made = Call(ffgl::kInstantiateGL, &viewport, nullptr);
        if (made.UIntValue == ffgl::kFailure) return false;
        instance = made.PointerValue;
        effect = dynamic_cast<FXBase*>(static_cast<CFFGLPlugin*>(instance));
        textures[0] = input.Describe();
        record = ffgl::ProcessOpenGL{1, textures, host.Fbo()};
        return true;
    }
    ~Stage() {
        if (instance) Call(ffgl::kDeinstantiateGL, nullptr, instance);
    }
    void Frame() {
        t += 1.0 / 60.0;
        Call(ffgl::kSetTime, &t, instance);
        Call(ffgl::kProcessOpenGL, &record, instance);
    }
    double PlainMs(int frames) {
        SetParam(instance, kMaterial, 0.0f);
        return MedianFrameMs(frames, [&] { Frame(); }, 3, clock);
    }
    // A debris frame with `living` pieces of the material, drawn the given way.
    double DebrisMs(float material, int living, debris::testing::Drawing drawing, int frames, int warmUp) {
        SetParam(instance, kMaterial, material);
        SetParam(instance, kDebris, 0.35f);
        Frame();  // the pieces exist from the first debris frame on
        const debris::DebrisMaterial& row =
            debris::kDebrisMaterials[debris::MaterialRowFor(debris::RoundedMaterial(material), effect->GetAutoMaterial())];
        debris::testing::drawing = drawing;
        const double ms = MedianFrameMs(frames, [&] {
            WriteLivingPieces(effect->Debris(), living, row.mSizeMin, row.mSizeMax);
            Frame();
        }, warmUp, clock);
        debris::testing::drawing = debris::testing::Drawing::kTiled;
        if (effect->LastFrame().mainTarget != FXBase::MainTarget::DebrisTarget) debrisPathMissed = true;
        return ms;
    }
    // The shipped drawing's cost as the median ratio of pairs timed back to back: a frame
    // without debris, then one with, each after an untimed frame of its own kind. A
    // machine whose speed drifts between the table's cells moves both halves of a pair
    // alike, so this ratio holds still where the others wander.
    double PairedRatio(float material, int living, debris::testing::Drawing drawing, int pairs) {
        const debris::DebrisMaterial& row =
            debris::kDebrisMaterials[debris::MaterialRowFor(debris::RoundedMaterial(material), effect->GetAutoMaterial())];
        std::vector<double> ratios;
        for (int i = 0; i < pairs; ++i) {
            SetParam(instance, kMaterial, 0.0f);
            const double plain = MedianFrameMs(1, [&] { Frame(); }, 1, clock);
            SetParam(instance, kMaterial, material);
            SetParam(instance, kDebris, 0.35f);
            debris::testing::drawing = drawing;
            const double with = MedianFrameMs(1, [&] {
                WriteLivingPieces(effect->Debris(), living, row.mSizeMin, row.mSizeMax);
                Frame();
            }, 1, clock);
            debris::testing::drawing = debris::testing::Drawing::kTiled;
            ratios.push_back(with / plain);
        }
        std::sort(ratios.begin(), ratios.end());
        return ratios[ratios.size() / 2];
    }
    const FXBase* Effect() const { return effect; }

    uint32_t w = 0, h = 0;
    bool debrisPathMissed = false;
    FrameClock clock = FrameClock::kWall;

private:
    HostFramebuffer host;
    InputTexture input;
    ffgl::InstanceID instance = nullptr;
    FXBase* effect = nullptr;
    ffgl::Texture* textures[1] = {nullptr};
    ffgl::ProcessOpenGL record{};
    double t = 0.0;
};

void PrintCell(double ms, double plainMs) {
    if (std::isnan(ms)) std::printf(" %10s %7s", "-", "-");
    else std::printf(" %10.1f %7.2f", ms, ms / plainMs);
}

void PrintHeader(const char* second, bool paired = false) {
    std::printf("%-11s %-22s %10s %7s %10s %7s %10s %7s %10s %7s %7s%s\n", "size", second, "before ms", "ratio",
                "every px", "ratio", "tiled ms", "ratio", "layered ms", "ratio", "gain",
                paired ? "  paired tiled, layered" : "");
}

using debris::testing::Drawing;

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const std::string before = argc > 2 ? argv[2] : "small";
    const FrameClock clock = argc > 3 && std::string(argv[3]) == "processor" ? FrameClock::kProcessor : FrameClock::kWall;
    const std::string only = argc > 4 && std::string(argv[4]) != "all" ? argv[4] : "";
    const int onlyAlive = argc > 5 && std::string(argv[5]) != "all" ? std::atoi(argv[5]) : -1;
    HeadlessGLContext context;
    std::string error;
    if (!context.Create(&error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::printf("renderer: %s\n", HeadlessGLContext::RendererText().c_str());
    std::printf("median of %d frames, each finished with glFinish, after 3 warm-up frames; the all-pieces\n"
                "drawing (\"before\") times 1 frame after 1 warm-up frame, at %s\n",
                frames, before == "all" ? "every size" : before == "none" ? "no size" : "1280x720 only");
    std::printf("%s ms, and the ratio to the same frame without debris (Material None); Material Fragment;\n"
                "gain: tiled / layered; paired: with debris / without, the median of %d pairs of frames timed\n"
                "back to back\n\n",
                clock == FrameClock::kProcessor ? "processor" : "wall", frames);
    PrintHeader("pieces", true);

    bool missed = false;
    const uint32_t sizes[][2] = {{1280, 720}, {1920, 1080}, {3840, 2160}};
    const struct {
        const char* name;
        int living;
    } scenarios[] = {{"none alive", 0}, {"20 alive", 20}, {"96 alive", 96}};
    for (const auto& size : sizes) {
        const std::string label = std::to_string(size[0]) + "x" + std::to_string(size[1]);
        if (!only.empty() && only != label) continue;
        Stage stage;
        stage.clock = clock;
        if (!stage.Open(size[0], size[1], &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        const bool timeBefore = before == "all" || (before == "small" && size[0] == 1280);
        const double plainMs = stage.PlainMs(frames);
        std::printf("%-11s %-22s %10.1f %7.2f %10.1f %7.2f %10.1f %7.2f %10.1f %7.2f\n", label.c_str(), "no debris",
                    plainMs, 1.0, plainMs, 1.0, plainMs, 1.0, plainMs, 1.0);
        for (const auto& scenario : scenarios) {
            if (onlyAlive >= 0 && scenario.living != onlyAlive) continue;
            const double tiledMs = stage.DebrisMs(kFragment, scenario.living, Drawing::kTiled, frames, 3);
            const double layeredMs = stage.DebrisMs(kFragment, scenario.living, Drawing::kLayered, frames, 3);
            const double everyMs = stage.DebrisMs(kFragment, scenario.living, Drawing::kTiledEveryPixel, frames, 3);
            const double beforeMs = timeBefore ? stage.DebrisMs(kFragment, scenario.living, Drawing::kAllPieces, 1, 1) : NAN;
            std::printf("%-11s %-22s", label.c_str(), scenario.name);
            PrintCell(beforeMs, plainMs);
            PrintCell(everyMs, plainMs);
            PrintCell(tiledMs, plainMs);
            PrintCell(layeredMs, plainMs);
            const double pairedTiled = stage.PairedRatio(kFragment, scenario.living, Drawing::kTiled, frames);
            const double pairedLayered = stage.PairedRatio(kFragment, scenario.living, Drawing::kLayered, frames);
            std::printf(" %6.1fx %7.2f %7.2f\n", tiledMs / layeredMs, pairedTiled, pairedLayered);
        }
        std::fflush(stdout);
        missed = missed || stage.debrisPathMissed;
    }

    // Every material, 20 living pieces of its own sizes, at 1920 x 1080.
    if (only.empty()) {
        Stage stage;
        stage.clock = clock;
        if (!stage.Open(1920, 1080, &error)) return 1;
        const double plainMs = stage.PlainMs(frames);
        std::printf("\nevery material at 1920x1080, 20 alive; no debris %.1f ms; debris programs built at\n"
                    "instantiation in %.1f ms (simulation, atlas, tile list, the empty tiles' picture and %d tiled\n"
                    "drawing programs; each drawn once there too, where software GL compiles it to machine code)\n",
                    plainMs, stage.Effect()->Debris().ProgramBuildMs(), debris::kFixedShapeCount);
        PrintHeader("material row (shape)");
        for (int row = 0; row < debris::kDebrisMaterialCount; ++row) {
            const float option = kFragment + static_cast<float>(row);
            const double tiledMs = stage.DebrisMs(option, 20, Drawing::kTiled, frames, 3);
            const double layeredMs = stage.DebrisMs(option, 20, Drawing::kLayered, frames, 3);
            const double everyMs = stage.DebrisMs(option, 20, Drawing::kTiledEveryPixel, frames, 3);
            const double beforeMs = before == "all" ? stage.DebrisMs(option, 20, Drawing::kAllPieces, 1, 1) : NAN;
            std::printf("%-11s %-22s", "1920x1080",
                        ("row " + std::to_string(row) + " (" + std::to_string(debris::kDebrisMaterials[row].mShape) + ")").c_str());
            PrintCell(beforeMs, plainMs);
            PrintCell(everyMs, plainMs);
            PrintCell(tiledMs, plainMs);
            PrintCell(layeredMs, plainMs);
            std::printf(" %6.1fx\n", tiledMs / layeredMs);
        }
        std::fflush(stdout);

        // The screen tile size: 8, 16 (the default) and 32 pixels.
        std::printf("\nscreen tile size at 1920x1080, Fragment, tiled ms (ratio)\n%-8s %16s %16s %16s\n", "tile",
                    "none alive", "20 alive", "96 alive");
        for (int shift = 3; shift <= 5; ++shift) {
            debris::testing::tileShift = shift;
            std::printf("%-8d", 1 << shift);
            for (const auto& scenario : scenarios) {
                const double ms = stage.DebrisMs(kFragment, scenario.living, Drawing::kTiled, frames, 3);
                std::printf(" %9.1f (%4.2f)", ms, ms / plainMs);
            }
            std::printf("\n");
            std::fflush(stdout);
        }
        debris::testing::tileShift = 0;
        missed = missed || stage.debrisPathMissed;
    }
    if (missed) std::printf("warning: the debris path was not taken\n");
    return 0;
}
