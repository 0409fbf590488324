// What a layer's shape costs: the plug-in's median frame at its defaults, through plugMain
// as a host calls it, for square, landscape, portrait, 1:4 and tall-strip layers of
// comparable pixel counts, beside the analysis fields each shape gets. For the tall
// strips it also times the field passes alone at the field size the aspect rule alone
// gives (480 across, as tall as the largest texture allows), the size such layers had
// before their fields were bounded, next to the bounded size, in the same process.
//
// usage: bench_layer_shapes [FRAMES]   (default 5)
#include "ffgl/fullscreen_quad.h"
#include "fields/field_geometry.h"
#include "fields/field_set.h"
#include "hostkit/headless_gl.h"
#include "hostkit/host_frame.h"
#include "median_frame_time.h"
#include "hostkit/plugin_library.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct Shape {
    const char* name;
    uint32_t w, h;
};

// The field passes a frame always runs (mask group, motion, physics), on `input`.
double FieldPassesMs(const ffglex::FullscreenQuad& quad, const fields::FieldSize& size, uint32_t input,
                     int frames) {
    fields::FieldSet set;
    if (!set.Init(&quad, true, true) || !set.EnsureFieldTargets(size.width, size.height)) return -1.0;
    set.BeginFrame(ffglex::FramebufferBindings::Current());
    fields::FrameInput in;
    in.texture = input;
    const double ms = MedianFrameMs(frames, [&] {
        set.MaskPasses(in, 2.0f, 0.12f, 0.8f, 0.72f);
        set.MotionPass(in, 0.6f, 0.92f);
        set.PhysicsPasses(1.0f);
    }, 2);
    set.Clean();
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    HeadlessGLContext context;
    PluginLibrary plugin;
    std::string error;
    if (!context.Create(&error) || !plugin.Load(QELI_PLUGIN_PATH, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    GLint largest = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    std::printf("%s, %s; median of %d frames, ms\n\n", HeadlessGLContext::RendererText().c_str(),
                HeadlessGLContext::VersionText().c_str(), frames);

    const Shape shapes[] = {{"square", 512, 512},     {"16:9", 704, 396},      {"9:16", 396, 704},
                            {"1:4", 256, 1024},       {"1:64 strip", 64, 4096}, {"1:585 strip", 7, 4096}};
    std::printf("%-12s %-10s %-11s %10s %12s %14s\n", "layer", "pixels", "field", "texels", "frame ms",
                "x square frame");
    double squareMs = 0.0;
    for (const Shape& s : shapes) {
        HostFramebuffer host;
        InputTexture input;
        if (!host.Create(s.w, s.h, &error) || !input.Upload(MakeTestPicture(s.w, s.h), 0, 0, &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        ffgl::InstanceID instance = plugin.InstantiateGL(ffgl::Viewport{0, 0, s.w, s.h});
        if (!instance) return 1;
        ffgl::Texture* textures[1] = {input.Describe()};
        const ffgl::ProcessOpenGL record{1, textures, host.Fbo()};
        double t = 0.0;
        const double ms = MedianFrameMs(frames, [&] {
            plugin.SetTime(instance, t += 1.0 / 60.0);
            host.BindAndClear();
            plugin.ProcessOpenGL(instance, record);
        }, 2);
        plugin.DeinstantiateGL(instance);
        if (squareMs == 0.0) squareMs = ms;
        const fields::FieldSize field = fields::FieldSizeFor(s.w, s.h, largest);
        char pixels[24], size[24];
        std::snprintf(pixels, sizeof pixels, "%ux%u", s.w, s.h);
        std::snprintf(size, sizeof size, "%dx%d", field.width, field.height);
        std::printf("%-12s %-10s %-11s %10d %12.1f %14.2f\n", s.name, pixels, size, field.width * field.height, ms,
                    ms / squareMs);
    }

    // The tall strips' field passes at the unbounded size against the bounded one.
    ffglex::FullscreenQuad quad;
    if (!quad.Create()) return 1;
    InputTexture picture;
    if (!picture.Upload(MakeTestPicture(64, 256), 0, 0, &error)) return 1;
    std::printf("\nfield passes alone (mask group, motion, physics), ms\n");
    std::printf("%-12s %-13s %10s %-11s %10s %8s\n", "layer", "unbounded", "ms", "bounded", "ms", "ratio");
    for (const Shape& s : shapes) {
        const fields::FieldSize bounded = fields::FieldSizeFor(s.w, s.h, largest);
        const fields::FieldSize unbounded{fields::kFieldWidth, std::min(fields::FieldHeightFor(s.w, s.h), int(largest))};
        if (bounded.width == unbounded.width && bounded.height == unbounded.height) continue;
        const double before = FieldPassesMs(quad, unbounded, picture.Handle(), frames);
        const double after = FieldPassesMs(quad, bounded, picture.Handle(), frames);
        char a[24], b[24];
        std::snprintf(a, sizeof a, "%dx%d", unbounded.width, unbounded.height);
        std::snprintf(b, sizeof b, "%dx%d", bounded.width, bounded.height);
        std::printf("%-12s %-13s %10.1f %-11s %10.1f %8.1f\n", s.name, a, before, b, after, before / after);
    }
    quad.Release();
    return 0;
}
