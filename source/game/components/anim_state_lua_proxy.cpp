/*
 * Gives Lua scripts control of one entity's animation component. A typical method looks up the
 * component with Live, or its scene node with LiveNode, reads the script's arguments from stack
 * index 1 on, converts them and hands them over. Playback, builds and entity colours go through
 * the component, while pure drawing settings are written straight into the node. If the lookup
 * yields nothing, the arguments are not even checked: setters do nothing and getters return no
 * values. The helpers at the top hold the shared conversions, so that names, packed colours and
 * name lists look the same to scripts in every method that uses them.
 */
#include "game/components/anim_state_lua_proxy.h"

#include "animlib/anim_node.h"
#include "simlib/lua_args.h"
#include "simlib/sim_log.h"
#include "simlib/simulation.h"
#include "util/logger.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

// The method list is included with the macro defined to make one row per entry, so the Lua name is
// exactly the C++ method name. A name added to that list needs a member function of the same
// spelling here. The row of nulls ends the table.
const Lunar<AnimStateLuaProxy>::RegType AnimStateLuaProxy::sMethods[] = {
#define ZARN_ANIMSTATE_METHOD(name) {#name, &AnimStateLuaProxy::name, nullptr},
#include "game/components/anim_state_lua_methods.h"
#undef ZARN_ANIMSTATE_METHOD
    {nullptr, nullptr, nullptr},
};

namespace
{

// A wrong or missing argument raises a Lua error here and does not return to the caller. Lua
// accepts a number as a string, so 12 is hashed as the text "12".
HashedString CheckName(lua_State* L, int index)
{
    return HashedString(luaL_checkstring(L, index));
}

// True only for the boolean true.
bool StrictBool(lua_State* L, int index)
{
    // The type is tested first because lua_toboolean alone would take 1, 0 or any string as true.
    // Here those, like nil or a missing argument, give false.
    return lua_isboolean(L, index) && lua_toboolean(L, index) != 0;
}

// A hash given as a number: whole numbers of the u32 range as they are, negative ones as their 32-bit two's
// complement, anything else saturated (NaN 0).
uint32_t NumberToHash(lua_Number n)
{
    // The range is tested before the cast, because converting a double outside the uint32_t range
    // is undefined in C++. 4294967295.5 still passes and is cut to 4294967295. NaN fails the first
    // comparison and takes the signed path below.
    if (n >= 0.0)
        return n < 4294967296.0 ? uint32_t(n) : 0xFFFFFFFFu;
    // The signed value is reinterpreted modulo 2^32, so -1 becomes 0xFFFFFFFF and -2 becomes
    // 0xFFFFFFFE. This lets a script pass a hash that it holds as a signed 32-bit number.
    return uint32_t(LuaNumberToInt32(n));
}

bool IsNoneOrNil(lua_State* L, int index)
{
    return lua_isnoneornil(L, index);
}

// Takes four required numbers, red, green, blue and alpha, from index to index + 3. C++ does not
// fix the order in which the four are checked, so with several bad arguments any one of them may
// be the one reported.
uint32_t CheckColor(lua_State* L, int index)
{
    return AnimStateLuaProxy::ColorFromFloats(luaL_checknumber(L, index), luaL_checknumber(L, index + 1),
                                              luaL_checknumber(L, index + 2), luaL_checknumber(L, index + 3));
}

// A bloom colour at the index: one number is an alpha of black; four numbers a colour, switched off (the zero
// colour) when its alpha or its red, green and blue are all 0.
uint32_t CheckBloom(lua_State* L, int index)
{
    // The argument after the first decides which form is meant, so a second number makes all four
    // required. In the short form 0.5 gives 0x80000000: alpha 128 over black. That form returns
    // before the test for a switched-off colour, which would turn every black into 0.
    if (IsNoneOrNil(L, index + 1))
        return AnimStateLuaProxy::ColorFromFloats(0.0, 0.0, 0.0, luaL_checknumber(L, index));
    const uint32_t color = CheckColor(L, index);
    // The test works on the packed bytes, after rounding: an alpha of 0.001 has already become
    // byte 0 and switches the bloom off, just as an exact 0 does.
    if ((color & 0xFF000000u) == 0 || (color & 0x00FFFFFFu) == 0)
        return 0;
    return color;
}

// The reverse of ColorFromFloats: the lowest byte is red, and the values are pushed red first, so
// Lua receives r, g, b, a. Values come back in steps of 1/255: 0.5 is stored as 128 and read back
// as about 0.502.
int PushChannels(lua_State* L, uint32_t color)
{
    for (int shift = 0; shift < 32; shift += 8)
        lua_pushnumber(L, lua_Number((color >> shift) & 0xFFu) / 255.0);
    return 4;
}

// The names as an array 1..n; the strings are copied by Lua before the vector goes.
int PushNames(lua_State* L, const std::vector<std::string>& names)
{
    // The size is only a hint that saves regrowing the table; an empty list still gives an empty
    // table rather than nil.
    lua_createtable(L, int(names.size()), 0);
    for (size_t i = 0; i < names.size(); ++i)
    {
        lua_pushstring(L, names[i].c_str());
        // With the string on top, the table sits at -2. The call pops the string, which leaves the
        // table on top for the next round and finally as the single result. The + 1 turns the C++
        // index into Lua's, which starts at 1.
        lua_rawseti(L, -2, lua_Integer(i + 1));
    }
    return 1;
}

// Pushes one value in both cases, so a script can tell a component without such a name (nil) from
// no component at all (no value).
int PushNameOrNil(lua_State* L, const char* name)
{
    if (name != nullptr)
        lua_pushstring(L, name);
    else
        lua_pushnil(L);
    return 1;
}

} // namespace

