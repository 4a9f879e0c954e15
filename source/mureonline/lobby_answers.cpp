/*
 * Reads the lobby service's JSON answers into result codes and plain values. Each reader first
 * resets its outputs, then lets ParseAnswer reject unusable answers as RequestFailed, asks
 * ErrorCodeOf for an error the service reported, and only then looks at the members it needs. The
 * parsed tree is held by a JsonRef for the length of the call, and texts taken from it are
 * borrowed, so they are copied into the outputs before returning.
 */
#include "mureonline/lobby_answers.h"

#include "mureonline/json_ref.h"
#include "zarn_net/common/lobby_state.h"

#include <jansson.h>

#include <cstring>
#include <set>

namespace
{

constexpr const char* kProductName = "Quorlan";

// The answer as an object, or null: a transfer that failed, a status other than 200, text that is not JSON
// (jansson refuses bad UTF-8 too) or JSON that is not an object.
json_t* ParseAnswer(const std::string& response, bool success, int32_t status)
{
    if (!success || status != 200)
        return nullptr;
    json_error_t error;
    // A key that occurs twice in one object makes the parse fail, so no reader depends on which
    // value would win.
    json_t* root = json_loadb(response.data(), response.size(), JSON_REJECT_DUPLICATES, &error);
    // This also catches a null root from a failed parse; json_decref accepts null. On success the
    // caller owns the reference.
    if (!json_is_object(root))
    {
        json_decref(root);
        return nullptr;
    }
    return root;
}

JoinCodeResult ErrorCodeOf(json_t* root)
{
    // Yields null for a missing member and for one that is not a string, and both count as no
    // error.
    const char* code = json_string_value(json_object_get(root, "ErrorCode"));
    if (code == nullptr)
        return JoinCodeResult::Success;
    const struct
    {
        const char* text;
        JoinCodeResult result;
    } known[] = {
        {"E_MISSING_FIELD", JoinCodeResult::MissingField},
        {"E_INVALID_TOKENTYPE", JoinCodeResult::InvalidTokenType},
        {"E_INVALID_STEAMID", JoinCodeResult::InvalidSteamID},
        {"E_NOT_FOUND", JoinCodeResult::NotFound},
    };
    for (const auto& entry : known)
        if (std::strcmp(code, entry.text) == 0)
            return entry.result;
    return JoinCodeResult::Success;
}

// An integer member within i32, else the fallback; false when the member is there with another type or range.
bool ReadInt(json_t* object, const char* key, int32_t fallback, int32_t& out)
{
    json_t* value = json_object_get(object, key);
    // Set before any check, so the output has a defined value even when the function returns
    // false.
    out = fallback;
    if (value == nullptr)
        return true;
    // jansson integers are wider than the output, so 2147483648 is refused instead of wrapping. A
    // JSON null or a real such as 4.0 is refused too.
    if (!json_is_integer(value) || json_integer_value(value) < INT32_MIN || json_integer_value(value) > INT32_MAX)
        return false;
    out = int32_t(json_integer_value(value));
    return true;
}

} // namespace

JoinCodeResult ReadJoinCodeAnswer(const std::string& response, bool success, int32_t status, std::string& code)
{
    code.clear();
    JsonRef root(ParseAnswer(response, success, status));
    if (root.value == nullptr)
        return JoinCodeResult::RequestFailed;
    const JoinCodeResult result = ErrorCodeOf(root.value);
    const char* text = json_string_value(json_object_get(root.value, "Code"));
    // Success does not promise a code: the text is copied only if it passes the check, and
    // otherwise stays empty.
    if (result == JoinCodeResult::Success && zarn::IsValidJoinCode(text))
        code = text;
    return result;
}

