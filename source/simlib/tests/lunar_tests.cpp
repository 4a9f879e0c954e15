// The class binder and the argument helpers, through bindings called from scripts.

#include "lua_test_support.h"

#include "simlib/lua_args.h"
#include "simlib/lua_userdata_header.h"
#include "simlib/lunar.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include <string>
#include <vector>

namespace
{

using testing::HasSubstr;
using testing::MatchesRegex;

class Widget
{
public:
    static const char sClassName[];
    static const Lunar<Widget>::RegType sMethods[];
    static int sAlive;

    Widget() { ++sAlive; }
    ~Widget() { --sAlive; }

    int GetValue(lua_State* L)
    {
        lua_pushinteger(L, mValue);
        return 1;
    }
    int SetValue(lua_State* L)
    {
        LuaArgs args(L);
        mValue = args.NextInt();
        return 0;
    }
    // Reports what the handler sees as its own arguments.
    int CountArguments(lua_State* L)
    {
        lua_pushinteger(L, lua_gettop(L));
        return 1;
    }
    // Hands back exactly the arguments it sees, in their order.
    int Echo(lua_State* L) { return lua_gettop(L); }
    // Two numbers, read with the object gone from the stack, or (the same handler for a row that keeps the
    // object) from index 2.
    int SetPair(lua_State* L)
    {
        mPair[0] = LuaCheckFloat(L, 1);
        mPair[1] = LuaCheckFloat(L, 2);
        return 0;
    }
    int SetPairAfterObject(lua_State* L)
    {
        mPair[0] = LuaCheckFloatAfterObject(L, 2);
        mPair[1] = LuaCheckFloatAfterObject(L, 3);
        return 0;
    }
    int GetPair(lua_State* L)
    {
        lua_pushnumber(L, mPair[0]);
        lua_pushnumber(L, mPair[1]);
        return 2;
    }
    static int Plain(lua_State* L)
    {
        lua_pushliteral(L, "plain");
        return 1;
    }

    int mValue = 0;
    float mPair[2] = {0.0f, 0.0f};
};

const char Widget::sClassName[] = "Widget";
int Widget::sAlive = 0;
const Lunar<Widget>::RegType Widget::sMethods[] = {
    {"GetValue", &Widget::GetValue, nullptr},
    {"SetValue", &Widget::SetValue, nullptr},
    {"CountArguments", &Widget::CountArguments, nullptr},
    {"Echo", &Widget::Echo, nullptr},
    {"EchoAfterObject", &Widget::Echo, nullptr, true},
    {"SetPair", &Widget::SetPair, nullptr},
    {"SetPairAfterObject", &Widget::SetPairAfterObject, nullptr, true},
    {"GetPair", &Widget::GetPair, nullptr},
    {"Plain", nullptr, &Widget::Plain},
    {"GetValue", &Widget::CountArguments, nullptr}, // a later row of the same name wins
    {nullptr, nullptr, nullptr},
};

class Gadget
{
public:
    static const char sClassName[];
    static const Lunar<Gadget>::RegType sMethods[];

    int Name(lua_State* L)
    {
        lua_pushliteral(L, "gadget");
        return 1;
    }
};
const char Gadget::sClassName[] = "Gadget";
const Lunar<Gadget>::RegType Gadget::sMethods[] = {
    {"Name", &Gadget::Name, nullptr},
    {nullptr, nullptr, nullptr},
};

class LunarTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        L = luaL_newstate();
        luaL_openlibs(L);
        Widget::sAlive = 0;
    }
    void TearDown() override
    {
        lua_close(L);
        EXPECT_EQ(Widget::sAlive, 0);
    }
    std::string Run(const std::string& code) { return luatest::Run(L, code); }
    // Both classes, the global "w" a Widget and "g" a Gadget userdata holding no object.
    void RegisterWidgetAndEmptyGadget()
    {
        Lunar<Widget>::Register(L);
        Lunar<Gadget>::Register(L);
        Lunar<Widget>::Push(L, new Widget());
        lua_setglobal(L, "w");
        Lunar<Gadget>::Push(L, nullptr);
        lua_setglobal(L, "g");
    }

    lua_State* L = nullptr;
};

