#pragma once
// The game's game services (users and achievements) as the scripts reach them through "TheGameService". The
// platform's game service library is not here yet: the service exists so that the game object can own and
// update it once a frame and a simulation can bind itself to it.
//
// A simulation binds itself after it built its Lua state and unbinds itself before that state closes. Main
// thread only.

#include <cstdint>

struct lua_State;
class cSimulation;
class DuskHollowSystemService;

class DuskHollowGameService
{
public:
    explicit DuskHollowGameService(DuskHollowSystemService* systemService) : mSystemService(systemService) {}
    DuskHollowGameService(const DuskHollowGameService&) = delete;
    DuskHollowGameService& operator=(const DuskHollowGameService&) = delete;

    void Update() { ++mUpdateCount; }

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

private:
    DuskHollowSystemService* mSystemService;
    cSimulation* mSimulation = nullptr;
    lua_State* mLuaState = nullptr;
    unsigned long mUpdateCount = 0;
};
