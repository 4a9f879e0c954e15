/*
 * Gives Lua scripts access to the progression data of the running network game through two objects
 * without state of their own. A call reads its arguments from the Lua stack, finds the player or
 * world manager in its slot of gNetworkManager, and forwards to it or does nothing when there is
 * none. The int a method returns is its number of Lua results, so 0 means the script gets no
 * value. Character choices go one step further, from the player manager to that player's
 * CharacterCreatorData. The two Register functions publish each class together with one global
 * instance.
 */
#include "networklib/network_data_lua_proxies.h"

#include "networklib/network_manager.h"
#include "networklib/network_player_data_manager.h"
#include "networklib/network_world_data_manager.h"
#include "simlib/lua_args.h"
#include "util/logger.h"

#include <string>

namespace
{

// The running game's manager of the slot; null outside a network game.
template <typename Manager> Manager* GameManager(NetworkGameManagerSlot slot)
{
    // The cast gives null for an empty slot and also for a manager of another type, so callers
    // need just one null test for all the ways a manager can be absent.
    return gNetworkManager != nullptr ? dynamic_cast<Manager*>(gNetworkManager->GetGameManager(slot)) : nullptr;
}

NetworkPlayerDataManager* PlayerDataManager()
{
    return GameManager<NetworkPlayerDataManager>(NetworkGameManagerSlot::PlayerData);
}

// The player's character choices; null outside a game or for a player without them.
CharacterCreatorData* CreatorDataOf(PlayerID id)
{
    NetworkPlayerDataManager* manager = PlayerDataManager();
    return manager != nullptr ? manager->GetCharacterCreatorData(id) : nullptr;
}

NetworkWorldDataManager* WorldDataManager()
{
    return GameManager<NetworkWorldDataManager>(NetworkGameManagerSlot::WorldData);
}

// The signed number is converted to unsigned before the PlayerID is made, so a negative id is not
// refused here: -1 becomes 0xFFFFFFFF.
PlayerID CheckPlayerID(lua_State* L, int index) { return PlayerID(uint32_t(LuaCheckInt32(L, index))); }

// Returns the result count along with the push, so that a method can hand it straight back to Lua.
int PushBoolean(lua_State* L, bool value)
{
    lua_pushboolean(L, value);
    return 1;
}

// A null text is pushed as nil and still counts as one result, which differs from the 0 results of
// a missing record. The explicit length carries text with embedded zero bytes through whole.
int PushOptionalString(lua_State* L, const std::string* text)
{
    if (text == nullptr)
        lua_pushnil(L);
    else
        lua_pushlstring(L, text->data(), text->size());
    return 1;
}

// A std::string for an optional argument read as a C string, null for nil.
struct OptionalString
{
    // A std::string must not be built from a null pointer, so null gets a placeholder value that
    // get() never hands out.
    explicit OptionalString(const char* text) : present(text != nullptr), value(present ? text : "") {}
    // The pointer refers into this object and is valid only as long as the object lives.
    const std::string* get() const { return present ? &value : nullptr; }
    // Must stay declared before value: members are initialised in declaration order, and the
    // initialiser of value reads this flag.
    bool present;
    std::string value;
};

// (id, key, optional name): sets or removes one body part or colour group.
int SetCreatorChoice(lua_State* L, void (CharacterCreatorData::*set)(const std::string*, const std::string*))
{
    // All arguments are read before a std::string is made. A failed check leaves through Lua's
    // error mechanism, which in a Lua built as C is a long jump that skips C++ destructors, so a
    // string alive at that point would leak.
    const PlayerID id = CheckPlayerID(L, 1);
    const char* key = luaL_checkstring(L, 2);
    // Both nil and a missing argument give null here, and that null travels on to the setter as
    // the request to remove the choice.
    const char* name = luaL_optstring(L, 3, nullptr);
    // The two temporaries live until the end of the full expression, so their pointers hold during
    // the setter call and dangle after it. A setter passed in here has to copy what it wants to
    // keep.
    if (CharacterCreatorData* data = CreatorDataOf(id))
        (data->*set)(OptionalString(key).get(), OptionalString(name).get());
    return 0;
}

// (id, optional key) -> name or nil; nothing without record.
int GetCreatorChoice(lua_State* L, const std::string* (CharacterCreatorData::*get)(const std::string*) const)
{
    const PlayerID id = CheckPlayerID(L, 1);
    const char* key = luaL_optstring(L, 2, nullptr);
    CharacterCreatorData* data = CreatorDataOf(id);
    // Two kinds of absence stay apart: no record gives zero results, while a record whose getter
    // returns null gives one nil. An assignment in Lua sees nil in both cases, but select('#',
    // ...) tells them apart.
    if (data == nullptr)
        return 0;
    // The temporary key also outlives the push, because both calls belong to one full expression.
    return PushOptionalString(L, (data->*get)(OptionalString(key).get()));
}

// (id) -> { key = name }; nothing without record.
int GetCreatorChoices(lua_State* L, int (CharacterCreatorData::*push)(lua_State*) const)
{
    const PlayerID id = CheckPlayerID(L, 1);
    CharacterCreatorData* data = CreatorDataOf(id);
    // The member function pushes its own result and returns the count, which is passed on
    // unchanged.
    return data != nullptr ? (data->*push)(L) : 0;
}

} // namespace

