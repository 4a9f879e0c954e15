#pragma once
// Program-wide notifications (window resized or moved, focus, login, graphics switches, abort, dropped
// files, network-game trouble) carried from the part that notices them to every part that asked for them.
// An event lives on the sender's stack for the duration of one dispatch; listeners read the payload of
// the kind their type names.

#include <cstdint>
#include <string>

enum SystemEventType : int32_t
{
    SystemEvent_LoginSucceeded = 0,     // LoginSystemEvent
    SystemEvent_FullscreenChanged = 1,  // BoolSystemEvent
    SystemEvent_WindowResized = 2,      // SizeSystemEvent
    SystemEvent_WindowMoved = 3,        // PositionSystemEvent
    SystemEvent_BloomChanged = 4,       // BoolSystemEvent
    SystemEvent_RimLightingChanged = 5, // BoolSystemEvent
    SystemEvent_ShadowsChanged = 6,     // BoolSystemEvent
    SystemEvent_TwitchMessage = 7,      // TwitchMessageSystemEvent
    SystemEvent_TwitchLoginAttempt = 8, // TwitchLoginAttemptSystemEvent
    SystemEvent_TwitchChatStatus = 9,   // TwitchChatStatusSystemEvent
    SystemEvent_Account = 10,           // AccountSystemEvent
    SystemEvent_NetworkGameError = 11, // NetworkErrorSystemEvent
    SystemEvent_Network12 = 12,        // PlayerLeftSystemEvent
    SystemEvent_InviteIgnoredOffline = 13,
    SystemEvent_Abort = 14,
    SystemEvent_FocusLost = 15,
    SystemEvent_FocusGained = 16,
    SystemEvent_ScreenCaptureReady = 17, // ScreenCaptureSystemEvent
    SystemEvent_Network18 = 18,          // PopupDialogSystemEvent
    SystemEvent_FileDropped = 19, // PathSystemEvent
};

class SystemEvent
{
public:
    explicit SystemEvent(int32_t type) : mType(type) {}
    virtual ~SystemEvent() = default;

    int32_t mType;
};

class LoginSystemEvent : public SystemEvent
{
public:
    LoginSystemEvent(std::string userId, bool success)
        : SystemEvent(SystemEvent_LoginSucceeded), mUserId(std::move(userId)), mSuccess(success)
    {
    }

    std::string mUserId; // the online user id, or "ANONYMOUS" without a login
    bool mSuccess;
};

class BoolSystemEvent : public SystemEvent
{
public:
    BoolSystemEvent(int32_t type, bool value) : SystemEvent(type), mValue(value) {}

    bool mValue;
};

class SizeSystemEvent : public SystemEvent
{
public:
    SizeSystemEvent(int32_t width, int32_t height)
        : SystemEvent(SystemEvent_WindowResized), mWidth(width), mHeight(height)
    {
    }

    int32_t mWidth;
    int32_t mHeight;
};

class PositionSystemEvent : public SystemEvent
{
public:
    PositionSystemEvent(int32_t x, int32_t y) : SystemEvent(SystemEvent_WindowMoved), mX(x), mY(y) {}

    int32_t mX;
    int32_t mY;
};

class NetworkErrorSystemEvent : public SystemEvent
{
public:
    NetworkErrorSystemEvent(int32_t errorCode, const char* details, bool flagA, bool flagB)
        : SystemEvent(SystemEvent_NetworkGameError), mErrorCode(errorCode), mDetails(details), mFlagA(flagA),
          mFlagB(flagB)
    {
    }

    int32_t mErrorCode;
    const char* mDetails; // not owned
    bool mFlagA;
    bool mFlagB;
};

// Another machine's player left the network game (the player manager sends it; the scripts hear it as
// "OnPlayerLeave").
class PlayerLeftSystemEvent : public SystemEvent
{
public:
    PlayerLeftSystemEvent(int32_t playerID, bool flag) : SystemEvent(SystemEvent_Network12), mPlayerID(playerID), mFlag(flag)
    {
    }

    int32_t mPlayerID;
    bool mFlag;
};

// A text for the scripts' popup ("OnPushPopupDialog"; nothing sends it yet).
class PopupDialogSystemEvent : public SystemEvent
{
public:
    explicit PopupDialogSystemEvent(std::string text) : SystemEvent(SystemEvent_Network18), mText(std::move(text)) {}

    std::string mText;
};

class TwitchMessageSystemEvent : public SystemEvent
{
public:
    TwitchMessageSystemEvent(std::string user, std::string message, uint32_t number)
        : SystemEvent(SystemEvent_TwitchMessage), mUser(std::move(user)), mMessage(std::move(message)), mNumber(number)
    {
    }

    std::string mUser;
    std::string mMessage;
    uint32_t mNumber;
};

class TwitchLoginAttemptSystemEvent : public SystemEvent
{
public:
    TwitchLoginAttemptSystemEvent(bool success, int32_t code)
        : SystemEvent(SystemEvent_TwitchLoginAttempt), mSuccess(success), mCode(code)
    {
    }

    bool mSuccess;
    int32_t mCode;
};

class TwitchChatStatusSystemEvent : public SystemEvent
{
public:
    explicit TwitchChatStatusSystemEvent(int32_t status) : SystemEvent(SystemEvent_TwitchChatStatus), mStatus(status) {}

    int32_t mStatus;
};

// A completed account request, as the account service's transport hands it back.
class AccountSystemEvent : public SystemEvent
{
public:
    AccountSystemEvent(int32_t code, bool success, int32_t value, std::string text)
        : SystemEvent(SystemEvent_Account), mCode(code), mSuccess(success), mValue(value), mText(std::move(text))
    {
    }

    int32_t mCode;
    bool mSuccess;
    int32_t mValue;
    std::string mText;
};

// A captured frame is ready: the renderer's texture handle of "screen_capture", -1 when the capture failed.
class ScreenCaptureSystemEvent : public SystemEvent
{
public:
    explicit ScreenCaptureSystemEvent(int32_t texture) : SystemEvent(SystemEvent_ScreenCaptureReady), mTexture(texture)
    {
    }

    int32_t mTexture;
};

class PathSystemEvent : public SystemEvent
{
public:
    PathSystemEvent(int32_t type, std::string path) : SystemEvent(type), mPath(std::move(path)) {}

    std::string mPath;
};

// The game event dispatcher carries events of its own numbering on the same listener interface. Type 0 hands
// an integer to the scripts (their "OnGesture"); nothing in the program sends it yet.
enum GameEventType : int32_t
{
    GameEvent_Gesture = 0,
};

class GameEvent : public SystemEvent
{
public:
    GameEvent(int32_t type, int32_t payload) : SystemEvent(type), mPayload(payload) {}

    int32_t mPayload;
};
