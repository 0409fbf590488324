/*
 * Loads an FFGL plug-in's shared library and wraps its one entry point, plugMain, in typed calls.
 * Load finds the entry point; the other methods pack their argument into a Mixed, pass through
 * Call and read the answer as a number, the bits of a float or a pointer. Calls about one instance
 * take the id that InstantiateGL returned. Structs handed over by pointer are locals of the
 * wrapper, so they last only as long as the call.
 */
#include "hostkit/plugin_library.h"

#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

// Symbol lookups hand back an object pointer; function pointers are copied bitwise
// because a cast between the two kinds is only conditionally supported.
template <typename Fn>
Fn ToFunction(void* symbol) {
    Fn fn = nullptr;
    static_assert(sizeof fn == sizeof symbol, "function and object pointers differ in size");
    std::memcpy(&fn, &symbol, sizeof fn);
    return fn;
}

#if defined(_WIN32)
std::wstring Utf8ToWide(const std::string& text) {
    // MultiByteToWideChar fails on a length of zero, so an empty text is answered here. Otherwise
    // the first call below measures and the second converts; with an explicit length no NUL is
    // counted.
    if (text.empty()) return std::wstring();
    int count = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(count), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], count);
    return wide;
}

// Copied bitwise for the same reason as in ToFunction, in the other direction.
void* FindSymbol(void* handle, const char* name) {
    FARPROC proc = GetProcAddress(static_cast<HMODULE>(handle), name);
    void* symbol = nullptr;
    std::memcpy(&symbol, &proc, sizeof symbol);
    return symbol;
}

std::string LastErrorText() {
    // Read before anything else, as a later system call could replace the code.
    DWORD code = GetLastError();
    char* text = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address through the
    // pointer argument, hence the cast. The buffer has to be released with LocalFree.
    DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = "Windows error " + std::to_string(code);
    if (length > 0 && text != nullptr) {
        std::string detail(text, length);
        // System messages end in a line break, which would split a one-line error.
        while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r' || detail.back() == ' '))
            detail.pop_back();
        message += ": " + detail;
    }
    if (text != nullptr) LocalFree(text);
    return message;
}
#else
void* FindSymbol(void* handle, const char* name) { return dlsym(handle, name); }
#endif

ffgl::Mixed FromUInt(uint32_t value) {
    ffgl::Mixed m;
    m.PointerValue = nullptr;  // plug-ins may look at all 8 bytes
    m.UIntValue = value;
    return m;
}

ffgl::Mixed FromPointer(void* pointer) {
    ffgl::Mixed m;
    m.PointerValue = pointer;
    return m;
}

}  // namespace

// Tests the limit before it reads a character, so a field filled to its end without a NUL is not
// overrun. With a limit of 16, sixteen characters and no NUL give all sixteen. Null gives an empty
// text.
std::string BoundedText(const char* text, size_t limit) {
    if (text == nullptr) return std::string();
    size_t length = 0;
    while (length < limit && text[length] != '\0') ++length;
    return std::string(text, length);
}

// Strips line breaks at the end because the print adds its own; a null text prints as an empty
// entry.
void FFGL_CALL PrintPluginLog(char* text) {
    std::string line = text ? text : "";
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    std::fprintf(stderr, "plugin log: %s\n", line.c_str());
}

PluginLibrary::~PluginLibrary() { Unload(); }

// Drops a library loaded before, even if the new one then fails to load. `error` may be null.
bool PluginLibrary::Load(const std::string& path, std::string* error) {
    Unload();
#if defined(_WIN32)
    std::wstring wide = Utf8ToWide(path);
    // The altered search path lets a plug-in's own DLLs be found next to it.
    HMODULE module = LoadLibraryExW(wide.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) {
        if (error) *error = "cannot load '" + path + "': " + LastErrorText();
        return false;
    }
    handle_ = module;
#else
    // RTLD_LOCAL keeps one plug-in's symbols from satisfying another's.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        // dlerror clears its message once read, so it is called a single time and the result kept.
        const char* why = dlerror();
        if (error) *error = "cannot load '" + path + "': " + (why ? why : "unknown error");
        return false;
    }
