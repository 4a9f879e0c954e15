#pragma once
// Where a machine stands with its lobby, and the join codes that name a hosted lobby.

#include <cstdint>

enum LobbyState : uint32_t
{
    LobbyState_Offline = 0,
    LobbyState_JoiningLobby = 1,
    LobbyState_InLobby = 2,
    LobbyState_LeaveLobby = 3,
};

namespace zarn
{

// Exactly five characters, each a digit or an upper-case letter; false for null.
bool IsValidJoinCode(const char* code);
// A join code as a log line shows it: whoever reads a code can join the game it names, so the line says only
// whether there is one ("none" or "<hidden>").
const char* JoinCodeForLog(const char* code);

} // namespace zarn
