// Prints how evenly the plug-in's frames come when a VJ changes something on stage, as a
// host sees it: the library loaded like a host loads it, a subject crossing the frame
// back and forth, every frame finished with glFinish and timed on the wall clock.
//
// First, in a new GL context per size: how long the first instance takes to be made and
// to draw its first frame, beside its median frame; then the same for a second instance
// made while the first lives (its programs are the first one's).
//
// Then, per size, every switch a VJ makes from the defaults: every option of every
// option parameter, Studio_3D and Volume_3D 0 -> 1, Inertia 1 -> 0 and 1 -> 2, and the
// host resizing the layer. Each switch: BEFORE frames at the defaults, then the switch,
// then WINDOW frames, then STEADY more. Two medians: "before" (the old setting) and
// "steady" (the frames after the window, once the new setting has settled); the worst
// frame of the window is compared with the larger of the two: a feature that simply
// costs more is no stall, and neither is the old setting's cost while it fades (debris
// pieces live on for a while after their material is switched off). After each switch
// the setting goes back to its default. Each frame is also timed in processor time (all
// the process's threads, software GL's included), which a machine shared with other work
// disturbs far less than the wall clock: the last columns give the same comparison in it.
//
// usage: bench_frame_pacing [PLUGIN] [BEFORE WINDOW STEADY] [SIZES] [SWITCH]
//   PLUGIN  the library to load ("-": the one built with this benchmark)
//   BEFORE WINDOW STEADY  frames (default 10 25 15)
//   SIZES   "both" (default: 640x360 and 1920x1080), "small" (640x360 only) or "large"
//           (1920x1080 only)
//   SWITCH  only the switches whose name contains this text
#include "hostkit/headless_gl.h"
#include "hostkit/host_frame.h"
#include "media/image_io.h"
#include "media/moving_subject.h"
#include "hostkit/plugin_library.h"

