#pragma once
// The standalone client: one signed-in local user and no other machines. Besides the ZARN_STEAM_* variables
// of steam_client.h it reads, at Init:
//
//   ZARN_STEAM_FIXTURE=<path>   a JSON description of the user's Steam world (below); a missing or malformed
//                               file is reported on stderr and leaves the world empty
//   ZARN_STEAM_JOURNAL=<path>   a file to which every journal line is appended as well
//   ZARN_STEAM_BROKER=<host:port>  the matchmaking broker (zarn_steam_broker) that knows the other users and
//                               names the sender of every datagram; unset, the user is alone. A broker that
//                               does not answer within 3 seconds, or refuses the user (another process
//                               signed in with the same id), is reported on stderr and the user stays alone.
//
// Fixture (every key optional):
//   "call_delay": n             RunCallbacks passes an asynchronous answer waits before it is delivered
//   "achievements": [names]     the application's achievements; when present, others cannot be set
//   "leaderboards": [{"name": text, "entries": [{"steam_id": n, "score": n}]}]   friends' entries
//   "workshop": [{"id": n, "app_id": n, "subscribed": bool, "installed": bool, "title": text,
//                 "description": text, "file_size": n, "folder": text, "size_on_disk": n, "timestamp": n,
//                 "previews": n, "downloading": [done, total], "tags": text, "banned": bool,
//                 "votes": n, "owner": n, "file_name": text, "archive": path of the item's file,
//                 "details_result": n (the result code of its remote-storage details)}]
//   "logged_off": bool          the user is not connected to the Steam servers
//   "enumeration_page_size": n  subscriptions a page returns (0 to 50, default 50)
//   "fail": [call names]        refused at once (false, or no call handle)
//   "io_failure": [call names]  answered with the input/output failure flag
//   "unanswered": [call names]  never answered
//   "results": {call name: n}   answered with result code n in place of OK ("SendMessageToUser" returns n)
//   "legal_agreement": bool     created items still need the workshop legal agreement
//   "friends": [{"steam_id": n, "persona": text, "relationship": n (default 3, a friend), "app_id": n (the
//                application the friend plays; 0 or absent: none), "lobby": n (the friend's game lobby),
//                "avatar": [width, height]}]
//   "groups": [{"id": n, "name": text, "official": bool (the application's official game group)}]
// Call names are the interface operations ("CreateItem", "SubmitItemUpdate", "SendQueryUGCRequest", ...).
//
// The journal records what the client was asked to do that a player would see: overlay pages and invite
// dialogs, stored statistics and achievements, score uploads, workshop submissions and subscriptions asked for by
// id.

#include "platform/steam/steam_records.h"

#include <cstdint>
#include <string>
#include <vector>

namespace steam::standalone
{

// Journal lines since Init ("overlay <url>", "invite_dialog <lobby>", "achievement_stored <name>", "stats_stored",
// "leaderboard_created <name>", "score_uploaded <board> <score> best=<best>",
// "workshop_submitted <id> title=<bytes> description=<bytes> preview=<path> content=<path>",
// "subscribed <id>", "enumerated <start index>", "read <id> <bytes>" for each UGCRead of an item's file).
std::vector<std::string> Journal();
void ClearJournal();
// Answers the call with the result code from now on, as the fixture's "results" would (OK clears it).
void SetResult(const char* call, int32_t result);
// Refuses the call from now on (true), as the fixture's "fail" would, or no longer (false).
void SetFails(const char* call, bool fails);
// Connects the user to the Steam servers or disconnects it, as the fixture's "logged_off" would.
void SetLoggedOn(bool loggedOn);
// Queues a client warning for the installed hook, delivered by the next RunCallbacks.
void RaiseWarning(int severity, const char* message);
// The title and description the client holds for an item; false for an unknown item.
bool GetItemText(PublishedFileId_t item, std::string* title, std::string* description);
// Replaces an item's tags, as a new version published by its author would; false for an unknown item.
bool SetItemTags(PublishedFileId_t item, const char* tags);

} // namespace steam::standalone
