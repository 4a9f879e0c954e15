/*
 * Draws a timeline as rows of bars under a frame ruler and edits it with the mouse, one complete
 * pass per call. TimelineSequencer reads the rows through TimelineSource, writes bar ends through
 * the pointers that GetEntry hands out, and writes scroll, selection and current frame through the
 * caller's pointers. Gestures last longer than a call, so their progress and the zoom live in the
 * shared sSequencer. LuaSequence keeps the entries and notes add and remove requests in its fields
 * without changing the length of its vector.
 */
#include "game/imgui/imgui_luasequencer.h"

#include "game/imgui/combo_with_filter.h"
#include "util/float_utils.h"
#include "util/logger.h"
#include "zarn/imgui/imgui_compat.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

namespace
{

constexpr float kRowHeight = 20.0f;
constexpr float kLegendWidth = 200.0f;
constexpr float kScrollBarHeight = 14.0f;
constexpr float kGripWidth = 14.0f;
// Lower bound for the thumb width a grip drag asks for. It keeps the zoom ratio positive when the
// mouse moves further than the thumb is wide.
constexpr float kMinThumbWidth = 44.0f;

// Shared by every sequencer of the process: one drag, pan or resize at a time.
struct SequencerState
{
    // Pixels per frame. At 4.5, a bar of four frames is 18 pixels wide.
    float zoom = 4.5f;
    float zoomTarget = 4.5f;
    // Row of the bar being dragged, -1 when none. Other gestures and the row highlight test it
    // before they start.
    int32_t dragEntry = -1;
    // Mouse x up to which the drag has been applied to the bar. It advances by whole frames, not
    // to the mouse position.
    int32_t dragAnchorX = -1;
    // Bit mask: 1 moves the start, 2 moves the end, 3 moves both and so shifts the bar.
    int32_t dragPart = -1;
    bool cursorDragging = false;
    bool thumbDragging = false;
    bool panning = false;
    // Mouse position at the press, used by both the middle-button pan and the drag of the scroll
    // thumb.
    ImVec2 panAnchor;
    // The first frame at the press for a pan, but its negative for a thumb drag, which subtracts
    // it.
    int32_t panStartFrame = 0;
    bool resizingLeft = false;
    bool resizingRight = false;
};

SequencerState sSequencer;
// Target of the start and end pointers when the entry index is out of range, so that callers can
// dereference them without a check.
int32_t sNoFrame = 0;

// Sums of frames are made in 64 bits and narrowed here, so 2147483647 + 5 ends as 2147483647
// instead of wrapping.
int32_t Clamp32(int64_t value)
{
    return int32_t(std::clamp<int64_t>(value, INT_MIN, INT_MAX));
}

// The minimum edges belong to the rectangle and the maximum edges do not, so two rectangles that
// touch never both contain a point.
bool Inside(const ImVec2& point, const ImVec2& minimum, const ImVec2& maximum)
{
    return point.x >= minimum.x && point.y >= minimum.y && point.x < maximum.x && point.y < maximum.y;
}

struct RulerLayout
{
    ImVec2 origin;
    float width;
    int32_t firstUsed;
    float zoom;
};

// Each term becomes an integer on its own, which puts lines on whole pixels. With the origin at
// 100, zoom 4.5 and first frame 10, frame 14 lies at 100 + 63 + 200 - 45 = 318. The products are
// made in double because a float can't hold every large frame number.
float FrameX(const RulerLayout& ruler, int32_t frame)
{
    return float(SaturatingToInt32(ruler.origin.x) + SaturatingToInt32(double(frame) * ruler.zoom) + int32_t(kLegendWidth) -
                 SaturatingToInt32(double(ruler.firstUsed) * ruler.zoom));
}

// The frames from minimum to maximum by step, then the two ends again; only those that can be on screen.
template <typename Visit>
void ForEachRulerFrame(int32_t minimum, int32_t maximum, int32_t step, int32_t firstVisible, int32_t lastVisible,
                       Visit visit)
{
    int64_t start = minimum;
    // Starts one step before the first visible frame but stays on the grid counted from minimum.
    // With minimum 0, step 4 and first visible frame 10, 10 / 4 - 1 = 1 gives a start of 4. A
    // first visible frame of 3 gives -4, which the next line raises to 0.
    if (firstVisible > minimum)
        start = minimum + (int64_t(firstVisible - int64_t(minimum)) / step - 1) * step;
    start = std::max<int64_t>(start, minimum);
    // The 64-bit counter can step past a maximum near INT_MAX without overflow and so ends the
    // loop.
    for (int64_t i = start; i <= maximum && i <= int64_t(lastVisible) + step; i += step)
        visit(int32_t(i));
    // The maximum need not lie on the grid: 0 to 10 by 4 visits 0, 4, 8, then 0 and 10. The ends
    // come even when scrolled out of view, so the visitor must reject positions off the screen and
    // accept a frame twice.
    visit(minimum);
    visit(maximum);
}

} // namespace

