#include "gameservicelib/twitch_manager.h"

#include "systemlib/settings_registry.h"

cTwitchManager::cTwitchManager()
{
    gTwitchManager = nullptr;
}

void cTwitchManager::Login()
{
    if (mState == State_Uninitialized)
        mRequestFlag = 1;
}

void cTwitchManager::Forget()
{
    mState = State_LoggedOut;
}

const char* cTwitchManager::GetStreamingStateString() const
{
    return mStatusMessage.empty() ? GetStateName(mState) : mStatusMessage.c_str();
}

void cTwitchManager::SetVisibleChatEnabled(bool enabled)
{
    mVisibleChat = enabled;
    if (CSimpleIniA* client = gSettingsRegistry != nullptr ? gSettingsRegistry->GetClientIni() : nullptr)
        client->SetValue("TWITCH", "visible_chat", enabled ? "true" : "false");
}

const char* cTwitchManager::GetStateName(int32_t state)
{
    static const char* const kNames[] = {
        "Uninitialized",       "Stream Logged Out",   "Authenticating",  "Streaming Authenticated",
        "Logging In",          "Logged In",           "Finding Ingest Server", "Found Ingest Server",
        "Ready To Stream",     "Streaming",           "Paused",
    };
    if (state < 0 || state >= int32_t(sizeof(kNames) / sizeof(kNames[0])))
        return "Invalid State";
    return kNames[state];
}
