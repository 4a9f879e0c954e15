/*
 * Lets players ask the host to place or remove town props, and shares from the host which
 * endpoints may do so. A request goes to the host, which checks the sender, asks a script to do
 * the work and sends back a result that the requester hands to its own script. The host owns the
 * privilege list and publishes it as a blob, from which the other clients refill their copy.
 * Requests, replies and the blob are all built in mBuffer, so each must be handed over before the
 * next is begun.
 */
#include "networklib/network_town_placement_manager.h"

#include "networklib/network_endpoint_client.h"
#include "networklib/network_serialization_helper.h"
#include "zarn_net/common/net_event.h"
#include "zarn_net/common/net_logger.h"
#include "zarn_net/network_client.h"
#include "zarn_sys/bit_stream.h"
#include "zarn_sys/vector_stream.h"

#include <algorithm>
#include <cmath>

namespace
{

// Entity ids are 24 bits on the wire; a script's answer outside them places nothing.
constexpr double kEntityIDLimit = double(1u << zarn::EntityIDBits);

// The smallest entry of the blob: an empty endpoint text (the string's length) and the level.
constexpr int64_t kMinEntryBits = 8 + NetworkTownPlacementManager::kPrivilegeBits;

// The wire's half floats saturate there, and infinities and NaN become it: a coordinate at or beyond it is no
// place in the town.
constexpr float kHalfFloatLimit = 65504.0f;

// The limit itself is refused on both sides: 65503 passes, 65504 and -65504 do not.
bool IsPlaceable(const zarn::Vector2& position)
{
    return std::isfinite(position.x) && std::isfinite(position.y) && std::fabs(position.x) < kHalfFloatLimit &&
           std::fabs(position.y) < kHalfFloatLimit;
}

// Level 0 is valid here because SetEditPrivilege takes it as the order to remove an entry.
bool IsValidLevel(int32_t level) { return level >= 0 && level <= NetworkTownPlacementManager::kMaxPrivilege; }

} // namespace

// Holds the client for the length of one call. The endpoints pointer is another view of the same
// object and owns nothing, so it must not be used after this struct is gone.
struct NetworkTownPlacementManager::Locked
{
    std::shared_ptr<NetworkClient> client;
    // Null when the client has no endpoints to give.
    NetworkEndpointClient* endpoints = nullptr;

    explicit operator bool() const { return client != nullptr; }
};

// The client is held weakly, so this manager does not keep it alive; methods that need it call
// Lock and must cope with its being gone.
NetworkTownPlacementManager::NetworkTownPlacementManager(std::weak_ptr<NetworkClient> client,
                                                         std::shared_ptr<NetLogger> logger,
                                                         std::shared_ptr<NetworkScripts> scripts)
    : mClient(std::move(client)), mLogger(std::move(logger)), mScripts(std::move(scripts))
{
}

NetworkTownPlacementManager::~NetworkTownPlacementManager() { DestroyPlacementBlob(); }

NetworkTownPlacementManager::Locked NetworkTownPlacementManager::Lock() const
{
    Locked locked;
    locked.client = mClient.lock();
    // The cast of a null pointer gives null, so an expired client needs no check of its own here.
    locked.endpoints = dynamic_cast<NetworkEndpointClient*>(locked.client.get());
    return locked;
}

void NetworkTownPlacementManager::HandleNetEvent(const NetEvent& event)
{
    switch (event.mType)
    {
    case NetEventType_LobbyConnected:
    {
        const Locked client = Lock();
        if (!client || !client.client->IsHost())
            return;
        client.client->CreateBlob(kBlobID, true, 0.05f, zarn::BlobDeltaType::CopyLiteral, kBlobName);
        // Must be set before the call below, since PublishPrivileges does nothing while the flag
        // is false. Privileges set before the lobby connected go out with this first publication.
        mBlobCreated = true;
        PublishPrivileges();
        break;
    }
    case NetEventType_LobbyDisconnected:
        DestroyPlacementBlob();
        break;
    case NetEventType_ClientAdded:
    case NetEventType_ClientRemoved:
        // The blob lists only endpoints that are connected, so it has to be rebuilt when someone
        // joins or leaves. On a client that is not the host the call returns without effect.
        PublishPrivileges();
        break;
    case NetEventType_DataReceived:
        if (event.GetChannel() == kChannel)
            HandleMessage(event.GetClientID(), event.GetData());
        break;
    case NetEventType_BlobDataUpdated:
        // Only the host speaks for the privileges.
        if (event.GetBlobID() == kBlobID && event.GetClientID() == HostClientID)
            ReadPrivilegesBlob(event.GetData());
        break;
    default:
        break;
    }
}

