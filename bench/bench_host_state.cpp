// Prints what handing the host's GL state back costs the render thread, in microseconds of
// thread CPU time: the state saved and put back around one plugMain call
// (ffglex::ScopedHostState) and the state set before one draw or clear
// (ffglex::SetDrawState), from a host in the FFGL default state and from one that left
// state of its own on everything the plug-in touches (so that every restore changes
// something). Compare with the CPU time of a whole process-OpenGL call that
// bench_process_gl prints.
//
// usage: bench_host_state [ITERATIONS]
#include "ffgl/draw_state.h"
#include "ffgl/host_state.h"
#include "hostkit/headless_gl.h"
#include "hostkit/host_frame.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>

namespace {

double ThreadCpuMicros() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

// Mean over `iterations`, best of five rounds (the machine may be shared).
double MicrosEach(int iterations, const std::function<void()>& work) {
    double best = 1e30;
    for (int round = 0; round < 5; ++round) {
        const double start = ThreadCpuMicros();
        for (int i = 0; i < iterations; ++i) work();
        glFinish();
        best = std::min(best, (ThreadCpuMicros() - start) / iterations);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const int iterations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20000;
    HeadlessGLContext context;
    HostFramebuffer host;
    std::string error;
    if (!context.Create(&error) || !host.Create(64, 64, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    host.BindAndClear();
    std::printf("renderer: %s\nthread CPU time, mean of %d, best of 5 rounds\n\n",
                HeadlessGLContext::RendererText().c_str(), iterations);
    std::printf("%-44s %10s\n", "", "us");

    const auto saveAndRestore = [] { const ffglex::ScopedHostState saved; };
    // The plug-in's own state between two calls: its draw state, a unit and sampler of its own.
    const auto pluginDraws = [] {
        const ffglex::ScopedHostState saved;
        ffglex::SetDrawState();
        glActiveTexture(GL_TEXTURE3);
        glBindSampler(3, 0);
    };
    std::printf("%-44s %10.2f\n", "save + restore, default host", MicrosEach(iterations, saveAndRestore));
    std::printf("%-44s %10.2f\n", "draw state, default host", MicrosEach(iterations, [] { ffglex::SetDrawState(); }));

    // A host that leaves state of its own on every piece the plug-in changes.
    GLuint sampler = 0, texture = 0, buffer = 0;
    glGenSamplers(1, &sampler);
    glGenTextures(1, &texture);
    glGenBuffers(1, &buffer);
    for (GLuint unit = 0; unit < ffglex::ScopedTextureUnits::kMaxUnits; ++unit) {
        glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(GL_TEXTURE_2D, texture);
        glBindSampler(unit, sampler);
    }
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glEnable(GL_BLEND);
    glEnable(GL_SCISSOR_TEST);
    glEnable(GL_CULL_FACE);
    glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
    std::printf("%-44s %10.2f\n", "save + draw state + restore, host's own state",
                MicrosEach(iterations, pluginDraws));
    std::printf("%-44s %10.2f\n", "draw state after the host's own state", MicrosEach(iterations, [] {
                    ffglex::SetDrawState();
                    glEnable(GL_BLEND);  // the host's again, so that every call changes it
                    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
                }));
    glDeleteSamplers(1, &sampler);
    glDeleteTextures(1, &texture);
    glDeleteBuffers(1, &buffer);
    return glGetError() == GL_NO_ERROR ? 0 : 1;
}
