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

private:
    std::string mUserName;
    std::string mToken;
};
