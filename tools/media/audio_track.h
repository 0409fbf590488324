// The input video's sound carried into a video output (Linux host only), through FFmpeg's
// libraries. The sound is copied as it is when the output's container takes its codec,
// and otherwise decoded and encoded to AAC. It is kept in step with the rendered frames:
// the output's time 0 is the first rendered frame's time in the input (the origin), and
// the sound ends where the last rendered frame ends.
//
// Copied packets cannot be cut: a packet is kept when it starts at or after the origin
// and its middle lies before the end, so each end is off by less than one packet (about
// 20 ms for AAC). Encoded sound is cut to the sample, silence filling any gap before the
// sound starts; damaged packets are skipped and counted.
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

    // Finds the sound of `inputPath` from `startSeconds` on for the output `outputPath`
    // (its extension names the container) and chooses copy or AAC.
    Opened Open(const std::string& inputPath, double startSeconds, const std::string& outputPath,
                std::string* reason);

    // Adds the sound's stream to an output whose header is not written yet.
    bool AddStream(AVFormatContext* output, std::string* error);

    // Where the output's time 0 lies in the input's time, in seconds.
    void SetOrigin(double inputSeconds) { origin_ = inputSeconds; }

    // Writes the sound that lies before `seconds` of output time.
    bool WriteUntil(double seconds, std::string* error);

    // Writes the rest of the sound up to `endSeconds` of output time and drains the encoder.
    bool Finish(double endSeconds, std::string* error);

    // What became of the sound, e.g. "sound: aac copied", "sound: pcm_s16le encoded to AAC".
    std::string Summary() const;

private:
    struct State;
    std::unique_ptr<State> state_;
    double origin_ = 0.0;
};
