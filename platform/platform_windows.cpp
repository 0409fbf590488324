#if defined(_WIN32)
#include "platform/platform.h"

#include <windows.h>

#include <vector>

namespace platform {

void DebugOutput(const char* text) {
    OutputDebugStringA(text);
}

void* CurrentGLContext() {
    return wglGetCurrentContext();
}

std::optional<std::string> GetEnv(const char* name) {
    const int nameChars = MultiByteToWideChar(CP_UTF8, 0, name, -1, nullptr, 0);
    if (nameChars <= 0) return std::nullopt;
    std::vector<wchar_t> wideName(static_cast<size_t>(nameChars));
    MultiByteToWideChar(CP_UTF8, 0, name, -1, wideName.data(), nameChars);

    const DWORD needed = GetEnvironmentVariableW(wideName.data(), nullptr, 0);
    if (needed == 0) return std::nullopt;  // not set
    std::vector<wchar_t> value(needed);
    const DWORD written = GetEnvironmentVariableW(wideName.data(), value.data(), needed);
    if (written >= needed) return std::nullopt;  // changed under us; treat as absent

    const int bytes = WideCharToMultiByte(CP_UTF8, 0, value.data(), static_cast<int>(written), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0)
        WideCharToMultiByte(CP_UTF8, 0, value.data(), static_cast<int>(written), utf8.data(), bytes, nullptr, nullptr);
    return utf8;
}

}  // namespace platform
#endif