// Null has two causes: there is no live component, or the component has no node. Methods built on
// this treat both alike and skip their argument checks too.
AnimNode* AnimStateLuaProxy::LiveNode(lua_State* L) const
{
    cAnimStateComponent* comp = Live(L);
    return comp != nullptr ? comp->GetNode() : nullptr;
}

void AnimStateLuaProxy::RegisterLuaClass(lua_State* L)
{
    RegisterComponentLuaClass<AnimStateLuaProxy>(L);
}

// Packs four channels with red in the lowest byte and alpha in the highest. For example (1, 0.5,
// 0, 1) gives the bytes 255, 128, 0, 255, which is 0xFF0080FF.
uint32_t AnimStateLuaProxy::ColorFromFloats(lua_Number r, lua_Number g, lua_Number b, lua_Number a)
{
    const lua_Number channels[4] = {r, g, b, a};
    uint32_t out = 0;
    for (int i = 0; i < 4; ++i)
    {
        // Adding a half makes the later truncation round to the nearest byte: 0.5 gives 127.5 +
        // 0.5 = 128, while 1.0 gives 255.5 and is brought back to 255 below.
        lua_Number v = channels[i] * 255.0 + 0.5;
        // Written as a negated comparison so that NaN, which fails every comparison, is caught as
        // well and becomes 255. Both limits must be applied before the cast, since a value that
        // does not fit would make it undefined.
        if (!(v <= 255.0))
            v = 255.0;
        if (v < 0.0)
            v = 0.0;
        out |= uint32_t(v) << (8 * i);
    }
    return out;
}

int AnimStateLuaProxy::HasAnimation(lua_State* L)
{
    const cAnimStateComponent* comp = Live(L);
    if (comp == nullptr)
        return 0;
    lua_pushboolean(L, comp->HasAnimation() ? 1 : 0);
    return 1;
}

// The loop argument may be left out and then means play once; the same holds for PushAnimation and
// SetBankAndPlayAnimation.
int AnimStateLuaProxy::PlayAnimation(lua_State* L)
{
    if (cAnimStateComponent* comp = Live(L))
        comp->PlayAnimation(CheckName(L, 1), LuaOptBoolean(L, 2, false));
    return 0;
}

int AnimStateLuaProxy::SetBuild(lua_State* L)
{
    if (cAnimStateComponent* comp = Live(L))
        comp->SetBuild(CheckName(L, 1));
    return 0;
}

int AnimStateLuaProxy::SetSkin(lua_State* L)
{
    if (cAnimStateComponent* comp = Live(L))
        comp->SetSkin(CheckName(L, 1));
    return 0;
}

int AnimStateLuaProxy::BuildHasSymbol(lua_State* L)
{
    const cAnimStateComponent* comp = Live(L);
    if (comp == nullptr)
        return 0;
    lua_pushboolean(L, comp->BuildHasSymbol(CheckName(L, 1)) ? 1 : 0);
    return 1;
}

int AnimStateLuaProxy::SetBank(lua_State* L)
{
    if (cAnimStateComponent* comp = Live(L))
        comp->SetBank(luaL_checkstring(L, 1));
    return 0;
}

int AnimStateLuaProxy::GetBank(lua_State* L)
{
    const cAnimStateComponent* comp = Live(L);
    if (comp == nullptr)
        return 0;
    lua_pushstring(L, comp->GetBank().GetDebugString());
    return 1;
}

int AnimStateLuaProxy::SetBankAndPlayAnimation(lua_State* L)
{
    if (cAnimStateComponent* comp = Live(L))
    {
        // Reading the bank into a local first means a bad bank is reported before a bad animation
        // name. The pointer belongs to Lua and stays valid because the string remains on the stack
        // during the call.
        const char* bank = luaL_checkstring(L, 1);
        comp->SetBankAndPlayAnimation(bank, CheckName(L, 2), LuaOptBoolean(L, 3, false));
    }
    return 0;
}

// What scripts call the layer is the node's mRenderStage. The node's own mLayer is a different
// field, written by SetFinalOffset.
int AnimStateLuaProxy::SetLayer(lua_State* L)
{
    if (AnimNode* node = LiveNode(L))
        node->mRenderStage = LuaCheckInt32(L, 1);
    return 0;
}

int AnimStateLuaProxy::GetLayer(lua_State* L)
{
    const cAnimStateComponent* comp = Live(L);
    if (comp == nullptr)
        return 0;
    lua_pushinteger(L, comp->GetNode() != nullptr ? comp->GetNode()->mRenderStage : 0);
    return 1;
}

int AnimStateLuaProxy::SetScale(lua_State* L)
{
    cAnimStateComponent* comp = Live(L);
    if (comp == nullptr)
        return 0;
    // Both numbers are read before the node is looked at, so a component without a node still
    // reports bad arguments.
    const float x = LuaCheckFloat(L, 1);
    const float y = LuaCheckFloat(L, 2);
    if (std::isnan(x) || std::isnan(y))
    {
        SimLogText(LogLevel_Error, LogChannel_General, "SetScale contains NAN! ");
        if (mSimulation != nullptr)
            mSimulation->LuaStackTraceToLog();
    }
    // Scripts and node use units that differ by a factor of 150: a script scale of 1.5 is stored
    // as 0.01, and GetScale multiplies it back to 1.5. Code that writes mScale directly must apply
    // the same factor.
    if (comp->GetNode() != nullptr)
        comp->GetNode()->SetScale(x / 150.0f, y / 150.0f);
    return 0;
}

