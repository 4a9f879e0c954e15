// TheSim's entity and prefab rows: counting, finding and picking entities, registering and loading prefabs.

#include "simlib/sim_lua_proxy.h"

#include "game/components/network_component.h"
#include "mathlib/intersections.h"
#include "networklib/network_lua_table.h"
#include "simlib/entity.h"
#include "simlib/entity_host.h"
#include "simlib/entity_lua_proxy.h"
#include "simlib/entity_manager.h"
#include "simlib/lua_args.h"
#include "simlib/network_entity_manager.h"
#include "simlib/prefab.h"
#include "simlib/prefab_owner.h"
#include "simlib/sim_log.h"
#include "simlib/simulation.h"
#include "simlib/simulation_game.h"
#include "systemlib/profiler.h"
#include "util/logger.h"
#include "util/string_hash.h"
#include "util/tag_set.h"

#include <memory>
#include <vector>

namespace
{

// Entities carrying this tag stay out of radius searches unless the caller names it.
constexpr uint32_t kHiddenFromSearchTag = 0x321A0C13u;

// Adds the hash of each string in the table to the set. An index that holds no table leaves the
// set as it was, so a nil list and an empty one mean the same to the caller. The index must be
// absolute, because the loop pushes onto the stack.
void ReadTagListFromLua(lua_State* L, int index, cTagSet& out)
{
    if (!lua_istable(L, index))
        return;
    lua_pushnil(L);
    while (lua_next(L, index) != 0)
    {
        // Numbers are skipped, although lua_tostring would turn them into text.
        if (lua_type(L, -1) == LUA_TSTRING)
            out.AddTagHash(HashString(lua_tostring(L, -1)));
        // Drops the value but keeps the key, which lua_next needs to find the following entry.
        lua_pop(L, 1);
    }
}

// Ents[guid], or nil.
void PushEntityTable(lua_State* L, uint32_t guid)
{
    // Every path must leave exactly one value on the stack: callers store or return it without
    // looking at what it is.
    if (lua_getglobal(L, "Ents") != LUA_TTABLE)
    {
        lua_pop(L, 1);
        lua_pushnil(L);
        return;
    }
    lua_rawgeti(L, -1, lua_Integer(guid));
    // Takes Ents out from under the entry, so that only the entry remains.
    lua_remove(L, -2);
}

// The screen point of a pick, arguments 1 and 2. Scripts count its rows from the top of the view, as their
// mouse positions and "WorldToScreenXY" do; both picks count them from the bottom: the interface stands in
// window pixels from the view's bottom-left corner, y up, and the camera's screen rays start at the bottom row.
// The row is turned over here once, against the view height the interface anchors against.
zarn::Vector2 PickPointFromLua(lua_State* L, cSimulation* simulation)
{
    const float x = float(luaL_checknumber(L, 1));
    const float y = float(luaL_checknumber(L, 2));
    int32_t viewWidth = 0;
    int32_t viewHeight = 0;
    // Without a view size there is nothing to turn the row against, and the point passes through
    // unchanged.
    if (simulation == nullptr || !simulation->GetViewSize(viewWidth, viewHeight))
        return {x, y};
    // In a view 720 high, row 100 from the top becomes 620 from the bottom.
    return {x, float(viewHeight) - y};
}

// Pushes an array of the entities' script tables in the order of the vector. The slot advances
// even when an entity has no entry in Ents: if the second of three is missing, slots 1 and 3 are
// filled and 2 stays nil.
void PushEntityArray(lua_State* L, const std::vector<cEntity*>& entities)
{
    lua_createtable(L, int(entities.size()), 0);
    lua_Integer slot = 1;
    for (const cEntity* entity : entities)
    {
        PushEntityTable(L, entity->GetGUID());
        lua_rawseti(L, -2, slot++);
    }
}

// Each string value of the table that is the last argument, in lua_next order.
template <class Fn> void ForEachNameInLastArgument(lua_State* L, Fn&& fn)
{
    // Taken before the loop pushes anything, since the top moves afterwards. A call without
    // arguments gives 0, which is not a valid stack index, hence the test below.
    const int index = lua_gettop(L);
    if (index == 0 || !lua_istable(L, index))
        return;
    lua_pushnil(L);
    while (lua_next(L, index) != 0)
    {
        if (lua_type(L, -1) == LUA_TSTRING)
            fn(lua_tostring(L, -1));
        lua_pop(L, 1);
    }
}

// A field of an asset entry read without metamethods, so that nothing raises while the prefab is unowned.
const char* RawStringField(lua_State* L, int table, const char* key)
{
    // The push shifts relative positions, so the table must be given by absolute index.
    lua_pushstring(L, key);
    lua_rawget(L, table);
    // The pointer outlives the pop only because the entry table still holds the string; it must be
    // used while that table is reachable and unchanged. A field that is missing or not a string
    // gives null.
    const char* text = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr;
    lua_pop(L, 1);
    return text;
}

// A missing field counts as 0, and so does a number written as a string.
float RawNumberField(lua_State* L, int table, const char* key)
{
    lua_pushstring(L, key);
    lua_rawget(L, table);
    const float value = lua_type(L, -1) == LUA_TNUMBER ? float(lua_tonumber(L, -1)) : 0.0f;
    lua_pop(L, 1);
    return value;
}

} // namespace

