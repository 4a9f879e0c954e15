// "RawImgui" text fields with Lua callbacks, the list box and the line plot.

#include "gamelib/raw_imgui_lua_args.h"
#include "gamelib/raw_imgui_lua_proxy.h"
#include "util/logger.h"
#include "zarn/imgui/imgui_compat.h"

#include <cfloat>
#include <cstring>

using namespace rawimgui;

namespace
{

// Lets Lua scripts draw ImGui text fields, a list box and a line plot. The text fields copy the
// script's string into a fixed-size buffer for ImGui to edit, then return a changed flag and, when
// there is news, the text. A script function reaches ImGui through ImguiCallbackScope, which lives
// on the C++ stack for one ImGui call and finds the function and its extra arguments still on the
// Lua stack. The list box and the plot hand ImGui a getter that reads a vector kept by the proxy.
constexpr int kHintBufferSize = 255;
constexpr int kMultilineBufferSize = 16384;

// The byte count of text that fits in limit bytes without cutting a character, stopping at a zero byte.
size_t FitUtf8(const char* text, size_t length, size_t limit)
{
    const void* zero = std::memchr(text, '\0', length);
    if (zero != nullptr)
        length = size_t(static_cast<const char*>(zero) - text);
    if (length <= limit)
        return length;
    // text[limit] is the first byte left out. While it is a UTF-8 continuation byte, the cut would
    // fall inside a character, so it moves back to the lead byte: for a two-byte character and a
    // limit of 1 the result is 0.
    size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return cut;
}

// ImGui's own key numbering for the keys that reach an input-text callback (Tab, arrows, ...).
int CallbackKeyNumber(ImGuiKey key)
{
    return key >= ImGuiKey_Tab && key <= ImGuiKey_Escape ? 512 + int(key) : 0;
}

} // namespace

// What an input-text callback needs: the Lua state, the callback's stack index and how many arguments follow it.
struct ImguiCallbackScope
{
    ImguiLuaProxy* proxy;
    lua_State* L;
    int callbackIndex;
    int extraCount;

    // Runs inside the ImGui call that was given the scope. The Lua function gets the extra
    // arguments, then the event flag, key number and current text; a string it returns is applied
    // to ImGui's buffer according to the event. The C++ result is 0 on each path, so a script acts
    // through the buffer and not through this value.
    static int Call(ImGuiInputTextCallbackData* data)
    {
        ImguiCallbackScope& scope = *static_cast<ImguiCallbackScope*>(data->UserData);
        lua_State* L = scope.L;
        if (lua_type(L, scope.callbackIndex) != LUA_TFUNCTION)
            return 0;
        // The function, its extra arguments and the three event values take extraCount + 4 slots:
        // 6 with two extras.
        if (!lua_checkstack(L, scope.extraCount + 4))
        {
            LogPrintf(LogLevel_Error, LogChannel_General, "%s", "[RawImgui] no Lua stack left for a text callback");
            return 0;
        }
        lua_pushvalue(L, scope.callbackIndex);
        for (int i = 1; i <= scope.extraCount; ++i)
            lua_pushvalue(L, scope.callbackIndex + i);
        lua_pushinteger(L, data->EventFlag);
        lua_pushinteger(L, CallbackKeyNumber(data->EventKey));
        lua_pushlstring(L, data->Buf, size_t(data->BufTextLen));
        scope.proxy->mInCallback = true;
        // The protected call keeps a script error from unwinding through ImGui halfway through its
        // text field, and lets mInCallback be cleared on failure as well.
        const int status = lua_pcall(L, scope.extraCount + 3, 1, 0);
        scope.proxy->mInCallback = false;
        if (status != LUA_OK)
        {
            const char* message = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "an unknown runtime error";
            LogPrintf(LogLevel_Error, LogChannel_General, "%s", message);
            lua_pop(L, 1);
            return 0;
        }
        if (lua_type(L, -1) == LUA_TSTRING)
        {
            size_t length = 0;
            const char* result = lua_tolstring(L, -1, &length);
            const size_t capacity = size_t(data->BufSize) - 1;
            if (data->EventFlag == ImGuiInputTextFlags_CallbackCompletion)
            {
                // With the limit equal to the length, FitUtf8 just stops at a zero byte, so added
                // differs from length if the string holds one. Such a completion, or one without
                // room for the ending zero, is dropped whole: with BufSize 10 and 6 bytes of text,
                // 3 more fit and 4 do not.
                const size_t added = FitUtf8(result, length, length);
                if (added == length && size_t(data->BufTextLen) + added < size_t(data->BufSize))
                {
                    std::memcpy(data->Buf + data->BufTextLen, result, added);
                    data->BufTextLen += int(added);
                    data->Buf[data->BufTextLen] = '\0';
                    data->CursorPos = data->SelectionStart = data->SelectionEnd = data->BufTextLen;
                    data->BufDirty = true;
                }
            }
            else if (data->EventFlag == ImGuiInputTextFlags_CallbackHistory ||
                     data->EventFlag == ImGuiInputTextFlags_CallbackAlways)
            {
                // These events replace the whole text, cut to fit, and put the cursor at the end
                // even if the new string equals the old one.
                const size_t kept = FitUtf8(result, length, capacity);
                std::memcpy(data->Buf, result, kept);
                data->Buf[kept] = '\0';
                data->BufTextLen = int(kept);
                data->CursorPos = data->SelectionStart = data->SelectionEnd = int(kept);
                data->BufDirty = true;
            }
        }
        lua_pop(L, 1);
        return 0;
    }
};