TEST_F(LunarTest, MethodsReachTheObjectWithTheirOwnArguments)
{
    Lunar<Widget>::Register(L);
    Widget* widget = new Widget();
    Lunar<Widget>::Push(L, widget);
    lua_setglobal(L, "w");
    EXPECT_EQ(Run("w:SetValue(7.9) return w:CountArguments(1, 2, 3), w:CountArguments()"), "3|0");
    EXPECT_EQ(widget->mValue, 7);
    EXPECT_EQ(Run("return w:GetValue(9, 9), w.Plain(), Widget.Plain()"), "2|plain|plain");
    EXPECT_THAT(Run("return tostring(w)"), MatchesRegex("Widget \\(0x[0-9a-f]+\\)"));
    EXPECT_EQ(Run("return getmetatable(w).__index == Widget, type(getmetatable(w).__gc)"), "true|function");
}

TEST_F(LunarTest, WrongSelfRaisesTheStandardError)
{
    RegisterWidgetAndEmptyGadget();
    EXPECT_THAT(Run("return Widget.GetValue(g)"), HasSubstr("Widget expected, got Gadget"));
    EXPECT_THAT(Run("return Widget.GetValue(5)"), HasSubstr("Widget expected, got number"));
    EXPECT_THAT(Run("return Widget.GetValue()"), HasSubstr("Widget expected, got no value"));
    // A userdata whose object went away.
    Lunar<Widget>::Push(L, nullptr);
    lua_setglobal(L, "empty");
    EXPECT_THAT(Run("return empty:GetValue()"), HasSubstr("Bad argument supplied."));
    EXPECT_EQ(Run("return tostring(empty)"), "Widget ((nil))");
}

// The object leaves the stack by a different path for no argument, one, and more: each must leave the handler
// the caller's arguments alone, in order, nils (inner and trailing) counted.
TEST_F(LunarTest, TheHandlerSeesExactlyTheCallersArgumentsForEveryCount)
{
    RegisterWidgetAndEmptyGadget();
    const std::pair<const char*, const char*> cases[] = {
        {"", "0"},
        {"7", "1|7"},
        {"nil", "1|nil"},
        {"'a', 2", "2|a|2"},
        {"nil, 2", "2|nil|2"},
        {"1, nil", "2|1|nil"},
        {"1, 2.5, 'c'", "3|1|2.5|c"},
        {"nil, nil, nil", "3|nil|nil|nil"},
        {"1, 2, 3, 4", "4|1|2|3|4"},
        {"1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22",
         "22|1|2|3|4|5|6|7|8|9|10|11|12|13|14|15|16|17|18|19|20|21|22"},
    };
    for (const auto& [arguments, expected] : cases)
    {
        const std::string list = arguments;
        const std::string byHand = list.empty() ? "w" : "w, " + list;
        // As a method, and through the class table with the object passed by hand.
        for (const std::string& call : {"w:Echo(" + list + ")", "Widget.Echo(" + byHand + ")"})
            EXPECT_EQ(Run("return select('#', " + call + "), " + call), expected) << call;
    }
    // Results sit where the caller asked for them among its own values.
    EXPECT_EQ(Run("local a, b, c, d = 'x', w:Echo(1, 2) return a, b, c, d"), "x|1|2|nil");
}

