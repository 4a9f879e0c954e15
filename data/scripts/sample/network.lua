-- The scene as one machine of a network game, started with "-sample_host" or "-sample_join": the other
-- machine's character and creatures arrive through the engine's spawns and leave through its removals, and
-- each character's walk step travels with its own state. With "-sample_walk" the character walks a fixed path
-- once a second character is there, and the log holds its track and the other's, tick by tick.

local Prefabs = require("sample.prefabs")

local M = {}

-- The fixed path: a direction on the ground and the ticks it is walked for.
local PATH = { { 1, 0, 60 }, { 0, 1, 60 }, { -1, 0, 60 }, { 0, -1, 60 } }
local PATH_TICKS = 240
-- Once both characters are there the walk waits this many ticks (both standing), and the track is logged from
-- then on: the wait, the walk and as long again as the wait after it.
local WAIT_TICKS = 60
local TRACK_TICKS = WAIT_TICKS + PATH_TICKS + WAIT_TICKS
local STEP_BITS = 16

local state = {
    mode = nil,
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
}

function M.Start()
    state.mode = TheNet:GetSampleStart()
    state.walkOption = TheNet:IsSampleWalk()
    state.inGame = TheNet:IsInGame()
    state.isHost = TheNet:IsHost()
end

-- Whether this machine's scene makes the creatures: outside a network game, or as its host; a joining machine
-- gets the host's.
function M.MakesCreatures()
    return not state.inGame or state.isHost
end

function M.IsNetworkRun()
    return state.mode ~= nil
end

-- Where the character starts: the joining one beside the host's.
function M.StartPosition()
    if state.inGame and not state.isHost then
        return 3, 0, 2
    end
    return 0, 0, 0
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
    end
end

function M.PlayerCount()
    return state.players
end

function M.Status()
    if state.mode == nil then
        return nil
    end
    local players = state.players == 1 and "1 player" or (state.players .. " players")
    return players .. ", " .. (TheNet:GetSampleStatus() or "")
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
            if state.waited > WAIT_TICKS then
                state.walking = true
                print("Sample: walk starts")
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

return M