#endif
    plugMain_ = ToFunction<FFGLPlugMainFn>(FindSymbol(handle_, "plugMain"));
    setLogCallback_ = ToFunction<FFGLSetLogCallbackFn>(FindSymbol(handle_, "SetLogCallback"));
    // Only plugMain is required. A missing SetLogCallback stays null and makes the method of that
    // name return false.
    if (plugMain_ == nullptr) {
        if (error) *error = "'" + path + "' does not export plugMain";
        Unload();
        return false;
    }
    path_ = path;
    return true;
}

// Clears the function pointers along with the library, so a later Call answers kFailure instead of
// jumping into unmapped code. Pointers into the library, such as a PluginInfo stored there, must
// not be used after this.
void PluginLibrary::Unload() {
    plugMain_ = nullptr;
    setLogCallback_ = nullptr;
    if (handle_ != nullptr) {
#if defined(_WIN32)
        FreeLibrary(static_cast<HMODULE>(handle_));
#else
        dlclose(handle_);
#endif
        handle_ = nullptr;
    }
    path_.clear();
}

bool PluginLibrary::SetLogCallback(FFGLLogFn log) const {
    if (setLogCallback_ == nullptr) return false;
    setLogCallback_(log);
    return true;
}

// Every call to plugMain passes through here. Without a library it answers kFailure, which the
// wrappers treat like a refusal by the plug-in.
ffgl::Mixed PluginLibrary::Call(uint32_t code, ffgl::Mixed input, ffgl::InstanceID instance) const {
    if (plugMain_ == nullptr) return FromUInt(ffgl::kFailure);
    return plugMain_(code, input, instance);
}

// Callers write 0u for an unused input: a plain 0 would fit this overload and the void* one
// equally well and would not compile.
ffgl::Mixed PluginLibrary::Call(uint32_t code, uint32_t input, ffgl::InstanceID instance) const {
    return Call(code, FromUInt(input), instance);
}

ffgl::Mixed PluginLibrary::Call(uint32_t code, void* input, ffgl::InstanceID instance) const {
    return Call(code, FromPointer(input), instance);
}

bool PluginLibrary::Initialise() const { return Succeeded(Call(ffgl::kInitialise, 0u)); }

bool PluginLibrary::Deinitialise() const { return Succeeded(Call(ffgl::kDeinitialise, 0u)); }

// The answer is either kFailure in UIntValue or a pointer in the same union, so the number is
// tested before the pointer is used. The struct belongs to the plug-in.
const ffgl::PluginInfo* PluginLibrary::GetInfo() const {
    ffgl::Mixed answer = Call(ffgl::kGetInfo, 0u);
    if (answer.UIntValue == ffgl::kFailure) return nullptr;
    return static_cast<const ffgl::PluginInfo*>(answer.PointerValue);
}

const ffgl::PluginExtendedInfo* PluginLibrary::GetExtendedInfo() const {
    ffgl::Mixed answer = Call(ffgl::kGetExtendedInfo, 0u);
    if (answer.UIntValue == ffgl::kFailure) return nullptr;
    return static_cast<const ffgl::PluginExtendedInfo*>(answer.PointerValue);
}

uint32_t PluginLibrary::GetPluginCaps(uint32_t capability) const {
    return Call(ffgl::kGetPluginCaps, capability).UIntValue;
}

// A failure counts as no parameters, so a loop over the count does nothing.
uint32_t PluginLibrary::GetNumParameters() const {
    ffgl::Mixed answer = Call(ffgl::kGetNumParameters, 0u);
    return answer.UIntValue == ffgl::kFailure ? 0u : answer.UIntValue;
}

std::string PluginLibrary::GetParameterName(uint32_t index) const {
    ffgl::Mixed answer = Call(ffgl::kGetParameterName, index);
    if (answer.UIntValue == ffgl::kFailure) return std::string();
    // At most 16 characters are taken, so a name that fills sixteen bytes without a NUL is still
    // read in bounds.
    return BoundedText(static_cast<const char*>(answer.PointerValue), 16);
}

