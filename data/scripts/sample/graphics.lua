-- The scene's look, chosen once at start-up as a game's options screen would choose it. The engine's passes
-- and its animation drawing learn the graphics switches only from these calls: until bloom has been switched
-- one way or the other, the animations have no effect to draw with and draw nothing.

local M = {}

function M.Apply()
    local entity = TheSim:CreateEntity()
    local options = entity:AddGraphicsOptions()
    options:SetBloomEnabled(false)
    return { entity = entity, options = options }
end

return M
