-- The ground: a meadow of grass with dirt paths and a clearing, drawn as two blob-style layers whose
-- transitions come from the mask atlas, under a day-like ambient light, walled in along its edges. Blob tiles
-- carry each tile's cliff bit to the ground effect, which shades cliffs darker; corner tiles carry the cliff
-- marker on every tile, so a meadow of them would draw as one wide cliff.

local Prefabs = require("sample.prefabs")

local M = {}

local WIDTH = 32
local HEIGHT = 24
local TILE = 4
local GRASS = 1
local DIRT = 2
local BLOB_STYLE = 0
-- The colour around the ground: a clear sky's blue.
local CLEAR = { 0.45, 0.62, 0.8 }

-- Tile (x, y) centred at world (x * 4 - 2 * WIDTH, y * 4 - 2 * HEIGHT): the map's grid origin.
local function TileCentre(x, y)
    return x * TILE - 2 * WIDTH, y * TILE - 2 * HEIGHT
end

local function PaintDirt(map)
    -- A path winding across the meadow from west to east, and a clearing around the camp fire.
    for x = 0, WIDTH - 1 do
        local y = math.floor(HEIGHT / 2 + 3.5 * math.sin(x / 5))
        for dy = 0, 1 do
            map:SetTile(x, y + dy, DIRT)
        end
    end
    for y = 0, HEIGHT - 1 do
        for x = 0, WIDTH - 1 do
            local cx, cz = TileCentre(x, y)
            local dx, dz = cx - 8, cz + 6
            if dx * dx + dz * dz < 60 then
                map:SetTile(x, y, DIRT)
            end
        end
    end
end

function M.Create()
    TheSim:SetAmbientColor(0.92, 0.9, 0.84)

    local inst = Prefabs.NewEntity("ground")
    local layers = TheSim:CreateEntity():AddMapLayerManager()
    layers:SetSampleStyle(BLOB_STYLE)
    -- The lowest layer fills under every other: dirt first, so that grass edges blend over it.
    local dirt = layers:CreateRenderLayer(DIRT, "levels/ground_blob.xml", "levels/ground_blob.tex",
        "levels/dirt_noise.tex")
    local grass = layers:CreateRenderLayer(GRASS, "levels/ground_blob.xml", "levels/ground_blob.tex",
        "levels/grass_noise.tex")

    local map = inst.entity:AddMap()
    map:SetSize(WIDTH, HEIGHT)
    map:Fill(GRASS)
    PaintDirt(map)
    map:AddRenderLayer(dirt)
    map:AddRenderLayer(grass)
    map:SetClearColor(CLEAR[1], CLEAR[2], CLEAR[3], 1)
    -- The sky is drawn over the whole view before the world: beyond the ground it is what shows, in the
    -- map's colour ({position, red, green, blue} keys, from the top of the view to its bottom).
    TheSim:SetSkyGradient({ { 0, CLEAR[1], CLEAR[2], CLEAR[3] }, { 1, CLEAR[1], CLEAR[2], CLEAR[3] } })

    -- Walls a little inside the ground's outer tiles, so that nothing walks off the drawn map. A wall stops
    -- what comes at it from its right-hand side seen along the loop, so the loop runs clockwise seen from
    -- above (up +z, then +x, then down): the ground lies on its right.
    local x0, z0 = TileCentre(0, 0)
    local x1, z1 = TileCentre(WIDTH - 1, HEIGHT - 1)
    map:SetCollisionEdges({ { x0, z0 }, { x0, z1 }, { x1, z1 }, { x1, z0 } }, true)
    map:Finalize(false)

    inst.Map = map
    inst.bounds = { minX = x0, maxX = x1, minZ = z0, maxZ = z1 }
    return inst
end

return M
