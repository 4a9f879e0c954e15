-- How the sample scene starts and ends a network game of up to four, all through TheNet. Outside a game the
-- scene's menu hosts a game for friends (H) or joins one of the friends' games it lists (1 to 4); a launch with
-- "+connect_lobby <lobby>" joins that game once the scene is ready for it, and "-sample_menu host" or
-- "-sample_menu join" answers the menu as its keys would (join: the first friend's game). Once this machine is
-- in the game the room starts: the host loads it, a joining machine takes the host's, and the scene starts
-- again as that room's. When the game ends the scene starts again alone, saying why. No lobby of a game is
-- logged: a friend's game is named by its friend.

local M = {}

local INVALID_CLIENT_ID = 255
-- The room every sample game plays: the host loads it once it is in the game.
local ROOM_ACTION, ROOM_WORLD, ROOM_SCENE, ROOM_ID = 0, "sample_scene", "meadow", 1
-- How long a machine told to join looks for a friend's game before it plays alone, and how often the menu
-- reads the friends' games again.
local SEARCH_TICKS = 300
local MENU_REFRESH_TICKS = 30
local MENU_GAMES = 4
-- What a scene started again after a game tells the next one (the simulation's instance parameters).
local AFTER_ROOM = '{"sample_network":"room"}'
local AFTER_GAME = '{"sample_network":"ended","reason":"%s"}'
-- What the scene before this one told it: only there while the scripts load.
local PREVIOUS_SCENE = json_instance_params or ""

local state = {
    -- "menu" outside a game; "searching", "hosting" and "joining" while a game starts; "room" in the game;
    -- "alone" once a start failed. The status line tells what became of it.
    phase = "menu",
    status = nil,
    played = false,
    launchChoice = nil,
    searched = 0,
    friendGames = {},
    sinceMenuRefresh = MENU_REFRESH_TICKS,
    roomTaken = false,
    inGame = false,
    isHost = true,
}

local function Decide(phase, status)
    state.phase = phase
    state.status = status
end

local function PlayAlone(why)
    print("Sample: playing alone (" .. why .. ")")
    state.played = true
    Decide("alone", "playing alone: " .. why)
end

-- The scene starts again, telling the next one what came before it.
local function Restart(parameters)
    TheSim:SetInstanceParameters(parameters)
    TheSim:Reset()
end

function M.Start()
    state.inGame = TheNet:IsInGame()
    state.isHost = TheNet:IsHost()
    local previous = PREVIOUS_SCENE
    if previous == AFTER_ROOM and not state.inGame then
        state.played = true
        Decide("alone", "playing alone: the game ended")
        return
    end
    if previous == AFTER_ROOM then
        Decide("room", "waiting for a second player")
        state.played = true
        return
    end
    local reason = previous:match('^{"sample_network":"ended","reason":"([%w_ ]*)"}$')
    if reason ~= nil then
        state.played = true
        Decide("alone", "playing alone: " .. reason)
        return
    end
    local choice = TheNet:GetSampleMenuChoice()
    if choice == "host" or choice == "join" then
        state.launchChoice = choice
    elseif choice ~= nil then
        print("Sample: -sample_menu takes host or join, not " .. choice)
    end
end

-- Once the scene is built: a room's scene lets the other machines' data in (a joining machine tells the host
-- it has the room loaded first).
function M.SceneReady()
    if state.phase ~= "room" then
        return
    end
    if not state.isHost then
        TheNet:ConfirmRoomLoadReady()
    end
    TheNet:StartingRoom()
end

-- The friends playing this game who are in a lobby, as the menu lists them.
local function ReadFriendGames()
    local games = {}
    for _, entry in ipairs(TheNet:GetFriendsPlayingThisGame() or {}) do
        if entry.lobby ~= nil and #games < MENU_GAMES then
            games[#games + 1] = { name = entry.name, lobby = entry.lobby }
        end
    end
    state.friendGames = games
    return games
end

-- The menu's choices; a key of the menu or the launch option calls them.
function M.Host()
    if state.phase ~= "menu" and state.phase ~= "alone" then
        return
    end
    print("Sample: hosting a game for friends")
    Decide("hosting", "hosting")
    state.played = true
    state.roomTaken = false
    TheNet:StartGame({ 0 }, "friends")
end

function M.Join(index)
    if state.phase ~= "menu" and state.phase ~= "alone" and state.phase ~= "searching" then
        return
    end
    local game = state.friendGames[index]
    if game == nil then
        return
    end
    print("Sample: joining " .. tostring(game.name) .. "'s game")
    Decide("joining", "joining")
    state.played = true
    state.roomTaken = false
    TheNet:StartGame({ 0 }, "invite", game.lobby)
end

-- What the menu shows: nil in a game, else its lines.
function M.MenuText()
    if state.phase ~= "menu" and state.phase ~= "alone" then
        return nil
    end
    local lines = { "H: host a game for friends" }
    for index, game in ipairs(state.friendGames) do
        lines[#lines + 1] = string.format("%d: join %s's game", index, game.name)
    end
    if #state.friendGames == 0 then
        lines[#lines + 1] = "no friend's game to join"
    end
    return table.concat(lines, "\n")
end

-- An invitation (the platform's, or "+connect_lobby") waits until the scene is not starting a game already.
function M.IsReadyForInvite()
    return state.phase == "menu" or state.phase == "alone"
end

function M.JoiningInvite()
    print("Sample: joining a friend's game from an invitation")
    Decide("joining", "joining")
    state.played = true
    state.roomTaken = false
end

-- The game ended, or never began: the scene starts again alone, saying why.
function M.OnNetworkDisconnect(reason)
    print("Sample: the network game ended: " .. tostring(reason))
    if state.phase == "room" then
        Decide("ending", state.status)
        Restart(string.format(AFTER_GAME, (tostring(reason):gsub("[^%w_ ]", ""))))
    elseif state.phase == "hosting" or state.phase == "joining" then
        PlayAlone(tostring(reason))
    end
end

-- Each frame: the menu's list, the launch option's choice and the steps of a game that starts.
function M.Update()
    local phase = state.phase
    if phase == "menu" or phase == "alone" or phase == "searching" then
        state.sinceMenuRefresh = state.sinceMenuRefresh + 1
        if state.sinceMenuRefresh >= MENU_REFRESH_TICKS or phase == "searching" then
            state.sinceMenuRefresh = 0
            ReadFriendGames()
        end
    end
    if phase == "menu" and state.launchChoice ~= nil and not state.played then
        local choice = state.launchChoice
        state.launchChoice = nil
        if choice == "host" then
            M.Host()
        else
            print("Sample: looking for a friend's game")
            Decide("searching", "searching")
            state.searched = 0
        end
    elseif phase == "searching" then
        if #state.friendGames > 0 then
            M.Join(1)
        else
            state.searched = state.searched + 1
            if state.searched > SEARCH_TICKS then
                PlayAlone("no game found")
            end
        end
    elseif phase == "hosting" or phase == "joining" then
        if not TheNet:IsInGame() then
            PlayAlone("the game did not start")
            return
        end
        local machine = TheNet:GetClientID()
        if machine == nil or machine == INVALID_CLIENT_ID then
            return
        end
        if phase == "hosting" then
            if not state.roomTaken then
                state.roomTaken = true
                TheNet:HostLoadRoom(ROOM_ACTION, ROOM_WORLD, ROOM_SCENE, ROOM_ID)
            end
            if TheNet:GetSimSequenceNumber() == 0 then
                state.roomTaken = false
                return
            end
        else
            local changed = false
            TheNet:ClientDoRoomChange(function(room)
                changed = true
            end)
            if not changed then
                return
            end
        end
        print(string.format("Sample: in the game as machine %d; the room starts", machine))
        Decide("restarting", state.status)
        Restart(AFTER_ROOM)
    elseif phase == "room" and not TheNet:IsInGame() then
        M.OnNetworkDisconnect("the game ended")
    end
end

-- The game's line for the interface, by the players there are; nil for a scene that never played.
function M.Status(players)
    if state.status == nil then
        return nil
    end
    if state.phase == "room" then
        state.status = players > 1 and "playing together" or "waiting for a second player"
    end
    return state.status
end

return M
