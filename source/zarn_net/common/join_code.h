#pragma once
// Join codes: the five characters a player types to reach a hosted lobby.

namespace zarn
{

// Exactly five characters, each a digit or an upper-case letter.
bool IsValidJoinCode(const char* code);

} // namespace zarn
