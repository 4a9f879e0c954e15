// The top-mods answer from arbitrary titles (split at line ends): whatever the authors wrote, the answer is
// one JSON object that parses back, with a link for every title it names.

#include "systemlib/steam/top_mods_answer.h"

#include <jansson.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::pair<uint64_t, std::string>> items;
    const std::string text(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    for (uint64_t id = 1; start <= text.size() && items.size() < 64; ++id)
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        items.emplace_back(id * 7919, text.substr(start, end - start));
        start = end + 1;
    }
    const std::string answer = zarn::BuildTopModsAnswer(items, "https://steamcommunity.com");
    json_error_t error;
    // Titles may hold NUL characters here (Steam's own texts end at one); JSON carries them as \u0000.
    json_t* root = json_loadb(answer.data(), answer.size(), JSON_ALLOW_NUL, &error);
    json_t* names = json_object_get(root, "modnames");
    json_t* links = json_object_get(root, "modlinks");
    if (!json_is_array(names) || !json_is_object(links) || json_array_size(names) > items.size())
        std::abort();
    size_t index;
    json_t* name;
    json_array_foreach(names, index, name)
    {
        if (!json_is_string(name) ||
            json_object_getn(links, json_string_value(name), json_string_length(name)) == nullptr)
            std::abort();
    }
    json_decref(root);
    return 0;
}
