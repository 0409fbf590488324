// Prints the median frame time of the plug-in at its defaults next to two references drawn
// in the same context on the same input: a bare single-pass hatch program (the drawing's
// formulas alone, no framework) and a pass-through copy. The ratios say what the framework
// costs on top of the drawing, and what the drawing costs on top of touching every pixel.
// The plug-in is measured at its defaults, with full relief (Volume_3D and Studio_3D 1), in
// "Motion" mode, with Inertia 0 and 2, and in "Motion" mode with Inertia 0; then the
// analysis-field pass groups, each timed on its own, as shares of the default frame (the
// reveal also the way it was voted before the change flags, on both stabilised pictures);
// and the time an instance takes to set up its programs beside a bare hatch program's
// compile.
//
// usage: bench_hatch_frame [FRAMES] [LARGEST_WIDTH]   sizes 1280x720, 1920x1080, 3840x2160
//        and 7680x4320 up to LARGEST_WIDTH (default 3840; Auto render scale throughout)
#include "ffgl/fullscreen_quad.h"
#include "fields/field_geometry.h"
#include "fields/field_set.h"
#include "ffgl/scoped_bindings.h"
#include "ffgl/shader.h"
#include "hostkit/headless_gl.h"
#include "median_frame_time.h"
#include "hostkit/host_frame.h"
#include "hostkit/plugin_library.h"

#include <GL/glew.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr const char* kVertex =
    "#version 410 core\n"
    "layout( location = 0 ) in vec4 vPosition;\n"
    "layout( location = 1 ) in vec2 vUV;\n"
    "out vec2 uv;\n"
    "void main() { gl_Position = vPosition; uv = vUV; }\n";

constexpr const char* kCopy =
    "#version 410 core\n"
    "uniform sampler2D inputTexture;\n"
    "in vec2 uv;\n"
    "out vec4 fragColor;\n"
    "void main() { fragColor = texture( inputTexture, uv ); }\n";

// The hatch drawing at the effect's default parameters, written plainly.
constexpr const char* kBareHatch =
    "#version 410 core\n"
    "uniform sampler2D inputTexture;\n"
    "uniform vec2 resolution;\n"
    "in vec2 uv;\n"
    "out vec4 fragColor;\n"
    "const float Density = 90.0, Angle = 45.0, Hue = 0.6, Tint = 0.4, Contrast = 0.4, Mix = 1.0;\n"
    "float hl( vec2 P, float an, float dens )\n"
    "{\n"
    "    vec2 d = vec2( cos( radians( an ) ), sin( radians( an ) ) );\n"
    "    float t = abs( fract( dot( P, d ) * dens ) - 0.5 );\n"
    "    return 1.0 - smoothstep( 0.1, 0.18, t );\n"
    "}\n"
    "void main()\n"
    "{\n"
    "    vec4 s4 = texture( inputTexture, uv );\n"
    "    vec3 s = s4.a > 1e-4 ? s4.rgb / s4.a : vec3( 0.0 );\n"
    "    float L = dot( s, vec3( 0.299, 0.587, 0.114 ) );\n"
    "    float v = clamp( ( L - 0.5 ) * ( 1.0 + 2.0 * Contrast ) + 0.5, 0.0, 1.0 );\n"
    "    vec2 P = vec2( uv.x * resolution.x / resolution.y, uv.y );\n"
    "    float ink = 0.0;\n"
    "    if( v < 0.8 ) ink = max( ink, hl( P, Angle, Density ) );\n"
    "    if( v < 0.55 ) ink = max( ink, hl( P, Angle + 90.0, Density ) );\n"
    "    if( v < 0.32 ) ink = max( ink, hl( P, Angle + 45.0, Density * 1.3 ) );\n"
    "    if( v < 0.14 ) ink = 1.0;\n"
    "    vec3 p = abs( fract( Hue + vec3( 0.0, 2.0 / 3.0, 1.0 / 3.0 ) ) * 6.0 - 3.0 );\n"
    "    vec3 tc = mix( vec3( 1.0 ), clamp( p - 1.0, 0.0, 1.0 ), 0.4 );\n"
    "    vec3 paper = mix( vec3( 0.93 ), tc * 0.95, Tint * 0.5 );\n"
    "    vec3 inkColour = mix( vec3( 0.05 ), tc * 0.25, Tint );\n"
    "    vec3 c = mix( s, mix( paper, inkColour, ink ), Mix );\n"
    "    fragColor = vec4( min( clamp( c * s4.a, 0.0, 1.0 ), vec3( s4.a ) ), s4.a );\n"
    "}\n";

