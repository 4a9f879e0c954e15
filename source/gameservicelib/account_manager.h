#pragma once
// The player's account with the maker's services. The login client is not here yet: the manager keeps the
// dispatcher its results will go through and has nothing to update.

class SystemEventDispatcher;

class cAccountManager
{
public:
    void SetSystemEventDispatcher(SystemEventDispatcher* dispatcher) { mDispatcher = dispatcher; }
    SystemEventDispatcher* GetSystemEventDispatcher() const { return mDispatcher; }
    // Once per frame, before the network manager.
    void Update(float /*dt*/) {}

private:
    SystemEventDispatcher* mDispatcher = nullptr;
};

// The account manager while the game object exists.
extern cAccountManager* gAccountManager;