// Lunar files the class's metatable under this name, so it has to differ from the names of other
// classes registered in the same Lua state.
const char NetworkPlayerDataLuaProxy::sClassName[] = "NetworkPlayerDataLuaProxy";

// Pairs the name a script calls with the member that answers it; a method declared in the class
// stays out of reach of scripts until it has a row here. The all-null row ends the table, so new
// rows go above it.
const Lunar<NetworkPlayerDataLuaProxy>::RegType NetworkPlayerDataLuaProxy::sMethods[] = {
    {"IsValidForAllPlayers", &NetworkPlayerDataLuaProxy::IsValidForAllPlayers, nullptr},
    {"IsValid", &NetworkPlayerDataLuaProxy::IsValid, nullptr},
    {"ResetUnlocks", &NetworkPlayerDataLuaProxy::ResetUnlocks, nullptr},
    {"SetIsUnlocked", &NetworkPlayerDataLuaProxy::SetIsUnlocked, nullptr},
    {"IsUnlocked", &NetworkPlayerDataLuaProxy::IsUnlocked, nullptr},
    {"GetSaveData", &NetworkPlayerDataLuaProxy::GetSaveData, nullptr},
    {"SetLoadData", &NetworkPlayerDataLuaProxy::SetLoadData, nullptr},
    {"GetAllUnlocked", &NetworkPlayerDataLuaProxy::GetAllUnlocked, nullptr},
    {"ResetAscension", &NetworkPlayerDataLuaProxy::ResetAscension, nullptr},
    {"SetAscensionLevelCompleted", &NetworkPlayerDataLuaProxy::SetAscensionLevelCompleted, nullptr},
    {"GetCompletedAscensionLevel", &NetworkPlayerDataLuaProxy::GetCompletedAscensionLevel, nullptr},
    {"GetAllAscensionData", &NetworkPlayerDataLuaProxy::GetAllAscensionData, nullptr},
    {"ResetCosmetics", &NetworkPlayerDataLuaProxy::ResetCosmetics, nullptr},
    {"SetCosmeticIsUnlocked", &NetworkPlayerDataLuaProxy::SetCosmeticIsUnlocked, nullptr},
    {"IsCosmeticUnlocked", &NetworkPlayerDataLuaProxy::IsCosmeticUnlocked, nullptr},
    {"GetAllUnlockedCosmetics", &NetworkPlayerDataLuaProxy::GetAllUnlockedCosmetics, nullptr},
    {"ResetHeartLevels", &NetworkPlayerDataLuaProxy::ResetHeartLevels, nullptr},
    {"SetHeartLevel", &NetworkPlayerDataLuaProxy::SetHeartLevel, nullptr},
    {"GetHeartLevel", &NetworkPlayerDataLuaProxy::GetHeartLevel, nullptr},
    {"GetAllHeartLevelData", &NetworkPlayerDataLuaProxy::GetAllHeartLevelData, nullptr},
    {"SetCharacterCreatorBodyPart", &NetworkPlayerDataLuaProxy::SetCharacterCreatorBodyPart, nullptr},
    {"GetCharacterCreatorBodyPart", &NetworkPlayerDataLuaProxy::GetCharacterCreatorBodyPart, nullptr},
    {"GetCharacterCreatorBodyParts", &NetworkPlayerDataLuaProxy::GetCharacterCreatorBodyParts, nullptr},
    {"SetCharacterCreatorColorGroup", &NetworkPlayerDataLuaProxy::SetCharacterCreatorColorGroup, nullptr},
    {"GetCharacterCreatorColorGroup", &NetworkPlayerDataLuaProxy::GetCharacterCreatorColorGroup, nullptr},
    {"GetCharacterCreatorColorGroups", &NetworkPlayerDataLuaProxy::GetCharacterCreatorColorGroups, nullptr},
    {"SetCharacterCreatorSpecies", &NetworkPlayerDataLuaProxy::SetCharacterCreatorSpecies, nullptr},
    {"GetCharacterCreatorSpecies", &NetworkPlayerDataLuaProxy::GetCharacterCreatorSpecies, nullptr},
    {"IsCharacterCreatorDataValid", &NetworkPlayerDataLuaProxy::IsCharacterCreatorDataValid, nullptr},
    {"GetSize", &NetworkPlayerDataLuaProxy::GetSize, nullptr},
    {"IsCategorySynced", &NetworkPlayerDataLuaProxy::IsCategorySynced, nullptr},
    {nullptr, nullptr, nullptr},
};

