// "RawImgui" bindings of the program's editor widgets: the filtered combo, the colour selector, the curve editor
// and the timeline editor.

#include "gamelib/raw_imgui_lua_args.h"
#include "gamelib/raw_imgui_lua_proxy.h"

#include "game/imgui/color_selector.h"
#include "game/imgui/combo_with_filter.h"
#include "game/imgui/curve_editor.h"
#include "game/imgui/imgui_luasequencer.h"
#include "util/logger.h"
#include "zarn/imgui/imgui_compat.h"

#include <climits>

using namespace rawimgui;

namespace
{

// Lists longer than this are refused before they are read.
constexpr lua_Integer kMaxEditorListItems = 100000;

// The one sequence every TimelineEditor call refills, and what the calls share.
LuaSequence s_sequence;
// Handed to TimelineSequencer by address together with the first frame below, so what one call
// leaves in them is where the next call starts, whichever timeline that call is for.
bool sTimelineExpanded = true;
int32_t sTimelineFirstFrame = 0;

// Only a real number counts. A numeric string such as "5" gives the fallback, just as a missing
// field does. The field's value is popped again, so the caller's stack indices stay right.
int FieldInt(lua_State* L, int table, const char* name, int fallback)
{
    lua_getfield(L, table, name);
    const int value = lua_type(L, -1) == LUA_TNUMBER ? SaturatingToInt32(lua_tonumber(L, -1)) : fallback;
    lua_pop(L, 1);
    return value;
}

// Takes a colour written either as unsigned or as signed 32 bits: 4294967295 and -1 both become
// 0xFFFFFFFF. NaN fails each comparison and ends as 0, as does a number outside both ranges.
uint32_t ToPackedColour(lua_Number value)
{
    if (value >= 0.0 && value <= 4294967295.0)
        return uint32_t(value);
    // Goes through int32_t because converting a negative floating-point number straight to an
    // unsigned type is undefined.
    return value < 0.0 && value >= -2147483648.0 ? uint32_t(int32_t(value)) : 0u;
}

// Element 1 or 2 of an entry table, a number.
int32_t EntryFrame(lua_State* L, int entry, int element)
{
    lua_rawgeti(L, entry, element);
    // luaL_error does not return, so the conversion below sees numbers only. A numeric string is
    // refused too.
    if (lua_type(L, -1) != LUA_TNUMBER)
        luaL_error(L, "TimelineEditor: entry frames must be numbers");
    const int32_t frame = SaturatingToInt32(lua_tonumber(L, -1));
    lua_pop(L, 1);
    return frame;
}

} // namespace

// Turns a Lua list into C strings held by the proxy. The returned vector and its pointers last
// only until the next call, which refills the same members. The list {"a", "bc"} is stored as a,
// zero, b, c, zero with offsets 0 and 2.
const std::vector<const char*>& ImguiLuaProxy::PackStringList(lua_State* L, int index)
{
    luaL_checktype(L, index, LUA_TTABLE);
    mStringBuffer.clear();
    mStringOffsets.clear();
    mStrings.clear();
    // The list ends at its first nil, not at its raw length, so {"a", nil, "c"} yields one item.
    for (lua_Integer i = 1;; ++i)
    {
        if (i > kMaxEditorListItems)
            luaL_argerror(L, index, "too many items");
        if (lua_rawgeti(L, index, i) == LUA_TNIL)
        {
            lua_pop(L, 1);
            break;
        }
        size_t length = 0;
        // Converts as Lua's tostring does, so numbers, booleans and objects with __tostring are
        // accepted. It pushes the string as a second value, which is why two are popped once the
        // text is copied.
        const char* text = luaL_tolstring(L, -1, &length);
        // Offsets are kept instead of pointers because a later insert may move the buffer. The
        // pointers are made after the loop, when the buffer no longer grows.
        mStringOffsets.push_back(mStringBuffer.size());
        mStringBuffer.insert(mStringBuffer.end(), text, text + length);
        mStringBuffer.push_back('\0');
        lua_pop(L, 2);
    }
    for (size_t offset : mStringOffsets)
        mStrings.push_back(mStringBuffer.data() + offset);
    return mStrings;
}

