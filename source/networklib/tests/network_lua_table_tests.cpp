// Lua tables across the wire: what a script's value becomes, its exact bits, what comes back as a Lua value,
// and the limits that keep a peer's table, or a script's, from being cut or wrapped into something else.

#include "networklib/network_lua_table.h"
#include "networklib/tests/net_test_support.h"
#include "support/lua_run.h"
#include "systemlib/tests/main_log_capture.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{

// Every value as text: tables with their keys sorted, numbers with their Lua subtype.
const char kDescribe[] = R"(
function describe(v)
  if type(v) ~= 'table' then
    return (math.type(v) or type(v)) .. ' ' .. tostring(v)
  end
  local keys = {}
  for k in pairs(v) do keys[#keys + 1] = k end
  table.sort(keys, function(a, b) return tostring(a) < tostring(b) end)
  local parts = {}
  for _, k in ipairs(keys) do parts[#parts + 1] = tostring(k) .. '=' .. describe(v[k]) end
  return '{' .. table.concat(parts, ',') .. '}'
end
)";

// Gives each test its own Lua state and the steps of a transfer: FromScript builds a table from an
// expression, Saved writes it to bytes, Loaded reads them back, and Describe pushes the result
// into Lua and turns it into text. AcrossTheWire chains all four, so most tests compare a single
// string.
class NetworkLuaTableTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The libraries must be open before describe runs, as it uses math, table and the string
        // conversions.
        L = luaL_newstate();
        luaL_openlibs(L);
        ASSERT_EQ(luaL_dostring(L, kDescribe), LUA_OK);
    }
    void TearDown() override { lua_close(L); }

    // The table the script's value makes; the stack is left as it was.
    std::unique_ptr<NetworkLuaTable> FromScript(const std::string& expression)
    {
        // The chunk leaves its one value at top + 1, which is the index handed to CreateFromLua.
        // The check after it requires the stack to be just as high as before, with nothing pushed
        // or popped by the conversion.
        const int top = lua_gettop(L);
        EXPECT_EQ(luaL_dostring(L, ("return " + expression).c_str()), LUA_OK) << expression;
        std::unique_ptr<NetworkLuaTable> table = NetworkLuaTable::CreateFromLua(L, top + 1);
        EXPECT_EQ(lua_gettop(L), top + 1) << expression;
        lua_settop(L, top);
        return table;
    }

    std::vector<uint8_t> Saved(const NetworkLuaTable& table)
    {
        return nettest::BytesOf([&](zarn::BitStreamWriter& w) { table.Save(w); });
    }

    std::unique_ptr<NetworkLuaTable> Loaded(const std::vector<uint8_t>& bytes)
    {
        // Stays null when Load refuses the bytes. The callback returns true either way, so callers
        // judge by the pointer and find the reason in logger.
        std::unique_ptr<NetworkLuaTable> table;
        nettest::Read(bytes,
                      [&](zarn::BitStreamReader& r)
                      {
                          table = NetworkLuaTable::Load(r, logger);
                          return true;
                      });
        return table;
    }

    // What a receiver's script sees of the value: through the wire and pushed back, described.
    std::string AcrossTheWire(const std::string& expression)
    {
        // "none" means that no table was made on the sending side, "unreadable" that one was sent
        // but the reader refused it.
        std::unique_ptr<NetworkLuaTable> table = FromScript(expression);
        if (table == nullptr)
            return "none";
        std::unique_ptr<NetworkLuaTable> received = Loaded(Saved(*table));
        if (received == nullptr)
            return "unreadable";
        return Describe(*received);
    }

    std::string Describe(const NetworkLuaTable& table)
    {
        const int top = lua_gettop(L);
        // lua_pcall wants the function below its argument, so describe is pushed before the table.
        lua_getglobal(L, "describe");
        EXPECT_EQ(table.PushToLua(L), 1);
        EXPECT_EQ(lua_gettop(L), top + 2);
        EXPECT_EQ(lua_pcall(L, 1, 1, 0), LUA_OK);
        // Copied into a std::string before the stack is cut, since Lua may free the text once it
        // is off the stack.
        const std::string text = lua_tostring(L, -1);
        lua_settop(L, top);
        return text;
    }

    lua_State* L = nullptr;
    // Collects the reader's reasons across the whole test, so a test that compares them clears the
    // lines first.
    std::shared_ptr<nettest::RecordingNetLogger> logger = std::make_shared<nettest::RecordingNetLogger>();
};

