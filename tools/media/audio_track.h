// The input video's sound carried into a video output (Linux host only), through FFmpeg's
// libraries. The sound is copied as it is when the output's container takes its codec,
// and otherwise decoded and encoded with the output's sound encoder (the output table's:
// AAC, or Opus in WebM). It is kept in step with the rendered frames:
// the output's time 0 is the first rendered frame's time in the input (the origin), and
// the sound ends where the last rendered frame ends.
//
// Copied packets cannot be cut: a packet is kept when it starts at or after the origin
// and its middle lies before the end, so each end is off by less than one packet (about
// 20 ms for AAC). Encoded sound is cut to the sample, silence filling any gap before the
// sound starts (made as it is written, never all at once). Times count from the start of
// the file, as the video reader counts them, and a clock that jumps back or repeats is
// repaired as the reader repairs it (video_timeline.h).
//
// A damaged sound never costs the video: a sound whose decoder cannot start, or of which
// nothing decodes, is not used at all; copied packets are checked by decoding them, and a
// packet that the demuxer flags as damaged, that does not decode, or that repeats a time
// is left out and counted. When the output's muxer refuses the codec only once its header
// is written (FLAC in MP4), the writer asks for AAC instead (EncodeInstead).
//
// Of several sound streams, the one FFmpeg's command line would pick is carried, and the
// summary says how many there were.
//
// Order of use: Open, then (by the writer) AddStream before the output's header, SetOrigin
// at the first frame, WriteUntil after each frame, Finish before the trailer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct AVFormatContext;

class AudioTrack {
public:
    enum class Opened {
        kReady,     // there is sound and it can be carried
        kNone,      // the input has no sound
        kUnusable,  // it has sound that cannot be decoded (and must be): the reason says why
    };

    AudioTrack();
    ~AudioTrack();
    AudioTrack(const AudioTrack&) = delete;
    AudioTrack& operator=(const AudioTrack&) = delete;

    // Whether the file has a sound stream at all.
    static bool HasSound(const std::string& inputPath);

    // Finds the sound of `inputPath` from `startSeconds` (counted from the file's start) on
    // for the output `outputPath` (its extension names the container) and chooses copy or
    // encoding.
    Opened Open(const std::string& inputPath, double startSeconds, const std::string& outputPath,
                std::string* reason);

    // Where the sound starts, in seconds from the file's start; negative when unknown.
    double FirstSoundSeconds() const;

    // Whether the sound is copied as it is.
    bool Copies() const;
    // Encodes to AAC instead of copying, for an output whose muxer refused the codec; false
    // with the reason when that cannot be done. AddStream must be called again.
    bool EncodeInstead(std::string* reason);

    // Adds the sound's stream to an output whose header is not written yet.
    bool AddStream(AVFormatContext* output, std::string* error);

    // Where the output's time 0 lies in the input's time, in seconds.
    void SetOrigin(double inputSeconds) { origin_ = inputSeconds; }

    // Writes the sound that lies before `seconds` of output time.
    bool WriteUntil(double seconds, std::string* error);

    // Writes the rest of the sound up to `endSeconds` of output time and drains the encoder.
    bool Finish(double endSeconds, std::string* error);

    // What became of the sound, e.g. "sound: aac copied", "sound: pcm_s16le encoded to
    // AAC", "sound: aac encoded to Opus", with what was left out; after Finish, also
    // whether none of it lay within the frames.
    std::string Summary() const;

private:
    struct State;
    std::unique_ptr<State> state_;
    double origin_ = 0.0;
};
