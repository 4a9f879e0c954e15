// The network manager's diagnostics and user-group games: the statistics text of the network state, the mesh
// records of the performance statistics ("P2PM"), and the games of the player's user groups from the lobby
// service, asked at most every 10 s.

#include "networklib/network_manager.h"

#include "networklib/format_to_buffer.h"
#include "networklib/network_player_manager.h"
#include "simlib/simulation_game.h"
#include "systemlib/perf_stats.h"
#include "zarn_net/friends/friends_manager.h"
#include "zarn_sys/vector_stream.h"

#include <algorithm>

namespace
{

// This id is always asked for first, and the reply filter accepts it as text without a membership
// lookup.
constexpr const char* kPublicGroupID = "QuorlanPublic";
constexpr double kUserGroupQuerySeconds = 10.0;
constexpr size_t kMaxRecentUserGroupGames = 10;
// The tag is both the key for creating the stream and the key for removing it, so the two calls
// must keep using the same constant.
constexpr uint32_t kMeshStatsTag = MakeFourCC("P2PM");
constexpr int32_t kMeshStatsVersion = 2;

// The formatting call sits in the argument list, so the buffer is filled before the body reads it.
// The length must not be negative, as the cast to size_t would turn it into a huge count.
void AppendLine(std::string& out, char (&line)[kFormatBufferSize], int length)
{
    out.append(line, size_t(length));
}

} // namespace

// Without a client the text is three lines and ends there; with one it adds a line per client and
// per player. Although the method is const, it refills and sorts the member lists mStatsClientIDs
// and mStatsPlayerIDs, which keep their contents after the call.
std::string cNetworkManager::GetNetStatsString() const
{
    std::string out;
    // Room for the lines of a full game of four machines and their players.
    out.reserve(2048);
    char line[kFormatBufferSize];
    const char* errorName = zarn::NetworkErrorToString(mLastError);
    if (mClient == nullptr)
    {
        AppendLine(out, line, FormatToBuffer256(line, "Net Stats: OFFLINE\n"));
        AppendLine(out, line, FormatToBuffer256(line, "Last Error: %s\n", errorName));
        AppendLine(out, line, FormatToBuffer256(line, "Network Version String: %s\n", mVersionBase.c_str()));
        return out;
    }

    mClient->GetClientIDs(mStatsClientIDs);
    // Sorting keeps each client on a steady row from one call to the next, whatever order the
    // client object reports.
    std::sort(mStatsClientIDs.begin(), mStatsClientIDs.end());
    const int clients = int(mStatsClientIDs.size());
    AppendLine(out, line,
               FormatToBuffer256(line, "Net Stats: ONLINE (%s) %d %s\n", zarn::GameTypeToString(mClient->GetGameType()),
                                 clients, clients == 1 ? "client" : "clients"));
    AppendLine(out, line, FormatToBuffer256(line, "Last Error: %s\n", errorName));
    AppendLine(out, line, FormatToBuffer256(line, "Network Version String: %s\n", mVersionBase.c_str()));
    AppendLine(out, line, FormatToBuffer256(line, "CLIENTS\n"));
    const ClientID local = mClient->GetLocalClientID();
    std::string name;
    for (ClientID client : mStatsClientIDs)
    {
        mClient->GetClientName(client, name);
        // The result becomes the precision of %.*s, which limits how many bytes of the name are
        // printed.
        const int shown = Utf8PrefixLength(name);
        int length = 0;
        if (client == local)
            length = FormatToBuffer256(line, "%d: %.*s | LOCAL\n", int(client), shown, name.c_str());
        else if (mClient->IsClientConnected(client))
        {
            const ConnectionStats stats = mClient->GetConnectionStats(client);
            // The round trip is scaled by 1000 for display and each cast drops the fraction:
            // 0.0625 becomes 62.5 and prints as 62ms.
            length = FormatToBuffer256(line, "%d: %.*s | RTT:%dms Loss:%d%% Send:%dkbps Recv:%dkbps\n", int(client),
                                       shown, name.c_str(), int(stats.roundTripTime * 1000.0f), int(stats.packetLoss),
                                       int(stats.sendRate), int(stats.receiveRate));
        }
        else
            length = FormatToBuffer256(line, "%d: %.*s | Connecting...\n", int(client), shown, name.c_str());
        AppendLine(out, line, length);
    }

    AppendLine(out, line, FormatToBuffer256(line, "PLAYERS\n"));
    mClient->GetPlayerIDs(mStatsPlayerIDs);
    std::sort(mStatsPlayerIDs.begin(), mStatsPlayerIDs.end());
    const NetworkPlayerManager* entities = GetNetworkPlayerManager(this);
    for (PlayerID player : mStatsPlayerIDs)
    {
        // Both ids start as invalid, so a lookup that leaves them unwritten shows the invalid
        // values and not those of the previous player.
        ClientID client = InvalidClientID;
        InputID input = InvalidInputID;
        mClient->GetPlayerInfo(player, name, client, input);
        // Entity 0 is printed when there is no player manager to ask.
        const uint32_t entity = entities != nullptr ? entities->GetEntityID(player) : 0;
        AppendLine(out, line,
                   FormatToBuffer256(line, "%d: %.*s | clientID=%d inputID=%d netEntityID=%d\n", int(player),
                                     Utf8PrefixLength(name), name.c_str(), int(client), int(input),
                                     int(entity)));
    }
    return out;
}

