// The network manager's invitations, presence and reconnection: platform invitations and Discord joins become
// a pending invitation that is joined once the scripts are ready for it, Discord's rich presence follows the
// game every frame, and a client whose scripts failed keeps what it needs to rejoin.

#include "networklib/network_manager.h"

#include "networklib/game_script_entry_points.h"
#include "simlib/lua_args.h"
#include "simlib/simulation.h"
#include "simlib/simulation_game.h"
#include "util/logger.h"
#include "zarn/system_event.h"
#include "zarn/system_event_dispatcher.h"
#include "zarn_net/common/lobby_state.h"

#include <lua.hpp>

namespace
{

// A simulation that may still run the scripts' entry points.
cSimulation* LiveSimulation(cSimulationGame* game)
{
    cSimulation* simulation = game != nullptr ? game->GetSimulation() : nullptr;
    // A simulation that is quitting is refused even while its Lua state still exists. Callers
    // therefore need only a null test before they use the state.
    if (simulation == nullptr || simulation->IsQuitRequested() || simulation->GetLuaState() == nullptr)
        return nullptr;
    return simulation;
}

// Calls the scripts' global with no arguments, leaving its results on success. A script that does not define it
// is left alone, as every frame would otherwise report it.
bool CallScript(cSimulation& simulation, const char* name, int results)
{
    lua_State* L = simulation.GetLuaState();
    // lua_getglobal pushes a value even when the name is undefined, so a value that is not a
    // function must be popped to leave the stack as it was.
    if (lua_getglobal(L, name) != LUA_TFUNCTION)
    {
        lua_pop(L, 1);
        return false;
    }
    // The callers pop the results only after true, so a failed call must leave none behind.
    return simulation.CallLua(0, results);
}

} // namespace

// The first source set stays: once one exists, this call and SetNotificationSource do nothing. A
// source of the caller's own must therefore be set before this runs. Null arguments are passed on
// as an empty string.
void cNetworkManager::CreateNotificationSource(const char* arguments)
{
    if (mNotificationSource == nullptr)
        mNotificationSource = zarn::CreateNotificationSource_Steam(arguments != nullptr ? arguments : "");
}

void cNetworkManager::SetNotificationSource(std::shared_ptr<NotificationSource> source)
{
    if (mNotificationSource == nullptr)
        mNotificationSource = std::move(source);
}

void cNetworkManager::DispatchInviteIgnored()
{
    SystemEventDispatcher* dispatcher = mGame != nullptr ? mGame->GetSystemEventDispatcher() : nullptr;
    if (dispatcher != nullptr)
        dispatcher->Dispatch(SystemEvent(SystemEvent_InviteIgnoredOffline));
}

// Only records the invitation and ends the current game; the join itself happens in
// UpdatePendingInvite. A non-empty join code takes precedence, and the lobby is then not stored.
void cNetworkManager::AcceptInvite(const IPEndpoint& lobby, const std::string& joinCode)
{
    std::vector<InputID> inputIDs;
    // The local inputs are read before EndGame, so the players of the game being left are the ones
    // who join the next.
    if (mClient != nullptr)
        inputIDs = mClient->GetLocalInputIDs();
    // With no client or no local players, input 0 stands in, so the join has at least one player.
    if (inputIDs.empty())
        inputIDs.push_back(0);
    // The pending invitation is filled in after the old game has ended, so nothing done while
    // ending it can touch the new values.
    EndGame();
    mPendingInvite.inputIDs = std::move(inputIDs);
    if (!joinCode.empty())
        mPendingInvite.joinCode = joinCode;
    else
        mPendingInvite.lobby = lobby;
}

void cNetworkManager::UpdatePlatformInvites()
{
    if (mNotificationSource == nullptr)
        return;
    mNotificationSource->PopNotifications(mNotifications);
    // Each accepted invitation goes through AcceptInvite, so if a batch holds several, the last
    // lobby is the one left pending.
    for (const Notification& notification : mNotifications)
    {
        if (notification.type != NotificationType_LobbyInvite)
            continue;
        // Without a game there is no online setting to ask, so the invitation is accepted and
        // waits until a simulation can run its scripts.
        if (mGame != nullptr && !mGame->GetOnlineEnabled())
        {
            LogPrintf(LogLevel_Normal, LogChannel_General, "Invite ignored because Online is not enabled!\n");
            DispatchInviteIgnored();
            continue;
        }
        LogPrintf(LogLevel_Normal, LogChannel_General, "Invite received!\n");
        AcceptInvite(notification.GetLobbyEndpoint(), std::string());
    }
    mNotifications.clear();
}

