#pragma once
// Several machines of one network game in one process, for tests of what rides on blobs and messages: each
// machine gets a network client of the hub, and the hub carries blobs and messages between them as the
// transport does (a receiver sees a blob's versions in order, a newer one replacing any not yet delivered; a
// reliable message arrives once and in order per sender; a new machine gets every blob's latest version; a
// leaving machine's blobs arrive empty at the others before they hear it left), with a delay of its own for
// every delivery so that blobs and messages overtake each other. Time moves only when the test says so.

#include "zarn_net/common/net_event.h"
#include "zarn_net/network_client.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace zarntest
{

class ReplicationHub
{
public:
    using Receiver = std::function<void(const NetEvent&)>;

    // Deliveries take from minDelay to maxDelay ticks, drawn from a generator seeded with seed.
    explicit ReplicationHub(uint32_t minDelay = 0, uint32_t maxDelay = 0, uint32_t seed = 1)
        : mMinDelay(minDelay), mMaxDelay(std::max(minDelay, maxDelay)), mRandom(seed)
    {
    }

    class Client final : public NetworkClient
    {
    public:
        Client(ReplicationHub& hub, ClientID id, bool isHost) : mHub(&hub), mID(id), mIsHost(isHost) {}
        bool IsHost() const override { return mIsHost; }
        ClientID GetLocalClientID() const override { return mID; }
        void GetClientIDs(std::vector<ClientID>& out) const override
        {
            out.clear();
            for (const auto& [id, machine] : mHub->mMachines)
                out.push_back(id);
        }
        void SendUnreliable(ClientID client, uint8_t channel, const void* bytes, size_t length, int32_t) override
        {
            mHub->Send(mID, client, channel, bytes, length, false);
        }
        void SendReliable(ClientID client, uint8_t channel, const void* bytes, size_t length) override
        {
            mHub->Send(mID, client, channel, bytes, length, true);
        }
        void CreateBlob(BlobID blob, bool, float, zarn::BlobDeltaType, const char*) override
        {
            mHub->mBlobs[{mID, blob}];
            ++blobsCreated;
        }
        void SetBlobData(BlobID blob, const std::vector<uint8_t>& bytes, const zarn::BitStreamMarkerList*) override
        {
            mHub->Publish(mID, blob, bytes);
        }
        void DestroyBlob(BlobID blob) override
        {
            mHub->Publish(mID, blob, {});
            mHub->mBlobs.erase({mID, blob});
        }
        void RequestBlobUpdatesFromClient(ClientID client, BlobID first, BlobID last) override
        {
            mHub->Replay(mID, client, first, last);
        }
        void RequestBlobUpdates(BlobID first, BlobID last) override
        {
            for (const auto& [id, machine] : mHub->mMachines)
                if (id != mID)
                    mHub->Replay(mID, id, first, last);
        }
        int blobsCreated = 0;

    private:
        ReplicationHub* mHub;
        ClientID mID;
        bool mIsHost;
    };

    // The others hear of the new machine at once; it gets every blob they publish.
    std::shared_ptr<Client> AddMachine(ClientID id, bool isHost)
    {
        auto client = std::make_shared<Client>(*this, id, isHost);
        for (const auto& [other, machine] : mMachines)
            Post(other, NetEvent::CreateClientAdded(id), 0);
        mMachines[id].client = client;
        for (const auto& [key, blob] : mBlobs)
            if (key.first != id && !blob.data.empty())
                Schedule(key.first, id, key.second, blob.data, blob.version);
        return client;
    }
    // Where the machine's events go, usually its entity manager's HandleNetEvent.
    void SetReceiver(ClientID id, Receiver receiver) { mMachines[id].receiver = std::move(receiver); }
    // The machine leaves: what it still had on the way is lost, the others hear that it left, and then its
    // blobs arrive empty.
    void RemoveMachine(ClientID id)
    {
        mMachines.erase(id);
        // A machine that later joins with the same ClientID starts its blobs afresh.
        for (auto& [other, machine] : mMachines)
        {
            std::erase_if(machine.received, [&](const auto& entry) { return entry.first.first == id; });
            machine.lastReliable.erase(id);
        }
        std::erase_if(mQueue, [&](const Delivery& d) { return d.from == id || d.to == id; });
        for (const auto& [other, machine] : mMachines)
            Post(other, NetEvent::CreateClientRemoved(id), 0);
        for (auto it = mBlobs.begin(); it != mBlobs.end();)
        {
            if (it->first.first == id)
            {
                for (const auto& [other, machine] : mMachines)
                    Post(other, NetEvent::CreateBlobDataUpdated(InvalidConnectionID, it->first.second, {}), 0, id);
                it = mBlobs.erase(it);
            }
            else
                ++it;
        }
    }
    // Delivers what is due now, in the order it fell due; then time moves on by one tick.
    void Tick()
    {
        Flush();
        ++mNow;
    }
    // Delivers what is due now without moving time.
    void Flush()
    {
        for (;;)
        {
            auto due = std::find_if(mQueue.begin(), mQueue.end(), [&](const Delivery& d) { return d.at <= mNow; });
            if (due == mQueue.end())
                return;
            Delivery delivery = std::move(*due);
            mQueue.erase(due);
            Deliver(delivery);
        }
    }
    uint64_t Now() const { return mNow; }
    size_t Pending() const { return mQueue.size(); }
    // Bytes of blob versions handed to receivers, for measurements.
    uint64_t deliveredBlobBytes = 0;

private:
    struct Blob
    {
        std::vector<uint8_t> data;
        uint64_t version = 0;
    };
    struct Machine
    {
        std::shared_ptr<Client> client;
        Receiver receiver;
        // The last version delivered of each (sender, blob), and its contents.
        std::map<std::pair<ClientID, BlobID>, Blob> received;
        // The time of the last reliable message from each sender, so that none overtakes another.
        std::map<ClientID, uint64_t> lastReliable;
    };
    struct Delivery
    {
        uint64_t at = 0;
        ClientID from = InvalidClientID;
        ClientID to = InvalidClientID;
        NetEvent event;
        bool isBlob = false;
        uint64_t version = 0;
    };

    uint64_t Delay() { return std::uniform_int_distribution<uint32_t>(mMinDelay, mMaxDelay)(mRandom); }
    void Post(ClientID to, NetEvent event, uint64_t delay, ClientID from = InvalidClientID)
    {
        // Blobs and messages name their sender; the roster events name their machine themselves.
        if (from != InvalidClientID)
            event.mClientID = from;
        Delivery delivery;
        delivery.at = mNow + delay;
        delivery.from = from;
        delivery.to = to;
        delivery.event = std::move(event);
        mQueue.push_back(std::move(delivery));
    }
    void Send(ClientID from, ClientID to, uint8_t channel, const void* bytes, size_t length, bool reliable)
    {
        auto target = mMachines.find(to);
        if (target == mMachines.end() || to == from)
            return;
        uint64_t at = mNow + Delay();
        if (reliable)
        {
            uint64_t& last = target->second.lastReliable[from];
            at = std::max(at, last);
            last = at;
        }
        Post(to, NetEvent::CreateDataReceived(InvalidConnectionID, channel, bytes, length), at - mNow, from);
    }
    void Publish(ClientID from, BlobID blob, const std::vector<uint8_t>& bytes)
    {
        Blob& stored = mBlobs[{from, blob}];
        stored.data = bytes;
        ++stored.version;
        for (const auto& [id, machine] : mMachines)
            if (id != from)
                Schedule(from, id, blob, bytes, stored.version);
    }
    void Schedule(ClientID from, ClientID to, BlobID blob, const std::vector<uint8_t>& bytes, uint64_t version)
    {
        Post(to, NetEvent::CreateBlobDataUpdated(InvalidConnectionID, blob, bytes), Delay(), from);
        mQueue.back().isBlob = true;
        mQueue.back().version = version;
    }
    void Replay(ClientID to, ClientID from, BlobID first, BlobID last)
    {
        auto machine = mMachines.find(to);
        if (machine == mMachines.end())
            return;
        for (const auto& [key, blob] : machine->second.received)
            if (key.first == from && key.second >= first && key.second <= last && !blob.data.empty())
                Post(to, NetEvent::CreateBlobDataUpdated(InvalidConnectionID, key.second, blob.data), 0, from);
    }
    void Deliver(const Delivery& delivery)
    {
        auto machine = mMachines.find(delivery.to);
        if (machine == mMachines.end())
            return;
        if (delivery.isBlob)
        {
            Blob& received = machine->second.received[{delivery.from, delivery.event.mBlobID}];
            // An older version than one already delivered never arrives after it.
            if (delivery.version <= received.version)
                return;
            received.version = delivery.version;
            received.data = delivery.event.mData;
            deliveredBlobBytes += delivery.event.mData.size();
        }
        if (machine->second.receiver)
            machine->second.receiver(delivery.event);
    }

    uint32_t mMinDelay;
    uint32_t mMaxDelay;
    std::mt19937 mRandom;
    uint64_t mNow = 0;
    std::map<ClientID, Machine> mMachines;
    std::map<std::pair<ClientID, BlobID>, Blob> mBlobs;
    std::vector<Delivery> mQueue;
};

} // namespace zarntest