// The settings the frame is measured at, as (parameter index, value) pairs.
struct Setting {
    const char* name;
    std::vector<std::pair<uint32_t, float>> params;
};
const Setting kSettings[] = {
    {"defaults", {}},
    {"relief", {{5, 1.0f}, {11, 1.0f}}},  // Volume_3D 1, Studio_3D 1
    {"motion", {{7, 1.0f}}},               // Motion_Mode "Motion"
    {"inertia 0", {{17, 0.0f}}},
    {"inertia 2", {{17, 2.0f}}},
    {"motion, inertia 0", {{7, 1.0f}, {17, 0.0f}}},
};

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(3, std::atoi(argv[1])) : 15;
    const uint32_t largest = argc > 2 ? static_cast<uint32_t>(std::atoi(argv[2])) : 3840u;
    HeadlessGLContext context;
    PluginLibrary plugin;
    std::string error;
    if (!context.Create(&error) || !plugin.Load(QELI_PLUGIN_PATH, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    ffglex::Shader copy, bare;
    ffglex::FullscreenQuad quad;
    const auto compileStart = std::chrono::steady_clock::now();
    if (!bare.Compile(kVertex, kBareHatch)) return 1;
    const double bareCompileMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - compileStart).count();
    if (!copy.Compile(kVertex, kCopy) || !quad.Create()) return 1;

    std::printf("renderer: %s\nmedian of %d frames, each finished with glFinish\n\n",
                HeadlessGLContext::RendererText().c_str(), frames);
    std::printf("%-10s %-18s %12s %12s %12s %16s %16s\n", "size", "setting", "plug-in ms", "bare ms", "copy ms",
                "plug-in / bare", "plug-in / copy");
    const uint32_t allSizes[][2] = {{1280, 720}, {1920, 1080}, {3840, 2160}, {7680, 4320}};
    std::vector<std::array<uint32_t, 2>> sizes;
    for (const auto& size : allSizes)
        if (size[0] <= largest) sizes.push_back({size[0], size[1]});
    std::vector<double> frameMs;  // at the defaults, per size
    double instantiateMs = 0;
    for (const auto& size : sizes) {
        const uint32_t w = size[0], h = size[1];
        HostFramebuffer host;
        InputTexture input;
        if (!host.Create(w, h, &error) || !input.Upload(MakeTestPicture(w, h), 0, 0, &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        const auto drawWith = [&](ffglex::Shader& program) {
            ffglex::ScopedShaderBinding use(program.GetGLID());
            ffglex::ScopedTextureUnits units;
            units.Bind(0, input.Handle());
            program.SetInt("inputTexture", 0);
            program.Set("resolution", static_cast<float>(w), static_cast<float>(h));
            quad.Draw();
        };
        host.BindAndClear();
        const double bareMs = MedianFrameMs(frames, [&] { drawWith(bare); });
        const double copyMs = MedianFrameMs(frames, [&] { drawWith(copy); });
        for (const Setting& setting : kSettings) {
            host.BindAndClear();
            const auto instantiateStart = std::chrono::steady_clock::now();
            ffgl::InstanceID instance = plugin.InstantiateGL(ffgl::Viewport{0, 0, w, h});
            if (!instance) return 1;
            instantiateMs =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - instantiateStart).count();
            for (const auto& p : setting.params) plugin.SetParameter(instance, p.first, p.second);
            ffgl::Texture* textures[1] = {input.Describe()};
            const ffgl::ProcessOpenGL record{1, textures, host.Fbo()};
            int frame = 0;
            const double pluginMs = MedianFrameMs(frames, [&] {
                plugin.SetTime(instance, frame++ / 60.0);
                plugin.ProcessOpenGL(instance, record);
            });
            plugin.DeinstantiateGL(instance);
            char label[32];
            std::snprintf(label, sizeof label, "%ux%u", w, h);
            std::printf("%-10s %-18s %12.2f %12.2f %12.2f %16.2f %16.2f\n", label, setting.name, pluginMs, bareMs,
                        copyMs, pluginMs / bareMs, pluginMs / copyMs);
            if (setting.params.empty()) frameMs.push_back(pluginMs);
        }
    }
    std::printf("\ninstantiation (all programs compiled and linked): %.0f ms; a bare hatch program's compile: %.0f ms\n",
                instantiateMs, bareCompileMs);

    // The field pass groups on their own, on the same picture, each finished with glFinish.
    // "stab" runs only with Scope "Person" or the motion reveal on (timed here with the
    // reveal); the inertia low-pass only above 4 000 000 pixels with Inertia above 0.
    std::printf("\nfield pass groups, ms (share of the plug-in frame above)\n");
    std::printf("%-10s %18s %18s %18s %18s %18s %18s\n", "size", "stab+reveal", "(by differences)",
                "mask+blurs+smooth", "motion", "physics", "inertia low-pass");
    for (size_t i = 0; i < sizes.size(); ++i) {
        const uint32_t w = sizes[i][0], h = sizes[i][1];
        InputTexture input;
        if (!input.Upload(MakeTestPicture(w, h), 0, 0, &error)) return 1;
        fields::FieldSet set, differences;
        differences.SetRevealPathForTesting(fields::RevealPath::NeighbourDifferences);
        for (fields::FieldSet* s : {&set, &differences})
            if (!s->Init(&quad, true, true) ||
                !s->EnsureFieldTargets(fields::kFieldWidth, fields::FieldHeightFor(w, h)))
                return 1;
        set.BeginFrame(ffglex::FramebufferBindings::Current());
        differences.BeginFrame(ffglex::FramebufferBindings::Current());
        fields::FrameInput in;
        in.texture = input.Handle();
        in.storageWidth = static_cast<int>(w);
        in.storageHeight = static_cast<int>(h);
        fields::StabiliseSettings stab;
        stab.revealOn = true;
        stab.renderWidth = static_cast<int>(w);
        stab.renderHeight = static_cast<int>(h);
        const double groups[] = {
            MedianFrameMs(frames, [&] { set.Stabilise(in, stab); }),
            MedianFrameMs(frames, [&] { differences.Stabilise(in, stab); }),
            MedianFrameMs(frames, [&] { set.MaskPasses(in, 2.0f, 0.12f, 0.8f, 0.72f); }),
            MedianFrameMs(frames, [&] { set.MotionPass(in, 0.6f, 0.92f); }),
            MedianFrameMs(frames, [&] { set.PhysicsPasses(1.0f); }),
            MedianFrameMs(frames, [&] { set.InertiaLowPass(static_cast<float>(h) / static_cast<float>(w)); }),
        };
        set.Clean();
        differences.Clean();
        char label[32];
        std::snprintf(label, sizeof label, "%ux%u", w, h);
        std::printf("%-10s", label);
        for (double ms : groups) std::printf(" %9.2f (%5.1f%%)", ms, 100.0 * ms / frameMs[i]);
        std::printf("\n");
    }
    copy.FreeGLResources();
    bare.FreeGLResources();
    quad.Release();
    return 0;
}
