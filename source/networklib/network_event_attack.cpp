/*
 * Carries one attack from the Lua table of the machine that makes it to a matching table on a
 * machine that receives it. FromLua checks and reads the script's table through AttackTable,
 * ResolveEntityIDs looks up network EntityIDs for the local GUIDs, Save packs the record into
 * bits, and Load and PushToLua undo this on the other side. Save writes the EntityIDs and not the
 * GUIDs, so resolving has to come before it. Save and Load share one field order with no tags
 * between fields, so a change to one needs the same change in the other.
 */
#include "networklib/network_event_attack.h"

#include "game/components/network_component.h"
#include "networklib/network_event_fields.h"
#include "networklib/network_event_machinery.h"
#include "networklib/network_serialization_helper.h"
#include "simlib/entity.h"
#include "simlib/entity_manager.h"
#include "simlib/sim_log.h"
#include "simlib/simulation.h"
#include "util/logger.h"
#include "zarn_sys/bit_stream.h"

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstdio>

namespace
{

constexpr char kSourceName[] = "NetworkEventAttack";
// Save and Load share these widths, and each limit in the class has to fit its width: 4 bits count
// at most 15 chain entries, 3 bits at most 7 params.
constexpr int32_t kDamageModBits = 8;
constexpr float kDamageModMax = 4.0f;
constexpr int32_t kHitstunBits = 6;
constexpr int32_t kKnockdownDurationBits = 8;
constexpr float kKnockdownDurationMax = 10.0f;
constexpr int32_t kSourceTypeBits = 2;
constexpr int32_t kHitFlagsBits = 8;
constexpr int32_t kChainCountBits = 4;
constexpr int32_t kChainIndexBits = 4;
constexpr int32_t kParamCountBits = 3;
constexpr int32_t kHitstopBits = 5;
// Twelve bits over a span of 20 give steps of about 0.005 on each axis.
constexpr int32_t kOffsetBits[2] = {12, 12};
constexpr float kOffsetMin[2] = {-10.0f, -10.0f};
constexpr float kOffsetMax[2] = {10.0f, 10.0f};

// Reads the keys of one Lua table at an absolute index without metamethods. The first bad key ends the
// reading: its message is kept and every later read is a no-op.
class AttackTable
{
public:
    AttackTable(lua_State* L, int index, std::string& error) : L(L), mIndex(index), mError(error) {}

    // The error text doubles as the state, so the string must be empty when the reader is made; a
    // leftover message would switch the reads off.
    bool Failed() const { return !mError.empty(); }

    // Pushes the raw value of the key (of the table at index, or of the table on top when index is 0).
    int Push(const char* key, int index = 0)
    {
        // Pushing the key shifts the stack by one, so a negative index is lowered by one: -1, the
        // table on top, becomes -2. Index 0 means the attack table at mIndex. One value is left
        // for the caller to pop.
        lua_pushstring(L, key);
        return lua_rawget(L, index == 0 ? mIndex : (index < 0 ? index - 1 : index));
    }