// A row that keeps the object below the arguments: its handler finds the object at index 1, and a number it
// reads from index 2 on gives what the usual handler reads from index 1, the same value or the same error word
// for word, called as a method or through the class table.
TEST_F(LunarTest, ARowKeepingTheObjectReadsAndRefusesItsArgumentsAsTheUsualOneDoes)
{
    RegisterWidgetAndEmptyGadget();
    EXPECT_EQ(Run("local o, a, b = w:EchoAfterObject(1, nil) "
                  "return rawequal(o, w), a, b, select('#', w:EchoAfterObject())"),
              "true|1|nil|1");
    const char* const arguments[] = {
        "1, 2", "-0.5, 1e300", "'3', ' 0x10 '", "1/0, 0/0", "'a', 1",  "1, 'b'",        "1",
        "",     "nil, 2",      "{}, 1",         "true, 1",  "1, io.stdout", "1, 2, 'extra'",
    };
    const auto firstLine = [&](const std::string& code)
    {
        std::string line = luatest::FirstLine(Run(code));
        const size_t kept = line.find("AfterObject");
        return kept == std::string::npos ? line : line.erase(kept, std::strlen("AfterObject"));
    };
    for (const std::string list : arguments)
    {
        const std::string byHand = list.empty() ? "w" : "w, " + list;
        for (const bool method : {true, false})
        {
            const auto code = [&](const char* name)
            {
                return std::string("w:SetPair(7, 7) ") + (method ? "w:" : "Widget.") + name + "(" +
                       (method ? list : byHand) + ") return w:GetPair()";
            };
            const std::string usual = firstLine(code("SetPair"));
            EXPECT_EQ(firstLine(code("SetPairAfterObject")), usual) << code("SetPairAfterObject");
            EXPECT_FALSE(usual.empty()) << list;
        }
    }
}

// Scripts have the debug library: raw pointers (light userdata), other libraries' userdata and altered method
// closures reach the binder, which must refuse them all with a Lua error and leave every object intact.
TEST_F(LunarTest, ForeignSelfValuesAndAlteredClosuresAreRefused)
{
    RegisterWidgetAndEmptyGadget();
    Run("w:SetValue(5)");
    // A raw pointer (the row of GetValue) given the class metatable, as a script can make one.
    Run("local _, row = debug.getupvalue(Widget.SetValue, 1) raw = row");
    ASSERT_EQ(Run("return type(raw)"), "userdata");
    Run("debug.setmetatable(raw, getmetatable(w))");

    const std::pair<const char*, const char*> cases[] = {
        {"getmetatable(w).__gc(io.stdout)", "Widget expected, got FILE*"},
        {"getmetatable(w).__gc(g)", "Widget expected, got Gadget"},
        {"getmetatable(w).__gc(raw)", "Widget expected"},
        {"getmetatable(w).__gc(42)", "Widget expected, got number"},
        {"return getmetatable(w).__tostring(io.stdout)", "Widget expected, got FILE*"},
        {"return getmetatable(w).__tostring(raw)", "Widget expected"},
        {"return tostring(raw)", "Widget expected"},
        {"return Widget.GetValue(raw)", "Widget expected"},
        {"return raw:SetValue(1)", "Widget expected"},
        // Another library's userdata under the class metatable is not the class's box.
        {"local f = io.tmpfile() debug.setmetatable(f, getmetatable(w)) return f:GetValue()", "Widget expected"},
        // Method closures whose row was replaced: by a number, by another class's row, by a raw pointer that
        // is no row at all.
        {"local m = Widget.SetValue debug.setupvalue(m, 1, 0) return m(w, 1)", "Widget method closure was altered"},
        {"local _, row = debug.getupvalue(Gadget.Name, 1) local m = Widget.CountArguments "
         "debug.setupvalue(m, 1, row) return m(w)",
         "Widget method closure was altered"},
        {"local m = Widget.SetValue debug.setupvalue(m, 1, debug.upvalueid(Widget.GetValue, 1)) return m(w, 1)",
         "Widget method closure was altered"},
    };
    for (const auto& [code, expected] : cases)
    {
        EXPECT_THAT(Run(code), HasSubstr(expected)) << code;
        EXPECT_EQ(Run("return w:GetValue(1, 2)"), "2") << code;
        EXPECT_EQ(Widget::sAlive, 1) << code;
    }
    EXPECT_EQ(Widget::sAlive, 1);
    EXPECT_THAT(Run("return tostring(w)"), MatchesRegex("Widget \\(0x[0-9a-f]+\\)"));
}

