/*
 * Ties a list of Lua names to member functions and holds the state those members share.
 * RAW_IMGUI_METHODS is the single list of names: its rows are expanded into sMethods, which Lunar
 * uses to let scripts call the members. Such a member takes the Lua state, finds its arguments
 * from index 1 on, and returns the number of results it pushed. The frame-bound window methods
 * read their arguments, ask InFrame, which also syncs mScopes, and only then touch ImGui and
 * record or close a scope. Scopes still open when the frame ends are closed by the hook that the
 * constructor sets.
 */
#pragma once
// The Lua class "RawImgui" and its one object, the global "TheRawImgui": the scripts' way into Dear ImGui's
// developer windows. Each method reads its arguments, calls ImGui (or one of the program's own widgets) in the
// frame the game opened, and pushes its results; outside a frame it gives neutral results and draws nothing.
// Methods are called with a colon on TheRawImgui.
//
// Debian's ImGui aborts the process on an unbalanced begin/end or push/pop, so the object keeps count of what the
// scripts opened (gamelib/raw_imgui_scopes.h): an extra End or Pop raises a Lua error instead, as do an empty
// window name and column counts and indices, style indices and conditions that ImGui would refuse.

#include "gamelib/raw_imgui_scopes.h"
#include "simlib/lunar.h"

#include <lua.hpp>

#include <cstdint>
#include <string>
#include <vector>

// A forward declaration is enough, since this header only stores and returns a pointer to the
// game.
class cGame;

