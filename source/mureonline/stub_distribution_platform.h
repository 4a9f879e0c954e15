#pragma once
// The platform when online services are off: with a user name and a prepared analytics token it logs a
// developer in directly; without them it offers no login at all.

#include "mureonline/distribution_platform.h"

class StubDistributionPlatform final : public DistributionPlatform
{
public:
    class QUser final : public User
    {
    public:
        explicit QUser(std::string name) : mName(std::move(name)) {}
        std::string GetName() const override { return mName; }

    private:
        std::string mName;
    };

    StubDistributionPlatform() = default;
    StubDistributionPlatform(std::string userName, std::string jwt);

    bool HasDeveloperLogin() const override { return !mJwt.empty(); }
    void Login(MureOnline* client) override;
    // The developer token (a credential: never logged); always present, possibly empty.
    const std::string* GetAuthTicket() const override { return &mJwt; }
    void Logout() override {}
    std::string GetName() const override { return "STUB"; }
    std::string GetAccountLoginEndpoint() const override { return std::string(); }
    std::string GetTicketKey() const override { return std::string(); }

    const std::string& GetUserName() const { return mUserName; }

private:
    std::string mUserName;
    std::string mJwt;
};
