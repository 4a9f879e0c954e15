// bankc <description> <out.bank> <out.strings.bank> [<recipe.sound> <out.ogg>]...: a sound bank and its strings
// bank from the bank's description, and the sounds its events name from their recipes, refused at build time
// when the sound layer would refuse them at run time. Each sound's name is its path relative to the bank's
// folder.

#include "assets/image.h"
#include "assets/sound_bank.h"
#include "assets/tool_main.h"

#include <filesystem>
#include <vector>

int main(int argc, char** argv)
{
    using namespace zarnassets;
    if (argc < 4 || argc % 2 != 0)
        return ToolFailure("bankc",
                           "usage: bankc <description> <out.bank> <out.strings.bank> [<recipe.sound> <out.ogg>]...");
    std::string text;
    std::string error;
    if (!ReadWholeFile(argv[1], text, error))
        return ToolFailure("bankc", error);
    if (!CheckSoundBank(text, error))
        return ToolFailure("bankc", std::string(argv[1]) + ": " + error);
    const std::filesystem::path folder = std::filesystem::path(argv[2]).parent_path();
    std::vector<std::string> sounds;
    for (int i = 4; i + 1 < argc; i += 2)
    {
        std::string recipe;
        std::string ogg;
        if (!ReadWholeFile(argv[i], recipe, error))
            return ToolFailure("bankc", error);
        if (!MakeSoundFile(recipe, ogg, error))
            return ToolFailure("bankc", std::string(argv[i]) + ": " + error);
        if (!WriteWholeFile(argv[i + 1], ogg, error))
            return ToolFailure("bankc", error);
        sounds.push_back(std::filesystem::path(argv[i + 1]).lexically_relative(folder).generic_string());
    }
    if (!CheckBankSounds(text, sounds, error))
        return ToolFailure("bankc", std::string(argv[1]) + ": " + error);
    if (!WriteWholeFile(argv[2], text, error) || !WriteWholeFile(argv[3], WriteStringsBank(text), error))
        return ToolFailure("bankc", error);
    return 0;
}