int NetworkPlayerDataLuaProxy::IsValidForAllPlayers(lua_State* L)
{
    NetworkPlayerDataManager* manager = PlayerDataManager();
    // The short circuit turns a missing manager into false, so the script receives a boolean in
    // either case.
    return PushBoolean(L, manager != nullptr && manager->IsValidForAllPlayers());
}

int NetworkPlayerDataLuaProxy::IsValid(lua_State* L)
{
    // Index 1 is the player id; the object the method is called on is not counted.
    const PlayerID id = CheckPlayerID(L, 1);
    NetworkPlayerDataManager* manager = PlayerDataManager();
    return PushBoolean(L, manager != nullptr && manager->IsValid(id));
}

int NetworkPlayerDataLuaProxy::ResetUnlocks(lua_State* L)
{
    const PlayerID id = CheckPlayerID(L, 1);
    // An omitted or nil category reaches the manager as a null pointer instead of text, so it
    // stays distinct from a named category.
    const char* category = luaL_optstring(L, 2, nullptr);
    if (NetworkPlayerDataManager* manager = PlayerDataManager())
        manager->ResetUnlocks(id, OptionalString(category).get());
    return 0;
}

int NetworkPlayerDataLuaProxy::SetIsUnlocked(lua_State* L)
{
    const PlayerID id = CheckPlayerID(L, 1);
    // The text belongs to Lua and stays valid while the argument is on the stack, which covers the
    // manager call below. luaL_checkstring also accepts a number and converts it in place, so 12
    // arrives as "12".
    const char* category = luaL_checkstring(L, 2);
    const char* item = luaL_checkstring(L, 3);
    const bool unlocked = LuaCheckBoolean(L, 4);
    if (NetworkPlayerDataManager* manager = PlayerDataManager())
        manager->SetIsUnlocked(id, category, item, unlocked);
    return 0;
}

int NetworkPlayerDataLuaProxy::IsUnlocked(lua_State* L)
{
    const PlayerID id = CheckPlayerID(L, 1);
    const char* category = luaL_checkstring(L, 2);
    const char* item = luaL_checkstring(L, 3);
    NetworkPlayerDataManager* manager = PlayerDataManager();
    // Without a manager the script gets no value instead of false, so it can tell "not unlocked"
    // from "no network game" by comparing with nil.
    if (manager == nullptr)
        return 0;
    return PushBoolean(L, manager->IsUnlocked(id, category, item));
}

