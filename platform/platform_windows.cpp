/*
 * Implements the platform interface on Win32, and compiles to nothing elsewhere. Callers deal only
 * in UTF-8: names and paths are widened before a wide-character system call, and wide results are
 * narrowed on the way back. The two private converters do this by measuring first and then filling
 * a string of that size.
 */
#if defined(_WIN32)
#include "platform/platform.h"

#include <windows.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <vector>

namespace platform {
namespace {

// Takes an explicit length, so no terminator ends up in the string. Zero characters or a failed
// conversion give an empty string.
std::string WideToUtf8(const wchar_t* text, int chars) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, chars, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0) WideCharToMultiByte(CP_UTF8, 0, text, chars, utf8.data(), bytes, nullptr, nullptr);
    return utf8;
}

// Empty means the conversion failed, which is how Utf8ToWide learns that strict UTF-8 decoding was
// refused.
std::wstring ToWide(UINT codePage, DWORD flags, const std::string& text) {
    const int chars = MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (chars <= 0) return {};
    std::wstring wide(static_cast<size_t>(chars), L'\0');
    MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()), wide.data(), chars);
    return wide;
}

}  // namespace

void DebugOutput(const char* text) {
    OutputDebugStringA(text);
}

void* CurrentGLContext() {
    return wglGetCurrentContext();
}

std::optional<std::string> GetEnv(const char* name) {
    // The length of -1 makes the count include the terminator, so the buffer can be passed on as a
    // C string.
    const int nameChars = MultiByteToWideChar(CP_UTF8, 0, name, -1, nullptr, 0);
    if (nameChars <= 0) return std::nullopt;
    std::vector<wchar_t> wideName(static_cast<size_t>(nameChars));
    MultiByteToWideChar(CP_UTF8, 0, name, -1, wideName.data(), nameChars);

    const DWORD needed = GetEnvironmentVariableW(wideName.data(), nullptr, 0);
    if (needed == 0) return std::nullopt;  // not set
    std::vector<wchar_t> value(needed);
    // The first call's size counts the terminator, but a successful copy's result does not: "abc"
    // gives needed 4 and written 3. A value that has grown since returns its new required size,
    // which is at least needed. A variable set to nothing gives 1 and 0, hence an empty string.
    const DWORD written = GetEnvironmentVariableW(wideName.data(), value.data(), needed);
    if (written >= needed) return std::nullopt;  // changed under us; treat as absent
    return WideToUtf8(value.data(), static_cast<int>(written));
}

std::wstring Utf8ToWide(const std::string& text) {
    if (text.empty()) return {};
    // The strict flag matters: without it bad bytes would be replaced or dropped instead of
    // failing, and the fallback would not run.
    std::wstring wide = ToWide(CP_UTF8, MB_ERR_INVALID_CHARS, text);
    if (wide.empty()) wide = ToWide(CP_ACP, 0, text);
    return wide;
}

std::optional<std::string> DocumentsFolder() {
    // Looked up at run time: the DLL must load where shell32 lacks it.
    using GetFolderPath = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPWSTR);
    constexpr int kPersonalFolder = 0x0005;  // CSIDL_PERSONAL
    constexpr DWORD kCurrentPath = 0;        // SHGFP_TYPE_CURRENT
    HMODULE shell = LoadLibraryW(L"shell32.dll");
    if (!shell) return std::nullopt;
    std::optional<std::string> folder;
    if (auto get = reinterpret_cast<GetFolderPath>(
            reinterpret_cast<void*>(GetProcAddress(shell, "SHGetFolderPathW")))) {
        wchar_t path[MAX_PATH + 1] = {};
        if (SUCCEEDED(get(nullptr, kPersonalFolder, nullptr, kCurrentPath, path)) && path[0] != L'\0')
            folder = WideToUtf8(path, static_cast<int>(wcslen(path)));
    }
    // Reached whether or not the function was found, to balance the load. The path has already
    // been copied into folder.
    FreeLibrary(shell);
    // A path that could not be converted arrives here as an empty string.
    if (folder && folder->empty()) return std::nullopt;
    return folder;
}

bool FileExists(const std::string& path) {
    struct _stat status {};
    return _wstat(Utf8ToWide(path).c_str(), &status) == 0;
}

bool AppendToFile(const std::string& path, const std::string& text) {
    std::FILE* file = _wfopen(Utf8ToWide(path).c_str(), L"ab");
    if (!file) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written;
}

std::string LocalTimeText() {
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    char text[32] = {};
    if (localtime_s(&local, &now) != 0 || std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local) == 0) return {};
    return text;
}

}  // namespace platform
#endif
