// Clips as phones and cameras make them, for the host's tests, written here with FFmpeg's
// libraries: a still picture with a display matrix (a quarter turn, a half turn, a
// mirror) or with pixels that are not square, and clips with a sound track — a tone after
// a stretch of silence, or a stream no decoder can start — in MKV, MP4 (its index at the
// end or at the front) or MPEG-TS, with a clock that starts late, a sound that starts
// later than the picture, and sound packets damaged on purpose.
#pragma once

#include <cstdint>
#include <string>

#include "media/image_io.h"

// A picture that shows every turn and mirror: four quadrants of plain, distinct colours
// (red top left, green top right, blue bottom left, white bottom right).
Image QuadrantPicture(uint32_t width, uint32_t height);

struct ClipFixture {
    std::string path;              // .mkv, .mp4 or .ts
    std::string videoCodec = "ffv1";  // "ffv1" (RGB, .mkv only) or "libx264" (yuv420p)
    uint32_t width = 64;           // as coded
    uint32_t height = 48;
    uint32_t frames = 25;
    double fps = 25.0;
    bool quadrants = false;        // every frame QuadrantPicture; else SquareFrame(i)

    // A display matrix: shown turned clockwise by this many degrees, then mirrored left
    // to right. No matrix is written when both are unset.
    int clockwiseDegrees = 0;
    bool mirrored = false;

    // The shape of a coded pixel, width:height (1:1 square).
    int pixelAspectNum = 1;
    int pixelAspectDen = 1;

    // Sound: "" none, "aac", "flac" or "pcm_s16le" a tone, "undecodable" a stream of
    // QDM2 without the set-up data its decoder needs.
    std::string sound;
    int soundTracks = 1;           // of a tone: the same tone in each
    int sampleRate = 44100;
    double toneStart = 0.0;        // silence before, in seconds; the tone lasts to the end

    double clockStart = 0.0;       // the first frame's time, in seconds
    double soundDelay = 0.0;       // the sound's timestamps start this much after the first frame's
    bool faststart = false;        // an MP4's index at the front
    // Sound packets (counted from 0) written with noise instead of their data, and with
    // the previous packet's time instead of their own; -1 for none.
    int damagedSoundPacket = -1;
    int repeatedSoundPacket = -1;
};

// The tone's frequency and peak level.
constexpr double kToneHz = 440.0;
constexpr double kTonePeak = 0.5;

// Returns an empty string or the reason it failed.
std::string WriteClip(const ClipFixture& clip);