// Null when there is no game, so every caller tests the result before using it.
IPrefabOwner* SimLuaProxy::GetPrefabOwner() const
{
    cSimulationGame* game = mSimulation->GetSimulationGame();
    return game != nullptr ? game->GetPrefabOwner() : nullptr;
}

int SimLuaProxy::GetNumberOfEntities(lua_State* L)
{
    const cEntityManager* manager = mSimulation->GetEntityManager();
    // The subtraction relies on retiring entities still being in the main list: 120 entities with
    // 5 retiring count as 115. Were one only in the retire list, the unsigned difference could
    // wrap.
    const size_t count = manager != nullptr ? manager->GetEntities().size() - manager->GetRetireList().size() : 0;
    lua_pushinteger(L, lua_Integer(count));
    return 1;
}

// Reads no arguments and returns no values; FindEntitiesXZ is the search that works.
int SimLuaProxy::FindEntities(lua_State*)
{
    SimLogText(LogLevel_Normal, LogChannel_General, "FindEntities is deprecated");
    return 0;
}

// Returns an array of the entities around a point on the ground plane. Arguments 4, 5 and 6 are
// optional lists of required, excluded and one-of tags. The result is a table even when nothing is
// found or there is no entity manager.
int SimLuaProxy::FindEntitiesXZ(lua_State* L)
{
    const float x = float(luaL_checknumber(L, 1));
    const float z = float(luaL_checknumber(L, 2));
    const float radius = float(luaL_checknumber(L, 3));
    const int count = lua_gettop(L);
    cTagSet mustTags;
    cTagSet cantTags;
    cTagSet oneOfTags;
    if (count >= 4)
        ReadTagListFromLua(L, 4, mustTags);
    if (count >= 5)
        ReadTagListFromLua(L, 5, cantTags);
    if (count >= 6)
        ReadTagListFromLua(L, 6, oneOfTags);
    // Only the required and one-of lists can ask for hidden entities. Naming the tag in the
    // excluded list asks for what happens by default anyway.
    bool named = false;
    for (uint32_t hash : mustTags.GetHashes())
        named = named || hash == kHiddenFromSearchTag;
    for (uint32_t hash : oneOfTags.GetHashes())
        named = named || hash == kHiddenFromSearchTag;
    if (!named)
        cantTags.AddTagHash(kHiddenFromSearchTag);

    std::vector<cEntity*> found;
    // Room for a typical result, not a limit; the vector grows past it.
    found.reserve(20);
    if (const cEntityManager* manager = mSimulation->GetEntityManager())
    {
        // An empty list is no filter at all; the manager reads an empty one-of set as matching nothing.
        const auto filter = [](const cTagSet& tags) { return tags.GetHashes().empty() ? nullptr : &tags; };
        // A search without tag lists passes null, a set holding just the hidden tag, and null. The
        // pointers refer to the local sets, which live until this method returns.
        manager->FindEntitiesInRange(zarn::Vector3(x, 0.0f, z), filter(mustTags), filter(cantTags), filter(oneOfTags),
                                     radius, found);
    }
    PushEntityArray(L, found);
    return 1;
}

