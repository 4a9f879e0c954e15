#pragma once
// Sound banks from their descriptions: a bank description (the sound layer's own text form) is checked the
// way the sound layer will read it, and its strings bank, which names every event, bus, VCA and snapshot path
// of the bank, is made from it.

#include <string>

namespace zarnassets
{

// False with a reason ("line N: ..." where a line is at fault) for a description the sound layer refuses.
bool CheckSoundBank(const std::string& description, std::string& error);

// The strings bank of a description that CheckSoundBank accepts.
std::string WriteStringsBank(const std::string& description);

} // namespace zarnassets
