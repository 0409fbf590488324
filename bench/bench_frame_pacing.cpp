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
//   INPUTS  "moving" (default: the subject crossing the frame, as above), "hosts" (every
//           host input below), "cache" (the shader cache table alone) or text naming
//           some host inputs
//
// Before the moving subject's tables (and alone with "cache"), per size: a first
// instance's instantiation and first frame in a new process, with the driver's shader
// cache off (MESA_SHADER_CACHE_DISABLE=true), then on with a new, empty cache directory
// (MESA_SHADER_CACHE_DISABLE=false, MESA_SHADER_CACHE_DIR) twice: what a user pays the
// first time the plug-in is used on a machine, and every time after. The cache directory
// is removed afterwards.
//
// The host inputs are the kinds of layer FFGL hosts hand a plug-in, each in a new GL
// context with a new instance that draws 25 frames at the defaults before its switches: a
// still picture whose alpha carries the subject (a centred disc of alpha 1 on alpha 0,
// colour red = u, green = v, blue = 1 - u*v everywhere) with its colour left straight (as
// some hosts hand keyed clips) or premultiplied, the same picture opaque, in storage of
// power-of-two sides, and drawn into a half-float (RGBA16F) host framebuffer. With them a
// Material switch also sets Debris to 0.9 in the same frame, as a VJ does when the subject
// should shed many pieces at once. After its table each input prints the worst frame of
// every material switch.
#include "hostkit/headless_gl.h"
#include "hostkit/host_frame.h"
#include "media/image_io.h"
#include "media/moving_subject.h"
#include "hostkit/plugin_library.h"

#include <GL/glew.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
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

constexpr uint32_t kDebris = 12, kVolume3D = 5, kMotionMode = 7, kStudio3D = 11, kMaterial = 15, kInertia = 17, kScope = 18,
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

// How a still input's alpha and colour come.
enum class Alpha { kStraight, kPremultiplied, kOpaque };

// A still picture with the subject in its alpha, uploaded as a host hands it: rows from
// the bottom, colour as `alpha` says, the picture in the bottom-left corner of storage
// whose sides are the next powers of two when `powerOfTwoStorage`.
class StillInput {
public:
    StillInput(uint32_t w, uint32_t h, Alpha alpha, bool powerOfTwoStorage) {
        const auto next = [](uint32_t side) {
            uint32_t p = 1;
            while (p < side) p *= 2;
            return p;
        };
        const uint32_t storageW = powerOfTwoStorage ? next(w) : w, storageH = powerOfTwoStorage ? next(h) : h;
        std::vector<uint8_t> pixels(size_t{storageW} * storageH * 4, 0);
        const float radius = 0.3f * static_cast<float>(h);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(w);
                const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(h);
                const bool inside = std::hypot(static_cast<float>(x) + 0.5f - 0.5f * static_cast<float>(w),
                                               static_cast<float>(y) + 0.5f - 0.5f * static_cast<float>(h)) < radius;
                const float a = alpha == Alpha::kOpaque || inside ? 1.0f : 0.0f;
                const float scale = alpha == Alpha::kPremultiplied ? a : 1.0f;
                uint8_t* p = &pixels[(size_t{y} * storageW + x) * 4];
                p[0] = static_cast<uint8_t>(std::lround(255.0f * u * scale));
                p[1] = static_cast<uint8_t>(std::lround(255.0f * v * scale));
                p[2] = static_cast<uint8_t>(std::lround(255.0f * (1.0f - u * v) * scale));
                p[3] = static_cast<uint8_t>(std::lround(255.0f * a));
            }
        GLint previous = 0, previousAlignment = 4;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &previousAlignment);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(storageW), static_cast<GLsizei>(storageH), 0,
                     GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
        glPixelStorei(GL_UNPACK_ALIGNMENT, previousAlignment);
        record = ffgl::Texture{w, h, storageW, storageH, name};
    }
    ~StillInput() { glDeleteTextures(1, &name); }
    StillInput(const StillInput&) = delete;
    StillInput& operator=(const StillInput&) = delete;
    ffgl::Texture* Describe() { return &record; }

private:
    GLuint name = 0;
    ffgl::Texture record{};
};

