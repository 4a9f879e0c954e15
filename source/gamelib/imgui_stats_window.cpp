/*
 * Draws the bgfx statistics window into the open ImGui frame. The entry point begins the window;
 * its contents read bgfx's statistics once, turn the CPU and GPU timer frequencies into
 * milliseconds per tick and hand those factors down to the profiler section. Resource, encoder and
 * view rows share one bar helper. The state kept here is the ring of frame times, which gains a
 * sample when the contents are drawn and stands still while the window is hidden or collapsed.
 * Styles, IDs and fonts are popped in the function that pushed them, because the ImGui frame has
 * to stay balanced.
 */
#include "gamelib/imgui_stats_window.h"

#include "gamelib/imgui_glue.h"
#include "platform/gfx/bgfx.h"
#include "platform/gfx/bx.h"
#include "zarn/imgui/imgui_compat.h"
#include "zarn/imgui/zarn_imgui.h"

#include <algorithm>
#include <cstdint>

namespace
{

// Samples next to each other in the ring can be far apart in time if the window was closed or
// collapsed between them.
FrameTimeHistory sFrameTimes;

// Milliseconds per timer tick; 0 for a timer without a frequency.
double MillisecondsPerTick(int64_t frequency)
{
    // At 10,000,000 ticks per second the factor is 0.0001, so 166,667 ticks read as 16.67 ms. A
    // factor of 0 makes the times read 0 instead of dividing by zero.
    return frequency > 0 ? 1000.0 / double(frequency) : 0.0;
}

ImVec4 Scaled(const ImVec4& colour, float factor)
{
    // Alpha is scaled along with the colour and nothing is clamped here: with factor 1.1 a channel
    // of 0.5 becomes 0.55 and one of 1.0 becomes 1.1.
    return ImVec4(colour.x * factor, colour.y * factor, colour.z * factor, colour.w * factor);
}

// A bar of width w inside a row of full width fullWidth; true while it is hovered.
bool StatsBar(float width, float fullWidth, float height, const ImVec4& colour)
{
    const ImGuiStyle& style = ImGui::GetStyle();
    ImGui::PushStyleColor(ImGuiCol_Button, colour);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, Scaled(colour, 1.1f));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, colour);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 0.0f);
    // Without horizontal spacing the invisible rest of the row starts right where the bar ends;
    // the vertical spacing keeps its current value.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, style.ItemSpacing.y));
    // The label shows no text and serves only as an ID, so callers push an ID of their own for the
    // row first.
    ImGui::Button("##", ImVec2(width, height));
    bool hovered = ImGui::IsItemHovered();
    ImGui::SameLine();
    // The rest of the row takes part in the hover test, so a short bar is still easy to point at:
    // a bar of 30 in a row of 90 leaves 60. ImGui asserts on an invisible button of zero width,
    // hence the test.
    if (fullWidth - width > 0.0f)
    {
        ImGui::InvisibleButton("##", ImVec2(fullWidth - width, height));
        hovered |= ImGui::IsItemHovered();
    }
    // The counts must match the two style variables and three colours pushed above.
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(3);
    return hovered;
}

// The tooltip appears over the text or the bar row, but not over the percentage. With 1024 of 4096
// in use the fraction is 0.25, the bar is 22.5 wide and the text reads 25.00%.
void ResourceBar(const char* name, const char* tooltip, uint32_t count, uint32_t limit, float itemHeight)
{
    constexpr float kWidth = 90.0f;
    ImGui::Text("%s: %4u / %4u", name, count, limit);
    bool hovered = ImGui::IsItemHovered();
    ImGui::SameLine();
    // A limit of 0 gives an empty bar instead of a division by zero.
    const float fraction = limit != 0 ? float(count) / float(limit) : 0.0f;
    ImGui::PushID(name);
    // The width is kept at 1 or more because ImGui takes a button width of 0 as a request to size
    // it to its label.
    hovered |= StatsBar(std::max(1.0f, fraction * kWidth), kWidth, itemHeight, ImVec4(0.5f, 0.5f, 0.5f, 1.0f));
    ImGui::PopID();
    ImGui::SameLine();
    ImGui::Text("%5.2f%%", fraction * 100.0f);
    if (hovered)
        ImGui::SetTooltip("%s %5.2f%%", tooltip, fraction * 100.0f);
}

