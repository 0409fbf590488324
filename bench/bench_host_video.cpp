// Prints what the offline host adds to each frame of a video render at 1280x720 — decode
// (with the conversion to RGBA), upload, read-back and encode (H.264 MP4 and FFV1 MKV) —
// beside the plug-in's own frame time at Mix 0 and at its defaults, so that a user knows
// how much of a render's time is the host's. Medians over the frames, in milliseconds.
//
// usage: bench_host_video [FRAMES]
#include "hostkit/headless_gl.h"
#include "hostkit/host_frame.h"
#include "hostkit/plugin_library.h"
#include "media/video_reader.h"
#include "media/video_writer.h"

#include <GL/glew.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

// Every buffer, clip and viewport here uses this one size, so the per-frame figures can be added
// together.
constexpr uint32_t kWidth = 1280, kHeight = 720;

// Takes its own copy, so sorting leaves the caller's samples in frame order. With an even count it
// picks the upper of the two middle values: 30 samples give index 15, the 16th smallest. No
// samples give 0.
double Median(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    return ms.empty() ? 0.0 : ms[ms.size() / 2];
}

// The steady clock never steps back, so the difference of two calls is a valid duration in
// milliseconds; a single value means nothing by itself.
double Now() { return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// A picture that changes every frame, so that the encoders cannot coast: the test
// picture scrolled sideways.
Image MovingPicture(const Image& base, uint32_t frame) {
    Image moved = base;
    // Each frame scrolls 16 pixels further and wraps at the width: frame 3 shifts by 48, and at
    // 1280 across frame 80 is back at 0. The width must not be zero.
    const uint32_t shift = (frame * 16u) % base.width;
    for (uint32_t y = 0; y < base.height; ++y)
        for (uint32_t x = 0; x < base.width; ++x)
            for (int k = 0; k < 4; ++k)
                moved.pixels[(size_t{y} * base.width + x) * 4 + k] =
                    base.pixels[(size_t{y} * base.width + (x + shift) % base.width) * 4 + k];
    return moved;
}

// Looks the index up by exact name, first match winning, so the settings below need no fixed
// numbers. An unknown name ends the whole program with status 1, so callers get a valid index or
// never return.
uint32_t ParameterIndex(const PluginLibrary& plugin, const std::string& name) {
    for (uint32_t i = 0; i < plugin.GetNumParameters(); ++i)
        if (plugin.GetParameterName(i) == name) return i;
    std::fprintf(stderr, "no parameter %s\n", name.c_str());
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    // Text that is not a number reads as 0 and is raised to 5, so the medians and the division of
    // the flush time have frames to work on.
    const int frames = argc > 1 ? std::max(5, std::atoi(argv[1])) : 30;
    HeadlessGLContext context;
    PluginLibrary plugin;
    std::string error;
    if (!context.Create(&error) || !plugin.Load(QELI_PLUGIN_PATH, &error) || !plugin.Initialise()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const std::string dir = (std::filesystem::temp_directory_path() / "qeli_bench_host_video").string();
    std::filesystem::create_directories(dir);

    // The source clip, and the encode figures while making it.
    const Image base = MakeTestPicture(kWidth, kHeight);
    std::vector<Image> pictures;
    // All frames are made before any clock starts, which keeps the scrolling out of the encode and
    // upload times. The price is memory: each holds 1280 x 720 x 4 = 3,686,400 channel values.
    for (int i = 0; i < frames; ++i) pictures.push_back(MovingPicture(base, static_cast<uint32_t>(i)));
    std::vector<double> encodeMp4, encodeMkv;
    for (const char* name : {"clip.mp4", "clip.mkv"}) {
        VideoWriter writer;
        if (!writer.Open(dir + "/" + name, kWidth, kHeight, Rational{1, 30}, Rational{30, 1}, &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        // A reference, so the samples land in the vector that the totals read later.
        std::vector<double>& ms = std::string(name) == "clip.mp4" ? encodeMp4 : encodeMkv;
        for (int i = 0; i < frames; ++i) {
            const double start = Now();
            writer.WriteFrame(pictures[static_cast<size_t>(i)], i, &error);
            ms.push_back(Now() - start);
        }
        const double start = Now();
        if (!writer.Finish(&error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        // Frames the encoder held back are flushed here: spread over the frames.
        const double flush = (Now() - start) / frames;
        // A constant added to every sample moves the median by the same amount: a 60 ms flush over
        // 30 frames adds 2 ms to each.
        for (double& m : ms) m += flush;
    }

    std::vector<double> decode;
    {
        // The inner block ends the reader's life before the GL measurements start.
        VideoReader reader;
        if (!reader.Open(dir + "/clip.mp4", &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        VideoFrame frame;
        for (;;) {
            const double start = Now();
            // Any result but a frame ends the loop before its time is stored, so the closing call
            // at the end of the clip does not count as a decoded frame.
            if (reader.Read(&frame, &error) != VideoReader::Result::kFrame) break;
            decode.push_back(Now() - start);
        }
    }

    HostFramebuffer target;
    InputTexture input;
    if (!target.Create(kWidth, kHeight, &error)) return 1;
    std::vector<double> upload, readBack;
    for (int i = 0; i < frames; ++i) {
        // Drains work left from the previous round, so that it is not charged to this upload; the
        // second glFinish makes the figure cover the completed transfer.
        glFinish();
        double start = Now();
        input.Upload(pictures[static_cast<size_t>(i)], 0, 0, &error);
        glFinish();
        upload.push_back(Now() - start);
        start = Now();
        const Image back = target.ReadBack();
        readBack.push_back(Now() - start);
    }

    // Each call times a fresh instance, so settings from one run cannot reach the next. It draws
    // from the picture the upload loop left in the input texture, so that loop has to run first.
    const auto pluginMs = [&](const std::vector<std::pair<std::string, float>>& settings) {
        target.BindAndClear();
        ffgl::InstanceID instance = plugin.InstantiateGL(ffgl::Viewport{0, 0, kWidth, kHeight});
        if (!instance) std::exit(1);
        for (const auto& s : settings) plugin.SetParameter(instance, ParameterIndex(plugin, s.first), s.second);
        ffgl::Texture* textures[1] = {input.Describe()};
        const ffgl::ProcessOpenGL record{1, textures, target.Fbo()};
        std::vector<double> ms;
        // Five extra rounds warm up, leaving exactly as many samples as frames; the first one kept
        // is at time 5/30 s.
        for (int i = 0; i < frames + 5; ++i) {
            plugin.SetTime(instance, i / 30.0);
            const double start = Now();
            plugin.ProcessOpenGL(instance, record);
            glFinish();
            if (i >= 5) ms.push_back(Now() - start);  // the first frames build programs and targets
        }
        plugin.DeinstantiateGL(instance);
        return Median(ms);
    };
    const double mixZero = pluginMs({{"Mix", 0.0f}, {"Inertia", 0.0f}});
    // An empty list sets nothing, so the instance keeps the values it starts with.
    const double defaults = pluginMs({});
    plugin.Deinitialise();

    // A sum of medians, one for each stage, since the stages were timed in separate loops.
    const double hostMp4 = Median(decode) + Median(upload) + Median(readBack) + Median(encodeMp4);
    // Uses the same decode figure as the MP4 total, because only the MP4 clip is read back; the
    // two totals differ by their encoder alone.
    const double hostMkv = Median(decode) + Median(upload) + Median(readBack) + Median(encodeMkv);
    std::printf("renderer: %s\n", HeadlessGLContext::RendererText().c_str());
    std::printf("%ux%u, median of %d frames, ms per frame\n\n", kWidth, kHeight, frames);
    std::printf("host, per frame of a video render\n");
    std::printf("  %-34s %8.2f\n", "decode H.264 + convert to RGBA", Median(decode));
    std::printf("  %-34s %8.2f\n", "upload (with glFinish)", Median(upload));
    std::printf("  %-34s %8.2f\n", "read-back", Median(readBack));
    std::printf("  %-34s %8.2f\n", "encode H.264 (MP4)", Median(encodeMp4));
    std::printf("  %-34s %8.2f\n", "encode FFV1 (MKV)", Median(encodeMkv));
    std::printf("  %-34s %8.2f\n", "host total, MP4 out", hostMp4);
    std::printf("  %-34s %8.2f\n", "host total, MKV out", hostMkv);
    std::printf("plug-in, process OpenGL with glFinish\n");
    std::printf("  %-34s %8.2f\n", "Mix 0 (Inertia 0)", mixZero);
    std::printf("  %-34s %8.2f\n", "defaults", defaults);
    // With 20 ms for the host and 30 ms for the plug-in this prints 40%.
    std::printf("host share of an MP4 render at defaults: %.0f%%\n", 100.0 * hostMp4 / (hostMp4 + defaults));
    std::filesystem::remove_all(dir);
    return 0;
}