// The subject crossing a picture and back, a few frames of it, uploaded once; or a still.
class Clip {
public:
    void MakeStill(uint32_t w, uint32_t h, Alpha alpha, bool powerOfTwoStorage) {
        still = std::make_unique<StillInput>(w, h, alpha, powerOfTwoStorage);
    }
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
    ffgl::Texture* Next() { return still ? still->Describe() : frames[next++ % frames.size()]->Describe(); }

private:
    static constexpr int kFrames = 12;
    std::unique_ptr<StillInput> still;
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
    bool material;  // a Material switch
};
constexpr uint32_t kResize = 1000;
constexpr float kDefaultDebris = 0.35f;

std::vector<Switch> Switches() {
    std::vector<Switch> list = {{"Motion_Mode -> Motion", kMotionMode, 0, 1, false}};
    const char* materials[] = {"Auto", "Fragment", "Solid", "Leaf Paper", "Water", "Viscous",
                               "Gas Fire", "Light", "Sparks", "Sand Dust", "Digital"};
    for (int m = 1; m <= 11; ++m)
        list.push_back({std::string("Material -> ") + materials[m - 1], kMaterial, 0, static_cast<float>(m), true});
    list.push_back({"Scope -> Person", kScope, 0, 1, false});
    list.push_back({"Mask_Source -> Luma Key", kMaskSource, 0, 1, false});
    list.push_back({"Render_Scale -> Full", kRenderScale, 0, 1, false});
    list.push_back({"Render_Scale -> 75%", kRenderScale, 0, 2, false});
    list.push_back({"Render_Scale -> 50%", kRenderScale, 0, 3, false});
    list.push_back({"Studio_3D 0 -> 1", kStudio3D, 0, 1, false});
    list.push_back({"Volume_3D 0 -> 1", kVolume3D, 0, 1, false});
    list.push_back({"Inertia 1 -> 0", kInertia, 1, 0, false});
    list.push_back({"Inertia 1 -> 2", kInertia, 1, 2, false});
    list.push_back({"host resize", kResize, 0, 0, false});
    return list;
}

struct Frames {
    int before, window, steady;
};

struct Worst {
    double wall = 0.0, processor = 0.0;
    std::vector<std::pair<std::string, double>> materials;  // worst/larger of each material switch, wall
};

// Every switch whose name holds `onlySwitch`, each from the defaults and back (see the
// heading comment); a Material switch also sets Debris to `debrisWith` when above 0.
Worst RunSwitches(Layer& layer, HostFramebuffer& host, HostFramebuffer& resized, const Frames& n,
                  const std::string& onlySwitch, float debrisWith) {
    std::printf("  %-26s %10s %10s %10s %6s %8s | %10s %10s %8s\n", "switch", "before ms", "steady ms", "worst ms",
                "frame", "worst/", "cpu steady", "cpu worst", "worst/");
    std::printf("  %-26s %10s %10s %10s %6s %8s | %10s %10s %8s\n", "", "", "", "", "", "larger", "", "", "larger");
    Worst worstOf;
    for (const Switch& s : Switches()) {
        if (s.name.find(onlySwitch) == std::string::npos) continue;
        layer.Frames(n.before / 2);  // the last switch back settles
        std::vector<double> beforeCpu;
        const double beforeMs = Median(layer.Frames(n.before, &beforeCpu));
        if (s.index == kResize)
            layer.Resize(resized);
        else
            layer.Set(s.index, s.to);
        if (s.material && debrisWith > 0.0f) layer.Set(kDebris, debrisWith);
        std::vector<double> afterCpu, steadyCpu;
        std::vector<double> after = layer.Frames(n.window, &afterCpu);
        const double steadyMs = Median(layer.Frames(n.steady, &steadyCpu));
        const auto worst = std::max_element(after.begin(), after.end());
        const double ratio = *worst / std::max(beforeMs, steadyMs);
        const double cpuSteady = Median(steadyCpu);
        const double cpuWorst = *std::max_element(afterCpu.begin(), afterCpu.end());
        const double cpuRatio = cpuWorst / std::max(Median(beforeCpu), cpuSteady);
        worstOf.wall = std::max(worstOf.wall, ratio);
        worstOf.processor = std::max(worstOf.processor, cpuRatio);
        if (s.material) worstOf.materials.push_back({s.name.substr(std::string("Material -> ").size()), ratio});
        std::printf("  %-26s %10.1f %10.1f %10.1f %6d %8.2f | %10.1f %10.1f %8.2f\n", s.name.c_str(), beforeMs,
                    steadyMs, *worst, static_cast<int>(worst - after.begin()) + 1, ratio, cpuSteady, cpuWorst,
                    cpuRatio);
        std::fflush(stdout);
        if (s.index == kResize)
            layer.Resize(host);
        else
            layer.Set(s.index, s.from);
        if (s.material && debrisWith > 0.0f) layer.Set(kDebris, kDefaultDebris);
    }
    return worstOf;
}

