// Video files as the hosts write them, through FFmpeg's libraries (Linux hosts only). The
// name's extension and the codec chosen (SetEncoding; else the extension's own) pick a row
// of the output table (media/video_output_formats.h), which says everything the file is:
// ".mp4" H.264 that any player opens, ".mkv" lossless FFV1, ".mov" ProRes 4444 or HAP,
// ".webm" VP9. Outputs that keep alpha get straight alpha from the premultiplied frames
// (colour 0 where alpha is 0, rounded as ToStraight rounds); the others get the picture
// over black. A size the codec cannot take is refused; FFV1 is exact down to pictures of
// 1x1. The input's sound, when given, goes beside the picture, interleaved with it as the
// frames are written; when the muxer refuses a copied sound's codec as the file starts,
// the sound is encoded instead.
//
// The file is opened through FFmpeg's "file:" protocol, so any name is a plain file.
//
// The file is written under a temporary name beside the final one ("NAME.partial") and
// renamed only by a successful Finish, so an interrupted or failed render never leaves a
// file that looks complete; Abandon (and the destructor, unless finished) removes it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "media/audio_track.h"
#include "media/image_io.h"
#include "media/video_reader.h"

// A frame rate as a fraction (30000/1001 for 29.97).
Rational RateAsRational(double fps);

// How to encode, when not as the extension's default.
struct VideoEncoding {
    std::string codec;  // a codec name of the output table; empty: the extension's default
    int quality = -1;   // a level of the codec's constant-quality scale; negative: its standard
};

class VideoWriter {
public:
    VideoWriter();
    ~VideoWriter();
    VideoWriter(const VideoWriter&) = delete;
    VideoWriter& operator=(const VideoWriter&) = delete;

    // True for names this writer can make (.mp4, .mkv, .mov, .webm, any case).
    static bool IsVideoName(const std::string& path);

    // The codec and quality for the next Open.
    void SetEncoding(const VideoEncoding& encoding) { encoding_ = encoding; }

    // Creates the temporary file at once, so that an unwritable folder fails before any
    // frame is rendered. Timestamps given to WriteFrame are in units of timeBase;
    // frameRate is the nominal rate told to the encoder. `sound` (may be null) must be
    // opened, and outlive the writer.
    bool Open(const std::string& path, uint32_t width, uint32_t height, Rational timeBase, Rational frameRate,
              std::string* error, AudioTrack* sound = nullptr);
    // A premultiplied or straight picture of the opened size; pts must increase. The
    // sound that lies before it is written with it.
    bool WriteFrame(const Image& picture, int64_t pts, std::string* error);
    // Flushes the encoder, ends the sound where the last frame ends, writes the trailer
    // and renames the file into place.
    bool Finish(std::string* error);
    void Abandon();

    const std::string& TemporaryPath() const { return temporary_; }

private:
    struct State;
    std::unique_ptr<State> state_;
    std::string temporary_;
    VideoEncoding encoding_;
};