// Collects the party from the client and the details from the scripts, hands them to Discord, and
// then treats the join events that come back much as platform invitations are treated.
void cNetworkManager::UpdatePresence()
{
    // The list is the frame's own: last frame's events, join secrets and all, are gone before this frame's come.
    mDiscordEvents.clear();
    if (mDiscordManager == nullptr)
        return;

    // These defaults are what is shown when there is no live simulation, the script function is
    // absent or its call fails.
    std::string partyID;
    std::string joinSecret;
    int32_t playerCount = 0;
    int32_t location = 0;
    int32_t activity = 0;
    int32_t frenzy = 0;
    float progress = 0.0f;
    bool show = true;
    // A local game has no one to invite, so its party id, join secret and player count stay empty
    // or zero.
    if (mClient != nullptr && mClient->GetGameType() != NetworkGameType_Local)
    {
        // The party is identified by the host's endpoint, not by that of the local machine.
        partyID = mClient->GetClientEndpoint(HostClientID).ToString();
        mClient->GetJoinCode(joinSecret);
        playerCount = mClient->GetNumPlayers();
    }
    if (cSimulation* simulation = LiveSimulation(mGame); simulation != nullptr && mClient != nullptr)
    {
        lua_State* L = simulation->GetLuaState();
        // The five results lie on the stack in order from -5 to -1: show, location, activity,
        // frenzy and progress.
        if (CallScript(*simulation, GameScript::kGetRichPresenceDetails, 5))
        {
            // Results of the wrong type count as a failed call: nothing may raise outside the protected call.
            const bool typed = lua_isboolean(L, -5) && lua_isnumber(L, -4) && lua_isnumber(L, -3) &&
                               lua_isnumber(L, -2) && lua_isnumber(L, -1);
            // A single wrong type leaves all five defaults, so show stays true. lua_isnumber also
            // accepts a string that converts to a number, such as "5", and lua_tonumber then
            // converts it.
            if (typed)
            {
                show = lua_toboolean(L, -5) != 0;
                location = LuaNumberToInt32(lua_tonumber(L, -4));
                activity = LuaNumberToInt32(lua_tonumber(L, -3));
                frenzy = LuaNumberToInt32(lua_tonumber(L, -2));
                progress = float(lua_tonumber(L, -1));
            }
            // Popped whether or not the types were right; otherwise each frame would leave five
            // more values on the Lua stack.
            lua_pop(L, 5);
        }
    }
    if (show)
    {
        mDiscordManager->SetParty(mClient != nullptr, playerCount, partyID.c_str(), joinSecret.c_str());
        mDiscordManager->SetLocation(location);
        mDiscordManager->SetActivity(activity);
        mDiscordManager->SetFrenzyLevel(frenzy);
        mDiscordManager->SetProgress(progress);
    }
    // Runs even when the scripts hide the details, as this is the call that delivers the join
    // events read below.
    mDiscordManager->Update(mDiscordEvents);

    for (const DiscordEvent& event : mDiscordEvents)
    {
        if (event.GetType() != DiscordEvent::Type_Join)
            continue;
        if (mGame != nullptr && !mGame->GetOnlineEnabled())
        {
            LogPrintf(LogLevel_Normal, LogChannel_General, "Discord Invite ignored because Online is not enabled!\n");
            DispatchInviteIgnored();
            continue;
        }
        const std::string& secret = event.GetJoinSecret();
        // A join to the game already being played is skipped, since accepting it would end that
        // game only to join it again. The client is tested anew for each event because
        // AcceptInvite may have ended the game in an earlier pass.
        if (mClient != nullptr && mClient->GetGameType() == NetworkGameType_InviteWithJoinCode &&
            mClient->GetSettingsJoinCode() == secret)
            continue;
        // The secret comes from outside: only a join code is joined, and the secret is never written out.
        if (!zarn::IsValidJoinCode(secret.c_str()))
        {
            LogPrintf(LogLevel_Warning, LogChannel_General, "Discord Join ignored: its secret is not a join code.\n");
            continue;
        }
        LogPrintf(LogLevel_Normal, LogChannel_General, "Discord Join received!\n");
        AcceptInvite(IPEndpoint(), secret);
    }
}

