/*
 * Turns what the Steam client reports into the short strings that reports and scripts use. Two
 * fixed mappings translate Steam's language names and controller type numbers, with null for
 * anything they do not list. The remaining functions ask the client on each call, keep no state,
 * and put a fixed text in place of a missing branch or persona name.
 */
#include "zarn/steam_queries.h"

#include "platform/steam/steam_client.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace
{

struct LanguageCode
{
    const char* steamLanguage;
    const char* code;
};

constexpr LanguageCode kLanguageCodes[] = {
    {"arabic", "ar"},       {"bulgarian", "bg"}, {"schinese", "zh-CN"}, {"tchinese", "zh-Hant"}, {"czech", "cs"},
    {"danish", "da"},       {"dutch", "nl"},     {"english", "en"},     {"finnish", "fi"},       {"french", "fr"},
    {"german", "de"},       {"greek", "el"},     {"hungarian", "hu"},   {"indonesian", "id"},    {"italian", "it"},
    {"japanese", "ja"},     {"koreana", "ko"},   {"norwegian", "no"},   {"polish", "pl"},        {"portuguese", "pt"},
    {"brazilian", "pt-BR"}, {"romanian", "ro"},  {"russian", "ru"},     {"spanish", "es"},       {"latam", "es-419"},
    {"swedish", "sv"},      {"thai", "th"},      {"turkish", "tr"},     {"ukrainian", "uk"},     {"vietnamese", "vn"},
};

constexpr size_t kLanguageNameLimit = 128;
constexpr size_t kBetaNameBytes = 128;

} // namespace

namespace zarninternal
{

const char* LanguageCodeForSteamLanguage(const char* language)
{
    if (language == nullptr)
        return nullptr;
    for (const LanguageCode& entry : kLanguageCodes)
    {
        // The whole name has to match, since the comparison includes the terminator: "english"
        // finds "en", "englis" finds nothing. The result is a string literal, so callers never
        // free it.
        if (std::strncmp(language, entry.steamLanguage, kLanguageNameLimit) == 0)
            return entry.code;
    }
    return nullptr;
}

const char* ControllerFamilyForInputType(int32_t inputType)
{
    switch (inputType)
    {
    case 1:  // Steam Controller
    case 2:  // Xbox 360
    case 3:  // Xbox One
    case 6:  // Apple MFi
    case 14: // Steam Deck
        return "xbox";
    case 5:  // PS4
    case 12: // PS3
        return "ps4";
    case 8: // Switch Joy-Con pair
    case 9: // Switch Joy-Con single
        return "nxjoycon";
    case 10: // Switch Pro
        return "nxpro";
    case 13: // PS5
        return "ps5";
    default:
        return nullptr;
    }
}

} // namespace zarninternal

std::string GetSteamBetaName()
{
    // Zero-filled, so a call that writes nothing leaves an empty name, which becomes "default".
    char name[kBetaNameBytes] = {};
    steam::GetCurrentBetaName(name, sizeof(name));
    return name[0] != '\0' ? std::string(name) : std::string("default");
}

const char* GetSteamLanguageCode()
{
    return zarninternal::LanguageCodeForSteamLanguage(steam::GetUILanguage());
}

std::string GetSteamUserIdString()
{
    char text[64];
    // The low 32 bits of the 64-bit id are the account number: 0x0110000100000005 gives 5, hence
    // "5@steam".
    const uint32_t accountId = static_cast<uint32_t>(steam::GetUserSteamID() & 0xFFFFFFFFu);
    std::snprintf(text, sizeof(text), "%" PRIu32 "@steam", accountId);
    return text;
}

std::string GetSteamPersonaName()
{
    const char* persona = steam::GetPersonaName();
    return persona != nullptr ? std::string(persona) : std::string("<Unknown>");
}

std::string GetReportUserName()
{
    std::string name = GetSteamUserIdString() + ":" + GetSteamPersonaName();
    // Keeps the name from ending a quoted string early: 5@steam:A"B becomes 5@steam:A B.
    std::replace(name.begin(), name.end(), '"', ' ');
    return name;
}