int AnimStateLuaProxy::GetScale(lua_State* L)
{
    const cAnimStateComponent* comp = Live(L);
    if (comp == nullptr)
        return 0;
    const AnimNode* node = comp->GetNode();
    // Without a node the answer is a plain scale of 1, 1, already in script units and therefore
    // not multiplied.
    lua_pushnumber(L, node != nullptr ? node->mScale[0] * 150.0f : 1.0f);
    lua_pushnumber(L, node != nullptr ? node->mScale[1] * 150.0f : 1.0f);
    return 2;
}

int AnimStateLuaProxy::IsCurrentAnimDone(lua_State* L)
{
    const cAnimStateComponent* comp = Live(L);
    if (comp == nullptr)
        return 0;
    lua_pushboolean(L, comp->IsCurrentAnimDone() ? 1 : 0);
    return 1;
}

int AnimStateLuaProxy::PushAnimation(lua_State* L)
{
    if (cAnimStateComponent* comp = Live(L))
        comp->PushAnimation(CheckName(L, 1), LuaOptBoolean(L, 2, false));
    return 0;
}

int AnimStateLuaProxy::HideLayer(lua_State* L)
{
    if (cAnimStateComponent* comp = Live(L))
        comp->HideLayer(CheckName(L, 1));
    return 0;
}

int AnimStateLuaProxy::ShowLayer(lua_State* L)
{
    if (cAnimStateComponent* comp = Live(L))
        comp->ShowLayer(CheckName(L, 1));
    return 0;
}

int AnimStateLuaProxy::HideSymbol(lua_State* L)
{
    if (cAnimStateComponent* comp = Live(L))
        comp->HideSymbol(CheckName(L, 1));
    return 0;
}

int AnimStateLuaProxy::ShowSymbol(lua_State* L)
{
    if (cAnimStateComponent* comp = Live(L))
        comp->ShowSymbol(CheckName(L, 1));
    return 0;
}

int AnimStateLuaProxy::Pause(lua_State* L)
{
    if (cAnimStateComponent* comp = Live(L))
        comp->Pause();
    return 0;
}

int AnimStateLuaProxy::Resume(lua_State* L)
{
    if (cAnimStateComponent* comp = Live(L))
        comp->Resume();
    return 0;
}

int AnimStateLuaProxy::SetPercent(lua_State* L)
{
    if (cAnimStateComponent* comp = Live(L))
    {
        // The name goes into a local so that arguments are checked in their written order, and
        // both are checked before the component is touched. A Lua error thus leaves the playback
        // as it was.
        const HashedString anim = CheckName(L, 1);
        comp->SetPercent(anim, LuaCheckFloat(L, 2));
    }
    return 0;
}

int AnimStateLuaProxy::SetRemoteUpdate(lua_State* L)
{
    if (cAnimStateComponent* comp = Live(L))
    {
        const HashedString anim = CheckName(L, 1);
        // The loop flag is read with the checking reader here, unlike in PlayAnimation, where it
        // may be left out.
        const bool loop = LuaCheckBoolean(L, 2);
        comp->SetRemoteUpdate(anim, loop, LuaCheckFloat(L, 3));
    }
    return 0;
}

int AnimStateLuaProxy::SetAddColor(lua_State* L)
{
    if (cAnimStateComponent* comp = Live(L))
        comp->SetAddColor(CheckColor(L, 1));
    return 0;
}

int AnimStateLuaProxy::SetMultColor(lua_State* L)
{
    if (cAnimStateComponent* comp = Live(L))
        comp->SetMultColor(CheckColor(L, 1));
    return 0;
}

int AnimStateLuaProxy::SetHue(lua_State* L)
{
    if (cAnimStateComponent* comp = Live(L))
        comp->SetHue(LuaCheckFloat(L, 1));
    return 0;
}

int AnimStateLuaProxy::SetSaturation(lua_State* L)
{
    if (cAnimStateComponent* comp = Live(L))
        comp->SetSaturation(LuaCheckFloat(L, 1));
    return 0;
}

int AnimStateLuaProxy::SetBrightness(lua_State* L)
{
    if (cAnimStateComponent* comp = Live(L))
        comp->SetBrightness(LuaCheckFloat(L, 1));
    return 0;
}

int AnimStateLuaProxy::SetHighlightColor(lua_State* L)
{
    // Nil or no argument takes the highlight away: zero is the component's starting value and adds
    // nothing to the picture.
    if (cAnimStateComponent* comp = Live(L))
        comp->SetHighlightColor(IsNoneOrNil(L, 1) ? 0x00000000u : CheckColor(L, 1));
    return 0;
}

int AnimStateLuaProxy::SetMultHighlightColor(lua_State* L)
{
    // Nil or no argument gives white, the component's starting value, because multiplying by white
    // changes nothing. Zero would not be neutral here as it is for the added highlight.
    if (cAnimStateComponent* comp = Live(L))
        comp->SetMultHighlightColor(IsNoneOrNil(L, 1) ? 0xFFFFFFFFu : CheckColor(L, 1));
    return 0;
}

