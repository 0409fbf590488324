#include "ffgl_preview/control_panel.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>

#include "ffgl_preview/frame_timing.h"

namespace {

const ImVec4 kProblemColour(1.0f, 0.42f, 0.36f, 1.0f);
const ImVec4 kRecordColour(0.95f, 0.2f, 0.2f, 1.0f);

void DrawTransport(const PanelView& view, PanelRequests* requests) {
    if (ImGui::Button(view.paused ? "play" : "pause")) requests->togglePause = true;
    ImGui::SameLine();
    if (!view.paused) ImGui::BeginDisabled();
    if (ImGui::Button("step")) requests->step = true;
    if (!view.paused) ImGui::EndDisabled();
    ImGui::SameLine();
    ImGui::Button("hold: input");
    if (ImGui::IsItemActive()) requests->compare = true;
    ImGui::SameLine();
    if (ImGui::Button("snapshot")) requests->snapshot = true;
    ImGui::SameLine();
    if (view.recording) ImGui::PushStyleColor(ImGuiCol_Button, kRecordColour);
    if (ImGui::Button(view.recording ? "stop" : "record")) requests->toggleRecording = true;
    if (view.recording) ImGui::PopStyleColor();
    if (view.recording) {
        ImGui::SameLine();
        ImGui::TextColored(kRecordColour, "REC %.1f s", view.recordingSeconds);
    }
    if (ImGui::Button("save preset")) requests->savePreset = true;
    ImGui::SameLine();
    if (view.recordingMoves) ImGui::PushStyleColor(ImGuiCol_Button, kRecordColour);
    if (ImGui::Button(view.recordingMoves ? "stop moves" : "record moves")) requests->toggleMoves = true;
    if (view.recordingMoves) ImGui::PopStyleColor();
    if (view.recordingMoves) {
        ImGui::SameLine();
        ImGui::TextColored(kRecordColour, "MOVES %llu frames", static_cast<unsigned long long>(view.movedFrames));
    }
}

void DrawTiming(const FrameTiming& timing) {
    ImGui::Text("%.1f fps   process OpenGL: CPU %.2f ms, GPU %.2f ms", timing.FramesPerSecond(), timing.LatestCpu(),
                timing.LatestGpu());
    const std::vector<float>& cpu = timing.CpuMilliseconds();
    const std::vector<float>& gpu = timing.GpuMilliseconds();
    const float top = timing.GraphTop();
    // This ImGui takes a plot's width as given: the panel's, measured.
    const ImVec2 size(ImGui::GetContentRegionAvail().x, 40.0f);
    char overlay[48];
    std::snprintf(overlay, sizeof overlay, "CPU ms (0..%.1f)", static_cast<double>(top));
    ImGui::PlotLines("##cpu", cpu.data(), static_cast<int>(cpu.size()), 0, overlay, 0.0f, top, size);
    std::snprintf(overlay, sizeof overlay, "GPU ms (0..%.1f)", static_cast<double>(top));
    ImGui::PlotLines("##gpu", gpu.data(), static_cast<int>(gpu.size()), 0, overlay, 0.0f, top, size);
}

// One line that is always there, so that the controls below never move: whether the GL
// state held, and the newest note.
void DrawStatus(const PanelView& view) {
    const size_t problems = view.problems != nullptr ? view.problems->size() : 0;
    if (problems > 0)
        ImGui::TextColored(kProblemColour, "GL problems: %zu kinds, listed at the bottom", problems);
    else
        ImGui::TextDisabled("GL state checked after every call: no problem");
    const bool note = view.notes != nullptr && !view.notes->empty();
    ImGui::TextUnformatted(note ? view.notes->back().c_str() : " ");
    if (!view.osc.empty()) ImGui::TextUnformatted(view.osc.c_str());
}

void DrawProblems(const PanelView& view) {
    if (view.problems == nullptr || view.problems->empty()) return;
    ImGui::TextColored(kProblemColour, "GL problems (each printed once on stderr):");
    for (const CallProblem& p : *view.problems)
        ImGui::TextWrapped("%s  (x%llu, first at frame %llu)", p.text.c_str(), static_cast<unsigned long long>(p.count),
                           static_cast<unsigned long long>(p.firstFrame));
}

}  // namespace

void DrawControlPanel(const PanelView& view, ParameterControls& controls, const PluginLibrary& plugin,
                      PluginInstance& instance, PanelRequests* requests, PanelLayout* layout) {
    const ImGuiViewport* screen = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(screen->WorkPos.x + 8, screen->WorkPos.y + 8), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(ImVec2(420, std::max(120.0f, screen->WorkSize.y - 16)), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowBgAlpha(0.82f);
    const std::string title = view.pluginName + "###panel";
    const bool open = ImGui::Begin(title.c_str());
    if (layout != nullptr) {
        layout->x = ImGui::GetWindowPos().x;
        layout->y = ImGui::GetWindowPos().y;
        layout->width = ImGui::GetWindowSize().x;
        layout->height = ImGui::GetWindowSize().y;
    }
    if (open) {
        ImGui::Text("%ux%u   t = %.3f s%s", view.width, view.height, view.hostTime, view.paused ? "   (paused)" : "");
        DrawTransport(view, requests);
        if (view.timing != nullptr) DrawTiming(*view.timing);
        DrawStatus(view);
        ImGui::Separator();
        controls.Draw(plugin, instance, layout != nullptr ? &layout->controls : nullptr);
        ImGui::Separator();
        DrawProblems(view);
        ImGui::TextDisabled("space pause, right arrow step, hold c input, s snapshot,\nr record, m record moves, p save preset, f full screen,\nh hide this panel, Esc quit");
    }
    ImGui::End();
}
