-- The game's entry script, loaded by the simulation once the engine runs. The sample scene: a meadow with
-- dirt paths, a character the player walks around it, a few creatures wandering about, a smoking camp fire,
-- an ambience loop and footsteps, and an interface over it all. F12 saves a screenshot, Escape quits,
-- F1 and F2 show the developer windows. Its menu hosts a network game for friends or joins a friend's (see
-- sample/session.lua): each machine walks its own character and sees the others', and the host's creatures.

package.path = "scripts/?.lua"

-- Script output goes to the game's log, beside the engine's own lines.
function print(...)
    local parts = {}
    for i = 1, select("#", ...) do
        parts[i] = tostring((select(i, ...)))
    end
    TheSim:LuaPrint(table.concat(parts, "\t"))
end

local Prefabs = require("sample.prefabs")
local Ground = require("sample.ground")
local Player = require("sample.player")
local Wanderers = require("sample.wanderers")
local Controls = require("sample.controls")
local Hud = require("sample.hud")
local Graphics = require("sample.graphics")
local Developer = require("sample.developer")
local Network = require("sample.network")
local Session = require("sample.session")

Updaters = {}

local scene = nil
local elapsed = 0

function Start()
    Prefabs.RegisterAll()
    TheSim:LoadPrefabs({ "sample_scene" })
    scene = {}
    scene.graphics = Graphics.Apply()
    scene.ground = Ground.Create()
    Network.Start()
    scene.player = Player.Create(scene.ground, Network.StartPosition())
    Network.NoteSpawned(scene.player)
    if Network.MakesCreatures() then
        scene.wanderers = Wanderers.Create(scene.ground, 3, 0, 0)
        for _, inst in ipairs(scene.wanderers.members) do
            Network.NoteSpawned(inst)
        end
    end
    scene.fire = Prefabs.Spawn("campfire")
    scene.fire.Transform:SetPosition(8, 0, -6)
    scene.crate = Prefabs.Spawn("crate")
    scene.crate.Transform:SetPosition(10.5, 0, -5)
    TheAudio:PlayPersistentSound("ambience", "ambience/meadow")
    scene.hud = Hud.Create()
    Network.SetHud(scene.hud)
    Controls.Start(scene)
    Session.SceneReady()
    print("Quorlan sample data: started")
end

function Updaters.WallUpdate(dt)
    elapsed = elapsed + dt
    if scene ~= nil then
        Hud.Update(scene.hud, dt, scene.player.moving, Network.Status(), Session.MenuText())
        Developer.Draw(scene)
    end
end

function Updaters.Update(dt)
    if scene == nil then
        return
    end
    Session.Update()
    local dx, dz = Network.WalkDirection()
    if dx == nil then
        dx, dz = Controls.MoveDirection()
    end
    Player.Update(scene.player, dx, dz, dt)
    if scene.wanderers ~= nil then
        Wanderers.Update(scene.wanderers, dt)
    end
    if TheSim:GetTick() % 300 == 0 then
        print(string.format("tick %d, %d entities, %.1f s, %.0f fps", TheSim:GetTick(), TheSim:GetNumberOfEntities(),
            elapsed, TheSim:GetFPS()))
    end
end

function PostPhysicsWallUpdate(dt)
end

function PostUpdate(dt)
    if scene ~= nil then
        Network.LogTracks(scene.player)
    end
end

function CameraUpdate(dt)
    if scene ~= nil then
        Player.UpdateCamera(scene.player, dt)
    end
end

-- Engine callbacks into the scripts: the engine calls each of them when its moment comes.
function SpawnPrefabFromSim(name, isHost, flag)
    return Prefabs.Construct(name)
end

function PushEntityEvent(guid, event, data)
end

function OnEntityWake(guid)
end

function OnPhysicsCollision(guidA, guidB)
end

function OnFocusLost()
end

function OnFocusGained()
end

-- The engine lets an entity go: one of the other machine's, whose machine removed it or left.
function RemoveEntity(guid)
    Network.OnRemoved(guid)
    local inst = Prefabs.Find(guid)
    Prefabs.Forget(guid)
    if inst ~= nil then
        inst.entity:Retire()
    end
end

-- Control of a replicated entity moved to this machine or away from it, or its permanent flags grew.
function OnEntityBecameLocal(guid, flags)
end

function OnEntityBecameRemote(guid, flags)
    Network.OnBecameRemote(guid)
end

function OnEntityPermanentFlagsChanged(guid, oldFlags, newFlags)
end

-- The setup data another machine attached to an entity it made; the sample attaches none.
function HandleEntitySetup(guid, otherGuid, params)
end

-- Around the replicated state: each frame that ticked writes the character's own state, each tick reads the
-- other machine's.
function NetworkSerialize()
    if scene ~= nil then
        Network.Serialize(scene.player)
    end
end

function NetworkDeserialize()
    Network.Deserialize()
end

function OnChatMessage(sender, name, text, isWhisper)
    Network.OnChat(sender, name, text)
end

function OnPlayerLeave(player, flag)
    Network.OnPlayerLeave(player)
end

function OnNetworkDisconnect(error, flagB, flagA, details)
    Session.OnNetworkDisconnect(error)
end

-- An invitation to a friend's game (the platform's, or "+connect_lobby" at launch): taken once the scene is
-- not starting a game of its own.
function IsReadyForInvite()
    return scene ~= nil and Session.IsReadyForInvite()
end

function JoiningInvite()
    Session.JoiningInvite()
end

function Render(dt)
end

-- Closing the window asks the scripts whether to quit.
function RequestShutdown()
    Controls.Quit()
end

function DisplayError(text)
    print("Script error: " .. tostring(text))
end

-- A line of the developer console (the game's standard input, with -enable_debug_console): run as Lua, its
-- results and errors printed.
function ExecuteConsoleCommand(line)
    local chunk, problem = load(line, "=console")
    if chunk == nil then
        print("Console: " .. tostring(problem))
        return
    end
    local results = table.pack(pcall(chunk))
    if not results[1] then
        print("Console: " .. tostring(results[2]))
    elseif results.n > 1 then
        print(table.unpack(results, 2, results.n))
    end
end

-- Called when a capture started with TheSim:Profile(seconds) has run its time and been written.
function ProfilingDone()
end