    void String(const char* key, std::string& out)
    {
        if (Failed())
            return;
        // The text is copied before the pop, since Lua promises the pointer only while the value
        // is on the stack. An absent key or a value of another type leaves out as it was.
        if (Push(key) == LUA_TSTRING)
            out = lua_tostring(L, -1);
        lua_pop(L, 1);
    }
    void RequiredString(const char* key, std::string& out, int index = 0)
    {
        if (Failed())
            return;
        if (Push(key, index) == LUA_TSTRING)
            out = lua_tostring(L, -1);
        else
            Fail("key '%s' must be a string", key);
        lua_pop(L, 1);
    }
    void Float(const char* key, float& out, float fallback)
    {
        if (Failed())
            return;
        // A numeric string such as "2" is not a LUA_TNUMBER and gives the fallback.
        out = Push(key) == LUA_TNUMBER ? float(lua_tonumber(L, -1)) : fallback;
        lua_pop(L, 1);
    }
    // Absent or nil sets the flag and keeps the value; anything else clears it (a non-number reads as 0).
    void OptionalFloat(const char* key, float& out, bool& isNil)
    {
        if (Failed())
            return;
        const int type = Push(key);
        isNil = type == LUA_TNIL;
        if (!isNil)
            out = type == LUA_TNUMBER ? float(lua_tonumber(L, -1)) : 0.0f;
        lua_pop(L, 1);
    }
    // Absent or nil gives the default; any other value must be an integer. Held to [0, max] with a warning.
    void Integer(const char* key, uint32_t& out, uint32_t fallback, uint32_t max)
    {
        if (Failed())
            return;
        out = fallback;
        if (Push(key) != LUA_TNIL)
        {
            int isInteger = 0;
            // Lua converts here, so 3.0 and the string "3" both pass as 3, while 2.5 or a boolean
            // fails the whole table.
            const lua_Integer value = lua_tointegerx(L, -1, &isInteger);
            if (isInteger)
                out = ClampEventField(int64_t(value), BitsOf(max), "Attack", key);
            else
                Fail("key '%s' must be an integer", key);
        }
        lua_pop(L, 1);
    }
    // A number truncated toward zero, held to [0, max] with a warning; anything else gives the default.
    void TruncatedNumber(const char* key, uint32_t& out, uint32_t fallback, uint32_t max)
    {
        if (Failed())
            return;
        out = fallback;
        if (Push(key) == LUA_TNUMBER)
        {
            // The fraction is dropped, so 2.7 gives 2, where Integer would reject it.
            const int64_t value = NetworkEventFields::TruncateNumber(lua_tonumber(L, -1), INT32_MIN, INT32_MAX);
            // BitsOf turns the limit into a width: 255 has 24 leading zeros in 32 bits, which
            // gives 32 - 24 = 8.
            out = ClampEventField(value, BitsOf(max), "Attack", key);
        }
        lua_pop(L, 1);
    }
    void Bool(const char* key, bool& out, bool fallback)
    {
        if (Failed())
            return;
        // Only a real boolean counts: 1 or a string gives the fallback, not Lua's usual truth.
        out = Push(key) == LUA_TBOOLEAN ? lua_toboolean(L, -1) != 0 : fallback;
        lua_pop(L, 1);
    }
    // The "GUID" of the entity table on top; a required number.
    uint32_t GUIDOfTop(const char* what)
    {
        // Stays 0 after a failure, which ResolveOne takes as no entity. There is no Failed test
        // here, so callers make it before they push the entity table.
        uint32_t guid = 0;
        if (Push("GUID", -1) == LUA_TNUMBER)
            guid = uint32_t(NetworkEventFields::TruncateNumber(lua_tonumber(L, -1), 0, UINT32_MAX));
        else
            Fail("%s must have a numeric GUID", what);
        lua_pop(L, 1);
        return guid;
    }

    void Chain(std::vector<AttackChainEntry>& out);
    void HitboxData(std::string& function, std::vector<float>& params, uint32_t& childGUID);

    // The format attribute counts the hidden this as argument 1, which makes the format argument
    // 2. Text over 159 characters is cut, and the fixed prefix keeps the message non-empty, which
    // is what Failed tests.
    [[gnu::format(printf, 2, 3)]] void Fail(const char* format, ...)
    {
        if (Failed())
            return;
        char text[160];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof(text), format, args);
        va_end(args);
        mError = std::string("attack ") + text;
    }

private:
    // The bits of a field whose largest value is max (2^n - 1).
    static int32_t BitsOf(uint32_t max) { return 32 - std::countl_zero(max); }

    lua_State* L;
    int mIndex;
    // Belongs to the caller of FromLua, so the message is still there after this reader is gone.
    std::string& mError;
};

