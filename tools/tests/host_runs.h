// What the host tests share for running ffgl_host as a user does and reading back what it
// wrote: its exit status and output through a pipe (with a time limit, from a chosen
// folder) or on a pseudo-terminal, its own "ffgl_host:" lines and its summary, every frame
// of a video file, its sound as decoded here, and a mean colour difference.
#pragma once

#include <string>
#include <vector>

#include "media/image_io.h"
#include "media/video_reader.h"

struct HostOutcome {
    int status = -1;     // exit status; -1 when the host did not exit normally
    std::string output;  // stdout, then stderr
};

// ffgl_host PLUGIN ARGUMENTS, with stderr joined to stdout.
HostOutcome RunHost(const std::string& plugin, const std::string& arguments);

// ffgl_host PLUGIN ARGUMENTS... run from the folder `workingDir` (empty: this one), with
// stderr joined to stdout, stopped after `seconds`: status -2 when it had to be stopped.
// No shell comes between, so arguments are passed exactly as given.
HostOutcome RunHostWithin(const std::string& plugin, const std::vector<std::string>& arguments, double seconds,
                          const std::string& workingDir = "");

// ffgl_host with its stdout and stderr on a pseudo-terminal: what it wrote there.
std::string RunHostOnTerminal(const std::vector<std::string>& arguments, int* status);

// The lines the host itself printed (those starting "ffgl_host:").
std::vector<std::string> HostLines(const std::string& output);

// The host's closing summary ("ffgl_host: 12 frames in 0:01, 9.8 fps, sound: ..."), or ""
// when it printed none; and its other lines, what it had to tell about the run.
std::string SummaryLine(const std::string& output);
std::vector<std::string> NoticeLines(const std::string& output);

// Every frame of a video file; a failure to open or read is a test failure.
std::vector<VideoFrame> ReadAllFrames(const std::string& path);

// Mean absolute difference of the colour channels, in 8-bit levels; 1e9 when the pictures
// differ in size or are empty.
double MeanDifference(const Image& a, const Image& b);

// The sound of a media file as decoded here: its codec, rate, first channel and how many
// of its packets would not decode.
struct Sound {
    bool present = false;
    std::string codec;
    int rate = 0;
    int channels = 0;            // as the stream declares them
    double start = 0.0;          // the first decoded sample's time
    std::vector<float> samples;  // the first channel
    int decodeErrors = 0;

    double End() const { return start + static_cast<double>(samples.size()) / rate; }
    // When the tone starts: the first sample above `level`.
    double Onset(double level) const;
};

Sound SoundOf(const std::string& path);

// An empty folder QELI_TEST_TMPDIR/PREFIX-NAME, made afresh.
std::string FreshTestDir(const std::string& prefix, const std::string& name);
