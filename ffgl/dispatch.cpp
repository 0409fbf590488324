/*
 * Turns a host's function codes into calls on plug-in objects and packs the results into Mixed
 * answers. A prototype, made on first need by the registered factory, answers questions about the
 * plug-in as a whole and supplies the parameter values a new instance starts with. Instances exist
 * from kInstantiateGL to kDeinstantiateGL, and a handle is looked up in the set of live ones
 * before it is used. PlugMain serves plug-in-wide queries and creation first, then the codes that
 * need a live instance.
 */
#include "ffgl/dispatch.h"

#include "ffgl/gl.h"
#include "ffgl/glew_once.h"
#include "ffgl/plugin.h"
#include "ffgl/plugin_registry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <unordered_set>

namespace ffgl {
namespace {

// Process-wide state. Hosts call from one thread at a time; nothing here is locked.
std::unique_ptr<CFFGLPlugin> prototype;
// Owns its members: InstantiateGL releases each pointer into the set, and DeinstantiateGL takes it
// out and deletes it.
std::unordered_set<CFFGLPlugin*> liveInstances;
FFGLLogFn logCallback = nullptr;

Mixed Answer(uint32_t value) {
    Mixed m{};
    m.UIntValue = value;
    return m;
}
// Null becomes kFailure here, because a null pointer would otherwise read as 0, which is kSuccess.
Mixed AnswerPointer(const void* pointer) {
    if (!pointer) return Answer(kFailure);
    Mixed m{};
    m.PointerValue = const_cast<void*>(pointer);
    return m;
}
// The float's bits travel as the number: 0.5 is answered as 0x3F000000. The bits of kFailure form
// a NaN, so no ordinary value can be mistaken for it.
Mixed AnswerFloat(float value) { return Answer(FloatBits(value)); }
Mixed Failure() { return Answer(kFailure); }

// An empty result means failure, whether the factory reported one or succeeded without making an
// object.
std::unique_ptr<CFFGLPlugin> MakeInstance() {
    CFFGLPlugin* made = nullptr;
    if (RegisteredPlugin().factory(&made) != kSuccess) {
        // The factory may have made an object before it reported failure; deleting null does
        // nothing.
        delete made;
        return nullptr;
    }
    return std::unique_ptr<CFFGLPlugin>(made);
}

// A failed attempt leaves the prototype empty, so the next query tries again. The same path makes
// a new one after kDeinitialise.
CFFGLPlugin* Prototype() {
    if (!prototype) prototype = MakeInstance();
    return prototype.get();
}

// Only handles this dispatcher gave out and has not taken back are instances.
CFFGLPlugin* Live(InstanceID instance) {
    auto* plugin = static_cast<CFFGLPlugin*>(instance);
    // The handle is compared by address only and not read through until it is known to be in the
    // set.
    return plugin && liveInstances.count(plugin) ? plugin : nullptr;
}

// For queries a host may address either to an instance or to the plug-in as a whole.
CFFGLPlugin* InstanceOrPrototype(InstanceID instance) {
    // A handle that is given but not live yields null rather than the prototype, so the host gets
    // a failure instead of answers about another object.
    if (instance) return Live(instance);
    return Prototype();
}

// A frame record the plug-in can use without reading out of bounds, dividing by zero or
// binding a name that is no texture. Checked before the instance's clocks move or any
// program is made current, so a refused frame changes nothing at all.
bool UsableFrameRecord(const CFFGLPlugin& plugin, const ProcessOpenGL* record) {
    if (!record) return false;
    // Only the inputs the plug-in requires are checked. With none required, a null texture array
    // is accepted.
    const uint32_t needed = plugin.GetMinInputs();
    if (record->numInputTextures < needed) return false;
    if (needed > 0 && !record->inputTextures) return false;
    for (uint32_t i = 0; i < needed; ++i) {
        const Texture* texture = record->inputTextures[i];
        if (!texture || texture->handle == 0) return false;
        if (texture->width == 0 || texture->height == 0) return false;
        // The visible picture must fit its storage: 1280 wide in 1280 passes, 1280 in 1024 is
        // refused.
        if (texture->hardwareWidth < texture->width || texture->hardwareHeight < texture->height) return false;
        // A name the host deleted or never made would fail every bind of the frame and
        // leave GL_INVALID_OPERATION for the host to take as its own. glIsTexture is
        // answered from the context's name table, without waiting for the GPU.
        if (glIsTexture(texture->handle) != GL_TRUE) return false;
    }
    return true;
}

// An instance enters the live set only after every step has succeeded; on an earlier return the
// unique_ptr deletes it. The Prototype() call also guarantees the prototype that the parameter
// loop reads.
Mixed InstantiateGL(const Viewport* viewport) {
    if (!viewport || !Prototype()) return Failure();
    std::unique_ptr<CFFGLPlugin> instance = MakeInstance();
    if (!instance) return Failure();
    // Both objects come from the same factory, so an index means the same parameter in each. One
    // refused value fails the whole creation.
    for (uint32_t i = 0; i < prototype->GetNumParams(); ++i) {
        const ffglqs::Param* defaults = prototype->GetParam(i);
        const uint32_t result = defaults->GetType() == kParamText
                                    ? instance->SetTextParameter(i, defaults->GetText().c_str())
                                    : instance->SetFloatParameter(i, defaults->GetValue());
        if (result != kSuccess) return Failure();
    }
    // Comes before InitGL, whose GL calls may need the function pointers GLEW loads. GLEW itself
    // needs the host's context to be current.
    if (!EnsureGlewInitialised()) return Failure();
    if (instance->InitGL(*viewport) != kSuccess) return Failure();  // InitGL cleaned up after itself
    // From here the live set owns the instance, until DeinstantiateGL.
    CFFGLPlugin* handle = instance.release();
    liveInstances.insert(handle);
    return AnswerPointer(handle);
}

Mixed DeinstantiateGL(CFFGLPlugin* instance) {
    if (!instance) return Failure();
    // GL objects are given back before the instance is deleted, while it still holds their names.
    instance->DeInitGL();
    liveInstances.erase(instance);
    delete instance;
    return Answer(kSuccess);
}

// Cuts text to the host's buffer: "Density" with maxToWrite 4 writes "Dens". The answer is success
// even when the text was cut.
Mixed WriteString(const GetString* request, const std::string& text) {
    if (!request || !request->buffer.address) return Failure();
    const size_t count = std::min<size_t>(text.size(), request->buffer.maxToWrite);
    std::memcpy(request->buffer.address, text.data(), count);
    return Answer(kSuccess);
}

}  // namespace

void SetLogCallback(FFGLLogFn callback) { logCallback = callback; }
FFGLLogFn GetLogCallback() { return logCallback; }

// A code missing from the first switch falls through to the second, which is reached only with a
// live instance.
Mixed PlugMain(uint32_t functionCode, Mixed input, InstanceID instanceId) {
    const PluginSetup& setup = RegisteredPlugin();
    switch (functionCode) {
    case kGetInfo: return AnswerPointer(&setup.info);
    case kGetExtendedInfo: return AnswerPointer(&setup.extendedInfo);
    case kInitialise: return Answer(Prototype() ? kSuccess : kFailure);
    // Drops the prototype only; live instances stay until the host returns each one.
    case kDeinitialise:
        prototype.reset();
        return Answer(kSuccess);
    case kGetPluginCaps: {
        CFFGLPlugin* plugin = Prototype();
        return plugin ? Answer(plugin->GetPluginCaps(input.UIntValue)) : Failure();
    }
    case kEnablePluginCap: return Failure();  // nothing can be switched on, top-left orientation included

    // Parameter queries answered from the prototype.
    case kGetNumParameters: {
        CFFGLPlugin* plugin = Prototype();
        return plugin ? Answer(static_cast<uint32_t>(plugin->GetNumParams())) : Failure();
    }
    case kGetParameterName: {
        CFFGLPlugin* plugin = Prototype();
        const ffglqs::Param* param = plugin ? plugin->GetParam(input.UIntValue) : nullptr;
        return param ? AnswerPointer(param->GetName().c_str()) : Failure();
    }
    case kGetParameterType: {
        CFFGLPlugin* plugin = Prototype();
        const ffglqs::Param* param = plugin ? plugin->GetParam(input.UIntValue) : nullptr;
        return param ? Answer(param->GetType()) : Failure();
    }
    case kGetParameterDefault: {
        CFFGLPlugin* plugin = Prototype();
        const ffglqs::Param* param = plugin ? plugin->GetParam(input.UIntValue) : nullptr;
        if (!param) return Failure();
        // Text defaults are answered as a pointer and all others as float bits, so the host has to
        // know the parameter's type to read the right member of Mixed.
        if (param->GetType() == kParamText) return AnswerPointer(param->GetText().c_str());
        return AnswerFloat(param->GetDefault());
    }
    case kGetRange: {
        auto* request = static_cast<GetRange*>(input.PointerValue);
        CFFGLPlugin* plugin = Prototype();
        if (!request || !plugin) return Failure();
        const ffglqs::Param* param = plugin->GetParam(request->parameterNumber);
        // An unknown parameter number still succeeds, with the range 0 to 1.
        request->range = param ? param->GetRange() : Range{0.0f, 1.0f};
        return Answer(kSuccess);
    }
    case kGetNumParameterElements: {
        CFFGLPlugin* plugin = InstanceOrPrototype(instanceId);
        const ffglqs::Param* param = plugin ? plugin->GetParam(input.UIntValue) : nullptr;
        return param ? Answer(static_cast<uint32_t>(param->GetOptions().size())) : Failure();
    }
    case kGetParameterElementName:
    case kGetParameterElementValue: {
        const auto* element = static_cast<const ElementRef*>(input.PointerValue);
        CFFGLPlugin* plugin = InstanceOrPrototype(instanceId);
        const ffglqs::Param* param = element && plugin ? plugin->GetParam(element->parameterNumber) : nullptr;
        // A param that was found implies a non-null element, so element can be read here. Valid
        // element numbers run from 0 to the option count less one.
        if (!param || element->elementNumber >= param->GetOptions().size()) return Failure();
        if (functionCode == kGetParameterElementName)
            return AnswerPointer(param->GetOptions()[element->elementNumber].c_str());
        // An option's value is its position: element 2 answers 2.0.
        return AnswerFloat(static_cast<float>(element->elementNumber));
    }
    case kGetParameterVisibility: {
        CFFGLPlugin* plugin = InstanceOrPrototype(instanceId);
        // Every parameter that exists is reported as visible.
        return plugin && plugin->GetParam(input.UIntValue) ? Answer(1) : Failure();
    }
    case kGetParameterGroup: {
        const auto* request = static_cast<const GetString*>(input.PointerValue);
        CFFGLPlugin* plugin = Prototype();
        if (!request || !plugin || !plugin->GetParam(request->parameterNumber)) return Failure();
        return Answer(kSuccess);  // no parameter has a group: nothing to write
    }
    case kGetParameterDisplayName: {
        const auto* request = static_cast<const GetString*>(input.PointerValue);
        // Unlike the other name queries this one needs a live instance; a null handle fails
        // instead of falling back to the prototype.
        CFFGLPlugin* plugin = Live(instanceId);
        const ffglqs::Param* param = request && plugin ? plugin->GetParam(request->parameterNumber) : nullptr;
        return param ? WriteString(request, param->GetDisplayName()) : Failure();
    }

    // Handled before the live check, as the instance does not exist yet.
    case kInstantiateGL: return InstantiateGL(static_cast<const Viewport*>(input.PointerValue));
    default: break;
    }

    // Everything below is addressed to one live instance.
    CFFGLPlugin* instance = Live(instanceId);
    // This also refuses the codes below that do nothing, such as kConnect, when they come without
    // a live handle.
    if (!instance) return Failure();
    switch (functionCode) {
    case kDeinstantiateGL: return DeinstantiateGL(instance);
    case kGetParameterDisplay: return AnswerPointer(instance->GetParameterDisplay(input.UIntValue));
    case kSetParameter: {
        const auto* request = static_cast<const SetParameter*>(input.PointerValue);
        if (!request) return Failure();
        const ffglqs::Param* param = instance->GetParam(request->parameterNumber);
        if (!param) return Failure();
        // The parameter's own type decides which member of newValue is read. Taking a float as
        // text would use its bits as an address, 0x3F000000 for 0.5.
        if (param->GetType() == kParamText)
            return Answer(instance->SetTextParameter(request->parameterNumber,
                                                     static_cast<const char*>(request->newValue.PointerValue)));
        return Answer(instance->SetFloatParameter(request->parameterNumber, BitsFloat(request->newValue.UIntValue)));
    }
    case kGetParameter: {
        const ffglqs::Param* param = instance->GetParam(input.UIntValue);
        // Text has no float form, so asking for its value fails.
        return param && param->GetType() != kParamText ? AnswerFloat(param->GetValue()) : Failure();
    }
    case kGetInputStatus: return Answer(instance->GetInputStatus(input.UIntValue));
    case kProcessOpenGL: {
        const auto* record = static_cast<const ProcessOpenGL*>(input.PointerValue);
        if (!UsableFrameRecord(*instance, record)) return Failure();
        return Answer(instance->ProcessOpenGL(*record));
    }
    case kSetTime: {
        // The time comes as a pointer to a double, unlike parameter values, whose bits travel in
        // the answer itself.
        const auto* seconds = static_cast<const double*>(input.PointerValue);
        if (!seconds) return Failure();
        instance->SetTime(*seconds);
        return Answer(kSuccess);
    }
    case kSetBeatInfo: {
        const auto* beat = static_cast<const BeatInfo*>(input.PointerValue);
        if (!beat) return Failure();
        instance->SetBeatInfo(beat->bpm, beat->barPhase);
        return Answer(kSuccess);
    }
    case kResize: {
        const auto* viewport = static_cast<const Viewport*>(input.PointerValue);
        if (!viewport) return Failure();
        instance->Resize(*viewport);
        return Answer(kSuccess);
    }
    // Accepted without effect, so the host sees success.
    case kConnect:
    case kDisconnect:
    case kSetHostInfo:
    case kSetSampleRate: return Answer(kSuccess);
    default: return Failure();
    }
}

}  // namespace ffgl
