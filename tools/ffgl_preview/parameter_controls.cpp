/*
 * Keeps the host's copy of each parameter's value and draws a control for it in a three-column
 * table. Changes made by a control, a reset or Apply are stored first and then passed on by Send,
 * which reads the stored value. Starting values take their own way: SetStartingValues stores them,
 * and SendStartingValues sends them to an instance. A press of an event's button is remembered
 * until ReleaseEvents, which has to follow the process call so that the plug-in sees the pressed
 * value for one frame.
 */
#include "ffgl_preview/parameter_controls.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "ffgl_preview/plugin_instance.h"
#include "hostkit/plugin_library.h"
#include "hostkit/text_values.h"

namespace {

// ImGui reads a slider's text as a printf format: the plug-in's text is shown as it is.
std::string AsFormat(const std::string& text) {
    // "50%" becomes "50%%", which printf prints as "50%"; a lone percent sign would be read as the
    // start of a conversion.
    std::string format;
    for (char c : text) {
        format += c;
        if (c == '%') format += '%';
    }
    return format;
}

// Six significant digits at most, for labels and the tooltip; the plug-in receives the float
// itself.
std::string ValueText(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
}

}  // namespace

std::string ValueFormat(float low, float high) {
    // Subtracted as doubles, so that a very wide float range does not overflow to infinity. An
    // empty, reversed or non-finite span keeps three decimals.
    const double span = static_cast<double>(high) - static_cast<double>(low);
    int decimals = 3;
    if (span > 0.0 && std::isfinite(span))
        decimals = 2 - static_cast<int>(std::floor(std::log10(span) + 0.01));
    // A span of 0.5 has a log10 of about -0.30, floored to -1, which gives 3 decimals; 5000 gives
    // 2 - 3 = -1, raised to 0. The 0.01 added above lets a span just short of a power of ten count
    // as that power: 0.99 gets 2 decimals like 1, not 3.
    decimals = std::max(0, std::min(6, decimals));
    return "%." + std::to_string(decimals) + "f";
}

// The cases mirror those of DrawControl, and Draw reports this name for what DrawControl drew, so
// a new kind of control needs a change in both.
const char* ControlKind(uint32_t type) {
    switch (type) {
        case ffgl::kParamOption: return "combo";
        case ffgl::kParamBoolean: return "checkbox";
        case ffgl::kParamEvent: return "button";
        case ffgl::kParamText: return "text";
        default: return "slider";
    }
}

// These lists run parallel to params_. They are filled by position here but read by a parameter's
// `index` elsewhere, so each description's index must equal its position.
ParameterControls::ParameterControls(std::vector<ParamDescription> params) : params_(std::move(params)) {
    values_.resize(params_.size());
    texts_.resize(params_.size());
    startingTexts_.resize(params_.size());
    textSet_.resize(params_.size(), false);
    for (size_t i = 0; i < params_.size(); ++i) values_[i] = params_[i].defaultValue;
}

// Sends nothing. The indices are not checked, so they must be below Count(). A starting text also
// becomes what "reset" returns to, whereas a number's reset goes to the plug-in's default.
void ParameterControls::SetStartingValues(const std::vector<ParamSetting>& settings) {
    starting_ = settings;
    for (const ParamSetting& s : settings) {
        if (s.isText) {
            texts_[s.index] = s.text;
            startingTexts_[s.index] = s.text;
            textSet_[s.index] = true;
        } else {
            values_[s.index] = s.value;
        }
    }
}

void ParameterControls::SendStartingValues(PluginInstance& instance) {
    // Replays the settings as they were given, in order and with their own labels; values changed
    // in the panel since then are not part of it.
    for (const ParamSetting& s : starting_) {
        if (s.isText)
            instance.SetParameterText(s.index, s.text, s.label);
        else
            instance.SetParameter(s.index, s.value, s.label);
    }
}

void ParameterControls::Send(PluginInstance& instance, uint32_t index) {
    const ParamDescription& p = params_[index];
    if (p.type == ffgl::kParamText)
        instance.SetParameterText(index, texts_[index], p.name + "=" + texts_[index]);
    else
        instance.SetParameter(index, values_[index], p.name + "=" + ValueText(values_[index]));
}

void ParameterControls::Draw(const PluginLibrary& plugin, PluginInstance& instance, std::vector<DrawnControl>* drawn) {
    const ImGuiTableFlags flags = ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_RowBg;
    // ImGui wants EndTable only after a BeginTable that returned true, hence the early return.
    if (!ImGui::BeginTable("parameters", 3, flags)) return;
    ImGui::TableSetupColumn("name", ImGuiTableColumnFlags_WidthFixed);
    ImGui::TableSetupColumn("control", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("reset", ImGuiTableColumnFlags_WidthFixed);
    for (const ParamDescription& p : params_) {
        // The rows reuse the labels "##control" and "reset"; the pushed index makes their ImGui
        // ids differ, without which the rows would act as one control.
        ImGui::PushID(static_cast<int>(p.index));
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(p.displayName.c_str());
        ImGui::TableNextColumn();
        ImGui::SetNextItemWidth(-FLT_MIN);
        DrawControl(plugin, instance, p);
        if (drawn != nullptr) {
            // ImGui gives the rectangle of the last item, so this must be read before the reset
            // button is drawn.
            const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
            drawn->push_back({p.index, ControlKind(p.type), p.displayName, min.x, min.y, max.x - min.x, max.y - min.y});
        }
        ImGui::TableNextColumn();
        // Exact comparison works because a reset copies the default itself. The result is held for
        // the whole row: a click on "reset" changes the value, and testing again at EndDisabled
        // would leave BeginDisabled and EndDisabled unpaired.
        const bool isDefault = p.type == ffgl::kParamText ? texts_[p.index] == startingTexts_[p.index]
                                                          : values_[p.index] == p.defaultValue;
        if (p.type == ffgl::kParamEvent || isDefault) ImGui::BeginDisabled();
        if (ImGui::Button("reset")) {
            if (p.type == ffgl::kParamText)
                texts_[p.index] = startingTexts_[p.index];
            else
                values_[p.index] = p.defaultValue;
            Send(instance, p.index);
        }
        if (p.type == ffgl::kParamEvent || isDefault) ImGui::EndDisabled();
        // The hover test includes disabled items, so the default can be read even while the value
        // already equals it.
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled) && p.type != ffgl::kParamEvent)
            ImGui::SetTooltip("default: %s", p.type == ffgl::kParamText ? startingTexts_[p.index].c_str()
                                                                        : ValueText(p.defaultValue).c_str());
        ImGui::PopID();
    }
    ImGui::EndTable();
}

