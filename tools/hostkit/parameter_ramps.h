// Parameters that move on their own: "--param NAME=V0@T0,V1@T1,..." sets NAME to V0 at
// host time T0, V1 at T1 and so on (seconds of the time the host sends). Between keys a
// number moves linearly; before the first key and after the last it holds. Options and
// booleans switch at their keys. Each key's value is read as --param reads a value (an
// option by name or index, a boolean by on/off), through ResolveSetting.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostkit/plugin_parameters.h"

struct RampKey {
    float value = 0.0f;
    double time = 0.0;
};

struct ParameterRamp {
    uint32_t index = 0;
    std::string name;
    bool switches = false;  // options and booleans: no values between keys
    std::vector<RampKey> keys;
};

// True when "NAME=VALUE" asks for a ramp: its value holds an '@'. A text parameter's
// value never does: its text is taken as it is.
bool LooksLikeRamp(const std::string& assignment);

// False with a one-line reason when the ramp names no parameter, a key's value does not
// fit it, a time is not a number, or the times go backwards.
bool ParseRamp(const std::string& assignment, const std::vector<ParamDescription>& params, ParameterRamp* ramp,
               std::string* error);

// The ramp's value at host time `time`.
float RampValueAt(const ParameterRamp& ramp, double time);
