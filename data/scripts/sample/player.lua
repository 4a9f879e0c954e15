-- The character the player walks: moved by the keyboard or a controller's left stick through its physics
-- body (so the ground's walls stop it), followed by the camera, with a footstep on its emitter every stride.
-- It idles while it stands and walks while it moves, turned to the way it goes: its Transform picks one of
-- four facings from its rotation, and its AnimState plays that facing's animation.

local Prefabs = require("sample.prefabs")

local M = {}

local SPEED = 8
local STRIDE_SECONDS = 0.4
-- The camera looks down on the character from behind and above, along the ground's z axis.
local CAMERA_HEIGHT = 28
local CAMERA_BACK = 24
local CAMERA_FOV = 35
local CAMERA_FOLLOW = 6

-- The Transform's rotation for a direction on the ground: 0 along +x, turning towards -z.
local function Rotation(dx, dz)
    return math.deg(math.atan(-dz, dx))
end

function M.Create(ground, x, y, z)
    local player = Prefabs.Spawn("player")
    player.Transform:SetPosition(x or 0, y or 0, z or 0)
    player.stride = 0
    player.moving = false
    player.camera = { x = 0, z = 0 }
    TheSim:SetCameraFOV(CAMERA_FOV)
    M.UpdateCamera(player, 0)
    return player
end

-- dx, dz: the wanted direction, each -1..1.
function M.Update(player, dx, dz, dt)
    local length = math.sqrt(dx * dx + dz * dz)
    if length > 1 then
        dx, dz = dx / length, dz / length
    end
    player.Physics:SetVel(dx * SPEED, 0, dz * SPEED)
    local moving = length > 0.1
    if moving then
        player.Transform:SetRotation(Rotation(dx, dz))
        player.stride = player.stride - dt
        if player.stride <= 0 then
            player.stride = STRIDE_SECONDS
            player.SoundEmitter:PlaySound("sfx/footstep")
        end
    else
        player.stride = 0
    end
    if moving ~= player.moving then
        player.moving = moving
        player.AnimState:PlayAnimation(moving and "walk" or "idle", true)
    end
end

function M.Position(player)
    local x, y, z = player.Transform:GetWorldPosition()
    return x, z
end

function M.UpdateCamera(player, dt)
    local x, z = M.Position(player)
    local follow = dt > 0 and math.min(1, dt * CAMERA_FOLLOW) or 1
    player.camera.x = player.camera.x + (x - player.camera.x) * follow
    player.camera.z = player.camera.z + (z - player.camera.z) * follow
    local cx, cz = player.camera.x, player.camera.z
    local distance = math.sqrt(CAMERA_HEIGHT * CAMERA_HEIGHT + CAMERA_BACK * CAMERA_BACK)
    local down, ahead = CAMERA_HEIGHT / distance, CAMERA_BACK / distance
    TheSim:SetCameraPos(cx, CAMERA_HEIGHT, cz - CAMERA_BACK)
    TheSim:SetCameraDir(0, -down, ahead)
    -- Up at right angles to the view, tilted towards where the camera looks.
    TheSim:SetCameraUp(0, ahead, down)
    -- The listener stands at the character, turned as the camera is: the character's own footsteps are heard
    -- whole, and what lies to the right of the view is heard on the right.
    TheAudio:SetListener(x, 0, z, 0, -down, ahead, 0, ahead, down)
end

return M