// Returns three values: whether the choice changed, the index counted from 1 as Lua does, and
// whether the widget reported status 2. The arguments are read before the frame test, so a wrong
// one raises its error outside a frame too.
int ImguiLuaProxy::Combo(lua_State* L)
{
    const char* label = ArgLabel(L, 1);
    int index = ZeroBasedIndex(ArgWhole(L, 2));
    const std::vector<const char*>& items = PackStringList(L, 3);
    const int maxVisible = OptWhole(L, 4, 32);
    const bool openAtOnce = ArgTruthy(L, 5);
    if (!InFrame(L))
    {
        lua_pushboolean(L, 0);
        // Widened before adding 1, so that the largest int does not overflow.
        lua_pushinteger(L, lua_Integer(index) + 1);
        lua_pushboolean(L, 1);
        return 3;
    }
    // ComboWithFilter never gets an empty list. ImGui's own combo is drawn in its place, with a
    // null array that a count of 0 keeps from being read.
    if (items.empty())
    {
        ImGui::Combo(label, &index, static_cast<const char* const*>(nullptr), 0, maxVisible);
        lua_pushboolean(L, 0);
        lua_pushinteger(L, lua_Integer(index) + 1);
        lua_pushboolean(L, 1);
        return 3;
    }
    const int status = ComboWithFilter(label, &index, items, maxVisible, openAtOnce);
    lua_pushboolean(L, status == 1);
    lua_pushinteger(L, lua_Integer(index) + 1);
    lua_pushboolean(L, status == 2);
    return 3;
}

// Returns the four channels and no sign of a change, so a script compares them itself. Outside a
// frame the given colour comes back, and the fourth channel is returned even when alpha is not
// edited.
int ImguiLuaProxy::ColorSelector(lua_State* L)
{
    const char* label = ArgString(L, 1);
    const ImVec4 given = ArgColour(L, 2);
    const bool withAlpha = OptBool(L, 3, true);
    float colour[4] = {given.x, given.y, given.z, given.w};
    if (InFrame(L))
        ::ColorSelector(label, colour, withAlpha);
    for (float channel : colour)
        lua_pushnumber(L, channel);
    return 4;
}

// Points are a flat list x1, y1, x2, y2 that is edited in place: the script's own table is changed
// and only a boolean is returned. An argument 2 that is not a table means no points.
int ImguiLuaProxy::CurveEditor(lua_State* L)
{
    const char* label = ArgLabel(L, 1);
    mPoints.clear();
    if (lua_type(L, 2) == LUA_TTABLE)
    {
        // Twice the item limit, because each point takes two numbers.
        if (lua_Integer(lua_rawlen(L, 2)) > kMaxEditorListItems * 2)
            luaL_argerror(L, 2, "too many points");
        if (lua_rawlen(L, 2) > 0)
            ReadPointList(L, 2, mPoints);
    }
    const float width = OptFloat(L, 3, 600.0f);
    const float height = OptFloat(L, 4, 200.0f);
    const bool pinEnds = OptBool(L, 5, true);
    const int count = int(mPoints.size() / 2);
    const bool changed =
        InFrame(L) && ::CurveEditor(label, ImVec2(width, height), count, count > 0 ? mPoints.data() : nullptr, pinEnds);
    if (changed)
    {
        // Point k goes back to elements 2k + 1 and 2k + 2, so point 1 fills elements 3 and 4.
        // Without a table the count is 0, so nothing is written to a value that is not one.
        for (int k = 0; k < count; ++k)
        {
            lua_pushnumber(L, mPoints[size_t(2 * k)]);
            lua_rawseti(L, 2, 2 * k + 1);
            lua_pushnumber(L, mPoints[size_t(2 * k + 1)]);
            lua_rawseti(L, 2, 2 * k + 2);
        }
    }
    lua_pushboolean(L, changed);
    return 1;
}

