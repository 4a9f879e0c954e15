#pragma once
// A finished online operation, handed from the online client to the main thread, which deletes it.

#include <cstdint>
#include <string>

enum OnlineEventType : int32_t
{
    OnlineEvent_PlatformLogin = 0,
    OnlineEvent_Login = 1,
};

struct OnlineEvent
{
    virtual ~OnlineEvent() = default;
    int32_t mType = OnlineEvent_Login;
    bool mSuccess = false;
    std::string mError;
};
