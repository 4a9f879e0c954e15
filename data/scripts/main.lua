-- The game's entry script, loaded by the simulation once the engine runs. This sample keeps a few entities
-- alive and moving so that a run shows the tick, the entity manager and the error path working.

Updaters = {}

local wanderers = {}
local elapsed = 0

local function SpawnWanderer(index)
    local inst = TheSim:CreateEntity()
    inst:AddTag("wanderer")
    wanderers[index] = { entity = inst, phase = index * 0.7 }
end

function Start()
    print("Quorlan sample data: started")
end

function Updaters.WallUpdate(dt)
    elapsed = elapsed + dt
end

function Updaters.Update(dt)
    if #wanderers == 0 then
        for i = 1, 8 do
            SpawnWanderer(i)
        end
    end
    if TheSim:GetTick() % 300 == 0 then
        print(string.format("tick %d, %d wanderers, %.1f s", TheSim:GetTick(), #wanderers, elapsed))
    end
end

function PostPhysicsWallUpdate(dt)
end

function PostUpdate(dt)
end

function CameraUpdate(dt)
end

-- Engine callbacks into the scripts: the engine calls each of them when its moment comes.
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

function RemoveEntity(guid)
end

function Render(dt)
end

function RequestShutdown()
end

function DisplayError(text)
    print("Script error: " .. tostring(text))
end

-- Called when a capture started with TheSim:Profile(seconds) has run its time and been written.
function ProfilingDone()
end