int NetworkPlayerDataLuaProxy::GetSaveData(lua_State* L)
{
    const PlayerID id = CheckPlayerID(L, 1);
    NetworkPlayerDataManager* manager = PlayerDataManager();
    // The manager pushes the data onto this Lua stack itself and returns how many values it
    // pushed.
    return manager != nullptr ? manager->GetSaveData(id, L) : 0;
}

int NetworkPlayerDataLuaProxy::SetLoadData(lua_State* L)
{
    const PlayerID id = CheckPlayerID(L, 1);
    if (NetworkPlayerDataManager* manager = PlayerDataManager())
        manager->SetLoadData(id, L, 2);
    return 0;
}

int NetworkPlayerDataLuaProxy::GetAllUnlocked(lua_State* L)
{
    const PlayerID id = CheckPlayerID(L, 1);
    // Checked before the manager is looked up, so a wrong argument raises its error outside a
    // network game too, instead of showing up only once a game runs.
    const char* category = luaL_checkstring(L, 2);
    NetworkPlayerDataManager* manager = PlayerDataManager();
    return manager != nullptr ? manager->GetAllUnlocked(id, category, L) : 0;
}

int NetworkPlayerDataLuaProxy::ResetAscension(lua_State* L)
{
    const PlayerID id = CheckPlayerID(L, 1);
    // Outside a network game this, like the other resets and setters of this class, silently does
    // nothing, so scripts need no test before calling it.
    if (NetworkPlayerDataManager* manager = PlayerDataManager())
        manager->ResetAscension(id);
    return 0;
}

int NetworkPlayerDataLuaProxy::SetAscensionLevelCompleted(lua_State* L)
{
    const PlayerID id = CheckPlayerID(L, 1);
    const char* location = luaL_checkstring(L, 2);
    const char* weapon = luaL_checkstring(L, 3);
    // Forwarded as read: this layer sets no bounds on the level, and zero or a negative number
    // goes on to the manager as well.
    const int32_t level = LuaCheckInt32(L, 4);
    if (NetworkPlayerDataManager* manager = PlayerDataManager())
        manager->SetAscensionLevelCompleted(id, location, weapon, level);
    return 0;
}

int NetworkPlayerDataLuaProxy::GetCompletedAscensionLevel(lua_State* L)
{
    const PlayerID id = CheckPlayerID(L, 1);
    const char* location = luaL_checkstring(L, 2);
    const char* weapon = luaL_checkstring(L, 3);
    NetworkPlayerDataManager* manager = PlayerDataManager();
    // No manager gives no value, not 0, so a script has to test for nil before it calculates with
    // the level.
    if (manager == nullptr)
        return 0;
    lua_pushinteger(L, manager->GetCompletedAscensionLevel(id, location, weapon));
    return 1;
}

int NetworkPlayerDataLuaProxy::GetAllAscensionData(lua_State* L)
{
    const PlayerID id = CheckPlayerID(L, 1);
    NetworkPlayerDataManager* manager = PlayerDataManager();
    return manager != nullptr ? manager->GetAllAscensionData(id, L) : 0;
}

int NetworkPlayerDataLuaProxy::ResetCosmetics(lua_State* L)
{
    const PlayerID id = CheckPlayerID(L, 1);
    if (NetworkPlayerDataManager* manager = PlayerDataManager())
        manager->ResetCosmetics(id);
    return 0;
}

int NetworkPlayerDataLuaProxy::SetCosmeticIsUnlocked(lua_State* L)
{
    const PlayerID id = CheckPlayerID(L, 1);
    const char* category = luaL_checkstring(L, 2);
    const char* item = luaL_checkstring(L, 3);
    const bool unlocked = LuaCheckBoolean(L, 4);
    // Takes the same four arguments as SetIsUnlocked but forwards to the manager's cosmetic call.
    // The method name alone selects between the two; nothing here looks at the category to decide.
    if (NetworkPlayerDataManager* manager = PlayerDataManager())
        manager->SetCosmeticIsUnlocked(id, category, item, unlocked);
    return 0;
}

