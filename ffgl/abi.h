// Binary interface between an FFGL 2.x host and a plug-in: the types, records and
// function codes that cross plugMain. Layouts follow the host side exactly (natural C
// alignment, x86-64); nothing in here knows about any particular plug-in.
#pragma once

#include <cstdint>

namespace ffgl {

// Every plugMain argument and answer is one of these: a 32-bit number or a pointer.
// Floats travel bit-cast in the low 32 bits, never by pointer.
union Mixed {
    uint32_t UIntValue;
    void* PointerValue;
};
static_assert(sizeof(Mixed) == sizeof(void*), "Mixed must be pointer sized");

using InstanceID = void*;

constexpr uint32_t kSuccess = 0;
constexpr uint32_t kFailure = 0xFFFFFFFFu;

struct PluginInfo {
    uint32_t apiMajor;
    uint32_t apiMinor;
    char uniqueId[4];  // not NUL-terminated
    char name[16];     // not NUL-terminated when all 16 are used
    uint32_t pluginType;
};

struct PluginExtendedInfo {
    uint32_t pluginMajor;
    uint32_t pluginMinor;
    const char* description;
    const char* about;
    uint32_t extendedDataSize;
    void* extendedDataBlock;
};

struct Viewport {
    uint32_t x, y, width, height;
};

struct Texture {
    uint32_t width;           // visible picture
    uint32_t height;
    uint32_t hardwareWidth;   // storage, at least the visible size
    uint32_t hardwareHeight;
    uint32_t handle;          // GL texture name
};

struct ProcessOpenGL {
    uint32_t numInputTextures;
    Texture** inputTextures;
    uint32_t hostFbo;
};

struct SetParameter {
    uint32_t parameterNumber;
    Mixed newValue;  // float bits, or a char* for text parameters
};

struct Range {
    float min, max;
};

struct GetRange {
    uint32_t parameterNumber;
    Range range;  // written by the plug-in
};

struct ElementRef {
    uint32_t parameterNumber;
    uint32_t elementNumber;
};

struct BeatInfo {
    float bpm;
    float barPhase;
};

struct HostInfo {
    const char* name;
    const char* version;
};

struct StringBuffer {
    char* address;
    uint32_t maxToWrite;  // characters; no terminating NUL is written
};

struct GetString {
    uint32_t parameterNumber;
    StringBuffer buffer;
};

enum FunctionCode : uint32_t {
    kGetInfo = 0,
    kDeinitialise = 2,
    kGetNumParameters = 4,
    kGetParameterName = 5,
    kGetParameterDefault = 6,
    kGetParameterDisplay = 7,
    kSetParameter = 8,
    kGetParameter = 9,
    kGetPluginCaps = 10,
    kGetExtendedInfo = 13,
    kGetParameterType = 15,
    kGetInputStatus = 16,
    kProcessOpenGL = 17,
    kInstantiateGL = 18,
    kDeinstantiateGL = 19,
    kSetTime = 20,
    kConnect = 21,
    kDisconnect = 22,
    kResize = 23,
    kGetNumParameterElements = 31,
    kInitialise = 34,
    kGetParameterElementName = 35,
    kGetParameterElementValue = 36,
    kSetBeatInfo = 38,
    kSetHostInfo = 39,
    kSetSampleRate = 40,
    kGetRange = 41,
    kGetParameterVisibility = 45,
    kEnablePluginCap = 49,
    kGetParameterGroup = 50,
    kGetParameterDisplayName = 51,
};

enum Capability : uint32_t {
    kCapSetTime = 5,
    kCapMinInputFrames = 10,
    kCapMaxInputFrames = 11,
    kCapTopLeftTextureOrientation = 16,
};

enum PluginType : uint32_t { kTypeEffect = 0, kTypeSource = 1, kTypeMixer = 2 };

enum ParameterType : uint32_t {
    kParamBoolean = 0,
    kParamEvent = 1,
    kParamRed = 2,
    kParamGreen = 3,
    kParamBlue = 4,
    kParamStandard = 10,
    kParamOption = 11,
    kParamHue = 13,
    kParamSaturation = 14,
    kParamBrightness = 15,
    kParamAlpha = 16,
    kParamText = 100,
};

inline uint32_t FloatBits(float f) {
    uint32_t u;
    __builtin_memcpy(&u, &f, sizeof u);
    return u;
}
inline float BitsFloat(uint32_t u) {
    float f;
    __builtin_memcpy(&f, &u, sizeof f);
    return f;
}

}  // namespace ffgl

// The two exports, as both sides declare them.
#if defined(_WIN32)
#define FFGL_CALL __stdcall
#define FFGL_EXPORT extern "C" __declspec(dllexport)
#else
#define FFGL_CALL
#define FFGL_EXPORT extern "C" __attribute__((visibility("default")))
#endif

using FFGLPlugMainFn = ffgl::Mixed(FFGL_CALL*)(uint32_t functionCode, ffgl::Mixed input, ffgl::InstanceID instance);
using FFGLLogFn = void(FFGL_CALL*)(char* text);
using FFGLSetLogCallbackFn = void(FFGL_CALL*)(FFGLLogFn log);
