#pragma once
// The game's Steam platform: starts the Steam client at pre-initialisation, runs its callbacks every frame
// and shuts it down at exit. Reached through gSteamPlatform between AppPreInit and AppShutdown.

#include <cstdint>
#include <string>

class cSteamPlatform
{
public:
    // No Steam call yet.
    cSteamPlatform();
    // Shuts Steam down when it is still running.
    virtual ~cSteamPlatform();
    cSteamPlatform(const cSteamPlatform&) = delete;
    cSteamPlatform& operator=(const cSteamPlatform&) = delete;

    // 0 when Steam runs and a signed-in user was found; 1 otherwise, after logging why (and a box when the
    // client is not running).
    int32_t InitSteam();
    // Stores the user's statistics and shuts the client down; nothing when InitSteam did not start it.
    void ShutdownSteam();
    // Once per frame.
    void Update();

    bool IsStarted() const { return mStarted; }
    uint64_t GetUserID() const { return mUserID; }
    // The user's 64-bit id in unsigned decimal.
    const char* GetUserIDString() const { return mUserIDText; }

private:
    bool mStarted = false;
    uint64_t mUserID = 0;
    char mUserIDText[24] = "0";
};

extern cSteamPlatform* gSteamPlatform;

// The user label of crash and feedback reports: the Steam id tag, a colon and the persona name, with the
// persona's double quotes turned into blanks.
std::string GetReportUserName();
