/*
 * Logs in through Steam's session ticket. Login fetches a ticket if no handle is held, records the
 * user once, and reports the outcome as an event; Logout undoes both, so a later Login starts
 * over.
 */
#include "mureonline/steam_distribution_platform.h"

#include "mureonline/online_events.h"
#include "platform/steam/steam_client.h"

#include <vector>

namespace
{

constexpr int32_t kTicketBufferBytes = 2048;

} // namespace

std::string HexTicketText(const unsigned char* bytes, size_t length)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(length * 2);
    for (size_t i = 0; i < length; ++i)
    {
        // High half first: the byte 0xAF gives 'A' (10), then 'F' (15).
        text.push_back(kDigits[bytes[i] >> 4]);
        text.push_back(kDigits[bytes[i] & 15]);
    }
    return text;
}

void SteamDistributionPlatform::RequestTicket()
{
    std::vector<unsigned char> buffer(kTicketBufferBytes);
    uint32_t length = 0;
    mTicketHandle = steam::GetAuthSessionTicket(buffer.data(), kTicketBufferBytes, &length);
    if (mTicketHandle != 0 && length != 0 && length <= buffer.size())
        mTicket = std::make_unique<std::string>(HexTicketText(buffer.data(), length));
}

void SteamDistributionPlatform::Login(MureOnline* client)
{
    if (mTicketHandle == 0)
        RequestTicket();
    if (mTicketHandle != 0 && mUser == nullptr)
    {
        const char* persona = steam::GetPersonaName();
        // A null name is replaced, since std::string must not be built from a null pointer.
        mUser = std::make_unique<QSteamUser>(steam::GetUserSteamID(), persona != nullptr ? persona : "");
    }
    if (client != nullptr)
        client->PostEvent(new MureOnline::Event_PlatformLogin(mTicketHandle != 0, this));
}

void SteamDistributionPlatform::Logout()
{
    if (mTicketHandle != 0)
    {
        steam::CancelAuthTicket(mTicketHandle);
        mTicketHandle = 0;
        // Pointers handed out earlier by GetAuthTicket dangle from here on.
        mTicket.reset();
    }
    mUser.reset();
}
