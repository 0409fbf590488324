// Where a media file's clock starts, which the reader and the sound track both count
// times from, as players and FFmpeg's command line do: a transport stream's clock often
// starts at 1.4 s or far later, and its first frame is still at 0. A start below zero is
// a codec's delay (Opus' pre-skip, AAC's priming) and is not counted.
#pragma once

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

#include <cstdint>

// The file's start in ticks of `base`; 0 when unknown or below zero.
inline int64_t FileStartTicks(const AVFormatContext& format, AVRational base) {
    if (format.start_time == AV_NOPTS_VALUE || format.start_time <= 0) return 0;
    return av_rescale_q(format.start_time, AVRational{1, AV_TIME_BASE}, base);
}
