// A small FFGL effect the host tests drive: it copies its input to the host framebuffer
// (or fills it with a colour), reports what it receives (and, for every frame, the values
// it draws with) through the log callback, and on
// request leaves one piece of GL state disturbed, like a careless plug-in would.
// Built again as QELI_PROBE_VARIANT 1, "QRFS": a plug-in that describes itself like any
// other but whose every instantiation fails; and as variant 2, "QBRK": the probe under
// another identifier, for tests that break its file.
#include <GL/glew.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "ffgl/abi.h"

#ifndef QELI_PROBE_VARIANT
#define QELI_PROBE_VARIANT 0
#endif
// Expands to a plain comparison, so it can stand in an ordinary if and the code after that if is
// compiled in every variant.
#define QELI_PROBE_REFUSES_INSTANCES (QELI_PROBE_VARIANT == 1)

namespace {

// Shared by all instances; nothing is logged until SetLogCallback has been called.
FFGLLogFn g_log = nullptr;

// The callback gets a writable, zero-terminated copy that is gone once Log returns, so a receiver
// that keeps the text has to copy it.
void Log(const std::string& text) {
    if (g_log == nullptr) return;
    std::string copy = text;
    g_log(&copy[0]);
}

// The values index the name, type and default tables in plugMain, so a new parameter needs an
// entry at the same position in each, and kParamCount must stay the number of entries because it
// guards those lookups.
enum Param : uint32_t { kGain = 0, kMischief = 1, kCaption = 2, kFlood = 3, kParamCount = 4 };
// The position of a name is the value that selects it: "viewport" is element 3 and case 3 in
// Process. Keep the two in the same order, and kMischiefCount equal to the number of names.
const char* const kMischiefNames[] = {"none", "texture", "blend", "viewport", "framebuffer"};
constexpr uint32_t kMischiefCount = 5;

#if QELI_PROBE_VARIANT == 1
ffgl::PluginInfo g_info = {2, 1, {'Q', 'R', 'F', 'S'}, {'R', 'e', 'f', 'u', 's', 'e', 'r'}, ffgl::kTypeEffect};
#elif QELI_PROBE_VARIANT == 2
ffgl::PluginInfo g_info = {2, 1, {'Q', 'B', 'R', 'K'}, {'B', 'r', 'e', 'a', 'k', 'a', 'b', 'l', 'e'}, ffgl::kTypeEffect};
#else
ffgl::PluginInfo g_info = {2, 1, {'Q', 'T', 'S', 'T'}, {'P', 'r', 'o', 'b', 'e'}, ffgl::kTypeEffect};
#endif
ffgl::PluginExtendedInfo g_extended = {1, 2, "Copies its input", "Host tests", 0, nullptr};

// What one instance handle points to: made by kInstantiateGL and deleted by kDeinstantiateGL. The
// starting values repeat the defaults that plugMain reports, so an instance that was sent no
// parameters draws as the host expects.
struct Instance {
    float gain = 1.0f;
    float mischief = 0.0f;
    std::string caption;
    float flood = 0.0f;
    GLuint readFbo = 0;
    GLuint strayTexture = 0;
    // Kept in the instance because kGetParameterDisplay returns a pointer to it, which must
    // outlive the call. The next such query overwrites it.
    char display[17] = {};
};

// The pointer is cleared first because it can be wider than the 32-bit number; otherwise the bytes
// beside the number would be left unset.
ffgl::Mixed UInt(uint32_t value) {
    ffgl::Mixed m;
    m.PointerValue = nullptr;
    m.UIntValue = value;
    return m;
}

// The cast only fits the type of the field. Some callers pass string literals, which the host may
// read but must not write.
ffgl::Mixed Pointer(const void* pointer) {
    ffgl::Mixed m;
    m.PointerValue = const_cast<void*>(pointer);
    return m;
}

// Copies at most maxToWrite bytes and no terminating zero: with room for 8, "Gain Amount" arrives
// as "Gain Amo". The reader must know the end of the text by other means, such as a buffer zeroed
// beforehand.
void WriteString(const ffgl::GetString* query, const char* text) {
    const size_t length = std::strlen(text);
    std::memcpy(query->buffer.address, text, length < query->buffer.maxToWrite ? length : query->buffer.maxToWrite);
}

bool Process(Instance* self, const ffgl::ProcessOpenGL* frame) {
    // The values this frame is drawn with, so that tests see what each frame was sent.
    char values[96];
    // Nine significant digits are enough to recover any float exactly; 0.1f is logged as
    // 0.100000001.
    std::snprintf(values, sizeof values, "process gain %.9g mischief %.9g flood %.9g", static_cast<double>(self->gain),
                  static_cast<double>(self->mischief), static_cast<double>(self->flood));
    Log(values);
    GLint viewport[4];
    // The viewport the host has set gives the size of the output, and the copy below is stretched
    // to it.
    glGetIntegerv(GL_VIEWPORT, viewport);
    // With no input there is no inputTextures[0] to read, so the frame is filled as if flood were
    // on. The gain is the red level of that fill; a copied picture is not changed by it.
    if (self->flood > 0.5f || frame->numInputTextures == 0) {
        glClearColor(self->gain, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        // Puts back the clear colour GL starts with, so that the fill does not leave a changed
        // state the test never asked for.
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    } else {
        const ffgl::Texture* input = frame->inputTextures[0];
        // A blit reads from a framebuffer, not from a texture, so the input is attached to the
        // instance's own framebuffer for the length of the copy.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, self->readFbo);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, input->handle, 0);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, frame->hostFbo);
        // Only the visible part of the storage: the rest is padding.
        glBlitFramebuffer(0, 0, static_cast<GLint>(input->width), static_cast<GLint>(input->height), 0, 0,
                          viewport[2], viewport[3], GL_COLOR_BUFFER_BIT, GL_NEAREST);
        // Detached again so that readFbo does not keep hold of a texture that belongs to the host.
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
        // GL_FRAMEBUFFER binds both the read and the draw target, which undoes the two separate
        // bindings above.
        glBindFramebuffer(GL_FRAMEBUFFER, frame->hostFbo);
    }
    // Runs last, so that the disturbance is still there when the host gets control back. Adding
    // 0.5 before the cast rounds to the nearest choice: 1.4 gives 1 and 1.5 gives 2. Values that
    // round to 0 or past 4 disturb nothing.
    switch (static_cast<uint32_t>(self->mischief + 0.5f)) {
        case 1: glBindTexture(GL_TEXTURE_2D, self->strayTexture); break;
        case 2: glEnable(GL_BLEND); break;
        case 3: glViewport(0, 0, 1, 1); break;
        // Only the read target goes astray; drawing still lands in the host's framebuffer.
        case 4: glBindFramebuffer(GL_READ_FRAMEBUFFER, self->readFbo); break;
        default: break;
    }
    return true;
}

}  // namespace

FFGL_EXPORT void FFGL_CALL SetLogCallback(FFGLLogFn log) { g_log = log; }

// Answers in two steps. The first switch holds the codes that need no instance and so work with a
// null handle; whatever it does not know falls through to the null check, and only then does the
// second switch use self. A new code that touches self belongs in the second one.
FFGL_EXPORT ffgl::Mixed FFGL_CALL plugMain(uint32_t code, ffgl::Mixed input, ffgl::InstanceID instanceId) {
    Instance* self = static_cast<Instance*>(instanceId);
    const ffgl::Mixed failure = UInt(ffgl::kFailure);
    const ffgl::Mixed success = UInt(ffgl::kSuccess);
    switch (code) {
        case ffgl::kGetInfo: return Pointer(&g_info);
        case ffgl::kInitialise: return success;
        case ffgl::kDeinitialise: return success;
        case ffgl::kGetExtendedInfo: return Pointer(&g_extended);
        case ffgl::kGetPluginCaps:
            switch (input.UIntValue) {
                case ffgl::kCapSetTime: return UInt(1);
                case ffgl::kCapMinInputFrames: return UInt(1);
                case ffgl::kCapMaxInputFrames: return UInt(1);
                default: return UInt(0);
            }
        case ffgl::kGetNumParameters: return UInt(kParamCount);
        case ffgl::kGetParameterName: {
            static const char* const names[] = {"Gain", "Mischief", "Caption", "Flood"};
            return input.UIntValue < kParamCount ? Pointer(names[input.UIntValue]) : failure;
        }
        case ffgl::kGetParameterType: {
            static const uint32_t types[] = {ffgl::kParamStandard, ffgl::kParamOption, ffgl::kParamText,
                                             ffgl::kParamBoolean};
            return input.UIntValue < kParamCount ? UInt(types[input.UIntValue]) : failure;
        }
        case ffgl::kGetParameterDefault: {
            static const float defaults[] = {1.0f, 0.0f, 0.0f, 0.0f};
            // Floats travel as their bit pattern in the integer field, so a default of 1.0 is sent
            // as 0x3F800000 and not as the number 1. kSetParameter and kGetParameter use the same
            // form.
            return input.UIntValue < kParamCount ? UInt(ffgl::FloatBits(defaults[input.UIntValue])) : failure;
        }
        case ffgl::kGetRange: {
            auto* query = static_cast<ffgl::GetRange*>(input.PointerValue);
            if (query->parameterNumber != kGain) return failure;
            query->range = ffgl::Range{0.0f, 2.0f};
            return success;
        }
        case ffgl::kGetNumParameterElements:
            return UInt(input.UIntValue == kMischief ? kMischiefCount : 0u);
        case ffgl::kGetParameterElementName: {
            auto* ref = static_cast<ffgl::ElementRef*>(input.PointerValue);
            if (ref->parameterNumber != kMischief || ref->elementNumber >= kMischiefCount) return failure;
            return Pointer(kMischiefNames[ref->elementNumber]);
        }
        case ffgl::kGetParameterElementValue: {
            auto* ref = static_cast<ffgl::ElementRef*>(input.PointerValue);
            // An element's value is its own index, which the host sends back as the mischief value
            // and Process rounds to a case.
            return UInt(ffgl::FloatBits(static_cast<float>(ref->elementNumber)));
        }
        case ffgl::kGetParameterDisplayName: {
            auto* query = static_cast<ffgl::GetString*>(input.PointerValue);
            if (query->parameterNumber != kGain) return failure;
            WriteString(query, "Gain Amount");
            return success;
        }
        case ffgl::kGetParameterGroup: {
            auto* query = static_cast<ffgl::GetString*>(input.PointerValue);
            // Other parameters also succeed but leave the buffer untouched, unlike the display
            // name above, which fails for them.
            if (query->parameterNumber == kGain) WriteString(query, "Colour");
            return success;
        }
        // glewInit needs a current GL context, so it waits for the first instantiation; the static
        // makes it run once for the whole process. The refusing variant returns before any
        // allocation or GL call and so has nothing to undo.
        case ffgl::kInstantiateGL: {
            const auto* viewport = static_cast<const ffgl::Viewport*>(input.PointerValue);
            if (QELI_PROBE_REFUSES_INSTANCES) {
                Log("instantiate refused");
                return failure;
            }
            // A plug-in loads its own GL entry points; the host's copy may not be shared with it.
            static const bool loaded = (glewInit(), true);
            (void)loaded;
            Instance* created = new Instance;
            glGenFramebuffers(1, &created->readFbo);
            glGenTextures(1, &created->strayTexture);
            Log("instantiate " + std::to_string(viewport->width) + "x" + std::to_string(viewport->height));
            // The host holds this pointer and passes it back as instanceId until kDeinstantiateGL
            // frees it.
            return Pointer(created);
        }
        default: break;
    }
    if (self == nullptr) return failure;
    switch (code) {
        case ffgl::kDeinstantiateGL:
            // The GL names live in the instance, so they are deleted before it is, with the
            // context that made them current.
            glDeleteFramebuffers(1, &self->readFbo);
            glDeleteTextures(1, &self->strayTexture);
            delete self;
            return success;
        case ffgl::kSetTime: {
            char text[64];
            std::snprintf(text, sizeof text, "time %.9f", *static_cast<const double*>(input.PointerValue));
            Log(text);
            return success;
        }
        case ffgl::kSetBeatInfo: {
            const auto* beat = static_cast<const ffgl::BeatInfo*>(input.PointerValue);
            char text[64];
            std::snprintf(text, sizeof text, "beat %.3f %.6f", static_cast<double>(beat->bpm),
                          static_cast<double>(beat->barPhase));
            Log(text);
            return success;
        }
        case ffgl::kSetParameter: {
            const auto* set = static_cast<const ffgl::SetParameter*>(input.PointerValue);
            const float value = ffgl::BitsFloat(set->newValue.UIntValue);
            switch (set->parameterNumber) {
                case kGain: {
                    self->gain = value;
                    char text[64];
                    std::snprintf(text, sizeof text, "gain %.6f", static_cast<double>(value));
                    Log(text);
                    return success;
                }
                // Not logged here, and neither is flood; tests see both in the "process" line of
                // the next frame. Values are stored as sent, without clamping.
                case kMischief: self->mischief = value; return success;
                case kCaption:
                    // Text comes as a pointer rather than as float bits, and is copied so that the
                    // instance does not depend on the host's buffer.
                    self->caption = static_cast<const char*>(set->newValue.PointerValue);
                    Log("caption " + self->caption);
                    return success;
                case kFlood: self->flood = value; return success;
                default: return failure;
            }
        }
        case ffgl::kResize: {
            const auto* viewport = static_cast<const ffgl::Viewport*>(input.PointerValue);
            Log("resize " + std::to_string(viewport->width) + "x" + std::to_string(viewport->height));
            return success;
        }
        case ffgl::kGetParameter:
            switch (input.UIntValue) {
                case kGain: return UInt(ffgl::FloatBits(self->gain));
                case kMischief: return UInt(ffgl::FloatBits(self->mischief));
                case kFlood: return UInt(ffgl::FloatBits(self->flood));
                // The caption ends up here too: it can be set but not read back.
                default: return failure;
            }
        case ffgl::kGetParameterDisplay:
            if (input.UIntValue != kGain) return failure;
            std::snprintf(self->display, sizeof self->display, "%.2f", static_cast<double>(self->gain));
            return Pointer(self->display);
        case ffgl::kProcessOpenGL:
            return Process(self, static_cast<const ffgl::ProcessOpenGL*>(input.PointerValue)) ? success : failure;
        default: return failure;
    }
}
