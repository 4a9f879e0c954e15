// bankc <description> <out.bank> <out.strings.bank>: a sound bank and its strings bank from the bank's
// description, refused at build time when the sound layer would refuse it at run time.

#include "assets/image.h"
#include "assets/sound_bank.h"
#include "assets/tool_main.h"

int main(int argc, char** argv)
{
    using namespace zarnassets;
    if (argc != 4)
        return ToolFailure("bankc", "usage: bankc <description> <out.bank> <out.strings.bank>");
    std::string text;
    std::string error;
    if (!ReadWholeFile(argv[1], text, error))
        return ToolFailure("bankc", error);
    if (!CheckSoundBank(text, error))
        return ToolFailure("bankc", std::string(argv[1]) + ": " + error);
    if (!WriteWholeFile(argv[2], text, error) || !WriteWholeFile(argv[3], WriteStringsBank(text), error))
        return ToolFailure("bankc", error);
    return 0;
}