// Fills out from the string-keyed '_chain' table. '_chain_count' only opens the gate and sizes the
// reservation: a count that is 0, missing or not a number skips the table, while a count of 2
// beside three entries still reads all three, within the limit.
void AttackTable::Chain(std::vector<AttackChainEntry>& out)
{
    if (Failed())
        return;
    uint32_t count = 0;
    if (Push("_chain_count") == LUA_TNUMBER)
        count = uint32_t(NetworkEventFields::TruncateNumber(lua_tonumber(L, -1), 0, INT32_MAX));
    lua_pop(L, 1);
    if (count == 0 || Failed())
        return;
    // A positive count without a chain table is no error; out simply stays empty.
    if (Push("_chain") != LUA_TTABLE)
    {
        lua_pop(L, 1);
        return;
    }
    out.reserve(std::min(count, NetworkEventAttack::kMaxChainEntries));
    bool limited = false;
    // The nil key starts the traversal. Each lua_next pops the key on top and pushes the next key
    // and value, or nothing at the end.
    lua_pushnil(L);
    while (lua_next(L, -2) != 0)
    {
        // Key at -2, value at -1.
        if (lua_type(L, -1) == LUA_TTABLE)
        {
            // This test has to come before lua_tostring, which would turn a numeric key into a
            // string in place and confuse lua_next. Pairs whose value is not a table are passed
            // over without a look at the key.
            if (lua_type(L, -2) != LUA_TSTRING)
            {
                Fail("'_chain' keys must be strings");
                // Drops the value and the key, leaving '_chain' on top for the pop after the loop.
                lua_pop(L, 2);
                break;
            }
            AttackChainEntry entry;
            entry.m_source = lua_tostring(L, -2);
            if (Push("index", -1) == LUA_TNUMBER)
            {
                const int64_t index = NetworkEventFields::TruncateNumber(lua_tonumber(L, -1), INT32_MIN, INT32_MAX);
                // Four bits top out at 15, so an index of 20 is held to 15.
                entry.m_index = uint8_t(ClampEventField(index, kChainIndexBits, "Attack", "_chain index"));
            }
            else
            {
                Fail("'_chain' entry '%s' must have a numeric index", entry.m_source.c_str());
            }
            lua_pop(L, 1);
            // Reading goes on after a bad index so that each push meets its pop. Fail keeps the
            // first message, and the test below leaves the loop.
            const int damageType = Push("damage", -1);
            if (damageType == LUA_TNIL)
                entry.m_is_damage_nil = true;
            else if (damageType == LUA_TNUMBER)
                entry.m_damage = float(lua_tonumber(L, -1));
            else
                Fail("'_chain' entry '%s' damage must be a number", entry.m_source.c_str());
            lua_pop(L, 1);
            entry.m_focus = Push("focus", -1) == LUA_TBOOLEAN && lua_toboolean(L, -1) != 0;
            lua_pop(L, 1);
            if (Failed())
            {
                lua_pop(L, 2);
                break;
            }
            // Entries past the limit are still checked, then dropped. Which ones are kept follows
            // lua_next, whose order Lua does not define.
            if (out.size() < NetworkEventAttack::kMaxChainEntries)
                out.push_back(std::move(entry));
            else
                limited = true;
        }
        // Pops the value only; lua_next needs the key to find the next pair.
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    if (limited)
        SimLog(LogLevel_Warning, LogChannel_Network, "Attack chain limited to %u entries",
               NetworkEventAttack::kMaxChainEntries);
}

// Reads the trigger function's name, its parameters and a child entity's GUID. Without a
// '_hitbox_data' table the outputs are left alone, but a table that lacks a string 'triggerfnname'
// fails the attack. Its 'params' are optional.
void AttackTable::HitboxData(std::string& function, std::vector<float>& params, uint32_t& childGUID)
{
    if (Failed())
        return;
    // Going back to this height cleans up on the way out, whichever nested tables are still on the
    // stack.
    const int top = lua_gettop(L);
    if (Push("_hitbox_data") != LUA_TTABLE)
    {
        lua_settop(L, top);
        return;
    }
    RequiredString("triggerfnname", function, -1);
    if (!Failed() && Push("params", -1) == LUA_TTABLE)
    {
        const lua_Unsigned length = lua_rawlen(L, -1);
        if (length >= 1)
        {
            // The first parameter is the callback's own and is not carried.
            params.push_back(0.0f);
            // The placeholder counts against the limit, so at most kMaxParams - 1 numbers follow
            // it. A list of callback, 5, 7 becomes 0, 5, 7.
            bool limited = false;
            for (lua_Unsigned i = 2; i <= length && !Failed(); ++i)
            {
                // Values that are neither numbers nor tables are passed over and leave no gap in
                // params.
                const int type = lua_rawgeti(L, -1, lua_Integer(i));
                if (type == LUA_TNUMBER)
                {
                    if (params.size() < NetworkEventAttack::kMaxParams)
                        params.push_back(float(lua_tonumber(L, -1)));
                    else
                        limited = true;
                }
                else if (type == LUA_TTABLE)
                {
                    // Only one child is carried: with several entity tables in the list, the last
                    // one read wins.
                    childGUID = GUIDOfTop("'_hitbox_data' params entity");
                }
                lua_pop(L, 1);
            }
            if (limited)
                SimLog(LogLevel_Warning, LogChannel_Network, "Attack hitbox params limited to %u",
                       NetworkEventAttack::kMaxParams);
        }
    }
    lua_settop(L, top);
}

// Looks up the EntityID behind a local GUID, where 0 means that none was given. A failure only
// warns and leaves out unchanged; the caller gets no signal.
void ResolveOne(const cEntityManager& entities, uint32_t guid, EntityID& out, const char* kind)
{
    if (guid == 0)
        return;
    const cEntity* entity = entities.FindEntity(guid);
    if (entity == nullptr)
    {
        SimLog(LogLevel_Warning, LogChannel_Network, "%s entity GUID=%d doesn't exist.", kind, int32_t(guid));
        return;
    }
    const cNetworkComponent* network = entity->GetNetworkComponent();
    if (network == nullptr)
    {
        SimLog(LogLevel_Warning, LogChannel_Network, "%s entity %s GUID=%d is not networked", kind,
               entity->GetName().c_str(), int32_t(guid));
        return;
    }
    out = network->GetEntityID();
}

// Pushes the entity's table when the EntityID names a live entity here; otherwise logs and pushes nothing.
bool PushNetworkEntity(lua_State* L, const cSimulation& simulation, EntityID id, const char* missing)
{
    // The result tells the caller whether a value was pushed, so the call that stores and pops it
    // must run only on true.
    const uint32_t guid = NetworkEventFields::FindNetworkGUID(simulation, id);
    if (guid == 0)
    {
        // The text itself is the format, so it must hold exactly one %d for the id.
        SimLog(LogLevel_Warning, LogChannel_Network, missing, int32_t(id.Value()));
        return false;
    }
    NetworkEventFields::PushEntityTable(L, guid);
    return true;
}

using NetworkEventFields::SetBoolField;
using NetworkEventFields::SetIntegerField;
using NetworkEventFields::SetNumberField;
using NetworkEventFields::SetStringField;

// A failed read is logged with the field's name; the macro keeps the line of the read in the log.
#define ATTACK_READ(condition, field)                                                                         \
    do                                                                                                        \
    {                                                                                                         \
        if (!(condition))                                                                                     \
        {                                                                                                     \
            NetworkSerializationHelper::LogLoadError(logger.get(), kSourceName, __LINE__, field);             \
            return false;                                                                                     \
        }                                                                                                     \
    } while (false)

} // namespace

