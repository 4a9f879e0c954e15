/*
 * Edits a curve kept in the caller's float pairs. While the mouse button is down over the frame,
 * the mouse position in unit coordinates moves a nearby point, keeps moving the last one or
 * inserts a new one. The grid and curve are then drawn, and below them a flip button and a preset
 * list can rewrite the points. Only the dragged point's index and the chosen preset last between
 * frames, both in the window's state storage under ids made from the label.
 */
#include "game/imgui/curve_editor.h"

#include "game/imgui/curve_ease.h"
#include "zarn/imgui/imgui_compat.h"

#include <cmath>
#include <cstdio>

namespace
{

// Grab distance as a share of the width, measured along x only: 20 pixels in a frame 320 wide.
constexpr float kCurveGrab = 0.0625f;

// Also stops at maxPoints, since a full array has no room for an end mark.
int PointsInUse(const float* points, int maxPoints)
{
    int n = 0;
    while (n < maxPoints && points[2 * n] >= 0.0f)
        ++n;
    return n;
}

} // namespace

bool CurveEditor(const char* label, const ImVec2& size, int maxPoints, float* points, bool pinEnds)
{
    if (maxPoints < 2 || points == nullptr)
        return false;
    if (points[0] < 0.0f)
    {
        points[0] = 0.0f;
        points[1] = 0.0f;
        points[2] = 1.0f;
        points[3] = 1.0f;
        // With room for just two points there is no third pair to write to, and the count limit
        // ends the curve instead.
        if (maxPoints >= 3)
            points[4] = -1.0f;
    }
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImGuiID id = window->GetID(label);
    if (window->SkipItems)
        return false;
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImRect frame(window->DC.CursorPos, ImVec2(window->DC.CursorPos.x + size.x, window->DC.CursorPos.y + size.y));
    ImGui::ItemSize(frame);
    // Added without an id, which is why the hovered id is set by hand below.
    if (!ImGui::ItemAdd(frame, 0))
        return false;
    const bool hovered = ImGui::IsItemHovered();
    int n = PointsInUse(points, maxPoints);
    ImGui::RenderFrame(frame.Min, frame.Max, ImGui::GetColorU32(ImGuiCol_FrameBg), true, style.FrameRounding);

    bool changed = false;
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiIO& io = ImGui::GetIO();
    const float width = size.x;
    const float height = size.y;
    // Mouse position in the unit square. Screen y grows downwards, so it is flipped: 50 pixels
    // below the top of a frame 200 high is 0.75.
    const float px = (io.MousePos.x - frame.Min.x) / width;
    const float py = 1.0f - (io.MousePos.y - frame.Min.y) / height;
    if (hovered)
    {
        ImGui::SetHoveredID(id);
        if (io.MouseDown[0])
        {
            changed = true;
            int v = 0;
            // Finds the points on either side of the mouse. With points at x = 0, 0.5 and 1 and
            // the mouse at 0.52, v stops at 2, left is 1 and right is 2; right is too far off, so
            // point 1 is grabbed.
            while (v < n && points[2 * v] < px)
                ++v;
            const int left = v - 1 > 0 ? v - 1 : 0;
            const int right = left + 1;
            int grabbed = -1;
            if (right < n && std::fabs(points[2 * right] - px) < kCurveGrab)
                grabbed = right;
            else if (left < n && std::fabs(points[2 * left] - px) < kCurveGrab)
                grabbed = left;
            // The point from the frame before. It is used when the mouse moved further than the
            // grab distance in one frame, so a quick drag does not drop its point and insert
            // another.
            const int dragged = storage->GetInt(id, -1);
            if (grabbed >= 0)
            {
                storage->SetInt(id, grabbed);
                points[2 * grabbed] = px;
                points[2 * grabbed + 1] = py;
            }
            else if (dragged >= 0 && dragged < n)
            {
                points[2 * dragged] = px;
                points[2 * dragged + 1] = py;
            }
            else if (n < maxPoints)
            {
                // Runs from the end down, so each pair is copied before it is overwritten. n <
                // maxPoints guarantees the extra slot.
                for (int i = n; i > left + 1; --i)
                {
                    points[2 * i] = points[2 * (i - 1)];
                    points[2 * i + 1] = points[2 * (i - 1) + 1];
                }
                points[2 * (left + 1)] = px;
                points[2 * (left + 1) + 1] = py;
                ++n;
                // The shift has overwritten the old end mark, so a new one is needed unless the
                // array is now full.
                if (n < maxPoints)
                    points[2 * n] = -1.0f;
            }
            // Puts the x of the end points back on the borders after any edit; their y stays free.
            // A curve that runs from right to left keeps its direction.
            if (pinEnds && n > 0)
            {
                if (points[2 * (n - 1)] > points[0])
                {
                    points[0] = 0.0f;
                    points[2 * (n - 1)] = 1.0f;
                }
                else
                {
                    points[0] = 1.0f;
                    points[2 * (n - 1)] = 0.0f;
                }
            }
        }
        else
            storage->SetInt(id, -1);
    }

    ImDrawList* list = window->DrawList;
    const ImU32 grid = ImGui::GetColorU32(ImGuiCol_TextDisabled);
    const float midY = frame.Min.y + height * 0.5f;
    list->AddLine(ImVec2(frame.Min.x, midY), ImVec2(frame.Max.x, midY), grid, 3.0f);
    list->AddLine(ImVec2(frame.Min.x, frame.Min.y + height * 0.25f), ImVec2(frame.Max.x, frame.Min.y + height * 0.25f),
                  grid, 1.0f);
    list->AddLine(ImVec2(frame.Min.x, frame.Min.y + height * 0.75f), ImVec2(frame.Max.x, frame.Min.y + height * 0.75f),
                  grid, 1.0f);
    for (int j = 1; j < 10; ++j)
    {
        const float x = frame.Min.x + width * float(j) / 10.0f;
        list->AddLine(ImVec2(x, frame.Min.y), ImVec2(x, frame.Max.y), grid, 1.0f);
    }
    const ImU32 curve = ImGui::GetColorU32(ImGuiCol_PlotLinesHovered);
    // The reverse of the px and py formulas: from the unit square back to the screen.
    const auto screen = [&](int i)
    { return ImVec2(frame.Min.x + width * points[2 * i], frame.Min.y + height * (1.0f - points[2 * i + 1])); };
    for (int i = 0; i + 1 < n; ++i)
        list->AddLine(screen(i), screen(i + 1), curve, 1.0f);
    if (hovered)
        for (int i = 0; i < n; ++i)
        {
            const ImVec2 p = screen(i);
            list->AddRect(ImVec2(p.x - 2, p.y - 2), ImVec2(p.x + 2, p.y + 2), curve, 0.0f, 0, 1.0f);
        }

    char name[128];
    // ImGui shows only the part before ##, while the whole string makes the id, so editors with
    // different labels do not clash.
    std::snprintf(name, sizeof(name), "FlipY##%s", label);
    if (ImGui::Button(name))
    {
        for (int i = 0; i < n; ++i)
            points[2 * i + 1] = 1.0f - points[2 * i + 1];
        changed = true;
    }
    ImGui::SameLine();
    std::snprintf(name, sizeof(name), "Ease type##%s", label);
    const ImGuiID presetKey = ImGui::GetID(name);
    // Points edited or flipped in this frame no longer follow a preset, so the list falls back to
    // entry 0, "Custom".
    int preset = changed ? 0 : storage->GetInt(presetKey, 0);
    if (ImGui::Combo(label, &preset, kCurvePresetNames, kCurvePresetCount, -1) && preset > 0)
    {
        // A preset uses all maxPoints at even steps, so no end mark is needed: 5 points get x = 0,
        // 0.25, 0.5, 0.75 and 1. The check for at least 2 points keeps the divisor above 0.
        for (int i = 0; i < maxPoints; ++i)
        {
            const float x = float(i) / float(maxPoints - 1);
            points[2 * i] = x;
            points[2 * i + 1] = float(CurveEase(uint32_t(preset - 1), double(x)));
        }
        changed = true;
    }
    storage->SetInt(presetKey, preset);

    char text[128];
    if (hovered)
        std::snprintf(text, sizeof(text), "%s (%f,%f)", label, double(px), double(py));
    else
        std::snprintf(text, sizeof(text), "%s", label);
    // Drawn after the curve so that the label lies on top of it, and clipped to the frame.
    ImGui::RenderTextClipped(ImVec2(frame.Min.x, frame.Min.y + style.FramePadding.y), frame.Max, text, nullptr,
                             nullptr, ImVec2(0, 0), &frame);
    return changed;
}
