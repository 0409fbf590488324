// Prints what one process-OpenGL call costs the host's render thread: CPU time inside the
// call (the GPU work is finished outside the measurement), the frame's wall time with
// glFinish, and how many GL calls the plug-in makes per frame.
//
// usage: bench_process_gl [PLUGIN] [FRAMES]
#include "gl_call_counter.h"
#include "hostkit/headless_gl.h"
#include "hostkit/host_frame.h"
#include "hostkit/plugin_library.h"

#include <GL/glew.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace {

// Counts only the calling thread's processor time, so work a driver hands to other threads, and
// time spent blocked, stay out of the figure.
double ThreadCpuMicros() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

double WallMicros() {
    using namespace std::chrono;
    return static_cast<double>(duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count()) / 1e3;
}

// Sorts its own copy; 60 samples give index 30, the upper middle one, and none give 0.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// One row of the table: the layer size, the value given to parameter 21 and the printed name.
struct Case {
    uint32_t width, height;
    float renderScale;  // option index
    const char* label;
};

}  // namespace

int main(int argc, char** argv) {
    const std::string pluginPath = argc > 1 ? argv[1] : QELI_PLUGIN_PATH;
    // Text that is not a number reads as 0 and becomes 1, so each case has at least one measured
    // frame.
    const int frames = argc > 2 ? std::max(1, std::atoi(argv[2])) : 60;

    HeadlessGLContext context;
    std::string error;
    if (!context.Create(&error)) {
        std::fprintf(stderr, "no GL context: %s\n", error.c_str());
        return 1;
    }
    PluginLibrary plugin;
    if (!plugin.Load(pluginPath, &error)) {
        std::fprintf(stderr, "cannot load %s: %s\n", pluginPath.c_str(), error.c_str());
        return 1;
    }
    // The plug-in initialises GLEW at its first instantiation, which reloads every GLEW
    // pointer: hook them only after that.
    if (ffgl::InstanceID first = plugin.InstantiateGL(ffgl::Viewport{0, 0, 16, 16})) plugin.DeinstantiateGL(first);
    bench::InstallGLCallCounter();
    std::printf("renderer: %s\nplug-in: %s\nframes per case: %d (after 10 warm-up frames)\n\n",
                HeadlessGLContext::RendererText().c_str(), pluginPath.c_str(), frames);
    std::printf("%-22s %14s %14s %14s %10s\n", "case", "cpu/call us", "wall/call us", "frame ms", "GL calls");

    // The last two cases share a size and differ only in the parameter value, so their rows can be
    // compared directly.
    const Case cases[] = {
        {64, 64, 1, "64x64 Full"},
        {1280, 720, 1, "1280x720 Full"},
        {1920, 1080, 1, "1920x1080 Full"},
        {1920, 1080, 2, "1920x1080 75%"},
    };
    for (const Case& c : cases) {
        HostFramebuffer host;
        InputTexture input;
        if (!host.Create(c.width, c.height, &error) ||
            !input.Upload(MakeTestPicture(c.width, c.height), 0, 0, &error)) {
            std::fprintf(stderr, "%s: %s\n", c.label, error.c_str());
            return 1;
        }
        host.BindAndClear();
        ffgl::InstanceID instance = plugin.InstantiateGL(ffgl::Viewport{0, 0, c.width, c.height});
        // The parameter is addressed by index, so 21 has to match the loaded plug-in's parameter
        // order; a refused value stops the run as a failed instance does.
        if (!instance || !plugin.SetParameter(instance, 21, c.renderScale)) {
            std::fprintf(stderr, "%s: instantiation failed\n", c.label);
            return 1;
        }
        ffgl::Texture* textures[1] = {input.Describe()};
        const ffgl::ProcessOpenGL record{1, textures, host.Fbo()};

        std::vector<double> cpu, wall, frame;
        uint64_t glCalls = 0;
        // Rounds 0 to 9 warm up and are not stored; time still advances by 1/60 s through them, so
        // the measured frames carry on without a jump.
        for (int i = 0; i < 10 + frames; ++i) {
            plugin.SetTime(instance, i / 60.0);
            const bool measured = i >= 10;
            // Only round 10, the first measured one, is counted, so the printed number is one
            // frame's calls and not a median.
            if (i == 10) bench::StartCountingGLCalls();
            // The wall clock is read first here and last after the call, so the wall interval
            // encloses the processor interval.
            const double wall0 = WallMicros(), cpu0 = ThreadCpuMicros();
            const bool ok = plugin.ProcessOpenGL(instance, record);
            const double cpu1 = ThreadCpuMicros(), wall1 = WallMicros();
            // Stops before the glFinish below, which goes through the counting wrapper too and
            // would add one call that the plug-in did not make.
            if (i == 10) glCalls = bench::StopCountingGLCalls();
            glFinish();
            // Measured from the same start as the call, so the frame figure holds both the call
            // and the wait for the GPU.
            const double wall2 = WallMicros();
            if (!ok) {
                std::fprintf(stderr, "%s: frame %d failed\n", c.label, i);
                return 1;
            }
            if (measured) {
                cpu.push_back(cpu1 - cpu0);
                wall.push_back(wall1 - wall0);
                frame.push_back((wall2 - wall0) / 1000.0);
            }
        }
        std::printf("%-22s %14.1f %14.1f %14.3f %10llu\n", c.label, Median(cpu), Median(wall), Median(frame),
                    static_cast<unsigned long long>(glCalls));
        // Releases the instance while the framebuffer and input texture its record refers to are
        // still alive; both go at the end of this round.
        plugin.DeinstantiateGL(instance);
    }
    std::printf("\n(medians; cpu/call is the render thread's CPU time inside plugMain)\n");
    return 0;
}
