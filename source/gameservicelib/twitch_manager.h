#pragma once
// The optional Twitch integration. Nothing connects yet: the manager keeps the dispatcher its events will go
// through.

class SystemEventDispatcher;

class cTwitchManager
{
public:
    void SetSystemEventDispatcher(SystemEventDispatcher* dispatcher) { mDispatcher = dispatcher; }
    SystemEventDispatcher* GetSystemEventDispatcher() const { return mDispatcher; }

private:
    SystemEventDispatcher* mDispatcher = nullptr;
};

// The Twitch manager while the game object exists.
extern cTwitchManager* gTwitchManager;