// A refused call comes back as kFailure itself, not as a parameter type.
uint32_t PluginLibrary::GetParameterType(uint32_t index) const {
    return Call(ffgl::kGetParameterType, index).UIntValue;
}

float PluginLibrary::GetParameterDefault(uint32_t index) const {
    // The float travels as its 32 bits in the integer answer, so it is reinterpreted and not
    // converted.
    return ffgl::BitsFloat(Call(ffgl::kGetParameterDefault, index).UIntValue);
}

bool PluginLibrary::GetParameterRange(uint32_t index, ffgl::Range* range) const {
    // The plug-in writes its range into the query, which starts at 0..1 and keeps that if nothing
    // is written. The caller's `range` is left alone on failure.
    ffgl::GetRange query{index, {0.0f, 1.0f}};
    if (!Succeeded(Call(ffgl::kGetRange, &query))) return false;
    *range = query.range;
    return true;
}

uint32_t PluginLibrary::GetNumParameterElements(uint32_t index) const {
    ffgl::Mixed answer = Call(ffgl::kGetNumParameterElements, index);
    return answer.UIntValue == ffgl::kFailure ? 0u : answer.UIntValue;
}

std::string PluginLibrary::GetParameterElementName(uint32_t index, uint32_t element) const {
    // The call has room for one input value, so the two indices go together in a struct by
    // pointer.
    ffgl::ElementRef ref{index, element};
    ffgl::Mixed answer = Call(ffgl::kGetParameterElementName, &ref);
    if (answer.UIntValue == ffgl::kFailure) return std::string();
    return BoundedText(static_cast<const char*>(answer.PointerValue), 4096);
}

float PluginLibrary::GetParameterElementValue(uint32_t index, uint32_t element) const {
    ffgl::ElementRef ref{index, element};
    return ffgl::BitsFloat(Call(ffgl::kGetParameterElementValue, &ref).UIntValue);
}

namespace {
// The plug-in writes no terminating NUL, so the buffer is zeroed and one byte is kept spare.
constexpr uint32_t kStringBufferSize = 256;
}  // namespace

bool PluginLibrary::GetParameterGroup(uint32_t index, std::string* group) const {
    // The plug-in is told 256 bytes of a zeroed 257, so even a group name that fills them all is
    // followed by a NUL. `group` changes only on success.
    char buffer[kStringBufferSize + 1] = {};
    ffgl::GetString query{index, {buffer, kStringBufferSize}};
    if (!Succeeded(Call(ffgl::kGetParameterGroup, &query))) return false;
    *group = BoundedText(buffer, kStringBufferSize);
    return true;
}

// Works like GetParameterGroup but also passes the instance.
bool PluginLibrary::GetParameterDisplayName(uint32_t index, ffgl::InstanceID instance, std::string* name) const {
    char buffer[kStringBufferSize + 1] = {};
    ffgl::GetString query{index, {buffer, kStringBufferSize}};
    if (!Succeeded(Call(ffgl::kGetParameterDisplayName, FromPointer(&query), instance))) return false;
    *name = BoundedText(buffer, kStringBufferSize);
    return true;
}

ffgl::InstanceID PluginLibrary::InstantiateGL(const ffgl::Viewport& viewport) const {
    // The call takes a pointer to non-const data, so the caller's viewport is copied first.
    ffgl::Viewport copy = viewport;
    ffgl::Mixed answer = Call(ffgl::kInstantiateGL, &copy);
    // Null and kFailure both become null, which leaves the caller one test.
    if (answer.PointerValue == nullptr || answer.UIntValue == ffgl::kFailure) return nullptr;
    return answer.PointerValue;
}

bool PluginLibrary::DeinstantiateGL(ffgl::InstanceID instance) const {
    return Succeeded(Call(ffgl::kDeinstantiateGL, 0u, instance));
}

