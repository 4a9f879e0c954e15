#pragma once
// The replicated gameplay events of one room of a network game. The simulation makes one with the room's
// client, log and simulation sequence number and hands it every network event; creation operations queue
// their events here, and the scripts' SpawnRemoteNetworkEvents applies what the other machines sent.
//
// An event made here is applied at once, counted under its type and carried to the peers in this machine's
// Events blobs (network_event_blobs.h). The Events blobs of each other machine are decoded into a list of its
// own (network_remote_events.h), applied sender by sender in ascending ClientID. Nothing is received, and no
// blob data is set, until the scripts start the room (the gate); opening the gate asks the transport for the
// Events blobs it already holds.
//
// Handlers run Lua, and Lua may end the game: a manager released while its handlers run goes once they are
// done, and an apply pass started from inside a handler does nothing. Main thread only.

#include "networklib/network_event.h"
#include "networklib/network_event_blobs.h"
#include "networklib/network_event_entities.h"
#include "networklib/network_remote_events.h"
#include "zarn_net/common/net_event.h"
#include "zarn_net/common/net_logger.h"
#include "zarn_net/network_client.h"
#include "zarn_net/util/net_clock.h"

#include <cstdint>
#include <map>
#include <memory>

class cSimulationGame;

class NetworkEventManager
{
public:
    // The longest step an update expires events by, in seconds.
    static constexpr float kMaxTimeStep = 0.1f;

    // Without entities of its own the manager reads the game's simulation.
    NetworkEventManager(std::weak_ptr<NetworkClient> client, std::shared_ptr<NetLogger> logger, uint16_t simSeqNr,
                        cSimulationGame* game, const NetClock& clock = SystemNetClock(),
                        std::unique_ptr<NetworkEventEntities> entities = nullptr);
    // Stops what this machine's events still have running, destroys its blobs, then stops the received events
    // whose stop has not run.
    ~NetworkEventManager();
    NetworkEventManager(const NetworkEventManager&) = delete;
    NetworkEventManager& operator=(const NetworkEventManager&) = delete;

    // Deletes the manager, or, while its handlers run, marks it to go once they return.
    static void Release(NetworkEventManager* manager);

    // Takes ClientRemoved and BlobDataUpdated; ignores every other event.
    void HandleNetEvent(const NetEvent& event);
    void SetReadyForRemoteData(bool ready);
    // Once at the end of every tick: expires events by the wall-clock time since the last update and, behind the
    // gate, rewrites the blobs.
    void Update();

    // Applies, stores and sends the event; returns its handler's result here (0 for none).
    uint32_t QueueEvent(std::unique_ptr<NetworkEvent> event);
    // Stops the stored event the request names; the request itself goes.
    void StopEvent(std::unique_ptr<NetworkEvent> request);
    void ApplyRemoteEvents();

    uint16_t GetSimSeqNr() const { return mSimSeqNr; }
    bool IsReadyForRemoteData() const { return mReadyForRemoteData; }
    cSimulationGame* GetGame() const { return mGame; }
    // Events queued here, by type, since the manager was made.
    const std::map<int32_t, int32_t>& GetEventCounters() const { return mEventCounters; }
    const LocalEventBlobs& GetLocalBlobs() const { return *mLocalBlobs; }
    const std::map<ClientID, std::unique_ptr<RemoteEventList>>& GetRemoteLists() const { return mRemoteLists; }

private:
    // Marks a stretch in which handlers may run; the last one to end deletes a released manager.
    class Busy
    {
    public:
        explicit Busy(NetworkEventManager& manager) : mManager(manager) { ++mManager.mBusy; }
        ~Busy();
        Busy(const Busy&) = delete;
        Busy& operator=(const Busy&) = delete;

    private:
        NetworkEventManager& mManager;
    };

    uint32_t Apply(NetworkEvent& event);
    void Stop(NetworkEvent& event);
    // One step of the apply pass; false once every sender's list has been through it.
    bool StepPass();

    std::weak_ptr<NetworkClient> mClient;
    uint16_t mSimSeqNr;
    std::shared_ptr<NetLogger> mLogger;
    cSimulationGame* mGame;
    NetTimer mTimer;
    bool mReadyForRemoteData = false;
    std::map<int32_t, int32_t> mEventCounters;
    std::unique_ptr<NetworkEventEntities> mEntities;
    std::unique_ptr<LocalEventBlobs> mLocalBlobs;
    std::map<ClientID, std::unique_ptr<RemoteEventList>> mRemoteLists;
    int mBusy = 0;
    bool mReleased = false;
    bool mApplying = false;
    // The sender whose list the pass is in, once it has started.
    bool mPassStarted = false;
    ClientID mPassSender = InvalidClientID;
    RemoteEventList* mPassList = nullptr;
};
