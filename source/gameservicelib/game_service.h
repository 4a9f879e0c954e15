#pragma once
// The game's game services as the scripts will reach them. The Lua side is not here yet: the service exists
// so the game object can own and update it once a frame.

class DuskHollowSystemService;

class DuskHollowGameService
{
public:
    explicit DuskHollowGameService(DuskHollowSystemService* systemService) : mSystemService(systemService) {}
    void Update() { ++mUpdateCount; }

    DuskHollowSystemService* GetSystemService() const { return mSystemService; }
    unsigned long GetUpdateCount() const { return mUpdateCount; }

private:
    DuskHollowSystemService* mSystemService;
    unsigned long mUpdateCount = 0;
};
