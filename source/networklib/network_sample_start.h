#pragma once
// The least start of a network game that the sample scene needs, until games are started and rooms run by the
// network game management: "-sample_host" hosts a game with the network version of the registries,
// "-sample_join" searches the broker's lobbies and joins the one it finds, as "+connect_lobby" would. Once this
// machine is in the game with its ClientID, the room begins: the room's simulation sequence number is taken and
// the simulation restarted, so that its replicated-entity manager exists before the scripts spawn anything,
// and remote data is let in once it does. A game that ends (or never comes) leaves the scene playing alone,
// without the other machine's entities.

#include "platform/steam/steam_callbacks.h"
#include "platform/steam/steam_records.h"

#include <cstdint>
#include <string>

class cNetworkManager;

class NetworkSampleStart
{
public:
    enum class Mode
    {
        None,
        Host,
        Join,
    };
    // The room every sample game plays in: both machines start it fresh.
    static constexpr uint16_t kSimSeqNr = 1;

    explicit NetworkSampleStart(Mode mode) : mMode(mode) {}
    NetworkSampleStart(const NetworkSampleStart&) = delete;
    NetworkSampleStart& operator=(const NetworkSampleStart&) = delete;

    // Once a frame, after the manager's own update.
    void Update(cNetworkManager& manager);

    Mode GetMode() const { return mMode; }
    // What the scene tells its player: "hosting", "searching", "joining", "playing together", or why it plays
    // alone.
    const std::string& GetStatus() const { return mStatus; }

private:
    enum class Step
    {
        Start,
        Searching,
        Connecting,
        Restarting,
        InRoom,
        Alone,
    };
    void OnLobbyList(steam::LobbyMatchList_t* answer, bool ioFailure);
    void PlayAlone(cNetworkManager& manager, const std::string& why);
    // The game ended (or never began): the scene plays on alone, saying why. True then.
    bool GameEnded(cNetworkManager& manager);

    Mode mMode;
    Step mStep = Step::Start;
    std::string mStatus;
    bool mListAnswered = false;
    uint64_t mLobby = 0;
    steam::CallResult<NetworkSampleStart, steam::LobbyMatchList_t> mListResult;
};