int SimLuaProxy::FindFirstEntityWithTag(lua_State* L)
{
    const uint32_t hash = HashString(luaL_checklstring(L, 1, nullptr));
    const cEntityManager* manager = mSimulation->GetEntityManager();
    const cEntity* entity = manager != nullptr ? manager->FindFirstEntityWithTag(hash) : nullptr;
    // No match returns no values at all, while a match returns its Ents entry.
    if (entity == nullptr)
        return 0;
    PushEntityTable(L, entity->GetGUID());
    return 1;
}

int SimLuaProxy::ShowAnimOnEntitiesWithTag(lua_State* L)
{
    const uint32_t tag = HashString(luaL_checklstring(L, 1, nullptr));
    const HashedString layer(luaL_checklstring(L, 2, nullptr));
    if (cEntityManager* manager = mSimulation->GetEntityManager())
        manager->ShowAnimLayerForTag(tag, layer);
    return 0;
}

int SimLuaProxy::HideAnimOnEntitiesWithTag(lua_State* L)
{
    const uint32_t tag = HashString(luaL_checklstring(L, 1, nullptr));
    const HashedString layer(luaL_checklstring(L, 2, nullptr));
    if (cEntityManager* manager = mSimulation->GetEntityManager())
        manager->HideAnimLayerForTag(tag, layer);
    return 0;
}

// Builds a prefab from a name, a table of assets and a table of dependencies, then hands it to the
// owner. The first registration of a name stands: a repeated one returns before its tables are
// read.
int SimLuaProxy::RegisterPrefab(lua_State* L)
{
    const char* name = luaL_checklstring(L, 1, nullptr);
    IPrefabOwner* owner = GetPrefabOwner();
    if (owner == nullptr || owner->FindPrefab(name) != nullptr)
        return 0;

    auto prefab = std::make_unique<cPrefab>(name, owner);
    if (lua_istable(L, 2))
    {
        lua_pushnil(L);
        while (lua_next(L, 2) != 0)
        {
            // Entries that are not tables, or whose type or file is not a string, add nothing.
            if (lua_istable(L, -1))
            {
                // Fixed as an absolute index, because the field readers push onto the stack while
                // they look up the entry.
                const int entry = lua_gettop(L);
                const char* type = RawStringField(L, entry, "type");
                const char* file = RawStringField(L, entry, "file");
                if (type != nullptr && file != nullptr)
                    prefab->AddAsset(type, file, RawNumberField(L, entry, "param1"), RawNumberField(L, entry, "param2"),
                                     RawNumberField(L, entry, "param3"));
            }
            lua_pop(L, 1);
        }
    }
    if (lua_istable(L, 3))
    {
        lua_pushnil(L);
        while (lua_next(L, 3) != 0)
        {
            if (lua_type(L, -1) == LUA_TSTRING)
                prefab->AddDependency(lua_tostring(L, -1));
            lua_pop(L, 1);
        }
    }
    // Ownership passes on only now, so the owner receives the prefab with its assets and
    // dependencies already in place.
    owner->RegisterPrefab(std::move(prefab));
    return 0;
}

int SimLuaProxy::LoadPrefabs(lua_State* L)
{
    IPrefabOwner* owner = GetPrefabOwner();
    if (owner == nullptr)
        return 0;
    // Names come from the last argument, whatever its position; if that is not a table, nothing is
    // loaded.
    ForEachNameInLastArgument(L, [owner](const char* name) { owner->LoadPrefab(name, true); });
    return 0;
}

int SimLuaProxy::UnloadPrefabs(lua_State* L)
{
    IPrefabOwner* owner = GetPrefabOwner();
    if (owner == nullptr)
        return 0;
    ForEachNameInLastArgument(L, [owner](const char* name) { owner->UnloadPrefab(name); });
    // One sweep after the whole list, so that it judges the prefabs with all the unloads done. It
    // runs even when the list was empty or absent.
    owner->MarkAndSweepPrefabs();
    return 0;
}