namespace
{

// The callback argument: a function, nil or absent; anything else is refused before ImGui runs.
void CheckCallbackArgument(lua_State* L, int index)
{
    if (!lua_isnoneornil(L, index) && lua_type(L, index) != LUA_TFUNCTION)
        luaL_typeerror(L, index, "function");
}

void CopyIntoBuffer(char* buffer, size_t size, const char* text, size_t length)
{
    // For the multiline field size is 16385, so at most 16383 bytes are kept; with the ending zero
    // they fill the 16384 bytes ImGui is told of.
    const size_t kept = FitUtf8(text, length, size - 2);
    std::memcpy(buffer, text, kept);
    buffer[kept] = '\0';
}

} // namespace

int ImguiLuaProxy::InputTextWithHint(lua_State* L)
{
    const char* label = ArgLabel(L, 1);
    const char* hint = OptString(L, 2, nullptr);
    size_t length = 0;
    const char* text = lua_isnoneornil(L, 3) ? "" : (luaL_checkstring(L, 3), lua_tolstring(L, 3, &length));
    const int given = OptTruncated(L, 4, 0);
    CheckCallbackArgument(L, 5);
    int flags = PublicInputTextFlags(given);
    if ((flags & ImGuiInputTextFlags_CallbackCompletion) != 0 && (flags & ImGuiInputTextFlags_AllowTabInput) != 0)
        luaL_argerror(L, 4, "completion and tab input both use Tab");
    char buffer[kHintBufferSize + 1];
    // At most 254 bytes of the text are kept.
    CopyIntoBuffer(buffer, kHintBufferSize, text, length);
    bool changed = false;
    if (InFrame(L))
    {
        // Arguments after the callback are passed on to it: 7 arguments give an extraCount of 2,
        // and fewer than 5 give 0.
        ImguiCallbackScope scope{this, L, 5, std::max(0, lua_gettop(L) - 5)};
        changed = ImGui::InputTextWithHint(label, hint, buffer, kHintBufferSize, flags, &ImguiCallbackScope::Call,
                                           &scope);
    }
    lua_pushboolean(L, changed);
    // With EnterReturnsTrue ImGui reports true on Enter and not on an edit, so the text is
    // returned with a false result too and the script can keep what was typed before Enter.
    if (!changed && (flags & ImGuiInputTextFlags_EnterReturnsTrue) == 0)
        return 1;
    lua_pushstring(L, buffer);
    return 2;
}

