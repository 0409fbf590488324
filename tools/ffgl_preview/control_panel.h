// The preview's panel, one Dear ImGui window docked at the window's right edge beside the
// picture, as tall as the window and scrolled when its controls do not fit: what runs (plug-in, picture
// size, time), play/pause, one step, a held compare that shows the input, snapshot and
// recording, the frame-time graph (CPU time of process OpenGL, GPU time between timestamps
// around it) with frames per second, every GL problem found so far, and the plug-in's
// parameters. Buttons do what the keys do: both only ask, through PanelRequests; the
// preview carries the requests out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ffgl_preview/parameter_controls.h"
#include "ffgl_preview/plugin_instance.h"

class FrameTiming;
class PluginLibrary;

// What the user asked for in one frame, by key or by button.
struct PanelRequests {
    bool togglePause = false;
    bool step = false;
    bool compare = false;  // held: the input is shown instead of the output
    bool snapshot = false;
    bool toggleRecording = false;
    bool savePreset = false;
    bool toggleMoves = false;
    bool toggleFullScreen = false;
    bool toggleUi = false;
    bool toggleBackdrop = false;  // black or a checkerboard under transparency
    bool quit = false;
};

// What the panel shows besides the controls.
struct PanelView {
    std::string pluginName;
    uint32_t width = 0, height = 0;  // the plug-in's picture
    double hostTime = 0.0;
    bool paused = false;
    bool recording = false;
    double recordingSeconds = 0.0;
    bool recordingMoves = false;
    uint64_t movedFrames = 0;
    std::string osc;  // what remote control took and refused; empty without it
    const FrameTiming* timing = nullptr;
    const std::vector<CallProblem>* problems = nullptr;
    const std::vector<std::string>* notes = nullptr;  // input problems and what was written, newest last
};

// Where the panel and its controls were drawn, in window pixels from the top-left corner,
// and how far it is scrolled (0..scrollMax).
struct PanelLayout {
    float x = 0, y = 0, width = 0, height = 0;
    float scroll = 0, scrollMax = 0;
    float windowWidth = 0, windowHeight = 0;  // the whole window's
    std::vector<DrawnControl> controls;

    // Whether a control lies wholly inside the panel and inside the window.
    bool Shows(const DrawnControl& control) const;
};

// The panel's width in a window `windowWidth` pixels wide at UI scale `scale`: its own,
// but never more than 60% of the window, so that the picture keeps a place beside it.
uint32_t PanelWidth(uint32_t windowWidth, float scale);
// The window height that shows every one of `parameters` controls at UI scale `scale`.
uint32_t PanelTallest(size_t parameters, float scale);

// Draws the panel at the window's right edge, `width` wide and as tall as the window;
// `layout` receives where everything went.
void DrawControlPanel(const PanelView& view, ParameterControls& controls, const PluginLibrary& plugin,
                      PluginInstance& instance, float width, PanelRequests* requests, PanelLayout* layout);
