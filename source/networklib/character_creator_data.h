#pragma once
// One player's character-creator choices: a name per body part, a name per colour group, and a species.
// The remote flag guards less here: it blocks the network write, the Lua load and marking valid, while the
// setters also change a remote copy, until the owner's next data replaces it.
//
// Network form (names through the string codec's General registry, at most 48 characters): body parts in
// 5 bits, each key and name; colour groups in 4 bits, each key and name; the species.

#include "networklib/progression_record.h"

#include <map>
#include <memory>
#include <string>

class NetLogger;

namespace zarn
{
class BitStreamReader;
class BitStreamWriter;
} // namespace zarn

class CharacterCreatorData : public ProgressionRecord
{
public:
    using Names = std::map<std::string, std::string>;

    explicit CharacterCreatorData(bool isRemote) : ProgressionRecord(isRemote) {}

    // Nothing for a null body part; a null name removes the entry. Only a change sets the flags.
    void SetBodyPart(const std::string* bodyPart, const std::string* name);
    void SetColorGroup(const std::string* colorGroup, const std::string* name);
    void SetSpecies(const std::string* species);
    // Null when the key is null or not set.
    const std::string* GetBodyPart(const std::string* bodyPart) const;
    const std::string* GetColorGroup(const std::string* colorGroup) const;
    const std::string& GetSpecies() const { return m_species; }
    const Names& GetBodyParts() const { return m_bodyParts; }
    const Names& GetColorGroups() const { return m_colorGroups; }

    int PushBodyPartsToLua(lua_State* L) const;
    int PushColorGroupsToLua(lua_State* L) const;
    // { bodyparts = {...}, colorgroups = {...}, species = "..." }.
    int PushAllToLua(lua_State* L) const;
    // Local only. Pairs or a species of the wrong kind raise nothing: they withhold the valid mark.
    void SetFromLua(lua_State* L, int index);

    // Local only; at most 31 body parts and 15 colour groups are written; clears the dirty flag.
    void OnSave(zarn::BitStreamWriter& writer);
    // Remote only. A key read twice keeps its first name. Everything is replaced only when the whole form reads.
    bool OnLoad(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger);

private:
    bool SetName(Names& names, const std::string* key, const std::string* name);
    void LoadNames(lua_State* L, int index, const char* field, Names& names, bool& complete);

    Names m_bodyParts;
    Names m_colorGroups;
    std::string m_species;
};
