/*
 * Answers who the player is from the Steam client or from the platform id on the command line.
 * Both ways build the offline id through one helper, so the same account gets the same text.
 */
#include "gameservicelib/identity_provider.h"

#include "platform/steam/steam_client.h"
#include "zarn/command_line_options.h"
#include "zarn/net_id.h"

#include <cinttypes>
#include <cstdio>

namespace
{

std::string OfflineUserIDOf(uint64_t steamId)
{
    // The longest id has 20 digits and takes 24 bytes with prefix and terminator; 42 becomes
    // "OU_42".
    char text[32];
    std::snprintf(text, sizeof(text), "OU_%" PRIu64, steamId);
    return text;
}

} // namespace

std::string SteamIdentityProvider::GetCommandLineOfflineUserID() const
{
    const NetID& id = gCommandLineOptions.mPlatformUserID;
    // An id of another platform is treated as none.
    return id.mType == NetIDType_Steam ? OfflineUserIDOf(id.mSteamID) : std::string();
}

std::string SteamIdentityProvider::GetOfflineUserID() const
{
    const uint64_t user = steam::GetUserSteamID();
    return user != 0 ? OfflineUserIDOf(user) : std::string();
}

bool SteamIdentityProvider::GetPersonaName(std::string& name) const
{
    const char* persona = steam::GetPersonaName();
    // On failure the caller's string keeps its old content.
    if (persona == nullptr)
        return false;
    name = persona;
    return true;
}

uint32_t SteamIdentityProvider::GetPlatform() const
{
    return NetIDType_Steam;
}

void SteamIdentityProvider::WriteDefaultSettings(CSimpleIniA* settings, bool skip) const
{
    if (skip || settings == nullptr)
        return;
    settings->SetValue("STEAM", "master_server_port", "27017");
    settings->SetValue("STEAM", "authentication_port", "8767");
}