// Only sends the request; the outcome arrives later through HandlePlaceResult, or before this
// returns when the caller is the host itself. The order of the fields must match the reads in
// HandlePlaceRequest.
void NetworkTownPlacementManager::RequestPlaceTownProp(PlayerID player, const char* propName, float x, float y,
                                                       bool flipped, int32_t variation)
{
    const Locked client = Lock();
    if (!client || propName == nullptr)
        return;
    mBuffer.clear();
    {
        zarn::StdVectorStream stream(mBuffer);
        zarn::BitStreamWriter writer(stream);
        writer.WriteUInt32(PlaceRequest, kMessageTypeBits);
        zarn::SerializeID8(player, writer);
        NetworkSerializationHelper::SerializeString(writer, propName, nullptr, kMaxPropNameLength);
        // Half floats are coarse for large values: between 2048 and 4096 they step by 2, so an x
        // of 2049 cannot reach the host unchanged.
        NetworkSerializationHelper::SerializeHalfVector2(writer, zarn::Vector2(x, y));
        writer.WriteBool(flipped);
        // Keeps the value within the 8 bits written and never sends 0: a variation of 0 goes out
        // as 1, and 300 as 255.
        writer.WriteUInt32(uint32_t(std::clamp(variation, 1, 255)), 8);
        writer.Flush();
    }
    SendMessage(client, HostClientID);
}

// An invalid prop is dropped here without a message, so no result follows for it.
void NetworkTownPlacementManager::RequestRemoveTownProp(PlayerID player, EntityID prop)
{
    const Locked client = Lock();
    if (!client || !prop.IsValid())
        return;
    mBuffer.clear();
    {
        zarn::StdVectorStream stream(mBuffer);
        zarn::BitStreamWriter writer(stream);
        writer.WriteUInt32(RemoveRequest, kMessageTypeBits);
        zarn::SerializeID8(player, writer);
        zarn::SerializeEntityID(prop, writer);
        writer.Flush();
    }
    SendMessage(client, HostClientID);
}

// A message to the local client skips the network and is handled at once. When the host places a
// prop, the request, the script's answer and HandlePlaceResult all run inside
// RequestPlaceTownProp, so script code may be entered before that call returns.
void NetworkTownPlacementManager::SendMessage(const Locked& client, ClientID target)
{
    if (target == client.client->GetLocalClientID())
    {
        // The reply of the handler reuses the buffer, so the handler reads a copy.
        const std::vector<uint8_t> bytes = mBuffer;
        HandleMessage(target, bytes);
        return;
    }
    client.client->SendReliable(target, kChannel, mBuffer.data(), mBuffer.size());
}

// Logs the field that could not be read. The handlers cast the result to void so that they can log
// and leave in a single statement.
bool NetworkTownPlacementManager::ReadFailed(int line, const char* field) const
{
    NetworkSerializationHelper::LogLoadError(mLogger.get(), __FILE__, line, field);
    return false;
}

// Entry point for messages from the network and for those SendMessage loops back. It reads only
// the type; the handler goes on with the same reader, right behind the type bits.
void NetworkTownPlacementManager::HandleMessage(ClientID sender, const std::vector<uint8_t>& bytes)
{
    const Locked client = Lock();
    if (!client || bytes.empty())
        return;
    zarn::StdVectorStream stream(bytes);
    zarn::BitStreamReader reader(stream);
    uint32_t type = 0;
    if (!reader.ReadUInt32(type, kMessageTypeBits))
    {
        mLogger->Log("Read Error: Unable to read MessageType from TownPlacementManager message.");
        return;
    }
    switch (type)
    {
    case PlaceRequest:
        HandlePlaceRequest(client, sender, reader);
        break;
    case PlaceResult:
        HandlePlaceResult(client, sender, reader);
        break;
    case RemoveRequest:
        HandleRemoveRequest(client, sender, reader);
        break;
    // RemoveResult has no case of its own: it is handled here, along with any other value the type
    // bits can hold.
    default:
        HandleRemoveResult(client, sender, reader);
        break;
    }
}

