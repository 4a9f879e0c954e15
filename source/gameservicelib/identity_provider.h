#pragma once
// Who the local player is on the platform the game runs on: the platform's number, the offline user id that
// names the player's local data, and the persona name. The account manager owns one for the Steam platform.

#include "systemlib/simple_ini.h"

#include <cstdint>
#include <string>

class IdentityProvider
{
public:
    virtual ~IdentityProvider() = default;

    // The offline user id of the platform user named on the command line; empty when none is named.
    virtual std::string GetCommandLineOfflineUserID() const = 0;
    virtual std::string GetOfflineUserID() const = 0;
    // False when the platform cannot say.
    virtual bool GetPersonaName(std::string& name) const = 0;
    // The platform's NetIDType number; 0 for none.
    virtual uint32_t GetPlatform() const { return 0; }
    // The platform's settings with their defaults, unless skip is set.
    virtual void WriteDefaultSettings(CSimpleIniA* settings, bool skip) const
    {
        (void)settings;
        (void)skip;
    }

    bool IsPlatform(uint32_t mask) const { return (mask & GetPlatform()) != 0; }
};

class SteamIdentityProvider final : public IdentityProvider
{
public:
    // "OU_" and the decimal Steam id.
    std::string GetCommandLineOfflineUserID() const override;
    // Empty without a Steam user: there is no id to name the player's data by.
    std::string GetOfflineUserID() const override;
    bool GetPersonaName(std::string& name) const override;
    uint32_t GetPlatform() const override;
    // "STEAM": "master_server_port" 27017 and "authentication_port" 8767.
    void WriteDefaultSettings(CSimpleIniA* settings, bool skip) const override;
};
