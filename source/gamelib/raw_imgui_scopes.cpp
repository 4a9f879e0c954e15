/*
 * Keeps a frame-by-frame mirror of the ImGui scopes and pushes that are open, so that an
 * unbalanced call can be refused or repaired before ImGui meets it. Open and Pushed add to the
 * innermost level of mLevels, and Pop only counts down, leaving the ImGui call to its caller.
 * Close and CloseAll do call ImGui: for each level they undo the leftover pushes, end the scope
 * and then drop the level. The methods that change the record call Sync first, which starts a new
 * record when the frame number has changed.
 */
#include "gamelib/raw_imgui_scopes.h"

#include "util/logger.h"
#include "zarn/imgui/imgui_compat.h"

namespace
{

void ScopeWarning(const char* what, const char* scope)
{
    LogPrintf(LogLevel_Warning, LogChannel_General, "[RawImgui] %s left open; closed with its %s", what, scope);
}

// The style colours and variables pushed in the current window since its Begin: ImGui's end of the window
// refuses them. Those pushed before the window and popped in it are allowed.
void PopWindowStyleLeftovers(const char* scope)
{
    ImGuiContext& g = *GImGui;
    if (g.CurrentWindowStack.Size == 0)
        return;
    // These sizes were recorded by ImGui at the window's Begin, so only the excess is popped: with
    // 5 colours on the stack now and 3 at Begin, 2 go.
    const ImGuiStackSizes& sizes = g.CurrentWindowStack.back().StackSizesOnBegin;
    if (g.ColorStack.Size > sizes.SizeOfColorStack)
    {
        ScopeWarning("PushStyleColor", scope);
        ImGui::PopStyleColor(g.ColorStack.Size - sizes.SizeOfColorStack);
    }
    if (g.StyleVarStack.Size > sizes.SizeOfStyleVarStack)
    {
        ScopeWarning("PushStyleVar", scope);
        ImGui::PopStyleVar(g.StyleVarStack.Size - sizes.SizeOfStyleVarStack);
    }
}

// ImGui ends a table where its last row ended and stops the program when the cursor is elsewhere: a script that
// moved it outside any row (SetCursorPos before the first row) has it put back there.
void EndTableWhereItsRowsEnd()
{
    ImGuiTable* table = ImGui::GetCurrentTable();
    if (table != nullptr && !table->IsInsideRow)
        table->InnerWindow->DC.CursorPos.y = table->RowPosY2;
    ImGui::EndTable();
}

// Makes the ImGui end call for one scope. Style leftovers go first, while the window they are
// measured against is still the current one.
void EndScope(ImguiScope scope)
{
    switch (scope)
    {
    case ImguiScope::Window:
    case ImguiScope::Popup:
    case ImguiScope::Menu:
    case ImguiScope::Tooltip:
    case ImguiScope::Child:
        PopWindowStyleLeftovers(ImguiScopeTracker::Name(scope));
        if (scope == ImguiScope::Window)
            ImGui::End();
        else if (scope == ImguiScope::Popup)
            ImGui::EndPopup();
        else if (scope == ImguiScope::Menu)
            ImGui::EndMenu();
        else if (scope == ImguiScope::Tooltip)
            ImGui::EndTooltip();
        else
            ImGui::EndChild();
        break;
    case ImguiScope::MenuBar:
        ImGui::EndMenuBar();
        break;
    // The main menu bar is a window of its own in ImGui, so it gets the style check; a plain menu
    // bar lies inside its window and does not.
    case ImguiScope::MainMenuBar:
        PopWindowStyleLeftovers(ImguiScopeTracker::Name(scope));
        ImGui::EndMainMenuBar();
        break;
    case ImguiScope::TabBar:
        ImGui::EndTabBar();
        break;
    case ImguiScope::TabItem:
        ImGui::EndTabItem();
        break;
    case ImguiScope::Tree:
        ImGui::TreePop();
        break;
    case ImguiScope::Table:
        // A table that scrolls is a child window of its own, which its end closes.
        if (ImGuiTable* table = ImGui::GetCurrentTable(); table != nullptr && table->InnerWindow != table->OuterWindow)
            PopWindowStyleLeftovers(ImguiScopeTracker::Name(scope));
        EndTableWhereItsRowsEnd();
        break;
    case ImguiScope::Group:
        ImGui::EndGroup();
        break;
    case ImguiScope::Disabled:
        ImGui::EndDisabled();
        break;
    }
}

void UndoPush(ImguiPush push)
{
    switch (push)
    {
    case ImguiPush::Id:
        ImGui::PopID();
        break;
    case ImguiPush::ItemWidth:
        ImGui::PopItemWidth();
        break;
    case ImguiPush::TextWrapPos:
        ImGui::PopTextWrapPos();
        break;
    case ImguiPush::ClipRect:
        ImGui::PopClipRect();
        break;
    // This acts on the current window's draw list, so it has to run before that window is ended.
    case ImguiPush::WindowDrawClipRect:
        ImGui::GetWindowDrawList()->PopClipRect();
        break;
    // Going back to one column ends the old-style columns; there is no stack to pop.
    case ImguiPush::Columns:
        ImGui::Columns(1);
        break;
    case ImguiPush::Count:
        break;
    }
}

const char* PushName(ImguiPush push)
{
    switch (push)
    {
    case ImguiPush::Id:
        return "PushID";
    case ImguiPush::ItemWidth:
        return "PushItemWidth";
    case ImguiPush::TextWrapPos:
        return "PushTextWrapPos";
    case ImguiPush::ClipRect:
        return "PushClipRect";
    case ImguiPush::Columns:
        return "Columns";
    // Covers WindowDrawClipRect; Count does not get here, since PopLeftovers stops before it.
    default:
        return "PushDrawClipRect";
    }
}

} // namespace

