#pragma once
// A network game's client for tests of what reaches the machines' endpoints (town-prop privileges, kicks, the
// ban list): the entity layer's operations go to a RecordingNetworkClient, the machines of the game have the
// Steam endpoints kFirstSteamID + ClientID (those in the connected list are connected), and kicks and ban-list
// changes are recorded. A frame hands out nothing and moves the client's clock a frame's time, so that the
// farewell after leaving takes a second of that clock and no time of the test's.

#include "networklib/network_endpoint_client.h"
#include "networklib/network_game_client.h"
#include "recording_network_client.h"
#include "zarn_net/util/net_clock.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace zarntest
{

class RecordingEndpointClient final : public ForwardingGameClient, public NetworkEndpointClient
{
public:
    static constexpr uint64_t kFirstSteamID = 76561197960300000ull;

    explicit RecordingEndpointClient(bool isHost = true) : ForwardingGameClient(recorder), recorder(isHost) {}

    static IPEndpoint EndpointOf(ClientID client) { return IPEndpoint::FromSteamID(kFirstSteamID + uint64_t(client)); }

    // The machines that are connected, this one included.
    void SetConnected(std::vector<ClientID> clients)
    {
        connected = clients;
        recorder.SetClientIDs(std::move(clients));
    }

    void Update(std::vector<NetEvent>& out) override
    {
        out.clear();
        clock.Advance(1.0 / 60.0);
    }
    void LeaveGame() override {}
    int32_t GetLastError() const override { return 0; }
    uint32_t GetGameType() const override { return 3; }
    bool IsLobbyOffline() const override { return true; }
    void SetBadConnectionSimulatorSettings(const BadConnectionSimulatorSettings&) override {}
    void SetLobbyProgression(int32_t) override {}
    const NetClock& GetClock() const override { return clock; }

    IPEndpoint GetClientEndpoint(ClientID client) const override
    {
        return std::count(connected.begin(), connected.end(), client) != 0 ? EndpointOf(client) : IPEndpoint();
    }
    bool GetEndpointName(const IPEndpoint& endpoint, std::string& out) const override
    {
        auto found = names.find(endpoint.GetSteamID());
        out = found != names.end() ? found->second : std::string();
        return found != names.end();
    }
    ClientID GetClientIDFromEndpoint(const IPEndpoint& endpoint) const override
    {
        for (ClientID client : connected)
            if (EndpointOf(client) == endpoint)
                return client;
        return InvalidClientID;
    }
    void KickClient(ClientID client) override { kicked.push_back(client); }
    const std::vector<BannedListEntry>& GetBannedList() const override { return banned; }
    void RemoveFromBannedList(const IPEndpoint& endpoint) override
    {
        banned.erase(std::remove_if(banned.begin(), banned.end(),
                                    [&](const BannedListEntry& entry) { return entry.endpoint == endpoint; }),
                     banned.end());
    }
    void ClearBannedList() override
    {
        banned.clear();
        ++bannedListClears;
    }

    RecordingNetworkClient recorder;
    ManualNetClock clock;
    std::vector<ClientID> connected{HostClientID};
    // Persona names by Steam ID.
    std::map<uint64_t, std::string> names;
    std::vector<ClientID> kicked;
    std::vector<BannedListEntry> banned;
    int bannedListClears = 0;
};

} // namespace zarntest