// debug.setmetatable gives any userdata any metatable: one class's box under another's metatable is still its own
// class's, and no method, "__tostring" or "__gc" of the other class takes it (each would read the object as the
// wrong type).
TEST_F(LunarTest, AnotherClassesBoxUnderThisClassesMetatableIsRefused)
{
    RegisterWidgetAndEmptyGadget();
    Run("w:SetValue(3)");
    Lunar<Gadget>::Push(L, new Gadget());
    lua_setglobal(L, "gadget");
    Run("widgetMeta, gadgetMeta = getmetatable(w), getmetatable(gadget)");

    const std::pair<const char*, const char*> cases[] = {
        {"debug.setmetatable(gadget, widgetMeta) return gadget:GetValue()", "Widget expected"},
        {"debug.setmetatable(gadget, widgetMeta) return Widget.SetValue(gadget, 9)", "Widget expected"},
        {"debug.setmetatable(gadget, widgetMeta) return tostring(gadget)", "Widget expected"},
        {"debug.setmetatable(gadget, widgetMeta) widgetMeta.__gc(gadget)", "Widget expected"},
        {"debug.setmetatable(w, gadgetMeta) return w:Name()", "Gadget expected"},
        {"debug.setmetatable(w, gadgetMeta) return Gadget.Name(w)", "Gadget expected"},
        {"debug.setmetatable(w, gadgetMeta) gadgetMeta.__gc(w)", "Gadget expected"},
    };
    for (const auto& [code, expected] : cases)
    {
        EXPECT_THAT(Run(code), HasSubstr(expected)) << code;
        lua_getglobal(L, "gadget");
        EXPECT_EQ(Lunar<Widget>::To(L, -1), nullptr) << code;
        lua_pop(L, 1);
        Run("debug.setmetatable(gadget, gadgetMeta) debug.setmetatable(w, widgetMeta)");
        EXPECT_EQ(Run("return w:GetValue(1, 2), gadget:Name()"), "2|gadget") << code;
        EXPECT_EQ(Widget::sAlive, 1) << code;
    }
}

// Scripts reach the registry (debug.getregistry) and every closure's upvalues: pointing a class's registry entry,
// or a method closure's seal, at another class's never lets that class's object through, and a seal whose
// metatable was swapped makes no more objects.
TEST_F(LunarTest, ARegistryOrSealRewrittenByAScriptLetsNoOtherClassThrough)
{
    RegisterWidgetAndEmptyGadget();
    Run("w:SetValue(7)");
    // The registry's entries that are the classes' own (under light userdata keys).
    Run("reg = debug.getregistry() function Entry(name) "
        "  local _, seal = debug.getupvalue(name == 'Gadget' and Gadget.Name or Widget.GetValue, 2) "
        "  for k, v in pairs(reg) do if v == seal then return k end end end");
    Run("gadgetKey, widgetKey = Entry('Gadget'), Entry('Widget')");
    ASSERT_EQ(Run("return gadgetKey ~= nil and widgetKey ~= nil"), "true");
    const std::string value = Run("return w:GetValue()");
    const std::pair<const char*, const char*> cases[] = {
        // Gadget's entry turned into Widget's seal, then into Widget's metatable: a Widget is still no Gadget.
        {"reg[gadgetKey] = reg[widgetKey] return getmetatable(g).__tostring(w)", "Gadget expected"},
        {"reg[gadgetKey] = getmetatable(w) return getmetatable(g).__tostring(w)", "Gadget expected"},
        // A method closure given another class's seal, or a table, refuses the call.
        {"local _, seal = debug.getupvalue(Widget.GetValue, 2) local m = Gadget.Name "
         "debug.setupvalue(m, 2, seal) return m(w)",
         "Gadget method closure was altered"},
        {"local m = Gadget.Name debug.setupvalue(m, 2, getmetatable(w)) return m(w)",
         "Gadget method closure was altered"},
    };
    for (const auto& [code, expected] : cases)
    {
        EXPECT_THAT(Run(code), HasSubstr(expected)) << code;
        EXPECT_EQ(Run("return w:GetValue()"), value) << code;
    }
    // A seal whose metatable was replaced makes no new objects of the class.
    Run("local _, seal = debug.getupvalue(Widget.GetValue, 2) debug.setuservalue(seal, {}, 1)");
    lua_pushcfunction(L, [](lua_State* state) {
        Lunar<Widget>::Push(state, nullptr);
        return 1;
    });
    EXPECT_NE(lua_pcall(L, 0, 1, 0), LUA_OK);
    EXPECT_THAT(lua_tostring(L, -1), HasSubstr("Widget missing metatable"));
    lua_pop(L, 1);
    EXPECT_EQ(Run("return w:GetValue()"), value) << "objects made before keep working";
    EXPECT_EQ(Widget::sAlive, 1);
}