const char* ImguiScopeTracker::Name(ImguiScope scope)
{
    switch (scope)
    {
    case ImguiScope::Window:
        return "Begin";
    case ImguiScope::Child:
        return "BeginChild";
    case ImguiScope::Tooltip:
        return "BeginTooltip";
    case ImguiScope::Popup:
        return "BeginPopup";
    case ImguiScope::Menu:
        return "BeginMenu";
    case ImguiScope::MenuBar:
        return "BeginMenuBar";
    case ImguiScope::MainMenuBar:
        return "BeginMainMenuBar";
    case ImguiScope::TabBar:
        return "BeginTabBar";
    case ImguiScope::TabItem:
        return "BeginTabItem";
    case ImguiScope::Tree:
        return "TreeNode";
    case ImguiScope::Table:
        return "BeginTable";
    case ImguiScope::Group:
        return "BeginGroup";
    case ImguiScope::Disabled:
        return "BeginDisabled";
    }
    return "?";
}

// Without an ImGui context the frame number is -1, which equals the initial mFrame; the test for
// empty levels still makes the first call create level 0, which the other methods index without
// checking.
void ImguiScopeTracker::Sync()
{
    const int frame = ImGui::GetCurrentContext() != nullptr ? ImGui::GetFrameCount() : -1;
    if (frame == mFrame && !mLevels.empty())
        return;
    mFrame = frame;
    // The old levels are dropped without any ImGui end call, so scopes that still need ending must
    // go through CloseAll before the frame number changes.
    mLevels.assign(1, Level());
    mFrameClips[0] = mFrameClips[1] = 0;
}

void ImguiScopeTracker::Open(ImguiScope scope)
{
    // Syncing after the push instead would throw the new level away on the first call of a frame.
    Sync();
    Level level;
    level.scope = scope;
    mLevels.push_back(level);
}

bool ImguiScopeTracker::IsOpen(ImguiScope scope) const
{
    // Starts at 1 because level 0, the frame, carries the default scope Window and would otherwise
    // count as an open window.
    for (size_t i = 1; i < mLevels.size(); ++i)
        if (mLevels[i].scope == scope)
            return true;
    return false;
}

