#pragma once
// One attack as the combat events carry it: the scripts describe it as a Lua table, the record takes the
// table's keys into typed members (entity tables become EntityIDs), writes them compactly into the event's
// payload, reads them back on the other machines and gives the receiving script a table again.
//
// On the wire, most significant bit first, in member order: id and type strings, the target's EntityID, the
// damage modifier in 8 bits over [0, 4], damage and heal each as a nil bit and a half float when set, hitstun
// frames in 6 bits, pushback as a half float, focus and crit bits, direction as a nil bit and a half float,
// knock-down bits with its duration in 8 bits over [0, 10], the source type in 2 bits, seven flag bits, hit
// flags in 8 bits, two flag bits, the projectile's EntityID, two flag bits, the chain (4-bit count; each entry
// its source string, index in 4 bits, damage as a 32-bit float, nil and focus bits), the hit-box callback's
// name, its parameters (3-bit count, half floats) and child EntityID, the hit-stop level in 5 bits and its
// three flags, the hit effect's prefab and its offset in 12 bits a component over [-10, 10]. The attacker is
// not written: it travels as the carrying event's entity.
//
// Values a field cannot hold are clamped where the table is read, with a warning, so that what is sent is
// what the creating machine applied and no count runs past its field.

#include "zarn_net/entity/entity_id.h"

#include <lua.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class cEntityManager;
class cSimulation;
class NetLogger;

namespace zarn
{
class BitStreamReader;
class BitStreamWriter;
} // namespace zarn

struct AttackChainEntry
{
    std::string m_source;
    uint8_t m_index = 0;
    float m_damage = 0.0f;
    bool m_is_damage_nil = false;
    bool m_focus = false;
};

class NetworkEventAttack
{
public:
    // Strings of the record travel with at most this many characters.
    static constexpr uint32_t kMaxStringLength = 48;
    static constexpr uint32_t kMaxHitstunFrames = 63;
    static constexpr uint32_t kMaxSourceType = 3;
    static constexpr uint32_t kMaxHitFlags = 255;
    static constexpr uint32_t kMaxChainEntries = 15;
    static constexpr uint32_t kMaxChainIndex = 15;
    static constexpr uint32_t kMaxParams = 7;
    static constexpr uint32_t kMaxHitstopLevel = 31;

    enum class LuaRead
    {
        Done,
        // The value is not a table: the record keeps its defaults.
        NotTable,
        // A required key is missing or of the wrong type; the message says which. The caller raises it as an
        // argument error once it holds nothing that needs destroying.
        BadKey,
    };

    NetworkEventAttack() = default;

    // Fills the record from the attack table at the index (read without metamethods, so nothing raises here);
    // the stack is left as it was.
    LuaRead FromLua(lua_State* L, int index, std::string& error);
    // The projectile's and the hit-box child's entity GUIDs become their EntityIDs; a GUID naming no entity, or
    // one without a Network component, is logged and leaves the EntityID invalid.
    void ResolveEntityIDs(const cEntityManager& entities);

    void Save(zarn::BitStreamWriter& writer) const;
    // False at the first field that cannot be read or is refused, logged through the logger; what was read
    // before stays.
    bool Load(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger);
    // Pushes one new attack table; the projectile and the child are looked up among the simulation's
    // networked entities and pushed as their tables of the Lua global "Ents".
    void PushToLua(lua_State* L, const cSimulation& simulation) const;

    std::string m_id = "default";
    std::string m_type;
    EntityID m_target;
    EntityID m_attacker;
    float m_damage_mod = 1.0f;
    bool m_damageIsNil = false;
    float m_damage = -1.0f;
    bool m_healIsNil = false;
    float m_heal = -1.0f;
    uint32_t m_hitstunframes = 1;
    float m_pushback = 1.0f;
    bool m_focus = false;
    bool m_crit = false;
    bool m_dirIsNil = false;
    float m_dir = 0.0f;
    bool m_isknockdown = false;
    bool m_forceknockdown = false;
    bool m_knockdownbecomesprojectile = false;
    float m_knockdown_duration = 0.0f;
    bool m_knocked = false;
    uint32_t m_sourceType = 0;
    bool m_ignore_armour = false;
    bool m_skip_power_damage_modifiers = false;
    bool m_skip_power_defend_modifiers = false;
    bool m_skip_power_heal_modifiers = false;
    bool m_is_high = false;
    bool m_cannot_kill = false;
    bool m_show_damage_number = true;
    uint32_t m_hit_flags = 7;
    bool m_do_hit_reaction = true;
    bool m_bypass_posthit_invincibility = false;
    uint32_t m_projectile_guid = 0;
    EntityID m_projectile;
    bool m_is_remote_attack = false;
    bool m_force_remote_hit_confirm = false;
    std::vector<AttackChainEntry> m_chain;
    std::string m_hitbox_fn;
    std::vector<float> m_params;
    uint32_t m_hitbox_child_guid = 0;
    EntityID m_hitbox_child;
    uint8_t m_hitstoplevel = 0;
    bool m_hitstop_allow_multiple_on_attacker = false;
    bool m_hitstop_disable_enemy_on_enemy = false;
    bool m_hitstop_disable_self_hitstop = false;
    std::string m_hitfx_prefab;
    float m_hitfx_offset[2] = {0.0f, 0.0f};
};