void ParameterControls::DrawControl(const PluginLibrary& plugin, PluginInstance& instance, const ParamDescription& p) {
    // A reference into values_, so the widgets below edit the stored value directly and Send finds
    // the new one.
    float& value = values_[p.index];
    switch (p.type) {
        case ffgl::kParamOption: {
            // The option whose value is nearest the current one is the one shown.
            size_t current = 0;
            for (size_t e = 0; e < p.options.size(); ++e)
                if (std::fabs(p.options[e].second - value) < std::fabs(p.options[current].second - value)) current = e;
            const char* shown = p.options.empty() ? "" : p.options[current].first.c_str();
            if (ImGui::BeginCombo("##control", shown)) {
                for (size_t e = 0; e < p.options.size(); ++e) {
                    // Picking the option already shown sends nothing.
                    if (ImGui::Selectable(p.options[e].first.c_str(), e == current) && e != current) {
                        value = p.options[e].second;
                        Send(instance, p.index);
                    }
                }
                ImGui::EndCombo();
            }
            break;
        }
        case ffgl::kParamBoolean: {
            bool on = value >= 0.5f;
            if (ImGui::Checkbox("##control", &on)) {
                value = on ? 1.0f : 0.0f;
                Send(instance, p.index);
            }
            break;
        }
        case ffgl::kParamEvent:
            if (ImGui::Button("trigger##control", ImVec2(-FLT_MIN, 0))) {
                // Goes out at once as 1; the index is noted so that ReleaseEvents can send the 0.
                value = 1.0f;
                Send(instance, p.index);
                pressedEvents_.push_back(p.index);
            }
            break;
        case ffgl::kParamText: {
            // Refilled from the stored text every frame. The zeroed last byte ends the string even
            // when strncpy fills the rest, so the field holds at most 1023 bytes. Typing reaches
            // the plug-in only on Enter.
            char buffer[1024] = {};
            std::strncpy(buffer, texts_[p.index].c_str(), sizeof buffer - 1);
            if (ImGui::InputText("##control", buffer, sizeof buffer, ImGuiInputTextFlags_EnterReturnsTrue)) {
                texts_[p.index] = buffer;
                textSet_[p.index] = true;
                Send(instance, p.index);
            }
            break;
        }
        default: {
            // A missing, empty or reversed range falls back to 0 to 1, for both ends alike.
            const float low = p.hasRange && p.range.max > p.range.min ? p.range.min : 0.0f;
            const float high = p.hasRange && p.range.max > p.range.min ? p.range.max : 1.0f;
            // The plug-in's text where it says more than the number (a unit, a word); a plain
            // number, often printed with every decimal, at the range's precision.
            const std::string display = Printable(plugin.GetParameterDisplay(p.index, instance.Id()));
            // Only whether ParseDouble succeeds matters here; the parsed number is not used.
            double number = 0.0;
            const std::string format =
                display.empty() || ParseDouble(display, &number) ? ValueFormat(low, high) : AsFormat(display);
            // AlwaysClamp also holds numbers typed into the slider to the range.
            if (ImGui::SliderFloat("##control", &value, low, high, format.c_str(), ImGuiSliderFlags_AlwaysClamp))
                Send(instance, p.index);
            break;
        }
    }
}

void ParameterControls::ReleaseEvents(PluginInstance& instance) {
    // The list is emptied afterwards, so each press is released once.
    for (uint32_t index : pressedEvents_) {
        values_[index] = 0.0f;
        Send(instance, index);
    }
    pressedEvents_.clear();
}

HeldValues ParameterControls::Held() const {
    HeldValues held;
    held.numbers = values_;
    held.texts = texts_;
    held.textKnown = textSet_;
    return held;
}

void ParameterControls::Apply(const ParamSetting& setting, PluginInstance& instance) {
    if (setting.index >= params_.size()) return;
    if (setting.isText) {
        // An unset text is stored as empty, so without the textSet_ test a first setting of ""
        // would look unchanged and never be sent.
        if (textSet_[setting.index] && texts_[setting.index] == setting.text) return;
        texts_[setting.index] = setting.text;
        textSet_[setting.index] = true;
    } else {
        // Repeating the same value costs the plug-in no call, which suits callers that apply a
        // setting every frame.
        if (values_[setting.index] == setting.value) return;
        values_[setting.index] = setting.value;
    }
    Send(instance, setting.index);
}
