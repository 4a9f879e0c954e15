/*
 * Turns pairs of item id and title into JSON text: an array of titles, and an object mapping each
 * title to its page link.
 */
#include "systemlib/steam/top_mods_answer.h"

#include "mureonline/mod_folder_names.h"

#include <jansson.h>

#include <cstdlib>

namespace zarn
{

std::string BuildTopModsAnswer(const std::vector<std::pair<uint64_t, std::string>>& items, const std::string& site)
{
    json_t* root = json_object();
    json_t* names = json_array();
    json_t* links = json_object();
    for (const auto& [id, title] : items)
    {
        // A NUL inside cannot be a key of "modlinks" (the reader refuses it), and Steam's texts end at one.
        if (title.find('\0') != std::string::npos)
            continue;
        // Null when the title is not valid UTF-8; that item then appears in neither list.
        json_t* name = json_stringn(title.data(), title.size());
        if (name == nullptr)
            continue;
        json_array_append_new(names, name);
        const std::string link = site + "/sharedfiles/filedetails/?id=" + WorkshopIdText(id);
        // Items sharing a title give two entries in "modnames" but one key here, holding the later
        // item's link.
        json_object_setn_new(links, title.data(), title.size(), json_string(link.c_str()));
    }
    json_object_set_new(root, "modnames", names);
    json_object_set_new(root, "modlinks", links);
    std::string text;
    if (char* dumped = json_dumps(root, 0))
    {
        text = dumped;
        std::free(dumped);
    }
    // Frees both containers too, as root took over their references.
    json_decref(root);
    return text;
}

} // namespace zarn
