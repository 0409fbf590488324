// What the host tests share for running ffgl_host as a user does and reading back what it
// wrote: its exit status and output through a pipe or on a pseudo-terminal, its own
// "ffgl_host:" lines, every frame of a video file, and a mean colour difference.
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

// ffgl_host with its stdout and stderr on a pseudo-terminal: what it wrote there.
std::string RunHostOnTerminal(const std::vector<std::string>& arguments, int* status);

// The lines the host itself printed (those starting "ffgl_host:").
std::vector<std::string> HostLines(const std::string& output);

// Every frame of a video file; a failure to open or read is a test failure.
std::vector<VideoFrame> ReadAllFrames(const std::string& path);

// Mean absolute difference of the colour channels, in 8-bit levels; 1e9 when the pictures
// differ in size or are empty.
double MeanDifference(const Image& a, const Image& b);

// An empty folder QELI_TEST_TMPDIR/PREFIX-NAME, made afresh.
std::string FreshTestDir(const std::string& prefix, const std::string& name);