int AnimStateLuaProxy::SetTime(lua_State* L)
{
    if (cAnimStateComponent* comp = Live(L))
        comp->SetTime(LuaCheckFloat(L, 1));
    return 0;
}

int AnimStateLuaProxy::SetFrame(lua_State* L)
{
    if (cAnimStateComponent* comp = Live(L))
        comp->SetFrame(uint32_t(LuaCheckInt32(L, 1)));
    return 0;
}

int AnimStateLuaProxy::SetDeltaTimeMultiplier(lua_State* L)
{
    if (cAnimStateComponent* comp = Live(L))
        comp->SetDeltaTimeMultiplier(LuaCheckFloat(L, 1));
    return 0;
}

// Only a real true switches this on; calling it without an argument switches it off.
int AnimStateLuaProxy::SetRayTestOnBB(lua_State* L)
{
    if (cAnimStateComponent* comp = Live(L))
        comp->SetRayTestOnBB(StrictBool(L, 1));
    return 0;
}

int AnimStateLuaProxy::SetSymbolColorShift(lua_State* L)
{
    if (AnimNode* node = LiveNode(L))
    {
        const HashedString symbol = CheckName(L, 1);
        // Left-out values are the neutral ones, hue 0 and saturation and brightness 1, so a script
        // can shift the hue alone. They match what GetHue, GetSaturation and GetBrightness report
        // without a node.
        const float hue = LuaOptFloat(L, 2, 0.0f);
        const float saturation = LuaOptFloat(L, 3, 1.0f);
        node->SetSymbolColorShift(symbol, hue, saturation, LuaOptFloat(L, 4, 1.0f));
    }
    return 0;
}

int AnimStateLuaProxy::ClearSymbolColorShift(lua_State* L)
{
    if (AnimNode* node = LiveNode(L))
        node->ClearSymbolFlags(CheckName(L, 1).GetHash(), AnimOverride_ColorShift);
    // Names only the colour shift flag, so the call does not ask for the symbol's other overrides
    // to be cleared.
    return 0;
}

// The third argument is tested by its exact type before CheckName sees it, because CheckName would
// accept a number and hash its digits as text. The number 12 therefore means hash 12, while the
// string "12" is still a name to be hashed.
int AnimStateLuaProxy::OverrideSymbol(lua_State* L)
{
    if (cAnimStateComponent* comp = Live(L))
    {
        const HashedString symbol = CheckName(L, 1);
        const HashedString build = CheckName(L, 2);
        // A number names the override symbol by its hash.
        const HashedString overrideSymbol =
            lua_type(L, 3) == LUA_TNUMBER ? HashedString::FromHash(NumberToHash(lua_tonumber(L, 3))) : CheckName(L, 3);
        comp->OverrideSymbol(symbol, build, overrideSymbol);
    }
    return 0;
}

// Ends in the same component call as OverrideSymbol, but the third argument is always a name: a
// number here is hashed as its digits, not taken as a hash.
int AnimStateLuaProxy::OverrideSkinSymbol(lua_State* L)
{
    if (cAnimStateComponent* comp = Live(L))
    {
        const HashedString symbol = CheckName(L, 1);
        const HashedString build = CheckName(L, 2);
        comp->OverrideSymbol(symbol, build, CheckName(L, 3));
    }
    return 0;
}

int AnimStateLuaProxy::OverrideItemSkinSymbol(lua_State* L)
{
    if (cAnimStateComponent* comp = Live(L))
    {
        const HashedString symbol = CheckName(L, 1);
        const HashedString build = CheckName(L, 2);
        const HashedString overrideSymbol = CheckName(L, 3);
        // Arguments 4 and 5 are required and checked for type, but their values are not used. The
        // checks stand before the override, so a call that fails them changes nothing.
        luaL_checknumber(L, 4);
        luaL_checkstring(L, 5);
        comp->OverrideSymbol(symbol, build, overrideSymbol);
    }
    return 0;
}

int AnimStateLuaProxy::AssignItemSkins(lua_State* L)
{
    if (cAnimStateComponent* comp = Live(L))
    {
        // The first argument must be a string but is not passed on; the four skins are arguments 2
        // to 5.
        luaL_checkstring(L, 1);
        // A braced list is evaluated from left to right, so the first bad skin is the one
        // reported. The array holds Lua's own pointers, which are good only while the arguments
        // stay on the stack.
        const char* skins[4] = {luaL_checkstring(L, 2), luaL_checkstring(L, 3), luaL_checkstring(L, 4),
                                luaL_checkstring(L, 5)};
        comp->AssignItemSkins(skins);
    }
    return 0;
}

int AnimStateLuaProxy::ClearOverrideSymbol(lua_State* L)
{
    if (cAnimStateComponent* comp = Live(L))
        comp->ClearOverrideSymbol(CheckName(L, 1));
    return 0;
}

int AnimStateLuaProxy::AddOverrideBuild(lua_State* L)
{
    if (cAnimStateComponent* comp = Live(L))
        comp->AddOverrideBuild(CheckName(L, 1));
    return 0;
}

int AnimStateLuaProxy::ClearOverrideBuild(lua_State* L)
{
    if (cAnimStateComponent* comp = Live(L))
        comp->ClearOverrideBuild(CheckName(L, 1));
    return 0;
}

