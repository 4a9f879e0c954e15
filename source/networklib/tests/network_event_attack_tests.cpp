// The attack record between a script's table and the wire: what a table becomes, what arrives in the receiving
// script's table, the clamps that keep every count inside its field, and the reader's refusals, each naming the
// field.

#include "networklib/network_event_attack.h"
#include "networklib/tests/net_event_sim_support.h"
#include "networklib/tests/net_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace
{

// Keys of a table, sorted, with values; entity tables by their prefab.
const char kAttackDescribe[] = R"lua(
function DescribeAttack(t, only)
    local keys = {}
    for k in pairs(t) do
        if only == nil or only[k] then keys[#keys + 1] = k end
    end
    table.sort(keys, function(a, b) return tostring(a) < tostring(b) end)
    local parts = {}
    for _, k in ipairs(keys) do
        local v = t[k]
        local text
        if type(v) == "table" and v.prefab ~= nil then
            text = "<" .. v.prefab .. ">"
        elseif type(v) == "table" then
            text = DescribeAttack(v)
        elseif math.type(v) == "float" then
            text = string.format("%.5g", v)
        else
            text = tostring(v)
        end
        parts[#parts + 1] = tostring(k) .. "=" .. text
    end
    return "{" .. table.concat(parts, ",") .. "}"
end
)lua";

// Takes a record from a Lua expression through the wire and back into a Lua table. FromScript
// makes the sender's record, Saved its bytes, and Received loads those into a second record and
// describes the table a receiving script would get. Both ends use the same simulation, so entities
// known to the sender are known to the receiver unless a test changes their IDs.
class AttackRecordTest : public eventtest::EventSimTest
{
protected:
    // The base class must be set up before Start, which loads DescribeAttack into the simulation
    // that Received later calls. mLogger is handed only to Load, so its lines are the reader's
    // refusals.
    void SetUp() override
    {
        EventSimTest::SetUp();
        ASSERT_TRUE(Start(kAttackDescribe));
        mLogger = std::make_shared<nettest::RecordingNetLogger>();
    }

    // The record the script's expression makes (resolved against this simulation's entities).
    NetworkEventAttack FromScript(const std::string& expression, NetworkEventAttack::LuaRead expected =
                                                                     NetworkEventAttack::LuaRead::Done)
    {
        NetworkEventAttack attack;
        // The expression leaves one value on the Lua stack, and FromLua must leave exactly that
        // one, also when it stops at a bad key. The stack is then put back to its old height, so
        // that many rows can run in one test.
        const int top = lua_gettop(Lua());
        EXPECT_EQ(luaL_dostring(Lua(), ("return " + expression).c_str()), LUA_OK) << expression;
        std::string error;
        EXPECT_EQ(attack.FromLua(Lua(), -1, error), expected) << expression << ": " << error;
        EXPECT_EQ(lua_gettop(Lua()), top + 1) << expression;
        // Kept for the caller, as the function returns the record. The next FromScript overwrites
        // it.
        mError = error;
        lua_settop(Lua(), top);
        // FromLua is given no entity manager, so GUIDs found in the table become network IDs only
        // in this second step. Without it the entity IDs that the tests compare would not be set.
        attack.ResolveEntityIDs(*mSimulation->GetEntityManager());
        return attack;
    }
    // BytesOf destroys the writer before it returns, so the last, partly filled byte is included.
    static std::vector<uint8_t> Saved(const NetworkEventAttack& attack)
    {
        return nettest::BytesOf([&](zarn::BitStreamWriter& writer) { attack.Save(writer); });
    }
    // What a receiver's script sees, the keys limited to the listed ones when some are.
    std::string Received(const NetworkEventAttack& sent, const std::string& keys = "")
    {
        // A fresh record, so whatever the wire does not carry shows up as a default and cannot
        // come from the sender.
        NetworkEventAttack received;
        const std::vector<uint8_t> bytes = Saved(sent);
        EXPECT_TRUE(nettest::Read(bytes, [&](zarn::BitStreamReader& reader) { return received.Load(reader, mLogger); }));
        received.PushToLua(Lua(), *mSimulation);
        // Takes the pushed table off the stack and gives it a name, because Run executes source
        // text and can reach the table only through a global.
        lua_setglobal(Lua(), "received");
        // The keys are split at spaces into a set. It filters the outer table only, as
        // DescribeAttack calls itself without it, so nested tables such as _chain are described in
        // full.
        return Run(keys.empty() ? "return DescribeAttack(received)"
                                : "local only = {} for k in ('" + keys +
                                      "'):gmatch('[^ ]+') do only[k] = true end return DescribeAttack(received, only)");
    }

    std::shared_ptr<nettest::RecordingNetLogger> mLogger;
    std::string mError;
};

TEST_F(AttackRecordTest, ATableWithOnlyAnIdKeepsTheDefaultsAndArrivesWithoutDamageHealOrDirection)
{
    // The three nil flags tell a missing value from a zero. In the description below _damage,
    // _heal and _dir are therefore absent, while the other defaults and the empty _chain do
    // arrive.
    const NetworkEventAttack attack = FromScript("{id = 'x'}");
    EXPECT_EQ(attack.m_id, "x");
    EXPECT_TRUE(attack.m_damageIsNil);
    EXPECT_TRUE(attack.m_healIsNil);
    EXPECT_TRUE(attack.m_dirIsNil);
    EXPECT_TRUE(attack.m_bypass_posthit_invincibility) << "the script's default differs from the record's";
    EXPECT_TRUE(attack.m_show_damage_number);
    EXPECT_TRUE(attack.m_do_hit_reaction);
    EXPECT_EQ(attack.m_hitstunframes, 1u);
    EXPECT_EQ(attack.m_hit_flags, 7u);
    EXPECT_EQ(attack.m_pushback, 1.0f);
    EXPECT_TRUE(attack.m_chain.empty());
    EXPECT_TRUE(attack.m_params.empty());

    EXPECT_EQ(Received(attack),
              "{_bypass_posthit_invincibility=true,_cannot_kill=false,_chain={},_chain_count=0,_crit=false,"
              "_damage_mod=0.98824,_do_hit_reaction=true,_focus=false,_force_remote_hit_confirm=false,"
              "_forceknockdown=false,_hit_flags=7,_hitstop_allow_multiple_on_attacker=false,"
              "_hitstop_disable_enemy_on_enemy=false,_hitstop_disable_self_hitstop=false,_hitstoplevel=0,"
              "_hitstunframes=1,_ignore_armour=false,_is_high=false,_is_remote_attack=false,_isknockdown=false,"
              "_knockdown_duration=0,_knockdownbecomesprojectile=false,_knocked=false,_pushback=1,"
              "_show_damage_number=true,_skip_power_damage_modifiers=false,_skip_power_defend_modifiers=false,"
              "_skip_power_heal_modifiers=false,_sourceType=0,id=x}")
        << "a damage modifier of 1 is truncated by its 8-bit code to 63/255 * 4";
}

TEST_F(AttackRecordTest, ValuesRoundTripAsTheirFieldsCarryThem)
{
    // table is the Lua source, keys the part of the result to look at and arrives its description,
    // with floats printed to five significant digits.
    struct Case
    {
        const char* table;
        const char* keys;
        const char* arrives;
    };
    // Damage is a half float: between 8 and 16 its step is 1/128, so 12.3 becomes 1574/128 =
    // 12.296875, printed as 12.297. A _damage that is not a number arrives as 0 and not as
    // missing, and _focus = 1 is false because only a boolean counts. A hit effect's offset
    // travels only with its prefab, and hitbox data only with params, whose first value always
    // arrives as 0. The chain is read only when _chain_count is above zero, but the count that
    // arrives is that of the usable entries: 9 becomes 1.
    const Case cases[] = {
        {"{id = 'a'}", "_damage _heal _dir", "{}"},
        {"{id = 'a', _damage = 0, _heal = 0, _dir = 0}", "_damage _heal _dir", "{_damage=0,_dir=0,_heal=0}"},
        {"{id = 'a', _damage = 12.3}", "_damage", "{_damage=12.297}"},
        {"{id = 'a', _damage = 'lots'}", "_damage", "{_damage=0}"},
        {"{id = 'a', _hitstoplevel = 40}", "_hitstoplevel", "{_hitstoplevel=31}"},
        {"{id = 'a', _hitstoplevel = -3}", "_hitstoplevel", "{_hitstoplevel=0}"},
        {"{id = 'a', _hitstoplevel = 7.9}", "_hitstoplevel", "{_hitstoplevel=7}"},
        {"{id = 'a', _damage_mod = 6}", "_damage_mod", "{_damage_mod=4}"},
        {"{id = 'a', _damage_mod = -1}", "_damage_mod", "{_damage_mod=0}"},
        {"{id = 'a', _knockdown_duration = 12}", "_knockdown_duration", "{_knockdown_duration=10}"},
        {"{id = 'a', _hitstunframes = 70}", "_hitstunframes", "{_hitstunframes=63}"},
        {"{id = 'a', _hitstunframes = -2}", "_hitstunframes", "{_hitstunframes=0}"},
        {"{id = 'a', _sourceType = 5}", "_sourceType", "{_sourceType=3}"},
        {"{id = 'a', _hit_flags = 300}", "_hit_flags", "{_hit_flags=255}"},
        {"{id = 'a', _name_id = 'slash', _crit = true, _focus = 1}", "_name_id _crit _focus",
         "{_crit=true,_focus=false,_name_id=slash}"},
        {"{id = 'a', _hit_fx = 'spark', _hit_fx_offset_x = 25, _hit_fx_offset_y = -2.5}",
         "_hit_fx _hit_fx_offset_x _hit_fx_offset_y", "{_hit_fx=spark,_hit_fx_offset_x=10,_hit_fx_offset_y=-2.5031}"},
        {"{id = 'a', _hit_fx_offset_x = 3}", "_hit_fx _hit_fx_offset_x", "{}"},
        {"{id = 'a', _chain = {left = {index = 1}}}", "_chain _chain_count", "{_chain={},_chain_count=0}"},
        {"{id = 'a', _chain_count = 0, _chain = {left = {index = 1}}}", "_chain_count", "{_chain_count=0}"},
        {"{id = 'a', _chain_count = 9, _chain = {left = {index = 20, damage = 0.1, focus = true}, skip = 4}}",
         "_chain _chain_count", "{_chain={left={damage=0.1,focus=true,index=15}},_chain_count=1}"},
        {"{id = 'a', _chain_count = 1, _chain = {left = {index = 2}}}", "_chain", "{_chain={left={focus=false,index=2}}}"},
        {"{id = 'a', _hitbox_data = {triggerfnname = 'OnHit'}}", "_hitbox_data", "{}"},
        {"{id = 'a', _hitbox_data = {triggerfnname = 'OnHit', params = {'self', 2.5, 3.5}}}", "_hitbox_data",
         "{_hitbox_data={params={1=0,2=2.5,3=3.5},triggerfnname=OnHit}}"},
        {"{id = 'a', _hitbox_data = {triggerfnname = 'OnHit', params = {1, 2, 3, 4, 5, 6, 7, 8, 9}}}", "_hitbox_data",
         "{_hitbox_data={params={1=0,2=2,3=3,4=4,5=5,6=6,7=7},triggerfnname=OnHit}}"},
    };
    for (const Case& row : cases)
        EXPECT_EQ(Received(FromScript(row.table), row.keys), row.arrives) << row.table;
}

TEST_F(AttackRecordTest, ValuesWiderThanTheirFieldsAreClampedWithAWarning)
{
    struct Case
    {
        const char* table;
        const char* warning;
    };
    // The largest value of an n-bit field is 2^n - 1: 63 for 6 bits, 3 for 2, 255 for 8, 31 for 5
    // and 15 for 4. Each row is just one value over its field's limit or further, and the warning
    // names both the value asked for and the one sent.
    const Case cases[] = {
        {"{id = 'a', _hitstunframes = 70}", "Attack: _hitstunframes 70 does not fit in 6 bits; sent as 63."},
        {"{id = 'a', _sourceType = 5}", "Attack: _sourceType 5 does not fit in 2 bits; sent as 3."},
        {"{id = 'a', _hit_flags = 300}", "Attack: _hit_flags 300 does not fit in 8 bits; sent as 255."},
        {"{id = 'a', _hitstoplevel = 40}", "Attack: _hitstoplevel 40 does not fit in 5 bits; sent as 31."},
        {"{id = 'a', _chain_count = 1, _chain = {a = {index = 16}}}", "Attack: _chain index 16 does not fit in 4 bits; sent as 15."},
        {"{id = 'a', _hitbox_data = {triggerfnname = 'f', params = {1, 2, 3, 4, 5, 6, 7, 8}}}",
         "Attack hitbox params limited to 7"},
    };
    for (const Case& row : cases)
    {
        FromScript(row.table);
        // The clamp must warn once per read. The record is never saved here, so the warning comes
        // from reading the table or resolving its entities, not from writing.
        EXPECT_EQ(Logged(row.warning), 1u) << row.table;
    }

        // Builds twenty entries s0 to s19; Lua accepts the comma after the last one. A Lua table
        // has no fixed order for such keys, so the test checks how many entries are kept and not
        // which.
        std::string chain = "{id = 'a', _chain_count = 20, _chain = {";
    for (int i = 0; i < 20; ++i)
        chain += "s" + std::to_string(i) + " = {index = 1},";
    const NetworkEventAttack many = FromScript(chain + "}}");
    // The chain is cut in the record itself, before Save. The count has four bits, so 15 is the
    // most it can hold; 20 would not fit, and the reader would take the wrong number of entries
    // and misread every field after them.
    EXPECT_EQ(many.m_chain.size(), 15u);
    EXPECT_EQ(Logged("Attack chain limited to 15 entries"), 1u);
    NetworkEventAttack received;
    const std::vector<uint8_t> bytes = Saved(many);
    ASSERT_TRUE(nettest::Read(bytes, [&](zarn::BitStreamReader& reader) { return received.Load(reader, mLogger); }));
    EXPECT_EQ(received.m_chain.size(), 15u) << "the count never runs past its four bits";
}

TEST_F(AttackRecordTest, AChainEntrysDamageTravelsWholeWhileTheAttacksDamageIsAHalfFloat)
{
    // The same 0.1 goes through both encodings, so the difference below comes from the fields
    // alone.
    NetworkEventAttack attack = FromScript("{id = 'a', _damage = 0.1, _chain_count = 1, _chain = {b = {index = 3, "
                                           "damage = 0.1}}}");
    ASSERT_EQ(attack.m_chain.size(), 1u);
    NetworkEventAttack received;
    const std::vector<uint8_t> bytes = Saved(attack);
    ASSERT_TRUE(nettest::Read(bytes, [&](zarn::BitStreamReader& reader) { return received.Load(reader, mLogger); }));
    ASSERT_EQ(received.m_chain.size(), 1u);
    // Exact equality is meant here: a 32-bit float carried whole comes back unchanged. The half
    // float next to 0.1 is 1638/16384 = 0.0999756, about 0.00002 off, which is why the attack's
    // own damage must differ and yet stay within 0.0001.
    EXPECT_EQ(received.m_chain[0].m_damage, 0.1f);
    EXPECT_NE(received.m_damage, 0.1f);
    EXPECT_NEAR(received.m_damage, 0.1f, 1e-4f);
    EXPECT_EQ(received.m_chain[0].m_source, "b");
    EXPECT_EQ(received.m_chain[0].m_index, 3u);
}

TEST_F(AttackRecordTest, EntitiesTravelAsTheirEntityIDsAndArriveAsTheirTables)
{
    // The first two have network IDs and can be sent. The third is an entity the simulation knows
    // but that has no network ID, for the refusal further down.
    cEntity* projectile = Spawn("arrow");
    cEntity* child = Spawn("hitbox");
    cEntity* plain = Spawn("plain");
    ASSERT_NE(projectile, nullptr);
    ASSERT_NE(child, nullptr);
    ASSERT_NE(plain, nullptr);
    // Ents is looked up by GUID, as a script would do. The entity after the numbers in params is
    // the hitbox child; it is kept in a field of its own and put back behind the numbers on
    // arrival.
    const std::string table = "{id = 'a', _projectile = Ents[" + std::to_string(projectile->GetGUID()) +
                              "], _hitbox_data = {triggerfnname = 'f', params = {'self', 2.5, 3.5, Ents[" +
                              std::to_string(child->GetGUID()) + "]}}}";
    const NetworkEventAttack attack = FromScript(table);
    EXPECT_EQ(attack.m_projectile, NetID(projectile));
    EXPECT_EQ(attack.m_hitbox_child, NetID(child));
    EXPECT_EQ(Received(attack, "_projectile _hitbox_data"),
              "{_hitbox_data={params={1=0,2=2.5,3=3.5,4=<hitbox>},triggerfnname=f},_projectile=<arrow>}");

        // A table with a numeric GUID is enough for FromLua, which still reports Done. The missing
        // entity is noticed in ResolveEntityIDs, which leaves the ID invalid and logs it.
        const NetworkEventAttack unknown = FromScript("{id = 'a', _projectile = {GUID = 999999}}");
    EXPECT_FALSE(unknown.m_projectile.IsValid());
    EXPECT_EQ(Logged("Projectile entity GUID=999999 doesn't exist."), 1u);
    // Here the entity exists but is not networked, so the lookup succeeds and the ID stays invalid
    // all the same, with a different message.
    const NetworkEventAttack unnetworked = FromScript("{id = 'a', _hitbox_data = {triggerfnname = 'f', params = "
                                                      "{0, Ents[" + std::to_string(plain->GetGUID()) + "]}}}");
    EXPECT_FALSE(unnetworked.m_hitbox_child.IsValid());
    EXPECT_EQ(Logged("HitBox entity  GUID=" + std::to_string(plain->GetGUID()) + " is not networked"), 1u);

    // A receiver that does not know the entities leaves them out and says so.
    NetworkEventAttack gone = attack;
    // Values that belong to no entity here, so the receiver's lookups fail. The log prints them in
    // decimal: 0x123456 is 1193046 and 0x123457 is 1193047.
    gone.m_projectile = EntityID::FromValue(0x123456);
    gone.m_hitbox_child = EntityID::FromValue(0x123457);
        // An unknown entity does not fail the load. Only its own key or slot is left out, and the
        // numbers and function name beside it still arrive.
        EXPECT_EQ(Received(gone, "_projectile _hitbox_data"), "{_hitbox_data={params={1=0,2=2.5,3=3.5},triggerfnname=f}}");
    EXPECT_EQ(Logged("Network: Could not find projectile for netID=1193046"), 1u);
    EXPECT_EQ(Logged("Network: Could not find child ent for netID=1193047"), 1u);
}

TEST_F(AttackRecordTest, RequiredKeysOfTheWrongTypeAreReportedAndANonTableKeepsTheDefaults)
{
    struct Case
    {
        const char* table;
        const char* error;
    };
    // These keys are strict, unlike those that fall back or truncate: _hitstunframes = 1.5 is an
    // error, while _hitstoplevel = 7.9 simply became 7 above. The first error ends the read and
    // its text names the key or chain entry.
    const Case cases[] = {
        {"{}", "attack key 'id' must be a string"},
        {"{id = 3}", "attack key 'id' must be a string"},
        {"{id = 'a', _hitstunframes = 1.5}", "attack key '_hitstunframes' must be an integer"},
        {"{id = 'a', _hit_flags = 'all'}", "attack key '_hit_flags' must be an integer"},
        {"{id = 'a', _projectile = {}}", "attack '_projectile' must have a numeric GUID"},
        {"{id = 'a', _chain_count = 1, _chain = {[1] = {index = 1}}}", "attack '_chain' keys must be strings"},
        {"{id = 'a', _chain_count = 1, _chain = {b = {}}}", "attack '_chain' entry 'b' must have a numeric index"},
        {"{id = 'a', _chain_count = 1, _chain = {b = {index = 1, damage = 'x'}}}",
         "attack '_chain' entry 'b' damage must be a number"},
        {"{id = 'a', _hitbox_data = {}}", "attack key 'triggerfnname' must be a string"},
        {"{id = 'a', _hitbox_data = {triggerfnname = 'f', params = {0, {}}}}",
         "attack '_hitbox_data' params entity must have a numeric GUID"},
    };
    for (const Case& row : cases)
    {
        // FromScript itself checks the BadKey result and that the Lua stack is balanced after the
        // early return.
        FromScript(row.table, NetworkEventAttack::LuaRead::BadKey);
        EXPECT_EQ(mError, row.error) << row.table;
    }
    // A value that is not a table leaves the record as constructed. These defaults differ from
    // those of a table with missing keys: damage is -1 and not nil, and
    // _bypass_posthit_invincibility is false instead of true.
    const NetworkEventAttack defaults = FromScript("'not a table'", NetworkEventAttack::LuaRead::NotTable);
    EXPECT_EQ(defaults.m_id, "default");
    EXPECT_FALSE(defaults.m_damageIsNil);
    EXPECT_EQ(defaults.m_damage, -1.0f);
    EXPECT_FALSE(defaults.m_bypass_posthit_invincibility);
}

TEST_F(AttackRecordTest, ShortOrRefusedPeerDataFailsAtTheFieldItStopsIn)
{
    // Every optional part is present, with name, damage, heal, direction, a chain entry with
    // damage, hitbox params and a hit effect, so the cuts below can also fall inside the fields
    // that are written only on demand.
    NetworkEventAttack full = FromScript(
        "{id = 'swing', _name_id = 'n', _damage = 3, _heal = 1, _dir = 90, _chain_count = 1,"
        " _chain = {c = {index = 1, damage = 2}}, _hitbox_data = {triggerfnname = 'f', params = {0, 1}},"
        " _hit_fx = 'fx'}");
    const std::vector<uint8_t> bytes = Saved(full);
    // The names Load may report. A name outside this set means a changed message or a new field
    // that must be added here.
    const std::set<std::string> fields = {
        "m_id", "m_type", "m_target", "m_damage_mod", "m_damageIsNil", "m_damage", "m_healIsNil", "m_heal",
        "m_hitstunframes", "m_pushback", "m_focus", "m_crit", "m_dirIsNil", "m_dir", "m_isknockdown",
        "m_forceknockdown", "m_knockdown_duration", "m_knockdownbecomesprojectile", "m_knocked", "m_sourceType",
        "m_ignore_armour", "m_skip_power_damage_modifiers", "m_skip_power_defend_modifiers",
        "m_skip_power_heal_modifiers", "m_is_high", "m_cannot_kill", "m_show_damage_number", "m_hit_flags",
        "m_do_hit_reaction", "m_bypass_posthit_invincibility", "m_projectile", "m_is_remote_attack",
        "m_force_remote_hit_confirm", "chain_count", "data.m_source", "data.m_index", "data.m_damage",
        "data.m_is_damage_nil", "data.m_focus", "m_hitbox_fn", "param_count", "val", "m_hitbox_child",
        "m_hitstoplevel", "m_hitstop_allow_multiple_on_attacker", "m_hitstop_disable_enemy_on_enemy",
        "m_hitstop_disable_self_hitstop", "m_hitfx_prefab", "m_hitfx_offset"};
    std::set<std::string> named;
    // Tries every shorter length, from no bytes to all but the last. Even the last byte holds
    // written bits, so each of these loads has to fail.
    for (size_t cut = 0; cut < bytes.size(); ++cut)
    {
        mLogger->lines.clear();
        NetworkEventAttack received;
        const std::vector<uint8_t> part(bytes.begin(), bytes.begin() + std::ptrdiff_t(cut));
        EXPECT_FALSE(nettest::Read(part, [&](zarn::BitStreamReader& reader) { return received.Load(reader, mLogger); }))
            << cut;
        // Exactly one line means that Load stops at the first field it cannot read, without going
        // on to fail in the later ones.
        ASSERT_EQ(mLogger->lines.size(), 1u) << cut;
        const std::string& line = mLogger->lines[0];
        ASSERT_EQ(line.rfind("NetworkEventAttack, ", 0), 0u) << line;
        // The field stands between the first ": " and the closing " OnLoad Error", which is 13
        // characters long. A line ending in ": m_id OnLoad Error" gives m_id.
        const size_t nameStart = line.find(": ") + 2;
        const std::string field = line.substr(nameStart, line.size() - nameStart - std::string(" OnLoad Error").size());
        EXPECT_TRUE(fields.count(field)) << line;
        named.insert(field);
    }
    // Cuts fall on whole bytes, so a one-bit field sharing a byte with others may never be the one
    // named. That is why only three fields are required and not the whole set.
    EXPECT_TRUE(named.count("m_id"));
    EXPECT_TRUE(named.count("m_hitfx_offset"));
    EXPECT_TRUE(named.count("data.m_damage"));

    // Data of full length that the reader must still refuse because of a value in it.
    struct Refused
    {
        const char* what;
        // Alters a copy of the full record, so that each row has one bad value and starts from a
        // good record.
        std::function<void(NetworkEventAttack&)> change;
        const char* field;
    };
    const Refused refused[] = {
        {"a 49-character id", [](NetworkEventAttack& a) { a.m_id = std::string(49, 'i'); }, "m_id"},
        {"a NaN chain damage", [](NetworkEventAttack& a) { a.m_chain[0].m_damage = std::nanf(""); }, "data.m_damage"},
        {"an infinite chain damage", [](NetworkEventAttack& a) { a.m_chain[0].m_damage = INFINITY; }, "data.m_damage"},
    };
    for (const Refused& row : refused)
    {
        NetworkEventAttack sent = full;
        row.change(sent);
        // The writer of this machine cuts its strings; a peer's own writer need not.
        std::vector<uint8_t> peer = Saved(sent);
        if (sent.m_id.size() > NetworkEventAttack::kMaxStringLength)
            peer = nettest::BytesOf(
                [&](zarn::BitStreamWriter& writer)
                {
                    // A bool and a 2-bit number come before the ID on the wire and must be there
                    // for the reader to reach the string. Nothing needs to follow, since the load
                    // ends at the ID.
                    writer.WriteBool(false);
                    writer.WriteUInt32(2, 2);
                    writer.WriteString(sent.m_id.c_str());
                });
        mLogger->lines.clear();
        NetworkEventAttack received;
        EXPECT_FALSE(nettest::Read(peer, [&](zarn::BitStreamReader& reader) { return received.Load(reader, mLogger); }))
            << row.what;
        ASSERT_EQ(mLogger->lines.size(), 1u) << row.what;
        // Checks the field name with its surroundings, so that data.m_damage cannot be satisfied
        // by a line about m_damage. The position in front of the name is not fixed here.
        EXPECT_NE(mLogger->lines[0].find(std::string(": ") + row.field + " OnLoad Error"), std::string::npos)
            << row.what << ": " << mLogger->lines[0];
    }
}

} // namespace
