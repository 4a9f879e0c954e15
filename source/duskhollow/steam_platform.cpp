#include "duskhollow/steam_platform.h"

#include "platform/steam/steam_client.h"
#include "zarn/steam_queries.h"
#include "zarn/window_state.h"
#include "zarn_sys/log_print.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

cSteamPlatform* gSteamPlatform = nullptr;

cSteamPlatform::cSteamPlatform() = default;

cSteamPlatform::~cSteamPlatform()
{
    ShutdownSteam();
}

int32_t cSteamPlatform::InitSteam()
{
    if (!steam::Init())
    {
        zarn::LogPrint("SteamAPI_Init() failed\n");
        zarn::ShowErrorBox("Fatal Error", "Steam must be running to play this game (SteamAPI_Init() failed).");
        return 1;
    }
    const uint64_t user = steam::GetUserSteamID();
    if (user == 0)
    {
        zarn::LogPrint("Failed to get a valid user from Steam. Try updating your Steam Client.\n");
        // Started all the same, so it is shut down again.
        mStarted = true;
        ShutdownSteam();
        return 1;
    }
    mStarted = true;
    mUserID = user;
    std::snprintf(mUserIDText, sizeof(mUserIDText), "%" PRIu64, user);
    zarn::LogPrint("InitSteam() : appid=%d, userid=%s\n", static_cast<int>(steam::GetAppID()), mUserIDText);
    return 0;
}

void cSteamPlatform::ShutdownSteam()
{
    if (!mStarted)
        return;
    steam::StoreStats();
    steam::Shutdown();
    mStarted = false;
}

void cSteamPlatform::Update()
{
    if (mStarted)
        steam::RunCallbacks();
}

std::string GetReportUserName()
{
    std::string persona = GetSteamPersonaName();
    std::replace(persona.begin(), persona.end(), '"', ' ');
    return GetSteamUserIdString() + ":" + persona;
}