int AnimStateLuaProxy::GetSymbolPosition(lua_State* L)
{
    const cAnimStateComponent* comp = Live(L);
    if (comp == nullptr)
        return 0;
    const HashedString symbol = CheckName(L, 1);
    const zarn::Vector3 offset(LuaCheckFloat(L, 2), LuaCheckFloat(L, 3), LuaCheckFloat(L, 4));
    zarn::Matrix4 matrix;
    // The result is ignored on purpose of the fallback: when the frame draws no such symbol, the
    // matrix holds the node's origin moved by the offset, so a script with a live component gets a
    // position either way.
    comp->GetSymbolPosition(symbol, offset, matrix);
    // The translation is the fourth element of each of the first three rows, hence indices 3, 7
    // and 11.
    return LuaPushVec3(L, zarn::Vector3(matrix[3], matrix[7], matrix[11]));
}

int AnimStateLuaProxy::SetFinalOffset(lua_State* L)
{
    if (AnimNode* node = LiveNode(L))
    {
        // The clamp must come before the cast to int8_t, which would otherwise wrap: 300 would
        // turn into 44 instead of 7. The result goes to the node's mLayer, not to the render stage
        // that SetLayer sets.
        const int8_t offset = int8_t(std::clamp(LuaCheckInt32(L, 1), -7, 7));
        if (node->mLayer != offset)
            node->mLayer = offset;
    }
    return 0;
}

int AnimStateLuaProxy::SetSortOrder(lua_State* L)
{
    if (AnimNode* node = LiveNode(L))
    {
        // Same pattern as SetFinalOffset with a narrower range: -10 becomes -3 and 10 becomes 3.
        const int8_t bias = int8_t(std::clamp(LuaCheckInt32(L, 1), -3, 3));
        if (node->mPassBias != bias)
            node->mPassBias = bias;
    }
    return 0;
}

int AnimStateLuaProxy::GetOrientation(lua_State* L)
{
    const cAnimStateComponent* comp = Live(L);
    if (comp == nullptr)
        return 0;
    lua_pushnumber(L, lua_Number(comp->GetOrientation()));
    return 1;
}

int AnimStateLuaProxy::SetOrientation(lua_State* L)
{
    if (cAnimStateComponent* comp = Live(L))
        comp->SetOrientation(uint32_t(LuaCheckInt32(L, 1)));
    return 0;
}

// Returns the base colour as four numbers. The highlight colour is a separate field of the
// component and is not mixed in.
int AnimStateLuaProxy::GetMultColor(lua_State* L)
{
    const cAnimStateComponent* comp = Live(L);
    return comp != nullptr ? PushChannels(L, comp->GetMultColor()) : 0;
}

int AnimStateLuaProxy::GetAddColor(lua_State* L)
{
    const cAnimStateComponent* comp = Live(L);
    return comp != nullptr ? PushChannels(L, comp->GetAddColor()) : 0;
}

int AnimStateLuaProxy::GetHue(lua_State* L)
{
    const cAnimStateComponent* comp = Live(L);
    if (comp == nullptr)
        return 0;
    // Without a node the neutral hue 0 is returned; the saturation and brightness getters return 1
    // for the same reason.
    lua_pushnumber(L, comp->GetNode() != nullptr ? comp->GetNode()->mColorTransform.GetHue() : 0.0f);
    return 1;
}

int AnimStateLuaProxy::GetSaturation(lua_State* L)
{
    const cAnimStateComponent* comp = Live(L);
    if (comp == nullptr)
        return 0;
    lua_pushnumber(L, comp->GetNode() != nullptr ? comp->GetNode()->mColorTransform.GetSaturation() : 1.0f);
    return 1;
}

int AnimStateLuaProxy::GetBrightness(lua_State* L)
{
    const cAnimStateComponent* comp = Live(L);
    if (comp == nullptr)
        return 0;
    lua_pushnumber(L, comp->GetNode() != nullptr ? comp->GetNode()->mColorTransform.GetBrightness() : 1.0f);
    return 1;
}

// A second Lua name for SetMultHighlightColor. The stack is passed on untouched, so nil resets the
// colour to white here too.
int AnimStateLuaProxy::OverrideMultColor(lua_State* L)
{
    return SetMultHighlightColor(L);
}

int AnimStateLuaProxy::SetBloom(lua_State* L)
{
    if (cAnimStateComponent* comp = Live(L))
        comp->SetBloom(CheckBloom(L, 1));
    return 0;
}

int AnimStateLuaProxy::SetSymbolBloom(lua_State* L)
{
    if (AnimNode* node = LiveNode(L))
    {
        const HashedString symbol = CheckName(L, 1);
        // The colour starts at index 2, so it is argument 3 that decides between the forms: a
        // symbol and 0.5 give black with alpha 128, a symbol and four numbers give a full colour.
        node->SetSymbolBloom(symbol, CheckBloom(L, 2));
    }
    return 0;
}

int AnimStateLuaProxy::SetSymbolFG(lua_State* L)
{
    if (AnimNode* node = LiveNode(L))
    {
        const HashedString symbol = CheckName(L, 1);
        // Leaving out the flag means true, so the name alone switches the setting on, and only an
        // explicit argument switches it off. SetLayerFG works the same way.
        node->SetSymbolFG(symbol, LuaOptBoolean(L, 2, true));
    }
    return 0;
}

