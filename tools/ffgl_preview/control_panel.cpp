/*
 * Draws the panel anew each frame from a read-only view and reports back in two ways. Buttons set
 * flags in PanelRequests for the caller to carry out, while the parameter controls are handed the
 * plug-in instance itself. PanelLayout receives the panel's real place, its scroll and its
 * controls' rectangles, from which Shows tells which controls are in sight. PanelWidth and
 * PanelTallest give the caller sizes to plan the window with before anything is drawn.
 */
#include "ffgl_preview/control_panel.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "ffgl_preview/frame_timing.h"

namespace {

const ImVec4 kProblemColour(1.0f, 0.42f, 0.36f, 1.0f);
const ImVec4 kRecordColour(0.95f, 0.2f, 0.2f, 1.0f);

// Flags are only ever set here, never cleared, so the caller passes a fresh PanelRequests each
// frame. The view does not change during the call, so each push or begin meets its pop or end even
// in the frame of a click.
void DrawTransport(const PanelView& view, PanelRequests* requests) {
    if (ImGui::Button(view.paused ? "play" : "pause")) requests->togglePause = true;
    ImGui::SameLine();
    if (!view.paused) ImGui::BeginDisabled();
    if (ImGui::Button("step")) requests->step = true;
    if (!view.paused) ImGui::EndDisabled();
    ImGui::SameLine();
    ImGui::Button("hold: input");
    // A button returns true only for the click; being active lasts as long as the mouse holds it.
    // The call asks about the item just drawn, so nothing may come between the two.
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

// Both series in one plot, scaled so that one long frame (a resize, a first call) does not
// flatten the rest; lines at one and two frames of a 60 Hz screen; what is what above it.
void DrawTiming(const FrameTiming& timing) {
    ImGui::Text("%.1f fps   process OpenGL: CPU %.1f, GPU %.1f ms", timing.FramesPerSecond(), timing.LatestCpu(),
                timing.LatestGpu());
    // The top of the scale serves the legend, the curves and the guide lines alike, so the three
    // agree.
    const float top = timing.GraphTop();
    const ImVec4 cpuColour(0.55f, 0.8f, 1.0f, 1.0f), gpuColour(1.0f, 0.62f, 0.25f, 1.0f);
    ImGui::TextColored(cpuColour, "CPU");
    ImGui::SameLine();
    ImGui::TextColored(gpuColour, "GPU");
    ImGui::SameLine();
    ImGui::TextDisabled("ms, 0..%.0f; lines at 16.7 and 33.3", static_cast<double>(top));
    const ImVec2 size(ImGui::GetContentRegionAvail().x, ImGui::GetFrameHeight() * 2.5f);
    // Taken before Dummy, which moves the cursor below the graph. Drawing through the draw list
    // takes up no room by itself, so without Dummy the next line would lie over the graph.
    const ImVec2 from = ImGui::GetCursorScreenPos();
    const ImVec2 to(from.x + size.x, from.y + size.y);
    ImGui::Dummy(size);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(from, to, ImGui::GetColorU32(ImGuiCol_FrameBg));
    // Screen y grows downwards, so 0 ms lies on the bottom edge. With a top of 40 ms and a graph
    // 50 pixels high, 20 ms is 25 pixels up, and 80 ms is held at the upper edge.
    const auto heightOf = [&](float ms) { return to.y - std::min(ms, top) / top * size.y; };
    // A guide line at or above the top is left out: with a top of 20 ms only the one at 16.7
    // shows.
    for (float ms : {1000.0f / 60.0f, 2000.0f / 60.0f})
        if (ms < top) draw->AddLine(ImVec2(from.x, heightOf(ms)), ImVec2(to.x, heightOf(ms)), IM_COL32(200, 200, 200, 90));
    const auto plot = [&](const std::vector<float>& series, const ImVec4& colour) {
        if (series.size() < 2) return;
        std::vector<ImVec2> points;
        const float step = size.x / static_cast<float>(FrameTiming::kHistory - 1);
        // The last sample sits on the right edge and a short history leaves the left side empty.
        // The step depends on kHistory and not on the number of samples, so the curve does not
        // stretch as it fills.
        const float start = to.x - step * static_cast<float>(series.size() - 1);
        for (size_t i = 0; i < series.size(); ++i) points.emplace_back(start + step * static_cast<float>(i), heightOf(series[i]));
        draw->AddPolyline(points.data(), static_cast<int>(points.size()), ImGui::GetColorU32(colour), 0, 1.0f);
    };
    plot(timing.CpuMilliseconds(), cpuColour);
    plot(timing.GpuMilliseconds(), gpuColour);
}

// One line that is always there, so that the controls below never move: whether the GL
// state held, and the newest note.
void DrawStatus(const PanelView& view) {
    const size_t problems = view.problems != nullptr ? view.problems->size() : 0;
    if (problems > 0)
        ImGui::TextColored(kProblemColour, "GL problems: %zu kinds, listed at the bottom", problems);
    else
        ImGui::TextDisabled("GL state checked after every call: no problem");
    // Two lines kept for the newest note, wrapped, so that a long one (a recording's path
    // and length) is read whole and still moves nothing.
    const bool note = view.notes != nullptr && !view.notes->empty();
    ImGui::BeginChild("note", ImVec2(0.0f, ImGui::GetTextLineHeightWithSpacing() * 2.0f), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    // Notes hold file paths, so they go through "%s": a percent sign in a name must not be read as
    // a format.
    ImGui::TextWrapped("%s", note ? view.notes->back().c_str() : " ");
    // Dear ImGui wants EndChild after every BeginChild, whatever that returned.
    ImGui::EndChild();
    if (!view.osc.empty()) ImGui::TextUnformatted(view.osc.c_str());
}

// Drawn below the controls, so that a growing list does not push them down.
void DrawProblems(const PanelView& view) {
    if (view.problems == nullptr || view.problems->empty()) return;
    ImGui::TextColored(kProblemColour, "GL problems (each printed once on stderr):");
    for (const CallProblem& p : *view.problems)
        ImGui::TextWrapped("%s  (x%llu, first at frame %llu)", p.text.c_str(), static_cast<unsigned long long>(p.count),
                           static_cast<unsigned long long>(p.firstFrame));
}

}  // namespace

// Compares with the overlap of panel and window, edges included. In a window 720 high, a control
// at y 700 and 23 high ends at 723 and does not count as shown; neither does one partly scrolled
// past the panel's top.
bool PanelLayout::Shows(const DrawnControl& c) const {
    const float right = std::min(x + width, windowWidth), bottom = std::min(y + height, windowHeight);
    return c.x >= std::max(x, 0.0f) && c.x + c.width <= right && c.y >= std::max(y, 0.0f) && c.y + c.height <= bottom;
}

// At scale 1 a window 1280 wide gives 380, since 60% would be 768; one 500 wide gives 300. A very
// large `windowWidth` therefore returns the panel's own width, which the preview uses to size its
// window.
uint32_t PanelWidth(uint32_t windowWidth, float scale) {
    const float own = 380.0f * scale;
    return static_cast<uint32_t>(std::min(own, static_cast<float>(windowWidth) * 0.6f));
}

uint32_t PanelTallest(size_t parameters, float scale) {
    // One row a control, and about eleven rows above and below them: the lines of what
    // runs, the buttons, the graph and its legend, the status and the keys.
    const float row = 23.0f * scale;
    // An estimate from a fixed row height, not a measurement: 10 parameters at scale 1 give 23 *
    // 24 = 552 pixels. Rows added to the panel need a larger constant here.
    return static_cast<uint32_t>(row * static_cast<float>(parameters + 14));
}

// Must be called between ImGui::NewFrame and ImGui::Render, with `requests` and `layout` both set.
void DrawControlPanel(const PanelView& view, ParameterControls& controls, const PluginLibrary& plugin,
                      PluginInstance& instance, float width, PanelRequests* requests, PanelLayout* layout) {
    // Placed and sized every frame: the panel follows the window.
    const ImGuiViewport* screen = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(screen->WorkPos.x + screen->WorkSize.x - width, screen->WorkPos.y), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(width, screen->WorkSize.y), ImGuiCond_Always);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_NoBringToFrontOnFocus;
    // Only the part from ### on makes the window's identity, so Dear ImGui knows it as the same
    // window, scroll included, from frame to frame.
    ImGui::Begin("###panel", nullptr, flags);
    // Read back after Begin, when the panel is the current window, so the layout holds what Dear
    // ImGui really used.
    layout->x = ImGui::GetWindowPos().x;
    layout->y = ImGui::GetWindowPos().y;
    layout->width = ImGui::GetWindowSize().x;
    layout->height = ImGui::GetWindowSize().y;
    layout->windowWidth = screen->Size.x;
    layout->windowHeight = screen->Size.y;
    // Emptied first, so that a reused layout keeps no rectangles from an earlier frame.
    layout->controls.clear();
    ImGui::TextUnformatted(view.pluginName.c_str());
    ImGui::SameLine();
    ImGui::Text("  %ux%u   t = %.3f s%s", view.width, view.height, view.hostTime, view.paused ? "   (paused)" : "");
    DrawTransport(view, requests);
    if (view.timing != nullptr) DrawTiming(*view.timing);
    DrawStatus(view);
    ImGui::Separator();
    // Values can reach the plug-in during this call; the preview compares the instance's count of
    // parameter calls before and after the panel to decide whether to draw the picture again.
    controls.Draw(plugin, instance, &layout->controls);
    ImGui::Separator();
    DrawProblems(view);
    // TextDisabled does not wrap, so the grey is pushed as the text colour for a wrapped text.
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    ImGui::TextWrapped("space pause, right arrow step, hold c input, s snapshot, r record, m record moves, "
                       "p save preset, f full screen, h hide this panel, b backdrop, Esc quit");
    ImGui::PopStyleColor();
    // The scroll belongs to the current window, so it must be read before End.
    layout->scroll = ImGui::GetScrollY();
    layout->scrollMax = ImGui::GetScrollMaxY();
    ImGui::End();
}
