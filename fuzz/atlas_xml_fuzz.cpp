// Atlas files from arbitrary text: the parser either refuses the text or every region read is in name-hash
// order and found again by its hash. The texture is deferred, so nothing outside the text is touched.

#include "game/render/atlas.h"
#include "util/string_hash.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(input), size);
    Atlas atlas("images/fuzz.xml");
    if (!atlas.LoadXMLData(text.c_str(), nullptr, true, false))
        return 0;
    uint32_t previous = 0;
    for (const AtlasRegion& region : atlas.GetRegions())
    {
        if (region.mNameHash < previous || region.mNameHash != HashString(region.mName.c_str()) ||
            atlas.FindRegion(region.mNameHash) == nullptr)
            __builtin_trap();
        previous = region.mNameHash;
    }
    atlas.ReloadRegions(text.c_str(), nullptr);
    return 0;
}
