// Effect memory: what an effect may ask to see beyond the current frame, drawn between the
// analysis fields and the main program.
//   pre      the effect's fxPre drawn once per frame at reduced size (its smooth,
//            expensive part), read by the main program as preTex;
//   state    the effect's fxState drawn one or more times per frame into a ping-pong
//            pair, each run reading the previous one's output; the newest is read as
//            stateTex by the next run and by the main program;
//   history  up to four RGBA8 copies of past frame inputs, captured no more often than an
//            interval, read as echoTex0 (newest) .. echoTex3 with their ages in echoAge.
// Each is off unless the effect's constructor switched it on; off, it allocates nothing
// and the main program gets none of its bindings.
//
// Times are the host's (seconds). Targets are made on first use and again when their size
// changes; a state or history that is made again, or whose host paused (state: more than
// 1 s, history: more than 1.5 s) or ran backwards, starts over: the state cleared with a
// step of 1/60 s, every history slot filled with the current frame.
// Texture units: input 0, mask field 1, motion field 3, pre 4, physics field 5, state 8,
// history 9..12, the same in every program.
#pragma once

#include "ffgl/framebuffer.h"
#include "ffgl/fullscreen_quad.h"
#include "ffgl/quickstart.h"
#include "ffgl/scoped_bindings.h"
#include "ffgl/shader.h"
#include "gpu/warm_up.h"

#include <optional>
#include <vector>

namespace fx {

// What the effect asked for, with the defaults that hold for a value it did not give.
struct MemorySettings {
    bool preEnabled = false;
    float preScale = 0.5f;
    double preMaxPixels = 1036800.0;  // below 4096 counts as 4096
    int preFixedWidth = 0;            // positive: the pre target is this size, RGBA32F
    int preFixedHeight = 0;
    bool stateEnabled = false;
    float stateScale = 1.0f;
    int stateIterations = 1;
    int historyCount = 0;  // 0 = off, else 1..4 frames kept
    float historyScale = 0.5f;
    float historyInterval = 0.1f;  // seconds, unless the effect has a Delay parameter
};

struct TargetSize {
    int width = 0;
    int height = 0;
    bool operator==(const TargetSize& o) const { return width == o.width && height == o.height; }
};
// Sizes of the targets: history and state from the host viewport, pre from the working
// size (workingRows: its height before the lower bound of 16).
TargetSize HistorySize(int viewportWidth, int viewportHeight, float scale);
TargetSize StateSize(int viewportWidth, int viewportHeight, float scale);
TargetSize PreSize(const MemorySettings& settings, int workingWidth, int workingHeight, int workingRows);

// The analysis-field textures the passes read.
struct FieldTextures {
    GLuint mask = 0;
    GLuint motion = 0;  // 0 when the effect has no motion field
    GLuint phys = 0;
    float texelX = 0.0f;  // 1 / field width
    float texelY = 0.0f;  // 1 / field height
};

// What one frame hands the passes.
struct MemoryFrame {
    const ffglqs::Plugin* effect = nullptr;  // standard and parameter uniforms
    const ffglex::FullscreenQuad* quad = nullptr;
    double hostTime = 0.0;
    int viewportWidth = 0, viewportHeight = 0;
    int workingWidth = 0, workingHeight = 0, workingRows = 0;
    GLuint input = 0;
    GLuint inputSampler = 0;  // what `input` is read with (ffglex::ScopedTextureUnits::Bind)
    float maxU = 1.0f, maxV = 1.0f;
    FieldTextures fields;
    float beatClock = 0.0f;
    std::optional<float> delay;  // the effect's Delay parameter, when it has one
    ffglex::FramebufferBindings host;
};

class EffectMemory {
public:
    static constexpr int kMaxHistory = 4;
    static constexpr int kUnitPre = 4, kUnitState = 8, kUnitEcho0 = 9;

    MemorySettings settings;

    // Starts building the programs of what is switched on, from the effect's pre and
    // state texts completed like the main program; Init waits for them (starting them
    // first when this was not called) and is false at the first that fails.
    void StartPrograms(const ffglqs::Plugin& effect, const std::string& vertexShader, const std::string& preFragment,
                       const std::string& stateFragment);
    bool Init(const ffglqs::Plugin& effect, const std::string& vertexShader, const std::string& preFragment,
              const std::string& stateFragment);
    // The first draw of each program, in the states frames at these sizes draw it in.
    void WarmPrograms(gpu::WarmUp& warm, const gpu::WarmSizes& sizes, bool withMotionField);
    // What the memory binds to a main program's draw, for the main program's warm-up.
    std::vector<gpu::WarmTexture> MainTextures(const gpu::WarmSizes& sizes) const;
    // Where a main program takes the memory's uniforms.
    struct MainUniforms {
        GLint echoAge = -1, echoCount = -1, stateTexel = -1, stateDt = -1, preTexel = -1;
    };
    // A main program's memory uniforms, looked up once after it linked; also fixes its
    // sampler units. The program must be current.
    static MainUniforms FindMainUniforms(ffglex::Shader& main);

    // The frame's passes, each only when switched on; true when it drew, and the caller
    // then restores the host viewport. Each leaves the host's framebuffer bound.
    bool CaptureHistory(const MemoryFrame& frame);
    bool RunPre(const MemoryFrame& frame);
    bool RunState(const MemoryFrame& frame);
    // Binds what exists to the main program (current, with uniforms `u`) for its draw.
    void BindForMain(ffglex::ScopedTextureUnits& units, double hostTime, const MainUniforms& u) const;

    // Releases every program and target; sizes 0, time records -1.
    void Clean();

    // For inspection.
    const ffglex::Framebuffer& PreTarget() const { return preTarget; }
    const ffglex::Framebuffer& StateTarget(int i) const { return stateTargets[i]; }
    int StateIndex() const { return stateIndex; }
    float StateStep() const { return stateStep; }
    const ffglex::Framebuffer& HistoryTarget(int i) const { return historyTargets[i]; }
    int HistoryIndex() const { return historyIndex; }
    double HistoryTime(int i) const { return historyTimes[i]; }
    // The history slot echoTex<i> shows.
    int EchoSlot(int i) const;

private:
    struct PassUniforms {
        ffglqs::Plugin::StandardUniforms standard;
        GLint resolution = -1, maxUV = -1, fieldTexel = -1, beatClock = -1, preTexel = -1;
        GLint stateIter = -1, stateTexel = -1, stateDt = -1;
    };
    void FindPassUniforms(const ffglqs::Plugin& effect, ffglex::Shader& program, PassUniforms* u);
    void SetPassInputs(const MemoryFrame& frame, PassUniforms& u, ffglex::ScopedTextureUnits& units, int width,
                       int height);

    ffglex::Shader historyProgram, preProgram, stateProgram;
    bool programsStarted = false;
    GLint historyMaxUV = -1;
    PassUniforms preUniforms, stateUniforms;

    ffglex::Framebuffer preTarget;
    TargetSize preSize;

    ffglex::Framebuffer stateTargets[2];
    int stateIndex = 0;  // the newest
    TargetSize stateSize;
    double stateLastTime = -1.0;
    float stateStep = 1.0f / 60.0f;

    ffglex::Framebuffer historyTargets[kMaxHistory];
    int historyIndex = 0;  // the slot the next capture writes
    TargetSize historySize;
    double historyTimes[kMaxHistory] = {};
    double lastCaptureTime = -1.0;
};

}  // namespace fx