int AnimStateLuaProxy::SetLayerBloom(lua_State* L)
{
    if (AnimNode* node = LiveNode(L))
    {
        const HashedString layer = CheckName(L, 1);
        node->SetLayerBloom(layer, CheckBloom(L, 2));
    }
    return 0;
}

int AnimStateLuaProxy::SetLayerFG(lua_State* L)
{
    if (AnimNode* node = LiveNode(L))
    {
        const HashedString layer = CheckName(L, 1);
        node->SetLayerFG(layer, LuaOptBoolean(L, 2, true));
    }
    return 0;
}

int AnimStateLuaProxy::SetShadowEnabled(lua_State* L)
{
    if (AnimNode* node = LiveNode(L))
        node->mShadowEnabled = LuaCheckBoolean(L, 1);
    return 0;
}

int AnimStateLuaProxy::SetLightOverride(lua_State* L)
{
    if (AnimNode* node = LiveNode(L))
        node->mLightOverride = LuaCheckFloat(L, 1);
    return 0;
}

int AnimStateLuaProxy::SetSymbolLightOverride(lua_State* L)
{
    if (AnimNode* node = LiveNode(L))
    {
        const HashedString symbol = CheckName(L, 1);
        node->SetSymbolLightOverride(symbol, LuaCheckFloat(L, 2));
    }
    return 0;
}

int AnimStateLuaProxy::SetSymbolMultColor(lua_State* L)
{
    if (AnimNode* node = LiveNode(L))
    {
        const HashedString symbol = CheckName(L, 1);
        // All four channels are required, as arguments 2 to 5; there is no short form as there is
        // for bloom.
        node->SetSymbolMultColor(symbol, CheckColor(L, 2));
    }
    return 0;
}

int AnimStateLuaProxy::SetLayerLightOverride(lua_State* L)
{
    if (AnimNode* node = LiveNode(L))
    {
        const HashedString layer = CheckName(L, 1);
        node->SetLayerLightOverride(layer, LuaCheckFloat(L, 2));
    }
    return 0;
}

int AnimStateLuaProxy::IsCurrentAnimation(lua_State* L)
{
    const cAnimStateComponent* comp = Live(L);
    if (comp == nullptr)
        return 0;
    lua_pushboolean(L, comp->IsCurrentAnimation(CheckName(L, 1)) ? 1 : 0);
    return 1;
}

int AnimStateLuaProxy::GetCurrentAnimationLength(lua_State* L)
{
    const cAnimStateComponent* comp = Live(L);
    if (comp == nullptr)
        return 0;
    lua_pushnumber(L, comp->GetCurrentAnimationLength());
    return 1;
}

int AnimStateLuaProxy::GetCurrentAnimationTime(lua_State* L)
{
    const cAnimStateComponent* comp = Live(L);
    if (comp == nullptr)
        return 0;
    lua_pushnumber(L, comp->GetCurrentAnimationTime());
    return 1;
}

int AnimStateLuaProxy::GetAnimationNumFrames(lua_State* L)
{
    const cAnimStateComponent* comp = Live(L);
    if (comp == nullptr)
        return 0;
    const uint32_t frames = comp->GetAnimationNumFrames(CheckName(L, 1));
    // A count of 0 stands for an animation that was not found and becomes a Lua error on argument
    // 1. luaL_argerror does not come back, so scripts never receive 0 from this method and must be
    // ready for the error instead.
    if (frames == 0)
        return luaL_argerror(L, 1, "Failed to find animation.");
    lua_pushnumber(L, lua_Number(frames));
    return 1;
}

int AnimStateLuaProxy::GetCurrentAnimationNumFrames(lua_State* L)
{
    const cAnimStateComponent* comp = Live(L);
    if (comp == nullptr)
        return 0;
    lua_pushinteger(L, lua_Integer(comp->GetCurrentAnimationNumFrames()));
    return 1;
}

int AnimStateLuaProxy::GetCurrentAnimationFrame(lua_State* L)
{
    const cAnimStateComponent* comp = Live(L);
    if (comp == nullptr)
        return 0;
    lua_pushinteger(L, lua_Integer(comp->GetCurrentAnimationFrame()));
    return 1;
}

int AnimStateLuaProxy::GetCurrentAnimationName(lua_State* L)
{
    const cAnimStateComponent* comp = Live(L);
    return comp != nullptr ? PushNameOrNil(L, comp->GetCurrentAnimationName()) : 0;
}

int AnimStateLuaProxy::GetCurrentBankName(lua_State* L)
{
    const cAnimStateComponent* comp = Live(L);
    return comp != nullptr ? PushNameOrNil(L, comp->GetCurrentBankName()) : 0;
}

int AnimStateLuaProxy::GetSkinBuild(lua_State* L)
{
    if (Live(L) == nullptr)
        return 0;
    lua_pushstring(L, "");
    return 1;
}

int AnimStateLuaProxy::GetBuild(lua_State* L)
{
    const cAnimStateComponent* comp = Live(L);
    if (comp == nullptr)
        return 0;
    lua_pushstring(L, comp->GetBuild().GetDebugString());
    return 1;
}

int AnimStateLuaProxy::GetCurrentAnimationFile(lua_State* L)
{
    const cAnimStateComponent* comp = Live(L);
    return comp != nullptr ? PushNameOrNil(L, comp->GetCurrentAnimationFile()) : 0;
}

