#pragma once
// The parts of a 64-bit Steam ID: the account number (bits 0-31), the instance (bits 32-51), the account
// type (bits 52-55) and the universe (bits 56-63), and which combinations name something. Any thread.

#include <cstdint>

namespace steam
{

enum EAccountType : uint32_t
{
    k_EAccountTypeInvalid = 0,
    k_EAccountTypeIndividual = 1,
    k_EAccountTypeGameServer = 3,
    k_EAccountTypeClan = 7,
    k_EAccountTypeChat = 8,
    k_EAccountTypeConsoleUser = 9,
    k_EAccountTypeMax = 11,
};

enum EUniverse : uint32_t
{
    k_EUniverseInvalid = 0,
    k_EUniversePublic = 1,
    k_EUniverseMax = 5,
};

// The instance flag of a chat account that is a matchmaking lobby.
constexpr uint32_t kLobbyInstanceFlag = 0x40000;
constexpr uint32_t kDesktopInstance = 1;

constexpr uint32_t AccountNumberOf(uint64_t id)
{
    return uint32_t(id);
}
constexpr uint32_t InstanceOf(uint64_t id)
{
    return uint32_t(id >> 32) & 0xFFFFF;
}
constexpr uint32_t AccountTypeOf(uint64_t id)
{
    return uint32_t(id >> 52) & 0xF;
}
constexpr uint32_t UniverseOf(uint64_t id)
{
    return uint32_t(id >> 56);
}
constexpr uint64_t MakeSteamID(uint32_t account, uint32_t instance, uint32_t type, uint32_t universe)
{
    return uint64_t(universe) << 56 | uint64_t(type & 0xF) << 52 | uint64_t(instance & 0xFFFFF) << 32 | account;
}
// The public universe's lobby of the account number.
constexpr uint64_t MakeLobbyID(uint32_t account)
{
    return MakeSteamID(account, kLobbyInstanceFlag, k_EAccountTypeChat, k_EUniversePublic);
}

// Whether the ID names an account at all: a known type in a known universe, with an account number where the
// type needs one (individuals also an instance of at most 4, clans none).
bool IsValidSteamID(uint64_t id);
// A chat account of universe 1 to 4 with the lobby flag.
bool IsLobbySteamID(uint64_t id);

} // namespace steam
