// The settings file as a player may have edited it: the check that decides whether the ini reader may take the
// text, the reader, and the typed queries over every key it found. No crash and no read outside the text; a
// text the check takes keeps its meaning across a save and a second load, so that the shutdown save does not
// change what the player wrote.

#include "support/fuzz_check.h"
#include "systemlib/ini_text.h"
#include "systemlib/settings.h"

#include <cstdint>
#include <string>
#include <vector>

namespace
{

using Entries = std::vector<std::string>;

// Every section, key and value of the document, in the document's order.
Entries Flatten(const CSimpleIniA& document)
{
    Entries out;
    CSimpleIniA::TNamesDepend sections;
    document.GetAllSections(sections);
    sections.sort(CSimpleIniA::Entry::LoadOrder());
    for (const CSimpleIniA::Entry& section : sections)
    {
        out.push_back(std::string("[") + section.pItem);
        CSimpleIniA::TNamesDepend keys;
        document.GetAllKeys(section.pItem, keys);
        keys.sort(CSimpleIniA::Entry::LoadOrder());
        for (const CSimpleIniA::Entry& key : keys)
            out.push_back(std::string(key.pItem) + "=" + document.GetValue(section.pItem, key.pItem, ""));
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
    FUZZ_CHECK(IsWellFormedIniText(saved.data(), saved.size()));
    cSettings again;
    FUZZ_CHECK(again.GetDocument().LoadData(saved.data(), saved.size()) == SI_OK);
    FUZZ_CHECK(Flatten(again.GetDocument()) == Flatten(settings.GetDocument()));
    return 0;
}
