#pragma once
// The host's sole-occupant circles of one room, carried to the clients' scripts. The host's scripts set the
// list; the host publishes it in the "Sole Occupants Blob" stamped with the room's simulation sequence number;
// a client that is ready for remote data hands each list of its own room, from the host alone, to the scripts'
// "OnSoleOccupantsReceivedOnClient". The simulation makes one per room. Main thread only.

#include "zarn_net/common/net_event.h"
#include "zarn_net/common/net_logger.h"
#include "zarn_net/network_client.h"

#include <cstdint>
#include <memory>
#include <vector>

class cSimulationGame;

class NetworkSoleOccupants
{
public:
    static constexpr BlobID kBlobID{30};
    static constexpr float kSendInterval = 0.05f;
    static constexpr const char* kBlobName = "Sole Occupants Blob";

    struct Circle
    {
        float centerX = 0.0f;
        float centerY = 0.0f;
        float radius = 0.0f;
    };

    // On the host the blob is made here and destroyed with the object.
    NetworkSoleOccupants(std::weak_ptr<NetworkClient> client, std::shared_ptr<NetLogger> logger, uint16_t simSeqNr,
                         cSimulationGame* game);
    ~NetworkSoleOccupants();
    NetworkSoleOccupants(const NetworkSoleOccupants&) = delete;
    NetworkSoleOccupants& operator=(const NetworkSoleOccupants&) = delete;

    // Host only: publishes the list, replacing the last.
    void SetCircles(const std::vector<Circle>& circles);
    void HandleNetEvent(const NetEvent& event);
    // The first switch to ready asks the host for its current list again.
    void SetReadyForRemoteData(bool ready);

    // The blob's bytes for the list, written for the room.
    static void WriteCircles(std::vector<uint8_t>& out, uint16_t simSeqNr, const std::vector<Circle>& circles);
    enum class ReadResult
    {
        Circles,
        OtherRoom,
        Short,
    };
    // The blob's list into out when it was written for the room; Short, with the field's line, for bytes that
    // run short (a count the bytes cannot hold among them).
    static ReadResult ParseCircles(const std::vector<uint8_t>& bytes, uint16_t simSeqNr, std::vector<Circle>& out,
                                   NetLogger* logger);
    // A list of this object's room goes to the scripts; one of another room is dropped. False for bytes that
    // run short; the scripts then hear nothing.
    bool ReadCircles(const std::vector<uint8_t>& bytes);

    uint16_t GetSimSeqNr() const { return mSimSeqNr; }
    bool IsReadyForRemoteData() const { return mReadyForRemoteData; }
    cSimulationGame* GetGame() const { return mGame; }

private:
    std::weak_ptr<NetworkClient> mClient;
    uint16_t mSimSeqNr;
    std::shared_ptr<NetLogger> mLogger;
    cSimulationGame* mGame;
    bool mReadyForRemoteData = false;
    std::vector<uint8_t> mBlobBytes;
};