// Reads the script's attack table into this record and leaves the Lua stack as it found it. On
// BadKey, error holds the reason and the record may be only partly filled.
NetworkEventAttack::LuaRead NetworkEventAttack::FromLua(lua_State* L, int index, std::string& error)
{
    error.clear();
    // A relative index such as -1 would name another slot once keys are pushed, so it is made
    // absolute first.
    index = lua_absindex(L, index);
    // error stays empty here, so the result alone tells the caller that the value was no table.
    if (lua_type(L, index) != LUA_TTABLE)
        return LuaRead::NotTable;
    // The deepest reads hold four extra values at once, for example '_chain', an entry's key, the
    // entry and the key being looked up, so eight slots leave room.
    if (!lua_checkstack(L, 8))
    {
        error = "attack table too deep for the Lua stack";
        return LuaRead::BadKey;
    }
    const int top = lua_gettop(L);
    AttackTable table(L, index, error);
    table.RequiredString("id", m_id);
    table.String("_name_id", m_type);
    table.Float("_damage_mod", m_damage_mod, 1.0f);
    table.OptionalFloat("_damage", m_damage, m_damageIsNil);
    table.OptionalFloat("_heal", m_heal, m_healIsNil);
    table.Integer("_hitstunframes", m_hitstunframes, 1, kMaxHitstunFrames);
    table.Float("_pushback", m_pushback, 1.0f);
    table.Bool("_focus", m_focus, false);
    table.Bool("_crit", m_crit, false);
    table.OptionalFloat("_dir", m_dir, m_dirIsNil);
    table.Bool("_isknockdown", m_isknockdown, false);
    table.Bool("_forceknockdown", m_forceknockdown, false);
    table.Float("_knockdown_duration", m_knockdown_duration, 0.0f);
    table.Bool("_knockdownbecomesprojectile", m_knockdownbecomesprojectile, false);
    table.Bool("_knocked", m_knocked, false);
    table.Integer("_sourceType", m_sourceType, 0, kMaxSourceType);
    table.Bool("_ignore_armour", m_ignore_armour, false);
    table.Bool("_skip_power_damage_modifiers", m_skip_power_damage_modifiers, false);
    table.Bool("_skip_power_defend_modifiers", m_skip_power_defend_modifiers, false);
    table.Bool("_skip_power_heal_modifiers", m_skip_power_heal_modifiers, false);
    table.Bool("_is_high", m_is_high, false);
    table.Bool("_cannot_kill", m_cannot_kill, false);
    table.Bool("_show_damage_number", m_show_damage_number, true);
    table.Integer("_hit_flags", m_hit_flags, 7, kMaxHitFlags);
    table.Bool("_do_hit_reaction", m_do_hit_reaction, true);
    table.Bool("_bypass_posthit_invincibility", m_bypass_posthit_invincibility, true);
    // Push and GUIDOfTop do not test Failed, so the guard is here. A '_projectile' that is not a
    // table is ignored, while a table without a numeric GUID fails the attack.
    if (!table.Failed())
    {
        if (table.Push("_projectile") == LUA_TTABLE)
            m_projectile_guid = table.GUIDOfTop("'_projectile'");
        lua_pop(L, 1);
    }
    table.Bool("_is_remote_attack", m_is_remote_attack, false);
    table.Bool("_force_remote_hit_confirm", m_force_remote_hit_confirm, false);
    table.Chain(m_chain);
    table.HitboxData(m_hitbox_fn, m_params, m_hitbox_child_guid);
    // Read into 32 bits because the member is a byte, so the limit is applied before the
    // narrowing. After an earlier failure this 0 is what gets stored.
    uint32_t hitstop = 0;
    table.TruncatedNumber("_hitstoplevel", hitstop, 0, kMaxHitstopLevel);
    m_hitstoplevel = uint8_t(hitstop);
    table.Bool("_hitstop_allow_multiple_on_attacker", m_hitstop_allow_multiple_on_attacker, false);
    table.Bool("_hitstop_disable_enemy_on_enemy", m_hitstop_disable_enemy_on_enemy, false);
    table.Bool("_hitstop_disable_self_hitstop", m_hitstop_disable_self_hitstop, false);
    table.String("_hit_fx", m_hitfx_prefab);
    // Offsets are read only beside an effect name; without one the values already in the record
    // stay.
    if (!m_hitfx_prefab.empty())
    {
        table.Float("_hit_fx_offset_x", m_hitfx_offset[0], 0.0f);
        table.Float("_hit_fx_offset_y", m_hitfx_offset[1], 0.0f);
    }
    lua_settop(L, top);
    return table.Failed() ? LuaRead::BadKey : LuaRead::Done;
}

