#pragma once
// The store through which the online client identifies the player to the maker's login service: it gives
// the authentication ticket, the login endpoint's path and the JSON key the ticket goes under, and posts
// the outcome of its own login to the client as an Event_PlatformLogin.

#include <memory>
#include <string>

class MureOnline;

class DistributionPlatform
{
public:
    class User
    {
    public:
        virtual std::string GetName() const = 0;
        virtual ~User() = default;
    };

    virtual ~DistributionPlatform() = default;

    virtual bool HasDeveloperLogin() const { return false; }
    virtual void Login(MureOnline* client) = 0;
    // The ticket text, or null before there is one.
    virtual const std::string* GetAuthTicket() const = 0;
    virtual void Logout() = 0;
    virtual std::string GetName() const = 0;
    virtual std::string GetAccountLoginEndpoint() const = 0;
    virtual std::string GetTicketKey() const = 0;
    virtual std::string PassThroughText(const std::string& text) const { return text; }
    virtual User* GetUser() const { return mUser.get(); }

protected:
    std::unique_ptr<User> mUser;
};