int NetworkPlayerDataLuaProxy::IsCosmeticUnlocked(lua_State* L)
{
    const PlayerID id = CheckPlayerID(L, 1);
    const char* category = luaL_checkstring(L, 2);
    const char* item = luaL_checkstring(L, 3);
    NetworkPlayerDataManager* manager = PlayerDataManager();
    if (manager == nullptr)
        return 0;
    return PushBoolean(L, manager->IsCosmeticUnlocked(id, category, item));
}

int NetworkPlayerDataLuaProxy::GetAllUnlockedCosmetics(lua_State* L)
{
    const PlayerID id = CheckPlayerID(L, 1);
    const char* category = luaL_checkstring(L, 2);
    NetworkPlayerDataManager* manager = PlayerDataManager();
    // As with GetAllUnlocked, the manager does the pushing, and its count becomes the method's
    // result count.
    return manager != nullptr ? manager->GetAllUnlockedCosmetics(id, category, L) : 0;
}

int NetworkPlayerDataLuaProxy::ResetHeartLevels(lua_State* L)
{
    const PlayerID id = CheckPlayerID(L, 1);
    if (NetworkPlayerDataManager* manager = PlayerDataManager())
        manager->ResetHeartLevels(id);
    return 0;
}

int NetworkPlayerDataLuaProxy::SetHeartLevel(lua_State* L)
{
    const PlayerID id = CheckPlayerID(L, 1);
    const char* region = luaL_checkstring(L, 2);
    // The index goes on exactly as the script gives it. There is no shift between Lua's counting
    // from 1 and C++ counting from 0, so 1 stays 1.
    const int32_t index = LuaCheckInt32(L, 3);
    const int32_t level = LuaCheckInt32(L, 4);
    if (NetworkPlayerDataManager* manager = PlayerDataManager())
        manager->SetHeartLevel(id, region, index, level);
    return 0;
}

int NetworkPlayerDataLuaProxy::GetHeartLevel(lua_State* L)
{
    const PlayerID id = CheckPlayerID(L, 1);
    const char* region = luaL_checkstring(L, 2);
    // Passed on unshifted, as in SetHeartLevel, so a script reads a level back with the same
    // region and index it used to set it.
    const int32_t index = LuaCheckInt32(L, 3);
    NetworkPlayerDataManager* manager = PlayerDataManager();
    if (manager == nullptr)
        return 0;
    lua_pushinteger(L, manager->GetHeartLevel(id, region, index));
    return 1;
}

int NetworkPlayerDataLuaProxy::GetAllHeartLevelData(lua_State* L)
{
    const PlayerID id = CheckPlayerID(L, 1);
    NetworkPlayerDataManager* manager = PlayerDataManager();
    return manager != nullptr ? manager->GetAllHeartLevelData(id, L) : 0;
}

int NetworkPlayerDataLuaProxy::SetCharacterCreatorBodyPart(lua_State* L)
{
    // Body parts and colour groups share the helpers and differ only in the member function
    // passed, so a change to a helper's argument handling affects both families.
    return SetCreatorChoice(L, &CharacterCreatorData::SetBodyPart);
}

int NetworkPlayerDataLuaProxy::GetCharacterCreatorBodyPart(lua_State* L)
{
    return GetCreatorChoice(L, &CharacterCreatorData::GetBodyPart);
}

int NetworkPlayerDataLuaProxy::GetCharacterCreatorBodyParts(lua_State* L)
{
    return GetCreatorChoices(L, &CharacterCreatorData::PushBodyPartsToLua);
}

int NetworkPlayerDataLuaProxy::SetCharacterCreatorColorGroup(lua_State* L)
{
    // A script call with id 7 and a key but no name reaches SetColorGroup with a valid first
    // pointer and a null second one.
    return SetCreatorChoice(L, &CharacterCreatorData::SetColorGroup);
}

