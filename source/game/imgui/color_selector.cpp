/*
 * Draws a colour swatch with drag fields beside it and, while an open flag is set, a picker window
 * that edits the same four floats. ImGui redraws everything each frame, so what must last between
 * frames lives in the state storage of the calling window: the open flag, the colour at the time
 * of the click, and the working hue, saturation and value. A click on the swatch fills that
 * storage. The square, the bar and the sliders then write both the colour and the stored HSV, and
 * Cancel copies the start colour back.
 */
#include "game/imgui/color_selector.h"

#include "zarn/imgui/imgui_compat.h"

#include <algorithm>

namespace
{

const ImU32 kSelectorGrey = IM_COL32(191, 191, 191, 255);
const ImU32 kSelectorWhite = IM_COL32(255, 255, 255, 255);
const ImU32 kSelectorBlack = IM_COL32(0, 0, 0, 255);
// Black with zero alpha, so a gradient from here to kSelectorBlack changes only in opacity.
const ImU32 kSelectorClear = IM_COL32(0, 0, 0, 0);

ImU32 Packed(float r, float g, float b, float a)
{
    return ImGui::ColorConvertFloat4ToU32(ImVec4(r, g, b, a));
}

// The pure colour of a hue from 0 to 1, at full saturation and value: 0 gives red, 1/3 gives
// green.
ImU32 Hue(float h)
{
    float r = 0, g = 0, b = 0;
    ImGui::ColorConvertHSVtoRGB(h, 1.0f, 1.0f, r, g, b);
    return Packed(r, g, b, 1.0f);
}

// Cells of size cell over columns x rows from the corner: white where column + row is odd, grey where even.
void Checkerboard(ImDrawList* list, ImVec2 corner, float cell, int columns, int rows)
{
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column)
        {
            const ImVec2 a(corner.x + cell * float(column), corner.y + cell * float(row));
            list->AddRectFilled(a, ImVec2(a.x + cell, a.y + cell), (column + row) % 2 != 0 ? kSelectorWhite : kSelectorGrey);
        }
}

// Clamps first, since the drag fields can take a channel outside 0 to 1, then cuts off the
// fraction: 0.5 gives 127, and only 1.0 or more gives 255.
int Channel255(float value)
{
    return int(std::clamp(value, 0.0f, 1.0f) * 255.0f);
}

} // namespace

