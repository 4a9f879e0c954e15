/*
 * Builds a combo box out of ImGui's popup, a text field and a list box. Each frame first scores
 * the items against the filter text left by the previous frame, then sizes and begins the popup,
 * lets the keys move the highlight, and last draws the list and looks for a choice. The highlight
 * is kept as an index into the caller's items, not as a place in the sorted list, so it stays on
 * its item when the filter reorders the rows. Filter, highlight and scores are shared by all
 * combos and reset when one opens.
 */
#include "game/imgui/combo_with_filter.h"

#include "game/imgui/fuzzy_match.h"
#include "zarn/imgui/imgui_compat.h"

#include <algorithm>
#include <cfloat>

namespace
{

struct ScoredItem
{
    int index;
    int32_t score;
};

// One combo's drop-down is open at a time, so they share this.
struct FilterComboState
{
    char filter[256] = {};
    // Index into the caller's items, or -1 for none.
    int focus = -1;
    // While true, the highlight jumps to the best match on each filtered frame; moving it by key
    // turns this off.
    bool followBest = true;
    std::vector<ScoredItem> scored;
};

FilterComboState sFilterCombo;

// Turns an item index into its row in the sorted matches, or -1 when the filter has dropped the
// item.
int PositionInScored(int index)
{
    for (size_t i = 0; i < sFilterCombo.scored.size(); ++i)
        if (sFilterCombo.scored[i].index == index)
            return int(i);
    return -1;
}

} // namespace

