/*
 * Carries a list of circles from the host to the Lua scripts of the clients as a single blob. On
 * the host, SetCircles packs the list behind the room's sequence number and hands the bytes to the
 * network client. On a client, HandleNetEvent filters the events and passes the bytes on to
 * ReadCircles, which parses them and calls a script function with a table. Blob events are dropped
 * until SetReadyForRemoteData(true). WriteCircles and ParseCircles mirror each other, so a change
 * to the order or width of a field has to be made in both.
 */
#include "networklib/network_sole_occupants.h"

#include "networklib/game_script_entry_points.h"
#include "networklib/network_serialization_helper.h"
#include "simlib/simulation.h"
#include "simlib/simulation_game.h"
#include "zarn_net/util/delta_encoding.h"
#include "zarn_sys/bit_stream.h"
#include "zarn_sys/vector_stream.h"

#include <lua.hpp>

using NetworkSerializationHelper::LogLoadError;

namespace
{

// A circle's centre and radius: three half floats.
constexpr uint64_t kCircleBits = 48;

} // namespace

NetworkSoleOccupants::NetworkSoleOccupants(std::weak_ptr<NetworkClient> client, std::shared_ptr<NetLogger> logger,
                                           uint16_t simSeqNr, cSimulationGame* game)
    : mClient(std::move(client)), mSimSeqNr(simSeqNr), mLogger(std::move(logger)), mGame(game)
{
    // The weak pointer is locked anew for each use, so this object does not keep the network
    // client alive and does nothing once it is gone.
    if (const std::shared_ptr<NetworkClient> network = mClient.lock(); network != nullptr && network->IsHost())
        network->CreateBlob(kBlobID, true, kSendInterval, zarn::BlobDeltaType::CopyLiteral, kBlobName);
}

NetworkSoleOccupants::~NetworkSoleOccupants()
{
    if (const std::shared_ptr<NetworkClient> network = mClient.lock(); network != nullptr && network->IsHost())
        network->DestroyBlob(kBlobID);
}

void NetworkSoleOccupants::WriteCircles(std::vector<uint8_t>& out, uint16_t simSeqNr,
                                        const std::vector<Circle>& circles)
{
    out.clear();
    zarn::StdVectorStream stream(out);
    zarn::BitStreamWriter writer(stream);
    // The sequence number leads so that ParseCircles can turn down another room's list before it
    // looks at the count.
    writer.WriteUInt16(simSeqNr);
    writer.WriteVarUInt(circles.size());
    for (const Circle& circle : circles)
    {
        NetworkSerializationHelper::SerializeHalfVector2(writer, zarn::Vector2(circle.centerX, circle.centerY));
        writer.WriteHalfFloat(circle.radius);
    }
    writer.Flush();
}

void NetworkSoleOccupants::SetCircles(const std::vector<Circle>& circles)
{
    const std::shared_ptr<NetworkClient> network = mClient.lock();
    if (network == nullptr || !network->IsHost())
        return;
    // WriteCircles clears the member buffer first, so nothing of the previous list remains. An
    // empty list is still published, as a sequence number and a count of 0, and reaches the
    // scripts as an empty table.
    WriteCircles(mBlobBytes, mSimSeqNr, circles);
    network->SetBlobData(kBlobID, mBlobBytes, nullptr);
}

void NetworkSoleOccupants::HandleNetEvent(const NetEvent& event)
{
    if (!mReadyForRemoteData || event.mType != NetEventType_BlobDataUpdated || event.mBlobID != kBlobID ||
        event.mClientID != HostClientID)
        return;
    const std::shared_ptr<NetworkClient> network = mClient.lock();
    if (network == nullptr || network->IsHost())
        return;
    ReadCircles(event.mData);
}

void NetworkSoleOccupants::SetReadyForRemoteData(bool ready)
{
    // Only the change from not ready to ready sends a request, because HandleNetEvent dropped what
    // arrived before; repeating true asks for nothing.
    if (!mReadyForRemoteData && ready)
        if (const std::shared_ptr<NetworkClient> network = mClient.lock())
            network->RequestBlobUpdatesFromClient(HostClientID, kBlobID, kBlobID);
    mReadyForRemoteData = ready;
}

