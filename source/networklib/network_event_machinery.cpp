/*
 * Routes events between the scripts, the simulation's event manager and Lua. The free functions
 * look the manager up afresh through global state at each call, so they hold no pointer that could
 * outlive a room. An event's Handle then drives one NetworkEventLuaCall in a fixed order: begin,
 * push the arguments, call. The payload writers and the Reader mirror each other field by field,
 * because nothing in the stream names a field.
 */
#include "networklib/network_event_machinery.h"

#include "networklib/network_event_handler_runner.h"
#include "networklib/network_event_manager.h"
#include "networklib/network_lua_table.h"
#include "networklib/network_manager.h"
#include "networklib/network_serialization_helper.h"
#include "simlib/entity.h"
#include "simlib/network_entity_manager.h"
#include "simlib/simulation.h"
#include "simlib/simulation_game.h"
#include "util/logger.h"
#include "zarn_net/common/net_logger.h"
#include "zarn_sys/bit_stream.h"

#include <cinttypes>
#include <cmath>

// Each link may be missing between rooms, so the chain yields null at the first gap. It does not
// test whether the game is still running; QueueNetworkEvent adds that test, while a stop or an
// apply request can still reach the manager of a game that has ended.
NetworkEventManager* FindNetworkEventManager()
{
    cSimulationGame* game = gNetworkManager != nullptr ? gNetworkManager->GetGame() : nullptr;
    cSimulation* simulation = game != nullptr ? game->GetSimulation() : nullptr;
    return simulation != nullptr ? simulation->GetNetworkEventManager() : nullptr;
}

uint32_t QueueNetworkEvent(std::unique_ptr<NetworkEvent> event)
{
    // A room's manager stays with the simulation until the next room, also once the game has ended: what is made
    // then belongs to no network game.
    NetworkEventManager* manager =
        gNetworkManager != nullptr && gNetworkManager->IsInGame() ? FindNetworkEventManager() : nullptr;
    // Without a manager the event is destroyed with the parameter, and the 0 looks the same to the
    // caller as a handler that gave no result.
    return manager != nullptr ? manager->QueueEvent(std::move(event)) : 0;
}

void StopNetworkEvent(std::unique_ptr<NetworkEvent> request)
{
    if (NetworkEventManager* manager = FindNetworkEventManager())
        manager->StopEvent(std::move(request));
}

void SpawnRemoteNetworkEvents()
{
    if (NetworkEventManager* manager = FindNetworkEventManager())
        manager->ApplyRemoteEvents();
}

uint32_t ClampEventField(int64_t value, int32_t bits, const char* event, const char* field)
{
    // The shift is done in 64 bits so that a 32-bit field works: its max is 4294967295. With 7
    // bits the max is 127, so 200 becomes 127 and -3 becomes 0, both with a warning.
    const int64_t max = (int64_t(1) << bits) - 1;
    if (value >= 0 && value <= max)
        return uint32_t(value);
    const int64_t clamped = value < 0 ? 0 : max;
    LogPrintf(LogLevel_Warning, LogChannel_Network, "%s: %s %" PRId64 " does not fit in %d bits; sent as %" PRId64 ".",
              event, field, value, int(bits), clamped);
    return uint32_t(clamped);
}

bool NetworkEventLuaCall::Begin(cSimulationGame* game, EntityID entity, const char* handlerName)
{
    return Start(game, entity, true, handlerName);
}

bool NetworkEventLuaCall::BeginWithoutEntity(cSimulationGame* game, const char* handlerName)
{
    return Start(game, EntityID(), false, handlerName);
}

