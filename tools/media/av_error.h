// FFmpeg's text for one of its error codes, for the host's one-line messages.
#pragma once

extern "C" {
#include <libavutil/error.h>
}

#include <string>

inline std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, text, sizeof text);
    return text;
}
