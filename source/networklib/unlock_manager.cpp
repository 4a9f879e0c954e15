/*
 * Holds unlocks as a map from category name to a set of item names and moves them between game
 * code, Lua tables and a bit stream. A local manager takes edits and Lua loads and writes itself
 * out with OnSave, while a remote one ignores those calls and gets its content from OnLoad. Both
 * kinds of load build a separate map and move it into place once the whole input has passed, so a
 * refused input leaves the earlier content untouched.
 */
#include "networklib/unlock_manager.h"

#include "networklib/network_serialization_helper.h"
#include "simlib/lua_args.h"
#include "zarn_sys/bit_stream.h"

#include <algorithm>

namespace
{

constexpr uint32_t kMaxNameLength = 48;
constexpr int32_t kCategoryCountBits = 8;
constexpr int32_t kItemCountBits = 16;
// The least a category entry takes: a string's first bit and the item count.
constexpr int32_t kMinCategoryBits = 1 + kItemCountBits;

// Writes one category: its name, the item count, then the item names. A null set writes a count of
// 0 and no names, which OnLoad reads as a category that is not held.
void WriteItems(zarn::BitStreamWriter& writer, const NetworkStringRegistry* registry, const std::string& name,
                const std::set<std::string>* items)
{
    NetworkSerializationHelper::SerializeStdString(writer, name, registry, kMaxNameLength);
    // The count is cut to the field's width before it is written and the loop below stops at the
    // same number, so the reader finds as many names as it was told. A larger set loses the names
    // that sort last.
    const uint32_t count =
        items != nullptr ? std::min<uint32_t>(uint32_t(items->size()), ProgressionWire::MaxCount(kItemCountBits)) : 0;
    writer.WriteUInt32(count, kItemCountBits);
    if (items == nullptr)
        return;
    uint32_t written = 0;
    for (auto item = items->begin(); written < count; ++item, ++written)
        NetworkSerializationHelper::SerializeStdString(writer, *item, registry, kMaxNameLength);
}

} // namespace

bool UnlockManager::IsUnlocked(const std::string& category, const std::string& item) const
{
    auto found = m_categories.find(category);
    return found != m_categories.end() && found->second.count(item) != 0;
}

void UnlockManager::SetIsUnlocked(const std::string& category, const std::string& item, bool unlocked)
{
    if (m_isRemote)
        return;
    // Inserting through operator[] creates the category on its first item; an item already present
    // leaves the set as it was.
    if (unlocked)
        m_categories[category].insert(item);
    else if (auto found = m_categories.find(category); found != m_categories.end())
    {
        found->second.erase(item);
        // Locking the only item of a category takes the category out too, so an unfiltered OnSave
        // no longer writes its name.
        if (found->second.empty())
            m_categories.erase(found);
    }
    MarkChanged();
}

void UnlockManager::Reset(const std::string* category)
{
    if (m_isRemote)
        return;
    if (category != nullptr)
        m_categories.erase(*category);
    else
        m_categories.clear();
    MarkChanged();
}

int UnlockManager::GetAllUnlocked(lua_State* L, const std::string& category) const
{
    auto found = m_categories.find(category);
    if (found == m_categories.end())
        lua_newtable(L);
    else
        ProgressionLua::PushNameSet(L, found->second);
    return 1;
}

int UnlockManager::PushAllToLua(lua_State* L) const
{
    lua_createtable(L, 0, int(m_categories.size()));
    for (const auto& [category, items] : m_categories)
    {
        lua_pushlstring(L, category.data(), category.size());
        ProgressionLua::PushNameSet(L, items);
        // The table lies at -3 beneath the key and value; lua_rawset pops those two, leaving the
        // table on top for the next round and finally as the one result.
        lua_rawset(L, -3);
    }
    return 1;
}

bool UnlockManager::CheckLuaForm(lua_State* L, int index)
{
    // For each item the callback finds the value at -1 and the key at -2.
    return ProgressionLua::CheckNestedForm(L, index, "An unlock category",
                                           [](lua_State* state)
                                           {
                                               LuaCheckBoolean(state, -1);
                                               ProgressionLua::CheckStringKey(state, -2, "An unlock item");
                                           });
}

void UnlockManager::SetFromLua(lua_State* L, int index)
{
    // The form check can raise a Lua error, which may leave by longjmp and skip destructors, so it
    // runs before the map below exists.
    if (m_isRemote || !lua_istable(L, index) || !CheckLuaForm(L, index))
        return;
    Categories loaded;
    ProgressionLua::ForEachNestedEntry(L, index,
                                       [&](const std::string& category)
                                       {
                                           // An item stored as false is skipped before its
                                           // category is touched, so { hats = { red = false } }
                                           // loads no category at all.
                                           if (lua_toboolean(L, -1))
                                               loaded[category].insert(ProgressionLua::ToString(L, -2));
                                       });
    m_categories = std::move(loaded);
    // Validity is set directly instead of through MarkChanged, so a load does not count as a
    // change.
    m_isValid = true;
}

void UnlockManager::OnSave(zarn::BitStreamWriter& writer, const NetworkStringRegistry* registry, const Filter* filter)
{
    if (m_isRemote)
        return;
    const uint32_t maxCategories = ProgressionWire::MaxCount(kCategoryCountBits);
    if (filter != nullptr)
    {
        const uint32_t count = std::min<uint32_t>(uint32_t(filter->size()), maxCategories);
        writer.WriteUInt32(count, kCategoryCountBits);
        uint32_t written = 0;
        for (auto name = filter->begin(); written < count; ++name, ++written)
        {
            // With a filter of a and b and only a held, the stream gets a count of 2, then a with
            // its items and b with 0 items.
            auto found = m_categories.find(*name);
            WriteItems(writer, registry, *name, found != m_categories.end() ? &found->second : nullptr);
        }
    }
    else
    {
        const uint32_t count = std::min<uint32_t>(uint32_t(m_categories.size()), maxCategories);
        writer.WriteUInt32(count, kCategoryCountBits);
        uint32_t written = 0;
        for (auto category = m_categories.begin(); written < count; ++category, ++written)
            WriteItems(writer, registry, category->first, &category->second);
    }
    m_isDirty = false;
}

bool UnlockManager::OnLoad(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger,
                           const NetworkStringRegistry* registry)
{
    if (!m_isRemote)
        return false;
    NetLogger* log = logger.get();
    uint32_t categoryCount = 0;
    if (!ProgressionWire::ReadCount(reader, kCategoryCountBits, kMinCategoryBits, categoryCount, log, __FILE__,
                                    __LINE__, "nrcats"))
        return false;
    Categories loaded;
    for (uint32_t c = 0; c < categoryCount; ++c)
    {
        std::string category;
        if (!NetworkSerializationHelper::DeserializeString(reader, category, registry, false))
            return ProgressionWire::Fail(log, __FILE__, __LINE__, "categoryname");
        uint32_t itemCount = 0;
        if (!ProgressionWire::ReadCount(reader, kItemCountBits, 1, itemCount, log, __FILE__, __LINE__, "nritems"))
            return false;
        for (uint32_t i = 0; i < itemCount; ++i)
        {
            std::string item;
            if (!NetworkSerializationHelper::DeserializeString(reader, item, registry, false))
                return ProgressionWire::Fail(log, __FILE__, __LINE__, "itemname");
            // The category comes into being with its first item, so one sent with 0 items leaves
            // no entry. A category name that occurs twice merges into one set.
            loaded[category].insert(std::move(item));
        }
    }
    // Reached only after every name has been read; the earlier returns drop the partial map.
    m_categories = std::move(loaded);
    m_isValid = true;
    return true;
}
