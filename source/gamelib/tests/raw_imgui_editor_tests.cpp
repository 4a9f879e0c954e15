// The editor widgets as scripts use them through TheRawImgui, driven frame by frame with the mouse and keys the
// game hands on: the filtered combo, the colour selector, the curve editor and the timeline editor.

#include "raw_imgui_fixture.h"

#include "zarn/key_codes.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <string>

namespace
{

class RawImguiEditorTest : public RawImguiTest
{
protected:
    // A press in one frame and its release in the next, both where the mouse is put; the release frame's results.
    std::string ClickFrames(float x, float y, const std::string& script)
    {
        MouseButton(true, int32_t(x), int32_t(y));
        Frame(script);
        MouseButton(false, int32_t(x), int32_t(y));
        return Frame(script);
    }
    std::string KeyFrames(int32_t key, const std::string& script)
    {
        Key(key, true);
        Frame(script);
        Key(key, false);
        return Frame(script);
    }
    static ImGuiWindow* WindowNamed(const char* name)
    {
        ImGuiWindow* window = ImGui::FindWindowByName(name);
        EXPECT_NE(window, nullptr) << name;
        return window;
    }
    // The child window of a window whose name holds the given part.
    static ImGuiWindow* ChildOf(const ImGuiWindow* parent, const char* part = "")
    {
        for (ImGuiWindow* window : GImGui->Windows)
            if (window->ParentWindow == parent && (window->Flags & ImGuiWindowFlags_ChildWindow) != 0 &&
                std::string(window->Name).find(part) != std::string::npos)
                return window;
        ADD_FAILURE() << "no child " << part << " in " << parent->Name;
        return nullptr;
    }
    // The vertical middle of row `row` of a list of text items that starts at `top`.
    static float RowMiddle(float top, int row)
    {
        const ImGuiContext& g = *GImGui;
        return top + float(row) * (g.FontSize + g.Style.ItemSpacing.y) + g.FontSize * 0.5f;
    }
    static float ButtonWidth(const char* label)
    {
        return ImGui::CalcTextSize(label).x + GImGui->Style.FramePadding.x * 2.0f;
    }
};

TEST_F(RawImguiEditorTest, TheComboReportsItsChoiceAndWhetherItIsClosed)
{
    const std::string frame = "TheRawImgui:SetNextWindowPos(10, 10) TheRawImgui:Begin('w') "
                              "local chosen, index, closed = TheRawImgui:Combo('pick', current, items) "
                              "TheRawImgui:End() return chosen, index, closed";
    Run("current = 3 items = {}");
    EXPECT_EQ(Frame(frame), "false|3|true");
    Run("current = 1 items = {'alpha', 'beta', 'gamma'}");
    EXPECT_EQ(Frame(frame), "false|0|true");

    // Open it with a click, then click the second item of its list.
    const ImVec2 start = WindowNamed("w")->DC.CursorStartPos;
    ClickFrames(start.x + 10.0f, start.y + 10.0f, frame);
    EXPECT_EQ(Frame(frame), "false|1|false") << "open, the highlight on the given item";
    ImGuiWindow* list = ChildOf(WindowNamed("##Combo_00"));
    ASSERT_NE(list, nullptr);
    const ImVec2 top = list->DC.CursorStartPos;
    EXPECT_EQ(ClickFrames(top.x + 20.0f, RowMiddle(top.y, 1), frame), "true|2|false");
    EXPECT_EQ(Frame(frame), "false|0|true");

    // From the keyboard: open at once, the highlight one down, Enter.
    const std::string atOnce = "TheRawImgui:Begin('w') local chosen, index, closed = "
                               "TheRawImgui:Combo('pick', current, items, 32, true) TheRawImgui:End() "
                               "return chosen, index, closed";
    Frame(atOnce);
    Frame(atOnce);
    EXPECT_EQ(KeyFrames(Key_Down, atOnce), "false|2|false");
    Key(Key_Return, true);
    EXPECT_EQ(Frame(atOnce), "true|2|false");
    Key(Key_Return, false);
}

TEST_F(RawImguiEditorTest, TheColourSelectorReturnsItsChannelsAndCancelRestoresThem)
{
    const std::string frame = "TheRawImgui:SetNextWindowPos(10, 10) TheRawImgui:Begin('w') "
                              "colour = {TheRawImgui:ColorSelector('tint', colour)} TheRawImgui:End() "
                              "return colour[1], colour[2], colour[3], colour[4]";
    Run("colour = {1, 0, 0}");
    EXPECT_EQ(Frame(frame), "1.0|0.0|0.0|1.0");
    EXPECT_EQ(Frame(frame), "1.0|0.0|0.0|1.0");

    // The swatch opens the picker; a click in the middle of its square sets saturation and value 0.5.
    const ImVec2 start = WindowNamed("w")->DC.CursorStartPos;
    ClickFrames(start.x + 10.0f, start.y + 10.0f, frame);
    Frame(frame);
    Frame(frame);
    const ImGuiWindow* picker = WindowNamed("tint");
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(picker->Active);
    const ImGuiContext& g = *GImGui;
    const ImVec2 inside = picker->DC.CursorStartPos;
    const float squareTop = inside.y + 20.0f + g.FontSize + g.Style.ItemSpacing.y * 3.0f;
    EXPECT_EQ(ClickFrames(inside.x + 64.0f, squareTop + 64.0f, frame), "0.5|0.25|0.25|1.0");

    // Cancel, right of Ok on the picker's last row.
    Frame(frame);
    const float cancelX = inside.x + ButtonWidth("Ok") + g.Style.ItemSpacing.x + ButtonWidth("Cancel") * 0.5f;
    const float cancelY =
        picker->Pos.y + picker->Size.y - g.Style.WindowPadding.y - (g.FontSize + g.Style.FramePadding.y * 2.0f) * 0.5f;
    EXPECT_EQ(ClickFrames(cancelX, cancelY, frame), "1.0|0.0|0.0|1.0");
    Frame(frame);
    EXPECT_FALSE(WindowNamed("tint")->Active);
}

TEST_F(RawImguiEditorTest, TheCurveEditorKeepsAnUntouchedCurveAndAppliesAPreset)
{
    const std::string frame = "TheRawImgui:SetNextWindowPos(10, 10) TheRawImgui:Begin('w') "
                              "local changed = TheRawImgui:CurveEditor('curve', points, 200, 100) "
                              "TheRawImgui:End() return changed";
    // Integers stay integers when nothing is written back.
    Run("points = {0, 0, 1, 1}");
    EXPECT_EQ(Frame(frame), "false");
    EXPECT_EQ(Frame(frame), "false");
    EXPECT_EQ(Run("return #points, math.type(points[1]), points[3], points[4]"), "4|integer|1|1");
    Run("points = {}");
    EXPECT_EQ(Frame(frame), "false");
    EXPECT_EQ(Run("return #points"), "0");

    // "Linear" is the second row of the preset combo, right of the FlipY button below the curve.
    Run("points = {0, 0, 0.1, 0.9, 0.2, 0.3, 0.7, 0.2, 1, 1}");
    EXPECT_EQ(Frame(frame), "false");
    const ImGuiContext& g = *GImGui;
    const ImVec2 start = WindowNamed("w")->DC.CursorStartPos;
    const float comboX = start.x + ButtonWidth("FlipY") + g.Style.ItemSpacing.x + 10.0f;
    const float comboY = start.y + 100.0f + g.Style.ItemSpacing.y + g.FontSize * 0.5f + g.Style.FramePadding.y;
    ClickFrames(comboX, comboY, frame);
    Frame(frame);
    const ImGuiWindow* presets = WindowNamed("##Combo_00");
    ASSERT_NE(presets, nullptr);
    ASSERT_TRUE(presets->Active);
    const ImVec2 top = presets->DC.CursorStartPos;
    EXPECT_EQ(ClickFrames(top.x + 20.0f, RowMiddle(top.y, 1), frame), "true");
    EXPECT_EQ(Run("local out = {} for i, v in ipairs(points) do out[i] = string.format('%g', v) end "
                  "return table.concat(out, ' ')"),
              "0 0 0.25 0.25 0.5 0.5 0.75 0.75 1 1");
    EXPECT_EQ(Frame(frame), "false");
}

class RawImguiTimelineTest : public RawImguiEditorTest
{
protected:
    void SetUp() override
    {
        RawImguiEditorTest::SetUp();
        Run("names = {'A', 'B', 'C'} entries = {{{0, 10}, {30, 40}}, {{50, 60}}}");
    }
    // The window's cursor where the timeline starts, and the top left of its rows inside its child frame.
    void Locate()
    {
        const ImGuiWindow* window = WindowNamed("w");
        ASSERT_NE(window, nullptr);
        mOrigin = window->DC.CursorStartPos;
        const ImGuiWindow* child = ChildOf(window, "00000379");
        ASSERT_NE(child, nullptr);
        mRows = child->DC.CursorStartPos;
    }
    // The sequence keeps reporting an edit from an earlier deletion until a drag ends, so a frame that does not
    // follow its own edit is asked only for the category to add.
    const std::string mFrame = "TheRawImgui:SetNextWindowPos(0, 0) TheRawImgui:SetNextWindowSize(700, 300) "
                               "TheRawImgui:Begin('w') local edited, added = "
                               "TheRawImgui:TimelineEditor(names, state, entries) TheRawImgui:End() "
                               "return edited, added";
    const std::string mAdded = "TheRawImgui:SetNextWindowPos(0, 0) TheRawImgui:SetNextWindowSize(700, 300) "
                               "TheRawImgui:Begin('w') local edited, added = "
                               "TheRawImgui:TimelineEditor(names, state, entries) TheRawImgui:End() "
                               "return added";
    ImVec2 mOrigin;
    ImVec2 mRows;
};

TEST_F(RawImguiTimelineTest, TheCursorRunsToFiveInAHundredPastTheDurationAndOnlyWhenGiven)
{
    Run("state = {duration = 200, current_frame = 0}");
    EXPECT_EQ(Frame(mAdded), "nil");
    Locate();
    // 4.5 pixels a frame right of the 200-pixel legend.
    MouseButton(true, int32_t(mOrigin.x + 200.0f + 46.0f), int32_t(mOrigin.y + 10.0f));
    Frame(mFrame);
    EXPECT_EQ(Run("return state.current_frame"), "10");
    MouseTo(2000, int32_t(mOrigin.y + 10.0f));
    Frame(mFrame);
    MouseButton(false, 2000, int32_t(mOrigin.y + 10.0f));
    Frame(mFrame);
    EXPECT_EQ(Run("return state.current_frame, state.duration"), "210|200");

    // Without a current frame the ruler does not take the drag, and the state says -1.
    Run("state = {duration = 200}");
    EXPECT_EQ(Frame(mAdded), "nil");
    EXPECT_EQ(ClickFrames(mOrigin.x + 250.0f, mOrigin.y + 10.0f, mAdded), "nil");
    EXPECT_EQ(Run("return state.current_frame"), "-1");
}

TEST_F(RawImguiTimelineTest, AClickedBarIsSelectedAndADeletedOneEndsAtMinusOne)
{
    Run("state = {duration = 200}");
    Frame(mFrame);
    Locate();
    // The second entry of the first category: frames 30 to 40 on row 1.
    const float barX = mRows.x + 200.0f + 35.0f * 4.5f;
    const float rowY = mRows.y + 20.0f + 11.0f;
    EXPECT_EQ(ClickFrames(barX, rowY, mFrame), "true|nil");
    EXPECT_EQ(Run("return state.selected_type, state.selected_index"), "1|2");
    EXPECT_EQ(Frame(mFrame), "false|nil");
    EXPECT_EQ(Run("return state.selected_type, state.selected_index"), "1|2");

    // Its row's minus button: the entry is marked with end -1, the selection goes, the edit is reported.
    EXPECT_EQ(ClickFrames(mRows.x + 172.0f + 8.0f, mRows.y + 20.0f + 4.0f + 8.0f, mFrame), "true|nil");
    EXPECT_EQ(Run("return entries[1][2][1], entries[1][2][2], entries[1][1][2], entries[2][1][2], "
                  "state.selected_type, state.selected_index"),
              "30|-1|10|60|nil|nil");
}

TEST_F(RawImguiTimelineTest, ACategoryChosenToAddIsReportedOnce)
{
    Run("state = {duration = 200}");
    Frame(mFrame);
    Locate();
    // The add button opens the category list with its field focused; three steps down reach "C".
    ClickFrames(mOrigin.x + 188.0f, mOrigin.y + 10.0f, mAdded);
    Frame(mAdded);
    Frame(mAdded);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(KeyFrames(Key_Down, mAdded), "nil");
    Key(Key_Return, true);
    EXPECT_EQ(Frame(mAdded), "3");
    Key(Key_Return, false);
    EXPECT_EQ(Frame(mAdded), "nil");
    EXPECT_EQ(Run("return #entries[1], #entries[2], entries[3]"), "2|1|nil");
}

} // namespace