// An index out of range and a null name both give an empty string, so the result can go straight
// to a %s.
const char* LuaSequence::GetCategoryName(int32_t category) const
{
    return category >= 0 && size_t(category) < m_CategoryNames.size() && m_CategoryNames[size_t(category)] != nullptr
               ? m_CategoryNames[size_t(category)]
               : "";
}

const char* LuaSequence::GetEntryLabel(int32_t entry) const
{
    // One buffer serves all calls: use or copy the text before asking for the next label. A long
    // name is cut to fit 63 characters in total.
    static char sLabel[64];
    const int32_t category = entry >= 0 && size_t(entry) < entries.size() ? entries[size_t(entry)].category : -1;
    std::snprintf(sLabel, sizeof(sLabel), "[%02d] %s", entry, GetCategoryName(category));
    return sLabel;
}

// The pointers lead into the entries vector and last only until it reallocates. The colour has its
// own range check, because rowColours may be shorter than entries; such rows get the default
// colour.
void LuaSequence::GetEntry(int32_t entry, int32_t** start, int32_t** end, int32_t* category, uint32_t* colour)
{
    const bool valid = entry >= 0 && size_t(entry) < entries.size();
    if (start != nullptr)
        *start = valid ? &entries[size_t(entry)].start : &sNoFrame;
    if (end != nullptr)
        *end = valid ? &entries[size_t(entry)].end : &sNoFrame;
    if (category != nullptr)
        *category = valid ? entries[size_t(entry)].category : -1;
    if (colour != nullptr)
        *colour = entry >= 0 && size_t(entry) < rowColours.size() ? rowColours[size_t(entry)] : 0xFFAA8080u;
}

void LuaSequence::RemoveEntry(int32_t entry)
{
    if (entry < 0 || size_t(entry) >= entries.size())
        return;
    // Marks the entry with an end of -1 instead of erasing it, so the count and the indexes of the
    // other entries hold for the rest of the frame.
    entries[size_t(entry)].end = -1;
    edited = true;
}

void LuaSequence::DuplicateEntry(int32_t entry)
{
    // Asks for a new entry of the same category through the field that RequestAdd uses, so the
    // later of two requests wins. Start and end are not passed on.
    if (entry >= 0 && size_t(entry) < entries.size())
        requestedAddCategory = entries[size_t(entry)].category;
}

int32_t LuaSequence::FirstEntryOfCategory(int32_t kind) const
{
    if (kind < 0 || size_t(kind) > m_CategoryNames.size())
    {
        // After the report the caller gets the same -1 as for a category without entries.
        ReportAssertFailure("0 <= kind && kind <= m_CategoryNames.size()", __LINE__, __FILE__);
        return -1;
    }
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].category == kind)
            return int32_t(i);
    return -1;
}

// With categories 2, 5, 2, 2, entry 3 gives 2, as entries 0 and 2 come before it. An index out of
// range gives 0.
int32_t LuaSequence::IndexWithinCategory(int32_t entry) const
{
    if (entry < 0 || size_t(entry) >= entries.size())
        return 0;
    int32_t count = 0;
    for (int32_t i = 0; i < entry; ++i)
        count += entries[size_t(i)].category == entries[size_t(entry)].category ? 1 : 0;
    return count;
}

// Tests the mouse by hand instead of making an ImGui item, so it takes no layout space and needs
// no id. A click counts when both the press and the release fall inside the button, so a drag that
// ends on it does nothing.
bool TimelineButton(ImDrawList* list, const ImVec2& position, bool plus)
{
    const ImGuiIO& io = ImGui::GetIO();
    ImRect rect(position, ImVec2(position.x + 16, position.y + 16));
    const bool hovered = rect.Contains(io.MousePos);
    const bool pressed = hovered && rect.Contains(io.MouseClickedPos[0]);
    const bool clicked = pressed && ImGui::IsMouseReleased(0);
    const ImU32 colour = hovered ? 0xAAEAFFAAu : 0x77A3B2AAu;
    // Grows the drawn frame to 20 x 20 while held. This comes after the hit test, so the clickable
    // area stays 16 x 16.
    if (pressed && io.MouseDownDuration[0] > 0.0f)
        rect.Expand(2.0f);
    list->AddRect(rect.Min, rect.Max, colour, 4.0f);
    const float y = position.y + 7.5f;
    list->AddLine(ImVec2(rect.Min.x + 3, y), ImVec2(rect.Max.x - 3, y), colour, 2.0f);
    if (plus)
    {
        const float x = position.x + 7.5f;
        list->AddLine(ImVec2(x, rect.Min.y + 3), ImVec2(x, rect.Max.y - 3), colour, 2.0f);
    }
    return clicked;
}

