// What one ffgl_preview run is asked to do: the options every host here shares (plug-in,
// parameters, input, timing), and the preview's own: a camera as input, a scripted run of
// N frames ending in a screenshot, the panel hidden, the controls listed, where
// snapshots and recordings go, the panel's scale and what shows under transparency.
#pragma once

#include <cstdint>
#include <string>

#include "hostkit/host_options.h"

namespace CLI {
class App;
}

struct PreviewOptions : SharedOptions {
    std::string camera;      // a V4L2 device such as /dev/video0; empty: no camera
    uint32_t frames = 0;     // 0: run until the window is closed
    std::string screenshot;  // written after the last of `frames`
    bool hideUi = false;
    bool listControls = false;
    std::string outDir = ".";  // snapshots (s), recordings (r), presets (p) and moves (m)
    std::string moves;         // moves recorded from the first frame on; empty: only with m
    uint32_t oscPort = 0;      // 0: no OSC
    int fullscreen = -1;       // the monitor to start full screen on; -1: windowed
    std::string oscHost = "127.0.0.1";
    float uiScale = 0.0f;      // the panel's scale; 0: the monitor's content scale
    bool checkerBackdrop = false;  // transparency over a checkerboard instead of black (b toggles)
    bool noTimings = false;        // the panel without frame times: the same screenshot every run
};

// Registers ffgl_preview's whole command line on `app`, writing into `options`.
void AddPreviewOptions(CLI::App& app, PreviewOptions& options);

// What cannot be asked together; empty when nothing.
std::string PreviewOptionsProblem(const PreviewOptions& options);