int NetworkPlayerDataLuaProxy::GetCharacterCreatorColorGroup(lua_State* L)
{
    return GetCreatorChoice(L, &CharacterCreatorData::GetColorGroup);
}

int NetworkPlayerDataLuaProxy::GetCharacterCreatorColorGroups(lua_State* L)
{
    return GetCreatorChoices(L, &CharacterCreatorData::PushColorGroupsToLua);
}

int NetworkPlayerDataLuaProxy::SetCharacterCreatorSpecies(lua_State* L)
{
    const PlayerID id = CheckPlayerID(L, 1);
    // Required, unlike the name in the keyed setters: nil raises an argument error, so SetSpecies
    // gets a non-null pointer from here and a script cannot clear the species by passing nil.
    const char* species = luaL_checkstring(L, 2);
    if (CharacterCreatorData* data = CreatorDataOf(id))
        data->SetSpecies(OptionalString(species).get());
    return 0;
}

int NetworkPlayerDataLuaProxy::GetCharacterCreatorSpecies(lua_State* L)
{
    const PlayerID id = CheckPlayerID(L, 1);
    CharacterCreatorData* data = CreatorDataOf(id);
    // GetSpecies returns a reference, so its address is not null: with a record the script gets a
    // string, and without one it gets no value.
    return data != nullptr ? PushOptionalString(L, &data->GetSpecies()) : 0;
}

int NetworkPlayerDataLuaProxy::IsCharacterCreatorDataValid(lua_State* L)
{
    const PlayerID id = CheckPlayerID(L, 1);
    CharacterCreatorData* data = CreatorDataOf(id);
    // Without a record this gives no value where IsValid would give false. Both count as false in
    // a Lua condition, but a comparison with false tells them apart.
    return data != nullptr ? PushBoolean(L, data->IsValid()) : 0;
}

int NetworkPlayerDataLuaProxy::GetSize(lua_State* L)
{
    const PlayerID id = CheckPlayerID(L, 1);
    NetworkPlayerDataManager* manager = PlayerDataManager();
    if (manager == nullptr)
        return 0;
    lua_pushinteger(L, manager->GetSize(id));
    return 1;
}

int NetworkPlayerDataLuaProxy::IsCategorySynced(lua_State* L)
{
    // The question concerns a category and no particular player, so the category sits at index 1,
    // where the player id is in the other category methods of this class.
    const char* category = luaL_checkstring(L, 1);
    NetworkPlayerDataManager* manager = PlayerDataManager();
    return manager != nullptr ? PushBoolean(L, manager->IsCategorySynced(category)) : 0;
}

const char NetworkWorldDataLuaProxy::sClassName[] = "NetworkWorldDataLuaProxy";

// World data has no owning player, so arguments sit one place lower than in the player class: for
// SetIsUnlocked the category is 1, the item 2 and the flag 3. The all-null row ends this table
// too.
const Lunar<NetworkWorldDataLuaProxy>::RegType NetworkWorldDataLuaProxy::sMethods[] = {
    {"IsValid", &NetworkWorldDataLuaProxy::IsValid, nullptr},
    {"ResetUnlocks", &NetworkWorldDataLuaProxy::ResetUnlocks, nullptr},
    {"SetIsUnlocked", &NetworkWorldDataLuaProxy::SetIsUnlocked, nullptr},
    {"IsUnlocked", &NetworkWorldDataLuaProxy::IsUnlocked, nullptr},
    {"GetSaveData", &NetworkWorldDataLuaProxy::GetSaveData, nullptr},
    {"SetLoadData", &NetworkWorldDataLuaProxy::SetLoadData, nullptr},
    {"GetAllUnlocked", &NetworkWorldDataLuaProxy::GetAllUnlocked, nullptr},
    {"GetSize", &NetworkWorldDataLuaProxy::GetSize, nullptr},
    {nullptr, nullptr, nullptr},
};

int NetworkWorldDataLuaProxy::IsValid(lua_State* L)
{
    NetworkWorldDataManager* manager = WorldDataManager();
    return PushBoolean(L, manager != nullptr && manager->IsValid());
}

