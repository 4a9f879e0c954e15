-- Creatures that wander the meadow: each walks a random heading for a while, stops to look about, and
-- turns back from the ground's edge.

local Prefabs = require("sample.prefabs")

local M = {}

local SPEED = 3
local MARGIN = 6

-- They start in sight of where the character starts (x, z), within this far across and ahead of it, and
-- roam the whole meadow from there.
local START_ACROSS = 12
local START_AHEAD = 10

function M.Create(ground, count, x0, z0)
    local group = { random = Random(4049), bounds = ground.bounds, members = {} }
    local b = group.bounds
    for i = 1, count do
        local inst = Prefabs.Spawn("wanderer")
        local x = (x0 or 0) + (group.random:Random() * 2 - 1) * START_ACROSS
        local z = (z0 or 0) + (group.random:Random() * 2 - 1) * START_AHEAD
        x = math.max(b.minX + MARGIN, math.min(b.maxX - MARGIN, x))
        z = math.max(b.minZ + MARGIN, math.min(b.maxZ - MARGIN, z))
        inst.Transform:SetPosition(x, 0, z)
        inst.heading = { x = 0, z = 0 }
        inst.timeLeft = 0
        inst.moving = false
        group.members[i] = inst
    end
    return group
end

local function ChooseHeading(group, inst)
    local random = group.random
    if random:Random() < 0.3 then
        -- A pause, to look about.
        inst.heading.x, inst.heading.z = 0, 0
    else
        local angle = random:Random() * 2 * math.pi
        inst.heading.x, inst.heading.z = math.cos(angle), math.sin(angle)
    end
    inst.timeLeft = 1.5 + random:Random() * 2.5
end

function M.Update(group, dt)
    local b = group.bounds
    for _, inst in ipairs(group.members) do
        inst.timeLeft = inst.timeLeft - dt
        if inst.timeLeft <= 0 then
            ChooseHeading(group, inst)
        end
        local x, _, z = inst.Transform:GetWorldPosition()
        -- Near an edge, head back in.
        if (x < b.minX + MARGIN and inst.heading.x < 0) or (x > b.maxX - MARGIN and inst.heading.x > 0) then
            inst.heading.x = -inst.heading.x
        end
        if (z < b.minZ + MARGIN and inst.heading.z < 0) or (z > b.maxZ - MARGIN and inst.heading.z > 0) then
            inst.heading.z = -inst.heading.z
        end
        inst.Physics:SetVel(inst.heading.x * SPEED, 0, inst.heading.z * SPEED)
        local moving = inst.heading.x ~= 0 or inst.heading.z ~= 0
        if moving then
            -- The Transform's rotation: 0 along +x, turning towards -z.
            inst.Transform:SetRotation(math.deg(math.atan(-inst.heading.z, inst.heading.x)))
        end
        if moving ~= inst.moving then
            inst.moving = moving
            inst.AnimState:PlayAnimation(moving and "walk" or "idle", true)
        end
    end
end

return M
