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
    // Without an account manager no consent was read, and the default consent is "true".
    const bool enabled = gAccountManager == nullptr || gAccountManager->GetDataCollectionSetting();
    const bool onlyLocalUsers = name != nullptr && std::strcmp(name, kOnlyLocalUsersData) == 0;
    const bool inNetworkGame = mGame != nullptr && mGame->IsInNetworkGame();
    return !(enabled && (onlyLocalUsers || inNetworkGame));
}
