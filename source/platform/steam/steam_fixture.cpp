// Reads the standalone client's world from the JSON fixture named by ZARN_STEAM_FIXTURE. Values of the wrong
// type are skipped; texts are kept as they are and cut where the client's records hold less.

#include "platform/steam/standalone_state.h"

#include <jansson.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>

namespace
{

uint64_t Number(json_t* object, const char* key, uint64_t fallback = 0)
{
    json_t* value = json_object_get(object, key);
    return json_is_integer(value) && json_integer_value(value) >= 0 ? uint64_t(json_integer_value(value)) : fallback;
}

int32_t SignedNumber(json_t* object, const char* key)
{
    json_t* value = json_object_get(object, key);
    if (!json_is_integer(value))
        return 0;
    const json_int_t number = json_integer_value(value);
    return number < INT32_MIN || number > INT32_MAX ? 0 : int32_t(number);
}

std::string Text(json_t* object, const char* key)
{
    const char* value = json_string_value(json_object_get(object, key));
    return value != nullptr ? value : "";
}

bool Flag(json_t* object, const char* key)
{
    return json_is_true(json_object_get(object, key));
}

// A fixture names files of test size; anything larger is refused rather than read.
constexpr std::streamoff kMaxArchiveBytes = 256 << 20;

bool ReadArchive(const std::string& path, std::vector<uint8_t>& out)
{
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file || file.tellg() > kMaxArchiveBytes)
        return false;
    const std::streamoff size = file.tellg();
    out.resize(size_t(size));
    file.seekg(0);
    return bool(file.read(reinterpret_cast<char*>(out.data()), size));
}

void Names(json_t* root, const char* key, std::set<std::string>& names)
{
    json_t* list = json_object_get(root, key);
    size_t index;
    json_t* value;
    json_array_foreach(list, index, value)
    {
        if (const char* name = json_string_value(value))
            names.insert(name);
    }
}

} // namespace

namespace steam::internal
{

bool LoadFixture(const char* path, StandaloneClient& client)
{
    json_error_t error;
    json_t* root = json_load_file(path, 0, &error);
    if (!json_is_object(root))
    {
        if (root != nullptr)
            std::fprintf(stderr, "steam stand-in: fixture '%s' is not a JSON object\n", path);
        else
            std::fprintf(stderr, "steam stand-in: fixture '%s' unreadable: %s (line %d)\n", path, error.text,
                         error.line);
        json_decref(root);
        return false;
    }
    // A delay beyond a few seconds of frames would only stall a test.
    client.callDelay = uint32_t(std::min<uint64_t>(Number(root, "call_delay"), 600));
    client.legalAgreement = Flag(root, "legal_agreement");
    client.loggedOff = Flag(root, "logged_off");
    client.enumerationPageSize =
        int32_t(std::min<uint64_t>(Number(root, "enumeration_page_size", kEnumeratedFilesPerPage),
                                   kEnumeratedFilesPerPage));
    Names(root, "fail", client.failing);
    Names(root, "io_failure", client.ioFailing);
    Names(root, "unanswered", client.unanswered);
    if (json_t* achievements = json_object_get(root, "achievements"); json_is_array(achievements))
    {
        client.restrictAchievements = true;
        Names(root, "achievements", client.knownAchievements);
    }
    const char* key;
    json_t* value;
    json_object_foreach(json_object_get(root, "results"), key, value)
    {
        if (json_is_integer(value))
            client.results[key] = int32_t(json_integer_value(value));
    }

    size_t index;
    json_t* entry;
    json_array_foreach(json_object_get(root, "leaderboards"), index, entry)
    {
        Board board;
        board.handle = client.nextBoard++;
        board.name = Text(entry, "name");
        size_t at;
        json_t* score;
        json_array_foreach(json_object_get(entry, "entries"), at, score)
            board.entries.push_back(BoardEntry{Number(score, "steam_id"), SignedNumber(score, "score")});
        if (!board.name.empty())
            client.boards.push_back(std::move(board));
    }
    json_array_foreach(json_object_get(root, "workshop"), index, entry)
    {
        WorkshopEntry item;
        item.id = Number(entry, "id");
        if (item.id == 0)
            continue;
        item.appId = uint32_t(Number(entry, "app_id", client.appId));
        item.subscribed = Flag(entry, "subscribed");
        item.installed = Flag(entry, "installed");
        item.title = Text(entry, "title");
        item.description = Text(entry, "description");
        item.fileSize = SignedNumber(entry, "file_size");
        item.folder = Text(entry, "folder");
        item.sizeOnDisk = Number(entry, "size_on_disk");
        item.timestamp = uint32_t(Number(entry, "timestamp"));
        item.previews = uint32_t(Number(entry, "previews"));
        json_t* downloading = json_object_get(entry, "downloading");
        if (json_is_array(downloading) && json_array_size(downloading) == 2)
        {
            item.downloading = true;
            item.downloaded = uint64_t(json_integer_value(json_array_get(downloading, 0)));
            item.downloadTotal = uint64_t(json_integer_value(json_array_get(downloading, 1)));
        }
        item.tags = Text(entry, "tags");
        item.banned = Flag(entry, "banned");
        item.votes = SignedNumber(entry, "votes");
        item.owner = Number(entry, "owner");
        item.fileName = Text(entry, "file_name");
        if (json_is_integer(json_object_get(entry, "details_result")))
            item.detailsResult = SignedNumber(entry, "details_result");
        // Content handles are the client's own numbers, distinct from item ids.
        item.contentHandle = 0x7100000000000000ull + client.workshop.size() + 1;
        const std::string archive = Text(entry, "archive");
        if (!archive.empty() && !ReadArchive(archive, item.archive))
            std::fprintf(stderr, "steam stand-in: workshop archive '%s' unreadable\n", archive.c_str());
        if (item.fileSize == 0)
            item.fileSize = int32_t(item.archive.size());
        client.workshop.push_back(std::move(item));
    }
    json_array_foreach(json_object_get(root, "friends"), index, entry)
    {
        FriendEntry friendEntry;
        friendEntry.id = Number(entry, "steam_id");
        if (friendEntry.id == 0)
            continue;
        friendEntry.persona = Text(entry, "persona");
        if (json_is_integer(json_object_get(entry, "relationship")))
            friendEntry.relationship = SignedNumber(entry, "relationship");
        friendEntry.appId = uint32_t(Number(entry, "app_id"));
        friendEntry.lobby = Number(entry, "lobby");
        json_t* avatar = json_object_get(entry, "avatar");
        if (json_is_array(avatar) && json_array_size(avatar) == 2)
        {
            // An avatar of a test's size: no more than 1024 pixels a side.
            friendEntry.avatarWidth = uint32_t(std::clamp<json_int_t>(json_integer_value(json_array_get(avatar, 0)), 0, 1024));
            friendEntry.avatarHeight =
                uint32_t(std::clamp<json_int_t>(json_integer_value(json_array_get(avatar, 1)), 0, 1024));
        }
        client.friends.push_back(std::move(friendEntry));
    }
    json_array_foreach(json_object_get(root, "groups"), index, entry)
    {
        GroupEntry group{Number(entry, "id"), Text(entry, "name"), Flag(entry, "official")};
        if (group.id != 0)
            client.groups.push_back(std::move(group));
    }
    json_decref(root);
    return true;
}

} // namespace steam::internal
