// Video files as the offline host writes them, through FFmpeg's libraries (Linux host only).
// The name's extension chooses: ".mp4" is H.264 in yuv420p that any player opens (the
// picture is composited over black, sides must be even); ".mkv" is FFV1 in BGRA, lossless,
// straight alpha, for exact comparisons. The input's sound, when given, goes beside the
// picture, interleaved with it as the frames are written.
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

class VideoWriter {
public:
    VideoWriter();
    ~VideoWriter();
    VideoWriter(const VideoWriter&) = delete;
    VideoWriter& operator=(const VideoWriter&) = delete;

    // True for names this writer can make (.mp4, .mkv, any case).
    static bool IsVideoName(const std::string& path);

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
};
