// What each video file the hosts write is, one row per output. The file name's extension
// and the codec named on the command line (--codec) choose a row; the row says which
// container, encoder, encoder settings and pixel format make it, whether it keeps alpha,
// which sizes the codec can take, its constant-quality scale if it has one, and which
// encoder takes sound the container cannot carry as it is. The writer, the sound track,
// the size rules and the command line all read this table; nothing else decides what an
// output is. Names are FFmpeg's own, as text, so that code built without FFmpeg (the
// Windows host) can check a request too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A codec's constant-quality levels: lower is better. `standard` is used when none is asked
// for; negative when the codec has no such scale.
struct QualityScale {
    int best = 0;
    int worst = 0;
    int standard = -1;

    bool Exists() const { return standard >= 0; }
};

struct VideoOutputFormat {
    const char* extension;       // lower case, with the dot
    const char* codecName;       // as --codec names it
    bool isDefault;              // the extension's codec when none is named
    const char* label;           // what messages and the README call it
    const char* container;       // FFmpeg's muxer
    const char* encoder;         // FFmpeg's encoder
    const char* encoderOptions;  // "key=value:key=value", the encoder's and its context's options
    const char* pixelFormat;     // what the encoder is given
    // Straight alpha kept; otherwise the premultiplied picture is written as it is, which
    // is the picture over black, opaque.
    bool keepsAlpha;
    // YUV from RGB with the BT.709 matrix in limited range, and tagged so.
    bool bt709;
    uint32_t sideMultiple;       // width and height must be multiples of this
    QualityScale quality;
    const char* muxerOptions;    // "key=value:key=value"
    const char* soundEncoder;    // for sound the container cannot carry as it is
    const char* soundLabel;      // "AAC"
};

// Every row, in the order the help and the messages list them.
const std::vector<VideoOutputFormat>& VideoOutputFormats();

// The row for `path`'s extension and `codec` ("" for the extension's own default); null
// with a one-line reason when the extension is no video output, the codec is unknown or
// the codec does not go into that container.
const VideoOutputFormat* FindVideoOutput(const std::string& path, const std::string& codec, std::string* reason);

// "h264 (.mp4), ffv1 (.mkv), hap, hap-alpha, hap-q, prores-4444 (.mov), vp9 (.webm)".
std::string VideoCodecList();

bool TakesSize(const VideoOutputFormat& format, uint32_t width, uint32_t height);
// The sides the codec needs, short ("even sides", "sides in multiples of 4") and in full
// ("an even width and height", "a width and height in multiples of 4"); empty short form
// for a codec that takes any size.
std::string SidesRule(const VideoOutputFormat& format);
std::string SidesRuleInFull(const VideoOutputFormat& format);
