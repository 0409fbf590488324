/*
 * Keeps pictures that a plain draw would lose: a ring of past input frames, a pair of state
 * targets that a shader advances from its own last result, and a preparatory picture made from the
 * input. Programs are built once at initialisation, while targets are made by the first frame that
 * needs them and again when their size changes. RunPre has to come before RunState, which samples
 * its result, and BindForMain then hands all three kinds to the main program. An empty size marks
 * targets that could not be made: their draws and bindings are skipped and the next frame tries
 * again. Host time decides when to capture, how far to step and when to start over.
 */
#include "fx/effect_memory.h"

#include "ffgl/draw_state.h"
#include "fields/field_geometry.h"
#include "gpu/pass_shaders.h"
#include "gpu/rounding.h"

#include <algorithm>
#include <cmath>

namespace fx {
namespace {

// The visible part of the frame input, stretched over the whole history target.
constexpr const char* kHistoryCopyFS =
    "#version 410 core\n"
    "uniform sampler2D inputTexture;\n"
    "uniform vec2 maxUV;\n"
    "in vec2 uv;\n"
    "out vec4 fragColor;\n"
    "void main()\n"
    "{\n"
    "    fragColor = texture( inputTexture, uv * maxUV );\n"
    "}\n";

constexpr double kFullHdPixels = 2073600.0;  // 1920 x 1080: the cap of state and history
constexpr double kStateRestartAfter = 1.0;   // seconds of host pause
constexpr double kHistoryRefillAfter = 1.5;
// Floor, in seconds, for a delay that comes with the frame; settings.historyInterval is used
// without it.
constexpr float kMinDelay = 0.02f;
// Seconds the state advances on a restart, when there is no usable previous time. Other runs take
// the measured time held between the two limits below, so a 0.5 s gap still steps by only 1/15 s.
constexpr float kFirstStep = 1.0f / 60.0f;
constexpr float kMinStep = 1.0f / 240.0f;
constexpr float kMaxStep = 1.0f / 15.0f;

// Samplers are pointed at these units once, at initialisation, and each frame binds textures to
// the same numbers. Changing one here therefore moves both sides together, warm-up draws included.
constexpr int kUnitInput = 0, kUnitMask = 1, kUnitMotion = 3, kUnitPhys = 5;

// The floor of 8 keeps tiny outputs or scales from giving an empty target: 10 pixels at 0.5 become
// 8, not 5.
int Scaled(int size, float scale) {
    return std::max(8, gpu::RoundHalfAway(static_cast<float>(size) * scale));
}

// Both sides shrunk alike (truncating, at least 8) until w x h is at most `pixels`.
TargetSize CapPixels(TargetSize size, double pixels) {
    const double area = static_cast<double>(size.width) * static_cast<double>(size.height);
    if (area / pixels <= 1.0) return size;
    // The square root splits the area's excess evenly over both sides, which keeps the aspect.
    // 3840 x 2160 against 2073600 pixels is 4 times too large, so f is 0.5 and the result 1920 x
    // 1080.
    const double f = 1.0 / std::sqrt(area / pixels);
    return {std::max(8, static_cast<int>(size.width * f)), std::max(8, static_cast<int>(size.height * f))};
}

// Releases the targets and makes them again at `size`; false (and all released) when one
// cannot be made.
bool MakeTargets(ffglex::Framebuffer* targets, int count, TargetSize size, GLenum format) {
    // All old targets go before the first new one is made, so the two sets are never held at the
    // same time.
    for (int i = 0; i < count; ++i) targets[i].Release();
    for (int i = 0; i < count; ++i)
        if (!targets[i].Create(size.width, size.height, format)) return false;
    return true;
}

void ClearTarget(const ffglex::Framebuffer& target, const ffglex::FramebufferBindings& host) {
    ffglex::ScopedFBOBinding bind(target.GetGLID(), host);
    ffglex::ClearToTransparent();
}

}  // namespace

// Follows the viewport, not the working size, so a change of render scale alone does not throw the
// stored echoes away.
TargetSize HistorySize(int viewportWidth, int viewportHeight, float scale) {
    return CapPixels({Scaled(viewportWidth, scale), Scaled(viewportHeight, scale)}, kFullHdPixels);
}

TargetSize StateSize(int viewportWidth, int viewportHeight, float scale) {
    return CapPixels({Scaled(viewportWidth, scale), Scaled(viewportHeight, scale)}, kFullHdPixels);
}

// The scale is settled first, then the pixel cap, and a fixed size overrides both. With 2160 rows
// and a scale of 0.25 the pass would get 540 rows, so the scale rises to 1/3 and gives 720. The
// cap comes after the row minimum and can take the height below 720 again.
TargetSize PreSize(const MemorySettings& settings, int workingWidth, int workingHeight, int workingRows) {
    float s = settings.preScale;
    const float rows = static_cast<float>(workingHeight);
    // At least 720 rows for large outputs; outputs of 720 rows or fewer at full size.
    if (workingRows > 720 && rows * s < 720.0f) s = 720.0f / rows;
    if (workingRows <= 720 && rows * s < rows) s = 1.0f;
    // The pixel budget never drops below 4096, the area of 64 x 64, however small or unset
    // preMaxPixels is.
    TargetSize size = CapPixels({Scaled(workingWidth, s), Scaled(workingHeight, s)},
                                std::max(4096.0, settings.preMaxPixels));
    if (settings.preFixedWidth > 0) size = {settings.preFixedWidth, settings.preFixedHeight};
    return size;
}

// May be called ahead of Init to begin the compiles early; the flag then tells Init to go straight
// to finishing them. Only programs enabled in the settings are started, and Init tests the same
// settings before it finishes one.
void EffectMemory::StartPrograms(const ffglqs::Plugin& effect, const std::string& vertexShader,
                                 const std::string& preFragment, const std::string& stateFragment) {
    if (settings.stateEnabled) stateProgram.StartCompile(vertexShader, effect.CompleteFragmentCode(stateFragment));
    if (settings.preEnabled) preProgram.StartCompile(vertexShader, effect.CompleteFragmentCode(preFragment));
    if (settings.historyCount > 0) historyProgram.StartCompile(gpu::kQuadVS, kHistoryCopyFS);
    programsStarted = true;
}

bool EffectMemory::Init(const ffglqs::Plugin& effect, const std::string& vertexShader,
                        const std::string& preFragment, const std::string& stateFragment) {
    if (!programsStarted) StartPrograms(effect, vertexShader, preFragment, stateFragment);
    // Cleared before any result is known, so another Init after a failure starts the compiles
    // again.
    programsStarted = false;
    if (settings.stateEnabled) {
        if (!stateProgram.FinishCompile()) return false;
        FindPassUniforms(effect, stateProgram, &stateUniforms);
    }
    if (settings.preEnabled) {
        if (!preProgram.FinishCompile()) return false;
        FindPassUniforms(effect, preProgram, &preUniforms);
    }
    if (settings.historyCount > 0) {
        if (!historyProgram.FinishCompile()) return false;
        historyMaxUV = historyProgram.Location("maxUV");
        // A sampler's unit is stored in the program, so setting it once here serves every later
        // capture.
        ffglex::ScopedShaderBinding use(historyProgram.GetGLID());
        historyProgram.SetInt("inputTexture", kUnitInput);
    }
    return true;
}

// Draws each program with the target formats and texture formats and sizes that real frames use.
// The sizes come from the same functions as in the run methods, and the formats must be kept equal
// to theirs by hand.
void EffectMemory::WarmPrograms(gpu::WarmUp& warm, const gpu::WarmSizes& sizes, bool withMotionField) {
    const auto field = [&](int unit) { return gpu::WarmTexture{unit, GL_RGBA16F, sizes.field.width, sizes.field.height}; };
    const TargetSize state = StateSize(sizes.viewport.width, sizes.viewport.height, settings.stateScale);
    const GLenum preFormat = settings.preFixedWidth > 0 ? GLenum{GL_RGBA32F} : GLenum{GL_RGBA16F};
    for (const gpu::Size& p : sizes.pictures) {
        const gpu::WarmTexture input{kUnitInput, GL_RGBA8, p.width, p.height};
        // The frame's working size is a picture size; the pre target follows it.
        const TargetSize pre = PreSize(settings, p.width, p.height, p.height);
        // Without a motion field SetPassInputs leaves that unit unbound; the mask's entry is
        // repeated here so the lists keep one shape.
        const gpu::WarmTexture motion = withMotionField ? field(kUnitMotion) : field(kUnitMask);
        warm.Draw(historyProgram, {GL_RGBA8}, {input});
        warm.Draw(preProgram, {preFormat}, {input, field(kUnitMask), motion, field(kUnitPhys)});
        if (settings.preEnabled)
            warm.Draw(stateProgram, {GL_RGBA16F},
                      {input, field(kUnitMask), motion, field(kUnitPhys), {kUnitState, GL_RGBA16F, state.width, state.height},
                       {kUnitPre, preFormat, pre.width, pre.height}});
        else
            warm.Draw(stateProgram, {GL_RGBA16F},
                      {input, field(kUnitMask), motion, field(kUnitPhys), {kUnitState, GL_RGBA16F, state.width, state.height}});
    }
}

// Must describe what BindForMain binds. All kMaxHistory echo units are listed even when fewer
// slots are in use, because BindForMain fills the spare units with the oldest slot.
std::vector<gpu::WarmTexture> EffectMemory::MainTextures(const gpu::WarmSizes& sizes) const {
    std::vector<gpu::WarmTexture> textures;
    if (settings.historyCount > 0) {
        const TargetSize history = HistorySize(sizes.viewport.width, sizes.viewport.height, settings.historyScale);
        for (int i = 0; i < kMaxHistory; ++i) textures.push_back({kUnitEcho0 + i, GL_RGBA8, history.width, history.height});
    }
    if (settings.stateEnabled) {
        const TargetSize state = StateSize(sizes.viewport.width, sizes.viewport.height, settings.stateScale);
        textures.push_back({kUnitState, GL_RGBA16F, state.width, state.height});
    }
    if (settings.preEnabled && !sizes.pictures.empty()) {
        const gpu::Size& working = sizes.pictures.front();
        const TargetSize pre = PreSize(settings, working.width, working.height, working.height);
        textures.push_back(
            {kUnitPre, settings.preFixedWidth > 0 ? GLenum{GL_RGBA32F} : GLenum{GL_RGBA16F}, pre.width, pre.height});
    }
    return textures;
}

// Looks the locations up once per program. One the shader does not have stays negative, and the
// senders test for that before setting a value.
void EffectMemory::FindPassUniforms(const ffglqs::Plugin& effect, ffglex::Shader& program, PassUniforms* u) {
    u->standard = effect.FindStandardUniforms(program);
    u->resolution = program.Location("resolution");
    u->maxUV = program.Location("maxUV");
    u->fieldTexel = program.Location("fieldTexel");
    u->beatClock = program.Location("beatClock");
    u->preTexel = program.Location("preTexel");
    u->stateIter = program.Location("stateIter");
    u->stateTexel = program.Location("stateTexel");
    u->stateDt = program.Location("stateDt");
    ffglex::ScopedShaderBinding use(program.GetGLID());
    const struct {
        const char* name;
        int unit;
    } samplers[] = {{"inputTexture", kUnitInput}, {"maskField", kUnitMask}, {"motionField", kUnitMotion},
                    {"physField", kUnitPhys},     {"preTex", kUnitPre},     {"stateTex", kUnitState}};
    for (const auto& sampler : samplers) program.SetInt(sampler.name, sampler.unit);
}

EffectMemory::MainUniforms EffectMemory::FindMainUniforms(ffglex::Shader& main) {
    MainUniforms mainUniforms;
    mainUniforms.echoAge = main.Location("echoAge");
    mainUniforms.echoCount = main.Location("echoCount");
    mainUniforms.stateTexel = main.Location("stateTexel");
    mainUniforms.stateDt = main.Location("stateDt");
    mainUniforms.preTexel = main.Location("preTexel");
    const char* echoes[kMaxHistory] = {"echoTex0", "echoTex1", "echoTex2", "echoTex3"};
    for (int i = 0; i < kMaxHistory; ++i) main.SetInt(echoes[i], kUnitEcho0 + i);
    main.SetInt("stateTex", kUnitState);
    main.SetInt("preTex", kUnitPre);
    return mainUniforms;
}

// The caller binds the program first, since the uniforms go to whichever is current, and owns
// `units`, which has to live until the draw. Width and height are what the shader sees as its
// resolution, not the target's size: RunPre passes the working size, RunState the viewport.
void EffectMemory::SetPassInputs(const MemoryFrame& frame, PassUniforms& u, ffglex::ScopedTextureUnits& units,
                                 int width, int height) {
    frame.effect->SendStandardUniforms(u.standard);
    if (u.resolution >= 0) glUniform2f(u.resolution, static_cast<float>(width), static_cast<float>(height));
    units.Bind(kUnitInput, frame.input, frame.inputSampler);
    if (u.maxUV >= 0) glUniform2f(u.maxUV, frame.maxU, frame.maxV);
    units.Bind(kUnitMask, frame.fields.mask);
    if (u.fieldTexel >= 0) glUniform2f(u.fieldTexel, frame.fields.texelX, frame.fields.texelY);
    if (u.beatClock >= 0) glUniform1f(u.beatClock, frame.beatClock);
    if (frame.fields.motion != 0) units.Bind(kUnitMotion, frame.fields.motion);
    units.Bind(kUnitPhys, frame.fields.phys);
}

// Stores the current input in the ring once the interval has passed and returns whether it drew.
// On a first capture, a resize, a clock that ran backwards or a gap above 1.5 s it fills every
// slot with the current picture, so echoes never show an empty target or a scene from before the
// break.
bool EffectMemory::CaptureHistory(const MemoryFrame& frame) {
    const int count = std::clamp(settings.historyCount, 0, kMaxHistory);
    if (count == 0) return false;
    const double t = frame.hostTime;

    const TargetSize size = HistorySize(frame.viewportWidth, frame.viewportHeight, settings.historyScale);
    bool refill = false;
    if (!(size == historySize) || !historyTargets[0].Exists()) {
        for (ffglex::Framebuffer& slot : historyTargets) slot.Release();
        bool made = true;
        for (int i = 0; i < count && made; ++i) made = historyTargets[i].Create(size.width, size.height, GL_RGBA8);
        // Slots made before a failure are kept, but without a size nothing is captured.
        historySize = made ? size : TargetSize{};
        refill = true;
    }
    const double sinceLast = t - lastCaptureTime;
    if (lastCaptureTime < 0.0 || sinceLast < 0.0 || sinceLast > kHistoryRefillAfter) refill = true;

    // A delay sent with the frame replaces the configured spacing, so the echoes follow it from
    // the next capture on.
    const float interval = frame.delay ? std::max(*frame.delay, kMinDelay) : settings.historyInterval;
    if (historySize.width <= 0 || !(refill || sinceLast >= static_cast<double>(interval))) return false;

    ffglex::ScopedShaderBinding use(historyProgram.GetGLID());
    ffglex::ScopedTextureUnits units;
    units.Bind(kUnitInput, frame.input, frame.inputSampler);
    if (historyMaxUV >= 0) glUniform2f(historyMaxUV, frame.maxU, frame.maxV);
    glViewport(0, 0, historySize.width, historySize.height);
    // A refill covers slots 0 to count - 1; an ordinary capture overwrites just historyIndex,
    // which holds the oldest picture.
    const int first = refill ? 0 : historyIndex;
    const int last = refill ? count - 1 : historyIndex;
    for (int slot = first; slot <= last; ++slot) {
        ffglex::ScopedFBOBinding bind(historyTargets[slot].GetGLID(), frame.host);
        frame.quad->Draw();
        historyTimes[slot] = t;
    }
    // historyIndex names the slot to write next. After a refill all slots are equal, so starting
    // again at 0 loses nothing.
    historyIndex = refill ? 0 : (historyIndex + 1) % count;
    lastCaptureTime = t;
    return true;
}

bool EffectMemory::RunPre(const MemoryFrame& frame) {
    if (!settings.preEnabled) return false;
    const TargetSize size = PreSize(settings, frame.workingWidth, frame.workingHeight, frame.workingRows);
    // A failed creation leaves preSize empty, which differs from the wanted size, so the next
    // frame comes through here again.
    if (!(size == preSize) || !preTarget.Exists()) {
        preTarget.Release();
        // The pass overwrites every texel, so a new target is not cleared.
        const GLenum format = settings.preFixedWidth > 0 ? GL_RGBA32F : GL_RGBA16F;
        preSize = preTarget.Create(size.width, size.height, format) ? size : TargetSize{};
    }
    if (preSize.width <= 0) return false;

    ffglex::ScopedFBOBinding bind(preTarget.GetGLID(), frame.host);
    glViewport(0, 0, preSize.width, preSize.height);
    ffglex::ScopedShaderBinding use(preProgram.GetGLID());
    ffglex::ScopedTextureUnits units;
    SetPassInputs(frame, preUniforms, units, frame.workingWidth, frame.workingHeight);
    if (preUniforms.preTexel >= 0)
        glUniform2f(preUniforms.preTexel, 1.0f / static_cast<float>(preSize.width),
                    1.0f / static_cast<float>(preSize.height));
    frame.quad->Draw();
    return true;
}

// Advances the state by stateIterations draws, each reading one target and writing the other.
// Afterwards stateIndex names the newest, which BindForMain and the next frame read.
bool EffectMemory::RunState(const MemoryFrame& frame) {
    if (!settings.stateEnabled) return false;
    const double t = frame.hostTime;
    const TargetSize size = StateSize(frame.viewportWidth, frame.viewportHeight, settings.stateScale);
    bool fresh = false;
    if (!(size == stateSize) || !stateTargets[0].Exists()) {
        if (MakeTargets(stateTargets, 2, size, GL_RGBA16F)) {
            stateSize = size;
            fresh = true;
        } else {
            // MakeTargets stops at the first failure and leaves earlier targets standing, so a
            // half-made pair is dropped here.
            for (ffglex::Framebuffer& target : stateTargets) target.Release();
            stateSize = {};
        }
    }

    const double d = t - stateLastTime;
    // Old state is discarded when it no longer follows on from this frame. Both targets are
    // cleared, so stateIndex can stay as it is: whichever one is read first is empty.
    if (fresh || stateLastTime < 0.0 || d < 0.0 || d > kStateRestartAfter) {
        stateStep = kFirstStep;
        if (stateSize.width > 0)
            for (const ffglex::Framebuffer& target : stateTargets) ClearTarget(target, frame.host);
    } else {
        // A repeated host time gives d = 0 and still advances by 1/240 s, so the shader never
        // receives a zero step.
        stateStep = std::clamp(static_cast<float>(d), kMinStep, kMaxStep);
    }
    stateLastTime = t;
    if (stateSize.width <= 0) return false;

    const float texelX = 1.0f / static_cast<float>(stateSize.width);
    const float texelY = 1.0f / static_cast<float>(stateSize.height);
    // Every iteration gets the same stateDt, the whole frame's step and not a share of it;
    // stateIter is what tells the draws apart.
    for (int i = 0; i < settings.stateIterations; ++i) {
        ffglex::ScopedFBOBinding bind(stateTargets[stateIndex ^ 1].GetGLID(), frame.host);
        glViewport(0, 0, stateSize.width, stateSize.height);
        {
            ffglex::ScopedShaderBinding use(stateProgram.GetGLID());
            ffglex::ScopedTextureUnits units;
            const PassUniforms& u = stateUniforms;
            if (u.stateIter >= 0) glUniform1i(u.stateIter, i);
            SetPassInputs(frame, stateUniforms, units, frame.viewportWidth, frame.viewportHeight);
            units.Bind(kUnitState, stateTargets[stateIndex].GetTexture());
            if (u.stateTexel >= 0) glUniform2f(u.stateTexel, texelX, texelY);
            if (u.stateDt >= 0) glUniform1f(u.stateDt, stateStep);
            if (settings.preEnabled && preSize.width > 0) {
                units.Bind(kUnitPre, preTarget.GetTexture());
                if (u.preTexel >= 0)
                    glUniform2f(u.preTexel, 1.0f / static_cast<float>(preSize.width),
                                1.0f / static_cast<float>(preSize.height));
            }
            frame.quad->Draw();
        }
        // Flipped after each draw, so the next iteration reads what this one wrote and no draw
        // samples its own target.
        stateIndex ^= 1;
    }
    return true;
}

// Slot of the i-th newest capture, with i = 0 the latest. With four slots and historyIndex 1, i =
// 0 gives slot 0 and i = 1 gives -1, which wraps to 3. An i past the last slot is held at the
// oldest.
int EffectMemory::EchoSlot(int i) const {
    const int count = std::clamp(settings.historyCount, 1, kMaxHistory);
    const int slot = (historyIndex - std::min(i, count - 1) - 1) % count;
    return slot < 0 ? slot + count : slot;
}

// The main program must be current and `units` must outlive its draw. A group whose targets are
// missing is skipped whole, leaving its uniforms as they were.
void EffectMemory::BindForMain(ffglex::ScopedTextureUnits& units, double hostTime, const MainUniforms& mainUniforms) const {
    if (settings.historyCount > 0 && historySize.width > 0) {
        float ages[kMaxHistory] = {};
        for (int i = 0; i < kMaxHistory; ++i) {
            const int slot = EchoSlot(i);
            units.Bind(kUnitEcho0 + i, historyTargets[slot].GetTexture());
            const double age = hostTime - historyTimes[slot];
            // Host time can jump back behind a capture; the age is then 0 rather than negative.
            ages[i] = age > 0.0 ? static_cast<float>(age) : 0.0f;
        }
        if (mainUniforms.echoAge >= 0) glUniform4f(mainUniforms.echoAge, ages[0], ages[1], ages[2], ages[3]);
        if (mainUniforms.echoCount >= 0) glUniform1i(mainUniforms.echoCount, settings.historyCount);
    }
    if (settings.stateEnabled && stateSize.width > 0) {
        units.Bind(kUnitState, stateTargets[stateIndex].GetTexture());
        if (mainUniforms.stateTexel >= 0)
            glUniform2f(mainUniforms.stateTexel, 1.0f / static_cast<float>(stateSize.width),
                        1.0f / static_cast<float>(stateSize.height));
        if (mainUniforms.stateDt >= 0) glUniform1f(mainUniforms.stateDt, stateStep);
    }
    if (settings.preEnabled && preSize.width > 0) {
        units.Bind(kUnitPre, preTarget.GetTexture());
        if (mainUniforms.preTexel >= 0)
            glUniform2f(mainUniforms.preTexel, 1.0f / static_cast<float>(preSize.width),
                        1.0f / static_cast<float>(preSize.height));
    }
}

// Frees the GL objects, so the context must be current, and keeps the settings so that Init can
// follow. Locations are dropped because they belong to the freed programs. The times of -1 force a
// refill and a restart on the next frame, which rewrite historyTimes and stateStep before they are
// read.
void EffectMemory::Clean() {
    programsStarted = false;
    historyProgram.FreeGLResources();
    preProgram.FreeGLResources();
    stateProgram.FreeGLResources();
    preUniforms = {};
    stateUniforms = {};
    historyMaxUV = -1;
    preTarget.Release();
    preSize = {};
    for (ffglex::Framebuffer& target : stateTargets) target.Release();
    stateSize = {};
    stateIndex = 0;
    stateLastTime = -1.0;
    for (ffglex::Framebuffer& target : historyTargets) target.Release();
    historySize = {};
    historyIndex = 0;
    lastCaptureTime = -1.0;
}

}  // namespace fx
