#pragma once
// The game's Twitch streaming state. This platform has no Twitch back end: the state moves only through the
// scripts' calls, and the events the scripts listen for (7 to 9) come from nothing but a future back end.
//
// The game object makes it, stores it in gTwitchManager, hands it the game's dispatcher and deletes it at
// shutdown. Main thread only.

#include <cstdint>
#include <string>

class SystemEventDispatcher;

class cTwitchManager
{
public:
    enum StreamingState : int32_t
    {
        State_Uninitialized = 0,
        State_LoggedOut = 1,
        State_Authenticating = 2,
        State_Authenticated = 3,
        State_LoggingIn = 4,
        State_LoggedIn = 5,
        State_FindingIngestServer = 6,
        State_FoundIngestServer = 7,
        State_ReadyToStream = 8,
        State_Streaming = 9,
        State_Paused = 10,
    };

    cTwitchManager();
    virtual ~cTwitchManager() = default;
    cTwitchManager(const cTwitchManager&) = delete;
    cTwitchManager& operator=(const cTwitchManager&) = delete;

    void SetSystemEventDispatcher(SystemEventDispatcher* dispatcher) { mDispatcher = dispatcher; }
    SystemEventDispatcher* GetSystemEventDispatcher() const { return mDispatcher; }
    // At the end of each game update; there is no back end to drive.
    void Update() {}

    // Asks for a login when nothing has happened yet.
    void Login();
    // Forgets the login: logged out.
    void Forget();

    int32_t GetStreamingState() const { return mState; }
    bool IsStreaming() const { return mState == State_Streaming || mState == State_Paused; }
    bool IsInitialized() const { return mState != State_Uninitialized; }
    bool IsPastInitializedState() const { return mState > State_LoggedOut; }
    bool GetBroadcastingEnabled() const { return mRequestFlag != 0; }
    const std::string& GetUserName() const { return mUserName; }
    // The status message when there is one, else the state's name.
    const char* GetStreamingStateString() const;
    bool GetVisibleChatEnabled() const { return mVisibleChat; }
    // Also stored under "TWITCH"/"visible_chat" in the client settings, which are not written here.
    void SetVisibleChatEnabled(bool enabled);

    static const char* GetStateName(int32_t state);

private:
    int32_t mState = State_Uninitialized;
    int32_t mRequestFlag = 0;
    std::string mUserName;
    bool mVisibleChat = true;
    SystemEventDispatcher* mDispatcher = nullptr;
    std::string mStatusMessage;
};

// The Twitch manager while the game object exists.
extern cTwitchManager* gTwitchManager;