// Runs on the host only. A message that breaks off is logged and gets no reply, whereas a complete
// request that is refused is answered with entity id 0.
void NetworkTownPlacementManager::HandlePlaceRequest(const Locked& client, ClientID sender,
                                                     zarn::BitStreamReader& reader)
{
    if (!client.client->IsHost())
        return;
    PlayerID player = InvalidPlayerID;
    std::string propName;
    zarn::Vector2 position;
    bool flipped = false;
    uint32_t variation = 0;
    if (!zarn::DeserializeID8(reader, player))
        return void(ReadFailed(__LINE__, "playerID"));
    if (!NetworkSerializationHelper::DeserializeString(reader, propName, nullptr, false))
        return void(ReadFailed(__LINE__, "propname"));
    if (!NetworkSerializationHelper::DeserializeHalfVector2(reader, position))
        return void(ReadFailed(__LINE__, "pos"));
    if (!reader.ReadBool(flipped))
        return void(ReadFailed(__LINE__, "flipped"));
    if (!reader.ReadUInt32(variation, 8))
        return void(ReadFailed(__LINE__, "variation"));

    // The player id comes from the message, so it must belong to the client that sent it. The
    // position is tested after decoding, because the wire format turns unusable coordinates into
    // the limit value that IsPlaceable refuses.
    const bool accepted = client.client->IsPlayerOfClient(player, sender) && GetEditPrivilegeOfClient(sender) != 0 &&
                          IsPlaceable(position);
    uint32_t result = 0;
    // A refused request never reaches the script, and result stays 0.
    if (accepted)
        CallNetworkScript(
            mScripts.get(), "OnTownPropPlaceRequest", 1,
            [&](lua_State* L)
            {
                lua_pushinteger(L, player);
                lua_pushlstring(L, propName.data(), propName.size());
                lua_pushnumber(L, position.x);
                lua_pushnumber(L, position.y);
                lua_pushboolean(L, flipped);
                lua_pushinteger(L, lua_Integer(variation));
                // Has to equal the number of values pushed above, in the order the script takes
                // them.
                return 6;
            },
            [&](lua_State* L)
            {
                // Only a number that names an entity counts; anything else places nothing.
                const double id = lua_type(L, -1) == LUA_TNUMBER ? std::trunc(lua_tonumber(L, -1)) : 0.0;
                // The fraction is cut off before this test, so 16777215.9 counts as 16777215 and
                // is accepted, while 16777216 needs a 25th bit and is refused. A NaN fails both
                // comparisons. A numeric string was already turned into 0.0 by the type check and
                // so reports id 0.
                if (id >= 0.0 && id < kEntityIDLimit)
                    result = uint32_t(id);
                else
                    mLogger->Log("[TownPlacement] OnTownPropPlaceRequest returned no entity id; nothing was placed.");
            });

    // Everything needed from the request is in locals by now, so the shared buffer can take the
    // reply. The player and prop name are sent back so that the requester's script can tell which
    // request this answers.
    mBuffer.clear();
    {
        zarn::StdVectorStream stream(mBuffer);
        zarn::BitStreamWriter writer(stream);
        writer.WriteUInt32(PlaceResult, kMessageTypeBits);
        zarn::SerializeID8(player, writer);
        NetworkSerializationHelper::SerializeStdString(writer, propName, nullptr, kMaxPropNameLength);
        zarn::SerializeEntityID(EntityID::FromValue(result), writer);
        writer.Flush();
    }
    SendMessage(client, sender);
}

