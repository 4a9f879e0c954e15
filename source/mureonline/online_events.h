#pragma once
// The online events the client posts to its listeners and hands to the game: the platform's own login
// (type 0) and the service login (type 1). The poster allocates them; the client owns them while they
// wait, the game after Update.

#include "mureonline/mure_online.h"

#include <string>

class MureOnline::Event
{
public:
    explicit Event(int32_t type) : mType(type) {}
    virtual ~Event() = default;

    int32_t mType;
};

class MureOnline::Event_PlatformLogin final : public MureOnline::Event
{
public:
    Event_PlatformLogin(bool success, DistributionPlatform* platform)
        : Event(EventType_PlatformLogin), mSuccess(success), mPlatform(platform)
    {
    }

    bool mSuccess;
    DistributionPlatform* mPlatform;
};

class MureOnline::Event_Login final : public MureOnline::Event
{
public:
    Event_Login(bool success, std::string error) : Event(EventType_Login), mSuccess(success), mError(std::move(error))
    {
    }

    bool mSuccess;
    // The service's error code or answer; empty on success.
    std::string mError;
};