NetworkSoleOccupants::ReadResult NetworkSoleOccupants::ParseCircles(const std::vector<uint8_t>& bytes,
                                                                    uint16_t simSeqNr, std::vector<Circle>& out,
                                                                    NetLogger* logger)
{
    out.clear();
    zarn::StdVectorStream stream(bytes);
    zarn::BitStreamReader reader(stream);
    uint16_t seqnr = 0;
    if (!reader.ReadUInt16(seqnr))
    {
        LogLoadError(logger, __FILE__, __LINE__, "seqnr");
        return ReadResult::Short;
    }
    if (zarn::CompareSeqNr16(seqnr, simSeqNr) != 0)
        return ReadResult::OtherRoom;
    // Dividing the remaining bits, instead of multiplying the count, cannot overflow on a huge
    // count and bounds the reserve below. With 100 bits left, 100 / 48 allows 2 circles, so a
    // count of 3 is Short.
    uint64_t count = 0;
    // A count the bytes cannot hold is as short as a missing one: nothing is made for it.
    if (!reader.ReadVarUInt(count) || count > uint64_t(reader.GetBitsAvailable()) / kCircleBits)
    {
        LogLoadError(logger, __FILE__, __LINE__, "nr");
        return ReadResult::Short;
    }
    out.reserve(size_t(count));
    for (uint64_t i = 0; i < count; ++i)
    {
        zarn::Vector2 center;
        if (!NetworkSerializationHelper::DeserializeHalfVector2(reader, center))
        {
            LogLoadError(logger, __FILE__, __LINE__, "center");
            // Circles already read are discarded, so a Short result comes with an empty list, not
            // a partial one.
            out.clear();
            return ReadResult::Short;
        }
        Circle circle{center.x, center.y, 0.0f};
        if (!reader.ReadHalfFloat(circle.radius))
        {
            LogLoadError(logger, __FILE__, __LINE__, "radius");
            out.clear();
            return ReadResult::Short;
        }
        out.push_back(circle);
    }
    return ReadResult::Circles;
}

bool NetworkSoleOccupants::ReadCircles(const std::vector<uint8_t>& bytes)
{
    // Without a simulation, a Lua state or bytes there is nothing to deliver, which counts as
    // success, not as a short read.
    cSimulation* simulation = mGame != nullptr ? mGame->GetSimulation() : nullptr;
    lua_State* L = simulation != nullptr ? simulation->GetLuaState() : nullptr;
    if (bytes.empty() || L == nullptr)
        return true;
    std::vector<Circle> circles;
    const ReadResult read = ParseCircles(bytes, mSimSeqNr, circles, mLogger.get());
    if (read != ReadResult::Circles)
        return read == ReadResult::OtherRoom;
    // The function goes onto the Lua stack before its argument, as Lua's calling order requires.
    lua_getglobal(L, GameScript::kOnSoleOccupantsReceivedOnClient);
    lua_createtable(L, int(circles.size()), 0);
    for (size_t i = 0; i < circles.size(); ++i)
    {
        // The first table is the circle's entry, the second its center. Setting "center" pops the
        // second into the first, which leaves the entry on top for "radius".
        lua_createtable(L, 0, 2);
        lua_createtable(L, 0, 2);
        lua_pushnumber(L, circles[i].centerX);
        lua_setfield(L, -2, "x");
        lua_pushnumber(L, circles[i].centerY);
        lua_setfield(L, -2, "y");
        lua_setfield(L, -2, "center");
        lua_pushnumber(L, circles[i].radius);
        lua_setfield(L, -2, "radius");
        // Lua arrays start at 1, so circles[0] is stored at index 1. This also pops the entry,
        // leaving the function and the list on the stack for the next round.
        lua_rawseti(L, -2, lua_Integer(i + 1));
    }
    simulation->CallLua(1, 0);
    return true;
}