// Argument 1 holds the category names, 2 the state table and 3 the entry lists by category. They
// are flattened into the shared sequence, the widget runs on it, and the results are written back
// into the tables of arguments 2 and 3.
int ImguiLuaProxy::TimelineEditor(lua_State* L)
{
    if (mStringBuffer.capacity() < 1024)
        mStringBuffer.reserve(1024);
    const std::vector<const char*>& names = PackStringList(L, 1);
    luaL_checktype(L, 2, LUA_TTABLE);
    luaL_checktype(L, 3, LUA_TTABLE);
    LuaSequence& sequence = s_sequence;
    sequence.m_CategoryNames = names;

    lua_getfield(L, 2, "duration");
    const lua_Number duration = lua_type(L, -1) == LUA_TNUMBER ? lua_tonumber(L, -1) : 100.0;
    lua_pop(L, 1);
    // A missing current frame becomes -1, which also withholds the option to move it further down.
    int32_t currentFrame = FieldInt(L, 2, "current_frame", -1);
    const int selectedType = FieldInt(L, 2, "selected_type", 0);
    const int selectedIndex = FieldInt(L, 2, "selected_index", 0);
    sequence.rowColours.clear();
    lua_getfield(L, 2, "row_colors");
    if (lua_type(L, -1) == LUA_TTABLE)
    {
        const lua_Integer count = lua_Integer(lua_rawlen(L, -1));
        if (count > kMaxEditorListItems)
            luaL_error(L, "TimelineEditor: too many row colours");
        for (lua_Integer i = 1; i <= count; ++i)
        {
            lua_rawgeti(L, -1, i);
            if (lua_type(L, -1) != LUA_TNUMBER)
                luaL_error(L, "TimelineEditor: row colours must be numbers");
            sequence.rowColours.push_back(ToPackedColour(lua_tonumber(L, -1)));
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
    sequence.minFrame = 0;
    // Leaves 5 percent of room after the end: a duration of 100 gives 105. The product is a
    // double, so a huge duration saturates instead of overflowing.
    sequence.maxFrame = SaturatingToInt32(SaturatingToInt32(duration) * 1.05);

    // Category k's entries are element k + 1; a category without a name is reported and its entries left out,
    // here and when they are written back.
    sequence.entries.clear();
    const lua_Integer categories = lua_Integer(lua_rawlen(L, 3));
    for (lua_Integer k = 0; k < categories; ++k)
    {
        if (lua_rawgeti(L, 3, k + 1) != LUA_TTABLE)
        {
            lua_pop(L, 1);
            continue;
        }
        if (size_t(k) >= sequence.m_CategoryNames.size())
        {
            ReportAssertFailure("category_idx < s_sequence.m_CategoryNames.size()", __LINE__, __FILE__);
            lua_pop(L, 1);
            continue;
        }
        const int list = lua_gettop(L);
        const lua_Integer count = lua_Integer(lua_rawlen(L, list));
        // The limit covers the entries of all categories together, not each list by itself.
        if (count + lua_Integer(sequence.entries.size()) > kMaxEditorListItems)
            luaL_error(L, "TimelineEditor: too many entries");
        for (lua_Integer e = 1; e <= count; ++e)
        {
            if (lua_rawgeti(L, list, e) != LUA_TTABLE)
                luaL_error(L, "TimelineEditor: an entry must be a table {start, end}");
            const int entry = lua_gettop(L);
            TimelineEntry timeline;
            timeline.category = int32_t(k);
            timeline.start = EntryFrame(L, entry, 1);
            timeline.end = EntryFrame(L, entry, 2);
            sequence.entries.push_back(timeline);
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }
    const int32_t n = int32_t(sequence.entries.size());

    int32_t selected = -1;
    // The script's selection counts from 1 within its category, while the sequence is one flat
    // list. If the category's first entry is at 2, selected_index 3 means entry 2 + 3 - 1 = 4. The
    // sum is 64-bit because selected_index may be as large as an int.
    if (selectedType >= 1)
    {
        const int32_t first = sequence.FirstEntryOfCategory(selectedType - 1);
        // Reported but not fatal: the test below then leaves nothing selected. A selected_type
        // given without selected_index comes here too, since the index defaults to 0.
        if (selectedIndex < 1)
            ReportAssertFailure("selected_index >= 0", __LINE__, __FILE__);
        const int64_t candidate = int64_t(first) + selectedIndex - 1;
        // Only an entry of that category is a selection.
        if (first >= 0 && selectedIndex >= 1 && candidate < n &&
            sequence.entries[size_t(candidate)].category == selectedType - 1)
            selected = int32_t(candidate);
    }

    const bool editedBefore = sequence.edited;
    if (InFrame(L))
    {
        const int32_t options = kTimelineEditRange | kTimelineAddEntries | kTimelineDeleteEntries |
                                (currentFrame >= 0 ? kTimelineSetCurrentFrame : 0);
        TimelineSequencer(sequence, &currentFrame, &sTimelineExpanded, &selected, &sTimelineFirstFrame, options);
    }
    const bool editedAfter = sequence.edited;

    // Written back as a whole number, so a missing duration comes back as 100.
    lua_pushinteger(L, SaturatingToInt32(duration));
    lua_setfield(L, 2, "duration");
    lua_pushinteger(L, currentFrame);
    lua_setfield(L, 2, "current_frame");
    if (selected >= 0 && selected < n)
    {
        lua_pushinteger(L, lua_Integer(sequence.entries[size_t(selected)].category) + 1);
        lua_setfield(L, 2, "selected_type");
        lua_pushinteger(L, lua_Integer(sequence.IndexWithinCategory(selected)) + 1);
        lua_setfield(L, 2, "selected_index");
    }
    else
    {
        // Setting nil removes both fields, and the next call reads their absence as no selection.
        lua_pushnil(L);
        lua_setfield(L, 2, "selected_type");
        lua_pushnil(L);
        lua_setfield(L, 2, "selected_index");
    }

    // Walks the tables in the order they were read, with this as the position in the flat list.
    // With two entries in category 1 and one in category 2, entries 0 and 1 go to the first list
    // and entry 2 to the second.
    size_t written = 0;
    // Measured again, because the lua_setfield calls above can run a metamethod that changes the
    // lists.
    const lua_Integer writeCategories = std::min<lua_Integer>(lua_Integer(lua_rawlen(L, 3)), categories);
    for (lua_Integer k = 0; k < writeCategories && written < sequence.entries.size(); ++k)
    {
        // The fetch stands first so that a value is on the stack whichever test fails; the pop
        // relies on it.
        if (lua_rawgeti(L, 3, k + 1) != LUA_TTABLE || size_t(k) >= sequence.m_CategoryNames.size())
        {
            lua_pop(L, 1);
            continue;
        }
        const int list = lua_gettop(L);
        const lua_Integer count = lua_Integer(lua_rawlen(L, list));
        for (lua_Integer e = 1; e <= count && written < sequence.entries.size(); ++e)
        {
            if (lua_rawgeti(L, list, e) == LUA_TTABLE && sequence.entries[written].category == int32_t(k))
            {
                lua_pushinteger(L, sequence.entries[written].start);
                lua_rawseti(L, -2, 1);
                lua_pushinteger(L, sequence.entries[written].end);
                lua_rawseti(L, -2, 2);
                ++written;
            }
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }

    lua_pushboolean(L, editedBefore || editedAfter);
    if (sequence.requestedAddCategory >= 0)
    {
        // Counted from 1 for the script and then reset, so one request is reported once. No entry
        // is added here; that is left to the script.
        lua_pushinteger(L, lua_Integer(sequence.requestedAddCategory) + 1);
        sequence.requestedAddCategory = -1;
    }
    else
        lua_pushnil(L);
    return 2;
}
