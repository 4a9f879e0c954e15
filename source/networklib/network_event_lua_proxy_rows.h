#pragma once
// "TheNetEvent" is one class whose methods are kept by event family in binding files of their own (effects,
// combat, ...). Each file defines its rows as a luaL_Reg table ended by {nullptr, nullptr} and names it in
// network_event_lua_proxy_rows.cpp; registration adds them to the class table.
//
// A row is a plain Lua C function called as a method: it takes its object with NetworkEventProxySelf, which checks
// the first argument ("Bad argument supplied." for a proxy that no longer holds its object) and removes it, so the
// row reads its own arguments from index 1. Rows read and check every argument (raising Lua errors) before they
// build anything with a destructor; the helpers below read into plain values only.
//
// What the rows share: an entity named by GUID, with its Network component, and the gates of the methods:
//   local            the entity has a Network component of this machine, in a network game;
//   local or minimal the same, or its component is minimal;
//   usable EntityID  the EntityID of a local or minimal component, else none;
//   any EntityID     the EntityID of any Network component, else none;
//   networked        the entity has a Network component with an EntityID, in a network game.

#include "zarn_net/entity/entity_id.h"

#include <lua.hpp>

#include <cstdint>

class cEntity;
class cNetworkComponent;
class NetworkEventLuaProxy;

NetworkEventLuaProxy* NetworkEventProxySelf(lua_State* L);

// Adds the rows of every binding file to the class table "NetworkEventProxy" (registered before).
void AddNetworkEventProxyRows(lua_State* L);

namespace NetworkEventRows
{

struct EventEntity
{
    uint32_t guid = 0;
    cEntity* entity = nullptr;
    cNetworkComponent* network = nullptr;
};

bool InNetworkGame();
// The live entity of the GUID in the proxy's simulation (a GUID of 0 names none).
EventEntity Find(const NetworkEventLuaProxy& proxy, uint32_t guid);
bool IsLocal(const EventEntity& entity);
bool PassesLocal(const EventEntity& entity);
bool PassesLocalOrMinimal(const EventEntity& entity);
EntityID UsableEntityID(const EventEntity& entity);
EntityID AnyEntityID(const EventEntity& entity);

// A GUID argument: a number truncated toward zero (an argument error otherwise); the optional form gives the
// default for none or nil.
uint32_t CheckGUID(lua_State* L, int arg);
uint32_t OptGUID(lua_State* L, int arg, uint32_t fallback);
// A number argument truncated toward zero into 32 bits.
int64_t CheckTruncated(lua_State* L, int arg);
int64_t OptTruncated(lua_State* L, int arg, int64_t fallback);
// A flag argument: only a Lua boolean counts; anything else gives the default.
bool OptFlag(lua_State* L, int arg, bool fallback);
// A required boolean argument.
bool CheckFlag(lua_State* L, int arg);

// Keys of an options table at the argument's index, by the options convention: flags and floats take their
// default for a value of another type; integers and strings raise an argument error naming the key when present
// with another type; required keys raise when missing too. Strings stay owned by the table.
bool FlagKey(lua_State* L, int arg, const char* key, bool fallback);
float NumberKey(lua_State* L, int arg, const char* key, float fallback);
int64_t IntegerKey(lua_State* L, int arg, const char* key, int64_t fallback);
const char* StringKey(lua_State* L, int arg, const char* key);
const char* RequiredStringKey(lua_State* L, int arg, const char* key);

// The ranges script values are held to before they reach an event: the ranges of the payload encodings.
enum class Range
{
    Offset,          // effect, particle, hit and ground-impact offsets: -10 to 10
    Scale,           // effect and ground-impact scales: -1 to 5
    Volume,          // sound volumes: 0 to 100
    SoundMaxCount,   // sound maximum counts: 0 to 127
    WindowFrames,    // window frames: 0 to 15
    SwipeSlot,       // swipe effect slots: 1 to 7
    Impact,          // ground impact type and size: 1 to 3
    ScorchRotation,  // scorch rotation: 0 to 360
    ScorchFadeScale, // scorch fade scale: 0.5 to 1.25
    LootCount,       // loot count per prefab: 0 to 63
};
// The value held to the range; NaN becomes its low end.
float Clamp(Range range, float value);
int64_t Clamp(Range range, int64_t value);

} // namespace NetworkEventRows
