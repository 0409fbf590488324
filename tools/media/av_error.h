// FFmpeg's reasons, for the host's one-line messages: the text of one of its error codes,
// and the last error it logged. FFmpeg prints nothing itself: a failure is reported once,
// by the code that meets it, and a code's text alone can be beside the point (a picture
// size it refuses comes back as "Device or resource busy"), so what FFmpeg would have
// printed is kept, per thread, for that message.
#pragma once

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <string>

inline std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, text, sizeof text);
    return text;
}

namespace av_log_capture {

inline thread_local std::string lastError;

inline void Keep(void* /*context*/, int level, const char* format, va_list arguments) {
    if (level > AV_LOG_ERROR) return;
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    std::string line = text;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (!line.empty()) lastError = line;
}

}  // namespace av_log_capture

// Silences FFmpeg's own printing and starts keeping its errors; idempotent.
inline void QuietFfmpegLog() {
    av_log_set_level(AV_LOG_ERROR);
    av_log_set_callback(av_log_capture::Keep);
}

// Forgets what was logged, before a call whose failure is to be explained.
inline void ForgetLoggedError() { av_log_capture::lastError.clear(); }

// The reason for a failed call: the code's text when it names a condition of the file or
// the system (missing, damaged, no room); otherwise FFmpeg's last logged error since
// ForgetLoggedError, when it logged one, else the code's text.
inline std::string AvReason(int code) {
    static const int kTelling[] = {AVERROR_INVALIDDATA, AVERROR_EOF,       AVERROR(ENOENT), AVERROR(EACCES),
                                   AVERROR(EPERM),      AVERROR(EISDIR),   AVERROR(ENOTDIR), AVERROR(ENOSPC),
                                   AVERROR(EIO),        AVERROR(ENOMEM),   AVERROR(EROFS)};
    bool telling = av_log_capture::lastError.empty();
    for (int known : kTelling) telling = telling || code == known;
    std::string reason = telling ? AvError(code) : av_log_capture::lastError;
    av_log_capture::lastError.clear();
    return reason;
}