// The methods in the order of the class's method table: X(Lua name, member function).
#define RAW_IMGUI_METHODS(X)                                                                                           \
    X(IsImguiEnabled, IsImguiEnabled)                                                                                  \
    X(ActivateImgui, ActivateImgui)                                                                                    \
    X(EmergencyCleanUpStackForError, EmergencyCleanUpStackForError)                                                    \
    X(Begin, Begin)                                                                                                    \
    X(End, End)                                                                                                        \
    X(BeginChild, BeginChild)                                                                                          \
    X(EndChild, EndChild)                                                                                              \
    X(SetNextWindowPos, SetNextWindowPos)                                                                              \
    X(SetNextWindowSize, SetNextWindowSize)                                                                            \
    X(SetNextWindowBgAlpha, SetNextWindowBgAlpha)                                                                      \
    X(SetNextWindowContentSize, SetNextWindowContentSize)                                                              \
    X(SetNextWindowCollapsed, SetNextWindowCollapsed)                                                                  \
    X(SetWindowCollapsed, SetWindowCollapsed)                                                                          \
    X(IsWindowAppearing, IsWindowAppearing)                                                                            \
    X(IsWindowFocused, IsWindowFocused)                                                                                \
    X(IsWindowCollapsed, IsWindowCollapsed)                                                                            \
    X(GetWindowSize, GetWindowSize)                                                                                    \
    X(GetWindowPos, GetWindowPos)                                                                                      \
    X(GetContentRegionAvail, GetContentRegionAvail)                                                                    \
    X(BeginMainMenuBar, BeginMainMenuBar)                                                                              \
    X(EndMainMenuBar, EndMainMenuBar)                                                                                  \
    X(BeginMenuBar, BeginMenuBar)                                                                                      \
    X(EndMenuBar, EndMenuBar)                                                                                          \
    X(GetFramerate, GetFramerate)                                                                                      \
    X(DisplaySize, DisplaySize)                                                                                        \
    X(GetDisplayScale, GetDisplayScale)                                                                                \
    X(SetDisplayScale, SetDisplayScale)                                                                                \
    X(ToggleInputPassthrough, ToggleInputPassthrough)                                                                  \
    X(WantCaptureMouse, WantCaptureMouse)                                                                              \
    X(WantCaptureKeyboard, WantCaptureKeyboard)                                                                        \
    X(WantTextInput, WantTextInput)                                                                                    \
    X(GetClipboardText, GetClipboardText)                                                                              \
    X(SetClipboardText, SetClipboardText)                                                                              \
    X(ShowTestWindow, ShowTestWindow)                                                                                  \
    X(Separator, Separator)                                                                                            \
    X(Spacing, Spacing)                                                                                                \
    X(NewLine, NewLine)                                                                                                \
    X(Bullet, Bullet)                                                                                                  \
    X(AlignTextToFramePadding, AlignTextToFramePadding)                                                                \
    X(SeparatorText, SeparatorText)                                                                                    \
    X(SameLine, SameLine)                                                                                              \
    X(Indent, Indent)                                                                                                  \
    X(Unindent, Unindent)                                                                                              \
    X(Dummy, Dummy)                                                                                                    \
    X(BeginGroup, BeginGroup)                                                                                          \
    X(EndGroup, EndGroup)                                                                                              \
    X(PushItemWidth, PushItemWidth)                                                                                    \
    X(PopItemWidth, PopItemWidth)                                                                                      \
    X(SetNextItemWidth, SetNextItemWidth)                                                                              \
    X(GetItemWidth, CalcItemWidth)                                                                                     \
    X(CalcItemWidth, CalcItemWidth)                                                                                    \
    X(PushTextWrapPos, PushTextWrapPos)                                                                                \
    X(PopTextWrapPos, PopTextWrapPos)                                                                                  \
    X(GetCursorPos, GetCursorPos)                                                                                      \
    X(GetCursorStartPos, GetCursorStartPos)                                                                            \
    X(GetCursorScreenPos, GetCursorScreenPos)                                                                          \
    X(GetCursorPosX, GetCursorPosX)                                                                                    \
    X(GetCursorPosY, GetCursorPosY)                                                                                    \
    X(SetCursorPos, SetCursorPos)                                                                                      \
    X(SetCursorScreenPos, SetCursorScreenPos)                                                                          \
    X(SetCursorPosX, SetCursorPosX)                                                                                    \
    X(SetCursorPosY, SetCursorPosY)                                                                                    \
    X(GetFrameHeightWithSpacing, GetFrameHeightWithSpacing)                                                            \
    X(GetFontSize, GetFontSize)                                                                                        \
    X(CalcTextSize, CalcTextSize)                                                                                      \
    X(SetScrollHereY, SetScrollHereY)                                                                                  \
    X(Text, Text)                                                                                                      \
    X(TextColored, TextColored)                                                                                        \
    X(TextWrapped, TextWrapped)                                                                                        \
    X(BulletText, BulletText)                                                                                          \
    X(Value, Value)                                                                                                    \
    X(Value_3, Value_3)                                                                                                \
    X(ValueColor, ValueColor)                                                                                          \
    X(SetTooltip, SetTooltip)                                                                                          \
    X(BeginTooltip, BeginTooltip)                                                                                      \
    X(EndTooltip, EndTooltip)                                                                                          \
    X(Button, Button)                                                                                                  \
    X(SmallButton, SmallButton)                                                                                        \
    X(InvisibleButton, InvisibleButton)                                                                                \
    X(ColorButton, ColorButton)                                                                                        \
    X(Checkbox, Checkbox)                                                                                              \
    X(CheckboxFlags, CheckboxFlags)                                                                                    \
    X(RadioButton, RadioButton)                                                                                        \
    X(RadioButton_3, RadioButton_3)                                                                                    \
    X(Selectable, Selectable)                                                                                          \
    X(ProgressBar, ProgressBar)                                                                                        \
    X(DragCheckbox, DragCheckbox)                                                                                      \
    X(DragFloat, DragFloat)                                                                                            \
    X(DragFloat2, DragFloat2)                                                                                          \
    X(DragFloat3, DragFloat3)                                                                                          \
    X(DragInt, DragInt)                                                                                                \
    X(SliderFloat, SliderFloat)                                                                                        \
    X(SliderInt, SliderInt)                                                                                            \
    X(VSliderFloat, VSliderFloat)                                                                                      \
    X(VSliderInt, VSliderInt)                                                                                          \
    X(InputFloat, InputFloat)                                                                                          \
    X(InputFloat2, InputFloat2)                                                                                        \
    X(InputFloat3, InputFloat3)                                                                                        \
    X(InputInt, InputInt)                                                                                              \
    X(ColorEdit3, ColorEdit3)                                                                                          \
    X(ColorPicker3, ColorPicker3)                                                                                      \
    X(ColorEdit4, ColorEdit4)                                                                                          \
    X(ColorPicker4, ColorPicker4)                                                                                      \
    X(GetColorU32, GetColorU32)                                                                                        \
    X(CollapsingHeader, CollapsingHeader)                                                                              \
    X(TreeNode, TreeNode)                                                                                              \
    X(TreePop, TreePop)                                                                                                \
    X(SetNextItemOpen, SetNextItemOpen)                                                                                \
    X(BeginTabBar, BeginTabBar)                                                                                        \
    X(EndTabBar, EndTabBar)                                                                                            \
    X(BeginTabItem, BeginTabItem)                                                                                      \
    X(EndTabItem, EndTabItem)                                                                                          \
    X(Columns, Columns)                                                                                                \
    X(NextColumn, NextColumn)                                                                                          \
    X(GetColumnWidth, GetColumnWidth)                                                                                  \
    X(SetColumnWidth, SetColumnWidth)                                                                                  \
    X(SetColumnOffset, SetColumnOffset)                                                                                \
    X(BeginTable, BeginTable)                                                                                          \
    X(EndTable, EndTable)                                                                                              \
    X(TableNextRow, TableNextRow)                                                                                      \
    X(TableNextColumn, TableNextColumn)                                                                                \
    X(TableSetColumnIndex, TableSetColumnIndex)                                                                        \
    X(TableSetupColumn, TableSetupColumn)                                                                              \
    X(TableSetupScrollFreeze, TableSetupScrollFreeze)                                                                  \
    X(TableHeadersRow, TableHeadersRow)                                                                                \
    X(TableHeader, TableHeader)                                                                                        \
    X(TableGetColumnCount, TableGetColumnCount)                                                                        \
    X(TableGetColumnIndex, TableGetColumnIndex)                                                                        \
    X(TableGetRowIndex, TableGetRowIndex)                                                                              \
    X(TableGetColumnName, TableGetColumnName)                                                                          \
    X(TableGetColumnFlags, TableGetColumnFlags)                                                                        \
    X(TableSetColumnEnabled, TableSetColumnEnabled)                                                                    \
    X(TableSetBgColor, TableSetBgColor)                                                                                \
    X(OpenPopup, OpenPopup)                                                                                            \
    X(BeginPopup, BeginPopup)                                                                                          \
    X(BeginPopupModal, BeginPopupModal)                                                                                \
    X(BeginPopupContextItem, BeginPopupContextItem)                                                                    \
    X(IsPopupOpen, IsPopupOpen)                                                                                        \
    X(EndPopup, EndPopup)                                                                                              \
    X(CloseCurrentPopup, CloseCurrentPopup)                                                                            \
    X(BeginMenu, BeginMenu)                                                                                            \
    X(MenuItem, MenuItem)                                                                                              \
    X(EndMenu, EndMenu)                                                                                                \
    X(BeginDisabled, BeginDisabled)                                                                                    \
    X(EndDisabled, EndDisabled)                                                                                        \
    X(IsItemActive, IsItemActive)                                                                                      \
    X(IsAnyItemActive, IsAnyItemActive)                                                                                \
    X(IsItemClicked, IsItemClicked)                                                                                    \
    X(IsItemHovered, IsItemHovered)                                                                                    \
    X(SetNextItemAllowOverlap, SetNextItemAllowOverlap)                                                                \
    X(SetItemDefaultFocus, SetItemDefaultFocus)                                                                        \
    X(SetKeyboardFocusHere, SetKeyboardFocusHere)                                                                      \
    X(SetDefaultKeyboardFocus, SetDefaultKeyboardFocus)                                                                \
    X(IsMouseClicked, IsMouseClicked)                                                                                  \
    X(IsMouseDown, IsMouseDown)                                                                                        \
    X(IsMouseDoubleClicked, IsMouseDoubleClicked)                                                                      \
    X(IsMouseReleased, IsMouseReleased)                                                                                \
    X(GetMousePos, GetMousePos)                                                                                        \
    X(GetMouseDragDelta, GetMouseDragDelta)                                                                            \
    X(ResetMouseDragDelta, ResetMouseDragDelta)                                                                        \
    X(SetMouseCursorScale, SetMouseCursorScale)                                                                        \
    X(PushStyleColor, PushStyleColor)                                                                                  \
    X(PopStyleColor, PopStyleColor)                                                                                    \
    X(PushStyleVar, PushStyleVar)                                                                                      \
    X(PushStyleVar_2, PushStyleVar_2)                                                                                  \
    X(PopStyleVar, PopStyleVar)                                                                                        \
    X(GetStyleColorName, GetStyleColorName)                                                                            \
    X(PushID, PushID)                                                                                                  \
    X(PopID, PopID)                                                                                                    \
    X(GetID, GetID)                                                                                                    \
    X(PushClipRect, PushClipRect)                                                                                      \
    X(PopClipRect, PopClipRect)                                                                                        \
    X(ListBox, ListBox)                                                                                                \
    X(PlotLines, PlotLines)                                                                                            \
    X(InputTextWithHint, InputTextWithHint)                                                                            \
    X(InputTextMultiline, InputTextMultiline)                                                                          \
    X(AtlasImage, AtlasImage)                                                                                          \
    X(RawImage, RawImage)                                                                                              \
    X(Image, Image)                                                                                                    \
    X(ImageButton, ImageButton)                                                                                        \
    X(DrawImage, DrawImage)                                                                                            \
    X(DrawImageRounded, DrawImageRounded)                                                                              \
    X(BeginCustom, BeginCustom)                                                                                        \
    X(EndCustom, EndCustom)                                                                                            \
    X(GetCustomMousePos, GetCustomMousePos)                                                                            \
    X(CustomLine, CustomLine)                                                                                          \
    X(CustomCircle, CustomCircle)                                                                                      \
    X(CustomCircleFill, CustomCircleFill)                                                                              \
    X(PushDrawClipRect, PushDrawClipRect)                                                                              \
    X(PopDrawClipRect, PopDrawClipRect)                                                                                \
    X(DrawLine, DrawLine)                                                                                              \
    X(DrawRect, DrawRect)                                                                                              \
    X(DrawRectFilled, DrawRectFilled)                                                                                  \
    X(DrawRectFilledMultiColor, DrawRectFilledMultiColor)                                                              \
    X(DrawQuad, DrawQuad)                                                                                              \
    X(DrawQuadFilled, DrawQuadFilled)                                                                                  \
    X(DrawTriangle, DrawTriangle)                                                                                      \
    X(DrawTriangleFilled, DrawTriangleFilled)                                                                          \
    X(DrawCircle, DrawCircle)                                                                                          \
    X(DrawCircleFilled, DrawCircleFilled)                                                                              \
    X(DrawNgon, DrawNgon)                                                                                              \
    X(DrawNgonFilled, DrawNgonFilled)                                                                                  \
    X(DrawText, DrawText)                                                                                              \
    X(DrawPolyline, DrawPolyline)                                                                                      \
    X(DrawConvexPolyFilled, DrawConvexPolyFilled)                                                                      \
    X(DrawBezierCurve, DrawBezierCurve)                                                                                \
    X(PathClear, PathClear)                                                                                            \
    X(PathLineTo, PathLineTo)                                                                                          \
    X(PathLineToMergeDuplicate, PathLineToMergeDuplicate)                                                              \
    X(PathFillConvex, PathFillConvex)                                                                                  \
    X(PathStroke, PathStroke)                                                                                          \
    X(PathArcTo, PathArcTo)                                                                                            \
    X(PathArcToFast, PathArcToFast)                                                                                    \
    X(PathBezierCurveTo, PathBezierCurveTo)                                                                            \
    X(PathRect, PathRect)                                                                                              \
    X(PathRect, PathRect)                                                                                              \
    X(Combo, Combo)                                                                                                    \
    X(ColorSelector, ColorSelector)                                                                                    \
    X(CurveEditor, CurveEditor)                                                                                        \
    X(TimelineEditor, TimelineEditor)