// A method call reads its object's metatable from the userdata's header where this Lua's layout allows it, and
// through Lua's interface otherwise: every wrong object, altered closure and bad argument gets the same error on
// both paths, word for word, and the objects stay intact.
TEST_F(LunarTest, EveryRefusedCallGetsTheSameErrorWhicheverWayTheMetatableIsRead)
{
    ASSERT_TRUE(LuaUserdataHeaderReadable()) << "this Lua's userdata layout is the one the method calls read";
    // Globals: w a Widget, g an empty Gadget, gadget a live one, empty an empty Widget, raw a light
    // userdata, and each class's metatable.
    const char* const setUp = "widgetMeta, gadgetMeta = getmetatable(w), getmetatable(gadget) "
                              "local _, row = debug.getupvalue(Widget.SetValue, 1) raw = row";
    const std::pair<const char*, const char*> cases[] = {
        {"return Widget.GetValue()", "test:1: bad argument #1 to 'GetValue' (Widget expected, got no value)"},
        {"return Widget.GetValue(nil)", "test:1: bad argument #1 to 'GetValue' (Widget expected, got nil)"},
        {"return Widget.GetValue(5)", "test:1: bad argument #1 to 'GetValue' (Widget expected, got number)"},
        {"return Widget.GetValue('w')", "test:1: bad argument #1 to 'GetValue' (Widget expected, got string)"},
        {"return Widget.GetValue({})", "test:1: bad argument #1 to 'GetValue' (Widget expected, got table)"},
        {"return Widget.GetValue(setmetatable({}, widgetMeta))",
         "test:1: bad argument #1 to 'GetValue' (Widget expected, got Widget)"},
        {"return Widget.GetValue(g)", "test:1: bad argument #1 to 'GetValue' (Widget expected, got Gadget)"},
        {"return Widget.GetValue(io.stdout)", "test:1: bad argument #1 to 'GetValue' (Widget expected, got FILE*)"},
        {"return Widget.GetValue(raw)", "test:1: bad argument #1 to 'GetValue' (Widget expected, got light userdata)"},
        {"debug.setmetatable(raw, widgetMeta) return Widget.GetValue(raw)",
         "test:1: bad argument #1 to 'GetValue' (Widget expected, got Widget)"},
        {"local f = io.tmpfile() debug.setmetatable(f, widgetMeta) return f:GetValue()",
         "test:1: calling 'GetValue' on bad self (Widget expected, got Widget)"},
        {"debug.setmetatable(gadget, widgetMeta) return gadget:GetValue()",
         "test:1: calling 'GetValue' on bad self (Widget expected, got Widget)"},
        // The class's own box under another metatable, or under none: the mark is right, the metatable is not.
        {"debug.setmetatable(w, gadgetMeta) return Widget.GetValue(w)",
         "test:1: bad argument #1 to 'GetValue' (Widget expected, got Gadget)"},
        {"debug.setmetatable(w, nil) return Widget.SetValue(w, 1)",
         "test:1: bad argument #1 to 'SetValue' (Widget expected, got userdata)"},
        {"debug.setmetatable(w, {__index = Widget}) return w:GetValue()",
         "test:1: calling 'GetValue' on bad self (Widget expected, got userdata)"},
        {"return empty:GetValue()", "test:1: Bad argument supplied."},
        // "__tostring" and "__gc" take their object by the same test.
        {"debug.setmetatable(gadget, widgetMeta) return tostring(gadget)",
         "bad argument #1 to '?' (Widget expected, got Widget)"},
        {"debug.setmetatable(w, gadgetMeta) return tostring(w)",
         "bad argument #1 to '?' (Gadget expected, got Gadget)"},
        {"debug.setmetatable(w, nil) return widgetMeta.__tostring(w)",
         "test:1: bad argument #1 to '__tostring' (Widget expected, got userdata)"},
        {"debug.setmetatable(w, gadgetMeta) widgetMeta.__gc(w)",
         "test:1: bad argument #1 to '__gc' (Widget expected, got Gadget)"},
        {"local m = Widget.SetValue debug.setupvalue(m, 1, 0) return m(w, 1)",
         "test:1: Widget method closure was altered"},
        {"local m = Widget.SetValue debug.setupvalue(m, 2, widgetMeta) return m(w, 1)",
         "test:1: Widget method closure was altered"},
        // Arguments are read after the object has left the stack: Lua names them as the caller counts them.
        {"return w:SetValue('x')", "test:1: calling 'SetValue' on bad self (number expected, got string)"},
        {"return w:SetValue()", "test:1: calling 'SetValue' on bad self (number expected, got no value)"},
        {"return Widget.SetValue(w, {})", "test:1: bad argument #1 to 'SetValue' (number expected, got table)"},
    };
    for (const bool headerRead : {true, false})
    {
        SetLuaUserdataHeaderReadable(headerRead);
        for (const auto& [code, expected] : cases)
        {
            lua_close(L);
            L = luaL_newstate();
            luaL_openlibs(L);
            RegisterWidgetAndEmptyGadget();
            Lunar<Gadget>::Push(L, new Gadget());
            lua_setglobal(L, "gadget");
            Lunar<Widget>::Push(L, nullptr);
            lua_setglobal(L, "empty");
            Run(setUp);
            EXPECT_EQ(luatest::FirstLine(Run(code)), std::string("error: ") + expected)
                << code << (headerRead ? " (header read)" : " (through Lua)");
            Run("debug.setmetatable(w, widgetMeta) debug.setmetatable(gadget, gadgetMeta)");
            EXPECT_EQ(Run("return Widget.Echo(w, 'intact')"), "intact") << code;
            EXPECT_EQ(Widget::sAlive, 1) << code;
        }
    }
    SetLuaUserdataHeaderReadable(true);
}

