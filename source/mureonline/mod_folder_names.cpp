/*
 * Converts between workshop ids and mod folder names, and reads what a workshop item's tags say.
 * The strict parser accepts only names that WorkshopFolderName would build from the id, while the
 * lenient one reads a number after nine characters of whatever kind.
 */
#include "mureonline/mod_folder_names.h"

#include "util/parse_number.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace zarn
{

namespace
{

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

} // namespace

bool IsWorkshopModName(const char* name)
{
    // strncmp stops at the terminator, so a shorter name is not read past its end.
    return name != nullptr && std::strncmp(name, kWorkshopFolderPrefix, kWorkshopFolderPrefixLength) == 0;
}

std::string WorkshopFolderName(uint64_t id)
{
    char name[260];
    std::snprintf(name, sizeof(name), "workshop-%" PRIu64, id);
    return name;
}

std::string WorkshopIdText(uint64_t id)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%" PRIu64, id);
    return text;
}

uint64_t ParseWorkshopFolderId(const char* name)
{
    // The length test keeps the offset below inside the string; a name of exactly nine characters
    // leaves an empty text to parse.
    if (name == nullptr || std::strlen(name) < kWorkshopFolderPrefixLength)
        return 0;
    return ParseUInt64OrZero(name + kWorkshopFolderPrefixLength);
}

uint64_t StrictWorkshopFolderId(const char* name)
{
    if (!IsWorkshopModName(name))
        return 0;
    const char* digits = name + kWorkshopFolderPrefixLength;
    uint64_t id = 0;
    size_t count = 0;
    for (; digits[count] != '\0'; ++count)
    {
        const char c = digits[count];
        if (c < '0' || c > '9')
            return 0;
        const uint64_t digit = uint64_t(c - '0');
        // Tested before the step, which would otherwise wrap: from 1844674407370955161 a digit 5
        // gives UINT64_MAX and is accepted, while a digit 6 returns 0.
        if (id > (UINT64_MAX - digit) / 10)
            return 0;
        id = id * 10 + digit;
    }
    // Leading zeros would name another folder than the one rebuilt from the id.
    if (count == 0 || digits[0] == '0')
        return 0;
    return id;
}

std::string WorkshopModFolderPath(uint64_t id)
{
    return std::string(kModsFolder) + "/" + WorkshopFolderName(id);
}

bool IsClientOnlyMod(const char* tags)
{
    return tags != nullptr && std::strstr(tags, "client_only_mod") != nullptr;
}

// Tags "map,version: 1.2B ,x" give "1.2b". A "version:" with nothing after it still returns true,
// with an empty text.
bool ParseVersionTag(const char* tags, std::string& version)
{
    version.clear();
    const char* found = tags != nullptr ? std::strstr(tags, "version:") : nullptr;
    if (found == nullptr)
        return false;
    const char* start = found + std::strlen("version:");
    const char* end = std::strchr(start, ',');
    std::string text = end != nullptr ? std::string(start, end) : std::string(start);
    size_t last = text.size();
    while (last > 0 && IsBlank(text[last - 1]))
        --last;
    size_t first = 0;
    while (first < last && IsBlank(text[first]))
        ++first;
    // A text of blanks only stays as it is.
    if (last > 0)
        text = text.substr(first, last - first);
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    version = text;
    return true;
}

} // namespace zarn