#include <GL/glew.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Processor milliseconds the whole process has used.
double ProcessorMs() { return 1000.0 * static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

double Median(std::vector<double> ms) {
    if (ms.empty()) return NAN;
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

constexpr uint32_t kVolume3D = 5, kMotionMode = 7, kStudio3D = 11, kMaterial = 15, kInertia = 17, kScope = 18,
                   kMaskSource = 19, kRenderScale = 21;

// A textured disc with a soft outline, over transparency: the subject.
Image Disc(uint32_t side) {
    Image disc;
    disc.width = disc.height = side;
    disc.pixels.resize(size_t{side} * side * 4);
    const float r = static_cast<float>(side) * 0.5f;
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            uint8_t* p = &disc.pixels[(size_t{y} * side + x) * 4];
            const float d = std::hypot(static_cast<float>(x) + 0.5f - r, static_cast<float>(y) + 0.5f - r) / r;
            p[0] = static_cast<uint8_t>(120 + 100 * (((x * 8 / side) + (y * 8 / side)) & 1));
            p[1] = static_cast<uint8_t>(60 + (150 * x) / side);
            p[2] = static_cast<uint8_t>(200 - (150 * y) / side);
            p[3] = static_cast<uint8_t>(std::clamp((1.0f - d) * 12.0f, 0.0f, 1.0f) * 255.0f);
        }
    return disc;
}

// The subject crossing a picture and back, a few frames of it, uploaded once.
class Clip {
public:
    bool Make(uint32_t w, uint32_t h, std::string* error) {
        const Image background = MakeTestPicture(w, h);
        const Image subject = Disc(std::max(16u, h / 2));
        SubjectPath path;
        path.startTime = 0.0;
        path.stopTime = 1.0;
        path.fromX = 0.2f;
        path.toX = 0.8f;
        for (int i = 0; i < kFrames; ++i) {
            const double along = i < kFrames / 2 ? i / (kFrames / 2.0) : (kFrames - i) / (kFrames / 2.0);
            frames.push_back(std::make_unique<InputTexture>());
            if (!frames.back()->Upload(MovingSubjectFrame(subject, background, path, along, w, h), 0, 0, error))
                return false;
        }
        return true;
    }
    ffgl::Texture* Next() { return frames[next++ % frames.size()]->Describe(); }

private:
    static constexpr int kFrames = 12;
    std::vector<std::unique_ptr<InputTexture>> frames;
    size_t next = 0;
};

// One instance drawing into a host framebuffer, frame after frame.
class Layer {
public:
    Layer(const PluginLibrary& library, HostFramebuffer& hostFramebuffer, Clip& clipFrames)
        : plugin(library), host(&hostFramebuffer), clip(clipFrames) {}
    ~Layer() {
        if (instance) plugin.DeinstantiateGL(instance);
    }
    // Wall milliseconds of the instantiation; its processor milliseconds in `cpu`.
    double Instantiate(double* cpu) {
        host->BindAndClear();
        const double cpuStart = ProcessorMs();
        const auto start = Clock::now();
        instance = plugin.InstantiateGL(ffgl::Viewport{0, 0, host->Width(), host->Height()});
        glFinish();
        *cpu = ProcessorMs() - cpuStart;
        return MsSince(start);
    }
    bool Exists() const { return instance != nullptr; }
    // Wall milliseconds of one frame, finished; its processor milliseconds in `cpu`.
    double Frame(double* cpu = nullptr) {
        t += 1.0 / 60.0;
        plugin.SetTime(instance, t);
        ffgl::Texture* inputs[1] = {clip.Next()};
        const ffgl::ProcessOpenGL record{1, inputs, host->Fbo()};
        host->BindAndClear();
        glFinish();
        const double cpuStart = ProcessorMs();
        const auto start = Clock::now();
        if (!plugin.ProcessOpenGL(instance, record)) failed = true;
        glFinish();
        const double ms = MsSince(start);
        if (cpu) *cpu = ProcessorMs() - cpuStart;
        return ms;
    }
    std::vector<double> Frames(int n, std::vector<double>* cpu = nullptr) {
        std::vector<double> ms;
        for (int i = 0; i < n; ++i) {
            double c = 0.0;
            ms.push_back(Frame(&c));
            if (cpu) cpu->push_back(c);
        }
        return ms;
    }
    void Set(uint32_t index, float value) { plugin.SetParameter(instance, index, value); }
    // The host hands the layer a framebuffer of another size.
    void Resize(HostFramebuffer& to) {
        host = &to;
        host->BindAndClear();
        plugin.Resize(instance, ffgl::Viewport{0, 0, host->Width(), host->Height()});
    }

    bool failed = false;

private:
    const PluginLibrary& plugin;
    HostFramebuffer* host;
    Clip& clip;
    ffgl::InstanceID instance = nullptr;
    double t = 10.0;
};

struct Switch {
    std::string name;
    uint32_t index;  // parameter, or kResize
    float from, to;
};
constexpr uint32_t kResize = 1000;

std::vector<Switch> Switches() {
    std::vector<Switch> list = {{"Motion_Mode -> Motion", kMotionMode, 0, 1}};
    const char* materials[] = {"Auto", "Fragment", "Solid", "Leaf Paper", "Water", "Viscous",
                               "Gas Fire", "Light", "Sparks", "Sand Dust", "Digital"};
    for (int m = 1; m <= 11; ++m) list.push_back({std::string("Material -> ") + materials[m - 1], kMaterial, 0, static_cast<float>(m)});
    list.push_back({"Scope -> Person", kScope, 0, 1});
    list.push_back({"Mask_Source -> Luma Key", kMaskSource, 0, 1});
    list.push_back({"Render_Scale -> Full", kRenderScale, 0, 1});
    list.push_back({"Render_Scale -> 75%", kRenderScale, 0, 2});
    list.push_back({"Render_Scale -> 50%", kRenderScale, 0, 3});
    list.push_back({"Studio_3D 0 -> 1", kStudio3D, 0, 1});
    list.push_back({"Volume_3D 0 -> 1", kVolume3D, 0, 1});
    list.push_back({"Inertia 1 -> 0", kInertia, 1, 0});
    list.push_back({"Inertia 1 -> 2", kInertia, 1, 2});
    list.push_back({"host resize", kResize, 0, 0});
    return list;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string pluginPath = argc > 1 && std::string(argv[1]) != "-" ? argv[1] : QELI_PLUGIN_PATH;
    const int before = argc > 4 ? std::max(1, std::atoi(argv[2])) : 10;
    const int window = argc > 4 ? std::max(1, std::atoi(argv[3])) : 25;
    const int steady = argc > 4 ? std::max(1, std::atoi(argv[4])) : 15;
    const std::string sizesWanted = argc > 5 ? argv[5] : "both";
    const std::string onlySwitch = argc > 6 ? argv[6] : "";

    PluginLibrary plugin;
    std::string error;
    if (!plugin.Load(pluginPath, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::printf("plug-in: %s\n", pluginPath.c_str());
    std::printf("wall ms, every frame finished with glFinish; defaults, a subject crossing the frame\n");

    struct Size {
        uint32_t w, h, resizedW, resizedH;
    };
    std::vector<Size> sizes;
    if (sizesWanted != "large") sizes.push_back({640, 360, 800, 450});
    if (sizesWanted != "small") sizes.push_back({1920, 1080, 1600, 900});

    bool failed = false;
    for (const Size& size : sizes) {
        // A new context: nothing of the plug-in exists in it yet.
        HeadlessGLContext context;
        if (!context.Create(&error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        if (&size == &sizes.front()) std::printf("renderer: %s\n", HeadlessGLContext::RendererText().c_str());
        HostFramebuffer host, resized, second;
        Clip clip, resizedClip;
        if (!host.Create(size.w, size.h, &error) || !resized.Create(size.resizedW, size.resizedH, &error) ||
            !second.Create(size.w, size.h, &error) || !clip.Make(size.w, size.h, &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        const std::string label = std::to_string(size.w) + "x" + std::to_string(size.h);

        Layer first(plugin, host, clip);
        double firstMadeCpu = 0.0, firstFrameCpu = 0.0, otherMadeCpu = 0.0, otherFrameCpu = 0.0;
        const double firstMade = first.Instantiate(&firstMadeCpu);
        if (!first.Exists()) {
            std::fprintf(stderr, "instantiation failed\n");
            return 1;
        }
        const double firstFrame = first.Frame(&firstFrameCpu);
        std::vector<double> medianCpu;
        const double median = Median(first.Frames(15, &medianCpu));
        Layer other(plugin, second, clip);
        const double otherMade = other.Instantiate(&otherMadeCpu);
        const double otherFrame = other.Frame(&otherFrameCpu);
        std::printf("\n%s  median frame %.1f ms (processor %.1f ms)\n", label.c_str(), median, Median(medianCpu));
        std::printf("  %-16s %16s %16s %8s %16s\n", "", "instantiation ms", "first frame ms", "x median",
                    "together ms");
        std::printf("  %-16s %16.1f %16.1f %8.1f %16.1f\n", "first instance", firstMade, firstFrame, firstFrame / median,
                    firstMade + firstFrame);
        std::printf("  %-16s %16.1f %16.1f %8.1f %16.1f  = %.3f of the first's\n", "second instance", otherMade,
                    otherFrame, otherFrame / median, otherMade + otherFrame,
                    (otherMade + otherFrame) / (firstMade + firstFrame));
        std::printf("  processor ms: first %.1f + %.1f, second %.1f + %.1f = %.3f of the first's\n", firstMadeCpu,
                    firstFrameCpu, otherMadeCpu, otherFrameCpu,
                    (otherMadeCpu + otherFrameCpu) / (firstMadeCpu + firstFrameCpu));
        std::fflush(stdout);

        std::printf("  %-26s %10s %10s %10s %6s %8s | %10s %10s %8s\n", "switch", "before ms", "steady ms", "worst ms",
                    "frame", "worst/", "cpu steady", "cpu worst", "worst/");
        std::printf("  %-26s %10s %10s %10s %6s %8s | %10s %10s %8s\n", "", "", "", "", "", "larger", "", "",
                    "larger");
        double worstRatio = 0.0, worstCpuRatio = 0.0;
        for (const Switch& s : Switches()) {
            if (s.name.find(onlySwitch) == std::string::npos) continue;
            first.Frames(before / 2);  // the last switch back settles
            std::vector<double> beforeCpu;
            const double beforeMs = Median(first.Frames(before, &beforeCpu));
            if (s.index == kResize)
                first.Resize(resized);
            else
                first.Set(s.index, s.to);
            std::vector<double> afterCpu, steadyCpu;
            std::vector<double> after = first.Frames(window, &afterCpu);
            const double steadyMs = Median(first.Frames(steady, &steadyCpu));
            const auto worst = std::max_element(after.begin(), after.end());
            const double ratio = *worst / std::max(beforeMs, steadyMs);
            const double cpuSteady = Median(steadyCpu);
            const double cpuWorst = *std::max_element(afterCpu.begin(), afterCpu.end());
            const double cpuRatio = cpuWorst / std::max(Median(beforeCpu), cpuSteady);
            worstRatio = std::max(worstRatio, ratio);
            worstCpuRatio = std::max(worstCpuRatio, cpuRatio);
            std::printf("  %-26s %10.1f %10.1f %10.1f %6d %8.2f | %10.1f %10.1f %8.2f\n", s.name.c_str(), beforeMs,
                        steadyMs, *worst, static_cast<int>(worst - after.begin()) + 1, ratio, cpuSteady, cpuWorst,
                        cpuRatio);
            std::fflush(stdout);
            if (s.index == kResize)
                first.Resize(host);
            else
                first.Set(s.index, s.from);
        }
        std::printf("  largest worst/larger at %s: %.2f wall, %.2f processor\n", label.c_str(), worstRatio,
                    worstCpuRatio);
        failed = failed || first.failed || other.failed;
    }
    if (failed) std::printf("warning: a frame failed\n");
    return failed ? 1 : 0;
}