TEST_F(LunarTest, ConstructorOnlyWhenRegisteredWithOne)
{
    Lunar<Gadget>::Register(L);
    EXPECT_EQ(Run("return Gadget.new, getmetatable(Gadget).__call"), "nil|nil");
    EXPECT_THAT(Run("return Gadget()"), HasSubstr("attempt to call"));

    Lunar<Widget>::RegisterWithConstructor(L);
    EXPECT_EQ(Run("local a, b = Widget.new(), Widget() a:SetValue(1) b:SetValue(2) return a:CountArguments(), "
                  "getmetatable(a) == getmetatable(b), rawequal(a, b)"),
              "0|true|false");
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(Widget::sAlive, 0);
}

TEST_F(LunarTest, CollectionDeletesTheObjectUnlessItIsSpared)
{
    Lunar<Widget>::Register(L);
    Lunar<Widget>::Push(L, new Widget());
    lua_setglobal(L, "kept");
    Lunar<Widget>::Push(L, new Widget());
    lua_setglobal(L, "dropped");
    EXPECT_EQ(Widget::sAlive, 2);
    Run("dropped = nil collectgarbage()");
    EXPECT_EQ(Widget::sAlive, 1);

    // Listed in the metatable's "do not trash" table: the object has another owner.
    Widget owned;
    Lunar<Widget>::Push(L, &owned);
    lua_setglobal(L, "spared");
    Run("local mt = getmetatable(spared) mt['do not trash'] = setmetatable({[spared] = true}, {__mode = 'k'}) "
        "spared = nil collectgarbage() collectgarbage()");
    EXPECT_EQ(Widget::sAlive, 2);
    Run("getmetatable(kept)['do not trash'] = nil");
}