TEST_F(NetworkLuaTableTest, AScriptsTableInItsExactBits)
{
    std::unique_ptr<NetworkLuaTable> table = FromScript("{a = true, [3] = 7, b = 'x'}");
    ASSERT_NE(table, nullptr);
    // Lua promises no order for pairs, so these bytes can only hold if Save writes the keys in an
    // order of its own. Any change to that order or to a field's width shows up here.
    EXPECT_EQ(nettest::Hex(Saved(*table)), "10 48 05 84 50 0B 13 40 2F 00 00 00 00 64 00 00 00 1C");
    EXPECT_EQ(AcrossTheWire("{a = true, [3] = 7, b = 'x'}"), "{3=integer 7,a=boolean true,b=string x}");
}

TEST_F(NetworkLuaTableTest, WhatAScriptsValueBecomes)
{
    // One capture covers all the rows, so the counts at the end are sums over them.
    systemlibtest::MainLogCapture log;
    struct Row
    {
        const char* expression;
        std::string received;
    };
    // Integers keep their low 32 bits: 2^40 + 5 arrives as 5, and the key 2^32 + 9 as 9. Floats
    // travel in single precision, so 0.1 comes back as 0.10000000149012; larger ones are held at
    // the greatest finite single, and NaN becomes 0. A string that reads as a number turns into a
    // float. Strings and string keys are cut to 32 characters. A boolean key is dropped while its
    // table survives.
    const Row rows[] = {
        {"5", "integer 5"},
        {"'42'", "float 42.0"},
        {"'hero'", "string hero"},
        {"false", "boolean false"},
        {"0.1", "float 0.10000000149012"},
        {"2^40", "float 1099511627776.0"},
        {"math.tointeger(2^40 + 5)", "integer 5"},
        {"-1", "integer -1"},
        {"1e300", "float 3.4028234663853e+38"},
        {"-math.huge", "float -3.4028234663853e+38"},
        {"0/0", "float 0.0"},
        {"{[math.tointeger(2^32 + 9)] = 'wrapped', [-4] = 0}", "{-4=integer 0,9=string wrapped}"},
        {"{[1.5] = 'a', [true] = 'dropped', x = {y = {z = 1}}}", "{1.5=string a,x={y={z=integer 1}}}"},
        {"{s = ('w'):rep(40), [('k'):rep(40)] = 1}", "{" + std::string(32, 'k') + "=integer 1,s=string " +
                                                          std::string(32, 'w') + "}"},
        {"{}", "{}"},
        {"nil", "none"},
        {"print", "{}"},
        {"{f = print}", "none"},
        {"{1, 2, {3, coroutine.create(print)}}", "none"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(AcrossTheWire(row.expression), row.received) << row.expression;
    // Once for print alone, which becomes an empty table, and once for {f = print}, where the
    // whole table is refused.
    EXPECT_EQ(log.Count("NetworkLuaTable unsupported type: function"), 2u);
    EXPECT_EQ(log.Count("NetworkLuaTable unsupported type: thread"), 1u);
    // The line quotes all 40 characters, not the 32 that are sent.
    EXPECT_EQ(log.Count("ERROR: Attempting to save string longer than 32 characters. Truncating string. String=" +
                        std::string(40, 'w')),
              1u);
}

TEST_F(NetworkLuaTableTest, KeysThatBecomeEqualKeepTheOneMetLast)
{
    // Two long keys equal in their first 32 characters, and two integers equal in their low 32 bits.
    ASSERT_EQ(luaL_dostring(L, "t = {[('k'):rep(32) .. 'one'] = 1, [('k'):rep(32) .. 'two'] = 2, "
                               "[7] = 'low', [math.tointeger(2^32 + 7)] = 'high'} "
                               "last, lastint = nil, nil "
                               "for k, v in pairs(t) do if type(k) == 'string' then last = v else lastint = v end end"),
              LUA_OK);
    // The traversal order is not known beforehand, so the script above walks the same unchanged
    // table and notes which value it met last; the conversion must agree with it.
    lua_getglobal(L, "t");
    std::unique_ptr<NetworkLuaTable> table = NetworkLuaTable::CreateFromLua(L, -1);
    lua_pop(L, 1);
    ASSERT_NE(table, nullptr);
    // Each pair of clashing keys leaves one entry.
    ASSERT_EQ(table->GetStringValues().size(), 1u);
    ASSERT_EQ(table->GetIntValues().size(), 1u);
    // The casts follow the script: the long string keys hold integers, the integer keys hold
    // strings.
    const auto* kept = static_cast<const NetworkLuaTableIntValue*>(table->GetStringValues().begin()->second.get());
    EXPECT_EQ(zarntest::RunLua(L, "return last"), std::to_string(kept->m_value));
    // 2^32 + 7 has the low 32 bits of 7, so both integer keys end up under 7.
    const auto* keptInt = static_cast<const NetworkLuaTableStringValue*>(table->Find(7));
    EXPECT_EQ(zarntest::RunLua(L, "return lastint"), keptInt->m_value);
}

TEST_F(NetworkLuaTableTest, ThirtyOneKeysAndSixteenLevelsAreTheMost)
{
    systemlibtest::MainLogCapture log;
    // keys(n, from) makes n keys that share one value. nest(n) counts the innermost table as level
    // 1, so nest(16) wraps it fifteen times.
    const char* build = R"(
      function keys(n, from) local t = {} for i = 1, n do t['k' .. i] = from end return t end
      function nest(n) local t = {leaf = true} for i = 2, n do t = {inner = t} end return t end
    )";
    ASSERT_EQ(luaL_dostring(L, build), LUA_OK);
    const std::string full = AcrossTheWire("keys(31, 1)");
    // describe writes one '=' for each key, so counting them counts the keys.
    EXPECT_EQ(std::count(full.begin(), full.end(), '='), 31);
    const std::string nestedFull = AcrossTheWire("keys(16, keys(15, 1))");
    // 16 outer keys, each with a table of 15, make 16 + 240 = 256 in all: the limit of 31 holds
    // for each table, not for their sum.
    EXPECT_EQ(std::count(nestedFull.begin(), nestedFull.end(), '='), 16 + 16 * 15);
    EXPECT_NE(AcrossTheWire("nest(16)"), "none");
    // Whatever fits the limits passes without a line, so the counts at the end belong to the cases
    // below.
    EXPECT_EQ(log.Lines(), std::vector<std::string>{});

    EXPECT_EQ(AcrossTheWire("keys(32, 1)"), "none");
    // The outer table has only six keys; the one of 32 inside it is enough to refuse the whole.
    EXPECT_EQ(AcrossTheWire("{x = keys(20, 1), [1] = 1, [2] = 2, [3] = 3, [4] = 4, [5] = keys(32, 1)}"), "none");
    EXPECT_EQ(AcrossTheWire("nest(17)"), "none");
    // A cycle is reported as such, not as excessive depth, both when direct and when it runs
    // through other tables.
    EXPECT_EQ(AcrossTheWire("(function() local t = {} t.again = t return t end)()"), "none");
    EXPECT_EQ(AcrossTheWire("(function() local t = {} t.a = {b = {c = t}} return t end)()"), "none");
    // The same table twice side by side is no cycle.
    EXPECT_EQ(AcrossTheWire("(function() local s = {1} return {s, s} end)()"), "{1={1=integer 1},2={1=integer 1}}");
    // Only code can build a deeper table; pushed into Lua, its seventeenth level is left out.
    std::unique_ptr<NetworkLuaTable> built = NetworkLuaTable::Create();
    built->SetValue("leaf", std::make_unique<NetworkLuaTableBoolValue>(true));
    // The leaf table is level 1 and each pass wraps it once more, so the loop ends at seventeen
    // levels.
    for (int level = 2; level <= 17; ++level)
    {
        std::unique_ptr<NetworkLuaTable> outer = NetworkLuaTable::Create();
        // The new value takes over the inner table, and built is empty until the next line gives
        // it the outer one.
        outer->SetValue("inner", std::make_unique<NetworkLuaTableTableValue>(std::move(built)));
        built = std::move(outer);
    }
    // The sixteenth level is still pushed, but empty, because its only entry led to the one left
    // out. Fifteen wraps around "{}" give the sixteen levels.
    std::string sixteen = "{}";
    for (int level = 2; level <= 16; ++level)
        sixteen = "{inner=" + sixteen + "}";
    EXPECT_EQ(Describe(*built), sixteen);

    // The two tables of 32 keys. The two depth lines come from nest(17) and from pushing the table
    // built in code, the last two from the cycles.
    EXPECT_EQ(log.Count("NetworkLuaTable of 32 keys: at most 31 are carried."), 2u);
    EXPECT_EQ(log.Count("NetworkLuaTable nested deeper than 16 levels."), 2u);
    EXPECT_EQ(log.Count("NetworkLuaTable contains itself."), 2u);
}

TEST_F(NetworkLuaTableTest, ATableBuiltWithMoreThanThirtyOneKeysSendsThirtyOne)
{
    systemlibtest::MainLogCapture log;
    NetworkLuaTable table;
    for (int i = 0; i < 20; ++i)
    {
        // The same twenty numbers serve as string keys and as integer keys, which do not clash: 40
        // keys in all.
        table.SetValue("k" + std::to_string(i), std::make_unique<NetworkLuaTableIntValue>(i));
        table.SetValue(int32_t(i), std::make_unique<NetworkLuaTableBoolValue>(true));
    }
    std::unique_ptr<NetworkLuaTable> received = Loaded(Saved(table));
    ASSERT_NE(received, nullptr);
    EXPECT_EQ(received->GetStringValues().size(), 20u);
    // String keys are sent first and take 20 of the 31 places. The 11 left go to the lowest
    // integer keys, 0 to 10.
    EXPECT_EQ(received->GetIntValues().size(), 11u);
    EXPECT_EQ(received->GetIntValues().rbegin()->first, 10);
    EXPECT_TRUE(log.Contains("NetworkLuaTable of 40 keys: only the first 31 are sent."));
}

// A table of no keys whose top-level value is of the kind, its payload cut to the two bits that pad the byte.
std::vector<uint8_t> TopLevelOfKind(uint32_t kind)
{
    // Two counts of 5 bits, the flag and the kind of 3 bits make 14, so only two padding bits are
    // left for a payload.
    return nettest::BytesOf(
        [&](zarn::BitStreamWriter& w)
        {
            w.WriteUInt32(0, 5);
            w.WriteUInt32(0, 5);
            w.WriteBool(true);
            w.WriteUInt32(kind, 3);
        });
}

TEST_F(NetworkLuaTableTest, ABadTableFromAPeerEndsTheReadWithItsReason)
{
    std::unique_ptr<NetworkLuaTable> table = FromScript("{aa = 1, bb = 2, cc = 3}");
    ASSERT_NE(table, nullptr);
    // Whole and readable as it stands; one row below cuts it short.
    const std::vector<uint8_t> three = Saved(*table);
    const std::string topLevel = "Unable to read top level value in NetworkLuaTable.";
    // The number that follows this prefix is part of the expected text, so the lines must match to
    // the digit.
    const std::string source = "source\\networklib\\NetworkLuaTable, ";
    struct Row
    {
        std::vector<uint8_t> bytes;
        // In the order logged: the innermost reason first, then the one of the reader around it.
        std::vector<std::string> lines;
    };
    // 0x08 is 00001 000: one string key, then three bits where the second count needs five. The 18
    // bytes kept of the three-key table are 144 bits; 11 go to the header and 2 x 62 to two
    // entries, so the third key begins at bit 135 with 9 of its 27 bits.
    const Row rows[] = {
        {{}, {"Unable to read nr of string to values in NetworkLuaTable."}},
        {{0x08}, {"Unable to read nr of int to values in NetworkLuaTable."}},
        // 31 string keys and 31 integer keys: counts a peer can write, for a table no machine can make.
        {{0xFF, 0xE0}, {"NetworkLuaTable of 62 keys: at most 31 are carried."}},
        // Each key takes 27 bits and each value 35: the stream ends inside the third key.
        {std::vector<uint8_t>(three.begin(), three.begin() + 18), {"Unable to read string key 2 in NetworkLuaTable."}},
        {TopLevelOfKind(6), {"Error loading NetworkLuaTableValue: Unknown Value Type 6", topLevel}},
        {TopLevelOfKind(NetworkLuaTableValueType_Int), {source + "106: m_value OnLoad Error", topLevel}},
        {TopLevelOfKind(NetworkLuaTableValueType_Number), {source + "134: m_value OnLoad Error", topLevel}},
        {TopLevelOfKind(NetworkLuaTableValueType_String), {source + "164: m_value OnLoad Error", topLevel}},
        {TopLevelOfKind(NetworkLuaTableValueType_Table),
         {"Unable to read nr of string to values in NetworkLuaTable.", topLevel}},
        // An empty key and its kind fill the 16 bits: the kind cannot be read.
        {nettest::BytesOf(
             [](zarn::BitStreamWriter& w)
             {
                 w.WriteUInt32(1, 5);
                 w.WriteUInt32(0, 5);
                 w.WriteBool(false);
                 w.WriteUInt32(0, 3);
             }),
         {"Error loading NetworkLuaTableValue", "Unable to read value 0 (key='') in NetworkLuaTable."}},
        // Two entries with empty keys and boolean values end exactly where the second boolean should be.
        {nettest::BytesOf(
             [](zarn::BitStreamWriter& w)
             {
                 // The header takes 11 bits, the first entry 7, the second key and its kind 6: 24
                 // in all. With three full bytes there is no padding that could be read as the
                 // missing boolean.
                 w.WriteUInt32(2, 5);
                 w.WriteUInt32(0, 5);
                 w.WriteBool(false);
                 w.WriteUInt32(0, 3);
                 w.WriteUInt32(NetworkLuaTableValueType_Bool, 3);
                 w.WriteBool(true);
                 w.WriteUInt32(0, 3);
                 w.WriteUInt32(NetworkLuaTableValueType_Bool, 3);
             }),
         {source + "78: m_value OnLoad Error", "Unable to read value 1 (key='') in NetworkLuaTable."}},
        {nettest::BytesOf(
             [](zarn::BitStreamWriter& w)
             {
                 // 5 + 5 + 1 + 32 + 3 bits are 46, padded to 48: the inner table finds two bits
                 // where its first count needs five.
                 w.WriteUInt32(0, 5);
                 w.WriteUInt32(1, 5);
                 w.WriteBool(false);
                 w.WriteInt32(-9, 32);
                 w.WriteUInt32(NetworkLuaTableValueType_Table, 3);
             }),
         {"Unable to read nr of string to values in NetworkLuaTable.",
          "Unable to read value 0 (key=-9) in NetworkLuaTable."}},
        {nettest::BytesOf(
             [](zarn::BitStreamWriter& w)
             {
                 // 11 bits of header and an entry of 67 make 78, padded to 80, so two bits are
                 // left for the second key of 32.
                 w.WriteUInt32(0, 5);
                 w.WriteUInt32(2, 5);
                 w.WriteBool(false);
                 w.WriteInt32(5, 32);
                 w.WriteUInt32(NetworkLuaTableValueType_Int, 3);
                 w.WriteInt32(1, 32);
             }),
         {"Unable to read int key 1 in NetworkLuaTable."}},
    };
    for (const Row& row : rows)
    {
        // The logger is shared by all rows, and leftover lines would break the exact comparison.
        logger->lines.clear();
        EXPECT_EQ(Loaded(row.bytes), nullptr) << nettest::Hex(row.bytes);
        EXPECT_EQ(logger->lines, row.lines) << nettest::Hex(row.bytes);
    }

    // A peer's table nested seventeen deep.
    const std::vector<uint8_t> deep = nettest::BytesOf(
        [](zarn::BitStreamWriter& w)
        {
            // Each level has no keys, only a top-level value that is again a table, so 14 bits are
            // enough for one level.
            for (int level = 0; level < 17; ++level)
            {
                w.WriteUInt32(0, 5);
                w.WriteUInt32(0, 5);
                w.WriteBool(true);
                w.WriteUInt32(NetworkLuaTableValueType_Table, 3);
            }
        });
    logger->lines.clear();
    EXPECT_EQ(Loaded(deep), nullptr);
    // The reason from the seventeenth level, then one line from each of the sixteen around it as
    // the failure passes outwards.
    ASSERT_EQ(logger->lines.size(), 17u);
    EXPECT_EQ(logger->lines.front(), "NetworkLuaTable nested deeper than 16 levels.");
}

TEST_F(NetworkLuaTableTest, ACloneObeysTheWireLimits)
{
    systemlibtest::MainLogCapture log;
    std::unique_ptr<NetworkLuaTable> table = FromScript("{name = ('n'):rep(40), n = 3}");
    ASSERT_NE(table, nullptr);
    // The clone is no exact copy: its text is cut to 32 characters as if it had been sent, while
    // the source keeps all 40.
    std::unique_ptr<NetworkLuaTable> copy = table->Clone(logger);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Describe(*copy), "{n=integer 3,name=string " + std::string(32, 'n') + "}");
    EXPECT_EQ(Describe(*table), "{n=integer 3,name=string " + std::string(40, 'n') + "}") << "the original is whole";
}

} // namespace