// One object serves all script calls, so its buffers and scope tracker are shared between them. To
// add a method, declare it here, define it, and give it a row in RAW_IMGUI_METHODS; without the
// row scripts cannot see it. The Lua name and the member name are separate columns, so one member
// can serve two names.
class ImguiLuaProxy
{
public:
    // Declared without a size, so sizeof works only after the definition in the source file.
    static const char sClassName[];
    // Ends with a row of null pointers, which is how a reader of the table finds its end.
    static const Lunar<ImguiLuaProxy>::RegType sMethods[];

    // Stores the game pointer and registers this object for the end-of-frame hook, so the object
    // must stay at its address for as long as the hook is set.
    explicit ImguiLuaProxy(cGame* game);
    // Clears the hook but does not delete the game, which this object does not own.
    ~ImguiLuaProxy();
    // A copy would share no hook with the original, and its destructor would still try to clear
    // one; the frame-end hook also knows the object by its address. Copying and assigning are
    // therefore ruled out.
    ImguiLuaProxy(const ImguiLuaProxy&) = delete;
    ImguiLuaProxy& operator=(const ImguiLuaProxy&) = delete;
    // May return null, so test the result before using it.
    cGame* GetGame() const { return mGame; }

    // Pushes one boolean that is always true; it tells a script nothing about whether a frame is
    // open.
    int IsImguiEnabled(lua_State* L);
    // Does nothing and returns no results, so a script may call it at any time.
    int ActivateImgui(lua_State* L);
    // Hands over to ImGui_RecoverFromScriptError and pushes nothing. It does not go through
    // mScopes itself.
    int EmergencyCleanUpStackForError(lua_State* L);
    // Arguments are name, open (true by default) and flags (0 by default). An empty name is an
    // argument error even outside a frame.
    int Begin(lua_State* L);
    // Due once for each Begin made inside a frame, also when Begin reported the window as not
    // visible. Without an open window scope it raises an error.
    int End(lua_State* L);
    // Arguments are a label, width, height, border and flags; all but the label are optional.
    // Pushes one boolean, false outside a frame.
    int BeginChild(lua_State* L);
    // Due after every BeginChild in a frame, whatever that returned.
    int EndChild(lua_State* L);
    // Applies to the next Begin, so it has to be called before it. The condition is read more
    // strictly here than in SetNextWindowSize: only a Lua integer counts, and any other value is
    // taken as 0 without an error.
    int SetNextWindowPos(lua_State* L);
    // Also applies to the next Begin. The condition is optional, and CheckCondition sees whatever
    // number was given.
    int SetNextWindowSize(lua_State* L);
    // Changes the background of the next window only, so it must be repeated each frame before
    // Begin.
    int SetNextWindowBgAlpha(lua_State* L);
    // Sets the size of the scrollable content of the next window, not of the window itself.
    int SetNextWindowContentSize(lua_State* L);
    // Acts on the next window, where SetWindowCollapsed acts on the one being filled. The two also
    // convert the condition differently: this one through OptTruncated, the other through
    // OptInteger.
    int SetNextWindowCollapsed(lua_State* L);
    // Acts on the current window, so it belongs between Begin and End.
    int SetWindowCollapsed(lua_State* L);
    // In ImGui this is true in the frame in which a window turns from hidden to shown, which makes
    // it the place for one-time set-up.
    int IsWindowAppearing(lua_State* L);
    // The optional flags go to ImGui unchanged; 0 asks about the current window alone.
    int IsWindowFocused(lua_State* L);
    // Asks about the current window; false outside a frame, which a script cannot tell from an
    // expanded window.
    int IsWindowCollapsed(lua_State* L);
    // Pushes two numbers, width and height, or 0 and 0 outside a frame. Code that divides by them
    // must allow for the zeros.
    int GetWindowSize(lua_State* L);
    // Pushes x and y of the current window in screen coordinates, or 0 and 0 outside a frame.
    int GetWindowPos(lua_State* L);
    // The space left from the cursor to the content edge, so the numbers shrink as items are
    // added.
    int GetContentRegionAvail(lua_State* L);
    // Call EndMainMenuBar only when this returned true. A second call while the bar is open raises
    // an error.
    int BeginMainMenuBar(lua_State* L);
    // Raises an error when no main menu bar is open, which includes the case where
    // BeginMainMenuBar returned false.
    int EndMainMenuBar(lua_State* L);
    // ImGui returns false for a window made without the menu bar flag. The nesting test looks at
    // the innermost scope and at ImGui's own window state, so a bar hidden behind another scope is
    // still noticed.
    int BeginMenuBar(lua_State* L);
    // Pairs only with a BeginMenuBar that returned true.
    int EndMenuBar(lua_State* L);
    // ImGui's running average in frames per second, or 0 without a context.
    int GetFramerate(lua_State* L);
    // Pushes width and height, or 0 and 0 without a context. It needs no open frame.
    int DisplaySize(lua_State* L);
    // Reads the scale without looking at the context or the frame.
    int GetDisplayScale(lua_State* L);
    // The value is clamped before it is stored, so GetDisplayScale may give back another number
    // than the script passed.
    int SetDisplayScale(lua_State* L);
    // Flips the present setting, so two calls cancel out. It returns nothing, and so does not tell
    // the script which state it reached.
    int ToggleInputPassthrough(lua_State* L);
    // True when ImGui wants the mouse for itself, so that the game should leave it alone; false
    // without a context.
    int WantCaptureMouse(lua_State* L);
    // The keyboard counterpart of WantCaptureMouse, also false without a context.
    int WantCaptureKeyboard(lua_State* L);
    // Narrower than WantCaptureKeyboard: in ImGui it is set when a text field wants typed
    // characters.
    int WantTextInput(lua_State* L);
    // Always pushes a string; an empty one stands for no context, no text, or an empty clipboard
    // alike.
    int GetClipboardText(lua_State* L);
    // The argument is checked first, so a wrong one raises an error even without a context, where
    // the call otherwise does nothing.
    int SetClipboardText(lua_State* L);
    // Pushes one boolean, true outside a frame. The script should stop calling once it gets false,
    // as the next call starts from true again.
    int ShowTestWindow(lua_State* L);
    int Separator(lua_State* L);
    int Spacing(lua_State* L);
    int NewLine(lua_State* L);
    int Bullet(lua_State* L);
    int AlignTextToFramePadding(lua_State* L);
    int SeparatorText(lua_State* L);
    // In ImGui this moves the cursor back beside the previous item, so it goes between two items,
    // not before the first.
    int SameLine(lua_State* L);
    // ImGui shifts the left edge by a width, and 0 stands for the style's indent spacing. The
    // shift stays until it is taken back.
    int Indent(lua_State* L);
    // Takes back a shift only when given the same width as the Indent: 20 in and 15 out leaves the
    // items 5 to the right.
    int Unindent(lua_State* L);
    // ImGui reserves the space and moves the cursor on, but the area takes no clicks.
    int Dummy(lua_State* L);
    // ImGui treats all items up to EndGroup as one, so a SameLine or an item query after EndGroup
    // refers to the whole group.
    int BeginGroup(lua_State* L);
    int EndGroup(lua_State* L);
    // In ImGui a positive width is in pixels, and a negative one is measured back from the right
    // edge: -100 ends the item 100 pixels before it. It holds until PopItemWidth.
    int PushItemWidth(lua_State* L);
    int PopItemWidth(lua_State* L);
    // Affects one item only and needs no pop, unlike PushItemWidth.
    int SetNextItemWidth(lua_State* L);
    // Serves two Lua names, GetItemWidth and CalcItemWidth, so a change here reaches scripts that
    // use either. ImGui's figure is the width the next item would get, not the width of the last
    // one drawn.
    int CalcItemWidth(lua_State* L);
    // ImGui reads 0 as wrapping at the edge of the window's content, a positive value as an x
    // position in the window, and a negative one as no wrapping.
    int PushTextWrapPos(lua_State* L);
    int PopTextWrapPos(lua_State* L);
    // ImGui's cursor is the place where the next item goes, not the mouse. This position is
    // relative to the window.
    int GetCursorPos(lua_State* L);
    int GetCursorStartPos(lua_State* L);
    // The same place in screen coordinates, which are the ones ImGui's draw lists work in; mixing
    // the two kinds puts drawings off by the window's position and scroll.
    int GetCursorScreenPos(lua_State* L);
    int GetCursorPosX(lua_State* L);
    int GetCursorPosY(lua_State* L);
    // Takes window-relative coordinates, the kind that GetCursorPos gives, while
    // SetCursorScreenPos takes screen coordinates.
    int SetCursorPos(lua_State* L);
    int SetCursorScreenPos(lua_State* L);
    int SetCursorPosX(lua_State* L);
    int SetCursorPosY(lua_State* L);
    // ImGui adds the font size, twice the vertical frame padding and the vertical item spacing:
    // 13, 3 and 4 give 13 + 6 + 4 = 23, the distance between two rows of framed widgets.
    int GetFrameHeightWithSpacing(lua_State* L);
    int GetFontSize(lua_State* L);
    int CalcTextSize(lua_State* L);
    // ImGui scrolls so that the present cursor position comes into view; a ratio of 0 puts it at
    // the top, 0.5 in the middle and 1 at the bottom.
    int SetScrollHereY(lua_State* L);
    int Text(lua_State* L);
    int TextColored(lua_State* L);
    int TextWrapped(lua_State* L);
    int BulletText(lua_State* L);
    int Value(lua_State* L);
    // Registered under this very name, suffix included, because a Lua table key can hold only one
    // function. RadioButton_3 and PushStyleVar_2 are reached in the same way.
    int Value_3(lua_State* L);
    int ValueColor(lua_State* L);
    // In ImGui a later SetTooltip in the same frame replaces the text of an earlier one.
    int SetTooltip(lua_State* L);
    int BeginTooltip(lua_State* L);
    int EndTooltip(lua_State* L);
    int Button(lua_State* L);
    int SmallButton(lua_State* L);
    // ImGui refuses a width or height of 0 here, since the button has no label to take a size
    // from.
    int InvisibleButton(lua_State* L);
    int ColorButton(lua_State* L);
    int Checkbox(lua_State* L);
    // In ImGui the box is ticked when all bits of the mask are set. With flags 5 and mask 4, 5 & 4
    // is 4, so it is ticked, and a click clears that bit and leaves 1.
    int CheckboxFlags(lua_State* L);
    int RadioButton(lua_State* L);
    int RadioButton_3(lua_State* L);
    int Selectable(lua_State* L);
    // ImGui takes the progress as a fraction, so a half-full bar is 0.5 and not 50.
    int ProgressBar(lua_State* L);
    int DragCheckbox(lua_State* L);
    // ImGui's drag widgets change the value by mouse distance times a speed, so they can work
    // without limits, which a slider cannot.
    int DragFloat(lua_State* L);
    int DragFloat2(lua_State* L);
    int DragFloat3(lua_State* L);
    int DragInt(lua_State* L);
    // The limits bind the dragging; a value typed in after Ctrl+click may go past them unless
    // ImGui's clamping flag is set.
    int SliderFloat(lua_State* L);
    int SliderInt(lua_State* L);
    // ImGui's vertical sliders need an explicit size, which the horizontal ones take from the item
    // width.
    int VSliderFloat(lua_State* L);
    int VSliderInt(lua_State* L);
    int InputFloat(lua_State* L);
    int InputFloat2(lua_State* L);
    int InputFloat3(lua_State* L);
    int InputInt(lua_State* L);
    // ImGui holds colour components as floats from 0 to 1, so a byte of 255 corresponds to 1.0.
    int ColorEdit3(lua_State* L);
    int ColorPicker3(lua_State* L);
    int ColorEdit4(lua_State* L);
    int ColorPicker4(lua_State* L);
    // ImGui packs the four components into one 32-bit number and multiplies the style's alpha into
    // it, so the result depends on the style in force at the call.
    int GetColorU32(lua_State* L);
    // ImGui pushes nothing on its tree stack for a header, so no TreePop belongs to it, even when
    // it returns true.
    int CollapsingHeader(lua_State* L);
    // ImGui wants a TreePop only when the node is open, that is, after a true result.
    int TreeNode(lua_State* L);
    int TreePop(lua_State* L);
    // ImGui applies this to the next tree node or header, so it has to come directly before that
    // item.
    int SetNextItemOpen(lua_State* L);
    // EndTabBar is due only after a true result, and the tab items go between the two.
    int BeginTabBar(lua_State* L);
    int EndTabBar(lua_State* L);
    // True for the selected tab, whose contents are then drawn; EndTabItem is due only in that
    // case.
    int BeginTabItem(lua_State* L);
    int EndTabItem(lua_State* L);
    // ImGui's older column layout, which has no end call: setting the count back to 1 ends it.
    int Columns(lua_State* L);
    // In ImGui this goes on to the next column, and from the last one back to the first on a new
    // line.
    int NextColumn(lua_State* L);
    int GetColumnWidth(lua_State* L);
    int SetColumnWidth(lua_State* L);
    int SetColumnOffset(lua_State* L);
    // EndTable is due only after a true result; ImGui returns false when the table is clipped or
    // cannot be shown.
    int BeginTable(lua_State* L);
    int EndTable(lua_State* L);
    int TableNextRow(lua_State* L);
    // Moves to the next column and, after the last one, to the first of a new row, so a table can
    // be filled without TableNextRow. ImGui returns whether the column is visible.
    int TableNextColumn(lua_State* L);
    int TableSetColumnIndex(lua_State* L);
    // ImGui accepts column set-up only before the first row, so these calls come straight after
    // BeginTable.
    int TableSetupColumn(lua_State* L);
    // Bound by the same rule as TableSetupColumn: ImGui must know the frozen columns and rows
    // before the first row.
    int TableSetupScrollFreeze(lua_State* L);
    // ImGui fills this row with the names given to TableSetupColumn, so the set-up has to come
    // first.
    int TableHeadersRow(lua_State* L);
    int TableHeader(lua_State* L);
    int TableGetColumnCount(lua_State* L);
    int TableGetColumnIndex(lua_State* L);
    int TableGetRowIndex(lua_State* L);
    int TableGetColumnName(lua_State* L);
    int TableGetColumnFlags(lua_State* L);
    int TableSetColumnEnabled(lua_State* L);
    int TableSetBgColor(lua_State* L);
    // Only marks the popup as open; BeginPopup has to be called in each frame to draw it. ImGui
    // hashes the name with the current ID stack, so both calls must be made at the same PushID
    // depth.
    int OpenPopup(lua_State* L);
    // Returns false while the popup is closed, and EndPopup is due only after true.
    int BeginPopup(lua_State* L);
    // ImGui blocks input to the windows behind a modal popup while it is open. As with BeginPopup,
    // EndPopup follows only a true result.
    int BeginPopupModal(lua_State* L);
    // In ImGui this belongs to the last item and joins opening with beginning, so no OpenPopup is
    // needed.
    int BeginPopupContextItem(lua_State* L);
    int IsPopupOpen(lua_State* L);
    int EndPopup(lua_State* L);
    // Acts on the popup being filled, so it belongs between its begin and end calls; EndPopup is
    // still due afterwards.
    int CloseCurrentPopup(lua_State* L);
    // EndMenu is due only after true, which ImGui returns while the menu is open.
    int BeginMenu(lua_State* L);
    int MenuItem(lua_State* L);
    int EndMenu(lua_State* L);
    // ImGui nests these blocks, and an inner one cannot enable what an outer one disabled.
    // EndDisabled is due in any case, even when the block was begun with false.
    int BeginDisabled(lua_State* L);
    int EndDisabled(lua_State* L);
    // The item queries of ImGui refer to the last item added, so they must follow it directly.
    // IsAnyItemActive is the exception and looks at all items.
    int IsItemActive(lua_State* L);
    int IsAnyItemActive(lua_State* L);
    int IsItemClicked(lua_State* L);
    int IsItemHovered(lua_State* L);
    // Goes before the item, while SetItemDefaultFocus goes after it.
    int SetNextItemAllowOverlap(lua_State* L);
    int SetItemDefaultFocus(lua_State* L);
    // ImGui gives the focus to the next item, so the call goes before the widget that is to
    // receive it.
    int SetKeyboardFocusHere(lua_State* L);
    int SetDefaultKeyboardFocus(lua_State* L);
    // True only in the frame in which the button goes down, while IsMouseDown stays true for as
    // long as it is held.
    int IsMouseClicked(lua_State* L);
    int IsMouseDown(lua_State* L);
    int IsMouseDoubleClicked(lua_State* L);
    int IsMouseReleased(lua_State* L);
    int GetMousePos(lua_State* L);
    // ImGui reports zero until the mouse has moved past a threshold, so a slightly shaky click
    // does not count as a drag.
    int GetMouseDragDelta(lua_State* L);
    // Sets the starting point of the drag to the present position. Called after each
    // GetMouseDragDelta, it makes the deltas steps instead of totals.
    int ResetMouseDragDelta(lua_State* L);
    int SetMouseCursorScale(lua_State* L);
    // The colour holds for all items until its PopStyleColor, and ImGui restores the former value
    // then.
    int PushStyleColor(lua_State* L);
    int PopStyleColor(lua_State* L);
    // Each ImGui style variable is either one float or a pair, and ImGui refuses a push of the
    // wrong kind.
    int PushStyleVar(lua_State* L);
    int PushStyleVar_2(lua_State* L);
    int PopStyleVar(lua_State* L);
    int GetStyleColorName(lua_State* L);
    // ImGui mixes the pushed value into the hash of the labels that follow, so equal labels in a
    // loop stay separate widgets, as long as each turn pushes its own value.
    int PushID(lua_State* L);
    int PopID(lua_State* L);
    // The result depends on the ID stack, so the same text gives another number under another
    // PushID.
    int GetID(lua_State* L);
    // ImGui's window clip rectangle limits mouse hits as well as drawing, and holds until
    // PopClipRect.
    int PushClipRect(lua_State* L);
    int PopClipRect(lua_State* L);
    int ListBox(lua_State* L);
    int PlotLines(lua_State* L);
    int InputTextWithHint(lua_State* L);
    int InputTextMultiline(lua_State* L);
    int AtlasImage(lua_State* L);
    int RawImage(lua_State* L);
    int Image(lua_State* L);
    int ImageButton(lua_State* L);
    int DrawImage(lua_State* L);
    int DrawImageRounded(lua_State* L);
    int BeginCustom(lua_State* L);
    int EndCustom(lua_State* L);
    int GetCustomMousePos(lua_State* L);
    int CustomLine(lua_State* L);
    int CustomCircle(lua_State* L);
    int CustomCircleFill(lua_State* L);
    int PushDrawClipRect(lua_State* L);
    int PopDrawClipRect(lua_State* L);
    int DrawLine(lua_State* L);
    int DrawRect(lua_State* L);
    int DrawRectFilled(lua_State* L);
    int DrawRectFilledMultiColor(lua_State* L);
    int DrawQuad(lua_State* L);
    int DrawQuadFilled(lua_State* L);
    int DrawTriangle(lua_State* L);
    int DrawTriangleFilled(lua_State* L);
    // In ImGui 0 segments lets the library choose the number from the radius, while an n-gon takes
    // the count as its real number of corners.
    int DrawCircle(lua_State* L);
    int DrawCircleFilled(lua_State* L);
    int DrawNgon(lua_State* L);
    int DrawNgonFilled(lua_State* L);
    int DrawText(lua_State* L);
    int DrawPolyline(lua_State* L);
    // ImGui's convex fill gives wrong shapes for outlines that bend inwards; those have to be
    // split into convex pieces.
    int DrawConvexPolyFilled(lua_State* L);
    int DrawBezierCurve(lua_State* L);
    // ImGui keeps the path as a list of points in the draw list. The Path calls add to it, and
    // PathStroke or PathFillConvex draws it and empties it, so an outline and a fill need the
    // points given twice.
    int PathClear(lua_State* L);
    int PathLineTo(lua_State* L);
    // Leaves out a point equal to the last one: after (1, 1), another (1, 1) adds nothing, which
    // avoids a line piece of no length.
    int PathLineToMergeDuplicate(lua_State* L);
    int PathFillConvex(lua_State* L);
    int PathStroke(lua_State* L);
    // ImGui measures these angles in radians, with 0 to the right and growing clockwise, as y
    // points down.
    int PathArcTo(lua_State* L);
    // Counts in twelfths of a circle instead of radians: 0 is right, 3 is down and 6 is left, so 0
    // to 3 is a quarter.
    int PathArcToFast(lua_State* L);
    int PathBezierCurveTo(lua_State* L);
    int PathRect(lua_State* L);
    // ImGui's Combo and ListBox count items from 0, while Lua lists count from 1, so an index has
    // to be read with that in mind.
    int Combo(lua_State* L);
    int ColorSelector(lua_State* L);
    int CurveEditor(lua_State* L);
    int TimelineEditor(lua_State* L);

