/*
 * Builds the peer-to-peer client from the manager's settings and services, and supplies the
 * function that makes one for each network game.
 */
#include "networklib/peer_to_peer_game_client.h"

#include "networklib/network_storage_manager.h"
#include "zarn_net/friends/friends_manager.h"

PeerToPeerGameClient::PeerToPeerGameClient(const NetworkGameSettings& settings, const NetworkClientServices& services,
                                           const NetClock& clock)
    : ForwardingGameClient(mClient), mClock(clock),
      mClient(settings, services.logger, services.lobbyService, services.friends, services.storage, clock)
{
}

NetworkClientMaker PeerToPeerGameClient::Maker(const NetClock& clock)
{
    // The lambda keeps the clock's address and no copy, so the clock must outlive the maker too.
    const NetClock* time = &clock;
    return [time](const NetworkGameSettings& settings, const NetworkClientServices& services) {
        return std::make_shared<PeerToPeerGameClient>(settings, services, *time);
    };
}
