/*
 * Reads ramps from assignments and works out their value at a time. ParseRamp guarantees what
 * RampValueAt relies on: at least one key, and times that do not go backwards.
 */
#include "hostkit/parameter_ramps.h"

#include "hostkit/text_values.h"

bool LooksLikeRamp(const std::string& assignment) {
    // The search begins at the '=', so an '@' in the name does not count.
    const size_t equals = assignment.find('=');
    return equals != std::string::npos && assignment.find('@', equals) != std::string::npos;
}

// Expects an '=' in the assignment, which LooksLikeRamp has confirmed for MakeParameterPlan.
bool ParseRamp(const std::string& assignment, const std::vector<ParamDescription>& params, ParameterRamp* ramp,
               std::string* error) {
    const size_t equals = assignment.find('=');
    const std::string key = assignment.substr(0, equals);
    const std::string keys = assignment.substr(equals + 1);
    ParameterRamp read;
    size_t start = 0;
    // The <= lets a trailing comma yield an empty last piece, which is then refused.
    while (start <= keys.size()) {
        size_t comma = keys.find(',', start);
        if (comma == std::string::npos) comma = keys.size();
        const std::string piece = keys.substr(start, comma - start);
        // The last '@' splits the key, so an option name may contain one itself.
        const size_t at = piece.rfind('@');
        double time = 0.0;
        if (at == std::string::npos || !ParseDouble(piece.substr(at + 1), &time)) {
            *error = "--param " + key + ": a ramp wants VALUE@SECONDS keys joined by commas, got '" + piece + "'";
            return false;
        }
        ParamSetting setting;
        if (!ResolveSetting(key + "=" + piece.substr(0, at), params, &setting, error)) return false;
        if (setting.isText) {
            *error = "--param " + key + ": a text parameter cannot ramp";
            return false;
        }
        // Equal times are allowed and make a jump: with 0@0,5@2,9@2 the value nears 5 and is 9
        // from time 2 on.
        if (!read.keys.empty() && time < read.keys.back().time) {
            *error = "--param " + key + ": the ramp's times must not go backwards (" + piece + ")";
            return false;
        }
        read.index = setting.index;
        read.keys.push_back({setting.value, time});
        start = comma + 1;
    }
    const ParamDescription& p = params[read.index];
    read.name = p.name;
    read.switches = p.type == ffgl::kParamOption || p.type == ffgl::kParamBoolean || p.type == ffgl::kParamEvent;
    *ramp = read;
    return true;
}

float RampValueAt(const ParameterRamp& ramp, double time) {
    const std::vector<RampKey>& keys = ramp.keys;
    if (keys.empty()) return 0.0f;
    if (time < keys.front().time) return keys.front().value;
    // The last key at or before `time`, and the one after it.
    size_t at = 0;
    while (at + 1 < keys.size() && keys[at + 1].time <= time) ++at;
    if (ramp.switches || at + 1 == keys.size()) return keys[at].value;
    const RampKey& a = keys[at];
    const RampKey& b = keys[at + 1];
    // Here a.time <= time < b.time, so the divisor is above zero even when keys share a time. From
    // 0@1 to 10@3, time 2 is 0.5 along and gives 5.
    const double along = (time - a.time) / (b.time - a.time);
    return static_cast<float>(static_cast<double>(a.value) + (static_cast<double>(b.value) - a.value) * along);
}
