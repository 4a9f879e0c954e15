/*
 * Runs bank descriptions through the sound layer's own parser, and takes the strings bank and the
 * sounds to look for from what it parsed. CheckSoundBank has to accept a description before
 * WriteStringsBank or CheckBankSounds reads it, since those two ignore the parser's result.
 * MakeSoundFile stands apart: it takes a recipe's text through parsing, synthesis and encoding to
 * the bytes of an Ogg Vorbis file.
 */
#include "assets/sound_bank.h"

#include "assets/sound_recipe.h"
#include "assets/vorbis_writer.h"
#include "platform/fmod/bank_description.h"

#include <algorithm>
#include <sstream>

namespace zarnassets
{

bool CheckSoundBank(const std::string& description, std::string& error)
{
    fmodlayer::BankDescription bank;
    if (fmodlayer::ParseBankDescription(description, bank) == FMOD_OK)
        return true;
    if (description.size() > fmodlayer::kMaxBankFileSize)
    {
        error = "the description is larger than a bank may be";
        return false;
    }
    // The layer refuses a bank whole; the first line it refuses on its own, after the header, is the culprit.
    std::istringstream lines(description);
    std::string line;
    size_t number = 0;
    bool header = true;
    while (std::getline(lines, line))
    {
        ++number;
        // Until a header has passed, the line is tried bare. Each later line gets a header of its
        // own, so that no other entry can cause its refusal.
        const std::string probe = header ? line : "bank 1\n" + line;
        const bool blank = line.find_first_not_of(" \t\r") == std::string::npos;
        const bool comment = !blank && line[line.find_first_not_of(" \t\r")] == '#';
        if (blank || comment)
            continue;
        if (fmodlayer::ParseBankDescription(probe, bank) != FMOD_OK)
        {
            error = "line " + std::to_string(number) +
                    (header ? ": the first entry must be \"bank 1\"" : ": refused: ") + (header ? "" : line);
            return false;
        }
        header = false;
    }
    // Reached with a header when each line passes alone but the whole does not, so no single line
    // can be named.
    error = header ? "the description has no \"bank 1\" line" : "refused by the sound layer";
    return false;
}

std::string WriteStringsBank(const std::string& description)
{
    fmodlayer::BankDescription bank;
    fmodlayer::ParseBankDescription(description, bank);
    std::string out = "# The path strings of the bank beside this one, made from its description.\nbank 1\n";
    for (const std::vector<std::string>* paths : {&bank.buses, &bank.vcas, &bank.snapshots})
        for (const std::string& path : *paths)
            out += "string " + path + "\n";
    for (const fmodlayer::EventDescriptionData& event : bank.events)
        out += "string " + event.path + "\n";
    return out;
}

bool CheckBankSounds(const std::string& description, const std::vector<std::string>& sounds, std::string& error)
{
    fmodlayer::BankDescription bank;
    fmodlayer::ParseBankDescription(description, bank);
    // An event without a sound passes. Names are compared as text, so "a/b.ogg" and "./a/b.ogg"
    // count as different sounds.
    for (const fmodlayer::EventDescriptionData& event : bank.events)
        if (!event.sound.empty() && std::find(sounds.begin(), sounds.end(), event.sound) == sounds.end())
        {
            error = event.path + " names the sound " + event.sound + ", which no recipe makes";
            return false;
        }
    return true;
}

bool MakeSoundFile(const std::string& text, std::string& ogg, std::string& error)
{
    SoundRecipe recipe;
    // The first step that fails ends the chain, so error keeps its reason and no later step sees
    // unfinished data.
    std::vector<float> samples;
    // Quality 0.4 keeps the sample sounds small and their noise unspoilt.
    return ParseSoundRecipe(text, recipe, error) && SynthesiseSound(recipe, samples, error) &&
           EncodeVorbis(samples, recipe.channels, recipe.rate, 0.4f, ogg, error);
}

} // namespace zarnassets
