// The file-name rules every part of the hosts shares: which names are pictures, which are
// video files, which files an output may name (the one list of writable extensions), and
// paths as UTF-8 text on every platform. What each video name is written as is in
// media/video_output_formats.h.
#pragma once

#include <filesystem>
#include <string>

inline bool EndsWith(const std::string& path, const std::string& lowerTail) {
    if (path.size() < lowerTail.size()) return false;
    std::string tail = path.substr(path.size() - lowerTail.size());
    for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return tail == lowerTail;
}

inline bool EndsWithPng(const std::string& path) { return EndsWith(path, ".png"); }

// Stills are read by the host's own picture code on every platform; anything else is a video.
inline bool IsStillName(const std::string& path) {
    return EndsWithPng(path) || EndsWith(path, ".jpg") || EndsWith(path, ".jpeg");
}

// The extension of a path's last part, lower case with its dot (".mp4"); empty when the
// last part has none.
inline std::string LowerExtension(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    const size_t separator = path.find_last_of("/\\");
    if (dot == std::string::npos || (separator != std::string::npos && dot < separator)) return "";
    if (dot == 0 || (separator != std::string::npos && dot == separator + 1)) return "";  // ".hidden"
    std::string tail = path.substr(dot);
    for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return tail;
}

// Every kind of file --out can name. Any other extension is refused before a run starts,
// so that a name the host cannot write never turns into something else; a name without
// an extension is a folder of frames.
struct OutputFileType {
    const char* extension;  // lower case, with its dot
    bool video;             // written by the video writer (Linux build)
};
inline constexpr OutputFileType kOutputFileTypes[] = {
    {".png", false},  // one frame
    {".mp4", true},   // H.264
    {".mkv", true},   // FFV1, lossless
    {".mov", true},   // ProRes 4444 or HAP
    {".webm", true},  // VP9
};

// The type an output name asks for; null for a name without an extension or with one
// this host cannot write.
inline const OutputFileType* OutputTypeOf(const std::string& path) {
    const std::string extension = LowerExtension(path);
    for (const OutputFileType& type : kOutputFileTypes)
        if (extension == type.extension) return &type;
    return nullptr;
}

// ".png, .mp4, .mkv, .mov or .webm", for messages.
inline std::string WritableExtensionsText() {
    std::string text;
    const size_t count = sizeof kOutputFileTypes / sizeof kOutputFileTypes[0];
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) text += i + 1 == count ? " or " : ", ";
        text += kOutputFileTypes[i].extension;
    }
    return text;
}

inline bool IsVideoOutName(const std::string& path) {
    const OutputFileType* type = OutputTypeOf(path);
    return type != nullptr && type->video;
}

// Paths are UTF-8 text on every platform.
inline std::filesystem::path Utf8Path(const std::string& text) {
#if defined(__cpp_char8_t)
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
#else
    return std::filesystem::u8path(text);
#endif
}

inline std::string PathUtf8(const std::filesystem::path& path) {
    auto u8 = path.u8string();
    return std::string(u8.begin(), u8.end());
}