// Fills in the ids that Save sends, so it runs after FromLua and before Save. Each entity is
// looked up on its own: a missing projectile does not keep the hitbox child from being resolved.
void NetworkEventAttack::ResolveEntityIDs(const cEntityManager& entities)
{
    ResolveOne(entities, m_projectile_guid, m_projectile, "Projectile");
    ResolveOne(entities, m_hitbox_child_guid, m_hitbox_child, "HitBox");
}

// Fields go out back to back, so a reader that disagrees on a single width misreads everything
// after it.
void NetworkEventAttack::Save(zarn::BitStreamWriter& writer) const
{
    using NetworkSerializationHelper::SerializeStdString;
    SerializeStdString(writer, m_id, nullptr, kMaxStringLength);
    SerializeStdString(writer, m_type, nullptr, kMaxStringLength);
    // Neither FromLua nor PushToLua touches m_target; it has to be set separately before this
    // write.
    zarn::SerializeEntityID(m_target, writer);
    writer.WriteQuantizedFloat(m_damage_mod, kDamageModBits, 0.0f, kDamageModMax);
    writer.WriteBool(m_damageIsNil);
    // The flag goes first so that Load knows whether a value follows. A nil damage costs one bit,
    // and a real 0 stays different from nil.
    if (!m_damageIsNil)
        writer.WriteHalfFloat(m_damage);
    writer.WriteBool(m_healIsNil);
    if (!m_healIsNil)
        writer.WriteHalfFloat(m_heal);
    // A record built in code with 100 frames would not fit 6 bits, which end at 63, so the limit
    // is sent instead.
    writer.WriteUInt32(std::min(m_hitstunframes, kMaxHitstunFrames), kHitstunBits);
    writer.WriteHalfFloat(m_pushback);
    writer.WriteBool(m_focus);
    writer.WriteBool(m_crit);
    writer.WriteBool(m_dirIsNil);
    if (!m_dirIsNil)
        writer.WriteHalfFloat(m_dir);
    writer.WriteBool(m_isknockdown);
    writer.WriteBool(m_forceknockdown);
    // Eight bits over 0 to 10 give steps of about 0.04.
    writer.WriteQuantizedFloat(m_knockdown_duration, kKnockdownDurationBits, 0.0f, kKnockdownDurationMax);
    writer.WriteBool(m_knockdownbecomesprojectile);
    writer.WriteBool(m_knocked);
    writer.WriteUInt32(std::min(m_sourceType, kMaxSourceType), kSourceTypeBits);
    writer.WriteBool(m_ignore_armour);
    writer.WriteBool(m_skip_power_damage_modifiers);
    writer.WriteBool(m_skip_power_defend_modifiers);
    writer.WriteBool(m_skip_power_heal_modifiers);
    writer.WriteBool(m_is_high);
    writer.WriteBool(m_cannot_kill);
    writer.WriteBool(m_show_damage_number);
    writer.WriteUInt32(std::min(m_hit_flags, kMaxHitFlags), kHitFlagsBits);
    writer.WriteBool(m_do_hit_reaction);
    writer.WriteBool(m_bypass_posthit_invincibility);
    zarn::SerializeEntityID(m_projectile, writer);
    writer.WriteBool(m_is_remote_attack);
    writer.WriteBool(m_force_remote_hit_confirm);
    // Code may build a record past the limits the table reading holds a script to: the fields still hold.
    const size_t chainCount = std::min<size_t>(m_chain.size(), kMaxChainEntries);
    // The count sent and the loop use the same trimmed number; a count larger than the entries
    // written would make Load take later fields for entries.
    writer.WriteUInt32(uint32_t(chainCount), kChainCountBits);
    for (size_t i = 0; i < chainCount; ++i)
    {
        const AttackChainEntry& entry = m_chain[i];
        SerializeStdString(writer, entry.m_source, nullptr, kMaxStringLength);
        writer.WriteUInt8(uint8_t(std::min<uint32_t>(entry.m_index, kMaxChainIndex)), kChainIndexBits);
        // Unlike the attack's own damage, this value is sent even when it is nil. Its flag follows
        // it, so Load reads both, in this order.
        writer.WriteFloat(entry.m_damage);
        writer.WriteBool(entry.m_is_damage_nil);
        writer.WriteBool(entry.m_focus);
    }
    SerializeStdString(writer, m_hitbox_fn, nullptr, kMaxStringLength);
    const size_t paramCount = std::min<size_t>(m_params.size(), kMaxParams);
    writer.WriteUInt32(uint32_t(paramCount), kParamCountBits);
    for (size_t i = 0; i < paramCount; ++i)
        writer.WriteHalfFloat(m_params[i]);
    // Sent even when there is no child; PushToLua tells the cases apart with IsValid.
    zarn::SerializeEntityID(m_hitbox_child, writer);
    writer.WriteUInt8(std::min<uint8_t>(m_hitstoplevel, kMaxHitstopLevel), kHitstopBits);
    writer.WriteBool(m_hitstop_allow_multiple_on_attacker);
    writer.WriteBool(m_hitstop_disable_enemy_on_enemy);
    writer.WriteBool(m_hitstop_disable_self_hitstop);
    SerializeStdString(writer, m_hitfx_prefab, nullptr, kMaxStringLength);
    // The offset is sent even without an effect name, which lets Load read it without a condition.
    const zarn::Vector2 offset(m_hitfx_offset[0], m_hitfx_offset[1]);
    NetworkSerializationHelper::SerializeQuantizedVector2(writer, offset, kOffsetBits, kOffsetMin, kOffsetMax);
}

