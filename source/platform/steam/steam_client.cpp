#include "platform/steam/steam_client.h"

#include "platform/steam/broker_link.h"
#include "platform/steam/hex_digit.h"
#include "platform/steam/standalone_state.h"
#include "platform/steam/steam_callbacks.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

constexpr uint64_t kDefaultUserId = 76561197960287930ull;

using steam::internal::Client;
using steam::internal::HexDigit;
using steam::internal::StandaloneClient;

std::string EnvironmentText(const char* name, const char* fallback)
{
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string(fallback);
}

bool EnvironmentFlag(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && std::strcmp(value, "1") == 0;
}

// A value that is no number, or one out of range, counts as unset so that a typo does not sign in a
// different user.
uint64_t EnvironmentNumber(const char* name, uint64_t fallback, uint64_t maximum)
{
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] < '0' || value[0] > '9')
        return fallback;
    char* end = nullptr;
    errno = 0;
    const unsigned long long number = std::strtoull(value, &end, 10);
    if (errno != 0 || *end != '\0' || number > maximum)
        return fallback;
    return number;
}

// The ticket bytes of the environment; none when the text is empty or not whole bytes of hexadecimal.
void ReadTicket(StandaloneClient& client)
{
    const char* value = std::getenv("ZARN_STEAM_AUTH_TICKET");
    client.ticket.clear();
    if (value == nullptr)
    {
        for (int i = 0; i < 8; ++i)
            client.ticket.push_back(static_cast<uint8_t>(client.userId >> (8 * i)));
        client.hasTicket = true;
        return;
    }
    const size_t length = std::strlen(value);
    client.hasTicket = length > 0 && length % 2 == 0;
    for (size_t i = 0; client.hasTicket && i < length; i += 2)
    {
        const int high = HexDigit(value[i]);
        const int low = HexDigit(value[i + 1]);
        client.hasTicket = high >= 0 && low >= 0;
        client.ticket.push_back(static_cast<uint8_t>(high * 16 + low));
    }
    if (!client.hasTicket)
        client.ticket.clear();
}

// The link to the broker, signed in; false when there is no broker to reach (quiet when asked to be).
bool OpenNetworkLink(const StandaloneClient& client, std::chrono::milliseconds bound, bool quiet)
{
    const std::string address = EnvironmentText("ZARN_STEAM_BROKER", "");
    if (address.empty() || client.userId == 0)
        return false;
    std::string error;
    std::shared_ptr<steam::internal::BrokerLink> link =
        steam::internal::BrokerLink::Open(address, client.userId, client.persona, error, bound);
    if (link == nullptr)
    {
        if (!quiet)
            std::fprintf(stderr, "steam stand-in: %s; no other users\n", error.c_str());
        return false;
    }
    const auto injected = client.results.find("SendMessageToUser");
    if (injected != client.results.end())
        link->SetSendResult(injected->second);
    // The friends of the fixture see this user's game, and it theirs, where they name it as their friend too.
    std::vector<uint64_t> friends;
    for (const steam::internal::FriendEntry& entry : client.friends)
        if (entry.relationship == steam::k_EFriendRelationshipFriend ||
            entry.relationship == steam::k_EFriendRelationshipIgnoredFriend)
            friends.push_back(entry.id);
    link->SharePlaying(client.appId, friends);
    steam::internal::SetNetworkLink(std::move(link));
    return true;
}

// A Steam client that lost its servers signs in again once they answer: a link that lost its broker is opened
// anew now and then, briefly, on the main thread. The lobbies of the lost broker are gone with it: each is
// reported as left, so that whoever was in one finds it empty.
constexpr std::chrono::milliseconds kLinkReopenInterval{2000};
constexpr std::chrono::milliseconds kLinkReopenBound{200};

void ReopenLostLink(StandaloneClient& client)
{
    const std::shared_ptr<steam::internal::BrokerLink> lost = steam::internal::NetworkLink();
    if (lost == nullptr || lost->IsConnected())
        return;
    const auto now = std::chrono::steady_clock::now();
    if (now < client.nextLinkReopen)
        return;
    client.nextLinkReopen = now + kLinkReopenInterval;
    if (!OpenNetworkLink(client, kLinkReopenBound, true))
        return;
    std::fprintf(stderr, "steam stand-in: signed in to the broker again\n");
    for (const uint64_t lobby : lost->Lobbies())
        steam::PostCallbackRecord(
            steam::LobbyChatUpdate_t{lobby, client.userId, client.userId, steam::k_EChatMemberStateChangeLeft});
}

} // namespace