// Accepts results from the host alone, as any other sender could otherwise report a placement that
// never happened. On the host its own looped-back reply passes, since its sender is HostClientID.
void NetworkTownPlacementManager::HandlePlaceResult(const Locked& client, ClientID sender,
                                                    zarn::BitStreamReader& reader)
{
    (void)client;
    if (sender != HostClientID)
        return;
    PlayerID player = InvalidPlayerID;
    std::string propName;
    EntityID result;
    if (!zarn::DeserializeID8(reader, player))
        return void(ReadFailed(__LINE__, "playerID"));
    if (!NetworkSerializationHelper::DeserializeString(reader, propName, nullptr, false))
        return void(ReadFailed(__LINE__, "propName"));
    if (!zarn::DeserializeEntityID(reader, result))
        return void(ReadFailed(__LINE__, "resultEntityID"));
    CallNetworkScript(mScripts.get(), "OnTownPropPlaceResult",
                      [&](lua_State* L)
                      {
                          lua_pushinteger(L, player);
                          lua_pushlstring(L, propName.data(), propName.size());
                          lua_pushinteger(L, lua_Integer(result.Value()));
                          return 3;
                      });
}

// Follows the same course as HandlePlaceRequest: a broken message gets no reply, a refused one
// gets a reply with success false.
void NetworkTownPlacementManager::HandleRemoveRequest(const Locked& client, ClientID sender,
                                                      zarn::BitStreamReader& reader)
{
    if (!client.client->IsHost())
        return;
    PlayerID player = InvalidPlayerID;
    EntityID prop;
    if (!zarn::DeserializeID8(reader, player))
        return void(ReadFailed(__LINE__, "playerID"));
    if (!zarn::DeserializeEntityID(reader, prop))
        return void(ReadFailed(__LINE__, "propID"));

    // An invalid prop is refused here, so the script is asked only about ids that can name an
    // entity.
    const bool accepted =
        client.client->IsPlayerOfClient(player, sender) && prop.IsValid() && GetEditPrivilegeOfClient(sender) != 0;
    bool success = false;
    if (accepted)
        CallNetworkScript(
            mScripts.get(), "OnTownPropRemoveRequest", 1,
            [&](lua_State* L)
            {
                lua_pushinteger(L, player);
                lua_pushinteger(L, lua_Integer(prop.Value()));
                return 2;
            },
            // Only true itself removed the prop.
            [&](lua_State* L) { success = lua_isboolean(L, -1) && lua_toboolean(L, -1); });

    // The reply repeats the prop id, so the requester's script learns which prop the success flag
    // is about.
    mBuffer.clear();
    {
        zarn::StdVectorStream stream(mBuffer);
        zarn::BitStreamWriter writer(stream);
        writer.WriteUInt32(RemoveResult, kMessageTypeBits);
        zarn::SerializeID8(player, writer);
        zarn::SerializeEntityID(prop, writer);
        writer.WriteBool(success);
        writer.Flush();
    }
    SendMessage(client, sender);
}

// The counterpart of HandlePlaceResult: nothing is changed here, and what to do about a failure is
// left to the script.
void NetworkTownPlacementManager::HandleRemoveResult(const Locked& client, ClientID sender,
                                                     zarn::BitStreamReader& reader)
{
    (void)client;
    if (sender != HostClientID)
        return;
    PlayerID player = InvalidPlayerID;
    EntityID prop;
    bool success = false;
    if (!zarn::DeserializeID8(reader, player))
        return void(ReadFailed(__LINE__, "playerID"));
    if (!zarn::DeserializeEntityID(reader, prop))
        return void(ReadFailed(__LINE__, "propEntityID"));
    if (!reader.ReadBool(success))
        return void(ReadFailed(__LINE__, "success"));
    CallNetworkScript(mScripts.get(), "OnTownPropRemoveResult",
                      [&](lua_State* L)
                      {
                          lua_pushinteger(L, player);
                          lua_pushinteger(L, lua_Integer(prop.Value()));
                          lua_pushboolean(L, success);
                          return 3;
                      });
}