// Reads the fields in Save's order and stops at the first that fails. Those before it keep their
// new values, so after false the record is a mix of old and new.
bool NetworkEventAttack::Load(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger)
{
    using NetworkEventFields::ReadString;
    ATTACK_READ(ReadString(reader, m_id), "m_id");
    ATTACK_READ(ReadString(reader, m_type), "m_type");
    ATTACK_READ(zarn::DeserializeEntityID(reader, m_target), "m_target");
    ATTACK_READ(reader.ReadQuantizedFloat(m_damage_mod, kDamageModBits, 0.0f, kDamageModMax), "m_damage_mod");
    ATTACK_READ(reader.ReadBool(m_damageIsNil), "m_damageIsNil");
    // With the flag set no value is in the stream, and reading one would eat into the next field.
    // m_damage keeps its earlier value, which the flag says to ignore.
    if (!m_damageIsNil)
        ATTACK_READ(reader.ReadHalfFloat(m_damage), "m_damage");
    ATTACK_READ(reader.ReadBool(m_healIsNil), "m_healIsNil");
    if (!m_healIsNil)
        ATTACK_READ(reader.ReadHalfFloat(m_heal), "m_heal");
    // Needs no limit check against the field: 6 bits cannot yield more than 63.
    ATTACK_READ(reader.ReadUInt32(m_hitstunframes, kHitstunBits), "m_hitstunframes");
    ATTACK_READ(reader.ReadHalfFloat(m_pushback), "m_pushback");
    ATTACK_READ(reader.ReadBool(m_focus), "m_focus");
    ATTACK_READ(reader.ReadBool(m_crit), "m_crit");
    ATTACK_READ(reader.ReadBool(m_dirIsNil), "m_dirIsNil");
    if (!m_dirIsNil)
        ATTACK_READ(reader.ReadHalfFloat(m_dir), "m_dir");
    ATTACK_READ(reader.ReadBool(m_isknockdown), "m_isknockdown");
    ATTACK_READ(reader.ReadBool(m_forceknockdown), "m_forceknockdown");
    ATTACK_READ(reader.ReadQuantizedFloat(m_knockdown_duration, kKnockdownDurationBits, 0.0f, kKnockdownDurationMax),
                "m_knockdown_duration");
    ATTACK_READ(reader.ReadBool(m_knockdownbecomesprojectile), "m_knockdownbecomesprojectile");
    ATTACK_READ(reader.ReadBool(m_knocked), "m_knocked");
    ATTACK_READ(reader.ReadUInt32(m_sourceType, kSourceTypeBits), "m_sourceType");
    ATTACK_READ(reader.ReadBool(m_ignore_armour), "m_ignore_armour");
    ATTACK_READ(reader.ReadBool(m_skip_power_damage_modifiers), "m_skip_power_damage_modifiers");
    ATTACK_READ(reader.ReadBool(m_skip_power_defend_modifiers), "m_skip_power_defend_modifiers");
    ATTACK_READ(reader.ReadBool(m_skip_power_heal_modifiers), "m_skip_power_heal_modifiers");
    ATTACK_READ(reader.ReadBool(m_is_high), "m_is_high");
    ATTACK_READ(reader.ReadBool(m_cannot_kill), "m_cannot_kill");
    ATTACK_READ(reader.ReadBool(m_show_damage_number), "m_show_damage_number");
    ATTACK_READ(reader.ReadUInt32(m_hit_flags, kHitFlagsBits), "m_hit_flags");
    ATTACK_READ(reader.ReadBool(m_do_hit_reaction), "m_do_hit_reaction");
    ATTACK_READ(reader.ReadBool(m_bypass_posthit_invincibility), "m_bypass_posthit_invincibility");
    ATTACK_READ(zarn::DeserializeEntityID(reader, m_projectile), "m_projectile");
    ATTACK_READ(reader.ReadBool(m_is_remote_attack), "m_is_remote_attack");
    ATTACK_READ(reader.ReadBool(m_force_remote_hit_confirm), "m_force_remote_hit_confirm");
    uint32_t chainCount = 0;
    ATTACK_READ(reader.ReadUInt32(chainCount, kChainCountBits), "chain_count");
    // Entries are appended below, so without this a record loaded twice would keep its old chain.
    // The 4-bit count caps the new one at 15.
    m_chain.clear();
    for (uint32_t i = 0; i < chainCount; ++i)
    {
        AttackChainEntry entry;
        ATTACK_READ(ReadString(reader, entry.m_source), "data.m_source");
        ATTACK_READ(reader.ReadUInt8(entry.m_index, kChainIndexBits), "data.m_index");
        ATTACK_READ(NetworkEventFields::ReadFiniteFloat(reader, entry.m_damage), "data.m_damage");
        ATTACK_READ(reader.ReadBool(entry.m_is_damage_nil), "data.m_is_damage_nil");
        ATTACK_READ(reader.ReadBool(entry.m_focus), "data.m_focus");
        m_chain.push_back(std::move(entry));
    }
    ATTACK_READ(ReadString(reader, m_hitbox_fn), "m_hitbox_fn");
    uint32_t paramCount = 0;
    ATTACK_READ(reader.ReadUInt32(paramCount, kParamCountBits), "param_count");
    // Replaces earlier params and sizes the list at once, from a 3-bit count of at most 7; the
    // loop then fills it in place.
    m_params.assign(paramCount, 0.0f);
    for (float& value : m_params)
        ATTACK_READ(reader.ReadHalfFloat(value), "val");
    ATTACK_READ(zarn::DeserializeEntityID(reader, m_hitbox_child), "m_hitbox_child");
    ATTACK_READ(reader.ReadUInt8(m_hitstoplevel, kHitstopBits), "m_hitstoplevel");
    ATTACK_READ(reader.ReadBool(m_hitstop_allow_multiple_on_attacker), "m_hitstop_allow_multiple_on_attacker");
    ATTACK_READ(reader.ReadBool(m_hitstop_disable_enemy_on_enemy), "m_hitstop_disable_enemy_on_enemy");
    ATTACK_READ(reader.ReadBool(m_hitstop_disable_self_hitstop), "m_hitstop_disable_self_hitstop");
    ATTACK_READ(ReadString(reader, m_hitfx_prefab), "m_hitfx_prefab");
    // The helper fills a vector while the record keeps two floats, so the copy waits until the
    // read has succeeded.
    zarn::Vector2 offset;
    ATTACK_READ(NetworkSerializationHelper::DeserializeQuantizedVector2(reader, offset, kOffsetBits, kOffsetMin,
                                                                         kOffsetMax),
                "m_hitfx_offset");
    m_hitfx_offset[0] = offset.x;
    m_hitfx_offset[1] = offset.y;
    return true;
}

