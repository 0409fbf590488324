// The GStreamer element of one FFGL effect: a GstGLFilter subclass made at plug-in scan
// time from the effect's description, named after the effect ("ffgl-ql19"), with one
// controllable property per FFGL parameter and a "bpm" property for the beat clock.
//
// Per buffer, on GStreamer's GL thread: the controlled properties are brought to the
// buffer's stream time, the changed values are sent to the plug-in, the buffer's running
// time is the host time, and the input texture goes through the effect into the output
// texture (EffectRunner). Caps, the GL context and negotiation stay with the base class.
// The context must be OpenGL 4.1 core; anything older ends in one element error.
// Set GST_FFGL_CHECK_GL=1 (always on in debug builds) to have the GL state the plug-in
// hands back checked after every call; a deviation is posted as an element warning.
#pragma once

#include <gst/gst.h>

#include "gstreamer/effect_catalogue.h"

// Registers the element of every effect in `effects`, which must outlive the process's
// use of the element types. False when none could be registered while some were offered.
bool RegisterEffectElements(GstPlugin* plugin, const std::vector<EffectDescription>* effects);

// The category the elements and the plug-in scan log to ("ffgl"); the plug-ins' own log
// lines appear there at INFO level as "plugin log: TEXT".
GST_DEBUG_CATEGORY_EXTERN(gst_ffgl_debug);
