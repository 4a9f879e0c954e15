#include "simlib/simulation.h"

#include "gameservicelib/account_manager.h"
#include "simlib/simulation_game.h"

#include <cstring>

namespace
{
constexpr const char kOnlyLocalUsersData[] = "is_only_local_users_data";
} // namespace

bool cSimulation::IsDataCollectionDisabled(const char* name) const
{
    // Both consent records must allow it: the game-wide one (online play) and the player's own. Without an
    // account manager the player's was never read, and its default is consent.
    const bool enabled = (mGame == nullptr || mGame->GetOnlineEnabled()) &&
                         (gAccountManager == nullptr || gAccountManager->GetDataCollectionSetting());
    const bool onlyLocalUsers = name != nullptr && std::strcmp(name, kOnlyLocalUsersData) == 0;
    const bool inNetworkGame = mGame != nullptr && mGame->IsInNetworkGame();
    return !(enabled && (onlyLocalUsers || inNetworkGame));
}
