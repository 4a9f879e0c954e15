#include "platform/steam/steam_id.h"

namespace steam
{

bool IsValidSteamID(uint64_t id)
{
    const uint32_t type = AccountTypeOf(id);
    const uint32_t universe = UniverseOf(id);
    if (type == k_EAccountTypeInvalid || type >= k_EAccountTypeMax || universe == k_EUniverseInvalid ||
        universe >= k_EUniverseMax)
        return false;
    switch (type)
    {
    case k_EAccountTypeIndividual:
        return AccountNumberOf(id) != 0 && InstanceOf(id) <= 4;
    case k_EAccountTypeClan:
        return AccountNumberOf(id) != 0 && InstanceOf(id) == 0;
    case k_EAccountTypeGameServer:
        return AccountNumberOf(id) != 0;
    default:
        return true;
    }
}

bool IsLobbySteamID(uint64_t id)
{
    return AccountTypeOf(id) == k_EAccountTypeChat && UniverseOf(id) >= k_EUniversePublic &&
           UniverseOf(id) < k_EUniverseMax && (InstanceOf(id) & kLobbyInstanceFlag) != 0;
}

} // namespace steam
