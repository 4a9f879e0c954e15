/*
 * Stores two sorted name maps and a species, and converts them to and from Lua tables and a bit
 * stream. Single names are added, replaced and removed through SetName, which calls MarkChanged
 * only when something differs; names loaded from Lua take the same path. A local record writes
 * itself with OnSave and a remote one fills itself with OnLoad, so the two must keep the same
 * field order and count widths.
 */
#include "networklib/character_creator_data.h"

#include "networklib/network_serialization_helper.h"
#include "zarn_sys/bit_stream.h"

#include <algorithm>

namespace
{

constexpr uint32_t kMaxNameLength = 48;
// These widths are part of the network form: writer and reader must use the same values, or the
// fields after a count are read from the wrong bits.
constexpr int32_t kBodyPartCountBits = 5;
constexpr int32_t kColorGroupCountBits = 4;
// A key and a name, each at least a string's first bit.
constexpr int32_t kMinEntryBits = 2;

// Leaves exactly one new table on the stack. The strings are pushed with their lengths, so a zero
// byte inside a name does not cut it.
void PushNames(lua_State* L, const CharacterCreatorData::Names& names)
{
    lua_createtable(L, 0, int(names.size()));
    for (const auto& [key, name] : names)
    {
        lua_pushlstring(L, key.data(), key.size());
        lua_pushlstring(L, name.data(), name.size());
        lua_rawset(L, -3);
    }
}

void WriteNames(zarn::BitStreamWriter& writer, const CharacterCreatorData::Names& names, int32_t countBits)
{
    // The clamp keeps the count within its field and the iterator within the map. With 40 body
    // parts and 5 bits, 31 are written; the nine left out are the last keys in the map's sort
    // order.
    const uint32_t count = std::min<uint32_t>(uint32_t(names.size()), ProgressionWire::MaxCount(countBits));
    writer.WriteUInt32(count, countBits);
    auto entry = names.begin();
    for (uint32_t i = 0; i < count; ++i, ++entry)
    {
        NetworkSerializationHelper::SerializeStdString(writer, entry->first, nullptr, kMaxNameLength);
        NetworkSerializationHelper::SerializeStdString(writer, entry->second, nullptr, kMaxNameLength);
    }
}

bool ReadNames(zarn::BitStreamReader& reader, NetLogger* log, int32_t countBits, const char* countField,
               const char* keyField, CharacterCreatorData::Names& out)
{
    uint32_t count = 0;
    if (!ProgressionWire::ReadCount(reader, countBits, kMinEntryBits, count, log, __FILE__, __LINE__, countField))
        return false;
    for (uint32_t i = 0; i < count; ++i)
    {
        std::string key;
        if (!NetworkSerializationHelper::DeserializeString(reader, key, nullptr, false))
            return ProgressionWire::Fail(log, __FILE__, __LINE__, keyField);
        std::string name;
        if (!NetworkSerializationHelper::DeserializeString(reader, name, nullptr, false))
            return ProgressionWire::Fail(log, __FILE__, __LINE__, "name");
        // A repeated key has still had its name read above, so the reader stands at the next entry
        // although emplace inserts nothing.
        out.emplace(std::move(key), std::move(name));
    }
    return true;
}

} // namespace

// Returns true only when the map changed. Setting a new key returns true, setting it again to the
// same name returns false, and a null name for a key that is not there also returns false.
bool CharacterCreatorData::SetName(Names& names, const std::string* key, const std::string* name)
{
    if (key == nullptr)
        return false;
    auto found = names.find(*key);
    if (name == nullptr)
    {
        if (found == names.end())
            return false;
        names.erase(found);
    }
    else if (found == names.end())
        names.emplace(*key, *name);
    else if (found->second != *name)
        found->second = *name;
    else
        return false;
    MarkChanged();
    return true;
}

void CharacterCreatorData::SetBodyPart(const std::string* bodyPart, const std::string* name)
{
    SetName(m_bodyParts, bodyPart, name);
}

void CharacterCreatorData::SetColorGroup(const std::string* colorGroup, const std::string* name)
{
    SetName(m_colorGroups, colorGroup, name);
}

// Null leaves the species as it is, unlike a null name in SetName, which removes; an empty string
// is what clears it.
void CharacterCreatorData::SetSpecies(const std::string* species)
{
    if (species == nullptr || *species == m_species)
        return;
    m_species = *species;
    MarkChanged();
}