// Turns the client id into an endpoint and searches the list for it, because privileges belong to
// endpoints and not to client ids. Gives 0, no privilege, when the client is gone, has no known
// endpoint or is not listed. On the host the list is its own; elsewhere it is what the last blob
// brought.
int32_t NetworkTownPlacementManager::GetEditPrivilegeOfClient(ClientID client) const
{
    // Tested before Lock, so the host has full rights without an entry in the list.
    if (client == HostClientID)
        return kMaxPrivilege;
    const Locked locked = Lock();
    if (!locked || locked.endpoints == nullptr)
        return 0;
    const IPEndpoint endpoint = locked.endpoints->GetClientEndpoint(client);
    if (endpoint.IsEmpty())
        return 0;
    for (const TownPropPrivilegeEntry& entry : mPrivileges)
        if (entry.endpoint == endpoint)
            return entry.privilege;
    return 0;
}

// The same lookup for the local client, so on the host it gives kMaxPrivilege while the client
// exists.
int32_t NetworkTownPlacementManager::GetLocalEditPrivilege() const
{
    const Locked client = Lock();
    return client ? GetEditPrivilegeOfClient(client.client->GetLocalClientID()) : 0;
}

// Answers from the local copy of the list without asking the host, which checks the privilege
// again when the request arrives.
bool NetworkTownPlacementManager::CanPlaceTownProp() const { return GetLocalEditPrivilege() != 0; }

// Tells only that the id is valid and the local client has a privilege, not that the prop exists.
bool NetworkTownPlacementManager::CanRemoveTownProp(EntityID prop) const
{
    return prop.IsValid() && GetLocalEditPrivilege() != 0;
}

// Adds, changes or removes one endpoint's level and publishes the list. Removing an endpoint that
// is not listed still counts as success. False means that nothing was changed.
bool NetworkTownPlacementManager::SetEditPrivilege(const IPEndpoint& endpoint, int32_t level)
{
    const Locked client = Lock();
    if (!client || !client.client->IsHost() || endpoint.IsEmpty() || !IsValidLevel(level))
        return false;
    auto found = std::find_if(mPrivileges.begin(), mPrivileges.end(),
                              [&](const TownPropPrivilegeEntry& entry) { return entry.endpoint == endpoint; });
    if (level == 0)
    {
        if (found != mPrivileges.end())
            mPrivileges.erase(found);
    }
    else if (found != mPrivileges.end())
        found->privilege = level;
    else
    {
        // Only a new endpoint can meet the limit; with a full list, levels can still be changed or
        // removed.
        if (mPrivileges.size() >= kMaxPrivileges)
        {
            mLogger->Log("[TownPlacement] Not granting privileges to %s: %d endpoints have them already.",
                         IPEndpoint::ToLogString(), int(kMaxPrivileges));
            return false;
        }
        // The name stays "Unknown" unless the client can supply one for the endpoint.
        TownPropPrivilegeEntry entry{endpoint, level, "Unknown"};
        std::string name;
        if (client.endpoints != nullptr && client.endpoints->GetEndpointName(endpoint, name))
            entry.name = std::move(name);
        mPrivileges.push_back(std::move(entry));
    }
    PublishPrivileges();
    return true;
}

// Replaces the whole list, so endpoints missing from the new one lose their privilege. Entries
// with an empty endpoint or a level outside 1 to kMaxPrivilege are left out without failing the
// call. An endpoint listed with level 1 and then level 2 keeps level 1.
bool NetworkTownPlacementManager::SetEditPrivileges(const std::vector<TownPropPrivilegeEntry>& entries)
{
    const Locked client = Lock();
    if (!client || !client.client->IsHost())
        return false;
    // An endpoint's first entry is the one lookups took; later ones of it are dropped.
    std::vector<TownPropPrivilegeEntry> kept;
    for (const TownPropPrivilegeEntry& entry : entries)
    {
        const bool known = std::any_of(kept.begin(), kept.end(), [&](const TownPropPrivilegeEntry& other)
                                       { return other.endpoint == entry.endpoint; });
        if (!known && !entry.endpoint.IsEmpty() && entry.privilege >= 1 && entry.privilege <= kMaxPrivilege)
            kept.push_back(entry);
    }
    // Counted after the filtering, so duplicates and dropped entries do not use up room. On
    // refusal the old list stays in force.
    if (kept.size() > kMaxPrivileges)
    {
        mLogger->Log("[TownPlacement] Refusing a privilege list of %d endpoints: at most %d can be shared.",
                     int(kept.size()), int(kMaxPrivileges));
        return false;
    }
    mPrivileges = std::move(kept);
    PublishPrivileges();
    return true;
}

