/*
 * Builds one list of what each parameter is set to and evaluates it at a host time.
 * MakeParameterPlan passes the preset's settings and then the assignments through Keep, and hands
 * its local plan over only when all of them fit. SettingsAt turns the ramps into plain settings
 * for one moment.
 */
#include "hostkit/parameter_plan.h"

#include "hostkit/parameter_json.h"

namespace {

// Removes an earlier entry for the same parameter and appends the new one, so A, B, A leaves B, A.
void Keep(ParameterPlan::Entry entry, ParameterPlan* plan) {
    const uint32_t index = entry.ramped ? entry.ramp.index : entry.setting.index;
    for (auto it = plan->entries.begin(); it != plan->entries.end();) {
        const uint32_t other = it->ramped ? it->ramp.index : it->setting.index;
        it = other == index ? plan->entries.erase(it) : it + 1;
    }
    plan->entries.push_back(std::move(entry));
}

}  // namespace

bool ParameterPlan::HasRamps() const {
    for (const Entry& e : entries)
        if (e.ramped) return true;
    return false;
}

std::vector<ParamSetting> ParameterPlan::SettingsAt(double time) const {
    std::vector<ParamSetting> settings;
    for (const Entry& e : entries) {
        if (!e.ramped) {
            settings.push_back(e.setting);
            continue;
        }
        // The setting stays a number, since ParseRamp refuses text parameters.
        ParamSetting s;
        s.index = e.ramp.index;
        s.value = RampValueAt(e.ramp, time);
        s.label = e.ramp.name + "=" + ShortestText(s.value);
        settings.push_back(s);
    }
    return settings;
}

bool MakeParameterPlan(const std::string& presetPath, const std::vector<std::string>& assignments,
                       const PluginIdentity& plugin, const std::vector<ParamDescription>& params, ParameterPlan* plan,
                       std::string* error) {
    ParameterPlan made;
    if (!presetPath.empty()) {
        PresetContents preset;
        if (!ReadPreset(presetPath, plugin, params, &preset, error)) return false;
        made.notes = preset.notes;
        for (const ParamSetting& s : preset.settings) Keep({false, s, {}}, &made);
    }
    for (const std::string& assignment : assignments) {
        ParameterPlan::Entry entry;
        std::string fixedError;
        // A fixed value is tried first, so a text that contains '@' is kept as text. Its error is
        // held back, because for a ramp ParseRamp gives the fitting reason.
        if (ResolveSetting(assignment, params, &entry.setting, &fixedError)) {
            Keep(entry, &made);
            continue;
        }
        if (!LooksLikeRamp(assignment)) {
            *error = fixedError;
            return false;
        }
        entry.ramped = true;
        if (!ParseRamp(assignment, params, &entry.ramp, error)) return false;
        Keep(entry, &made);
    }
    *plan = made;
    return true;
}
