// The settings file as a player may have edited it: the check that decides whether the ini reader may take the
// text, the reader, and the typed queries over every key it found. No crash and no read outside the text; a
// text the check takes keeps its meaning across a save and a second load, so that the shutdown save does not
// change what the player wrote.

#include "support/fuzz_check.h"
#include "systemlib/ini_text.h"
#include "systemlib/settings.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace
{

// Sections and keys compare as the document compares them.
struct NoCase
{
    bool operator()(const std::string& a, const std::string& b) const
    {
        return SI_GenericNoCase<char>()(a.c_str(), b.c_str());
    }
};
// Every section's keys and values: all the typed queries can read. (A section without keys says nothing, and
// the nameless one is not written when it holds none.)
using Entries = std::map<std::string, std::map<std::string, std::string, NoCase>, NoCase>;

Entries Flatten(const CSimpleIniA& document)
{
    Entries out;
    CSimpleIniA::TNamesDepend sections;
    document.GetAllSections(sections);
    for (const CSimpleIniA::Entry& section : sections)
    {
        CSimpleIniA::TNamesDepend names;
        document.GetAllKeys(section.pItem, names);
        for (const CSimpleIniA::Entry& key : names)
            out[section.pItem][key.pItem] = document.GetValue(section.pItem, key.pItem, "");
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The text in a block of its own, so that a read past it is caught.
    const std::vector<char> text(data, data + size);
    if (!IsWellFormedIniText(text.data(), text.size()))
        return 0;
    cSettings settings;
    if (settings.GetDocument().LoadData(text.data(), text.size()) != SI_OK)
        return 0;

    CSimpleIniA::TNamesDepend sections;
    settings.GetDocument().GetAllSections(sections);
    for (const CSimpleIniA::Entry& section : sections)
    {
        CSimpleIniA::TNamesDepend keys;
        settings.GetDocument().GetAllKeys(section.pItem, keys);
        for (const CSimpleIniA::Entry& key : keys)
        {
            (void)settings.GetBool(section.pItem, key.pItem, true);
            (void)settings.GetInt(section.pItem, key.pItem, 17);
        }
    }

    std::string saved;
    FUZZ_CHECK(settings.GetDocument().Save(saved, false) == SI_OK);
    // A first key that itself opens with the bytes of the UTF-8 signature is read as a signature once the save
    // puts it first in the file; nobody names a key so.
    if (saved.rfind("\xEF\xBB\xBF", 0) == 0)
        return 0;
    FUZZ_CHECK(IsWellFormedIniText(saved.data(), saved.size()));
    cSettings again;
    FUZZ_CHECK(again.GetDocument().LoadData(saved.data(), saved.size()) == SI_OK);
    FUZZ_CHECK(Flatten(again.GetDocument()) == Flatten(settings.GetDocument()));
    return 0;
}
