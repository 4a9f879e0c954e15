#pragma once
// The game's game service (users and achievements) as the scripts reach it through "TheGameService": the
// achievements the scripts register by name, awarded to the current player through the platform's game
// service, which the service makes with one player and keeps while it lives.
//
// A simulation binds itself after it built its Lua state and unbinds itself before that state closes. The
// achievement table survives simulation resets. Main thread only.

#include "gameservicelib/service_user.h"

#include <cstdint>
#include <map>

struct lua_State;
class cSimulation;
class DuskHollowSystemService;

class DuskHollowGameService
{
public:
    // Makes the platform's game service with one player.
    explicit DuskHollowGameService(DuskHollowSystemService* systemService);
    // Destroys the platform's game service.
    ~DuskHollowGameService();
    DuskHollowGameService(const DuskHollowGameService&) = delete;
    DuskHollowGameService& operator=(const DuskHollowGameService&) = delete;

    // The platform's game service, once a frame.
    void Update();

    // The simulation must have its Lua state.
    void SetSimulation(cSimulation* simulation);
    void ClearSimulation()
    {
        mSimulation = nullptr;
        mLuaState = nullptr;
    }
    cSimulation* GetSimulation() const { return mSimulation; }
    lua_State* GetLuaState() const { return mLuaState; }
    DuskHollowSystemService* GetSystemService() const { return mSystemService; }
    unsigned long GetUpdateCount() const { return mUpdateCount; }

    // Stores or replaces the platform id (its first 31 characters) of an achievement; names differing only
    // in case are one achievement.
    void RegisterAchievement(const char* name, const char* platformId);
    // Awards a registered achievement to the current player; an unknown name is logged and ignored.
    void AwardAchievement(const char* name);
    // The platform id of a registered achievement; null when it is not registered.
    const ServiceUserID* FindAchievement(const char* name) const;

private:
    DuskHollowSystemService* mSystemService;
    cSimulation* mSimulation = nullptr;
    lua_State* mLuaState = nullptr;
    std::map<uint32_t, ServiceUserID> mAchievements;
    unsigned long mUpdateCount = 0;
};