bool TimelineSequencer(TimelineSource& source, int32_t* currentFrame, bool* expanded, int32_t* selectedEntry,
                       int32_t* firstFrame, int32_t options)
{
    SequencerState& state = sSequencer;
    const ImGuiIO& io = ImGui::GetIO();
    const int32_t n = source.GetEntryCount();
    // Leaves before BeginGroup, so no EndGroup is owed.
    if (n <= 0)
        return false;
    bool result = false;
    const ImVec2 P = ImGui::GetCursorScreenPos();
    // A width a bar of buttons can take, also in a window too narrow for the legend.
    const float W = std::max(ImGui::GetContentRegionAvail().x, kLegendWidth + 1.0f);
    // Copied before any gesture changes *firstFrame. Ruler, bars and thumb all use this copy and
    // so agree within the call; a new scroll position moves them in the next one.
    const int32_t firstUsed = firstFrame != nullptr ? *firstFrame : 0;
    const int32_t minFrame = source.GetMinFrame();
    const int32_t maxFrame = source.GetMaxFrame();
    ImGui::BeginGroup();

    float controlHeight = 0.0f;
    for (int32_t i = 0; i < n; ++i)
        controlHeight += kRowHeight + source.GetExtraHeight(i);
    const float H = controlHeight + 52.0f;
    // At least 1, because the thumb drag divides by a value derived from it. A width of 650 at
    // zoom 4.5 shows 450 / 4.5 = 100 frames.
    const int32_t visibleFrames = std::max(SaturatingToInt32(std::floor((W - kLegendWidth) / state.zoom)), 1);
    // Subtracted in 64 bits, and at least 1 so that a range of a single frame doesn't divide by
    // zero below.
    const int64_t frameSpan = std::max<int64_t>(int64_t(maxFrame) - minFrame, 1);
    // The visible share of the track: 100 of 400 frames on a 450 pixel track give a thumb of 112.5
    // pixels.
    const float thumbWidth = std::min(float(visibleFrames) / float(frameSpan), 1.0f) * (W - kLegendWidth);
    // The inner max keeps the upper bound from falling below minFrame when more frames are visible
    // than exist, as std::clamp needs ordered bounds.
    const auto clampFirst = [&](int64_t first)
    { return Clamp32(std::clamp<int64_t>(first, minFrame, std::max<int64_t>(int64_t(maxFrame) - visibleFrames, minFrame))); };

    // The focus flag comes from the child window of an earlier expanded call, since this call
    // hasn't opened its child yet.
    if (source.focused && io.KeyAlt && io.MouseDown[2] && firstFrame != nullptr)
    {
        if (!state.panning)
        {
            state.panAnchor = io.MousePos;
            state.panStartFrame = *firstFrame;
            state.panning = true;
        }
        // Measured from the press rather than from the last call, so rounding doesn't add up.
        // Dragging 45 pixels to the right at zoom 4.5 shows frames 10 earlier.
        int64_t first = int64_t(state.panStartFrame) - SaturatingToInt32((io.MousePos.x - state.panAnchor.x) / state.zoom);
        if (first < minFrame)
            first = minFrame;
        else if (first > int64_t(maxFrame) - visibleFrames)
            first = int64_t(maxFrame) - visibleFrames;
        *firstFrame = Clamp32(first);
    }
    if (state.panning && !io.MouseDown[2])
        state.panning = false;
    state.zoomTarget = std::clamp(state.zoomTarget, 0.1f, 50.0f);
    // Covers a third of the gap per call. The grips below set both values together, so this acts
    // when the clamp has changed the target: from 60 towards 50, the next zoom is 56.7.
    state.zoom += (state.zoomTarget - state.zoom) * 0.33f;
    const int64_t frameCount = int64_t(maxFrame) - minFrame;
    // A range that fits entirely is pinned to its start. This also corrects the pan above, whose
    // upper bound can then lie before minFrame.
    if (visibleFrames >= frameCount && firstFrame != nullptr)
        *firstFrame = minFrame;

    ImDrawList* outer = ImGui::GetWindowDrawList();
    // Clicks on row buttons are noted here and carried out at the end, so the source doesn't
    // change while the loops walk its rows.
    int32_t deleteRow = -1;
    int32_t duplicateRow = -1;
    // A null expanded pointer counts as expanded.
    if (expanded != nullptr && !*expanded)
    {
        ImGui::InvisibleButton("canvas", ImVec2(W, kRowHeight));
        outer->AddRectFilled(P, ImVec2(P.x + W, P.y + kRowHeight), 0xFF3D3837);
        char text[512];
        // The source's format must take exactly two ints, frames first and entries second.
        std::snprintf(text, sizeof(text), source.GetCollapsedFormat(), int(frameCount), int(n));
        outer->AddText(ImVec2(P.x + 26, P.y + 2), 0xFFFFFFFF, text);
    }
    else
    {
        ImGui::InvisibleButton("topBar", ImVec2(W, kRowHeight));
        outer->AddRectFilled(P, ImVec2(P.x + W, P.y + kRowHeight), 0xFFFF0000);
        const ImVec2 childPos = ImGui::GetCursorScreenPos();
        // Leaves 10 pixels beyond the rows: three rows are 60 high, H is 112, and 112 - 8 - 20 -
        // 14 is 70.
        const ImVec2 childSize(W, std::max(H - 8.0f - kRowHeight - kScrollBarHeight, 1.0f));
        ImGui::PushStyleColor(ImGuiCol_FrameBg, 0);
        ImGui::BeginChildFrame(889, childSize);
        // Must be asked while the child is the current window; the pan of the next call depends on
        // it.
        source.focused = ImGui::IsWindowFocused();
        ImDrawList* draw = ImGui::GetWindowDrawList();
        // Reserves the height of all rows in the child. Its rectangle is the origin for rows and
        // bars, so they move with the child's own scrolling.
        ImGui::InvisibleButton("contentBar", ImVec2(W, controlHeight));
        const ImVec2 contentMin = ImGui::GetItemRectMin();
        const ImVec2 contentMax = ImGui::GetItemRectMax();
        draw->AddRectFilled(P, ImVec2(P.x + W, P.y + H), 0xFF242424);

        // Starts on the ruler strip and only while no bar, thumb or cursor drag runs. Once
        // started, the drag goes on when the mouse leaves the strip.
        if ((options & kTimelineSetCurrentFrame) != 0 && currentFrame != nullptr && *currentFrame >= 0 &&
            !state.cursorDragging && !state.thumbDragging && state.dragEntry < 0 &&
            Inside(io.MousePos, ImVec2(P.x + kLegendWidth, P.y), ImVec2(P.x + W, P.y + kRowHeight)) && io.MouseDown[0])
            state.cursorDragging = true;
        if (state.cursorDragging && frameCount != 0 && currentFrame != nullptr)
        {
            int64_t frame = int64_t(SaturatingToInt32((io.MousePos.x - (P.x + kLegendWidth)) / state.zoom)) + firstUsed;
            if (frame < minFrame)
                frame = minFrame;
            else if (frame >= maxFrame)
                frame = maxFrame;
            *currentFrame = Clamp32(frame);
        }
        // Tested after the move, so the position at the release still counts.
        if (state.cursorDragging && !io.MouseDown[0])
            state.cursorDragging = false;

        draw->AddRectFilled(P, ImVec2(P.x + W, P.y + kRowHeight), 0xFF3D3837);

        bool addPopupOpen = false;
        if ((options & kTimelineAddEntries) != 0)
        {
            if (TimelineButton(draw, ImVec2(P.x + 180, P.y + 2), true))
            {
                ImGui::SetNextWindowSize(ImVec2(W - kLegendWidth, 0), ImGuiCond_Appearing);
                ImGui::OpenPopup("##addEntry");
            }
            if (ImGui::BeginPopup("##addEntry"))
            {
                // Switches off the row highlight under the mouse while the popup is open.
                addPopupOpen = true;
                std::vector<const char*> names;
                for (int32_t i = 0; i < source.GetCategoryCount(); ++i)
                    names.push_back(source.GetCategoryName(i));
                int chosen = -1;
                // Status 1 passes the chosen index on and closes the popup; status 2 closes it
                // without a request.
                const int status = ComboWithFilter("##addEntry", &chosen, names, 12, ImGui::IsWindowAppearing());
                if (status == 1)
                {
                    source.RequestAdd(chosen);
                    if (selectedEntry != nullptr)
                        *selectedEntry = n - 1;
                    ImGui::CloseCurrentPopup();
                }
                else if (status == 2)
                    ImGui::CloseCurrentPopup();
                ImGui::EndPopup();
            }
        }

        int32_t major = 10;
        int32_t step = 1;
        // Both values double together, which keeps ten steps to a major tick, until major ticks
        // are 150 pixels apart and numbers have room. At zoom 4.5, 10 and 20 frames give 45 and 90
        // pixels, and 40 frames give 180, so the step is 4. The second test stops the doubling
        // before it overflows.
        while (float(major) * state.zoom < 150.0f && major < (1 << 28))
        {
            major *= 2;
            step *= 2;
        }
        const int32_t half = major / 2;
        const RulerLayout ruler{P, W, firstUsed, state.zoom};
        const int32_t lastVisible = Clamp32(int64_t(firstUsed) + visibleFrames);
        ForEachRulerFrame(minFrame, maxFrame, step, firstUsed, lastVisible,
                          [&](int32_t i)
                          {
                              const bool base = i % major == 0 || i == maxFrame || i == minFrame;
                              const float x = FrameX(ruler, i);
                              if (x < P.x + kLegendWidth || x > P.x + W)
                                  return;
                              // With major ticks every 40 frames, frame 80 starts at 4, frame 60
                              // at 10 and frame 84 at 14, so a more important tick is longer.
                              const float top = base ? 4.0f : (half != 0 && i % half == 0 ? 10.0f : 14.0f);
                              const float bottom = base ? kRowHeight : 20.0f;
                              draw->AddLine(ImVec2(x, P.y + top), ImVec2(x, P.y + bottom - 1), 0xFF606060);
                              draw->AddLine(ImVec2(x, P.y + kRowHeight), ImVec2(x, P.y + kRowHeight - 1), 0x30606060);
                              if (base && x > P.x + kLegendWidth)
                              {
                                  char number[16];
                                  std::snprintf(number, sizeof(number), "%d", i);
                                  draw->AddText(ImVec2(x + 3, P.y), 0xFFBBBBBB, number);
                              }
                          });

        draw->PushClipRect(childPos, ImVec2(childPos.x + childSize.x, childPos.y + childSize.y));
        // Sum of the extra heights of the rows above, since rows can differ in height. Each loop
        // over the rows starts it again from zero.
        float extraBefore = 0.0f;
        for (int32_t i = 0; i < n; ++i)
        {
            const float y = contentMin.y + kRowHeight * float(i) + 2 + extraBefore;
            draw->AddText(ImVec2(contentMin.x + 3, y), 0xFFFFFFFF, source.GetEntryLabel(i));
            if ((options & kTimelineDeleteEntries) != 0)
            {
                if (TimelineButton(draw, ImVec2(contentMin.x + 172, y + 2), false))
                    deleteRow = i;
                if (TimelineButton(draw, ImVec2(contentMin.x + 152, y + 2), true))
                    duplicateRow = i;
            }
            extraBefore += source.GetExtraHeight(i);
        }
        extraBefore = 0.0f;
        for (int32_t i = 0; i < n; ++i)
        {
            const float extra = source.GetExtraHeight(i);
            const float r = contentMin.y + kRowHeight * float(i) + 1 + extraBefore;
            ImU32 colour = i % 2 != 0 ? 0xFF3A3636u : 0xFF413D3Du;
            float left = contentMin.x + kLegendWidth;
            if (!addPopupOpen && state.dragEntry < 0 && io.MousePos.y >= r && io.MousePos.y < r + kRowHeight + extra &&
                io.MousePos.x > contentMin.x && io.MousePos.x < contentMin.x + W)
            {
                // The sum wraps in 32 bits: 0xFF413D3D becomes 0x7F614D45, lighter and half
                // transparent. The label drawn earlier therefore shows through, although the
                // highlight now starts at the legend.
                colour += 0x80201008u;
                left = contentMin.x;
            }
            draw->AddRectFilled(ImVec2(left, r), ImVec2(P.x + W, r + 19 + extra), colour);
            extraBefore += extra;
        }

        // Keeps grid lines and bars out of the legend. This clip and the one before it are undone
        // by the two PopClipRect calls after the cursor.
        draw->PushClipRect(ImVec2(childPos.x + kLegendWidth, childPos.y),
                           ImVec2(childPos.x + childSize.x, childPos.y + childSize.y));
        ForEachRulerFrame(minFrame, maxFrame, step, firstUsed, lastVisible,
                          [&](int32_t i)
                          {
                              const float x = FrameX(ruler, i);
                              if (x < P.x + kLegendWidth || x > P.x + W)
                                  return;
                              draw->AddLine(ImVec2(x, float(SaturatingToInt32(contentMin.y))), ImVec2(x, float(SaturatingToInt32(contentMax.y))),
                                            0x30606060);
                          });

        if (selectedEntry != nullptr && *selectedEntry >= 0)
        {
            float before = 0.0f;
            // Bounded by n, so a selection past the last row doesn't ask the source for rows it
            // lacks.
            for (int32_t i = 0; i < std::min(*selectedEntry, n); ++i)
                before += source.GetExtraHeight(i);
            const float top = contentMin.y + kRowHeight * float(*selectedEntry) + before;
            draw->AddRectFilled(ImVec2(contentMin.x, top), ImVec2(contentMin.x + W, top + kRowHeight), 0x801080FF, 1.0f);
        }

        extraBefore = 0.0f;
        for (int32_t i = 0; i < n; ++i)
        {
            const float extra = source.GetExtraHeight(i);
            const float r = contentMin.y + kRowHeight * float(i) + 1 + extraBefore;
            extraBefore += extra;
            int32_t* start = nullptr;
            int32_t* end = nullptr;
            uint32_t c = 0;
            source.GetEntry(i, &start, &end, nullptr, &c);
            // The x at which frame 0 would lie. With the content at 0, first frame 10 and zoom 4.5
            // it is 155, so an entry from 12 to 15 spans 209 to 227. The end frame is included,
            // hence one more zoom in B.
            const float origin = contentMin.x + kLegendWidth - float(firstUsed) * state.zoom;
            const ImVec2 A(origin + float(*start) * state.zoom, r + 2);
            const ImVec2 B(origin + float(*end) * state.zoom + state.zoom, r + 18);
            const ImVec2 C(B.x, B.y + extra);
            if (A.x <= contentMin.x + W && B.x >= contentMin.x + kLegendWidth)
            {
                draw->AddRectFilled(A, C, (c & 0xFFFFFFu) | 0x40000000u, 2.0f);
                draw->AddRectFilled(A, B, c | 0xFF000000u, 2.0f);
            }
            if (ImRect(A, B).Contains(io.MousePos) && ImGui::IsMouseDoubleClicked(0))
                source.OnDoubleClick(i);

            // A grip is half a frame wide, but at least 10 pixels and at most a third of the bar,
            // so a middle part remains for moving. A bar of 18 pixels gets grips of 6, and one of
            // 300 pixels at zoom 4.5 gets grips of 10.
            const float limit = (B.x - A.x) / 3.0f;
            const float least = std::min(10.0f, limit);
            float grip = state.zoom / 2.0f;
            if (grip < least)
                grip = least;
            else if (grip > limit)
                grip = limit;
            // The order matters: index + 1 is the dragPart mask, and the grips come before the
            // whole bar so that they win where they overlap it.
            const ImRect parts[3] = {ImRect(A, ImVec2(A.x + grip, B.y)), ImRect(ImVec2(B.x - grip, A.y), B),
                                     ImRect(A, B)};
            if ((options & kTimelineEditRange) != 0 && state.dragEntry < 0)
            {
                if (parts[2].Contains(io.MousePos))
                {
                    const bool noneSelected = selectedEntry == nullptr || *selectedEntry < 0;
                    draw->AddRectFilled(A, B, noneSelected ? (c | 0xFF000000u) + 0x202020u : c | 0xFF000000u, 2.0f);
                }
                for (int part = 1; part >= 0; --part)
                    if (parts[part].Contains(io.MousePos))
                        draw->AddRectFilled(parts[part].Min, parts[part].Max, 0xFFFFFFFF, 2.0f);
                for (int part = 0; part < 3; ++part)
                {
                    if (!parts[part].Contains(io.MousePos))
                        continue;
                    // Bars scrolled out of the child still have rectangles, so the press must also
                    // lie in its visible area.
                    if (Inside(io.MousePos, childPos, ImVec2(childPos.x + childSize.x, childPos.y + childSize.y)) &&
                        ImGui::IsMouseClicked(0) && !state.thumbDragging && !state.cursorDragging)
                    {
                        state.dragEntry = i;
                        state.dragAnchorX = SaturatingToInt32(io.MousePos.x);
                        state.dragPart = part + 1;
                        source.OnEditBegin(i);
                    }
                    break;
                }
            }
        }

        if (state.dragEntry >= 0)
        {
            // Renewed in each call of the drag, so that the mouse stays with the interface outside
            // the window.
            ImGuiCompat::SetNextFrameWantCaptureMouse(true);
            const int32_t diff = SaturatingToInt32(double(SaturatingToInt32(io.MousePos.x) - int64_t(state.dragAnchorX)) / state.zoom);
            // The drag outlives the call, and the source may have fewer entries by now.
            if (diff != 0 && state.dragEntry < n)
            {
                int32_t* start = nullptr;
                int32_t* end = nullptr;
                source.GetEntry(state.dragEntry, &start, &end, nullptr, nullptr);
                if (selectedEntry != nullptr)
                    *selectedEntry = state.dragEntry;
                int64_t s = *start;
                int64_t e = *end;
                if ((state.dragPart & 1) != 0)
                    s += diff;
                if ((state.dragPart & 2) != 0)
                    e += diff;
                // A moved bar keeps its length at frame 0: 3 to 8 moved by -5 gives -2 to 3, and
                // adding the 2 back gives 0 to 5. When the start alone is dragged, the end stays.
                if (s < 0)
                {
                    if ((state.dragPart & 2) != 0)
                        e -= s;
                    s = 0;
                }
                // An end that is dragged past the other stops on it, leaving a bar of one frame.
                if ((state.dragPart & 1) != 0 && s > e)
                    s = e;
                if ((state.dragPart & 2) != 0 && e < s)
                    e = s;
                *start = Clamp32(s);
                *end = Clamp32(e);
                // Advances by the frames applied, so the rest isn't lost in slow drags. At zoom 4,
                // a move of 13 pixels gives 3 frames and 12 pixels, and the last pixel counts
                // towards the next frame.
                state.dragAnchorX = Clamp32(int64_t(state.dragAnchorX) + SaturatingToInt32(double(diff) * state.zoom));
            }
            if (!io.MouseDown[0])
            {
                if (diff == 0 && selectedEntry != nullptr)
                {
                    *selectedEntry = state.dragEntry;
                    result = true;
                }
                state.dragEntry = -1;
                source.OnEditEnd();
            }
        }

        if (currentFrame != nullptr && firstFrame != nullptr && *firstFrame <= *currentFrame && *currentFrame <= maxFrame)
        {
            const float x = contentMin.x + kLegendWidth + float(int64_t(*currentFrame) - firstUsed) * state.zoom +
                            state.zoom / 2.0f - 4.0f;
            draw->AddLine(ImVec2(x, P.y), ImVec2(x, contentMax.y), 0xA02A2AFF, 8.0f);
            char number[16];
            std::snprintf(number, sizeof(number), "%d", *currentFrame);
            draw->AddText(ImVec2(x + 10, P.y + 2), 0xFF2A2AFF, number);
        }
        draw->PopClipRect();
        draw->PopClipRect();
        for (int32_t i = 0; i < n; ++i)
        {
            const float extra = source.GetExtraHeight(i);
            if (extra > 0.0f)
                continue;
            // Spans the whole range, shifted by half a frame so that whole frame numbers fall on
            // the middle of their cells. For 0 to 100 at zoom 4 and first frame 0, it runs from 2
            // to 406 past the legend, which is 101 frames. It can reach beyond the view, so the
            // visible part goes along as clip.
            const ImRect rect(ImVec2(P.x + kLegendWidth - (float(firstUsed) - float(minFrame) - 0.5f) * state.zoom,
                                     contentMin.y + kRowHeight * float(i)),
                              ImVec2(P.x + kLegendWidth + (float(maxFrame) - float(firstUsed) + 1.5f) * state.zoom,
                                     contentMin.y + kRowHeight * float(i + 1)));
            const ImRect clip(ImVec2(P.x + kLegendWidth, rect.Min.y), ImVec2(P.x + W, rect.Max.y));
            source.DrawExtraCompact(i, draw, rect, clip);
        }

        if ((options & kTimelineCopyPaste) != 0)
        {
            const char* labels[2] = {"Copy", "Paste"};
            const float offsets[2] = {100.0f, 140.0f};
            for (int k = 0; k < 2; ++k)
            {
                const ImVec2 at(contentMin.x + offsets[k], P.y + 2);
                const bool over = Inside(io.MousePos, at, ImVec2(at.x + 30, P.y + 18));
                draw->AddText(at, over ? 0xFF1080FFu : 0xFF000000u, labels[k]);
                if (over && ImGui::IsMouseReleased(0))
                {
                    if (k == 0)
                        source.CopyEntries();
                    else
                        source.PasteEntries();
                }
            }
        }
        ImGui::EndChildFrame();
        ImGui::PopStyleColor();

        ImGui::InvisibleButton("scrollBar", ImVec2(W, kScrollBarHeight));
        const ImVec2 smin = ImGui::GetItemRectMin();
        const ImVec2 smax = ImGui::GetItemRectMax();
        // The scrolled share of the track: first frame 100 of 0 to 400 on 450 pixels gives 112.5.
        const float offset = frameCount > 0 ? (W - kLegendWidth) * float(int64_t(firstUsed) - minFrame) / float(frameCount)
                                            : 0.0f;
        const ImVec2 trackMin(smin.x + kLegendWidth, smin.y - 2);
        const ImVec2 trackMax(smin.x + W, smax.y - 1);
        outer->AddRectFilled(trackMin, trackMax, 0xFF222222);
        outer->AddRectFilled(trackMin, trackMax, 0xFF101010, 8.0f);
        const ImVec2 thumbMin(smin.x + kLegendWidth + offset, smin.y);
        const ImVec2 thumbMax(thumbMin.x + thumbWidth, smax.y - 2);
        const bool onTrack = Inside(io.MousePos, trackMin, trackMax);
        outer->AddRectFilled(thumbMin, thumbMax, onTrack || state.thumbDragging ? 0xFF606060u : 0xFF505050u, 6.0f);
        const ImRect leftGrip(thumbMin, ImVec2(thumbMin.x + kGripWidth, thumbMax.y));
        const ImRect rightGrip(ImVec2(thumbMax.x - kGripWidth, thumbMin.y), thumbMax);
        const bool overLeft = leftGrip.Contains(io.MousePos);
        const bool overRight = rightGrip.Contains(io.MousePos);
        outer->AddRectFilled(leftGrip.Min, leftGrip.Max, overLeft || state.resizingLeft ? 0xFFAAAAAAu : 0xFF666666u, 6.0f);
        outer->AddRectFilled(rightGrip.Min, rightGrip.Max, overRight || state.resizingRight ? 0xFFAAAAAAu : 0xFF666666u,
                             6.0f);

        const int32_t first = firstFrame != nullptr ? *firstFrame : firstUsed;
        // One gesture runs per call, and resizing is tested before thumb dragging because a press
        // on a grip starts both. The press is handled last, so a gesture takes effect from the
        // next call.
        if (state.resizingRight)
        {
            if (io.MouseDown[0] && thumbWidth > 0.0f)
            {
                // The first frame stays and the zoom changes: a thumb widened from 100 to 125
                // pixels has a ratio of 1.25, which takes zoom 4.5 to 3.6.
                const float ratio = std::max(thumbWidth + io.MouseDelta.x, kMinThumbWidth) / thumbWidth;
                state.zoom = state.zoomTarget = state.zoom / ratio;
                // When the view would pass the last frame, the zoom is set so that the rest of the
                // range fills the track. The second test avoids a division by zero.
                if (int64_t(first) + SaturatingToInt32((W - kLegendWidth) / state.zoom) > maxFrame && maxFrame > first)
                    state.zoom = state.zoomTarget = (W - kLegendWidth) / float(int64_t(maxFrame) - first);
            }
            else
                state.resizingRight = false;
        }
        else if (state.resizingLeft)
        {
            if (io.MouseDown[0])
            {
                if (std::fabs(io.MouseDelta.x) > 1.1920929e-7f && thumbWidth > 0.0f && firstFrame != nullptr)
                {
                    // The sign is opposite to the right grip, as moving left widens the thumb.
                    const float ratio = std::max(thumbWidth - io.MouseDelta.x, kMinThumbWidth) / thumbWidth;
                    const float previous = state.zoomTarget;
                    state.zoom = state.zoomTarget = state.zoom / ratio;
                    // With 100 visible frames and a ratio of 1.25, 80 - 100 moves the first frame
                    // back by 20.
                    const int32_t newFirst =
                        clampFirst(int64_t(*firstFrame) + SaturatingToInt32(float(visibleFrames) / ratio) - visibleFrames);
                    // A first frame that can't move, for example at minFrame, takes the zoom
                    // change back, so the grip doesn't zoom against the end of the range.
                    if (newFirst == *firstFrame)
                        state.zoom = state.zoomTarget = previous;
                    else
                        *firstFrame = newFirst;
                }
            }
            else
                state.resizingLeft = false;
        }
        else if (state.thumbDragging)
        {
            if (io.MouseDown[0] && firstFrame != nullptr && thumbWidth > 0.0f)
                *firstFrame = clampFirst(
                    int64_t(SaturatingToInt32((io.MousePos.x - state.panAnchor.x) / (thumbWidth / float(visibleFrames)))) -
                    state.panStartFrame);
            else
                state.thumbDragging = false;
        }
        else if (ImGui::IsMouseClicked(0))
        {
            if (ImRect(thumbMin, thumbMax).Contains(io.MousePos) && firstFrame != nullptr && !state.cursorDragging &&
                state.dragEntry < 0)
            {
                state.thumbDragging = true;
                state.panAnchor = io.MousePos;
                state.panStartFrame = -*firstFrame;
            }
            if (overRight)
                state.resizingRight = true;
            else if (overLeft)
                state.resizingLeft = true;
        }
    }

    ImGui::EndGroup();
    if (expanded != nullptr && TimelineButton(outer, ImVec2(P.x + 2, P.y + 2), !*expanded))
        *expanded = !*expanded;
    if (deleteRow >= 0)
    {
        source.RemoveEntry(deleteRow);
        if (selectedEntry != nullptr && (*selectedEntry == deleteRow || *selectedEntry >= source.GetEntryCount()))
            *selectedEntry = -1;
    }
    if (duplicateRow >= 0)
        source.DuplicateEntry(duplicateRow);
    return result;
}