// Both Begin variants end here. The order matters: the deferral is taken first, since it may
// already supply the GUID, and the stack is touched last, so every false return leaves the Lua
// stack as it was.
bool NetworkEventLuaCall::Start(cSimulationGame* game, EntityID entity, bool concernsEntity, const char* handlerName)
{
    mSimulation = game != nullptr ? game->GetSimulation() : nullptr;
    mL = mSimulation != nullptr ? mSimulation->GetLuaState() : nullptr;
    uint32_t knownGUID = 0;
    bool known = false;
    mDeferred = mL != nullptr && NetworkEventHandlerRunner::TakeDeferral(entity, knownGUID, known);
    // A GUID supplied by the runner is used without a lookup, so the call goes ahead even if the
    // entity is no longer found here.
    if (concernsEntity && known)
    {
        mGUID = knownGUID;
    }
    else if (concernsEntity)
    {
        const cNetworkEntityManager* entities = mSimulation != nullptr ? mSimulation->GetNetworkEntityManager() : nullptr;
        const cEntity* found = entities != nullptr ? entities->GetEntity(entity) : nullptr;
        // This engine numbers entities from 0, so a found entity is the test of a live one, not its GUID.
        if (found == nullptr)
            return false;
        mGUID = found->GetGUID();
    }
    else
    {
        mGUID = 0;
    }
    // The push methods do not check the stack themselves. These 16 slots have to hold the handler,
    // all its arguments and the temporary values used to fill a table.
    if (mL == nullptr || !lua_checkstack(mL, 16))
        return false;
    mHandlerName = handlerName;
    // With three values already on the stack the handler gets index 4. In the deferred case a nil
    // fills that slot, so the arguments sit at the same places in both cases.
    mFunctionIndex = lua_gettop(mL) + 1;
    // The runner looks the handler up itself, where nothing of this frame is left to unwind.
    if (mDeferred)
        lua_pushnil(mL);
    else
        lua_getglobal(mL, handlerName);
    mArguments = 0;
    return true;
}

uint32_t NetworkEventLuaCall::FindGUID(EntityID entity) const
{
    const cNetworkEntityManager* entities = mSimulation != nullptr ? mSimulation->GetNetworkEntityManager() : nullptr;
    const cEntity* found = entities != nullptr && entity.IsValid() ? entities->GetEntity(entity) : nullptr;
    return found != nullptr ? found->GetGUID() : 0;
}

// mArguments has to equal the number of values above the handler, because Call passes it on as the
// argument count. Each push method therefore leaves one value and counts one.
void NetworkEventLuaCall::PushInt(int64_t value)
{
    lua_pushinteger(mL, lua_Integer(value));
    ++mArguments;
}

void NetworkEventLuaCall::PushNumber(double value)
{
    lua_pushnumber(mL, value);
    ++mArguments;
}

void NetworkEventLuaCall::PushBool(bool value)
{
    lua_pushboolean(mL, value ? 1 : 0);
    ++mArguments;
}

void NetworkEventLuaCall::PushString(const std::string& value)
{
    lua_pushlstring(mL, value.data(), value.size());
    ++mArguments;
}

void NetworkEventLuaCall::PushNil()
{
    lua_pushnil(mL);
    ++mArguments;
}

// A missing table still takes up its argument place, so the arguments after it do not shift.
void NetworkEventLuaCall::PushTable(const NetworkLuaTable* table)
{
    if (table == nullptr)
        lua_pushnil(mL);
    else
        table->PushToLua(mL);
    ++mArguments;
}

void NetworkEventLuaCall::PushValue(const NetworkLuaTableValue& value)
{
    value.PushToLua(mL);
    ++mArguments;
}

// Only the table itself is counted. Fill it before the next push: SetField expects it on top of
// the stack.
void NetworkEventLuaCall::PushNewTable()
{
    lua_newtable(mL);
    ++mArguments;
}

void NetworkEventLuaCall::SetField(const char* key, int64_t value)
{
    // The value goes on top of the table, which puts the table at -2; lua_setfield then pops the
    // value, leaving the table on top for the next field and mArguments unchanged.
    lua_pushinteger(mL, lua_Integer(value));
    lua_setfield(mL, -2, key);
}

void NetworkEventLuaCall::SetField(const char* key, bool value)
{
    lua_pushboolean(mL, value ? 1 : 0);
    lua_setfield(mL, -2, key);
}

void NetworkEventLuaCall::SetField(const char* key, const std::string& value)
{
    lua_pushlstring(mL, value.data(), value.size());
    lua_setfield(mL, -2, key);
}

uint32_t NetworkEventLuaCall::Call(bool wantsResult)
{
    // A received event's result goes nowhere.
    if (mDeferred)
    {
        NetworkEventHandlerRunner::LeaveCall(mHandlerName, mFunctionIndex, mArguments);
        return 0;
    }
    // With no result requested there is nothing on the stack to pop afterwards.
    if (!mSimulation->CallLua(mArguments, wantsResult ? 1 : 0) || !wantsResult)
        return 0;
    // lua_tonumberx also accepts a string that reads as a number. The pop comes before the checks,
    // so the result leaves the stack whether or not it is usable.
    int isNumber = 0;
    const lua_Number number = lua_tonumberx(mL, -1, &isNumber);
    lua_pop(mL, 1);
    // Converting NaN, an infinity or a value beyond the int64_t range would be undefined. The
    // bound 9.2e18 lies just below 2^63, about 9.223e18.
    if (!isNumber || !std::isfinite(number) || std::fabs(number) >= 9.2e18)
        return 0;
    // Going through int64_t drops the fraction and then keeps the low 32 bits: 12.9 gives 12, -1.5
    // gives 4294967295 and 4294967301 gives 5.
    return uint32_t(int64_t(number));
}

