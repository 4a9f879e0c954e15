// Platform identities parsed from arbitrary texts: no crash, no read past the given length, the text always
// terminated, and a parse either succeeds with a text form that parses back to the same identity or leaves
// the identity exactly as it was.

#include "zarn/net_id.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly the input's bytes, so that a read past the length is caught.
    std::vector<char> text(data, data + size);
    NetID id;
    const char before[] = "P:before";
    if (!id.FromString(before, sizeof(before) - 1))
        std::abort();
    const NetID previous = id;
    const bool parsed = id.FromString(text.data(), text.size());
    if (std::memchr(id.mText, 0, sizeof(id.mText)) == nullptr)
        std::abort();
    if (!parsed)
    {
        if (id.mType != previous.mType || std::memcmp(id.mText, previous.mText, sizeof(id.mText)) != 0 ||
            id.mSteamID != previous.mSteamID)
            std::abort();
        return 0;
    }
    const std::string form = id.ToString();
    NetID again;
    if (!again.FromString(form.data(), form.size()) || again.mType != id.mType ||
        std::strcmp(again.mText, id.mText) != 0)
        std::abort();
    return 0;
}
