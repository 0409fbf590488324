// What one ffgl_host run is asked to do, as parsed from its command line, and the file-name
// rules every part of the run shares (which names are stills, which are video files).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct Options {
    std::string plugin;
    bool info = false;
    bool verbose = false;
    bool rawPng = false;
    std::string sheet;
    std::vector<std::string> params;
    std::vector<std::string> inputs;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t frames = 1;
    bool framesGiven = false;
    double fps = 60.0;
    bool fpsGiven = false;
    double startTime = 0.0;
    double start = 0.0;  // where a video's range begins
    bool startGiven = false;
    std::string contact;
    uint64_t every = 0;  // 0: chosen from the run's length
    bool quiet = false;
    bool hasBpm = false;
    float bpm = 120.0f;
    uint32_t pad = 0;
    std::string out;
    bool noAudio = false;  // a video output leaves the input's sound out
    // A generated clip: `subject` crossing the frame over the stills (or transparency),
    // cut out by `silhouette` when given, along "X0,X1,T0,T1" (fractions of the width,
    // seconds of host time).
    std::string subject;
    std::string silhouette;
    std::string subjectPath;
};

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
