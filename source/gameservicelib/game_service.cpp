/*
 * Connects the scripts' achievement names with the platform's process-wide game service.
 * Registration files a platform id under the hash of the name; an award looks it up, takes the
 * user in slot 0 and sends both on as one request. The platform service is made and destroyed
 * together with this object.
 */
#include "gameservicelib/game_service.h"

#include "gameservicelib/game_service_library.h"
#include "simlib/simulation.h"
#include "util/logger.h"
#include "util/string_hash.h"

DuskHollowGameService::DuskHollowGameService(DuskHollowSystemService* systemService) : mSystemService(systemService)
{
    CreateGameService(1);
}

DuskHollowGameService::~DuskHollowGameService()
{
    ClearSimulation();
    DestroyGameService();
}

void DuskHollowGameService::Update()
{
    ++mUpdateCount;
    if (GameService* service = GetGameService())
        service->Update();
}

void DuskHollowGameService::SetSimulation(cSimulation* simulation)
{
    // Both checks come before the first assignment, so a refused simulation leaves the earlier
    // binding as it was.
    if (!ZARN_ASSERT_TEXT(NULL != simulation, "NULL != sim") ||
        !ZARN_ASSERT_TEXT(NULL != simulation->GetLuaState(), "NULL != sim->GetLuaState()"))
        return;
    mSimulation = simulation;
    mLuaState = simulation->GetLuaState();
}

void DuskHollowGameService::RegisterAchievement(const char* name, const char* platformId)
{
    mAchievements[HashedString(name).GetHash()] = ServiceUserID::FromString(platformId);
}

const ServiceUserID* DuskHollowGameService::FindAchievement(const char* name) const
{
    const auto found = mAchievements.find(HashedString(name).GetHash());
    // Points into the map: registering other names leaves it valid, registering the same name
    // again changes the id behind it.
    return found != mAchievements.end() ? &found->second : nullptr;
}

void DuskHollowGameService::AwardAchievement(const char* name)
{
    const ServiceUserID* achievement = FindAchievement(name);
    if (achievement == nullptr)
        LogPrintf(LogLevel_Normal, LogChannel_General,
                  "[GameService] AwardAchievement failed: %s is not a valid achievement.", name);
    // Fetched even for an unknown name, so a missing player is asserted in that case too.
    const ServiceUser* currentPlayer = GetGameServiceUser(0);
    if (!ZARN_ASSERT(NULL != currentPlayer) || achievement == nullptr)
        return;
    AwardAchievementRequest request;
    request.user = currentPlayer->mId;
    request.achievement = *achievement;
    request.progress = 1.0f;
    GameServiceAwardAchievement(request);
}
