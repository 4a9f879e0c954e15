#pragma once
// What every event class shares: the way from a creation operation to the simulation's event manager, the
// call of an event's Lua handler, and the conventions of its payload on the wire.
//
// A creation operation makes its event and hands it to QueueNetworkEvent, which finds the manager through the
// network manager's game and simulation; the manager applies the event at once and gives back its handler's
// result. Outside a network game nothing is applied or sent, and the result is 0.
//
// A handler finds the entity the event concerns among the simulation's replicated entities and calls the Lua
// global "HandleNetEvent" followed by the handler's name with the entity's GUID and the payload.
//
// Payloads: strings through the string codec, at most 48 characters (a longer text from a peer fails its
// field); EntityIDs in 24 bits; small counts in their own widths; a Lua table after a presence bit. The first
// field that fails to load is logged as "NetworkEventImplementations, <line>: <field> OnLoad Error".

#include "networklib/network_event.h"
#include "zarn_net/entity/entity_id.h"

#include <lua.hpp>

#include <cstdint>
#include <memory>
#include <string>

class cSimulation;
class cSimulationGame;
class NetLogger;
class NetworkEventManager;
class NetworkLuaTable;
class NetworkLuaTableValue;

// The simulation's event manager of the running network game; null outside one.
NetworkEventManager* FindNetworkEventManager();
// Hands the event to the manager; outside a network game, or without a manager, the event goes and 0 is returned.
uint32_t QueueNetworkEvent(std::unique_ptr<NetworkEvent> event);
// The stop request goes in every case.
void StopNetworkEvent(std::unique_ptr<NetworkEvent> request);
// The scripts' pass over the received events.
void SpawnRemoteNetworkEvents();

// Keeps a creation input within the bits of its field: a value outside [0, 2^bits - 1] is clamped into it, with
// a warning naming the event and the field.
uint32_t ClampEventField(int64_t value, int32_t bits, const char* event, const char* field);

// One call of an event's Lua handler. In an apply pass over received events the call itself is left to the
// pass's runner (network_event_handler_runner.h): Call then only hands it over.
class NetworkEventLuaCall
{
public:
    // Finds the game's simulation and the event's entity, and pushes the handler ("HandleNetEvent" + name, a name
    // that outlives the call); false, with nothing pushed, when the simulation has no replicated entities or the
    // entity is missing here.
    bool Begin(cSimulationGame* game, EntityID entity, const char* handlerName);
    // The same for a handler that concerns no entity.
    bool BeginWithoutEntity(cSimulationGame* game, const char* handlerName);
    // The entity's GUID, as the first argument.
    void PushGUID() { PushInt(mGUID); }
    // The GUID of another entity of the payload; 0 when it is not here.
    uint32_t FindGUID(EntityID entity) const;
    void PushInt(int64_t value);
    void PushNumber(double value);
    void PushBool(bool value);
    void PushString(const std::string& value);
    void PushNil();
    // Nil without a table.
    void PushTable(const NetworkLuaTable* table);
    void PushValue(const NetworkLuaTableValue& value);
    // A table to which the Set calls add fields, as one argument.
    void PushNewTable();
    void SetField(const char* key, int64_t value);
    void SetField(const char* key, bool value);
    void SetField(const char* key, const std::string& value);
    // Calls the handler with the arguments pushed; with a result, returns it truncated to 32 bits (0 when the
    // call failed), otherwise 0.
    uint32_t Call(bool wantsResult = false);

    lua_State* GetLuaState() const { return mL; }
    uint32_t GetGUID() const { return mGUID; }

private:
    bool Start(cSimulationGame* game, EntityID entity, bool concernsEntity, const char* handlerName);

    cSimulation* mSimulation = nullptr;
    lua_State* mL = nullptr;
    uint32_t mGUID = 0;
    int mArguments = 0;
    const char* mHandlerName = nullptr;
    // The stack place of the handler, or of its stand-in while the runner is to make the call.
    int mFunctionIndex = 0;
    bool mDeferred = false;
};

namespace NetworkEventPayload
{

constexpr uint32_t kMaxStringLength = 48;
// The widths of the small fields that several families share.
constexpr int32_t kVolumeBits = 7;
constexpr const char* kSourceName = "NetworkEventImplementations";

void WriteString(zarn::BitStreamWriter& writer, const std::string& text);
void WriteEntity(zarn::BitStreamWriter& writer, EntityID entity);
// The presence bit, then the table when there is one.
void WriteOptionalTable(zarn::BitStreamWriter& writer, const NetworkLuaTable* table);
// The 3-bit kind, then the value.
void WriteValue(zarn::BitStreamWriter& writer, const NetworkLuaTableValue& value);

// Reads the fields of one payload; each read that fails logs its field and the caller's line.
class Reader
{
public:
    Reader(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger) : mReader(reader), mLogger(logger)
    {
    }

    bool String(std::string& out, const char* field, int line = __builtin_LINE());
    bool Entity(EntityID& out, const char* field, int line = __builtin_LINE());
    bool Bool(bool& out, const char* field, int line = __builtin_LINE());
    bool Bits(uint8_t& out, int32_t bits, const char* field, int line = __builtin_LINE());
    bool UInt16(uint16_t& out, const char* field, int line = __builtin_LINE());
    // The presence bit, named by field, then the table; false when a present table cannot be read.
    bool OptionalTable(std::unique_ptr<NetworkLuaTable>& out, const char* field, int line = __builtin_LINE());
    bool Value(std::unique_ptr<NetworkLuaTableValue>& out, const char* field, int line = __builtin_LINE());
    // Logs the field; false.
    bool Fail(const char* field, int line = __builtin_LINE());

    zarn::BitStreamReader& GetReader() { return mReader; }

private:
    zarn::BitStreamReader& mReader;
    const std::shared_ptr<NetLogger>& mLogger;
};

} // namespace NetworkEventPayload

// The payload of the classes that carry one string (a sound or particle name): saved and loaded as one field
// "mName", and part of their stop match. A class that names its handler in the constructor is handled with
// (guid, mName).
class SingleStringNetworkEvent : public NetworkEvent
{
public:
    using NetworkEvent::NetworkEvent;

    // Makes the event of the class for the entity with the name (null as empty) and queues it.
    template <typename Event> static uint32_t CreateNamed(EntityID entity, const char* name)
    {
        auto event = std::make_unique<Event>(entity);
        event->mName = name != nullptr ? name : "";
        return QueueNetworkEvent(std::move(event));
    }

    bool MatchesStopEvent(const NetworkEvent& candidate) const override;
    uint32_t Handle(cSimulationGame* game) override;
    // Nothing to stop.
    void HandleStop(cSimulationGame* game) override { (void)game; }
    void OnSave(zarn::BitStreamWriter& writer) const override;
    bool OnLoad(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger) override;

    std::string mName;

protected:
    const char* mHandler = nullptr;
};