void ShowResources(const bgfx::Stats& stats)
{
    if (!ImGui::CollapsingHeader("\xef\x84\xae Resources", ImGuiTreeNodeFlags_DefaultOpen))
        return;
    const bgfx::Caps* caps = bgfx::getCaps();
    if (caps == nullptr)
        return;
    // Measured before the font is pushed, so the bar height follows the font that was current
    // outside this section.
    const float itemHeight = ImGui::GetTextLineHeightWithSpacing();
    // Both early returns stand above this push, so the pop at the end is reached whenever the push
    // was made.
    zarn::ImguiPushFont(1);
    ImGui::Text("Res: Num  / Max");
    const auto& limits = caps->limits;
    ResourceBar("DIB", "Dynamic index buffers", stats.numDynamicIndexBuffers, limits.maxDynamicIndexBuffers, itemHeight);
    ResourceBar("DVB", "Dynamic vertex buffers", stats.numDynamicVertexBuffers, limits.maxDynamicVertexBuffers,
                itemHeight);
    ResourceBar(" FB", "Frame buffers", stats.numFrameBuffers, limits.maxFrameBuffers, itemHeight);
    ResourceBar(" IB", "Index buffers", stats.numIndexBuffers, limits.maxIndexBuffers, itemHeight);
    ResourceBar(" OQ", "Occlusion queries", stats.numOcclusionQueries, limits.maxOcclusionQueries, itemHeight);
    ResourceBar("  P", "Programs", stats.numPrograms, limits.maxPrograms, itemHeight);
    ResourceBar("  S", "Shaders", stats.numShaders, limits.maxShaders, itemHeight);
    ResourceBar("  T", "Textures", stats.numTextures, limits.maxTextures, itemHeight);
    ResourceBar("  U", "Uniforms", stats.numUniforms, limits.maxUniforms, itemHeight);
    ResourceBar(" VB", "Vertex buffers", stats.numVertexBuffers, limits.maxVertexBuffers, itemHeight);
    ResourceBar(" VD", "Vertex declarations", stats.numVertexLayouts, limits.maxVertexLayouts, itemHeight);
    ImGui::PopFont();
}

// With the profiler's scale of 3 and maximum of 90, 10 ms gives 30, 50 ms is cut to 90, and 0.1 ms
// is raised to 1 so that the bar stays visible.
float BarWidth(double milliseconds, float scale, float maxWidth)
{
    return std::clamp(float(milliseconds) * scale, 1.0f, maxWidth);
}

void ShowProfiler(const bgfx::Stats& stats, double cpuMs, double gpuMs)
{
    if (!ImGui::CollapsingHeader("\xef\x80\x97 Profiler", 0))
        return;
    if (stats.numViews == 0)
    {
        ImGui::Text("Profiler is not enabled.");
        return;
    }
    if (ImGui::BeginChild("##view_profiler", ImVec2(0, 0), false, 0))
    {
        zarn::ImguiPushFont(1);
        constexpr float kScale = 3.0f;
        constexpr float kMaxWidth = 30.0f * kScale;
        const float itemHeight = ImGui::GetTextLineHeightWithSpacing();
        const ImVec4 cpuColour(0.5f, 1.0f, 0.5f, 1.0f);
        const ImVec4 gpuColour(0.5f, 0.5f, 1.0f, 1.0f);
        // A missing array counts as no rows, so the loop below never indexes a null pointer.
        const int encoders = stats.encoderStats != nullptr ? stats.numEncoders : 0;
        if (ImGui::BeginListBox("Encoders", ImVec2(ImGui::GetWindowWidth(),
                                                   float(stats.numEncoders) * ImGui::GetFrameHeightWithSpacing())))
        {
            // The clipper steps only through the rows in view and works out their places from
            // itemHeight, so the rows must keep that height.
            ImGuiListClipper clipper;
            clipper.Begin(encoders, itemHeight);
            while (clipper.Step())
            {
                for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i)
                {
                    const bgfx::EncoderStats& encoder = stats.encoderStats[i];
                    ImGui::Text("%3d", i);
                    ImGui::SameLine(64.0f);
                    const double ms = double(encoder.cpuTimeEnd - encoder.cpuTimeBegin) * cpuMs;
                    ImGui::PushID(i);
                    if (StatsBar(BarWidth(ms, kScale, kMaxWidth), kMaxWidth, itemHeight, cpuColour))
                        ImGui::SetTooltip("Encoder %d, CPU: %f [ms]", i, ms);
                    ImGui::PopID();
                }
            }
            // A list box is ended only when its begin returned true, unlike the child window
            // around it.
            ImGui::EndListBox();
        }
        ImGui::Separator();
        const int views = stats.viewStats != nullptr ? stats.numViews : 0;
        if (ImGui::BeginListBox("Views", ImVec2(ImGui::GetWindowWidth(),
                                                float(stats.numViews) * ImGui::GetFrameHeightWithSpacing())))
        {
            ImGuiListClipper clipper;
            clipper.Begin(views, itemHeight);
            while (clipper.Step())
            {
                for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i)
                {
                    const bgfx::ViewStats& view = stats.viewStats[i];
                    ImGui::Text("%3d %3d %s", i, view.view, view.name);
                    ImGui::SameLine(64.0f);
                    // CPU and GPU times come from different timers, so each difference needs its
                    // own factor.
                    const double cpu = double(view.cpuTimeEnd - view.cpuTimeBegin) * cpuMs;
                    const double gpu = double(view.gpuTimeEnd - view.gpuTimeBegin) * gpuMs;
                    ImGui::PushID(i);
                    if (StatsBar(BarWidth(cpu, kScale, kMaxWidth), kMaxWidth, itemHeight, cpuColour))
                        ImGui::SetTooltip("View %d \"%s\", CPU: %f [ms]", i, view.name, cpu);
                    ImGui::SameLine();
                    if (StatsBar(BarWidth(gpu, kScale, kMaxWidth), kMaxWidth, itemHeight, gpuColour))
                        ImGui::SetTooltip("View: %d \"%s\", GPU: %f [ms]", i, view.name, gpu);
                    ImGui::PopID();
                }
            }
            ImGui::EndListBox();
        }
        ImGui::PopFont();
    }
    // ImGui requires this call even when BeginChild returned false.
    ImGui::EndChild();
}

