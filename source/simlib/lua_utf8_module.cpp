/*
 * Gives scripts a string library that works in characters, leaving boundaries, decoding and case
 * mapping to MultiByteString. Most functions read their text up to the first zero byte and build
 * the result in a std::string before pushing it. Positions passed to sub and codepoint count
 * characters from 1, or from the end when negative, while codes walks the text by byte position.
 */
#include "simlib/lua_utf8_module.h"

#include "util/multibyte_string.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

namespace
{

// Keeps a huge script number at the nearest limit instead of letting the cast wrap: 4294967296
// becomes 2147483647, not 0.
int32_t ClampToInt32(lua_Integer value)
{
    return int32_t(
        std::clamp<lua_Integer>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// The code point of the character starting at the offset and ending before next. A lone byte that starts
// no complete sequence stands for itself.
uint32_t CodepointAt(const char* text, int32_t offset, int32_t next)
{
    const unsigned char lead = static_cast<unsigned char>(text[offset]);
    // A one-byte character is returned directly, so a stray byte is never given to the decoder,
    // which could read past it.
    if (next - offset == 1)
        return lead;
    const char* cursor = text + offset;
    return MultiByteString::DecodeCodepoint(cursor);
}

// A character position as string.sub reads it, resolved against the count to 1..count (or 0/count + 1
// outside).
lua_Integer ResolvePosition(lua_Integer position, lua_Integer count)
{
    // A positive position is returned even when it lies beyond the count; Codepoint bounds it
    // afterwards.
    if (position >= 0)
        return position;
    // Compared this way round: negating the most negative integer overflows.
    if (position < -count)
        return 0;
    // With 5 characters, -1 gives 5 and -5 gives 1.
    return count + position + 1;
}

int Len(lua_State* L)
{
    const char* text = luaL_checkstring(L, 1);
    lua_pushinteger(L, MultiByteString::CharCount(text));
    return 1;
}

int Sub(lua_State* L)
{
    const char* text = luaL_checkstring(L, 1);
    const lua_Integer i = luaL_checkinteger(L, 2);
    const lua_Integer j = luaL_optinteger(L, 3, -1);
    // An end of 0 lies before the first character. It is answered here because SubString's
    // positions start at 0, where 0 means the first character.
    if (j == 0)
    {
        lua_pushliteral(L, "");
        return 1;
    }
    // Positive positions shift from 1-based to 0-based and negative ones pass through, so sub(s,
    // 2, 3) asks for 1 to 2 and sub(s, -2) for -2 to -1. A start of 0 is treated like 1.
    const int32_t first = i > 0 ? ClampToInt32(i - 1) : (i == 0 ? 0 : ClampToInt32(i));
    const int32_t last = j > 0 ? ClampToInt32(j - 1) : ClampToInt32(j);
    const std::string result = MultiByteString::SubString(text, first, last);
    lua_pushlstring(L, result.data(), result.size());
    return 1;
}

int Char(lua_State* L)
{
    const int count = lua_gettop(L);
    // All arguments are checked before the string exists, because a Lua error may leave by longjmp
    // and skip its destructor. The range check also makes the later cast to int32_t lossless.
    for (int i = 1; i <= count; ++i)
    {
        const lua_Integer codepoint = luaL_checkinteger(L, i);
        luaL_argcheck(L, codepoint >= 0 && codepoint <= 0x7FFFFFFF, i, "value out of range");
    }
    std::string text;
    for (int i = 1; i <= count; ++i)
        MultiByteString::AppendCodepoint(text, int32_t(lua_tointeger(L, i)));
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

int Codepoint(lua_State* L)
{
    const char* text = luaL_checkstring(L, 1);
    const lua_Integer count = MultiByteString::CharCount(text);
    const lua_Integer firstArgument = luaL_optinteger(L, 2, 1);
    const lua_Integer first = std::max<lua_Integer>(ResolvePosition(firstArgument, count), 1);
    // The end defaults to the start argument, so one position yields one character: with 3
    // characters, -2 resolves to 2 for both ends.
    const lua_Integer last = std::min(ResolvePosition(luaL_optinteger(L, 3, firstArgument), count), count);
    if (first > last)
        return 0;
    const lua_Integer wanted = last - first + 1;
    // Every code point becomes a separate result on the Lua stack, so room is reserved first. The
    // limit is tested before the cast because lua_checkstack takes an int.
    if (wanted >= std::numeric_limits<int>::max() || !lua_checkstack(L, int(wanted)))
        return luaL_error(L, "string slice too long");
    int32_t offset = 0;
    // Characters differ in byte length, so the start is reached by stepping from the front; the
    // zero test keeps the walk inside the text.
    for (lua_Integer k = 1; k < first && text[offset] != '\0'; ++k)
        offset = MultiByteString::NextCharOffset(text, offset);
    int pushed = 0;
    for (lua_Integer k = first; k <= last && text[offset] != '\0'; ++k)
    {
        const int32_t next = MultiByteString::NextCharOffset(text, offset);
        lua_pushinteger(L, CodepointAt(text, offset, next));
        ++pushed;
        offset = next;
    }
    // Returns the number actually pushed, which is lower than wanted if the text ends early.
    return pushed;
}

int Upper(lua_State* L)
{
    const char* text = luaL_checkstring(L, 1);
    const std::string result = MultiByteString::ToUpper(text);
    lua_pushlstring(L, result.data(), result.size());
    return 1;
}

int Lower(lua_State* L)
{
    const char* text = luaL_checkstring(L, 1);
    const std::string result = MultiByteString::ToLower(text);
    lua_pushlstring(L, result.data(), result.size());
    return 1;
}

int Reverse(lua_State* L)
{
    const char* text = luaL_checkstring(L, 1);
    const int32_t length = int32_t(std::strlen(text));
    std::string result(size_t(length), '\0');
    // Character boundaries depend on what precedes them, so they are found from the front; each character
    // goes to the mirrored place.
    for (int32_t offset = 0; offset < length;)
    {
        const int32_t next = MultiByteString::NextCharOffset(text, offset);
        // Bytes keep their order within a character. In a text of 5 bytes, a character at offsets
        // 1 and 2 has next = 3 and is copied to offset 2.
        std::memcpy(&result[size_t(length - next)], text + offset, size_t(next - offset));
        offset = next;
    }
    lua_pushlstring(L, result.data(), result.size());
    return 1;
}

// Upvalue-free iterator: (text, byte position of the previous character or 0) -> next position, code point.
int CodesStep(lua_State* L)
{
    size_t length = 0;
    const char* text = luaL_checklstring(L, 1, &length);
    const lua_Integer previous = luaL_checkinteger(L, 2);
    int32_t offset = 0;
    if (previous > 0)
    {
        // Scripts can call the iterator with a position of their own, so one past the end finishes
        // the loop before the text is read there.
        if (previous > lua_Integer(length))
            return 0;
        // The previous position is 1-based, so one less is that character's offset, and stepping
        // over it reaches the next. If the first character takes two bytes, the second is reported
        // at position 3.
        offset = MultiByteString::NextCharOffset(text, int32_t(previous - 1));
    }
    if (text[offset] == '\0')
        return 0;
    const int32_t next = MultiByteString::NextCharOffset(text, offset);
    lua_pushinteger(L, offset + 1);
    lua_pushinteger(L, CodepointAt(text, offset, next));
    return 2;
}

int Codes(lua_State* L)
{
    // Called for the argument check alone; the loop then gets the iterator, the text as its state
    // and 0 as the start.
    luaL_checkstring(L, 1);
    lua_pushcfunction(L, &CodesStep);
    lua_pushvalue(L, 1);
    lua_pushinteger(L, 0);
    return 3;
}

} // namespace

int OpenLuaUtf8Module(lua_State* L)
{
    // "byte" and "codepoint" share one function, so "byte" also returns code points by character
    // position.
    static const luaL_Reg kFunctions[] = {
        {"len", &Len},     {"sub", &Sub},     {"char", &Char},       {"codepoint", &Codepoint}, {"byte", &Codepoint},
        {"upper", &Upper}, {"lower", &Lower}, {"reverse", &Reverse}, {"codes", &Codes},         {nullptr, nullptr},
    };
    luaL_newlib(L, kFunctions);
    return 1;
}
