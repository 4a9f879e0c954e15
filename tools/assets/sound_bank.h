#pragma once
// Sound banks from their descriptions: a bank description (the sound layer's own text form) is checked the
// way the sound layer will read it, and its strings bank, which names every event, bus, VCA and snapshot path
// of the bank, is made from it. The sounds its events name are made from their recipes (sound_recipe.h) as Ogg
// Vorbis files.

#include <string>
#include <vector>

namespace zarnassets
{

// False with a reason ("line N: ..." where a line is at fault) for a description the sound layer refuses.
bool CheckSoundBank(const std::string& description, std::string& error);

// The strings bank of a description that CheckSoundBank accepts.
std::string WriteStringsBank(const std::string& description);

// False with a reason when an event of the description names a sound that is not among `sounds` (names
// relative to the bank's folder, as the events give them).
bool CheckBankSounds(const std::string& description, const std::vector<std::string>& sounds, std::string& error);

// The Ogg Vorbis file a sound recipe makes; false with the reason when the recipe is refused.
bool MakeSoundFile(const std::string& recipe, std::string& ogg, std::string& error);

} // namespace zarnassets