int ImguiLuaProxy::InputTextMultiline(lua_State* L)
{
    const char* label = ArgLabel(L, 1);
    size_t length = 0;
    const char* text = lua_isnoneornil(L, 2) ? "" : (luaL_checkstring(L, 2), lua_tolstring(L, 2, &length));
    const ImVec2 size(OptFloat(L, 3, 0.0f), OptFloat(L, 4, 0.0f));
    const int given = OptInteger(L, 5, 0);
    CheckCallbackArgument(L, 6);
    int flags = PublicInputTextFlags(given);
    // Up and down move the cursor in a multiline field.
    if ((flags & ImGuiInputTextFlags_CallbackHistory) != 0)
        luaL_argerror(L, 5, "a multiline field has no history");
    if ((flags & ImGuiInputTextFlags_CallbackCompletion) != 0 && (flags & ImGuiInputTextFlags_AllowTabInput) != 0)
        luaL_argerror(L, 5, "completion and tab input both use Tab");
    mTextBuffer.resize(kMultilineBufferSize + 1);
    CopyIntoBuffer(mTextBuffer.data(), kMultilineBufferSize + 1, text, length);
    bool changed = false;
    if (InFrame(L))
    {
        ImguiCallbackScope scope{this, L, 6, std::max(0, lua_gettop(L) - 6)};
        changed = ImGui::InputTextMultiline(label, mTextBuffer.data(), kMultilineBufferSize, size, flags,
                                            &ImguiCallbackScope::Call, &scope);
    }
    lua_pushboolean(L, changed);
    if (!changed)
        return 1;
    // lua_pushstring copies the text, so the script's string outlives the next use of mTextBuffer.
    lua_pushstring(L, mTextBuffer.data());
    return 2;
}

namespace
{

bool ListItemText(void* data, int index, const char** text)
{
    const std::vector<const char*>& items = *static_cast<const std::vector<const char*>*>(data);
    if (index < 0 || size_t(index) >= items.size())
        return false;
    *text = items[size_t(index)];
    return true;
}

// ImGui adds the script's offset to the point's index and takes the remainder by the count, which
// is negative for a negative sum: with 5 values and an offset of -1 the first index is -1, drawn
// as 0.
float PlotValue(void* data, int index)
{
    const std::vector<float>& values = *static_cast<const std::vector<float>*>(data);
    return index >= 0 && size_t(index) < values.size() ? values[size_t(index)] : 0.0f;
}

} // namespace

int ImguiLuaProxy::ListBox(lua_State* L)
{
    const char* label = ArgLabel(L, 1);
    int current = ZeroBasedIndex(OptTruncated(L, 3, 1));
    const int height = OptTruncated(L, 4, -1);
    if (lua_type(L, 2) != LUA_TTABLE || lua_rawlen(L, 2) == 0)
        return 0;
    // The labels live in the object's buffer for the whole call.
    const std::vector<const char*>& items = PackStrings(L, 2, false);
    if (items.size() > size_t(INT32_MAX))
        return 0;
    const bool changed = InFrame(L) && ImGui::ListBox(label, &current, &ListItemText, const_cast<void*>(
                                                                                         static_cast<const void*>(&items)),
                                                      int(items.size()), height);
    lua_pushboolean(L, changed);
    lua_pushinteger(L, lua_Integer(current) + 1);
    return 2;
}

int ImguiLuaProxy::PlotLines(lua_State* L)
{
    const char* label = ArgString(L, 1);
    const char* overlay = ArgString(L, 2);
    const int offset = OptTruncated(L, 4, 0);
    const float minimum = OptFloat(L, 5, FLT_MIN);
    const float maximum = OptFloat(L, 6, FLT_MAX);
    const float height = OptFloat(L, 7, 0.0f);
    // Emptied before the table test, so that a third argument that is no table ends in the early
    // return below instead of plotting the previous call's values.
    mPlotValues.clear();
    if (lua_type(L, 3) == LUA_TTABLE)
    {
        const lua_Integer count = lua_Integer(lua_rawlen(L, 3));
        for (lua_Integer i = 1; i <= count && i <= INT32_MAX; ++i)
        {
            lua_rawgeti(L, 3, i);
            // An entry that is no number, a numeric string included, becomes 0 instead of being
            // skipped, so later values keep their places.
            mPlotValues.push_back(lua_type(L, -1) == LUA_TNUMBER ? ClampToFloat(lua_tonumber(L, -1)) : 0.0f);
            lua_pop(L, 1);
        }
    }
    if (mPlotValues.empty() || !InFrame(L))
        return 0;
    ImGui::PlotLines(label, &PlotValue, &mPlotValues, int(mPlotValues.size()), offset, overlay, minimum, maximum,
                     ImVec2(0, height));
    return 0;
}