// Sends the entries of connected endpoints only; the others stay in mPrivileges until their client
// joins. With five entries of which two are connected, the blob holds a count of 2 and two
// entries. If the client offers no endpoints, an empty list goes out.
void NetworkTownPlacementManager::PublishPrivileges()
{
    const Locked client = Lock();
    if (!client || !client.client->IsHost() || !mBlobCreated)
        return;
    // These point into mPrivileges, which must not change before the entries are written below.
    std::vector<const TownPropPrivilegeEntry*> connected;
    for (const TownPropPrivilegeEntry& entry : mPrivileges)
        if (client.endpoints != nullptr &&
            client.endpoints->GetClientIDFromEndpoint(entry.endpoint) != InvalidClientID)
            connected.push_back(&entry);
    mBuffer.clear();
    {
        zarn::StdVectorStream stream(mBuffer);
        zarn::BitStreamWriter writer(stream);
        // The list never holds more than the count can carry.
        writer.WriteUInt32(uint32_t(std::min(connected.size(), kMaxPrivileges)), kCountBits);
        // Uses the same limit as the count above, since the reader expects exactly that many
        // entries. Names are not written.
        for (size_t i = 0; i < connected.size() && i < kMaxPrivileges; ++i)
        {
            connected[i]->endpoint.Write(writer);
            writer.WriteUInt32(uint32_t(connected[i]->privilege), kPrivilegeBits);
        }
        writer.Flush();
    }
    client.client->SetBlobData(kBlobID, mBuffer, nullptr);
}

// Refills a client's copy from the host's blob. The host itself leaves at once, because its list
// also holds endpoints that are not connected and would lose them here.
void NetworkTownPlacementManager::ReadPrivilegesBlob(const std::vector<uint8_t>& bytes)
{
    const Locked client = Lock();
    if (!client || client.client->IsHost())
        return;
    // Emptied first, so an endpoint the host no longer lists loses its privilege here too.
    mPrivileges.clear();
    if (bytes.empty())
        return;
    zarn::StdVectorStream stream(bytes);
    zarn::BitStreamReader reader(stream);
    uint32_t count = 0;
    // Checks the count against the remaining data before it is used to reserve memory: a count of
    // 3 needs at least 24 bits for the endpoints plus three levels. The product is taken in 64
    // bits so that a large count cannot overflow it.
    if (!reader.ReadUInt32(count, kCountBits) || int64_t(count) * kMinEntryBits > reader.GetBitsAvailable())
        return void(ReadFailed(__LINE__, "nr"));
    mPrivileges.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        TownPropPrivilegeEntry entry;
        // When an entry cannot be read, those read before it stay in the list.
        if (!entry.endpoint.Read(reader))
        {
            mLogger->Log("Error reading client ip in client privileges.");
            return;
        }
        uint32_t level = 0;
        if (!reader.ReadUInt32(level, kPrivilegeBits))
            return void(ReadFailed(__LINE__, "priv"));
        entry.privilege = int32_t(level);
        mPrivileges.push_back(std::move(entry));
    }
}

// Called on disconnection and again by the destructor; clearing the flag first makes the second
// call do nothing. If the client is already gone there is nothing to destroy the blob on. The
// privilege list is kept, so a host that connects again publishes it anew.
void NetworkTownPlacementManager::DestroyPlacementBlob()
{
    if (!mBlobCreated)
        return;
    mBlobCreated = false;
    const Locked client = Lock();
    if (client && client.client->IsHost())
        client.client->DestroyBlob(kBlobID);
}

// Builds the manager with scripts made from the context's game and hands ownership to the caller.
std::unique_ptr<NetworkGameManager> MakeNetworkTownPlacementManager(const NetworkGameManagerContext& context)
{
    return std::make_unique<NetworkTownPlacementManager>(context.client, context.logger,
                                                         MakeSimulationNetworkScripts(context.game));
}