namespace NetworkEventPayload
{

void WriteString(zarn::BitStreamWriter& writer, const std::string& text)
{
    NetworkSerializationHelper::SerializeStdString(writer, text, nullptr, kMaxStringLength);
}

void WriteEntity(zarn::BitStreamWriter& writer, EntityID entity)
{
    zarn::SerializeEntityID(entity, writer);
}

void WriteOptionalTable(zarn::BitStreamWriter& writer, const NetworkLuaTable* table)
{
    writer.WriteBool(table != nullptr);
    if (table != nullptr)
        table->Save(writer);
}

void WriteValue(zarn::BitStreamWriter& writer, const NetworkLuaTableValue& value)
{
    // Three bits hold kinds 0 to 7; a larger kind would need a wider field here and in the loader.
    writer.WriteUInt32(uint32_t(value.GetType()), 3);
    value.Save(writer);
}

// Always returning false lets a read be chained as "read || Fail". The other methods pass their
// line on, since the default argument would otherwise name a line in this class instead of the
// caller's.
bool Reader::Fail(const char* field, int line)
{
    NetworkSerializationHelper::LogLoadError(mLogger.get(), kSourceName, line, field);
    return false;
}

bool Reader::String(std::string& out, const char* field, int line)
{
    return NetworkSerializationHelper::DeserializeString(mReader, out, nullptr, false, kMaxStringLength) ||
           Fail(field, line);
}

bool Reader::Entity(EntityID& out, const char* field, int line)
{
    return zarn::DeserializeEntityID(mReader, out) || Fail(field, line);
}

bool Reader::Bool(bool& out, const char* field, int line)
{
    return mReader.ReadBool(out) || Fail(field, line);
}

// The target is one byte, so bits must not exceed 8, and it must equal the width the field was
// written with.
bool Reader::Bits(uint8_t& out, int32_t bits, const char* field, int line)
{
    return mReader.ReadUInt8(out, bits) || Fail(field, line);
}

bool Reader::UInt16(uint16_t& out, const char* field, int line)
{
    return zarn::DeserializeUInt16(mReader, out) || Fail(field, line);
}

bool Reader::OptionalTable(std::unique_ptr<NetworkLuaTable>& out, const char* field, int line)
{
    bool present = false;
    if (!mReader.ReadBool(present))
        return Fail(field, line);
    // An absent table is a successful read with an empty out, so a table left from before is
    // cleared first.
    out.reset();
    if (!present)
        return true;
    out = NetworkLuaTable::Load(mReader, mLogger);
    return out != nullptr || Fail(field, line);
}

bool Reader::Value(std::unique_ptr<NetworkLuaTableValue>& out, const char* field, int line)
{
    out = NetworkLuaTableValue::Load(mReader, mLogger);
    return out != nullptr || Fail(field, line);
}

} // namespace NetworkEventPayload

bool SingleStringNetworkEvent::MatchesStopEvent(const NetworkEvent& candidate) const
{
    // The header match has to come first, as the cast relies on it to have ruled out events of
    // other classes.
    return MatchesStopHeader(candidate) && static_cast<const SingleStringNetworkEvent&>(candidate).mName == mName;
}

uint32_t SingleStringNetworkEvent::Handle(cSimulationGame* game)
{
    NetworkEventLuaCall call;
    // A class that sets no mHandler gets 0 here before Begin is reached, so no deferral is taken
    // and nothing is pushed.
    if (mHandler == nullptr || !call.Begin(game, mEntityID, mHandler))
        return 0;
    call.PushGUID();
    call.PushString(mName);
    return call.Call();
}

void SingleStringNetworkEvent::OnSave(zarn::BitStreamWriter& writer) const
{
    NetworkEventPayload::WriteString(writer, mName);
}

bool SingleStringNetworkEvent::OnLoad(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger)
{
    return NetworkEventPayload::Reader(reader, logger).String(mName, "mName");
}