int AnimStateLuaProxy::GetCurrentFacing(lua_State* L)
{
    const cAnimStateComponent* comp = Live(L);
    if (comp == nullptr)
        return 0;
    lua_pushnumber(L, lua_Number(comp->GetCurrentFacing()));
    return 1;
}

int AnimStateLuaProxy::FastForward(lua_State* L)
{
    // Runs the component's ordinary Update with the script's time step, so it does the work of a
    // tick and does not merely move the clock as a plain time change would.
    if (cAnimStateComponent* comp = Live(L))
        comp->Update(LuaCheckFloat(L, 1));
    return 0;
}

int AnimStateLuaProxy::SetClientSideBuildOverrideFlag(lua_State* L)
{
    if (Live(L) != nullptr)
    {
        const HashedString flag = CheckName(L, 1);
        // The flag is static and so shared by all components; the object it is called on only has
        // to be live. SetClientsideBuildOverride, spelled with a small s, is the call that stores
        // an override on this one component.
        cAnimStateComponent::SetClientSideBuildOverrideFlag(flag, LuaCheckBoolean(L, 2));
    }
    return 0;
}

int AnimStateLuaProxy::SetClientsideBuildOverride(lua_State* L)
{
    if (cAnimStateComponent* comp = Live(L))
    {
        const HashedString flag = CheckName(L, 1);
        const HashedString build = CheckName(L, 2);
        comp->SetClientsideBuildOverride(flag, build, CheckName(L, 3));
    }
    return 0;
}

int AnimStateLuaProxy::CompareSymbolBuilds(lua_State* L)
{
    const cAnimStateComponent* comp = Live(L);
    if (comp == nullptr)
        return 0;
    const HashedString a = CheckName(L, 1);
    lua_pushboolean(L, comp->CompareSymbolBuilds(a, CheckName(L, 2)) ? 1 : 0);
    return 1;
}

int AnimStateLuaProxy::SetRimEnabled(lua_State* L)
{
    if (cAnimStateComponent* comp = Live(L))
        comp->SetRimEnabled(LuaOptBoolean(L, 1, false));
    return 0;
}

int AnimStateLuaProxy::SetRimSize(lua_State* L)
{
    if (AnimNode* node = LiveNode(L))
    {
        // Maps script sizes 1 to 10 onto 0 to 1: size 1 gives 0, 5.5 gives 0.5 and 10 gives 1.
        const float t = (LuaCheckFloat(L, 1) - 1.0f) / 9.0f;
        // A size that is not a number takes the smallest rim, like any size below 1.
        const float clamped = t > 0.0f ? std::min(t, 1.0f) : 0.0f;
        // Stretches the fraction over the node's range of 0.1 to 0.5. Size 5.5 ends up as 0.3, and
        // sizes above 10 stay at 0.5.
        node->mRimSize = clamped * 0.4f + 0.1f;
    }
    return 0;
}

int AnimStateLuaProxy::SetRimSteps(lua_State* L)
{
    if (AnimNode* node = LiveNode(L))
        node->mRimSteps = std::min(LuaCheckInt32(L, 1), AnimNode::kMaxRimSteps);
    return 0;
}

int AnimStateLuaProxy::SetBlendMode(lua_State* L)
{
    if (AnimNode* node = LiveNode(L))
        node->mBlendMode = LuaCheckInt32(L, 1);
    return 0;
}

int AnimStateLuaProxy::RayTestBBWorldPosition(lua_State* L)
{
    cAnimStateComponent* comp = Live(L);
    if (comp == nullptr)
        return 0;
    const zarn::Vector2 point(LuaCheckFloat(L, 1), LuaCheckFloat(L, 2));
    zarn::Vector3 hit;
    // The last argument restricts the pick to the frame's box whatever SetRayTestOnBB says, and
    // the first makes it a world pick. A miss returns no values, so the script sees nil for the
    // first coordinate.
    if (!comp->RayTest(true, point, hit, true))
        return 0;
    return LuaPushVec3(L, hit);
}

int AnimStateLuaProxy::SetColorWrite(lua_State* L)
{
    if (AnimNode* node = LiveNode(L))
        node->mColorWrite = LuaCheckBoolean(L, 1);
    return 0;
}

int AnimStateLuaProxy::SetEffect(lua_State* L)
{
    if (AnimNode* node = LiveNode(L))
        node->SetEffect(luaL_checkstring(L, 1));
    return 0;
}

int AnimStateLuaProxy::SetFadeValues(lua_State* L)
{
    if (AnimNode* node = LiveNode(L))
    {
        // Each value has its own default, so a call without arguments sets the pair -1024 and
        // -1023, and a call with one argument changes only the first of these.
        node->mFadeValues[0] = LuaOptFloat(L, 1, -1024.0f);
        node->mFadeValues[1] = LuaOptFloat(L, 2, -1023.0f);
    }
    return 0;
}

int AnimStateLuaProxy::GetCurrentBankAnimNames(lua_State* L)
{
    const cAnimStateComponent* comp = Live(L);
    if (comp == nullptr)
        return 0;
    std::vector<std::string> names;
    // The success result is not passed on: the script gets a table in either case, holding
    // whatever names were collected.
    comp->GetCurrentBankAnimNames(names);
    return PushNames(L, names);
}

