// What differs between Windows and Linux, behind one small interface. Paths are UTF-8.
#pragma once

#include <optional>
#include <string>

namespace platform {

#if defined(_WIN32)
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

// A line for a debugger's output window (OutputDebugString on Windows, stderr elsewhere).
void DebugOutput(const char* text);

// Identifies the GL context current on this thread; null when none is.
// Windows: the current HGLRC. Linux: EGL's current context, or GLX's when no EGL context is current.
void* CurrentGLContext();

// An environment variable's value in UTF-8, or nothing when it is not set.
std::optional<std::string> GetEnv(const char* name);

// The user's documents folder, without a separator at the end; nothing when it cannot be
// learned or is empty. Windows: the shell's personal folder (SHGetFolderPathW, looked up
// in shell32 at run time, so that a system without it still loads us). Linux: Documents
// in the user's home ($HOME).
std::optional<std::string> DocumentsFolder();

// Whether a file-status query on the path succeeds.
bool FileExists(const std::string& path);

// Appends text to a file, creating it when missing, byte for byte (no line-end
// translation). False when it cannot be opened.
bool AppendToFile(const std::string& path, const std::string& text);

// The wall clock's local date and time as "YYYY-MM-DD hh:mm:ss".
std::string LocalTimeText();

#if defined(_WIN32)
// UTF-8 to UTF-16 for the file system: invalid UTF-8 is taken as the ANSI code page
// instead. Empty in, empty out.
std::wstring Utf8ToWide(const std::string& text);
#endif

}  // namespace platform
