#pragma once
// The store the game was started from, as the online client sees it.

#include <string>

class DistributionPlatform
{
public:
    virtual ~DistributionPlatform() = default;
    // "Steam" or "STUB".
    virtual const char* GetName() const = 0;
};

// The Steam store; the Steam session itself belongs to the game's Steam platform object.
class SteamDistributionPlatform final : public DistributionPlatform
{
public:
    SteamDistributionPlatform() = default;
    const char* GetName() const override { return "Steam"; }
};

// Stands in for a store when none is available (development builds, online disabled).
class StubDistributionPlatform final : public DistributionPlatform
{
public:
    StubDistributionPlatform() = default;
    StubDistributionPlatform(std::string userName, std::string token)
        : mUserName(std::move(userName)), mToken(std::move(token))
    {
    }
    const char* GetName() const override { return "STUB"; }

    const std::string& GetUserName() const { return mUserName; }
    // A credential: never logged.
    const std::string& GetToken() const { return mToken; }

private:
    std::string mUserName;
    std::string mToken;
};
