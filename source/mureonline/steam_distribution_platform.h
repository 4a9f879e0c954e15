#pragma once
// The Steam store: the ticket is an authentication-session ticket as upper-case hexadecimal, the user the
// signed-in Steam user as at the first successful login.

#include "mureonline/distribution_platform.h"

#include <cstdint>

class SteamDistributionPlatform final : public DistributionPlatform
{
public:
    class QSteamUser final : public User
    {
    public:
        QSteamUser(uint64_t steamID, std::string personaName) : mSteamID(steamID), mPersonaName(std::move(personaName))
        {
        }
        std::string GetName() const override { return mPersonaName; }
        uint64_t GetSteamID() const { return mSteamID; }

    private:
        uint64_t mSteamID;
        std::string mPersonaName;
    };

    SteamDistributionPlatform() = default;

    // Requests a ticket while it has none; posts the login event with success when it holds a ticket handle.
    void Login(MureOnline* client) override;
    const std::string* GetAuthTicket() const override { return mTicket.get(); }
    // Cancels the ticket, so that the next Login asks for a fresh one, and forgets the user.
    void Logout() override;
    std::string GetName() const override { return "Steam"; }
    std::string GetAccountLoginEndpoint() const override { return "/login/LoginViaSteam"; }
    std::string GetTicketKey() const override { return "SteamTicket"; }

    uint32_t GetTicketHandle() const { return mTicketHandle; }

private:
    void RequestTicket();

    std::unique_ptr<std::string> mTicket;
    uint32_t mTicketHandle = 0;
};

// Bytes as upper-case hexadecimal, two digits a byte in buffer order.
std::string HexTicketText(const unsigned char* bytes, size_t length);
