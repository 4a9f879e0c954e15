/*
 * Forwards both questions to the Steam client layer, asking afresh on each call.
 */
#include "systemlib/steam_util.h"

#include "platform/steam/steam_client.h"

namespace SteamUtil
{

bool IsBigPictureMode()
{
    return steam::IsBigPictureMode();
}

bool IsSteamDeck()
{
    return steam::IsSteamRunningOnSteamDeck();
}

} // namespace SteamUtil
