/*
 * Holds what the platform implementations share: the acceptance check and the identity answers
 * that concern the signed-in user.
 */
#include "zarn_net/connectionmanager/platform/sendrecv.h"

#include "platform/steam/steam_interfaces.h"
#include "zarn_net/common/net_assert.h"

SendRecv::SendRecv(std::shared_ptr<NetLogger> logger, EndpointPredicate accepts)
    : mLogger(std::move(logger)), mAccepts(std::move(accepts))
{
}

bool SendRecv::Accepts(const IPEndpoint& endpoint) const
{
    // Calling an empty std::function would throw, so a missing predicate is caught here and counts
    // as a refusal.
    if (!ZARN_NET_ASSERT(mAccepts != nullptr))
        return false;
    return mAccepts(endpoint);
}

bool SendRecv::IsSignedInUser(const IPEndpoint& endpoint)
{
    // Null when no Steam client is running; no endpoint is then local.
    steam::ISteamUser* user = steam::SteamUser();
    return endpoint.IsSteamID() && user != nullptr && endpoint.GetSteamID() == user->GetSteamID();
}

const char* SendRecv::SignedInPersona(const IPEndpoint& endpoint)
{
    steam::ISteamFriends* friends = steam::SteamFriends();
    return IsSignedInUser(endpoint) && friends != nullptr ? friends->GetPersonaName() : nullptr;
}