// Builds a table with the keys that FromLua reads and leaves it on top of the stack. Optional
// numbers that were nil stay absent, so a script sees nil again and not 0.
void NetworkEventAttack::PushToLua(lua_State* L, const cSimulation& simulation) const
{
    lua_checkstack(L, 8);
    // The 48 only presizes the table; more keys would make it grow.
    lua_createtable(L, 0, 48);
    SetStringField(L, "id", m_id);
    // An empty name is left out, so no name and an empty name look alike to the receiving script.
    if (!m_type.empty())
        SetStringField(L, "_name_id", m_type);
    SetNumberField(L, "_damage_mod", m_damage_mod);
    if (!m_damageIsNil)
        SetNumberField(L, "_damage", m_damage);
    if (!m_healIsNil)
        SetNumberField(L, "_heal", m_heal);
    SetIntegerField(L, "_hitstunframes", m_hitstunframes);
    SetNumberField(L, "_pushback", m_pushback);
    SetBoolField(L, "_focus", m_focus);
    SetBoolField(L, "_crit", m_crit);
    if (!m_dirIsNil)
        SetNumberField(L, "_dir", m_dir);
    SetBoolField(L, "_isknockdown", m_isknockdown);
    SetBoolField(L, "_forceknockdown", m_forceknockdown);
    SetNumberField(L, "_knockdown_duration", m_knockdown_duration);
    SetBoolField(L, "_knockdownbecomesprojectile", m_knockdownbecomesprojectile);
    SetBoolField(L, "_knocked", m_knocked);
    SetIntegerField(L, "_sourceType", m_sourceType);
    SetBoolField(L, "_ignore_armour", m_ignore_armour);
    SetBoolField(L, "_skip_power_damage_modifiers", m_skip_power_damage_modifiers);
    SetBoolField(L, "_skip_power_defend_modifiers", m_skip_power_defend_modifiers);
    SetBoolField(L, "_skip_power_heal_modifiers", m_skip_power_heal_modifiers);
    SetBoolField(L, "_is_high", m_is_high);
    SetBoolField(L, "_cannot_kill", m_cannot_kill);
    SetBoolField(L, "_show_damage_number", m_show_damage_number);
    SetIntegerField(L, "_hit_flags", m_hit_flags);
    SetBoolField(L, "_do_hit_reaction", m_do_hit_reaction);
    SetBoolField(L, "_bypass_posthit_invincibility", m_bypass_posthit_invincibility);
    // An invalid id is passed over in silence, while a valid one with no entity here is logged.
    // Either way the key stays absent.
    if (m_projectile.IsValid() &&
        PushNetworkEntity(L, simulation, m_projectile, "Network: Could not find projectile for netID=%d"))
        lua_setfield(L, -2, "_projectile");
    SetBoolField(L, "_is_remote_attack", m_is_remote_attack);
    SetBoolField(L, "_force_remote_hit_confirm", m_force_remote_hit_confirm);
    // Written even for an empty chain, along with an empty '_chain' table, so neither key is nil.
    SetIntegerField(L, "_chain_count", lua_Integer(m_chain.size()));
    lua_createtable(L, 0, int(m_chain.size()));
    for (const AttackChainEntry& entry : m_chain)
    {
        lua_createtable(L, 0, 3);
        SetIntegerField(L, "index", entry.m_index);
        if (!entry.m_is_damage_nil)
            SetNumberField(L, "damage", entry.m_damage);
        SetBoolField(L, "focus", entry.m_focus);
        // The source becomes the key again, the shape that Chain reads. This also pops the
        // finished entry.
        lua_setfield(L, -2, entry.m_source.c_str());
    }
    lua_setfield(L, -2, "_chain");
    // Both parts are needed: a name without params gives no '_hitbox_data' at all. A list that
    // held only the callback still passes, because its placeholder is in m_params.
    if (!m_hitbox_fn.empty() && !m_params.empty())
    {
        lua_createtable(L, 0, 2);
        SetStringField(L, "triggerfnname", m_hitbox_fn);
        // The extra slot is for the child entity.
        lua_createtable(L, int(m_params.size()) + 1, 0);
        for (size_t i = 0; i < m_params.size(); ++i)
        {
            lua_pushnumber(L, lua_Number(m_params[i]));
            // Lua counts from 1, so the placeholder lands in the callback's slot. Params 0, 5, 7
            // fill slots 1 to 3.
            lua_rawseti(L, -2, lua_Integer(i + 1));
        }
        // The child goes after the last number, slot 4 in that example, whatever its place in the
        // sender's list.
        if (m_hitbox_child.IsValid() &&
            PushNetworkEntity(L, simulation, m_hitbox_child, "Network: Could not find child ent for netID=%d"))
            lua_rawseti(L, -2, lua_Integer(m_params.size() + 1));
        // Closes the tables from the inside out: params go into the hitbox table, then that into
        // the attack table, which is on top again for the fields below.
        lua_setfield(L, -2, "params");
        lua_setfield(L, -2, "_hitbox_data");
    }
    SetIntegerField(L, "_hitstoplevel", m_hitstoplevel);
    SetBoolField(L, "_hitstop_allow_multiple_on_attacker", m_hitstop_allow_multiple_on_attacker);
    SetBoolField(L, "_hitstop_disable_enemy_on_enemy", m_hitstop_disable_enemy_on_enemy);
    SetBoolField(L, "_hitstop_disable_self_hitstop", m_hitstop_disable_self_hitstop);
    // The same condition as in FromLua: the effect name and its two offsets appear together or not
    // at all.
    if (!m_hitfx_prefab.empty())
    {
        SetStringField(L, "_hit_fx", m_hitfx_prefab);
        SetNumberField(L, "_hit_fx_offset_x", m_hitfx_offset[0]);
        SetNumberField(L, "_hit_fx_offset_y", m_hitfx_offset[1]);
    }
}
