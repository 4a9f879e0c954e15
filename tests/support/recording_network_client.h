/*
 * Sends, blob operations and local player requests each become one Call appended to a single log,
 * which the GetCalls overloads read back; the queries leave no trace there. What the queries
 * answer comes from state the test sets through the constructor, the setters and AddPlayer or
 * RemovePlayer. The two sides are kept apart: a recorded request leaves the roster, the machines
 * and the names as they were, and only the count of free local slots drops. So a test that wants a
 * request to take effect has to play the network's part and change the roster itself.
 */
#pragma once
// A network game for tests of what sits on top of the transport: it answers the host flag, the local id and
// the machines it was given, and records every send and blob operation in order, with its arguments, so that
// a test reads back what the code under test asked of the network.

#include "zarn_net/network_client.h"

#include <string>
#include <utility>
#include <vector>

namespace zarntest
{

class RecordingNetworkClient final : public NetworkClient
{
public:
    enum class Op
    {
        SendUnreliable,
        SendReliable,
        CreateBlob,
        SetBlobData,
        DestroyBlob,
        RequestBlobUpdatesFromClient,
        RequestBlobUpdates,
        AddLocalPlayer,
        ChangePlayerInputID,
        RemoveLocalPlayer,
    };

    // One flat record serves all operations, and an operation fills in only the fields it has
    // arguments for. The rest keep the defaults below, so a SetBlobData call still shows
    // InvalidClientID as its client and channel 0.
    struct Call
    {
        Op op = Op::SendReliable;
        ClientID client = InvalidClientID;
        uint8_t channel = 0;
        // The bytes sent or set.
        std::vector<uint8_t> bytes;
        // Only SendUnreliable sets this; a reliable send leaves it at 0.
        int32_t replaceKey = 0;
        // For the two update requests this is the first blob of the range and lastBlob the last;
        // other blob operations leave lastBlob at its default.
        BlobID blob;
        BlobID lastBlob;
        bool autoSubscribe = false;
        float sendInterval = 0;
        zarn::BlobDeltaType deltaType = zarn::BlobDeltaType::Raw;
        std::string name;
        // The caller's pointer, not a copy of the list. It can be compared later, but read only
        // while the caller's list still exists.
        const zarn::BitStreamMarkerList* annotation = nullptr;
        PlayerID player = InvalidPlayerID;
        InputID input = InvalidInputID;
    };

    // The host is machine 0; a client defaults to machine 1. The machines of the game are this one alone
    // until SetClientIDs says more.
    explicit RecordingNetworkClient(bool isHost = true)
        : mIsHost(isHost), mLocalClientID(isHost ? HostClientID : 1), mClientIDs{mLocalClientID}
    {
    }
    ~RecordingNetworkClient() override
    {
        if (mDestroyed != nullptr)
            *mDestroyed = true;
    }

    bool IsHost() const override { return mIsHost; }
    ClientID GetLocalClientID() const override { return mLocalClientID; }
    void GetClientIDs(std::vector<ClientID>& out) const override { out = mClientIDs; }
    void SendUnreliable(ClientID client, uint8_t channel, const void* bytes, size_t length, int32_t replaceKey) override
    {
        Call call = Sent(Op::SendUnreliable, client, channel, bytes, length);
        call.replaceKey = replaceKey;
        mCalls.push_back(std::move(call));
    }
    void SendReliable(ClientID client, uint8_t channel, const void* bytes, size_t length) override
    {
        mCalls.push_back(Sent(Op::SendReliable, client, channel, bytes, length));
    }
    void CreateBlob(BlobID blob, bool autoSubscribe, float sendInterval, zarn::BlobDeltaType deltaType,
                    const char* name) override
    {
        Call call = Of(Op::CreateBlob);
        call.blob = blob;
        call.autoSubscribe = autoSubscribe;
        call.sendInterval = sendInterval;
        call.deltaType = deltaType;
        // A std::string must not be built from a null pointer, so a null name is recorded as an
        // empty one and the log can't tell the two apart.
        call.name = name != nullptr ? name : "";
        mCalls.push_back(std::move(call));
    }
    void SetBlobData(BlobID blob, const std::vector<uint8_t>& bytes,
                     const zarn::BitStreamMarkerList* annotation) override
    {
        Call call = Of(Op::SetBlobData);
        call.blob = blob;
        call.bytes = bytes;
        call.annotation = annotation;
        mCalls.push_back(std::move(call));
    }
    void DestroyBlob(BlobID blob) override
    {
        Call call = Of(Op::DestroyBlob);
        call.blob = blob;
        mCalls.push_back(std::move(call));
    }
    void RequestBlobUpdatesFromClient(ClientID client, BlobID first, BlobID last) override
    {
        Call call = Of(Op::RequestBlobUpdatesFromClient);
        call.client = client;
        call.blob = first;
        call.lastBlob = last;
        mCalls.push_back(std::move(call));
    }
    void RequestBlobUpdates(BlobID first, BlobID last) override
    {
        Call call = Of(Op::RequestBlobUpdates);
        call.blob = first;
        call.lastBlob = last;
        mCalls.push_back(std::move(call));
    }