// Unlike UnloadPrefabs, this starts no sweep afterwards.
int SimLuaProxy::UnregisterPrefabs(lua_State* L)
{
    IPrefabOwner* owner = GetPrefabOwner();
    if (owner == nullptr)
        return 0;
    ForEachNameInLastArgument(L, [owner](const char* name) { owner->UnregisterPrefab(name); });
    return 0;
}

int SimLuaProxy::UnregisterAllPrefabs(lua_State*)
{
    if (IPrefabOwner* owner = GetPrefabOwner())
        owner->UnregisterAllPrefabs();
    return 0;
}

int SimLuaProxy::UnloadAllPrefabs(lua_State*)
{
    if (IPrefabOwner* owner = GetPrefabOwner())
        owner->UnloadAllPrefabs();
    return 0;
}

int SimLuaProxy::HandleEntitySetup(lua_State* L)
{
    // The arguments are all read before anything that must be let go exists: a bad one raises here.
    const uint32_t guid = uint32_t(luaL_checkinteger(L, 1));
    // 0 stands for no second entity and is not looked up.
    const uint32_t otherGuid = uint32_t(luaL_optinteger(L, 2, 0));
    const bool hasParams = !lua_isnoneornil(L, 3);
    const cEntityManager* entities = mSimulation->GetEntityManager();
    const cEntity* entity = entities != nullptr ? entities->FindEntity(guid) : nullptr;
    const cEntity* other = entities != nullptr && otherGuid != 0 ? entities->FindEntity(otherGuid) : nullptr;
    const cNetworkComponent* network = entity != nullptr ? entity->GetNetworkComponent() : nullptr;
    const cNetworkComponent* otherNetwork = other != nullptr ? other->GetNetworkComponent() : nullptr;
    // Setup data is set by the machine that controls the entity (or every machine, for a minimal one).
    const EntityID id = network != nullptr && network->IsLocalOrMinimal() ? network->GetEntityID() : EntityID();
    const EntityID otherID = otherNetwork != nullptr ? otherNetwork->GetEntityID() : EntityID();
    cNetworkEntityManager* manager = mSimulation->GetNetworkEntityManager();
    // An entity that is unknown, has no network component or is controlled elsewhere still has the
    // default id and stops here, before the parameter table is converted.
    if (!id.IsValid() || manager == nullptr)
        return 0;
    // Without a third argument the setup data carries a null table. The unique_ptr is moved, so
    // the manager takes the table over.
    std::unique_ptr<NetworkLuaTable> params = hasParams ? NetworkLuaTable::CreateFromLua(L, 3) : nullptr;
    manager->SetEntitySetupData(id, otherID, std::move(params));
    return 0;
}

int SimLuaProxy::SetUIRoot(lua_State* L)
{
    const EntityLuaProxy* proxy = Lunar<EntityLuaProxy>::To(L, 1);
    cEntityManager* manager = mSimulation->GetEntityManager();
    // The proxy and the entity behind it are tested separately, as either may be null. If a test
    // fails, the current root stays.
    if (proxy != nullptr && proxy->GetEntity() != nullptr && manager != nullptr)
        manager->SetUIRoot(proxy->GetEntity());
    return 0;
}

// Tries the interface first and the world only if the interface was not hit or not checked.
// Finding nothing returns an explicit nil.
int SimLuaProxy::GetEntityAtScreenPoint(lua_State* L)
{
    const zarn::Vector2 point = PickPointFromLua(L, mSimulation);
    const bool checkHud = LuaOptBoolean(L, 3, true);
    const bool flag = LuaOptBoolean(L, 4, false);
    cEntityManager* manager = mSimulation->GetEntityManager();
    if (manager == nullptr)
    {
        lua_pushnil(L);
        return 1;
    }
    cEntity* hit = nullptr;
    if (checkHud)
    {
        ZARN_PROFILE_SCOPE("HUD CHECK");
        hit = manager->PickUIFromRoot(point, nullptr);
    }
    if (hit != nullptr)
    {
        // With the flag set, an interface hit blocks the pick: the answer is nil and the world
        // behind it is not tried.
        if (flag)
        {
            lua_pushnil(L);
            return 1;
        }
    }
    else
    {
        ZARN_PROFILE_SCOPE("WORLD CHECK");
        hit = manager->PickWorld(flag, point, nullptr);
    }
    if (hit == nullptr)
        lua_pushnil(L);
    else
        PushEntityTable(L, hit->GetGUID());
    return 1;
}