bool ColorSelector(const char* label, float colour[4], bool withAlpha)
{
    // Scopes the widget ids to the label, so that selectors with different labels in one window
    // keep separate state. The matching PopID stands at the end, so an early return in between
    // would leave the id stack unbalanced.
    ImGui::PushID(label);
    // Taken before the picker's Begin, because inside that window GetStateStorage would give the
    // picker's own storage.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID base = ImGui::GetID(label);
    const auto key = [base](const char* name) { return base + ImGui::GetID(name); };
    const ImGuiID openKey = key("ColorSelector_Open");
    const ImGuiID startKeys[4] = {key("ColorSelector_StartColor_R"), key("ColorSelector_StartColor_G"),
                                  key("ColorSelector_StartColor_B"), key("ColorSelector_StartColor_A")};
    const ImGuiID currentKeys[4] = {key("ColorSelector_CurrentColor_H"), key("ColorSelector_CurrentColor_S"),
                                    key("ColorSelector_CurrentColor_V"), key("ColorSelector_CurrentColor_A")};
    ImDrawList* list = ImGui::GetWindowDrawList();
    bool changed = false;

    if (ImGui::InvisibleButton("Picker", ImVec2(20, 20)))
    {
        // A click while the picker is already open also comes through here and makes the present
        // colour the one that Cancel restores.
        storage->SetInt(openKey, 1);
        for (int i = 0; i < 4; ++i)
            storage->SetFloat(startKeys[i], colour[i]);
        float h = 0, s = 0, v = 0;
        ImGui::ColorConvertRGBtoHSV(colour[0], colour[1], colour[2], h, s, v);
        storage->SetFloat(currentKeys[0], h);
        storage->SetFloat(currentKeys[1], s);
        storage->SetFloat(currentKeys[2], v);
        storage->SetFloat(currentKeys[3], colour[3]);
    }
    const ImVec2 swatchMin = ImGui::GetItemRectMin();
    const ImVec2 swatchMax = ImGui::GetItemRectMax();
    Checkerboard(list, swatchMin, 8.0f, 2, 2);
    list->AddRectFilled(swatchMin, ImVec2(swatchMin.x + 20, swatchMin.y + 20),
                        Packed(colour[0], colour[1], colour[2], colour[3]));

    // Read after the button, so the picker appears in the same frame as the click.
    if (storage->GetInt(openKey, 0) == 1)
    {
        // The position is applied only when the window appears, just below the swatch; after that
        // the user can move it.
        ImGui::SetNextWindowPos(ImVec2(swatchMin.x, swatchMax.y + 5), ImGuiCond_Appearing, ImVec2(0, 0));
        const bool visible = ImGui::Begin(label, nullptr,
                                          ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                                              ImGuiWindowFlags_AlwaysAutoResize);
        if (visible)
        {
            ImDrawList* picker = ImGui::GetWindowDrawList();
            ImGui::Dummy(ImVec2(160, 20));
            const ImVec2 preview = ImGui::GetItemRectMin();
            Checkerboard(picker, preview, 10.0f, 16, 2);
            picker->AddRectFilled(preview, ImVec2(preview.x + 160, preview.y + 20),
                                  Packed(colour[0], colour[1], colour[2], colour[3]));

            // HSV is read from storage and not derived from the colour, because RGB cannot hold it
            // fully: a grey has no hue and black has no saturation either, so the markers would
            // jump to 0 during a drag to the edge.
            float h = storage->GetFloat(currentKeys[0], 0.0f);
            float s = storage->GetFloat(currentKeys[1], 0.0f);
            float v = storage->GetFloat(currentKeys[2], 0.0f);
            ImGui::Text("HSV");
            ImGui::Separator();
            bool pickerChanged = false;
            const ImGuiIO& io = ImGui::GetIO();

            ImGui::InvisibleButton("##SaturationArea", ImVec2(128, 128));
            const ImVec2 square = ImGui::GetItemRectMin();
            // The item stays active while the button is held, even with the mouse outside the
            // square, hence the clamps. A mouse 32 pixels right of and 32 below the corner gives s
            // = 0.25 and v = 0.75.
            if (ImGui::IsItemActive())
            {
                pickerChanged = true;
                s = std::clamp((io.MousePos.x - square.x) / 128.0f, 0.0f, 1.0f);
                v = 1.0f - std::clamp((io.MousePos.y - square.y) / 128.0f, 0.0f, 1.0f);
                ImGui::ColorConvertHSVtoRGB(h, s, v, colour[0], colour[1], colour[2]);
                ImGui::BeginTooltip();
                ImGui::ColorButton("##SaturationTip", ImVec4(colour[0], colour[1], colour[2], 1.0f), 0,
                                   ImVec2(32, 32));
                ImGui::EndTooltip();
            }
            const ImVec2 squareMax(square.x + 128, square.y + 128);
            // Two layers make the square: white to the pure hue from left to right, then clear to
            // black from top to bottom. The corners are given clockwise from the upper left.
            picker->AddRectFilledMultiColor(square, squareMax, kSelectorWhite, Hue(h), Hue(h), kSelectorWhite);
            picker->AddRectFilledMultiColor(square, squareMax, kSelectorClear, kSelectorClear, kSelectorBlack,
                                            kSelectorBlack);
            picker->AddCircle(ImVec2(square.x + 128 * s, square.y + 128 * (1 - v)), 4.0f, kSelectorBlack, 6, 1.0f);

            ImGui::SameLine();
            ImGui::InvisibleButton("##HueArea", ImVec2(20, 128));
            const ImVec2 bar = ImGui::GetItemRectMin();
            if (ImGui::IsItemActive())
            {
                pickerChanged = true;
                h = std::clamp((io.MousePos.y - bar.y) / 128.0f, 0.0f, 1.0f);
                ImGui::ColorConvertHSVtoRGB(h, s, v, colour[0], colour[1], colour[2]);
                ImGui::BeginTooltip();
                // The tip shows the hue at full saturation and value, so it can be told apart even
                // when the edited colour is dark or grey.
                float r = 0, g = 0, b = 0;
                ImGui::ColorConvertHSVtoRGB(h, 1.0f, 1.0f, r, g, b);
                ImGui::ColorButton("##HueTip", ImVec4(r, g, b, 1.0f), 0, ImVec2(32, 32));
                ImGui::EndTooltip();
            }
            // Vertex colours blend linearly, so the rainbow is built from eight bands of 16 pixels
            // that share their edge colours. Band 2, for instance, runs from hue 0.25 to 0.375.
            for (int band = 0; band < 8; ++band)
            {
                const ImU32 top = Hue(float(band) / 8.0f);
                const ImU32 bottom = Hue(float(band + 1) / 8.0f);
                picker->AddRectFilledMultiColor(ImVec2(bar.x, bar.y + 16.0f * float(band)),
                                                ImVec2(bar.x + 20, bar.y + 16.0f * float(band + 1)), top, top, bottom,
                                                bottom);
            }
            picker->AddLine(ImVec2(bar.x, bar.y + 128 * h), ImVec2(bar.x + 20, bar.y + 128 * h), kSelectorWhite, 1.0f);

            ImGui::Text("RGBA");
            ImGui::Separator();
            // The sliders work on whole-number copies, so merely showing the colour does not round
            // it.
            int channels[4] = {Channel255(colour[0]), Channel255(colour[1]), Channel255(colour[2]),
                               Channel255(colour[3])};
            bool sliderChanged = false;
            ImGui::PushItemWidth(130);
            sliderChanged |= ImGui::SliderInt("R", &channels[0], 0, 255, "%d");
            sliderChanged |= ImGui::SliderInt("G", &channels[1], 0, 255, "%d");
            sliderChanged |= ImGui::SliderInt("B", &channels[2], 0, 255, "%d");
            if (withAlpha)
                sliderChanged |= ImGui::SliderInt("A", &channels[3], 0, 255, "%d");
            ImGui::PopItemWidth();
            if (sliderChanged)
            {
                // One moved slider writes all four channels back, so the others are rounded too:
                // 0.5 is shown as 127 and becomes 127/255, about 0.498.
                for (int i = 0; i < 4; ++i)
                    colour[i] = float(channels[i]) / 255.0f;
                ImGui::ColorConvertRGBtoHSV(colour[0], colour[1], colour[2], h, s, v);
            }
            if (sliderChanged || pickerChanged)
            {
                changed = true;
                storage->SetFloat(currentKeys[0], h);
                storage->SetFloat(currentKeys[1], s);
                storage->SetFloat(currentKeys[2], v);
                storage->SetFloat(currentKeys[3], colour[3]);
            }
            // Clearing the flag is enough to close the picker: on the next frame its Begin is not
            // called.
            if (ImGui::Button("Ok"))
                storage->SetInt(openKey, 0);
            ImGui::SameLine();
            if (ImGui::Button("Cancel"))
            {
                storage->SetInt(openKey, 0);
                for (int i = 0; i < 4; ++i)
                    colour[i] = storage->GetFloat(startKeys[i], colour[i]);
                changed = true;
            }
        }
        // ImGui wants End after each Begin, also when Begin returned false for a window with
        // nothing to draw.
        ImGui::End();
    }

    ImGui::SameLine(0.0f, 5.0f);
    // The fields edit a copy that is written back only after a drag or typed entry. Equal limits
    // of 0 mean no limits to ImGui, so values below 0 or above 1 can be entered.
    float edited[4] = {colour[0], colour[1], colour[2], colour[3]};
    const bool dragged = withAlpha ? ImGui::DragFloat4(label, edited, 0.01f, 0.0f, 0.0f, "%.3f")
                                   : ImGui::DragFloat3(label, edited, 0.01f, 0.0f, 0.0f, "%.3f");
    if (dragged)
    {
        for (int i = 0; i < (withAlpha ? 4 : 3); ++i)
            colour[i] = edited[i];
        changed = true;
    }
    ImGui::PopID();
    return changed;
}