// The old stream goes first, so the tag is free when the new one is created. Without a game
// neither step changes anything.
void cNetworkManager::ReplaceMeshStatsStream()
{
    RemoveMeshStatsStream();
    PerfStats* stats = mGame != nullptr ? mGame->GetPerfStats() : nullptr;
    if (stats != nullptr)
        mMeshStatsStream = stats->CreateStream(kMeshStatsTag, kMeshStatsVersion, PerfStatRings::kPeerToPeer);
}

void cNetworkManager::RemoveMeshStatsStream()
{
    // Without a game the handle is kept, since there is no PerfStats to take the stream out of.
    // With a game that has no PerfStats, the handle is still released below.
    if (mMeshStatsStream == nullptr || mGame == nullptr)
        return;
    if (PerfStats* stats = mGame->GetPerfStats())
        stats->RemoveStream(kMeshStatsTag);
    mMeshStatsStream.reset();
}

// Writes one packet per significant change of the mesh, not one per call. The comparison is
// against the last snapshot taken.
void cNetworkManager::UpdateMeshStats()
{
    if (mClient == nullptr)
    {
        // Forgetting the snapshot makes the next session compare against an empty mesh and not
        // against the previous session's links.
        mLastMeshInfo.Clear();
        return;
    }
    const P2PMeshInfo& mesh = mClient->GetP2PMeshInfo();
    if (!mesh.HasChangedSignificantly(mLastMeshInfo))
        return;
    // The snapshot moves only on a significant change, so slow drift adds up against it until it
    // counts; storing it on every call would hide such drift.
    mLastMeshInfo = mesh;
    {
        // The inner scope ends the vector stream before its buffer is read below.
        zarn::StdVectorStream stream(mMeshStatsBuffer);
        mLastMeshInfo.Write(stream, mClient->GetLocalClientID());
    }
    // The snapshot and the buffer are already up to date here, whether or not there is a stream to
    // receive them.
    if (mMeshStatsStream == nullptr)
        return;
    // The packet's time stamp is the microseconds since start-up.
    mMeshStatsStream->BeginPacket();
    for (uint8_t byte : mMeshStatsBuffer)
        mMeshStatsStream->Write(byte);
    mMeshStatsStream->EndPacket();
}

// The timer is replaced whole, so time measured with the former clock is dropped.
void cNetworkManager::SetClock(const NetClock& clock)
{
    mUserGroupQueryTimer = NetTimer(clock);
}

// Returns the list as it stands after a possible new request. The reference is to the member that
// the reply handler clears and refills, so iterators into it must not be kept across a reply.
const std::vector<GroupGame>& cNetworkManager::GetUserGroupGames()
{
    QueryUserGroupGames();
    return mUserGroupGames;
}