struct Size {
    uint32_t w, h, resizedW, resizedH;
};

// A kind of layer a host hands the plug-in.
struct HostInput {
    const char* name;
    Alpha alpha;
    bool powerOfTwoStorage;
    HostFramebuffer::Format host;
};

const HostInput kHostInputs[] = {
    {"still, subject in straight alpha", Alpha::kStraight, false, HostFramebuffer::Format::kRGBA8},
    {"still, subject in premultiplied alpha", Alpha::kPremultiplied, false, HostFramebuffer::Format::kRGBA8},
    {"still, opaque", Alpha::kOpaque, false, HostFramebuffer::Format::kRGBA8},
    {"still, straight alpha, power-of-two storage", Alpha::kStraight, true, HostFramebuffer::Format::kRGBA8},
    {"still, straight alpha, RGBA16F host", Alpha::kStraight, false, HostFramebuffer::Format::kRGBA16F},
};

// One host input at one size, in a context of its own: a new instance, 25 frames at the
// defaults, then the switches. False when something could not be made or a frame failed.
bool RunHostInput(const PluginLibrary& plugin, const HostInput& input, const Size& size, const Frames& n,
                  const std::string& onlySwitch) {
    HeadlessGLContext context;
    std::string error;
    if (!context.Create(&error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    HostFramebuffer host, resized;
    Clip clip;
    if (!host.Create(size.w, size.h, &error, input.host) ||
        !resized.Create(size.resizedW, size.resizedH, &error, input.host)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    clip.MakeStill(size.w, size.h, input.alpha, input.powerOfTwoStorage);
    Layer layer(plugin, host, clip);
    double madeCpu = 0.0;
    const double made = layer.Instantiate(&madeCpu);
    if (!layer.Exists()) {
        std::fprintf(stderr, "instantiation failed\n");
        return false;
    }
    const double median = Median(layer.Frames(25));
    std::printf("\n%ux%u  %s: instantiation %.1f ms, median of its first 25 frames %.1f ms\n", size.w, size.h,
                input.name, made, median);
    const Worst worst = RunSwitches(layer, host, resized, n, onlySwitch, 0.9f);
    if (!worst.materials.empty()) {
        std::printf("  worst/larger per material (Debris 0.9):");
        for (const auto& [name, ratio] : worst.materials) std::printf(" %s %.2f,", name.c_str(), ratio);
        std::printf("\n");
    }
    std::printf("  largest worst/larger: %.2f wall, %.2f processor\n", worst.wall, worst.processor);
    std::fflush(stdout);
    return !layer.failed;
}

// The child's side of the shader cache table: one instance made and one frame drawn in
// a new context, both printed as "made MS first MS".
constexpr const char* kChildVariable = "QELI_BENCH_FIRST_INSTANCE";

int FirstInstanceChild(const PluginLibrary& plugin, uint32_t w, uint32_t h) {
    HeadlessGLContext context;
    std::string error;
    HostFramebuffer host;
    Clip clip;
    if (!context.Create(&error) || !host.Create(w, h, &error) || !clip.Make(w, h, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    Layer layer(plugin, host, clip);
    double cpu = 0.0;
    const double made = layer.Instantiate(&cpu);
    if (!layer.Exists()) return 1;
    const double first = layer.Frame();
    std::printf("made %.1f first %.1f\n", made, first);
    return layer.failed ? 1 : 0;
}

extern "C" char** environ;

// Runs this program again as a first-instance child at `size` with the shader cache
// variables set as given; its instantiation and first frame ms, or false.
bool FirstInstanceInChild(const std::string& pluginPath, const std::string& size, bool cacheOn,
                          const std::string& cacheDir, double* made, double* first) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        if (entry.rfind("MESA_SHADER_CACHE_DISABLE=", 0) == 0 || entry.rfind("MESA_SHADER_CACHE_DIR=", 0) == 0 ||
            entry.rfind(std::string(kChildVariable) + "=", 0) == 0)
            continue;
        env.push_back(entry);
    }
    env.push_back(std::string("MESA_SHADER_CACHE_DISABLE=") + (cacheOn ? "false" : "true"));
    if (cacheOn) env.push_back("MESA_SHADER_CACHE_DIR=" + cacheDir);
    env.push_back(std::string(kChildVariable) + "=" + size);
    std::vector<char*> envp;
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe", plugin = pluginPath;
    char* argv[] = {self.data(), plugin.data(), nullptr};

    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, "/proc/self/exe", &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    std::string out;
    char buffer[256];
    ssize_t got = 0;
    while (spawned == 0 && (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(got));
    close(pipeEnds[0]);
    if (spawned != 0) return false;
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    return std::sscanf(out.c_str(), "made %lf first %lf", made, first) == 2;
}

// The shader cache table of one size.
bool PrintShaderCacheTable(const std::string& pluginPath, const Size& size) {
    const std::string label = std::to_string(size.w) + "x" + std::to_string(size.h);
    std::string dirTemplate = (std::filesystem::temp_directory_path() / "qeli-shader-cache-XXXXXX").string();
    if (!mkdtemp(dirTemplate.data())) return false;
    struct Run {
        const char* name;
        bool cacheOn;
    } runs[] = {{"cache off", false}, {"cache on, empty", true}, {"cache on, again", true}};
    std::printf("\n%s  a first instance in a new process, by the driver's shader cache\n", label.c_str());
    std::printf("  %-18s %16s %16s %12s\n", "", "instantiation ms", "first frame ms", "together ms");
    bool ok = true;
    for (const Run& run : runs) {
        double made = 0.0, first = 0.0;
        if (!FirstInstanceInChild(pluginPath, label, run.cacheOn, dirTemplate, &made, &first)) {
            std::printf("  %-18s failed\n", run.name);
            ok = false;
            continue;
        }
        std::printf("  %-18s %16.1f %16.1f %12.1f\n", run.name, made, first, made + first);
        std::fflush(stdout);
    }
    std::error_code ignored;
    std::filesystem::remove_all(dirTemplate, ignored);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string pluginPath = argc > 1 && std::string(argv[1]) != "-" ? argv[1] : QELI_PLUGIN_PATH;
    Frames n{10, 25, 15};
    if (argc > 4) n = {std::max(1, std::atoi(argv[2])), std::max(1, std::atoi(argv[3])), std::max(1, std::atoi(argv[4]))};
    const std::string sizesWanted = argc > 5 ? argv[5] : "both";
    const std::string onlySwitch = argc > 6 ? argv[6] : "";
    const std::string inputsWanted = argc > 7 ? argv[7] : "moving";

    PluginLibrary plugin;
    std::string error;
    if (!plugin.Load(pluginPath, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    if (const char* childSize = std::getenv(kChildVariable)) {
        unsigned w = 0, h = 0;
        if (std::sscanf(childSize, "%ux%u", &w, &h) != 2 || w == 0 || h == 0) return 1;
        return FirstInstanceChild(plugin, w, h);
    }
    std::printf("plug-in: %s\n", pluginPath.c_str());
    std::printf("wall ms, every frame finished with glFinish\n");

    std::vector<Size> sizes;
    if (sizesWanted != "large") sizes.push_back({640, 360, 800, 450});
    if (sizesWanted != "small") sizes.push_back({1920, 1080, 1600, 900});

    bool failed = false;
    for (const Size& size : sizes) {
        for (const HostInput& input : kHostInputs)
            if (inputsWanted == "hosts" || (inputsWanted != "moving" && std::string(input.name).find(inputsWanted) != std::string::npos))
                failed = !RunHostInput(plugin, input, size, n, onlySwitch) || failed;
        if (inputsWanted == "moving" || inputsWanted == "cache")
            failed = !PrintShaderCacheTable(pluginPath, size) || failed;
        if (inputsWanted != "moving") continue;

        // A new context: nothing of the plug-in exists in it yet.
        HeadlessGLContext context;
        if (!context.Create(&error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        if (&size == &sizes.front()) std::printf("renderer: %s\n", HeadlessGLContext::RendererText().c_str());
        HostFramebuffer host, resized, second;
        Clip clip;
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
        std::printf("\n%s  moving cut-out, median frame %.1f ms (processor %.1f ms)\n", label.c_str(), median,
                    Median(medianCpu));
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

        const Worst worst = RunSwitches(first, host, resized, n, onlySwitch, 0.0f);
        std::printf("  largest worst/larger at %s: %.2f wall, %.2f processor\n", label.c_str(), worst.wall,
                    worst.processor);
        failed = failed || first.failed || other.failed;
    }
    if (failed) std::printf("warning: a frame failed\n");
    return failed ? 1 : 0;
}