int ComboWithFilter(const char* label, int* current, const std::vector<const char*>& items, int maxVisibleItems,
                    bool openAtOnce)
{
    namespace ic = ImGuiCompat;
    ImGuiContext& g = *GImGui;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems)
        return 2;
    const int count = int(items.size());
    // The preview comes from *current as passed in. A closed combo writes -1 there, so the caller
    // has to set its selection again before each call to keep it shown.
    const char* preview = *current >= 0 && *current < count ? items[size_t(*current)] : nullptr;
    const ImGuiID id = window->GetID(label);
    // Must be the same id that BeginCombo derives for its popup, otherwise the open test below
    // would look at a popup that does not exist.
    const ImGuiID popupId = ImHashStr("##ComboPopup", 0, id);
    const bool opened = ImGui::IsPopupOpen(popupId, ImGuiPopupFlags_None);

    FilterComboState& state = sFilterCombo;
    // Text left by another combo is ignored on the opening frame, because opened is still false
    // then. The field is drawn further down, so a typed letter filters the list one frame later.
    const bool filtering = opened && state.filter[0] != '\0';
    int shown = count;
    if (filtering)
    {
        state.scored.clear();
        for (int i = 0; i < count; ++i)
        {
            const FuzzyMatchResult match = ScoreFuzzyMatch(state.filter, items[size_t(i)]);
            if (match.matched)
                state.scored.push_back({i, match.score});
        }
        std::sort(state.scored.begin(), state.scored.end(),
                  [](const ScoredItem& a, const ScoredItem& b) { return a.score > b.score; });
        // A highlight that the new text has filtered out cannot stay, so the best match takes over
        // again. One that still matches is kept.
        if (PositionInScored(state.focus) < 0)
            state.followBest = true;
        if (state.followBest && !state.scored.empty())
            state.focus = state.scored.front().index;
        shown = int(state.scored.size());
    }

    int visible = maxVisibleItems < 0 ? std::min(count, 7) : maxVisibleItems;
    visible = std::min(visible, shown);
    const ImGuiStyle& style = g.Style;
    // Limits set by the caller win. Otherwise there is room for two rows more than the list shows:
    // with a font of 13, spacing 4, padding 8 and 7 visible rows, 17 * 9 - 4 + 16 = 165 pixels.
    if ((g.NextWindowData.Flags & ImGuiNextWindowDataFlags_HasSizeConstraint) == 0 && visible + 2 > 0)
    {
        const float height = (g.FontSize + style.ItemSpacing.y) * float(visible + 2) - style.ItemSpacing.y +
                             style.WindowPadding.y * 2.0f;
        ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(FLT_MAX, height));
    }
    if (openAtOnce && !opened)
        ImGui::OpenPopupEx(popupId, ImGuiPopupFlags_None);
    if (!ImGui::BeginCombo(label, preview, 0))
    {
        *current = -1;
        return 2;
    }
    // The popup has just opened in this call, so the shared state is cleared of what the last
    // combo left, and the caller's selection becomes the highlight.
    if (!opened)
    {
        state.focus = *current;
        state.followBest = false;
        state.filter[0] = '\0';
    }

    ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(240.0f / 255.0f, 240.0f / 255.0f, 240.0f / 255.0f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0, 0, 0, 1));
    ImGui::PushItemWidth(-FLT_MIN);
    if (!opened)
        ImGui::SetKeyboardFocusHere();
    ImGui::InputText("##ComboWithFilter_inputText", state.filter, sizeof(state.filter),
                     ImGuiInputTextFlags_AutoSelectAll);
    {
        // The program's filter icon at the field's right end.
        const char* icon = "\xee\xa4\xb5";
        const ImVec2 iconSize = ImGui::CalcTextSize(icon);
        const float x = ImGui::GetItemRectMax().x - iconSize.x - style.ItemInnerSpacing.x * 2.0f;
        const float y = window->DC.CursorPos.y + style.FramePadding.y + g.FontSize * 0.3f;
        window->DrawList->AddText(ImVec2(x, y), ImGui::GetColorU32(ImGuiCol_Text), icon);
    }
    ImGui::PopStyleColor(2);

    int step = 0;
    if (ic::IsKeyPressed(ic::Key_UpArrow))
        step = -1;
    else if (ic::IsKeyPressed(ic::Key_DownArrow))
        step = 1;
    else if (ic::IsKeyPressed(ic::Key_PageUp))
        step = -visible;
    else if (ic::IsKeyPressed(ic::Key_PageDown))
        step = visible;
    if (step != 0)
    {
        state.followBest = false;
        if (filtering)
        {
            const int position = PositionInScored(state.focus);
            if (position >= 0 && !state.scored.empty())
            {
                // Stops at both ends instead of wrapping: with 3 matches, Down on row 2 stays on
                // row 2.
                const int moved = std::clamp(position + step, 0, int(state.scored.size()) - 1);
                state.focus = state.scored[size_t(moved)].index;
            }
        }
        else if (count > 0)
            state.focus = std::clamp(state.focus + step, 0, count - 1);
    }
    *current = state.focus;

    int result = 0;
    // With fewer rows than items, a quarter row more lets the edge of the next one show. The
    // height is then cut to whole pixels.
    const float rows = visible < count ? float(visible) + 0.25f : float(visible);
    const float listHeight = float(int(style.FramePadding.y * 2.0f + ImGui::GetTextLineHeightWithSpacing() * rows));
    if (ImGui::BeginListBox("##ComboWithFilter_itemList", ImVec2(0, listHeight)))
    {
        for (int n = 0; n < shown; ++n)
        {
            const int index = filtering ? state.scored[size_t(n)].index : n;
            // Ids follow the item index, so items with equal text stay distinct and a row keeps
            // its id when the order changes.
            ImGui::PushID(index);
            const bool highlighted = index == state.focus;
            if (ImGui::Selectable(items[size_t(index)], highlighted))
            {
                *current = index;
                ImGui::CloseCurrentPopup();
                result = 1;
            }
            if (highlighted)
            {
                ImGui::SetItemDefaultFocus();
                // Scrolling only after a key press or on appearing leaves the mouse wheel free;
                // doing it each frame would pull the list back to the highlight.
                if (step != 0 || ImGui::IsWindowAppearing())
                    ImGui::SetScrollHereY(0.5f);
            }
            ImGui::PopID();
        }
        ImGui::EndListBox();
    }
    if (ic::IsKeyPressed(ic::Key_Enter))
    {
        *current = state.focus;
        ImGui::CloseCurrentPopup();
        result = 1;
    }
    // Tested last, so Escape wins over a click or Enter in the same frame. *current still holds an
    // item then, so the caller must go by the result.
    if (ic::IsKeyPressed(ic::Key_Escape))
    {
        ImGui::CloseCurrentPopup();
        result = 2;
    }
    ImGui::PopItemWidth();
    ImGui::EndCombo();
    // Lets ImGui::IsItemEdited report the choice for the combo, as EndCombo has made it the last
    // item again.
    if (result == 1)
        ImGui::MarkItemEdited(id);
    return result;
}