void cNetworkManager::QueryUserGroupGames()
{
    // The comparison includes equality, so at exactly 10.0 s the query still waits. Without a
    // lobby service the timer is left running, and the wait is not restarted.
    if (mLobbyService == nullptr || mUserGroupQueryTimer.GetElapsedSeconds() <= kUserGroupQuerySeconds)
        return;
    // The wait restarts before the request is made, so a request that fails is also not repeated
    // until the interval has passed.
    mUserGroupQueryTimer.Lap();
    mUserGroups.clear();
    // Without a friends manager the group list stays empty and only the public group is asked for.
    if (mFriendsManager != nullptr)
        mFriendsManager->GetGroups(mUserGroups);
    mUserGroupIDs.clear();
    mUserGroupIDs.emplace_back(kPublicGroupID);
    for (const IPEndpoint& group : mUserGroups)
        mUserGroupIDs.push_back(group.ToString());
    std::string version;
    uint32_t hash = 0;
    GetNetworkVersionString(version, hash);

    // The reply may arrive after this manager is gone, so the handler holds a weak reference and
    // not a bare this. It gives up if the shared pointer has expired or the pointer inside it is
    // null.
    std::weak_ptr<cNetworkManager*> alive = mAlive;
    mLobbyService->RequestUserGroupGames(
        mUserGroupIDs, mProgression, hash,
        [alive](JoinCodeResult result, const std::string& region, const std::vector<GroupGame>& games) {
            const std::shared_ptr<cNetworkManager*> owner = alive.lock();
            if (owner == nullptr || *owner == nullptr)
                return;
            cNetworkManager& self = **owner;
            // Taken before the result is checked, so a failed reply can still update the region;
            // an empty one leaves the known region in place.
            if (!region.empty())
                self.mRegion = region;
            // Clearing before the result check means that a failed reply leaves an empty list, not
            // the games of an earlier one.
            self.mUserGroupGames.clear();
            if (result != JoinCodeResult::Success)
                return;
            for (const GroupGame& game : games)
            {
                if (game.platformId.GetKind() == 0)
                    continue;
                // One matching group is enough. A game that lists no groups is dropped, because
                // any_of is false for an empty range.
                const bool ours = std::any_of(game.steamGroupIds.begin(), game.steamGroupIds.end(),
                                              [&self](const std::string& id) {
                                                  if (id == kPublicGroupID)
                                                      return true;
                                                  IPEndpoint group;
                                                  // Membership is asked when the reply arrives, not
                                                  // taken from the groups sent with the request, so a
                                                  // group left in between no longer counts. An id that
                                                  // does not parse is no match.
                                                  return IPEndpoint::FromString(id.c_str(), group) &&
                                                         group.GetKind() != 0 && self.mFriendsManager != nullptr &&
                                                         self.mFriendsManager->IsInGroup(group);
                                              });
                if (ours)
                    self.mUserGroupGames.push_back(game);
            }
        });
}

// Keeps the list ordered from oldest to newest without duplicates: adding A to [A, B, C] gives [B,
// C, A].
void cNetworkManager::AddRecentUserGroupGame(const std::string& id)
{
    const auto found = std::find(mRecentUserGroupGames.begin(), mRecentUserGroupGames.end(), id);
    if (found != mRecentUserGroupGames.end())
        mRecentUserGroupGames.erase(found);
    mRecentUserGroupGames.push_back(id);
    // The size test must come first, as end minus ten would otherwise point before the beginning.
    // With eleven entries exactly the oldest one is erased.
    if (mRecentUserGroupGames.size() > kMaxRecentUserGroupGames)
        mRecentUserGroupGames.erase(mRecentUserGroupGames.begin(),
                                    mRecentUserGroupGames.end() - kMaxRecentUserGroupGames);
}

bool cNetworkManager::HasRecentUserGroupGame(const std::string& id) const
{
    return std::find(mRecentUserGroupGames.begin(), mRecentUserGroupGames.end(), id) != mRecentUserGroupGames.end();
}