TEST_F(LunarTest, PushingAnUnregisteredClassIsAnError)
{
    lua_pushcfunction(L,
                      [](lua_State* state)
                      {
                          Lunar<Gadget>::Push(state, nullptr);
                          return 1;
                      });
    lua_setglobal(L, "make");
    EXPECT_THAT(Run("return make()"), HasSubstr("Gadget missing metatable"));
}

// Every argument helper, called from a script through one binding each.
int CheckBoolean(lua_State* L)
{
    lua_pushboolean(L, LuaCheckBoolean(L, 1));
    return 1;
}
int ArgsReaders(lua_State* L)
{
    LuaArgs args(L);
    const bool truth = args.NextBoolean();
    const int32_t integer = args.NextInt();
    const int32_t optional = args.NextOptInt(-7);
    const float number = args.NextOptFloat(0.5f);
    const bool flag = args.NextOptBoolean(true);
    lua_settop(L, 0);
    lua_pushboolean(L, truth);
    lua_pushinteger(L, integer);
    lua_pushinteger(L, optional);
    lua_pushnumber(L, number);
    lua_pushboolean(L, flag);
    return 5;
}
int StringList(lua_State* L)
{
    std::vector<char> characters;
    std::vector<const char*> pointers;
    {
        LuaArgs args(L);
        args.NextStringList(characters, pointers);
    }
    lua_settop(L, 0);
    lua_pushinteger(L, lua_Integer(pointers.size()));
    for (const char* text : pointers)
        lua_pushstring(L, text);
    lua_pushinteger(L, lua_Integer(characters.size()));
    return int(pointers.size()) + 2;
}
int TableView(lua_State* L)
{
    LuaArgs args(L);
    LuaTable table = args.NextTable();
    int32_t sum = 0;
    int count = 0;
    while (table.HasNext())
    {
        sum += table.NextInt();
        ++count;
    }
    const int32_t width = table.GetInt("width", -1);
    const float scale = table.GetFloat("scale", 2.5f);
    const bool hasChild = table.HasTable("child");
    const int top = lua_gettop(L);
    int32_t depth = 0;
    if (hasChild)
    {
        LuaTable child = table.GetTable("child");
        depth = child.GetInt("depth", 0);
        // The parent view still reads its own table while the child's sits above it.
        table.SetInt("seen", depth);
    }
    const bool balanced = lua_gettop(L) == top;
    lua_pushinteger(L, count);
    lua_pushinteger(L, sum);
    lua_pushinteger(L, width);
    lua_pushnumber(L, scale);
    lua_pushinteger(L, depth);
    lua_pushboolean(L, balanced);
    return 6;
}
int BuildTable(lua_State* L)
{
    LuaArgs args(L);
    LuaTable result = args.PushNewTable();
    result.AppendInt(10);
    result.AppendInt(20);
    result.SetFloat("half", 0.5f);
    result.SetInt("gone", 1);
    result.SetNil("gone");
    {
        LuaTable sub = result.CreateSubTable("sub");
        sub.SetInt("x", 3);
    }
    {
        LuaTable element = result.CreateSubTable(nullptr);
        element.SetInt("y", 4);
    }
    return 1;
}