std::string PluginLibrary::GetParameterDisplay(uint32_t index, ffgl::InstanceID instance) const {
    ffgl::Mixed answer = Call(ffgl::kGetParameterDisplay, index, instance);
    if (answer.UIntValue == ffgl::kFailure) return std::string();
    return BoundedText(static_cast<const char*>(answer.PointerValue), 16);
}

bool PluginLibrary::GetParameterVisibility(uint32_t index, ffgl::InstanceID instance) const {
    // Only an answer of exactly 1 counts as visible.
    return Call(ffgl::kGetParameterVisibility, index, instance).UIntValue == 1u;
}

bool PluginLibrary::SetParameter(ffgl::InstanceID instance, uint32_t index, float value) const {
    // The value goes as the float's bits in the integer member, with the rest of the Mixed zeroed
    // by FromUInt.
    ffgl::SetParameter set{index, FromUInt(ffgl::FloatBits(value))};
    return Succeeded(Call(ffgl::kSetParameter, &set, instance));
}

bool PluginLibrary::SetParameterText(ffgl::InstanceID instance, uint32_t index, const std::string& text) const {
    std::string copy = text;  // the plug-in gets a writable char*
    // Uses the same call code as a number, but the Mixed holds a pointer. For an empty text
    // &copy[0] is the terminating NUL, so the plug-in still gets a valid string.
    ffgl::SetParameter set{index, FromPointer(&copy[0])};
    return Succeeded(Call(ffgl::kSetParameter, &set, instance));
}

float PluginLibrary::GetParameter(ffgl::InstanceID instance, uint32_t index) const {
    return ffgl::BitsFloat(Call(ffgl::kGetParameter, index, instance).UIntValue);
}

bool PluginLibrary::EnablePluginCap(ffgl::InstanceID instance, uint32_t capability) const {
    return Succeeded(Call(ffgl::kEnablePluginCap, capability, instance));
}

bool PluginLibrary::GetInputStatus(ffgl::InstanceID instance, uint32_t input) const {
    return Call(ffgl::kGetInputStatus, input, instance).UIntValue == 1u;
}

bool PluginLibrary::SetTime(ffgl::InstanceID instance, double seconds) const {
    // The time is passed as a pointer to a double, not inside the Mixed like a number.
    double copy = seconds;
    return Succeeded(Call(ffgl::kSetTime, &copy, instance));
}

bool PluginLibrary::SetBeatInfo(ffgl::InstanceID instance, float bpm, float barPhase) const {
    ffgl::BeatInfo beat{bpm, barPhase};
    return Succeeded(Call(ffgl::kSetBeatInfo, &beat, instance));
}

bool PluginLibrary::SetHostInfo(ffgl::InstanceID instance, const char* name, const char* version) const {
    // The two pointers are handed on as they are, so the caller's strings must stay valid at least
    // during the call.
    ffgl::HostInfo info{name, version};
    return Succeeded(Call(ffgl::kSetHostInfo, &info, instance));
}

bool PluginLibrary::SetSampleRate(ffgl::InstanceID instance, uint32_t rate) const {
    return Succeeded(Call(ffgl::kSetSampleRate, rate, instance));
}

bool PluginLibrary::Connect(ffgl::InstanceID instance) const {
    return Succeeded(Call(ffgl::kConnect, 0u, instance));
}

bool PluginLibrary::Disconnect(ffgl::InstanceID instance) const {
    return Succeeded(Call(ffgl::kDisconnect, 0u, instance));
}

bool PluginLibrary::Resize(ffgl::InstanceID instance, const ffgl::Viewport& viewport) const {
    // Copied as in InstantiateGL, so a plug-in that writes to the viewport does not change the
    // caller's.
    ffgl::Viewport copy = viewport;
    return Succeeded(Call(ffgl::kResize, &copy, instance));
}

bool PluginLibrary::ProcessOpenGL(ffgl::InstanceID instance, const ffgl::ProcessOpenGL& frame) const {
    // What the plug-in writes to the struct's own fields stays in this copy, and the caller can
    // use the same `frame` again.
    ffgl::ProcessOpenGL copy = frame;
    return Succeeded(Call(ffgl::kProcessOpenGL, &copy, instance));
}