// Moves a pending invitation into StartGame in two script steps: the scripts first say they are
// ready, then are told that the join is coming. Until both succeed the invitation stays pending
// and the next call tries again.
void cNetworkManager::UpdatePendingInvite()
{
    // An endpoint of kind 0 together with an empty join code means that nothing is pending.
    if (mPendingInvite.lobby.GetKind() == 0 && mPendingInvite.joinCode.empty())
        return;
    cSimulation* simulation = LiveSimulation(mGame);
    if (simulation == nullptr)
        return;
    lua_State* L = simulation->GetLuaState();
    if (!CallScript(*simulation, GameScript::kIsReadyForInvite, 1))
        return;
    // Only a real boolean true counts as ready; a script that returns 1 is taken as not ready. The
    // result is popped before the second script call.
    const bool ready = lua_isboolean(L, -1) && lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    if (!ready || !CallScript(*simulation, GameScript::kJoiningInvite, 0))
        return;
    // Taken before the start, which may come back here through the scripts.
    ReconnectData invite = std::move(mPendingInvite);
    // A moved-from string or vector may still hold something, so the member is cleared explicitly;
    // otherwise the same invitation could be seen as pending again.
    mPendingInvite.Clear();
    if (invite.lobby.GetKind() != 0)
        StartGame(invite.inputIDs, NetworkGameType_Invite, invite.lobby);
    else
        StartGame(invite.inputIDs, NetworkGameType_InviteWithJoinCode, IPEndpoint(), invite.joinCode.c_str());
}

// Must run while the client still exists, as everything is read from it. Afterwards the data is
// either complete enough for IsValid or empty.
void cNetworkManager::CollectReconnectData()
{
    mReconnectData.Clear();
    if (mClient == nullptr)
        return;
    mClient->GetJoinCode(mReconnectData.joinCode);
    mClient->GetLobbyEndpoint(mReconnectData.lobby);
    std::vector<PlayerID> players;
    mClient->GetPlayerIDs(players);
    const ClientID local = mClient->GetLocalClientID();
    std::string name;
    for (PlayerID player : players)
    {
        ClientID client = InvalidClientID;
        InputID input = InvalidInputID;
        // Only players of this machine are kept; remote players and failed lookups are passed
        // over.
        if (mClient->GetPlayerInfo(player, name, client, input) && client == local)
            mReconnectData.inputIDs.push_back(input);
    }
    mLogger->LogVerbose("ReconnectData:\n");
    if (!mReconnectData.joinCode.empty())
        mLogger->LogVerbose("JoinCode = %s\n", zarn::JoinCodeForLog(mReconnectData.joinCode.c_str()));
    // ToLogString takes no endpoint, so this line reports that there is a lobby without writing
    // its address.
    if (mReconnectData.lobby.GetKind() != 0)
        mLogger->LogVerbose("Lobby = %s\n", IPEndpoint::ToLogString());
    mLogger->LogVerbose("Players:\n");
    for (InputID input : mReconnectData.inputIDs)
        mLogger->LogVerbose("    Player with InputID %d\n", int(input));
    if (!mReconnectData.IsValid())
    {
        mLogger->LogVerbose("Reconnection Data is NOT valid.\n");
        mReconnectData.Clear();
    }
}

// Follows the convention of Lua C functions, where the return value is the number of results on
// the stack: none without valid data, otherwise one table.
int cNetworkManager::PushReconnectData(lua_State* L) const
{
    if (!mReconnectData.IsValid())
        return 0;
    // The size is room for the three named fields below. A join code or lobby that is missing is
    // not set, so scripts read it as nil.
    lua_createtable(L, 0, 3);
    if (!mReconnectData.joinCode.empty())
    {
        lua_pushstring(L, mReconnectData.joinCode.c_str());
        lua_setfield(L, -2, "joincode");
    }
    if (mReconnectData.lobby.GetKind() != 0)
    {
        lua_pushstring(L, mReconnectData.lobby.ToString().c_str());
        lua_setfield(L, -2, "lobbyID");
    }
    lua_createtable(L, int(mReconnectData.inputIDs.size()), 0);
    for (size_t i = 0; i < mReconnectData.inputIDs.size(); ++i)
    {
        lua_pushinteger(L, mReconnectData.inputIDs[i]);
        // Lua sequences start at 1, so input IDs {0, 2} become t[1] = 0 and t[2] = 2. lua_rawseti
        // pops the value, which leaves the inner table on top for the next pass.
        lua_rawseti(L, -2, lua_Integer(i + 1));
    }
    lua_setfield(L, -2, "playerInputIDs");
    return 1;
}
