// ffgl_host --moves FILE: renders a show recorded in ffgl_preview again, one frame per
// recorded frame, each at its recorded host time, with its recorded input picture and
// parameter values. The other options work as usual: --input renders the moves over
// another clip (at the recorded input times), --size at another size, --out in any
// format. Both hosts run the effect's clock on host time (FX_DEMO_CLOCK) while moves are
// recorded or replayed, so that at the recorded size the frames are the preview's.
#pragma once

#include <string>
#include <vector>

#include "ffgl_host/ffgl_host_options.h"
#include "hostkit/moves_file.h"

// Before the plug-in is loaded: the recorded input (unless --input or --subject is
// given), the first frame's size (unless --size is), the number of frames (at most
// --frames) and the clock on host time. False with one line for a recording that cannot
// be read or whose input is missing.
bool PrepareReplay(Options* options, std::string* error);

// Once the plug-in is known: every frame's settings, checked before anything is drawn.
struct Replay {
    MovesRecording moves;
    std::vector<std::vector<ParamSetting>> changed;  // per frame
    std::vector<std::string> notes;                  // each distinct one once
};
bool LoadReplay(const std::string& path, const PluginIdentity& plugin, const std::vector<ParamDescription>& params,
                Replay* replay, std::string* error);