TEST_F(LunarTest, ArgumentHelpers)
{
    lua_register(L, "checkboolean", &CheckBoolean);
    lua_register(L, "readers", &ArgsReaders);
    lua_register(L, "stringlist", &StringList);
    lua_register(L, "tableview", &TableView);
    lua_register(L, "buildtable", &BuildTable);
    const std::pair<const char*, const char*> cases[] = {
        {"return checkboolean(true), checkboolean(false)", "true|false"},
        {"return checkboolean(nil)", "error: test:1: bad argument #1 to 'checkboolean' (Expected boolean)"},
        {"return checkboolean(0)", "error: test:1: bad argument #1 to 'checkboolean' (Expected boolean)"},
        {"return readers(nil, 2.9)", "false|2|-7|0.5|true"},
        {"return readers(0, -2.9, 5.5, '0.25', 'yes')", "true|-2|5|0.25|true"},
        {"return readers(false, 1e300, nil, {}, false)", "false|2147483647|-7|0.5|false"},
        {"return readers(1, 'x')", "error: test:1: bad argument #2 to 'readers' (number expected, got string)"},
        {"return readers(1, 1, 'x')", "error: test:1: bad argument #3 to 'readers' (number expected, got string)"},
        {"return stringlist({})", "0|0"},
        {"return stringlist({'a', 12, '', true})", "4|a|12||true|11"},
        {"return stringlist('no')", "error: test:1: bad argument #1 to 'stringlist' (table expected, got string)"},
        {"return tableview({})", "0|0|-1|2.5|0|true"},
        {"return tableview({1, 2, 3, width = 8.9, scale = 0.5, child = {depth = 4}})", "3|6|8|0.5|4|true"},
        {"return tableview({1, 'two'})", "error: test:1: bad argument #2 to 'tableview' (number expected, got string)"},
        {"return tableview({width = 'wide'})",
         "error: test:1: bad argument #2 to 'tableview' (number expected, got string)"},
        {"return tableview({child = 3, [1] = 1})", "1|1|-1|2.5|0|true"},
        {"local t = buildtable() return #t, t[1], t[2], t.half, t.gone, t.sub.x, t[3].y", "3|10|20|0.5|nil|3|4"},
    };
    for (const auto& [code, expected] : cases)
        EXPECT_EQ(luatest::FirstLine(Run(code)), expected) << code;
}

// A number read by LuaCheckFloat is the library's own check cut to a float, to the bit, and anything else
// raises the library's own message: argument 2, so the index is taken as given.
int CheckFloatBits(lua_State* L)
{
    const float value = LuaCheckFloat(L, 2);
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    lua_pushinteger(L, lua_Integer(bits));
    return 1;
}
int LibraryCheckFloatBits(lua_State* L)
{
    const float value = float(luaL_checknumber(L, 2));
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    lua_pushinteger(L, lua_Integer(bits));
    return 1;
}

TEST_F(LunarTest, CheckFloatReadsWhatTheLibrarysCheckReads)
{
    // The second arguments; an empty text passes none.
    const char* arguments[] = {
        "0", "-0.0", "7", "-3", "2.5", "1e300", "-1e-310", "1/0", "-1/0", "0/0", "math.maxinteger",
        "math.mininteger", "16777217", "'0.25'", "' 12 '", "'0x1p-3'", "'1e'", "'x'", "''", "nil", "true", "{}",
        "print", "io.stdout", "",
    };
    std::vector<std::string> ours;
    std::vector<std::string> library;
    for (const auto& [reader, out] : {std::pair{&CheckFloatBits, &ours}, std::pair{&LibraryCheckFloatBits, &library}})
    {
        lua_register(L, "check", reader);
        for (const std::string argument : arguments)
            out->push_back(luatest::FirstLine(Run(argument.empty() ? "return check(1)"
                                                                   : "return check(1, " + argument + ")")));
    }
    ASSERT_EQ(ours.size(), library.size());
    for (size_t i = 0; i < ours.size(); ++i)
        EXPECT_EQ(ours[i], library[i]) << arguments[i];
    EXPECT_EQ(ours[4], "1075838976") << "2.5 is read as 2.5";
    EXPECT_THAT(ours[17], HasSubstr("bad argument #2 to 'check' (number expected, got string)"));
    EXPECT_THAT(ours.back(), HasSubstr("bad argument #2 to 'check' (number expected, got no value)"));
}

TEST_F(LunarTest, GettingAFieldThatIsNoTableRaisesBeforeAViewExists)
{
    lua_register(L, "child",
                 [](lua_State* state)
                 {
                     int32_t depth = 0;
                     {
                         LuaArgs args(state);
                         LuaTable table = args.NextTable();
                         LuaTable child = table.GetTable("child");
                         depth = child.GetInt("depth", 0);
                     }
                     // Pushed once the owned view has popped its table.
                     lua_pushinteger(state, depth);
                     return 1;
                 });
    EXPECT_EQ(Run("return child({child = {depth = 2}})"), "2");
    EXPECT_THAT(Run("return child({child = 5})"), HasSubstr("table expected, got number"));
}

} // namespace