namespace steam
{

bool Init()
{
    StandaloneClient& client = Client();
    if (client.running)
        return true;
    if (EnvironmentFlag("ZARN_STEAM_INIT_FAIL"))
        return false;
    std::lock_guard<std::recursive_mutex> lock(internal::SharedLock());
    const uint32_t generation = client.generation + 1;
    client = StandaloneClient{};
    client.generation = generation;
    client.appId = static_cast<uint32_t>(EnvironmentNumber("ZARN_STEAM_APP_ID", STEAM_APP_ID, UINT32_MAX));
    client.userId = EnvironmentNumber("ZARN_STEAM_USER_ID", kDefaultUserId, UINT64_MAX);
    client.persona = EnvironmentText("ZARN_STEAM_PERSONA", "Player");
    client.language = EnvironmentText("ZARN_STEAM_LANGUAGE", "english");
    client.beta = EnvironmentText("ZARN_STEAM_BETA", "");
    client.bigPicture = EnvironmentFlag("ZARN_STEAM_BIG_PICTURE");
    client.steamDeck = EnvironmentFlag("ZARN_STEAM_DECK");
    client.journalPath = EnvironmentText("ZARN_STEAM_JOURNAL", "");
    const std::string fixture = EnvironmentText("ZARN_STEAM_FIXTURE", "");
    if (!fixture.empty())
        internal::LoadFixture(fixture.c_str(), client);
    ReadTicket(client);
    client.running = true;
    OpenNetworkLink(client, std::chrono::milliseconds(3000), false);
    internal::NetworkingServed().store(true);
    return true;
}

uint32_t GetAuthSessionTicket(void* buffer, int32_t size, uint32_t* length)
{
    StandaloneClient& client = Client();
    if (length != nullptr)
        *length = 0;
    if (!client.running || !client.hasTicket || buffer == nullptr || size < 0 ||
        client.ticket.size() > static_cast<size_t>(size))
        return 0;
    std::memcpy(buffer, client.ticket.data(), client.ticket.size());
    if (length != nullptr)
        *length = static_cast<uint32_t>(client.ticket.size());
    const uint32_t handle = ++client.lastTicketHandle;
    client.activeTickets.insert(handle);
    return handle;
}

void CancelAuthTicket(uint32_t handle)
{
    Client().activeTickets.erase(handle);
}

int32_t GetActiveAuthTicketCount()
{
    return static_cast<int32_t>(Client().activeTickets.size());
}

void Shutdown()
{
    StandaloneClient& client = Client();
    if (!client.running)
        return;
    internal::NetworkingServed().store(false);
    internal::SetNetworkLink(nullptr);
    ResetCallbackPump();
    std::lock_guard<std::recursive_mutex> lock(internal::SharedLock());
    const uint32_t generation = client.generation + 1;
    // The journal stays readable after shutdown: tests look at what the game did on its way out.
    std::vector<std::string> journal = std::move(client.journal);
    client = StandaloneClient{};
    client.generation = generation;
    client.journal = std::move(journal);
}

bool IsRunning()
{
    return Client().running;
}

void RunCallbacks()
{
    StandaloneClient& client = Client();
    if (!client.running)
        return;
    std::vector<std::pair<int, std::string>> warnings = std::move(client.pendingWarnings);
    client.pendingWarnings.clear();
    for (const auto& [severity, message] : warnings)
        if (client.warningHook != nullptr)
            client.warningHook(severity, message.c_str());
    internal::PostLinkCallbacks();
    ReopenLostLink(client);
    RunCallbackPump();
}

uint32_t GetAppID()
{
    return Client().running ? Client().appId : 0;
}

uint64_t GetUserSteamID()
{
    return Client().running ? Client().userId : 0;
}

const char* GetPersonaName()
{
    return Client().running ? Client().persona.c_str() : nullptr;
}

const char* GetUILanguage()
{
    return Client().running ? Client().language.c_str() : nullptr;
}

bool GetCurrentBetaName(char* name, size_t size)
{
    if (name == nullptr || size == 0)
        return false;
    name[0] = '\0';
    const StandaloneClient& client = Client();
    if (!client.running || client.beta.empty())
        return false;
    const size_t length = std::min(client.beta.size(), size - 1);
    std::memcpy(name, client.beta.data(), length);
    name[length] = '\0';
    return true;
}

bool IsBigPictureMode()
{
    return Client().running && Client().bigPicture;
}

bool IsSteamRunningOnSteamDeck()
{
    return Client().running && Client().steamDeck;
}

int32_t GetInputTypeForHandle(uint64_t /*handle*/)
{
    return 0;
}

bool StoreStats()
{
    ISteamUserStats* stats = SteamUserStats();
    return stats != nullptr && stats->StoreStats();
}

bool SetStat(const char* name, float value)
{
    ISteamUserStats* stats = SteamUserStats();
    return stats != nullptr && stats->SetStat(name, value);
}

bool GetStat(const char* name, float* value)
{
    ISteamUserStats* stats = SteamUserStats();
    return stats != nullptr && stats->GetStat(name, value);
}

} // namespace steam