int AnimStateLuaProxy::GetSymbolNames(lua_State* L)
{
    const cAnimStateComponent* comp = Live(L);
    if (comp == nullptr)
        return 0;
    // The file is optional. Null tells the component to use the file of the current animation, so
    // the pointer must not be read as a string before that choice is made.
    const char* file = luaL_optstring(L, 1, nullptr);
    std::vector<std::string> names;
    comp->GetSymbolNames(file, names);
    return PushNames(L, names);
}

int AnimStateLuaProxy::GetAnimNamesFromAnimFile(lua_State* L)
{
    const cAnimStateComponent* comp = Live(L);
    if (comp == nullptr)
        return 0;
    const char* file = luaL_optstring(L, 1, nullptr);
    std::vector<std::string> names;
    comp->GetAnimNamesFromAnimFile(file, names);
    return PushNames(L, names);
}

int AnimStateLuaProxy::GetCurrentBankAnimFiles(lua_State* L)
{
    const cAnimStateComponent* comp = Live(L);
    if (comp == nullptr)
        return 0;
    std::vector<std::string> names;
    comp->GetCurrentBankAnimFiles(names);
    return PushNames(L, names);
}

// Defines a setter and getter pair for one boolean of the node. The setter takes only a real true
// as on, so nil or 1 clears the flag; the getter reports false when there is no node.
#define ZARN_ANIMSTATE_NODE_FLAG(setter, getter, member)                                                               \
    int AnimStateLuaProxy::setter(lua_State* L)                                                                        \
    {                                                                                                                  \
        if (AnimNode* node = LiveNode(L))                                                                              \
            node->member = StrictBool(L, 1);                                                                           \
        return 0;                                                                                                      \
    }                                                                                                                  \
    int AnimStateLuaProxy::getter(lua_State* L)                                                                        \
    {                                                                                                                  \
        const cAnimStateComponent* comp = Live(L);                                                                     \
        if (comp == nullptr)                                                                                           \
            return 0;                                                                                                  \
        lua_pushboolean(L, comp->GetNode() != nullptr && comp->GetNode()->member ? 1 : 0);                             \
        return 1;                                                                                                      \
    }

// The two flags are stored independently: setting one does not clear the other.
ZARN_ANIMSTATE_NODE_FLAG(SetIsBGElement, GetIsBGElement, mIsBGElement)
ZARN_ANIMSTATE_NODE_FLAG(SetIsFGElement, GetIsFGElement, mIsFGElement)
#undef ZARN_ANIMSTATE_NODE_FLAG

int AnimStateLuaProxy::SetClipAtWorldEdge(lua_State* L)
{
    if (AnimNode* node = LiveNode(L))
        node->mClipAtWorldEdge = StrictBool(L, 1);
    return 0;
}

int AnimStateLuaProxy::SetOnWater(lua_State* L)
{
    if (AnimNode* node = LiveNode(L))
        node->mOnWater = StrictBool(L, 1);
    return 0;
}

int AnimStateLuaProxy::SetColorizeUnderWater(lua_State* L)
{
    if (AnimNode* node = LiveNode(L))
        node->mColorizeUnderWater = StrictBool(L, 1);
    return 0;
}

int AnimStateLuaProxy::SetSilhouetteColor(lua_State* L)
{
    // The colour is packed by CheckColor, so all four channels, alpha included, must be given.
    if (AnimNode* node = LiveNode(L))
        node->mSilhouetteColor = CheckColor(L, 1);
    return 0;
}

int AnimStateLuaProxy::SetSilhouetteMode(lua_State* L)
{
    if (AnimNode* node = LiveNode(L))
        node->mSilhouetteMode = LuaCheckInt32(L, 1);
    return 0;
}

int AnimStateLuaProxy::SetUseOwnRotation(lua_State* L)
{
    if (cAnimStateComponent* comp = Live(L))
        comp->SetUseOwnRotation(LuaOptBoolean(L, 1, true));
    return 0;
}

int AnimStateLuaProxy::SetCanAnimateDuringGamePause(lua_State* L)
{
    if (cAnimStateComponent* comp = Live(L))
        comp->SetCanAnimateDuringGamePause(LuaCheckBoolean(L, 1));
    return 0;
}

int AnimStateLuaProxy::GetHistoryData(lua_State* L)
{
    const cAnimStateComponent* comp = Live(L);
    // The component pushes the values itself and returns how many there are, and that number must
    // be returned unchanged for Lua to see them all.
    return comp != nullptr ? comp->PushHistoryData(L) : 0;
}

int AnimStateLuaProxy::SetSendRemoteUpdatesToLua(lua_State* L)
{
    if (cAnimStateComponent* comp = Live(L))
        comp->SetSendRemoteUpdatesToLua(LuaCheckBoolean(L, 1));
    return 0;
}

int AnimStateLuaProxy::SetBrightnessMap(lua_State* L)
{
    if (cAnimStateComponent* comp = Live(L))
    {
        const char* atlas = luaL_checkstring(L, 1);
        const char* region = luaL_checkstring(L, 2);
        // The component's success result is dropped, so a script cannot tell from the call that
        // the atlas or region was not found. The value defaults to 1 when left out.
        comp->SetBrightnessMap(atlas, region, LuaOptFloat(L, 3, 1.0f));
    }
    return 0;
}

int AnimStateLuaProxy::ClearBrightnessMap(lua_State* L)
{
    if (cAnimStateComponent* comp = Live(L))
        comp->ClearBrightnessMap();
    return 0;
}
