/*
 * Owns the event traffic of one room: local events go to LocalEventBlobs, received blobs to one
 * RemoteEventList per sender, and both come back through Apply and Stop to run handlers. Since a
 * handler may release the manager or re-enter it, the entry points that run handlers hold a Busy
 * and refuse work once mReleased is set. The apply pass is cut into steps driven by the handler
 * runner, with its position kept in members so that lists may come and go between steps.
 */
#include "networklib/network_event_manager.h"

#include "networklib/network_event_handler_runner.h"
#include "networklib/network_event_sender.h"
#include "networklib/network_manager.h"
#include "simlib/simulation.h"
#include "simlib/simulation_game.h"

#include <algorithm>

NetworkEventManager::NetworkEventManager(std::weak_ptr<NetworkClient> client, std::shared_ptr<NetLogger> logger,
                                         uint16_t simSeqNr, cSimulationGame* game, const NetClock& clock,
                                         std::unique_ptr<NetworkEventEntities> entities)
    : mClient(std::move(client)), mSimSeqNr(simSeqNr), mLogger(std::move(logger)), mGame(game), mTimer(clock),
      mEntities(entities != nullptr ? std::move(entities) : MakeSimulationEventEntities(game))
{
    // The callbacks capture this, so the blobs and lists must not outlive the manager.
    mLocalBlobs = std::make_unique<LocalEventBlobs>(
        mClient, mLogger, *mEntities, [this](NetworkEvent& event) { return Apply(event); },
        [this](NetworkEvent& event) { Stop(event); });
}

NetworkEventManager::~NetworkEventManager()
{
    // The handlers the stops run may make events or ask for a pass; they find the manager shutting down.
    ++mBusy;
    mReleased = true;
    mLocalBlobs.reset();
    mRemoteLists.clear();
}

NetworkEventManager::Busy::~Busy()
{
    // This may destroy the manager, so code after a Busy's scope must not touch a member.
    if (--mManager.mBusy == 0 && mManager.mReleased)
        delete &mManager;
}

void NetworkEventManager::Release(NetworkEventManager* manager)
{
    if (manager == nullptr)
        return;
    if (manager->mBusy > 0)
    {
        manager->mReleased = true;
        return;
    }
    delete manager;
}

uint32_t NetworkEventManager::Apply(NetworkEvent& event)
{
    return event.Handle(mGame);
}

void NetworkEventManager::Stop(NetworkEvent& event)
{
    event.HandleStop(mGame);
}

void NetworkEventManager::HandleNetEvent(const NetEvent& event)
{
    if (mReleased)
        return;
    const std::shared_ptr<NetworkClient> client = mClient.lock();
    if (client == nullptr)
        return;
    // Declared after client, so it ends first: if it deletes the manager, the client is still
    // held.
    Busy busy(*this);
    if (event.mType == NetEventType_ClientRemoved)
    {
        const auto gone = mRemoteLists.find(event.GetClientID());
        if (gone == mRemoteLists.end() || event.GetClientID() == client->GetLocalClientID())
            return;
        // A pass under way goes on with the next sender.
        if (gone->second.get() == mPassList)
            mPassList = nullptr;
        // Destroying the list can run stop handlers, which is why the Busy is already held here.
        mRemoteLists.erase(gone);
        return;
    }
    if (event.mType != NetEventType_BlobDataUpdated || !mReadyForRemoteData)
        return;
    const ClientID sender = event.GetClientID();
    // Only another machine of the game speaks here.
    if (sender == InvalidClientID || sender == client->GetLocalClientID())
        return;
    std::unique_ptr<RemoteEventList>& list = mRemoteLists[sender];
    if (list == nullptr)
        list = std::make_unique<RemoteEventList>(
            sender, mLogger, *mEntities,
            [this, sender](NetworkEvent& received)
            {
                // Names the sender for as long as the handler runs; the scope object must
                // therefore enclose Apply.
                const AppliedEventSender applying(sender);
                return Apply(received);
            },
            [this](NetworkEvent& received) { Stop(received); });
    list->OnBlobData(mSimSeqNr, event.GetBlobID(), event.GetData());
}

void NetworkEventManager::SetReadyForRemoteData(bool ready)
{
    // Blob updates that arrive behind the closed gate are dropped, so opening it has to ask for
    // them again. Only the change from closed to open asks; a repeated true does nothing.
    if (!mReadyForRemoteData && ready)
    {
        if (const std::shared_ptr<NetworkClient> client = mClient.lock())
            client->RequestBlobUpdates(BlobID(NetworkEventBlobLimits::kFirstBlobID),
                                       BlobID(NetworkEventBlobLimits::kEndBlobID));
    }
    mReadyForRemoteData = ready;
}

void NetworkEventManager::Update()
{
    // After a stall of 0.25 s events age by 0.1 s only, and a negative lap counts as 0.
    const float dt = std::clamp(float(mTimer.Lap()), 0.0f, kMaxTimeStep);
    mLocalBlobs->Update(dt, mReadyForRemoteData, mSimSeqNr);
}

uint32_t NetworkEventManager::QueueEvent(std::unique_ptr<NetworkEvent> event)
{
    if (event == nullptr || mReleased)
        return 0;
    Busy busy(*this);
    // Counted before the move, while the event can still be asked for its type.
    ++mEventCounters[int32_t(event->GetType())];
    return mLocalBlobs->AddEvent(std::move(event));
}

void NetworkEventManager::StopEvent(std::unique_ptr<NetworkEvent> request)
{
    if (request == nullptr || mReleased)
        return;
    Busy busy(*this);
    mLocalBlobs->StopEvent(*request);
}

void NetworkEventManager::ApplyRemoteEvents()
{
    if (mApplying || mReleased)
        return;
    // The room's manager outlives a game that ended without an error; what it received belongs to no game.
    const cNetworkManager* network = mGame != nullptr ? mGame->GetNetworkManager() : nullptr;
    if (network != nullptr && !network->IsInGame())
        return;
    // Keeps the manager alive until mApplying is cleared below, even if a handler releases it
    // during the pass.
    Busy busy(*this);
    mApplying = true;
    mPassList = nullptr;
    mPassStarted = false;
    cSimulation* simulation = mGame != nullptr ? mGame->GetSimulation() : nullptr;
    NetworkEventHandlerRunner::Run(
        simulation, [](void* manager) { return static_cast<NetworkEventManager*>(manager)->StepPass(); }, this);
    mApplying = false;
}

// Moves on through the lists until one has a step to make, so an empty list does not end the pass.
bool NetworkEventManager::StepPass()
{
    for (;;)
    {
        if (mPassList == nullptr)
        {
            // Senders by their ClientID, found afresh at each: a handler may have made a list meanwhile.
            const auto next = mPassStarted ? mRemoteLists.upper_bound(mPassSender) : mRemoteLists.begin();
            if (mReleased || next == mRemoteLists.end())
                return false;
            mPassStarted = true;
            mPassSender = next->first;
            mPassList = next->second.get();
            mPassList->BeginPass();
        }
        if (mPassList->ApplyNext(mReleased))
            return true;
        mPassList = nullptr;
    }
}
