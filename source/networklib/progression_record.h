#pragma once
// What the progression records (unlocks, ascension and heart levels, character choices) share: the three flags
// that drive their synchronisation, and the Lua and bit-stream steps every record's forms take.
//
// A remote record mirrors another machine's data: only the network read fills it. A local record is changed
// only here and written to the network when dirty. Peers are untrusted: a read decodes into a fresh content
// and replaces the old only when the whole form was read, and a count is refused when the bits left cannot
// hold that many entries, before anything is read for them.

#include <lua.hpp>

#include <cstdint>
#include <string>

class NetLogger;

namespace zarn
{
class BitStreamReader;
} // namespace zarn

class ProgressionRecord
{
public:
    explicit ProgressionRecord(bool isRemote) : m_isRemote(isRemote) {}

    bool IsValid() const { return m_isValid; }
    bool IsDirty() const { return m_isDirty; }
    bool IsRemote() const { return m_isRemote; }
    // Local records only.
    void MarkValid()
    {
        if (!m_isRemote)
            m_isValid = true;
    }
    // Local records only: the owner sends the content again (a load, a machine that joined).
    void MarkDirty()
    {
        if (!m_isRemote)
            m_isDirty = true;
    }

protected:
    void MarkChanged()
    {
        m_isDirty = true;
        m_isValid = true;
    }

    bool m_isDirty = false;
    bool m_isValid = false;
    bool m_isRemote;
};

namespace ProgressionLua
{

// Strings and numbers are read as strings.
bool IsStringLike(lua_State* L, int index);
// Raises "<what> must be a string or a number" for any other key. No C++ object may be alive in the caller.
void CheckStringKey(lua_State* L, int index, const char* what);
// The text of a string or number at the index, without converting the value in place (a key under lua_next
// must stay as it is).
std::string ToString(lua_State* L, int index);
// Pushes a new table mapping each name of the range to true.
template <typename Range> void PushNameSet(lua_State* L, const Range& names)
{
    lua_createtable(L, 0, int(names.size()));
    for (const std::string& name : names)
    {
        lua_pushlstring(L, name.data(), name.size());
        lua_pushboolean(L, 1);
        lua_rawset(L, -3);
    }
}

// Checks a save form { outer = { inner = value } }: raises for an outer key that is no string or number and
// for what checkEntry raises (it sees the inner key at -2 and the value at -1); false when an outer value is
// not a table. Builds nothing in C++, so that its errors leave nothing behind.
template <typename CheckEntry> bool CheckNestedForm(lua_State* L, int index, const char* outerWhat, CheckEntry checkEntry)
{
    index = lua_absindex(L, index);
    bool allTables = true;
    lua_pushnil(L);
    while (lua_next(L, index) != 0)
    {
        CheckStringKey(L, -2, outerWhat);
        if (lua_istable(L, -1))
        {
            const int inner = lua_gettop(L);
            lua_pushnil(L);
            while (lua_next(L, inner) != 0)
            {
                checkEntry(L);
                lua_pop(L, 1);
            }
        }
        else
            allTables = false;
        lua_pop(L, 1);
    }
    return allTables;
}

// Calls visit(outerKey) for each inner entry of a form CheckNestedForm passed, the inner key at -2 and the
// value at -1; nothing here raises.
template <typename Visit> void ForEachNestedEntry(lua_State* L, int index, Visit visit)
{
    index = lua_absindex(L, index);
    lua_pushnil(L);
    while (lua_next(L, index) != 0)
    {
        const std::string outer = ToString(L, -2);
        const int inner = lua_gettop(L);
        lua_pushnil(L);
        while (lua_next(L, inner) != 0)
        {
            visit(outer);
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }
}

} // namespace ProgressionLua

namespace ProgressionWire
{

// The widest count each record writes: the field's width bounds it.
constexpr uint32_t MaxCount(int32_t bits) { return (uint32_t(1) << bits) - 1; }

// Reads a count of nrBits; false (logged with the field) when the stream runs short or when the bits left
// cannot hold count entries of at least minEntryBits each.
bool ReadCount(zarn::BitStreamReader& reader, int32_t nrBits, int32_t minEntryBits, uint32_t& count,
               NetLogger* logger, const char* source, int line, const char* field);
// The field's failure line; false, for returning.
bool Fail(NetLogger* logger, const char* source, int line, const char* field);

} // namespace ProgressionWire
