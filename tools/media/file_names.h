// The file-name rules every part of the hosts shares: which names are pictures, which are
// video files, and paths as UTF-8 text on every platform.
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

inline bool IsVideoOutName(const std::string& path) { return EndsWith(path, ".mp4") || EndsWith(path, ".mkv"); }

// The video names written as H.264 in 4:2:0, which needs even sides.
inline bool IsH264OutName(const std::string& path) { return EndsWith(path, ".mp4"); }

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
