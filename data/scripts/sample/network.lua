-- The scene as one machine of a network game of up to four, once the game has started (sample/session.lua
-- starts it): the other machines' entities arrive through the engine's spawns and leave through its removals,
-- and each character's walk step travels with its own state. With "-sample_walk" the character walks a fixed
-- path once the other players are there, and the log holds its track and the others', tick by tick; as it
-- starts it says hello in the chat. Chat lines and players who leave reach the interface through this module.

local Prefabs = require("sample.prefabs")
local Session = require("sample.session")

local M = {}

-- The fixed path: a direction on the ground and the ticks it is walked for.
local PATH = { { 1, 0, 60 }, { 0, 1, 60 }, { -1, 0, 60 }, { 0, -1, 60 } }
local PATH_TICKS = 240
-- Once a second character is there the walk waits until no other has arrived for ARRIVAL_TICKS (all standing),
-- so that every player who comes at about the same time sees all of it. The track is logged from WAIT_TICKS
-- before the walk on: that wait, the walk and as long again as the wait after it.
local ARRIVAL_TICKS = 180
local WAIT_TICKS = 60
local TRACK_TICKS = WAIT_TICKS + PATH_TICKS + WAIT_TICKS
local STEP_BITS = 16

local state = {
    walkOption = false,
    inGame = false,
    isHost = true,
    remote = {},
    walkStep = 0,
    walking = false,
    walked = false,
    waited = 0,
    tracked = 0,
    players = 1,
    greeted = false,
    hud = nil,
}

-- Where each machine's character starts, by its machine's number (the host's is 0): side by side, so that
-- characters walking the same path never meet.
local START_OFFSETS = { { 0, 0 }, { 3, 2 }, { -3, 2 }, { 0, 4 } }

function M.Start()
    state.walkOption = TheNet:IsSampleWalk()
    state.inGame = TheNet:IsInGame()
    state.isHost = TheNet:IsHost()
    Session.Start()
end

-- Whether this machine's scene makes the creatures: outside a network game, or as its host; a joining machine
-- gets the host's.
function M.MakesCreatures()
    return not state.inGame or state.isHost
end

-- Where the character starts: a joining one beside the host's.
function M.StartPosition()
    if state.inGame and not state.isHost then
        local slot = START_OFFSETS[((TheNet:GetClientID() or 1) % #START_OFFSETS) + 1]
        return slot[1], 0, slot[2]
    end
    return 0, 0, 0
end

-- The interface that shows the chat.
function M.SetHud(hud)
    state.hud = hud
end

function M.NoteSpawned(inst)
    if state.inGame and inst.Network ~= nil then
        print(string.format("Sample: %s %d spawned", inst.prefab, inst.Network:GetEntityID()))
    end
end

local function CountPlayers()
    local count = 1
    for _, inst in pairs(state.remote) do
        if inst.prefab == "player" then
            count = count + 1
        end
    end
    if count ~= state.players then
        state.players = count
        print(string.format("Sample: %d players", count))
        -- Until the walk starts, each newcomer restarts the wait and the logged track, so that the walk is
        -- seen by every player who came before it.
        if not state.walking and not state.walked then
            state.waited = 0
            state.tracked = 0
        end
    end
end

function M.PlayerCount()
    return state.players
end

function M.Status()
    local status = Session.Status(state.players)
    if status == nil then
        return nil
    end
    local players = state.players == 1 and "1 player" or (state.players .. " players")
    return players .. ", " .. status
end

-- The engine made one of the other machine's entities and handed it over.
function M.OnBecameRemote(guid)
    local inst = Prefabs.Find(guid)
    if inst == nil or inst.Network == nil then
        return
    end
    inst.remote = true
    inst.remoteStep = 0
    state.remote[guid] = inst
    print(string.format("Sample: remote %s %d arrived", inst.prefab, inst.Network:GetEntityID()))
    CountPlayers()
end

function M.OnRemoved(guid)
    local inst = state.remote[guid]
    if inst == nil then
        return
    end
    state.remote[guid] = nil
    print(string.format("Sample: remote %s %d left", inst.prefab, inst.Network:GetEntityID()))
    CountPlayers()
end

-- The walk's direction this tick, or nil when the player's controls steer.
function M.WalkDirection()
    if not state.walkOption then
        return nil
    end
    if not state.walking then
        if not state.walked and state.players >= 2 then
            state.waited = state.waited + 1
            if state.waited > ARRIVAL_TICKS then
                state.walking = true
                print("Sample: walk starts")
                M.Greet()
            end
        end
        return 0, 0
    end
    state.walkStep = state.walkStep + 1
    local step = state.walkStep
    for _, leg in ipairs(PATH) do
        if step <= leg[3] then
            return leg[1], leg[2]
        end
        step = step - leg[3]
    end
    state.walking = false
    state.walked = true
    print("Sample: walk done")
    return 0, 0
end

-- After the tick's updates: both tracks while the walk is logged.
function M.LogTracks(player)
    if not state.walkOption or state.players < 2 or state.tracked >= TRACK_TICKS then
        return
    end
    if not state.walking and not state.walked and state.waited <= ARRIVAL_TICKS - WAIT_TICKS then
        return
    end
    state.tracked = state.tracked + 1
    -- With the bytes this machine has sent so far and the size of the character's entity data, for the
    -- measurements of a run.
    local x, _, z = player.Transform:GetWorldPosition()
    local id = player.Network:GetEntityID()
    print(string.format("Sample: track own %d %.3f %.3f wire %d data %d", state.walkStep, x, z,
        TheNet:GetSampleWireBytes(), TheNet:GetSampleEntityDataBytes(id)))
    for _, inst in pairs(state.remote) do
        if inst.prefab == "player" then
            local rx, _, rz = inst.Transform:GetWorldPosition()
            local animation = inst.AnimState:IsCurrentAnimation("walk") and "walk" or "idle"
            print(string.format("Sample: track remote %d %d %.3f %.3f %s", inst.Network:GetEntityID(), inst.remoteStep,
                rx, rz, animation))
        end
    end
end

-- Each frame that ticked: the character's own state for the other machine.
function M.Serialize(player)
    local entity = player ~= nil and player.entity or nil
    if entity == nil or not entity:NeedsSerializing() then
        return
    end
    entity:StartSerialization()
    entity:SerializeUInt(state.walkStep, STEP_BITS)
    entity:EndSerialization()
end

-- Each tick: what the other machine's characters sent.
function M.Deserialize()
    for _, inst in pairs(state.remote) do
        if inst.prefab == "player" and inst.entity:HasNewDeserializationData() then
            inst.entity:StartDeserialization()
            inst.remoteStep = inst.entity:DeserializeUInt(STEP_BITS) or inst.remoteStep
            inst.entity:EndDeserialization()
        end
    end
end

-- One chat line to every other player, once a game.
function M.Greet()
    if state.greeted or not state.inGame then
        return
    end
    state.greeted = true
    TheNet:SendChatMessage(string.format("hello from machine %d", TheNet:GetClientID() or 0))
end

-- A chat line from another player: its sender's name and text as the peer sent them, which the interface
-- cleans before it shows them.
function M.OnChat(sender, name, text)
    if state.hud ~= nil then
        local Hud = require("sample.hud")
        local line = Hud.AddChat(state.hud, name, text)
        print(string.format("Sample: chat from machine %d: %s", sender, line))
    end
end

function M.OnPlayerLeave(player)
    print(string.format("Sample: player %d left the game", player))
end

return M