int NetworkWorldDataLuaProxy::ResetUnlocks(lua_State* L)
{
    // The category is the sole argument and may be left out; the manager then receives null, as in
    // the player version.
    const char* category = luaL_optstring(L, 1, nullptr);
    if (NetworkWorldDataManager* manager = WorldDataManager())
        manager->ResetUnlocks(OptionalString(category).get());
    return 0;
}

int NetworkWorldDataLuaProxy::SetIsUnlocked(lua_State* L)
{
    const char* category = luaL_checkstring(L, 1);
    const char* item = luaL_checkstring(L, 2);
    const bool unlocked = LuaCheckBoolean(L, 3);
    if (NetworkWorldDataManager* manager = WorldDataManager())
        manager->SetIsUnlocked(category, item, unlocked);
    return 0;
}

int NetworkWorldDataLuaProxy::IsUnlocked(lua_State* L)
{
    const char* category = luaL_checkstring(L, 1);
    const char* item = luaL_checkstring(L, 2);
    NetworkWorldDataManager* manager = WorldDataManager();
    return manager != nullptr ? PushBoolean(L, manager->IsUnlocked(category, item)) : 0;
}

int NetworkWorldDataLuaProxy::GetSaveData(lua_State* L)
{
    NetworkWorldDataManager* manager = WorldDataManager();
    return manager != nullptr ? manager->GetSaveData(L) : 0;
}

int NetworkWorldDataLuaProxy::SetLoadData(lua_State* L)
{
    // There are three outcomes: a manager loads the value at index 1; with only the network
    // manager present, the attempt is reported through its logger; with neither there is no logger
    // to use and the call does nothing.
    NetworkWorldDataManager* manager = WorldDataManager();
    if (manager != nullptr)
        manager->SetLoadData(L, 1);
    else if (gNetworkManager != nullptr)
        // Outside a network game the world has no unlocks to load into, as before the lobby connection.
        NetworkWorldDataManager::ReportLoadWithoutUnlocks(*gNetworkManager->GetLogger(), L);
    return 0;
}

int NetworkWorldDataLuaProxy::GetAllUnlocked(lua_State* L)
{
    const char* category = luaL_checkstring(L, 1);
    NetworkWorldDataManager* manager = WorldDataManager();
    return manager != nullptr ? manager->GetAllUnlocked(category, L) : 0;
}

int NetworkWorldDataLuaProxy::GetSize(lua_State* L)
{
    NetworkWorldDataManager* manager = WorldDataManager();
    if (manager == nullptr)
        return 0;
    lua_pushinteger(L, manager->GetSize());
    return 1;
}

void RegisterNetworkPlayerDataLuaProxyLua(lua_State* L)
{
    // Has to come before the push below, which attaches the metatable that this call creates.
    Lunar<NetworkPlayerDataLuaProxy>::Register(L);
    // The methods find their manager at each call and answer neutrally without one, so a registration too
    // early is reported and goes on.
    ZARN_ASSERT_TEXT(cNetworkManager::Exists(), cNetworkManager::kExistsAssertion);
    Lunar<NetworkPlayerDataLuaProxy>::Push(L, new NetworkPlayerDataLuaProxy());
    // Pops the object that Push left on the stack. Registering again in the same Lua state
    // replaces the global with a new instance.
    lua_setglobal(L, "ThePlayerData");
}

void RegisterNetworkWorldDataLuaProxyLua(lua_State* L)
{
    Lunar<NetworkWorldDataLuaProxy>::Register(L);
    // The methods find their manager at each call and answer neutrally without one, so a registration too
    // early is reported and goes on.
    ZARN_ASSERT_TEXT(cNetworkManager::Exists(), cNetworkManager::kExistsAssertion);
    // The instance has no data members; it exists so that scripts have an object to call the
    // methods on, while the data stays with the manager.
    Lunar<NetworkWorldDataLuaProxy>::Push(L, new NetworkWorldDataLuaProxy());
    lua_setglobal(L, "TheWorldData");
}