JoinCodeResult ReadResolveAnswer(const std::string& response, bool success, int32_t status, IPEndpoint& host)
{
    host = IPEndpoint();
    JsonRef root(ParseAnswer(response, success, status));
    if (root.value == nullptr)
        return JoinCodeResult::RequestFailed;
    JoinCodeResult result = ErrorCodeOf(root.value);
    if (result != JoinCodeResult::Success)
        return result;
    json_t* identity = json_object_get(root.value, "SteamID");
    // The second key is consulted only when the first is absent; a SteamID that does not parse is
    // not rescued by it. With neither key the host keeps its default value.
    if (identity == nullptr)
        identity = json_object_get(root.value, "SteamIdentity");
    if (identity != nullptr && !IPEndpoint::FromString(json_string_value(identity), host))
        return JoinCodeResult::InvalidIdentity;
    int32_t slots = 4;
    // A missing count reads as 4, so it does not make the lobby full; only an explicit 0 does.
    if (!ReadInt(root.value, "PlayerSlotsRemaining", 4, slots))
    {
        host = IPEndpoint();
        return JoinCodeResult::RequestFailed;
    }
    if (slots == 0)
    {
        // The identity was already parsed into host, so it is reset to keep a full lobby from
        // leaving an endpoint behind.
        host = IPEndpoint();
        return JoinCodeResult::LobbyFull;
    }
    return JoinCodeResult::Success;
}

JoinCodeResult ReadGroupGamesAnswer(const std::string& response, bool success, int32_t status, std::string& region,
                                    std::vector<GroupGame>& games)
{
    region = "??";
    games.clear();
    JsonRef root(ParseAnswer(response, success, status));
    if (root.value == nullptr)
        return JoinCodeResult::RequestFailed;
    const JoinCodeResult result = ErrorCodeOf(root.value);
    if (result != JoinCodeResult::Success)
        return result;
    json_t* lobbies = json_object_get(root.value, "Lobbies");
    // A list over the limit is refused as a whole rather than shortened, which bounds the work of
    // the loop below.
    if (!json_is_array(lobbies) || json_array_size(lobbies) > LobbyService::kMaxListedLobbies)
        return JoinCodeResult::RequestFailed;
    if (const char* playerRegion = json_string_value(json_object_get(root.value, "PlayerRegion")))
        region = playerRegion;
    std::set<IPEndpoint> seen;
    size_t index;
    json_t* lobby;
    json_array_foreach(lobbies, index, lobby)
    {
        const char* game = json_string_value(json_object_get(lobby, "Game"));
        if (game == nullptr || std::strcmp(game, kProductName) != 0)
            continue;
        GroupGame entry;
        // The result is not checked, so an unreadable PlatformID does not drop the entry, whereas
        // an unreadable SteamIdentity does.
        IPEndpoint::FromString(json_string_value(json_object_get(lobby, "PlatformID")), entry.platformId);
        const char* name = json_string_value(json_object_get(lobby, "LobbyName"));
        const char* lobbyRegion = json_string_value(json_object_get(lobby, "Region"));
        entry.lobbyName = name != nullptr ? name : "";
        entry.region = lobbyRegion != nullptr ? lobbyRegion : "??";
        // Entries with members of the wrong kind are left out, not guessed at.
        if (!ReadInt(lobby, "PlayerSlotsRemaining", 0, entry.playerSlotsRemaining) ||
            !ReadInt(lobby, "Progression", 0, entry.progression) ||
            !IPEndpoint::FromString(json_string_value(json_object_get(lobby, "SteamIdentity")), entry.hostIdentity) ||
            !seen.insert(entry.hostIdentity).second)
            continue;
        size_t at;
        json_t* group;
        // A missing or non-array member has size 0 to jansson, so the entry simply gets no groups.
        json_array_foreach(json_object_get(lobby, "SteamGroupIDs"), at, group)
        {
            const char* id = json_string_value(group);
            // The length test keeps id + 8 inside the string: "12345678ab" is stored as "ab", and
            // exactly eight characters give an empty string. Ids past the limit are ignored while
            // the entry stays.
            if (id != nullptr && std::strlen(id) >= 8 && entry.steamGroupIds.size() < LobbyService::kMaxGroupIds)
                entry.steamGroupIds.emplace_back(id + 8);
        }
        games.push_back(std::move(entry));
    }
    return JoinCodeResult::Success;
}

// Only the outcome matters here, so no member besides ErrorCode is read.
JoinCodeResult ReadKeepAliveAnswer(const std::string& response, bool success, int32_t status)
{
    JsonRef root(ParseAnswer(response, success, status));
    return root.value != nullptr ? ErrorCodeOf(root.value) : JoinCodeResult::RequestFailed;
}