    // Whether an ImGui frame is open for the scripts, and no input-text callback is running (RawImgui is not for
    // callbacks: it raises a Lua error there, which the callback's protected call reports).
    bool InFrame(lua_State* L);

private:
    // Raises "<method>: no <scope> open" when the scope is not open; else closes it through the tracker.
    void CloseScope(lua_State* L, ImguiScope scope, const char* method);
    // Packs the strings of the list at the index into the string buffer; the pointers stay valid until the next
    // packing.
    const std::vector<const char*>& PackStrings(lua_State* L, int index, bool listsAreTables);
    // A string list argument: elements 1, 2, ... up to the first nil, each in its text form (a type error for a
    // non-table), packed as PackStrings does.
    const std::vector<const char*>& PackStringList(lua_State* L, int index);

    // Set once in the constructor, never deleted here, and possibly null.
    cGame* mGame;
    // Holds the texts one after another, each closed by a zero. As a member it outlives the call,
    // and a Lua error that leaves a method by a long jump cannot leak it.
    std::vector<char> mStringBuffer;
    // Start of each text in mStringBuffer. Offsets stay right when the buffer grows and moves,
    // which pointers would not.
    std::vector<size_t> mStringOffsets;
    // Points into mStringBuffer, so any change to that buffer makes these pointers stale.
    // PackStrings clears all three together.
    std::vector<const char*> mStrings;
    // The four canvas numbers start at 0, so a read before the first write finds a defined value.
    float mCanvasX = 0.0f;
    float mCanvasY = 0.0f;
    float mCanvasWidth = 0.0f;
    float mCanvasHeight = 0.0f;
    // Shared by the begin and end methods and by the frame-end hook. A begin method must call Open
    // only after the ImGui call that really opened the scope, or a later close would be one too
    // many.
    ImguiScopeTracker mScopes;
    // While this is true InFrame raises a Lua error. The methods that skip InFrame, such as
    // GetFramerate, go on working.
    bool mInCallback = false;
    // This buffer and the two float lists below live in the object, so their storage can be used
    // again from call to call, and their contents hold only until the next use.
    std::vector<char> mTextBuffer;
    std::vector<float> mPlotValues;
    std::vector<float> mPoints;

    // Gives this struct access to the private members, mInCallback among them.
    friend struct ImguiCallbackScope;
};

// The game may be null (a simulation without a game): the atlas methods then give no results.
void RegisterRawImguiLua(lua_State* L, cGame* game);
