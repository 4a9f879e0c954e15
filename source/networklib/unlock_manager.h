#pragma once
// One set of unlocks: named categories, each with the names unlocked in it. A player's unlocks and cosmetics
// and the world's unlocks are each one of these. No category is ever empty: removing its last item removes it,
// and a read or a load creates a category only with its first item.
//
// Network form: the category count in 8 bits; per category its name, the item count in 16 bits and the item
// names, all in byte-wise sorted order, names through the string codec (at most 48 characters). With a
// filter, exactly the filter's categories are written, those not held with 0 items.
// Lua save form: { category = { item = true, ... }, ... }.

#include "networklib/progression_record.h"

#include <map>
#include <memory>
#include <set>
#include <string>

class NetLogger;
class NetworkStringRegistry;

namespace zarn
{
class BitStreamReader;
class BitStreamWriter;
} // namespace zarn

class UnlockManager : public ProgressionRecord
{
public:
    using Categories = std::map<std::string, std::set<std::string>>;
    using Filter = std::set<std::string>;

    explicit UnlockManager(bool isRemote) : ProgressionRecord(isRemote) {}

    bool IsUnlocked(const std::string& category, const std::string& item) const;
    // Local only; dirty and valid afterwards, changed or not.
    void SetIsUnlocked(const std::string& category, const std::string& item, bool unlocked);
    // Local only: one category, or every one when category is null; dirty and valid afterwards.
    void Reset(const std::string* category);
    const Categories& GetCategories() const { return m_categories; }

    // { item = true } of the category, empty when it is not held; returns 1.
    int GetAllUnlocked(lua_State* L, const std::string& category) const;
    int PushAllToLua(lua_State* L) const;
    // Raises for a key that is no string or number and for a non-boolean item value, before anything changes;
    // false when a category value is not a table (the load then changes nothing). Builds nothing in C++.
    static bool CheckLuaForm(lua_State* L, int index);
    // Local only: replaces the content from the save form at the index, valid but not dirty; a value that is
    // not a table, or a form CheckLuaForm refuses, changes nothing.
    void SetFromLua(lua_State* L, int index);

    // Local only; clears the dirty flag. A content beyond the widths is cut to what they hold.
    void OnSave(zarn::BitStreamWriter& writer, const NetworkStringRegistry* registry, const Filter* filter);
    // Remote only: replaces the content and marks it valid when the whole form reads; otherwise logs the field
    // and keeps everything as it was.
    bool OnLoad(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger,
                const NetworkStringRegistry* registry);

private:
    Categories m_categories;
};
