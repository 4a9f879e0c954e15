// Version tags on arbitrary tag texts: the version found is a piece of the text, never longer than it, and
// holds no upper-case letter.

#include "mureonline/mod_folder_names.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string tags(reinterpret_cast<const char*>(data), size);
    std::string version;
    const bool found = zarn::ParseVersionTag(tags.c_str(), version);
    if (!found && !version.empty())
        std::abort();
    if (version.size() > tags.size())
        std::abort();
    for (char c : version)
        if (c >= 'A' && c <= 'Z')
            std::abort();
    zarn::StrictWorkshopFolderId(tags.c_str());
    zarn::ParseWorkshopFolderId(tags.c_str());
    return 0;
}
