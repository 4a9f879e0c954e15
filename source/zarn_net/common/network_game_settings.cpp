/*
 * Maps a game type number to a fixed name. The result points to a string literal, so it stays
 * valid for the whole run and is not freed.
 */
#include "zarn_net/common/network_game_settings.h"

#include "zarn_net/common/net_assert.h"

namespace zarn
{

const char* GameTypeToString(uint32_t type)
{
    switch (type)
    {
    case NetworkGameType_PlayWithFriends:
        return "PlayWithFriends";
    case NetworkGameType_Invite:
        return "Invite";
    case NetworkGameType_PlayTogether:
        return "PlayTogether";
    case NetworkGameType_Local:
        return "Local";
    case NetworkGameType_PlayWithJoinCode:
        return "PlayWithJoinCode";
    case NetworkGameType_InviteWithJoinCode:
        return "InviteWithJoinCode";
    default:
        // Reached by 6 and above, which a plain uint32_t can hold.
        ZARN_NET_ASSERT(false);
        return "Unknown";
    }
}

} // namespace zarn