// The pointer leads into the map itself. It survives the adding of other keys, but not the removal
// of this entry or a later OnLoad or SetFromLua that replaces the map.
const std::string* CharacterCreatorData::GetBodyPart(const std::string* bodyPart) const
{
    if (bodyPart == nullptr)
        return nullptr;
    auto found = m_bodyParts.find(*bodyPart);
    return found != m_bodyParts.end() ? &found->second : nullptr;
}

const std::string* CharacterCreatorData::GetColorGroup(const std::string* colorGroup) const
{
    if (colorGroup == nullptr)
        return nullptr;
    auto found = m_colorGroups.find(*colorGroup);
    return found != m_colorGroups.end() ? &found->second : nullptr;
}

int CharacterCreatorData::PushBodyPartsToLua(lua_State* L) const
{
    PushNames(L, m_bodyParts);
    return 1;
}

int CharacterCreatorData::PushColorGroupsToLua(lua_State* L) const
{
    PushNames(L, m_colorGroups);
    return 1;
}

int CharacterCreatorData::PushAllToLua(lua_State* L) const
{
    lua_createtable(L, 0, 3);
    PushNames(L, m_bodyParts);
    // The inner table is on top, so the outer one is at -2; lua_setfield pops the inner table and
    // leaves the outer on top for the next field.
    lua_setfield(L, -2, "bodyparts");
    PushNames(L, m_colorGroups);
    lua_setfield(L, -2, "colorgroups");
    lua_pushlstring(L, m_species.data(), m_species.size());
    lua_setfield(L, -2, "species");
    return 1;
}

// A field that is not a table leaves both the names and the complete flag untouched. A table
// replaces the old names, and a pair of the wrong kind is skipped while the rest still load.
void CharacterCreatorData::LoadNames(lua_State* L, int index, const char* field, Names& names, bool& complete)
{
    lua_getfield(L, index, field);
    if (lua_istable(L, -1))
    {
        names.clear();
        // The loop pushes keys and values above the table, so it needs an index counted from the
        // bottom of the stack.
        const int table = lua_gettop(L);
        lua_pushnil(L);
        while (lua_next(L, table) != 0)
        {
            if (ProgressionLua::IsStringLike(L, -2) && ProgressionLua::IsStringLike(L, -1))
            {
                const std::string key = ProgressionLua::ToString(L, -2);
                const std::string name = ProgressionLua::ToString(L, -1);
                SetName(names, &key, &name);
            }
            else
                complete = false;
            // Only the value is popped: lua_next needs the key to find the following pair.
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
}

void CharacterCreatorData::SetFromLua(lua_State* L, int index)
{
    if (m_isRemote || !lua_istable(L, index))
        return;
    index = lua_absindex(L, index);
    bool complete = true;
    LoadNames(L, index, "bodyparts", m_bodyParts, complete);
    LoadNames(L, index, "colorgroups", m_colorGroups, complete);
    // A missing species clears the complete flag, while a missing names table does not.
    lua_getfield(L, index, "species");
    if (ProgressionLua::IsStringLike(L, -1))
        m_species = ProgressionLua::ToString(L, -1);
    else
        complete = false;
    lua_pop(L, 1);
    // An incomplete load does not take back an earlier valid mark, and what it could read stays in
    // the record.
    if (complete)
        m_isValid = true;
}

void CharacterCreatorData::OnSave(zarn::BitStreamWriter& writer)
{
    if (m_isRemote)
        return;
    WriteNames(writer, m_bodyParts, kBodyPartCountBits);
    WriteNames(writer, m_colorGroups, kColorGroupCountBits);
    NetworkSerializationHelper::SerializeStdString(writer, m_species, nullptr, kMaxNameLength);
    m_isDirty = false;
}

bool CharacterCreatorData::OnLoad(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger)
{
    if (!m_isRemote)
        return false;
    NetLogger* log = logger.get();
    // The form is read into locals first, so a failure halfway leaves the members and the valid
    // mark as they were.
    Names bodyParts;
    Names colorGroups;
    std::string species;
    if (!ReadNames(reader, log, kBodyPartCountBits, "nrBodyParts", "bodypart", bodyParts) ||
        !ReadNames(reader, log, kColorGroupCountBits, "nrColorGroups", "colorgroup", colorGroups))
        return false;
    if (!NetworkSerializationHelper::DeserializeString(reader, species, nullptr, false))
        return ProgressionWire::Fail(log, __FILE__, __LINE__, "m_species");
    m_bodyParts = std::move(bodyParts);
    m_colorGroups = std::move(colorGroups);
    m_species = std::move(species);
    m_isValid = true;
    return true;
}