void ShowStatsContents()
{
    const bgfx::Stats* stats = bgfx::getStats();
    if (stats == nullptr)
        return;
    const double cpuMs = MillisecondsPerTick(stats->cpuTimerFreq);
    const double gpuMs = MillisecondsPerTick(stats->gpuTimerFreq);
    sFrameTimes.Push(float(double(stats->cpuTimeFrame) * cpuMs));

    ImGui::PushStyleColor(ImGuiCol_PlotHistogram, ImVec4(0.0f, 0.5f, 0.15f, 1.0f));
    // The new sample is already in the ring, and next now points at the oldest one, so the plot
    // runs from oldest to newest. After 101 samples next is 1: drawing starts at index 1 and ends
    // with the newest at index 0. The scale is fixed at 0 to 60 ms.
    ImGui::PlotHistogram("Frame", sFrameTimes.samples, FrameTimeHistory::kSamples, sFrameTimes.next, "", 0.0f, 60.0f,
                         ImVec2(0.0f, 45.0f));
    ImGui::PopStyleColor();
    ImGui::Text("Submit CPU %0.3f, GPU %0.3f (L: %d)", double(stats->cpuTimeEnd - stats->cpuTimeBegin) * cpuMs,
                double(stats->gpuTimeEnd - stats->gpuTimeBegin) * gpuMs, int(stats->maxGpuLatency));
    // bgfx gives this value when the memory figure is not available, and the line is then left
    // out.
    if (stats->gpuMemoryUsed != -INT64_MAX)
    {
        char used[64];
        char max[64];
        // Negative figures become 0 before the cast, which would otherwise turn them into huge
        // unsigned numbers.
        bx::prettify(used, sizeof(used), uint64_t(std::max<int64_t>(stats->gpuMemoryUsed, 0)), bx::Units::Kibi);
        bx::prettify(max, sizeof(max), uint64_t(std::max<int64_t>(stats->gpuMemoryMax, 0)), bx::Units::Kibi);
        ImGui::Text("GPU mem (SYSTEM): %s / %s", used, max);
    }
    ImGui::Spacing();
    zarn::ImguiPushFont(1);
    // The division drops the remainder: 1,500,000 bytes show as 1, and less than 1,048,576 as 0.
    ImGui::Text("Texture Memory (est):    %4d Mb", int(stats->textureMemoryUsed / 1048576));
    ImGui::Text("Rendertarget Memory:     %4d Mb", int(stats->rtMemoryUsed / 1048576));
    ImGui::Text("Transient Vertex Buffer: %4d Mb", int(stats->transientVbUsed / 1048576));
    ImGui::Text("Transient Index Buffer:  %4d Mb", int(stats->transientIbUsed / 1048576));
    ImGui::Text("Number of drawcalls:     %4u", stats->numDraw);
    ImGui::PopFont();
    ImGui::Spacing();
    ShowResources(*stats);
    ShowProfiler(*stats, cpuMs, gpuMs);
}

} // namespace

const FrameTimeHistory& ImGui_GetFrameTimeHistory()
{
    // A reference to the live ring, which changes with the next draw of the contents.
    return sFrameTimes;
}

void ImGui_ShowBgfxStats()
{
    // The same pointer goes to Begin, so the close button clears the flag tested here and the next
    // call returns early.
    bool* shown = ImGui_BGFXStatsDisplayFlag();
    if (!*shown || !ImGui_IsFrameOpen())
        return;
    ImGui::SetNextWindowSize(ImVec2(300.0f, 600.0f), ImGuiCond_FirstUseEver);
    if (ImGui::Begin("\xef\x82\x80 BGFX Stats", shown, 0))
        ShowStatsContents();
    // Needed whatever Begin returned; a collapsed window skips only its contents.
    ImGui::End();
}
