/*
 * Puts three interfaces on one PeerToPeerNetworkClient held by value. The calls go straight to
 * that client with no check or cached state added here, so results and failures are its own. Two
 * things differ: GetClock answers from the reference kept here, and GetLocalBlobData drops the
 * delta type. Code that holds the client under one interface reaches another by a dynamic cast, as
 * the progression-data makers do.
 */
#pragma once
// The game's client of a network game: the peer-to-peer client, as the network manager drives it, as the
// progression-data managers send through it and as the town placement and moderation reach its endpoints. The
// rest of its operations are reached through GetPeerToPeerClient.

#include "networklib/network_game_client.h"
#include "networklib/network_endpoint_client.h"
#include "networklib/network_manager.h"
#include "networklib/progression_data_client.h"
#include "zarn_net/peer_to_peer_network_client.h"
#include "zarn_net/util/net_clock.h"

#include <memory>

// The interfaces are bases of a single object, so a dynamic_pointer_cast between them gives a
// pointer that shares ownership with the original, and no second client is made.
class PeerToPeerGameClient final : public ForwardingGameClient,
                                   public ProgressionDataClient,
                                   public NetworkEndpointClient
{
public:
    // The clock must outlive the client.
    PeerToPeerGameClient(const NetworkGameSettings& settings, const NetworkClientServices& services,
                         const NetClock& clock = SystemNetClock());

    // What the game's network manager makes its games with.
    static NetworkClientMaker Maker(const NetClock& clock = SystemNetClock());

    // The reference is to a member, so it is good only while this object lives.
    PeerToPeerNetworkClient& GetPeerToPeerClient() { return mClient; }

    void Update(std::vector<NetEvent>& out) override { mClient.Update(out); }
    void LeaveGame() override { mClient.LeaveGame(); }
    int32_t GetLastError() const override { return mClient.GetLastError(); }
    uint32_t GetGameType() const override { return mClient.GetGameType(); }
    bool IsLobbyOffline() const override { return mClient.IsLobbyOffline(); }
    void SetBadConnectionSimulatorSettings(const BadConnectionSimulatorSettings& settings) override
    {
        mClient.SetBadConnectionSimulatorSettings(settings);
    }
    void SetLobbyProgression(int32_t progression) override { mClient.SetLobbyProgression(progression); }
    // Not forwarded: this is the clock given at construction, the same one mClient was built with.
    const NetClock& GetClock() const override { return mClock; }
    void GetJoinCode(std::string& out) const override { mClient.GetJoinCode(out); }
    void GetLobbyEndpoint(IPEndpoint& out) const override { mClient.GetLobbyEndpoint(out); }
    // Reads the code from the game settings, where GetJoinCode asks the client for it; the two
    // need not be taken as equal.
    const std::string& GetSettingsJoinCode() const override { return mClient.GetGameSettings().joinCode; }
    const std::vector<InputID>& GetLocalInputIDs() const override { return mClient.GetLocalInputIDs(); }
    IPEndpoint GetClientEndpoint(ClientID client) const override { return mClient.GetClientEndpoint(client); }
    bool GetClientName(ClientID client, std::string& out) const override { return mClient.GetClientName(client, out); }
    bool IsClientConnected(ClientID client) const override { return mClient.IsClientConnected(client); }
    ConnectionStats GetConnectionStats(ClientID client) const override { return mClient.GetConnectionStats(client); }
    const P2PMeshInfo& GetP2PMeshInfo() const override { return mClient.GetP2PMeshInfo(); }
    bool GetPlayerInfo(PlayerID player, std::string& name, ClientID& client, InputID& input) const override
    {
        return mClient.GetPlayerInfo(player, name, client, input);
    }
    void GetLocalBlobIDs(std::vector<BlobID>& out) const override { mClient.GetLocalBlobIDs(out); }
    void GetRemoteBlobIDs(ClientID client, std::vector<BlobID>& out) const override
    {
        mClient.GetRemoteBlobIDs(client, out);
    }
    bool GetLocalBlobData(BlobID blob, std::vector<uint8_t>& bytes) const override
    {
        // The interface has no place for the blob's delta type. The variable only completes the
        // call, and what the client writes to it is dropped, so a caller learns the bytes and the
        // success flag but not the encoding.
        zarn::BlobDeltaType deltaType = zarn::BlobDeltaType::Raw;
        return mClient.GetLocalBlobData(blob, bytes, deltaType);
    }
    bool GetRemoteBlobData(BlobID blob, ClientID client, std::vector<uint8_t>& bytes,
                           int32_t& latestUpdateSize) const override
    {
        return mClient.GetRemoteBlobData(blob, client, bytes, latestUpdateSize);
    }
    void HostRequestFeedbackForAllClients() override { mClient.HostRequestFeedbackForAllClients(); }

    // Both bases ask these; the answers are the peer-to-peer client's.
    bool IsHost() const override { return mClient.IsHost(); }
    bool IsLocalPlayer(PlayerID player) const override { return mClient.IsLocalPlayer(player); }
    void SetLocalPlayerData(PlayerID player, const std::vector<uint8_t>& bytes,
                            const zarn::BitStreamMarkerList* annotation) override
    {
        mClient.SetLocalPlayerData(player, bytes, annotation);
    }
    // The host's world data takes this route: NetworkWorldDataManager::Update hands over its
    // flushed bytes with a null annotation, so the annotation must stay optional.
    void SetLocalClientData(const std::vector<uint8_t>& bytes, const zarn::BitStreamMarkerList* annotation) override
    {
        mClient.SetLocalClientData(bytes, annotation);
    }

    bool GetEndpointName(const IPEndpoint& endpoint, std::string& out) const override
    {
        return mClient.GetEndpointName(endpoint, out);
    }
    ClientID GetClientIDFromEndpoint(const IPEndpoint& endpoint) const override
    {
        return mClient.GetClientIDFromEndpoint(endpoint);
    }
    void KickClient(ClientID client) override { mClient.KickClient(client); }
    // Passes on a reference, not a copy. A caller that removes entries while walking the list
    // should walk a copy of its own.
    const std::vector<BannedListEntry>& GetBannedList() const override { return mClient.GetBannedList(); }
    void RemoveFromBannedList(const IPEndpoint& endpoint) override { mClient.RemoveFromBannedList(endpoint); }
    void ClearBannedList() override { mClient.ClearBannedList(); }

private:
    // A reference member cannot be bound again, so a client keeps one clock for life and the class
    // has no assignment.
    const NetClock& mClock;
    // Bases are constructed before members, so ForwardingGameClient is given mClient before it
    // exists and may bind it but not use it in its constructor. Destruction runs the other way:
    // mClient is gone by the time that base's destructor runs.
    PeerToPeerNetworkClient mClient;
};
