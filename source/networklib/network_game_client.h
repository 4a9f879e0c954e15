#pragma once
// What the network manager asks of the client of one network game, beyond the operations the entity layer and
// the events use: the frame's step with its events, leaving, the error the game ended with, and the settings it
// hands on. The peer-to-peer client is the game's implementation; tests put a recorder in its place.

#include "zarn_net/clients/p2p_mesh_info.h"
#include "zarn_net/common/ip_endpoint.h"
#include "zarn_net/common/net_event.h"
#include "zarn_net/connectionmanager/connection/connection_stats.h"
#include "zarn_net/network_client.h"

#include <cstdint>
#include <string>
#include <vector>

class NetClock;
struct BadConnectionSimulatorSettings;

class NetworkGameClient : public NetworkClient
{
public:
    // The frame's events, in the order they are to be handed on; out is emptied first.
    virtual void Update(std::vector<NetEvent>& out) = 0;
    virtual void LeaveGame() = 0;
    // The first error of the client's life; 0 when none.
    virtual int32_t GetLastError() const = 0;
    virtual uint32_t GetGameType() const = 0;
    virtual bool IsLobbyOffline() const = 0;
    virtual void SetBadConnectionSimulatorSettings(const BadConnectionSimulatorSettings& settings) = 0;
    virtual void SetLobbyProgression(int32_t progression) = 0;
    // The clock the client runs on; the farewell after leaving is timed on it.
    virtual const NetClock& GetClock() const = 0;

    // What the game shows and keeps of the running game (invitations, presence, reconnection, statistics). A
    // client that knows none of it answers empty, 255 and -1.
    virtual void GetJoinCode(std::string& out) const { out.clear(); }
    virtual void GetLobbyEndpoint(IPEndpoint& out) const { out = IPEndpoint(); }
    // The join code the game was started with ("InviteWithJoinCode"); empty for the other types.
    virtual const std::string& GetSettingsJoinCode() const { return EmptyText(); }
    virtual IPEndpoint GetClientEndpoint(ClientID client) const
    {
        (void)client;
        return IPEndpoint();
    }
    // This machine's own record, or one whose connection is up.
    virtual bool IsClientConnected(ClientID client) const { return client == GetLocalClientID(); }
    virtual ConnectionStats GetConnectionStats(ClientID client) const
    {
        (void)client;
        return ConnectionStats();
    }
    virtual const P2PMeshInfo& GetP2PMeshInfo() const
    {
        static const P2PMeshInfo sNone;
        return sNone;
    }
    // The blobs for the debug views: the ids this machine publishes and those received from a machine, and a
    // copy of one's bytes (false when there is none); a received blob also gives the size of its latest update.
    virtual void GetLocalBlobIDs(std::vector<BlobID>& out) const { out.clear(); }
    virtual void GetRemoteBlobIDs(ClientID client, std::vector<BlobID>& out) const
    {
        (void)client;
        out.clear();
    }
    virtual bool GetLocalBlobData(BlobID blob, std::vector<uint8_t>& bytes) const
    {
        (void)blob;
        bytes.clear();
        return false;
    }
    virtual bool GetRemoteBlobData(BlobID blob, ClientID client, std::vector<uint8_t>& bytes,
                                   int32_t& latestUpdateSize) const
    {
        (void)blob;
        (void)client;
        bytes.clear();
        latestUpdateSize = 0;
        return false;
    }
    // The host asks every other machine for feedback.
    virtual void HostRequestFeedbackForAllClients() {}
    // Empty, 255 and -1 when false.
    virtual bool GetPlayerInfo(PlayerID player, std::string& name, ClientID& client, InputID& input) const
    {
        (void)player;
        name.clear();
        client = InvalidClientID;
        input = InvalidInputID;
        return false;
    }

private:
    static const std::string& EmptyText()
    {
        static const std::string sEmpty;
        return sEmpty;
    }
};

// A game client whose entity-layer operations are those of another client it holds (the peer-to-peer client,
// or a test's recorder); the target must outlive the calls, and may be a member made after this base.
class ForwardingGameClient : public NetworkGameClient
{
public:
    explicit ForwardingGameClient(NetworkClient& target) : mTarget(target) {}

    bool IsHost() const override { return mTarget.IsHost(); }
    ClientID GetLocalClientID() const override { return mTarget.GetLocalClientID(); }
    void GetClientIDs(std::vector<ClientID>& out) const override { mTarget.GetClientIDs(out); }
    void SendUnreliable(ClientID client, uint8_t channel, const void* bytes, size_t length, int32_t replaceKey) override
    {
        mTarget.SendUnreliable(client, channel, bytes, length, replaceKey);
    }
    void SendReliable(ClientID client, uint8_t channel, const void* bytes, size_t length) override
    {
        mTarget.SendReliable(client, channel, bytes, length);
    }
    void CreateBlob(BlobID blob, bool autoSubscribe, float sendInterval, zarn::BlobDeltaType deltaType,
                    const char* name) override
    {
        mTarget.CreateBlob(blob, autoSubscribe, sendInterval, deltaType, name);
    }
    void SetBlobData(BlobID blob, const std::vector<uint8_t>& bytes,
                     const zarn::BitStreamMarkerList* annotation) override
    {
        mTarget.SetBlobData(blob, bytes, annotation);
    }
    void DestroyBlob(BlobID blob) override { mTarget.DestroyBlob(blob); }
    void RequestBlobUpdatesFromClient(ClientID client, BlobID first, BlobID last) override
    {
        mTarget.RequestBlobUpdatesFromClient(client, first, last);
    }
    void RequestBlobUpdates(BlobID first, BlobID last) override { mTarget.RequestBlobUpdates(first, last); }
    bool IsPlayerValid(PlayerID player) const override { return mTarget.IsPlayerValid(player); }
    bool IsLocalPlayer(PlayerID player) const override { return mTarget.IsLocalPlayer(player); }
    bool IsPlayerOfClient(PlayerID player, ClientID client) const override
    {
        return mTarget.IsPlayerOfClient(player, client);
    }
    void GetPlayerIDs(std::vector<PlayerID>& out) const override { mTarget.GetPlayerIDs(out); }
    int32_t GetNumPlayers() const override { return mTarget.GetNumPlayers(); }
    bool GetClientName(ClientID client, std::string& out) const override { return mTarget.GetClientName(client, out); }
    bool GetPlayerName(PlayerID player, std::string& out) const override { return mTarget.GetPlayerName(player, out); }
    const std::vector<InputID>& GetLocalInputIDs() const override { return mTarget.GetLocalInputIDs(); }
    bool CanAddLocalPlayer() const override { return mTarget.CanAddLocalPlayer(); }
    void AddLocalPlayer(InputID input) override { mTarget.AddLocalPlayer(input); }
    void ChangePlayerInputID(PlayerID player, InputID input) override { mTarget.ChangePlayerInputID(player, input); }
    void RemoveLocalPlayer(PlayerID player) override { mTarget.RemoveLocalPlayer(player); }

private:
    NetworkClient& mTarget;
};