// Follows the order of GetEntityAtScreenPoint but collects every record the pick reports. Where
// that method answers nil, this one answers an empty table, so scripts can loop over the result
// untested.
int SimLuaProxy::GetEntitiesAtScreenPoint(lua_State* L)
{
    const zarn::Vector2 point = PickPointFromLua(L, mSimulation);
    const bool checkHud = LuaOptBoolean(L, 3, true);
    const bool flag = LuaOptBoolean(L, 4, false);
    cEntityManager* manager = mSimulation->GetEntityManager();

    // One list for the program's life: this runs on the main thread only and is not re-entered.
    static std::vector<PickRecord>* sResults = new std::vector<PickRecord>();
    if (sResults->capacity() < 1024)
        sResults->reserve(1024);
    // Clearing keeps the capacity, so later calls seldom allocate. Without it the entities of the
    // previous pick would be returned again.
    sResults->clear();
    if (manager == nullptr)
    {
        lua_newtable(L);
        return 1;
    }

    bool hudHit = false;
    if (checkHud)
    {
        ZARN_PROFILE_SCOPE("HUD CHECK");
        // The same point as the single pick: the interface is picked where it draws.
        hudHit = manager->PickUIFromRoot(point, sResults) != nullptr;
    }
    // The records already collected are left unused; the next call clears them.
    if (hudHit && flag)
    {
        lua_newtable(L);
        return 1;
    }
    if (!hudHit)
    {
        ZARN_PROFILE_SCOPE("WORLD CHECK");
        if (manager->PickWorld(flag, point, sResults) == nullptr)
        {
            lua_newtable(L);
            return 1;
        }
    }
    // Records without an entity are dropped here, because PushEntityArray dereferences each
    // pointer it is given.
    std::vector<cEntity*> entities;
    entities.reserve(sResults->size());
    for (const PickRecord& record : *sResults)
        if (record.entity != nullptr)
            entities.push_back(record.entity);
    PushEntityArray(L, entities);
    return 1;
}

// Takes ten numbers, five for each circle: two vectors and then a single value. All ten are
// required, and a bad one raises before the test runs.
int SimLuaProxy::CircleCollision(lua_State* L)
{
    float values[10];
    for (int i = 0; i < 10; ++i)
        values[i] = float(luaL_checknumber(L, i + 1));
    zarn::Vector2 contact(zarn::kNoContact, zarn::kNoContact);
    float time = zarn::kNoContact;
    const bool hit = zarn::SweptCircleCollision(
        zarn::Vector2(values[0], values[1]), zarn::Vector2(values[2], values[3]), values[4],
        zarn::Vector2(values[5], values[6]), zarn::Vector2(values[7], values[8]), values[9], contact, time);
    if (!hit)
    {
        // Resets whatever the test may have written before it reported a miss, so scripts see
        // kNoContact in all three numbers. Four values are returned either way.
        contact = zarn::Vector2(zarn::kNoContact, zarn::kNoContact);
        time = zarn::kNoContact;
    }
    lua_pushboolean(L, hit ? 1 : 0);
    lua_pushnumber(L, lua_Number(contact.x));
    lua_pushnumber(L, lua_Number(contact.y));
    lua_pushnumber(L, lua_Number(time));
    return 4;
}

// All three coordinates are required, and a bad one raises before the centre is changed.
int SimLuaProxy::SetActiveAreaCenterpoint(lua_State* L)
{
    const float x = float(luaL_checknumber(L, 1));
    const float y = float(luaL_checknumber(L, 2));
    const float z = float(luaL_checknumber(L, 3));
    mSimulation->SetActiveAreaCentre(zarn::Vector3(x, y, z));
    return 0;
}