    bool IsPlayerValid(PlayerID player) const override { return FindPlayer(player) != nullptr; }
    // Compares with the current local id, so SetLocalClientID changes which players count as local
    // without touching the roster. An unknown player is not local.
    bool IsLocalPlayer(PlayerID player) const override
    {
        const Player* found = FindPlayer(player);
        return found != nullptr && found->client == mLocalClientID;
    }
    bool IsPlayerOfClient(PlayerID player, ClientID client) const override
    {
        const Player* found = FindPlayer(player);
        return found != nullptr && found->client == client;
    }
    void GetPlayerIDs(std::vector<PlayerID>& out) const override
    {
        out.clear();
        for (const Player& player : mPlayers)
            out.push_back(player.player);
    }
    int32_t GetNumPlayers() const override { return int32_t(mPlayers.size()); }
    // The search runs on past a match, so the name set last wins: after "A" and then "B" for one
    // machine, the answer is "B". A machine whose last name is empty gives false, just like one
    // never named.
    bool GetClientName(ClientID client, std::string& out) const override
    {
        out.clear();
        for (const auto& [id, name] : mClientNames)
            if (id == client)
                out = name;
        return !out.empty();
    }
    // False means an empty name, not necessarily an unknown player: one added without a name is
    // still valid for IsPlayerValid.
    bool GetPlayerName(PlayerID player, std::string& out) const override
    {
        const Player* found = FindPlayer(player);
        out = found != nullptr ? found->name : std::string();
        return !out.empty();
    }
    const std::vector<InputID>& GetLocalInputIDs() const override { return mLocalInputIDs; }
    bool CanAddLocalPlayer() const override { return mFreeLocalSlots > 0; }
    // Takes one free slot; the player itself comes with the test's PlayerAdded.
    void AddLocalPlayer(InputID input) override
    {
        // The request is recorded even with no slot free. With one slot, two calls take the count
        // from 1 to 0 and leave it there, yet both appear in the log.
        if (mFreeLocalSlots > 0)
            --mFreeLocalSlots;
        Call call = Of(Op::AddLocalPlayer);
        call.input = input;
        mCalls.push_back(std::move(call));
    }
    void ChangePlayerInputID(PlayerID player, InputID input) override
    {
        Call call = Of(Op::ChangePlayerInputID);
        call.player = player;
        call.input = input;
        mCalls.push_back(std::move(call));
    }
    // The player stays on the roster until the test calls RemovePlayer.
    void RemoveLocalPlayer(PlayerID player) override
    {
        Call call = Of(Op::RemoveLocalPlayer);
        call.player = player;
        mCalls.push_back(std::move(call));
    }

    // The player joins on the machine (replacing an earlier slot of the same number); players stay in
    // ascending order.
    void AddPlayer(PlayerID player, ClientID client, std::string name = std::string())
    {
        // Has to come before the iterator is taken, as erasing from the vector would invalidate
        // it. The insertion point is the first player not below the new one: with players 0 and 2
        // present, player 1 goes in before 2.
        RemovePlayer(player);
        auto at = mPlayers.begin();
        while (at != mPlayers.end() && at->player < player)
            ++at;
        mPlayers.insert(at, Player{player, client, std::move(name)});
    }
    void RemovePlayer(PlayerID player)
    {
        for (auto at = mPlayers.begin(); at != mPlayers.end(); ++at)
            if (at->player == player)
            {
                // Erasing invalidates the loop's iterator, so the loop must end here. One match is
                // enough, since AddPlayer never leaves two entries with the same number.
                mPlayers.erase(at);
                return;
            }
    }

    // Changes the flag alone: a client built as host keeps its local id until SetLocalClientID is
    // called.
    void SetHost(bool isHost) { mIsHost = isHost; }
    void SetLocalClientID(ClientID client) { mLocalClientID = client; }
    // The list is taken as given; the local machine is in it only if the test includes it.
    void SetClientIDs(std::vector<ClientID> clients) { mClientIDs = std::move(clients); }
    void SetClientName(ClientID client, std::string name) { mClientNames.emplace_back(client, std::move(name)); }
    void SetLocalInputIDs(std::vector<InputID> inputs) { mLocalInputIDs = std::move(inputs); }
    // How many more local players AddLocalPlayer takes (none at first).
    void SetFreeLocalSlots(int count) { mFreeLocalSlots = count; }
    // Set to true when the client is destroyed; the flag must outlive it.
    void SetDestroyedFlag(bool* destroyed) { mDestroyed = destroyed; }

    // Refers to the live log, so later operations show up in it and ClearCalls empties it. The
    // overload below returns copies, which stay as they were.
    const std::vector<Call>& GetCalls() const { return mCalls; }
    // The calls of one operation, in order.
    std::vector<Call> GetCalls(Op op) const
    {
        std::vector<Call> out;
        for (const Call& call : mCalls)
            if (call.op == op)
                out.push_back(call);
        return out;
    }
    void ClearCalls() { mCalls.clear(); }

private:
    struct Player
    {
        PlayerID player;
        ClientID client;
        std::string name;
    };
    // The pointer leads into mPlayers and holds only until the roster next changes. Null means no
    // such player.
    const Player* FindPlayer(PlayerID player) const
    {
        for (const Player& at : mPlayers)
            if (at.player == player)
                return &at;
        return nullptr;
    }
    static Call Of(Op op)
    {
        Call call;
        call.op = op;
        return call;
    }
    static Call Sent(Op op, ClientID client, uint8_t channel, const void* bytes, size_t length)
    {
        Call call = Of(op);
        call.client = client;
        call.channel = channel;
        const uint8_t* begin = static_cast<const uint8_t*>(bytes);
        // The bytes are copied, so the sender may reuse its buffer at once. A null pointer records
        // no bytes, whatever the length says.
        if (begin != nullptr)
            call.bytes.assign(begin, begin + length);
        return call;
    }

    bool mIsHost;
    // Must stay declared before mClientIDs: members are initialised in declaration order, and the
    // constructor builds that list from this id.
    ClientID mLocalClientID;
    std::vector<ClientID> mClientIDs;
    std::vector<Call> mCalls;
    std::vector<Player> mPlayers;
    std::vector<std::pair<ClientID, std::string>> mClientNames;
    std::vector<InputID> mLocalInputIDs;
    int mFreeLocalSlots = 0;
    bool* mDestroyed = nullptr;
};

} // namespace zarntest
