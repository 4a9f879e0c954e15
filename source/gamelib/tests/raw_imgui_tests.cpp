// TheRawImgui from scripts over the game's ImGui glue on the recording back end: the class and its calling
// conventions, argument errors, results, draw lists, text callbacks, list boxes, and the counting that keeps
// Debian's asserting ImGui balanced whatever a script calls.

#include "raw_imgui_fixture.h"

#include "gamelib/imgui_glue.h"
#include "gamelib/raw_imgui_lua_proxy.h"

#include "platform/gfx/bgfx.h"
#include "platform/gfx/draw_log.h"
#include "platform/gfx/tests/gfx_test_support.h"
#include "platform/gfx/tests/offscreen_gl.h"
#include "support/lua_run.h"
#include "util/logger.h"
#include "zarn/imgui/zarn_imgui.h"
#include "zarn/input_event.h"
#include "zarn/key_codes.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <string>

namespace
{

TEST_F(RawImguiTest, TheClassTakesItsObjectWithAColon)
{
    EXPECT_EQ(Run("return TheRawImgui:IsImguiEnabled()"), "true");
    EXPECT_EQ(Run("return tostring(TheRawImgui):match('^RawImgui %(0x%x+%)$') ~= nil"), "true");
    const std::string dot = Run("return TheRawImgui.Begin('w')");
    EXPECT_TRUE(Contains(dot, "bad argument #1") && Contains(dot, "RawImgui expected")) << dot;
    EXPECT_EQ(Run("local n = 0 for _ in pairs(RawImgui) do n = n + 1 end return n"), "219");
    EXPECT_EQ(Run("return RawImgui.GetItemWidth ~= nil, RawImgui.CalcItemWidth ~= nil, RawImgui.new, getmetatable(RawImgui).__call"),
              "true|true|nil|nil");
}

TEST_F(RawImguiTest, TheDisplayScaleIsClampedFromScripts)
{
    struct Case
    {
        const char* given;
        float stored;
    };
    for (const Case& c : {Case{"5", 2.0f}, Case{"0.1", 0.5f}, Case{"1.25", 1.25f}, Case{"0/0", 0.5f}})
    {
        Run(std::string("TheRawImgui:SetDisplayScale(") + c.given + ")");
        EXPECT_EQ(ImGui_GetDisplayScale(), c.stored) << c.given;
    }
    Run("TheRawImgui:ToggleInputPassthrough()");
    EXPECT_TRUE(ImGui_GetInputPassthrough());
    Run("TheRawImgui:ToggleInputPassthrough()");
    EXPECT_FALSE(ImGui_GetInputPassthrough());
}

TEST_F(RawImguiTest, ArgumentsOfTheWrongKindRaiseTheirErrors)
{
    struct Case
    {
        const char* call;
        const char* error; // empty: no error
    };
    const Case cases[] = {
        {"TheRawImgui:DragFloat2('d', 0, 0, 5)", "Arguments order: DragFloat2(label, x, y, speed, minv, maxv)"},
        {"TheRawImgui:DragFloat2('d', 0, 0, -0.1, 0, 10)", "'speed' should be 0 for default or positive to set speed."},
        {"TheRawImgui:DragFloat3('d', 0, 0, 0, 2)", "Arguments order: DragFloat3(label, x, y, z, speed, minv, maxv)"},
        {"TheRawImgui:DragFloat('d', 0, 0.5)", "Arguments order: DragFloat(label, value, speed, minv, maxv, fmt)"},
        {"TheRawImgui:DragFloat('d', 0, -1, 0, 10)", "'speed' should be 0 for default or positive to set speed."},
        {"TheRawImgui:DragFloat('d', 0)", ""},
        {"TheRawImgui:DragFloat('d', 0, 0)", ""},
        {"TheRawImgui:DragFloat('d', 0, 0.5, 0, 1)", ""},
        {"TheRawImgui:TextColored('red', 'text')", "table expected for color"},
        {"TheRawImgui:DrawLine(1, 0, 0, 1, 1, 'red')", "table expected for color"},
        {"TheRawImgui:DrawLine(1, 0, 0, 1)", "number expected"},
        {"TheRawImgui:Begin('')", "a window needs a name"},
        {"TheRawImgui:Begin('w', 1)", ""},
        {"TheRawImgui:Value('v', 1)", "Expected boolean"},
        {"TheRawImgui:Columns(0)", "column count must be 1 to 64"},
        {"TheRawImgui:Columns(65)", "column count must be 1 to 64"},
        {"TheRawImgui:Columns(1.5)", "number has no integer representation"},
        {"TheRawImgui:BeginTable('t', 0)", "column count must be 1 to 64"},
        {"TheRawImgui:PushStyleColor(53, {1, 1, 1})", "no such style colour"},
        {"TheRawImgui:PushStyleColor(-1, {1, 1, 1})", "no such style colour"},
        {"TheRawImgui:GetStyleColorName(60)", "no such style colour"},
        {"TheRawImgui:PushStyleVar(2, 1)", "no such style variable of one number"},
        {"TheRawImgui:PushStyleVar(25, 1)", "no such style variable of one number"},
        {"TheRawImgui:PushStyleVar_2(0, 1, 1)", "no such style variable of two numbers"},
        {"TheRawImgui:SliderFloat('s', 0, 0, 1, '%s')", "format must convert exactly one number"},
        {"TheRawImgui:SliderInt('s', 0, 0, 1, '%d %d')", "format must convert exactly one number"},
        {"TheRawImgui:DragFloat('d', 0, 0.1, 0, 0, '%*f')", "format must convert exactly one number"},
        {"TheRawImgui:SliderFloat('s', 0, 0, 1, 'x = %.1f%%')", ""},
        {"TheRawImgui:SetNextWindowSize(1, 1, 3)", "condition must be 0 or one ImGuiCond flag"},
        {"TheRawImgui:InputTextWithHint('t', nil, 'x', 0, 42)", "function expected"},
        {"TheRawImgui:InputTextMultiline('t', 'x', 0, 0, 128)", "a multiline field has no history"},
        {"TheRawImgui:SetKeyboardFocusHere(-2)", "offset must be -1 or more"},
    };
    for (const Case& c : cases)
    {
        const std::string result = Frame(std::string("TheRawImgui:Begin('args') ") + c.call + " TheRawImgui:End()");
        if (c.error[0] == '\0')
            EXPECT_FALSE(Contains(result, "error")) << c.call << ": " << result;
        else
            EXPECT_TRUE(Contains(result, c.error)) << c.call << ": " << result;
    }
}

TEST_F(RawImguiTest, WidgetsReturnTheirFlagAndValuesAsTheyPromise)
{
    struct Case
    {
        const char* call;
        const char* results;
    };
    const Case cases[] = {
        {"return TheRawImgui:Begin('w')", "true|true"},
        {"return TheRawImgui:DragFloat2('a', 1, 2)", "false"},
        {"return TheRawImgui:DragFloat('b', 1.5)", "false|1.5"},
        {"return TheRawImgui:DragInt('c', 3.7)", "false"},
        {"return TheRawImgui:InputFloat2('d', 1, 2)", "false"},
        {"return TheRawImgui:InputFloat3('e', 1, 2, 3)", "false|1.0|2.0|3.0"},
        {"return TheRawImgui:InputInt('f', 4.9)", "false|4"},
        {"return TheRawImgui:SliderInt('g', 7.9, 0, 10)", "false|7"},
        {"return TheRawImgui:Checkbox('h', 1)", "false|true"},
        {"return TheRawImgui:CheckboxFlags('i', 5, 4)", "false|5"},
        {"return TheRawImgui:RadioButton_3('j', 2.2, 3)", "false|2"},
        {"return TheRawImgui:Selectable('k', true)", "false|true"},
        {"return TheRawImgui:Button('l')", "false"},
        {"return select('#', TheRawImgui:Button('m', 0, 0, true))", "0"},
        {"return select('#', TheRawImgui:SmallButton('n', true))", "0"},
        {"return TheRawImgui:ColorEdit3('o', 1, 0, 0)", "false"},
        {"return TheRawImgui:ListBox('p', {})", ""},
        {"return TheRawImgui:ListBox('q', {'one', 'two'}, 2)", "false|2"},
        {"return TheRawImgui:ListBox('r', {'one', 2, {}}, 3)", "false|3"},
        // Positions at the ends of the int range, where one less would overflow; a list's choice out of its range
        // reads as none.
        {"return TheRawImgui:ListBox('r2', {'one'}, math.mininteger)", "false|-2147483647"},
        {"return TheRawImgui:ListBox('r3', {'one'}, math.maxinteger)", "false|2147483647"},
        {"return TheRawImgui:Combo('r4', math.mininteger, {'one'})", "false|0|true"},
        {"return TheRawImgui:Combo('r5', -1/0, {})", "false|-2147483647|true"},
        {"return TheRawImgui:Combo('r6', math.maxinteger, {'one'})", "false|0|true"},
        {"return TheRawImgui:InputTextWithHint('s', 'hint', 'text')", "false"},
        {"return TheRawImgui:InputTextWithHint('t', 'hint', 'text', 32)", "false|text"},
        {"return TheRawImgui:InputTextMultiline('u', 'text')", "false"},
        {"return TheRawImgui:GetColorU32(0) == 0xFFFFFFFF", "true"},
        {"return TheRawImgui:TableGetColumnName()", "nil"},
        {"return TheRawImgui:GetID('x') == TheRawImgui:GetID('x'), TheRawImgui:GetID('x') > 0", "true|true"},
    };
    // Each case in the same window, as a script would.
    for (const Case& c : cases)
    {
        ImGui_NewFrame(1.0f / 60.0f, 640, 480);
        Run("TheRawImgui:Begin('w')");
        EXPECT_EQ(Run(c.call), c.results) << c.call;
        Run("TheRawImgui:End()");
        ImGui_Render();
    }
}

// A widget is named by its label; one whose label names nothing at the root of a window is refused, where
// ImGui would stop the program. Under a pushed name, or with a name hidden after "##", the empty label stands.
TEST_F(RawImguiTest, AWidgetWhoseLabelNamesNothingIsRefused)
{
    const char* widgets[] = {
        "DragFloat(%s, 1)", "DragInt(%s, 1)", "SliderFloat(%s, 1, 0, 2)", "SliderInt(%s, 1, 0, 2)",
        "VSliderFloat(%s, 10, 10, 1, 0, 2)", "VSliderInt(%s, 10, 10, 1, 0, 2)", "InputInt(%s, 1)",
        "CollapsingHeader(%s)", "TreeNode(%s)", "BeginMenu(%s)", "MenuItem(%s)", "Button(%s)", "SmallButton(%s)",
        "Checkbox(%s, true)", "CheckboxFlags(%s, 1, 1)", "RadioButton(%s, true)", "RadioButton_3(%s, 1, 1)",
        "Selectable(%s, true)", "Combo(%s, 1, {'a'})", "InputTextWithHint(%s, 'h', 't', 32)",
        "InputTextMultiline(%s, 't')", "InputFloat(%s, 1, 0, 0)", "ColorButton(%s, {1, 1, 1, 1})",
        "BeginChild(%s, 0, 0, false, 1024) TheRawImgui:EndChild()", "CurveEditor(%s, {0, 0, 1, 1})",
        "ListBox(%s, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10})",
    };
    struct Way
    {
        const char* before;
        const char* label;
        const char* after;
        bool refused;
    };
    const Way ways[] = {
        {"", "''", "", true},
        {"TheRawImgui:PushID('row') ", "''", " TheRawImgui:PopID()", false},
        {"", "'##hidden'", "", false},
    };
    for (const Way& way : ways)
        for (const char* widget : widgets)
        {
            char call[256];
            std::snprintf(call, sizeof(call), widget, way.label);
            const std::string result = Frame(std::string("TheRawImgui:Begin('labels') ") + way.before +
                                             "TheRawImgui:" + call + way.after + " TheRawImgui:End() return 1");
            if (way.refused)
                EXPECT_TRUE(Contains(result, "the label names nothing here")) << call << ": " << result;
            else
                EXPECT_EQ(result, "1") << way.before << call;
        }
    // Outside a frame nothing is drawn, so nothing is refused.
    EXPECT_EQ(Run("TheRawImgui:Button('') return 1"), "1");
}

struct ScriptOutcome
{
    const char* script;
    // A Lua error holding this, or (empty) no error.
    const char* error;
};

// Each script in a frame of its own ends as it should; whatever it left open is closed with the frame, and the
// next frame renders.
template <class RunFrame, size_t N>
void ExpectOutcomesThenAFrame(RunFrame frame, const ScriptOutcome (&cases)[N])
{
    for (const ScriptOutcome& c : cases)
    {
        const std::string result = frame(c.script);
        if (c.error[0] == '\0')
            EXPECT_EQ(result, "") << c.script;
        else
            EXPECT_NE(result.find(c.error), std::string::npos) << c.script << ": " << result;
        EXPECT_EQ(frame("TheRawImgui:Begin('after') TheRawImgui:Text('a') TheRawImgui:End() return 1"), "1") << c.script;
    }
}

// Arguments ImGui would stop the program on: refused with a Lua error, or kept to what ImGui takes.
TEST_F(RawImguiTest, ArgumentsImGuiStopsOnAreRefusedOrKeptInRange)
{
    const ScriptOutcome cases[] = {
        {"TheRawImgui:Begin('w') TheRawImgui:ColorEdit3('c', 1, 0, 0, 0x300000)", "colour flags choose two of one kind"},
        {"TheRawImgui:Begin('w') TheRawImgui:ColorEdit4('c', 1, 0, 0, 1, 0x700000)", "colour flags choose two of one kind"},
        {"TheRawImgui:Begin('w') TheRawImgui:ColorPicker3('c', 1, 0, 0, 0x6000000)", "colour flags choose two of one kind"},
        {"TheRawImgui:Begin('w') TheRawImgui:ColorPicker4('c', 1, 0, 0, 1, 0x18000000)",
         "colour flags choose two of one kind"},
        {"TheRawImgui:Begin('w') TheRawImgui:ColorEdit3('c', 1, 0, 0, 0x100000)", ""},
        {"TheRawImgui:Begin('w') TheRawImgui:ColorPicker3('c', 1, 0, 0, 0x700000)", ""},
        {"TheRawImgui:Begin('w') TheRawImgui:InputFloat('c', 1, 1, 1, 0x7FFFFFFF)", ""},
        {"TheRawImgui:Begin('w') TheRawImgui:InputFloat2('c', 1, 1, 0x7FFFFFFF)", ""},
        {"TheRawImgui:Begin('w') TheRawImgui:InputFloat3('c', 1, 1, 1, 0x7FFFFFFF)", ""},
        {"TheRawImgui:Begin('w') TheRawImgui:InputInt('c', 1, 1, 1, 0x7FFFFFFF)", ""},
        {"TheRawImgui:Begin('w') TheRawImgui:Button('b') TheRawImgui:BeginPopupContextItem('p', 31)",
         "no such mouse button"},
        {"TheRawImgui:Begin('w') TheRawImgui:Button('b') TheRawImgui:BeginPopupContextItem('p', 4)", ""},
        {"TheRawImgui:Begin('w') TheRawImgui:SetScrollHereY(0/0) TheRawImgui:SetScrollHereY(7) "
         "TheRawImgui:SetScrollHereY(-1)",
         ""},
        // Arcs of a radius or corner rounding that rounds up to no whole pixel: ImGui found no segments for them
        // and divided by none.
        {"TheRawImgui:Begin('w') TheRawImgui:CustomCircleFill(0, 0, 1e-30) TheRawImgui:CustomCircle(0, 0, 0.5000001)",
         ""},
        {"TheRawImgui:Begin('w') TheRawImgui:DrawCircleFilled(0, 10, 10, 1e-7, {1, 1, 1, 1}, 0) "
         "TheRawImgui:DrawCircle(0, 10, 10, 0.5000001, {1, 1, 1, 1}, 0)",
         ""},
        {"TheRawImgui:Begin('w') TheRawImgui:DrawRect(0, 0, 0, 10, 10, {1, 1, 1, 1}, 1e-30) "
         "TheRawImgui:DrawRectFilled(0, 0, 0, 10, 10, {1, 1, 1, 1}, 1e-30)",
         ""},
        {"TheRawImgui:Begin('w') TheRawImgui:PathClear(0) TheRawImgui:PathArcToFast(0, 10, 10, 1e-30, 0, 12) "
         "TheRawImgui:PathArcTo(0, 10, 10, 1e-30, 0, 6, 0) TheRawImgui:PathRect(0, 0, 0, 10, 10, 1e-30) "
         "TheRawImgui:PathStroke(0, {1, 1, 1, 1})",
         ""},
        {"TheRawImgui:PushStyleVar(3, 1e-30) TheRawImgui:PushStyleVar(12, 1e-30) TheRawImgui:Begin('w') "
         "TheRawImgui:Button('b') TheRawImgui:End() TheRawImgui:PopStyleVar(2)",
         ""},
        // Corner flags: ImGui's own, or its old values 1 to 15 and -1; any other with a low bit set stopped the game.
        {"TheRawImgui:Begin('w') TheRawImgui:DrawRect(0, 0, 0, 10, 10, {1, 1, 1, 1}, 5, 31)", "corner flags are"},
        {"TheRawImgui:Begin('w') TheRawImgui:DrawRectFilled(0, 0, 0, 10, 10, {1, 1, 1, 1}, 5, -2)", "corner flags are"},
        {"TheRawImgui:Begin('w') TheRawImgui:PathRect(0, 0, 0, 10, 10, 0, 2^40)", "corner flags are"},
        {"TheRawImgui:Begin('w') TheRawImgui:DrawRect(0, 0, 0, 10, 10, {1, 1, 1, 1}, 5, 15) "
         "TheRawImgui:DrawRectFilled(0, 0, 0, 10, 10, {1, 1, 1, 1}, 5, -1) "
         "TheRawImgui:PathRect(0, 0, 0, 10, 10, 5, 0x30) TheRawImgui:PathStroke(0, {1, 1, 1, 1})",
         ""},
        // Style lengths of NaN or past any screen: a window's rounding indexed ImGui's tables far outside them.
        {"TheRawImgui:PushStyleVar(3, 1e300) TheRawImgui:Begin('w') TheRawImgui:Text('x') TheRawImgui:End() "
         "TheRawImgui:PopStyleVar()",
         ""},
        {"TheRawImgui:PushStyleVar(3, 0/0) TheRawImgui:PushStyleVar(9, -1e300) TheRawImgui:PushStyleVar_2(2, 0/0, 1e300) "
         "TheRawImgui:ShowTestWindow() TheRawImgui:PopStyleVar(3)",
         ""},
        // Item widths within a million pixels: a colour picker's wheel a billion wide overflowed the stack.
        {"TheRawImgui:Begin('w') TheRawImgui:PushItemWidth(1e9) TheRawImgui:ColorPicker3('c', 1, 0, 0, 0x4000000) "
         "TheRawImgui:PopItemWidth() TheRawImgui:SetNextItemWidth(1e300) TheRawImgui:ColorPicker3('d', 1, 0, 0, 0x4000000) "
         "TheRawImgui:SetNextItemWidth(0/0) TheRawImgui:SliderFloat('s', 0, 0, 1) TheRawImgui:SetNextItemWidth() "
         "TheRawImgui:Button('b')",
         ""},
        // A slider's range within half its number type's, where ImGui's arithmetic on it holds.
        {"TheRawImgui:Begin('w') TheRawImgui:SliderInt('s', 0, 0, 2^31)", "within half the integer range"},
        {"TheRawImgui:Begin('w') TheRawImgui:SliderInt('s', 0, -2^30 - 1, 0)", "within half the integer range"},
        {"TheRawImgui:Begin('w') TheRawImgui:VSliderInt('s', 9, 9, 0, 0, 2^30)", "within half the integer range"},
        {"TheRawImgui:Begin('w') TheRawImgui:SliderInt('s', 0, -2^30, 2^30 - 1)", ""},
        {"TheRawImgui:Begin('w') TheRawImgui:SliderFloat('s', 0, 0, 2e38)", "within half the float range"},
        {"TheRawImgui:Begin('w') TheRawImgui:SliderFloat('s', 0, 0/0, 1)", "within half the float range"},
        {"TheRawImgui:Begin('w') TheRawImgui:VSliderFloat('s', 9, 9, 0, 0, 0/0)", "within half the float range"},
        {"TheRawImgui:Begin('w') TheRawImgui:VSliderFloat('s', 9, 9, 0, -2e38, 1)", "within half the float range"},
        {"TheRawImgui:Begin('w') TheRawImgui:SliderFloat('s', 0, -1.7e38, 1.7e38)", ""},
        {"TheRawImgui:Begin('w') TheRawImgui:InvisibleButton('', 5, 5)", "the label names nothing here"},
        {"TheRawImgui:OpenPopup('') TheRawImgui:BeginPopupModal('')", "a window needs a name"},
        {"TheRawImgui:OpenPopup('##m') if TheRawImgui:BeginPopupModal('##m') then TheRawImgui:EndPopup() end", ""},
        // A table that scrolls (1 << 24, 1 << 25) is a child window, named by the table's id.
        {"TheRawImgui:Begin('w') TheRawImgui:BeginTable('', 4, 0x2000000)", "the label names nothing here"},
        {"TheRawImgui:Begin('w') TheRawImgui:BeginTable('', 4) TheRawImgui:EndTable() "
         "TheRawImgui:BeginTable('##t', 4, 0x3000000) TheRawImgui:EndTable()",
         ""},
        // A tab bar or table named by nothing takes its window's name, and so would an item in it named by nothing.
        {"TheRawImgui:Begin('w') TheRawImgui:BeginTabBar('') TheRawImgui:BeginTabItem('')",
         "the label names nothing here"},
        {"TheRawImgui:Begin('w') TheRawImgui:BeginTable('', 2) TheRawImgui:TableNextRow() "
         "TheRawImgui:TableNextColumn() TheRawImgui:TableHeader('')",
         "the label names nothing here"},
        {"TheRawImgui:Begin('w') TheRawImgui:BeginTabBar('') TheRawImgui:BeginTabItem('tab')", ""},
        {"TheRawImgui:BeginMainMenuBar() TheRawImgui:BeginMainMenuBar()", "BeginMainMenuBar inside the main menu bar"},
        {"TheRawImgui:Begin('w', true, 1024) TheRawImgui:BeginMenuBar() TheRawImgui:BeginMenuBar()",
         "BeginMenuBar inside the window's menu bar"},
        {"TheRawImgui:Begin('w', true, 1024) TheRawImgui:BeginMenuBar() TheRawImgui:BeginDisabled() "
         "TheRawImgui:BeginMenuBar()",
         "BeginMenuBar inside the window's menu bar"},
        {"TheRawImgui:Begin('w', true, 1024) TheRawImgui:BeginMenuBar() TheRawImgui:BeginGroup() "
         "TheRawImgui:BeginMenuBar()",
         "BeginMenuBar inside the window's menu bar"},
        // A menu bar ended and begun again is no menu bar inside itself.
        {"TheRawImgui:BeginMainMenuBar() TheRawImgui:EndMainMenuBar() TheRawImgui:BeginMainMenuBar()", ""},
        // A tab bar keeps its own flags only: with a dock node's (1 << 20), a bar named by its parent bar's name
        // left ImGui's names out of step.
        {"TheRawImgui:Begin('w') TheRawImgui:BeginTabBar('b') TheRawImgui:BeginTabBar('', 0x100000)", ""},
        {"TheRawImgui:Begin('w') TheRawImgui:BeginTabBar('b', -1) "
         "if TheRawImgui:BeginTabItem('t') then TheRawImgui:EndTabItem() end TheRawImgui:EndTabBar()",
         ""},
        // A tab item keeps its own flags only: ImGui's internal tab-button flag stopped it.
        {"TheRawImgui:Begin('w') TheRawImgui:BeginTabBar('b') TheRawImgui:BeginTabItem('t', 0x200000)", ""},
        {"TheRawImgui:Begin('w') TheRawImgui:BeginTabBar('b') TheRawImgui:BeginTabItem('t', 0x20007F)", ""},
        {"TheRawImgui:Begin('w') TheRawImgui:BeginTabBar('b') TheRawImgui:BeginTabItem('t', -1)",
         "a tab leads or trails, not both"},
        // A curve continues the path: on an empty one it has nowhere to start.
        {"TheRawImgui:Begin('w') TheRawImgui:PathClear(0) TheRawImgui:PathBezierCurveTo(0, 1, 1, 2, 2, 3, 3)",
         "needs a point to start from"},
        {"TheRawImgui:Begin('w') TheRawImgui:PathClear(0) TheRawImgui:PathLineTo(0, 0, 0) "
         "TheRawImgui:PathBezierCurveTo(0, 1, 1, 2, 2, 3, 3) TheRawImgui:PathStroke(0, {1, 1, 1, 1})",
         ""},
        // Only a table made with the Hideable flag (4) lets its columns be hidden.
        {"TheRawImgui:Begin('w') TheRawImgui:BeginTable('t', 3) TheRawImgui:TableSetColumnEnabled(0, false)",
         "whose columns cannot be hidden"},
        {"TheRawImgui:Begin('w') TheRawImgui:BeginTable('t', 3, 4) TheRawImgui:TableSetColumnEnabled(0, false) "
         "TheRawImgui:TableSetColumnEnabled(0, true)",
         ""},
    };
    ExpectOutcomesThenAFrame([this](const std::string& code) { return Frame(code); }, cases);
}

// A window begun again inside itself, with pushes or tree nodes left open under it: the frame's end closes each
// Begin with what it pushed, and the next frame renders.
TEST_F(RawImguiTest, AWindowBegunInsideItselfClosesWithTheFrame)
{
    const ScriptOutcome cases[] = {
        {"TheRawImgui:Begin('w') TheRawImgui:PushID('x') TheRawImgui:Begin('w')", ""},
        {"TheRawImgui:Begin('w') TheRawImgui:PushID(1) TheRawImgui:Begin('w') TheRawImgui:PushID(2) "
         "TheRawImgui:Begin('w')",
         ""},
        {"TheRawImgui:Begin('w') TheRawImgui:SetNextItemOpen(true) TheRawImgui:TreeNode('t') TheRawImgui:Begin('w')", ""},
        {"TheRawImgui:Begin('w') TheRawImgui:PushID('x') TheRawImgui:BeginChild('c') TheRawImgui:Begin('w')", ""},
        {"TheRawImgui:Begin('w') TheRawImgui:PushID('x') TheRawImgui:Begin('w') TheRawImgui:End()", ""},
    };
    ExpectOutcomesThenAFrame([this](const std::string& code) { return Frame(code); }, cases);
}

// Tables whose calls come in an order ImGui stopped the game on: each ends with its frame (or its EndTable), and
// the next frame renders.
TEST_F(RawImguiTest, TablesInAnyOrderEndWithoutStoppingTheGame)
{
    const ScriptOutcome cases[] = {
        // The cursor moved before the first row, where the table's end looks for it.
        {"TheRawImgui:Begin('w') TheRawImgui:BeginTable('t', 3) TheRawImgui:SetCursorPos(0, 0) TheRawImgui:EndTable()",
         ""},
        {"TheRawImgui:Begin('w') TheRawImgui:BeginTable('t', 3) TheRawImgui:SetCursorPos(0, 500)", ""},
        {"TheRawImgui:Begin('w') TheRawImgui:BeginTable('t', 3) TheRawImgui:EndCustom()", ""},
        {"TheRawImgui:Begin('w') TheRawImgui:BeginTable('t', 3) TheRawImgui:TableNextColumn() "
         "TheRawImgui:SetCursorPos(0, 0) TheRawImgui:EndTable()",
         ""},
        // A cursor set to NaN in a cell: the table's end looked for it where the cell ended.
        {"TheRawImgui:Begin('w') TheRawImgui:BeginTable('t', 3) TheRawImgui:TableNextColumn() "
         "TheRawImgui:SetCursorPosY(0/0) TheRawImgui:EndTable()",
         ""},
        {"TheRawImgui:Begin('w') TheRawImgui:BeginTable('t', 3) TheRawImgui:TableNextColumn() "
         "TheRawImgui:SetCursorPos(0/0, 0/0) TheRawImgui:TableNextColumn() TheRawImgui:SetCursorScreenPos(0/0, 0/0) "
         "TheRawImgui:EndTable()",
         ""},
        // Old-style columns begun in a cell end with the table; changed in it, they stay balanced.
        {"TheRawImgui:Begin('w') TheRawImgui:BeginTable('t', 3) TheRawImgui:TableNextColumn() TheRawImgui:Columns(2)", ""},
        {"TheRawImgui:Begin('w') TheRawImgui:BeginTable('t', 3) TheRawImgui:TableNextColumn() TheRawImgui:Columns(2) "
         "TheRawImgui:PushItemWidth(5) TheRawImgui:EndTable()",
         ""},
        {"TheRawImgui:Begin('w') TheRawImgui:BeginTable('t', 3) TheRawImgui:TableNextColumn() TheRawImgui:Columns(2) "
         "TheRawImgui:Columns(3) TheRawImgui:Columns(1) TheRawImgui:EndTable()",
         ""},
        // Rows of NaN or endless least height: the table's end, in their frame or a later one, looked for the
        // cursor where the rows ended, where it never stood.
        {"TheRawImgui:Begin('w') TheRawImgui:BeginTable('n', 3) TheRawImgui:TableNextRow() "
         "TheRawImgui:TableNextColumn() TheRawImgui:TableNextRow(0, 0/0) TheRawImgui:TableNextRow(1, 0/0) "
         "TheRawImgui:Text('x')",
         ""},
        {"TheRawImgui:Begin('w') TheRawImgui:BeginTable('n', 3) error('a script stops in the table')",
         "a script stops in the table"},
        {"TheRawImgui:Begin('w') TheRawImgui:BeginTable('i', 3) TheRawImgui:TableNextRow(0, 1/0) "
         "TheRawImgui:TableNextColumn() TheRawImgui:TableNextRow(0, 1e308) TheRawImgui:Text('x') TheRawImgui:EndTable()",
         ""},
        {"TheRawImgui:Begin('w') TheRawImgui:BeginTable('i', 3) error('a script stops in the table')",
         "a script stops in the table"},
        {"TheRawImgui:Begin('w') TheRawImgui:BeginTable('h', 3) TheRawImgui:TableNextRow(0, -1/0) "
         "TheRawImgui:TableNextColumn() TheRawImgui:TableNextRow(0, 1e6) TheRawImgui:Text('x')",
         ""},
        {"TheRawImgui:Begin('w') TheRawImgui:BeginTable('h', 3) error('a script stops in the table')",
         "a script stops in the table"},
        // A table that scrolls sideways (1 << 24) is as wide inside as its inner width, which cannot be negative.
        {"TheRawImgui:Begin('w') TheRawImgui:BeginTable('t', 1, 0x1000000, 0, 0, -5)", "inner width"},
        {"TheRawImgui:Begin('w') TheRawImgui:BeginTable('t', 1, 0x1000000, 0, 0, 0/0)", "inner width"},
        {"TheRawImgui:Begin('w') TheRawImgui:BeginTable('t', 1, 0x1000000, 0, 0, 300) TheRawImgui:EndTable() "
         "TheRawImgui:BeginTable('u', 1, 0, 0, 0, -5) TheRawImgui:EndTable()",
         ""},
        // The frozen rows and columns are set up before the first row, as the columns are.
        {"TheRawImgui:Begin('w') TheRawImgui:BeginTable('t', 2) TheRawImgui:TableNextRow() "
         "TheRawImgui:TableSetupScrollFreeze(1, 1)",
         "TableSetupScrollFreeze after the table's first row"},
        {"TheRawImgui:Begin('w') TheRawImgui:BeginTable('t', 2, 0x3000000, 0, 100) "
         "TheRawImgui:TableSetupScrollFreeze(1, 1) TheRawImgui:TableNextRow() TheRawImgui:EndTable()",
         ""},
        // A tab bar ends in the row it began in; a tree node may go on over the rows below its own.
        {"TheRawImgui:Begin('w') TheRawImgui:BeginTable('t', 3) TheRawImgui:TableNextRow() TheRawImgui:TableNextColumn() "
         "TheRawImgui:BeginTabBar('b') TheRawImgui:BeginTabItem('i') TheRawImgui:TableNextRow()",
         "with a tab bar open in the row"},
        {"TheRawImgui:Begin('w') TheRawImgui:BeginTable('t', 3) TheRawImgui:TableNextRow() TheRawImgui:TableNextColumn() "
         "TheRawImgui:BeginTabBar('b') TheRawImgui:EndTabBar() TheRawImgui:TableNextRow() TheRawImgui:TableNextColumn() "
         "TheRawImgui:SetNextItemOpen(true) TheRawImgui:TreeNode('n') TheRawImgui:TableNextRow() "
         "TheRawImgui:TableNextColumn() TheRawImgui:TreePop() TheRawImgui:EndTable()",
         ""},
        // A row's background is the whole row's: a column given with it stopped the game.
        {"TheRawImgui:Begin('w') TheRawImgui:BeginTable('t', 3) TheRawImgui:TableNextRow() "
         "TheRawImgui:TableSetBgColor(1, {1, 0, 0, 1}, 2)",
         "a row's background takes no column"},
        {"TheRawImgui:Begin('w') TheRawImgui:BeginTable('t', 3) TheRawImgui:TableNextRow() "
         "TheRawImgui:TableSetBgColor(2, {1, 0, 0, 1}) TheRawImgui:TableSetBgColor(1, {1, 0, 0, 1}, -1) "
         "TheRawImgui:TableNextColumn() TheRawImgui:TableSetBgColor(3, {0, 1, 0, 1}) TheRawImgui:EndTable()",
         ""},
        // A table begun again in its frame under its id keeps its column count.
        {"TheRawImgui:Begin('w') TheRawImgui:BeginTable('t', 3) TheRawImgui:EndTable() TheRawImgui:BeginTable('t', 2)",
         "'t' has 3 columns in this frame"},
        {"TheRawImgui:Begin('w') TheRawImgui:BeginTable('t', 3) TheRawImgui:EndTable() TheRawImgui:BeginTable('t', 3) "
         "TheRawImgui:EndTable() TheRawImgui:BeginTable('u', 2) TheRawImgui:EndTable()",
         ""},
        // A cell is chosen in a row: the table's first comes with TableNextRow, or with TableNextColumn.
        {"TheRawImgui:Begin('w') TheRawImgui:BeginTable('t', 3) TheRawImgui:TableSetColumnIndex(0)",
         "before the table's first row"},
        {"TheRawImgui:Begin('w') TheRawImgui:BeginTable('t', 3) TheRawImgui:TableNextRow() "
         "TheRawImgui:TableSetColumnIndex(2) TheRawImgui:Text('x') TheRawImgui:EndTable()",
         ""},
        {"TheRawImgui:Begin('w') TheRawImgui:BeginTable('t', 3) TheRawImgui:TableNextColumn() "
         "TheRawImgui:TableSetColumnIndex(2) TheRawImgui:Text('x') TheRawImgui:EndTable()",
         ""},
        // The flags that tell a column's state (1 << 24 to 1 << 27) are ImGui's to set; -1 holds them all.
        {"TheRawImgui:Begin('w') TheRawImgui:BeginTable('t', 2) TheRawImgui:TableSetupColumn('a', 0x1000000)",
         "the status flags are read"},
        {"TheRawImgui:Begin('w') TheRawImgui:BeginTable('t', 2) TheRawImgui:TableSetupColumn('a', -1)",
         "one sizing policy a column"},
        {"TheRawImgui:Begin('w') TheRawImgui:BeginTable('t', 2) TheRawImgui:TableSetupColumn('a', -1e9)",
         "the status flags are read"},
        {"TheRawImgui:Begin('w') TheRawImgui:BeginTable('t', 2) TheRawImgui:TableSetupColumn('a', 0x30000) "
         "TheRawImgui:TableNextColumn() TheRawImgui:Text('x') TheRawImgui:EndTable()",
         ""},
        // A column's width or weight is read by a sizing policy, the table's or the column's own; without one
        // ImGui stopped the game.
        {"TheRawImgui:Begin('w') TheRawImgui:BeginTable('t', 2) TheRawImgui:TableSetupColumn('a', 0, 65)",
         "needs a sizing policy"},
        {"TheRawImgui:Begin('w') TheRawImgui:BeginTable('t', 2) TheRawImgui:TableSetupColumn('a', 0, 0/0)",
         "needs a sizing policy"},
        {"TheRawImgui:Begin('w') TheRawImgui:BeginTable('t', 2) TheRawImgui:TableSetupColumn('a', 0, -1) "
         "TheRawImgui:EndTable()",
         ""},
        {"TheRawImgui:Begin('w') TheRawImgui:BeginTable('t', 2) TheRawImgui:TableSetupColumn('a', 16, 65) "
         "TheRawImgui:TableNextColumn() TheRawImgui:Text('x') TheRawImgui:EndTable()",
         ""},
        {"TheRawImgui:Begin('w') TheRawImgui:BeginTable('t', 2, 8192) TheRawImgui:TableSetupColumn('a', 0, 65) "
         "TheRawImgui:TableNextColumn() TheRawImgui:Text('x') TheRawImgui:EndTable()",
         ""},
        // Columns begun outside the table are not the table's to end.
        {"TheRawImgui:Begin('w') TheRawImgui:Columns(2) TheRawImgui:BeginTable('t', 3) TheRawImgui:TableNextColumn() "
         "TheRawImgui:Columns(1)",
         "changes only columns begun in the same scope"},
        {"TheRawImgui:Begin('w') TheRawImgui:Columns(2) TheRawImgui:BeginTable('t', 3) TheRawImgui:TableNextColumn() "
         "TheRawImgui:EndTable() TheRawImgui:Columns(1)",
         ""},
    };
    ExpectOutcomesThenAFrame([this](const std::string& code) { return Frame(code); }, cases);
}

TEST_F(RawImguiTest, OutsideAFrameCallsGiveNeutralResultsAndDrawNothing)
{
    EXPECT_EQ(Run("return TheRawImgui:Begin('w')"), "false|true");
    EXPECT_EQ(Run("TheRawImgui:End() TheRawImgui:PopID() TheRawImgui:TreePop() return 1"), "1");
    EXPECT_EQ(Run("return TheRawImgui:Button('b')"), "false");
    EXPECT_EQ(Run("return TheRawImgui:DragFloat('d', 2)"), "false|2.0");
    EXPECT_EQ(Run("return TheRawImgui:GetWindowSize()"), "0.0|0.0");
    EXPECT_EQ(Run("return TheRawImgui:InputTextWithHint('t', nil, 'abc', 32)"), "false|abc");
    // Arguments are still checked.
    EXPECT_TRUE(Contains(Run("TheRawImgui:TextColored(1, 'x')"), "table expected for color"));
}

TEST_F(RawImguiTest, ExtraEndsAndPopsRaiseAndTheNextFrameStillRenders)
{
    struct Case
    {
        const char* script;
        const char* error;
    };
    const Case cases[] = {
        {"TheRawImgui:End()", "End without Begin"},
        {"TheRawImgui:Begin('w') TheRawImgui:End() TheRawImgui:End()", "End without Begin"},
        {"TheRawImgui:EndChild()", "EndChild without BeginChild"},
        {"TheRawImgui:Begin('w') TheRawImgui:PopID()", "PopID without PushID"},
        {"TheRawImgui:PushID('a') TheRawImgui:Begin('w') TheRawImgui:PopID()", "PopID without PushID"},
        {"TheRawImgui:PopStyleColor()", "PopStyleColor(1) with 0 pushed"},
        {"TheRawImgui:PushStyleVar(0, 1) TheRawImgui:PopStyleVar(2)", "PopStyleVar(2) with 1 pushed"},
        {"TheRawImgui:TreePop()", "TreePop without TreeNode"},
        {"TheRawImgui:EndTable()", "EndTable without BeginTable"},
        {"TheRawImgui:EndTabItem()", "EndTabItem without BeginTabItem"},
        {"TheRawImgui:BeginTabItem('t')", "BeginTabItem outside BeginTabBar"},
        {"TheRawImgui:EndPopup()", "EndPopup without BeginPopup"},
        {"TheRawImgui:EndMenu()", "EndMenu without BeginMenu"},
        {"TheRawImgui:EndGroup()", "EndGroup without BeginGroup"},
        {"TheRawImgui:EndDisabled()", "EndDisabled without BeginDisabled"},
        {"TheRawImgui:EndTooltip()", "EndTooltip without BeginTooltip"},
        {"TheRawImgui:EndMenuBar()", "EndMenuBar without BeginMenuBar"},
        {"TheRawImgui:PopItemWidth()", "PopItemWidth without PushItemWidth"},
        {"TheRawImgui:PopTextWrapPos()", "PopTextWrapPos without PushTextWrapPos"},
        {"TheRawImgui:PopClipRect()", "PopClipRect without PushClipRect"},
        {"TheRawImgui:PopDrawClipRect(2)", "PopDrawClipRect without PushDrawClipRect on target 2"},
        {"TheRawImgui:Begin('w') TheRawImgui:SetColumnWidth(0, 10)", "no such column"},
        {"TheRawImgui:Begin('w') TheRawImgui:Columns(2) TheRawImgui:SetColumnWidth(2, 10)", "no such column"},
        {"TheRawImgui:TableNextRow()", "TableNextRow outside a table"},
        {"TheRawImgui:BeginTable('t', 2) TheRawImgui:TableSetColumnIndex(2)", "no such table column"},
        {"TheRawImgui:BeginTable('t', 1) TheRawImgui:TableSetupColumn('a') TheRawImgui:TableSetupColumn('b')",
         "for more columns than it has"},
    };
    for (const Case& c : cases)
    {
        EXPECT_TRUE(Contains(Frame(c.script), c.error)) << c.script;
        // Whatever the failed script left open, the next frame draws a window.
        Frame("TheRawImgui:SetNextWindowPos(10, 10) TheRawImgui:Begin('after') TheRawImgui:Text('still here') "
              "TheRawImgui:End()");
        EXPECT_EQ(Frame("TheRawImgui:Begin('after') TheRawImgui:Text('still here') TheRawImgui:End() return 1"), "1")
            << c.script;
        EXPECT_FALSE(bgfx::getDrawLog().draws.empty()) << c.script;
    }
}

// Scripts that leave scopes and pushes open, or end them out of order: every one must leave ImGui balanced (an
// assertion would end the test program).
TEST_F(RawImguiTest, ScopesLeftOpenOrEndedOutOfOrderAreRepaired)
{
    const char* scripts[] = {
        "TheRawImgui:Begin('a') TheRawImgui:TreeNode('t') TheRawImgui:End()",
        "TheRawImgui:Begin('a') TheRawImgui:PushID(1) TheRawImgui:PushStyleColor(0, {1, 0, 0}) "
        "TheRawImgui:PushStyleVar(0, 0.5) TheRawImgui:PushItemWidth(50) TheRawImgui:PushTextWrapPos(10) "
        "TheRawImgui:PushClipRect(0, 0, 10, 10) TheRawImgui:PushDrawClipRect(0, 0, 0, 5, 5) TheRawImgui:End()",
        "TheRawImgui:Begin('a') if TheRawImgui:BeginTabBar('bar') then if TheRawImgui:BeginTabItem('tab') then "
        "TheRawImgui:BeginChild('child') TheRawImgui:PushStyleColor(2, {0, 0, 0}) TheRawImgui:EndChild() "
        "TheRawImgui:EndTabItem() end TheRawImgui:EndTabBar() end TheRawImgui:End()",
        "TheRawImgui:Begin('a') TheRawImgui:BeginTabBar('bar') TheRawImgui:BeginTabItem('tab') TheRawImgui:End()",
        // A table that scrolls (1 << 24, 1 << 25) is a child window of its own.
        "TheRawImgui:Begin('a') TheRawImgui:BeginTable('t', 2, 0x2000000) TheRawImgui:PushStyleColor(0, {1, 0, 0}) "
        "TheRawImgui:PushStyleVar(0, 0.5) TheRawImgui:EndTable() TheRawImgui:End()",
        "TheRawImgui:Begin('a') TheRawImgui:BeginTable('t', 2, 0x3000000) TheRawImgui:TableNextColumn() "
        "TheRawImgui:PushStyleColor(5, {1, 0, 0})",
        "TheRawImgui:BeginTable('t', 1, 0x1000000) TheRawImgui:PushStyleColor(0, {1, 0, 0}) TheRawImgui:Text('x')",
        "TheRawImgui:Begin('a') TheRawImgui:BeginTable('t', 2) TheRawImgui:PushStyleColor(0, {1, 0, 0}) "
        "TheRawImgui:EndTable() TheRawImgui:PopStyleColor() TheRawImgui:End()",
        "TheRawImgui:Begin('a') TheRawImgui:BeginTable('t', 2) TheRawImgui:TableNextRow() "
        "TheRawImgui:TableNextColumn() TheRawImgui:BeginGroup() TheRawImgui:End()",
        "TheRawImgui:Begin('a') TheRawImgui:BeginDisabled(true) TheRawImgui:BeginChild('c') TheRawImgui:End()",
        "TheRawImgui:PushStyleColor(0, {1, 1, 1}) TheRawImgui:Begin('a') TheRawImgui:PopStyleColor() TheRawImgui:End()",
        "TheRawImgui:Begin('a') TheRawImgui:BeginTooltip() TheRawImgui:Text('tip')",
        "TheRawImgui:BeginMainMenuBar() TheRawImgui:BeginMenu('m') TheRawImgui:PushID('x')",
        "TheRawImgui:Begin('a', true, 1024) TheRawImgui:BeginMenuBar() TheRawImgui:PushClipRect(0, 0, 1, 1) "
        "TheRawImgui:End()",
        "TheRawImgui:OpenPopup('p') TheRawImgui:BeginPopup('p') TheRawImgui:Begin('inner') TheRawImgui:EndPopup()",
        "TheRawImgui:Begin('a', true, 0x7FFFFFFF) TheRawImgui:BeginPopupModal('m', true, -1) TheRawImgui:End()",
        "TheRawImgui:PushDrawClipRect(2, 0, 0, 1, 1) TheRawImgui:PushDrawClipRect(3, 0, 0, 1, 1)",
        "TheRawImgui:Begin('a') TheRawImgui:Columns(3) TheRawImgui:NextColumn() TheRawImgui:SetColumnOffset(3, 40)",
        "TheRawImgui:Begin('a') TheRawImgui:PathLineTo(0, 1, 1) TheRawImgui:PathArcToFast(0, 5, 5, 4, -1e9, 1e9) "
        "TheRawImgui:DrawCircle(0, 5, 5, 4, {1, 1, 1}, 1e9) TheRawImgui:PathStroke(1, {1, 1, 1}) TheRawImgui:End()",
        "TheRawImgui:Begin('a') TheRawImgui:ShowTestWindow() TheRawImgui:End()",
    };
    for (const char* script : scripts)
    {
        // Twice: the second frame sees what the first one left.
        Frame(script);
        const std::string second = Frame(std::string(script) + " return 1");
        EXPECT_EQ(second, "1") << script;
    }
}

TEST_F(RawImguiTest, ALineDrawnAtTheWindowOriginLandsOnTheWindowsPosition)
{
    const char* script = "TheRawImgui:SetNextWindowPos(100, 50) TheRawImgui:Begin('canvas') "
                         "TheRawImgui:DrawLine(0, 0, 0, 10, 0, {1, 1, 1, 1}) "
                         "TheRawImgui:DrawLine(1, 0, 0, 10, 0, {1, 1, 1, 1}) TheRawImgui:End()";
    ImGui_NewFrame(1.0f / 60.0f, 640, 480);
    ASSERT_EQ(Run(script), "");
    const ImDrawList* list = ImGui::FindWindowByName("canvas")->DrawList;
    ImGui_Render();
    bgfx::frame();
    // Each line is a quad of 4 vertices (without anti-aliasing) or 8: the two are the last ones added.
    bool atWindow = false;
    bool atScreen = false;
    for (const ImDrawVert& vertex : list->VtxBuffer)
    {
        atWindow |= vertex.pos.x >= 99.0f && vertex.pos.x <= 101.0f && vertex.pos.y >= 49.0f && vertex.pos.y <= 51.0f;
        atScreen |= vertex.pos.x <= 1.0f && vertex.pos.y <= 1.0f;
    }
    EXPECT_TRUE(atWindow);
    EXPECT_TRUE(atScreen);

    // A polyline of an odd-length list gets a last point at y 0; the custom canvas draws from the cursor.
    ImGui_NewFrame(1.0f / 60.0f, 640, 480);
    EXPECT_EQ(Run("TheRawImgui:Begin('canvas') TheRawImgui:BeginCustom(40, 30) "
                  "local x, y = TheRawImgui:GetCursorScreenPos() local wx, wy = TheRawImgui:GetWindowPos() "
                  "TheRawImgui:EndCustom() local ax, ay = TheRawImgui:GetCursorPos() "
                  "TheRawImgui:DrawPolyline(1, {0, 0, 10, 0, 10}, {1, 1, 1, 1}, false) TheRawImgui:End() "
                  "return ax > 40, ay > 30"),
              "true|true");
    ImGui_Render();
}

TEST_F(RawImguiTest, CirclesHaveTwelveSegmentsAndBothWindowTargetsShareOnePath)
{
    ImGui_NewFrame(1.0f / 60.0f, 640, 480);
    ImDrawList* foreground = ImGui::GetForegroundDrawList();
    const int before = foreground->VtxBuffer.Size;
    ASSERT_EQ(Run("TheRawImgui:DrawCircle(2, 100, 100, 30, {1, 1, 1, 1})"), "");
    const int drawn = foreground->VtxBuffer.Size - before;
    // The same circle drawn by ImGui itself, with 12 segments and with its own count for this radius.
    const auto verticesOf = [&](int segments)
    {
        ImDrawList reference(ImGui::GetDrawListSharedData());
        reference._ResetForNewFrame();
        reference.Flags = foreground->Flags;
        reference.PushClipRectFullScreen();
        reference.PushTextureID(ImGui::GetIO().Fonts->TexID);
        reference.AddCircle(ImVec2(100, 100), 30, 0xFFFFFFFF, segments, 1.0f);
        return reference.VtxBuffer.Size;
    };
    EXPECT_EQ(drawn, verticesOf(12));
    EXPECT_NE(verticesOf(12), verticesOf(0));

    // A path begun with window coordinates is stroked through the screen target: one list, one path.
    ASSERT_EQ(Run("TheRawImgui:SetNextWindowPos(100, 50) TheRawImgui:Begin('paths') "
                  "TheRawImgui:PathLineTo(0, 0, 0) TheRawImgui:PathLineTo(0, 20, 0)"),
              "");
    ImDrawList* list = ImGui::FindWindowByName("paths")->DrawList;
    EXPECT_EQ(list->_Path.Size, 2);
    const int strokeFrom = list->VtxBuffer.Size;
    ASSERT_EQ(Run("TheRawImgui:PathStroke(1, {1, 1, 1, 1}) TheRawImgui:End()"), "");
    EXPECT_EQ(list->_Path.Size, 0);
    bool reachesTheEnd = false;
    for (int i = strokeFrom; i < list->VtxBuffer.Size; ++i)
        reachesTheEnd |= std::fabs(list->VtxBuffer[i].pos.x - 120.0f) < 1.5f;
    EXPECT_TRUE(reachesTheEnd);
    ImGui_Render();
}

// The draw list turns radii and roundings into indexes of its own tables; a shape of no number or of any size
// draws (or draws nothing) without reaching past them, on every target.
TEST_F(RawImguiTest, ShapesOfNoNumberOrOfAnySizeStayWithinTheDrawList)
{
    const char* shapes[] = {
        "TheRawImgui:BeginCustom(10, 0/0) TheRawImgui:EndCustom()",
        "TheRawImgui:BeginCustom(0/0, 1e300) TheRawImgui:EndCustom()",
        "TheRawImgui:CustomCircle(5, 5, 0/0)",
        "TheRawImgui:CustomCircleFill(5, 5, 0/0)",
        "TheRawImgui:CustomCircle(5, 5, 1e300)",
        "TheRawImgui:CustomCircleFill(5, 5, math.maxinteger)",
        "TheRawImgui:DrawRect(%d, 0, 0, 0/0, 10, {1, 1, 1})",
        "TheRawImgui:DrawRect(%d, 0, 0, 10, 10, {1, 1, 1}, 0/0)",
        "TheRawImgui:DrawRect(%d, -1e300, -1e300, 1e300, 1e300, {1, 1, 1}, 1e300)",
        "TheRawImgui:DrawRectFilled(%d, 0, 0/0, 10, 10, {1, 1, 1}, 4)",
        "TheRawImgui:DrawRectFilled(%d, 0, 0, 1e300, 1e300, {1, 1, 1}, 1/0)",
        "TheRawImgui:DrawCircle(%d, 5, 5, 0/0, {1, 1, 1})",
        "TheRawImgui:DrawCircle(%d, 5, 5, 1e300, {1, 1, 1})",
        "TheRawImgui:DrawCircleFilled(%d, 5, 5, 0/0, {1, 1, 1})",
        "TheRawImgui:DrawCircleFilled(%d, 5, 5, -1e300, {1, 1, 1})",
        "TheRawImgui:DrawNgon(%d, 5, 5, 0/0, {1, 1, 1}, 6)",
        "TheRawImgui:DrawNgonFilled(%d, 5, 5, 1e300, {1, 1, 1}, 6)",
        "TheRawImgui:PathRect(%d, 0, 0, 0/0, 10, 4) TheRawImgui:PathStroke(%d, {1, 1, 1})",
        "TheRawImgui:PathRect(%d, 0, 0, 1e300, 1e300, 1e300) TheRawImgui:PathFillConvex(%d, {1, 1, 1})",
        "TheRawImgui:PathArcTo(%d, 5, 5, 0/0, 0, 1, 0) TheRawImgui:PathStroke(%d, {1, 1, 1})",
        "TheRawImgui:PathArcTo(%d, 5, 5, 1e300, -1e300, 1e300, 0) TheRawImgui:PathStroke(%d, {1, 1, 1})",
        "TheRawImgui:PathArcToFast(%d, 5, 5, 0/0, 0, 12) TheRawImgui:PathStroke(%d, {1, 1, 1})",
        "TheRawImgui:PathArcToFast(%d, 5, 5, 1e300, 0, 12) TheRawImgui:PathStroke(%d, {1, 1, 1})",
    };
    for (int target = 0; target <= 2; ++target)
        for (const char* shape : shapes)
        {
            char call[256];
            std::snprintf(call, sizeof(call), shape, target, target);
            EXPECT_EQ(Frame(std::string("TheRawImgui:Begin('shapes') ") + call + " TheRawImgui:End() return 1"), "1")
                << call;
        }
}

TEST_F(RawImguiTest, ACompletionCallbackExtendsTheText)
{
    const std::string field = "if focus then TheRawImgui:SetKeyboardFocusHere() focus = false end "
                              "local changed, new = TheRawImgui:InputTextWithHint('##t', nil, text, 64, "
                              "function(extra, flag, key, current) calls = calls + 1 seen = extra .. ':' .. flag .. "
                              "':' .. key .. ':' .. current return result end, 'x') if changed then text = new end";
    Run("focus = true text = 'hel' calls = 0 result = 'lo'");
    const std::string frame = "TheRawImgui:Begin('w') " + field + " TheRawImgui:End()";
    for (int i = 0; i < 3; ++i)
        Frame(frame);
    ASSERT_TRUE(ImGui::GetIO().WantTextInput);
    ImGui_ProcessInputEvent(InputEvent::MakeKey(InputEventType::KeyboardKeyDown, Key_Tab, 0));
    Frame(frame);
    ImGui_ProcessInputEvent(InputEvent::MakeKey(InputEventType::KeyboardKeyUp, Key_Tab, 0));
    Frame(frame);
    EXPECT_EQ(Run("return calls, seen, text"), "1|x:64:512:hel|hello");

    // A result that does not fit leaves the text; an error in the callback is logged and leaves it too.
    Run("result = string.rep('z', 300)");
    ImGui_ProcessInputEvent(InputEvent::MakeKey(InputEventType::KeyboardKeyDown, Key_Tab, 0));
    Frame(frame);
    ImGui_ProcessInputEvent(InputEvent::MakeKey(InputEventType::KeyboardKeyUp, Key_Tab, 0));
    Frame(frame);
    EXPECT_EQ(Run("return calls, text"), "2|hello");
    testing::internal::CaptureStdout();
    Run("result = nil function failing() error('callback broke') end");
    const std::string failing = "TheRawImgui:Begin('w') local changed, new = TheRawImgui:InputTextWithHint('##t', "
                                "nil, text, 64, function() return TheRawImgui:Button('nested') end) "
                                "if changed then text = new end TheRawImgui:End()";
    ImGui_ProcessInputEvent(InputEvent::MakeKey(InputEventType::KeyboardKeyDown, Key_Tab, 0));
    Frame(failing);
    ImGui_ProcessInputEvent(InputEvent::MakeKey(InputEventType::KeyboardKeyUp, Key_Tab, 0));
    Frame(failing);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(Contains(log, "RawImgui cannot be called from an input text callback")) << log;
    EXPECT_EQ(Run("return text"), "hello");
}

TEST_F(RawImguiTest, TextIsKeptWithinTheFieldsBufferAtACharacterBoundary)
{
    // 253 bytes and a two-byte character: the character does not fit the 254 kept bytes.
    Run("long = string.rep('a', 253) .. '\xc3\xa9' .. 'tail'");
    ImGui_NewFrame(1.0f / 60.0f, 640, 480);
    EXPECT_EQ(Run("TheRawImgui:Begin('w') local changed, text = TheRawImgui:InputTextWithHint('##t', nil, long, 32) "
                  "TheRawImgui:End() return #text, text == string.rep('a', 253)"),
              "253|true");
    ImGui_Render();

    // A history callback's longer text is cut to what the field keeps.
    const std::string field = "TheRawImgui:Begin('w') if focus then TheRawImgui:SetKeyboardFocusHere() focus = false end "
                              "local changed, new = TheRawImgui:InputTextWithHint('##h', nil, text, 128, "
                              "function(flag, key) keys = keys .. key .. ',' return string.rep('b', 300) end) "
                              "if changed then text = new end TheRawImgui:End()";
    Run("focus = true text = 'short' keys = ''");
    for (int i = 0; i < 3; ++i)
        Frame(field);
    ImGui_ProcessInputEvent(InputEvent::MakeKey(InputEventType::KeyboardKeyDown, Key_Up, 0));
    Frame(field);
    ImGui_ProcessInputEvent(InputEvent::MakeKey(InputEventType::KeyboardKeyUp, Key_Up, 0));
    Frame(field);
    EXPECT_EQ(Run("return #text, keys"), "254|515,");
}

TEST_F(RawImguiTest, RawImagesDrawTheirTextureWithTheBlendingTheyAskFor)
{
    const bgfx::TextureHandle texture = bgfx::createTexture2D(8, 8, false, 1, bgfx::TextureFormat::BGRA8);
    bgfx::frame();
    for (const bool blend : {false, true})
    {
        const uint32_t bits = texture.idx + (blend ? 65536u : 0u);
        Frame("TheRawImgui:SetNextWindowPos(0, 0) TheRawImgui:Begin('img') TheRawImgui:RawImage(" +
              std::to_string(bits) + ", 16, 16) TheRawImgui:End()");
        Frame("TheRawImgui:Begin('img') TheRawImgui:RawImage(" + std::to_string(bits) + ", 16, 16) TheRawImgui:End()");
        int found = 0;
        for (const bgfx::DrawRecord& draw : bgfx::getDrawLog().draws)
        {
            if (draw.bindings[0].handle != texture.idx)
                continue;
            ++found;
            EXPECT_EQ((draw.state & 0x0000000006565000ULL) != 0, blend);
        }
        EXPECT_EQ(found, 1) << blend;
    }
    bgfx::destroy(texture);
}

// A filled rectangle's pixels at display scale 2 in a real frame.
TEST(RawImguiGl, AFilledRectangleCoversItsPixelsAtScaleTwo)
{
    cLogger logger;
    gLogger = &logger;
    gfxtest::cTestCallback callback;
    const gfxtest::OffscreenGl gl = gfxtest::StartOffscreenGl("raw imgui", 640, 480, &callback);
    if (gl.skip)
    {
        if (gl.window != nullptr)
            SDL_DestroyWindow(gl.window);
        gLogger = nullptr;
        GTEST_SKIP() << gl.problem;
    }
    ASSERT_TRUE(gl.started) << gl.problem;
    ASSERT_NE(ImGui_Init(), nullptr);
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    RegisterRawImguiLua(L, nullptr);
    bgfx::setViewClear(63, BGFX_CLEAR_COLOR, 0x000000ff);
    zarntest::RunLua(L, "TheRawImgui:SetDisplayScale(2)");
    ImGui_NewFrame(1.0f / 60.0f, 640, 480);
    EXPECT_EQ(zarntest::RunLua(L, "TheRawImgui:DrawRectFilled(2, 10, 10, 20, 15, {1, 0, 0, 1})"), "");
    ImGui_Render();
    bgfx::touch(63);
    bgfx::requestScreenShot(BGFX_INVALID_HANDLE, "rect");
    bgfx::frame();
    ASSERT_EQ(callback.mScreenShots.size(), 1u);
    const gfxtest::Image& image = callback.mScreenShots[0];
    for (uint32_t y = 16; y < 34; ++y)
        for (uint32_t x = 16; x < 44; ++x)
        {
            const uint8_t* p = image.At(x, y);
            const bool inside = x >= 20 && x < 40 && y >= 20 && y < 30;
            EXPECT_EQ(p[2], inside ? 255 : 0) << x << "," << y;
            EXPECT_EQ(p[1], 0) << x << "," << y;
            EXPECT_EQ(p[0], 0) << x << "," << y;
        }
    lua_close(L);
    ImGui_Shutdown();
    ImGui_SetDisplayScale(1.0f);
    bgfx::shutdown();
    SDL_DestroyWindow(gl.window);
    gLogger = nullptr;
}

} // namespace