bool ImguiScopeTracker::IsInnermost(ImguiScope scope) const
{
    return mLevels.size() > 1 && mLevels.back().scope == scope;
}

bool ImguiScopeTracker::IsOpenInside(ImguiScope scope, ImguiScope outer) const
{
    // The test compares before it decrements, so 3 levels are visited as 2, then 1, and the
    // frame's level is left out. The walk stops at the innermost outer scope; when none is open,
    // it covers every open scope.
    for (size_t i = mLevels.size(); i-- > 1 && mLevels[i].scope != outer;)
        if (mLevels[i].scope == scope)
            return true;
    return false;
}

// Only a count per kind is kept, so leftovers are undone kind by kind in enum order, not in
// reverse order of pushing. Three IDs left open give one warning and three PopID calls.
void ImguiScopeTracker::PopLeftovers(Level& level, bool warn)
{
    for (size_t kind = 0; kind < size_t(ImguiPush::Count); ++kind)
    {
        if (level.pushes[kind] != 0 && warn)
            ScopeWarning(PushName(ImguiPush(kind)), Name(level.scope));
        for (; level.pushes[kind] != 0; --level.pushes[kind])
            UndoPush(ImguiPush(kind));
    }
}

// Needs a level above the frame's, which both callers make sure of. Pushes are undone before
// EndScope because they belong to the scope being ended, and the level is removed last because the
// reference to it is used until then.
void ImguiScopeTracker::CloseInnermost(const char* closer)
{
    Level& level = mLevels.back();
    PopLeftovers(level, closer != nullptr);
    if (closer != nullptr && closer[0] != '\0')
        ScopeWarning(Name(level.scope), closer);
    EndScope(level.scope);
    mLevels.pop_back();
}

bool ImguiScopeTracker::Close(ImguiScope scope)
{
    Sync();
    // This check also guarantees that the loop below stops before it reaches the frame's level.
    // With Window, Group and Tree open, closing Window ends Tree, then Group, each with a warning,
    // then Window.
    if (!IsOpen(scope))
        return false;
    while (mLevels.back().scope != scope)
        CloseInnermost("enclosing end");
    CloseInnermost("");
    return true;
}

void ImguiScopeTracker::CloseAll(bool warn)
{
    Sync();
    // The frame's own level stays, because it has no ImGui end call.
    while (mLevels.size() > 1)
        CloseInnermost(warn ? "frame's end" : nullptr);
}

void ImguiScopeTracker::Pushed(ImguiPush push)
{
    Sync();
    // With no scope open, the push is counted on the frame's level.
    ++mLevels.back().pushes[size_t(push)];
}

bool ImguiScopeTracker::Pop(ImguiPush push)
{
    Sync();
    // Only the innermost level is asked, so a push made outside a scope cannot be popped from
    // inside it.
    uint32_t& count = mLevels.back().pushes[size_t(push)];
    if (count == 0)
        return false;
    --count;
    return true;
}

void ImguiScopeTracker::MarkPushed(ImguiPush push, bool on)
{
    Sync();
    // Sets the count instead of raising it, so switching on twice still leaves a single undo.
    mLevels.back().pushes[size_t(push)] = on ? 1 : 0;
}

bool ImguiScopeTracker::HasPushed(ImguiPush push) const
{
    return !mLevels.empty() && mLevels.back().pushes[size_t(push)] != 0;
}

void ImguiScopeTracker::PushedFrameClip(int list)
{
    Sync();
    // List 2 uses counter 0 and any other value, such as 3, uses counter 1.
    ++mFrameClips[list == 2 ? 0 : 1];
}

bool ImguiScopeTracker::PopFrameClip(int list)
{
    Sync();
    // The same mapping as in PushedFrameClip, so a pop on one list cannot use up a push made on
    // the other.
    uint32_t& count = mFrameClips[list == 2 ? 0 : 1];
    if (count == 0)
        return false;
    --count;
    return true;
}
