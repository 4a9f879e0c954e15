-- The scene's prefabs: what each loads (through the engine's prefab registry, so that the assets are there
-- before anything uses them) and how an instance is put together. Instances are kept by entity GUID.

local M = {}

-- The drawings against their builds' units: the character about two world units tall, a little wider than
-- its body's circle; the creatures somewhat smaller.
local PLAYER_SCALE = 2.5
local WANDERER_SCALE = 2
-- The collision category of the Map's walls.
local COLLISION_WALLS = 64

local definitions = {}
local instances = {}

local function Asset(type, file)
    return { type = type, file = file }
end

local function Define(name, assets, dependencies, construct)
    definitions[name] = construct
    TheSim:RegisterPrefab(name, assets, dependencies or {})
end

local function NewInstance(name)
    local entity = TheSim:CreateEntity()
    local inst = { entity = entity, guid = entity:GetGUID(), prefab = name }
    inst.Transform = entity:AddTransform()
    instances[inst.guid] = inst
    return inst
end

-- A round body that the scripts steer by velocity; the ground's walls stop it. A body collides only with the
-- categories of its mask, which starts empty: it takes the walls' (the Map's wall category).
local function AddBody(inst)
    inst.Physics = inst.entity:AddPhysics()
    inst.Physics:SetCollisionMask(COLLISION_WALLS)
    inst.Physics:SetMass(1)
    inst.Physics:SetCircle(0.8)
    inst.Physics:SetFriction(0)
    inst.Physics:SetDamping(0)
end

-- An AnimState that draws the build of that name from the bank of the same name, idling at first, turned
-- to one of four facings by the Transform's rotation.
local function AddAnimation(inst, name, scale)
    inst.Transform:SetFourFaced()
    inst.AnimState = inst.entity:AddAnimState()
    inst.AnimState:SetBank(name)
    inst.AnimState:SetBuild(name)
    inst.AnimState:SetScale(scale, scale)
    inst.AnimState:PlayAnimation("idle", true)
end

-- What makes an entity take part in a network game: its Network component, whose history carries its place,
-- heading and animation to the other machine, which plays them back a few ticks behind. The authority says who
-- moves it: "client" the machine that spawned it (a character), "host" the host alone (the creatures). Outside a
-- network game the component changes nothing.
local function AddNetwork(inst, authority)
    inst.Network = inst.entity:AddNetwork()
    if authority == "host" then
        inst.Network:SetTypeHostAuth()
    else
        inst.Network:SetTypeClientAuth()
    end
    inst.Network:SetSerializeHistory(true)
end

local function AddGlow(inst, radius, falloff, intensity, r, g, b)
    inst.Light = inst.entity:AddLight()
    inst.Light:SetRadius(radius)
    inst.Light:SetFalloff(falloff)
    inst.Light:SetIntensity(intensity)
    inst.Light:SetColor(r, g, b)
    inst.Light:Enable(true)
end

-- A box mesh for the Model component, standing on the ground: width along x, height along y, depth along
-- z. Models cull counter-clockwise faces, so each face's triangles turn the way that keeps their right-hand
-- normal pointing out of the box.
local function BoxVertexData(width, height, depth)
    local hx, hz = width / 2, depth / 2
    local positions, normals, uvs = {}, {}, {}
    local function Corner(c, u, v, su, sv)
        return { c[1] + su * u[1] + sv * v[1], c[2] + su * u[2] + sv * v[2], c[3] + su * u[3] + sv * v[3] }
    end
    local function Emit(p, n, uv)
        for i = 1, 3 do
            positions[#positions + 1] = p[i]
            normals[#normals + 1] = n[i]
        end
        uvs[#uvs + 1] = uv[1]
        uvs[#uvs + 1] = uv[2]
    end
    -- A face from its centre, its outward normal and its two half-edges (u cross v along the normal).
    local function Face(c, n, u, v)
        local p0, p1, p2, p3 = Corner(c, u, v, -1, -1), Corner(c, u, v, 1, -1), Corner(c, u, v, 1, 1),
            Corner(c, u, v, -1, 1)
        for _, tri in ipairs({ { p0, { 0, 1 }, p1, { 1, 1 }, p2, { 1, 0 } }, { p0, { 0, 1 }, p2, { 1, 0 }, p3, { 0, 0 } } }) do
            for i = 1, 5, 2 do
                Emit(tri[i], n, tri[i + 1])
            end
        end
    end
    local cy = height / 2
    Face({ 0, height, 0 }, { 0, 1, 0 }, { 0, 0, hz }, { hx, 0, 0 })
    Face({ 0, 0, 0 }, { 0, -1, 0 }, { hx, 0, 0 }, { 0, 0, hz })
    Face({ hx, cy, 0 }, { 1, 0, 0 }, { 0, cy, 0 }, { 0, 0, hz })
    Face({ -hx, cy, 0 }, { -1, 0, 0 }, { 0, 0, hz }, { 0, cy, 0 })
    Face({ 0, cy, hz }, { 0, 0, 1 }, { hx, 0, 0 }, { 0, cy, 0 })
    Face({ 0, cy, -hz }, { 0, 0, -1 }, { 0, cy, 0 }, { hx, 0, 0 })
    return positions, normals, uvs
end

function M.RegisterAll()
    Define("ground", {
        Asset("FILE", "levels/ground_blob.xml"),
        Asset("IMAGE", "levels/ground_blob.tex"),
        Asset("IMAGE", "levels/grass_noise.tex"),
        Asset("IMAGE", "levels/dirt_noise.tex"),
    })

    Define("wanderer", { Asset("ANIM", "anim/wanderer.zip") }, nil, function(inst)
        inst.entity:AddTag("wanderer")
        AddBody(inst)
        AddAnimation(inst, "wanderer", WANDERER_SCALE)
        AddNetwork(inst, "host")
    end)

    Define("player", { Asset("ANIM", "anim/player.zip") }, nil, function(inst)
        inst.entity:AddTag("player")
        AddBody(inst)
        AddAnimation(inst, "player", PLAYER_SCALE)
        AddNetwork(inst, "client")
        inst.SoundEmitter = inst.entity:AddSoundEmitter()
        -- A lantern the character carries, warm against the daylight.
        AddGlow(inst, 6, 0.8, 0.7, 1, 0.85, 0.6)
    end)

    -- The emitter takes its effect and its picture by name from what is loaded: the prefab loads both.
    Define("campfire", { Asset("IMAGE", "images/smoke.tex"), Asset("SHADER", "shaders/particle.qsh") }, nil,
        function(inst)
        inst.entity:AddTag("campfire")
        AddGlow(inst, 8, 0.7, 0.8, 1, 0.6, 0.3)

        local smoke = inst.entity:AddParticleEmitter()
        smoke:SetEffect("shaders/particle.qsh")
        smoke:SetTexture("images/smoke.tex")
        -- The smoke's picture keeps its colour apart from its alpha (white, fading out), so it blends by its
        -- alpha (mode 1) rather than as premultiplied colour, which would draw every puff as a white square.
        smoke:SetBlendMode(1)
        smoke:SetMaxParticles(64)
        smoke:SetEmissionRate(10)
        smoke:SetSpawnAABB(-0.4, 0.4, 0.5, 0.8, -0.4, 0.4)
        smoke:SetSpawnVel(-0.2, 0.2, 1.2, 1.8, -0.2, 0.2)
        smoke:SetSpawnTTL(2.5, 3.5)
        smoke:SetSpawnSize(1.6, 2.6)
        smoke:SetSpawnRotVel(-0.5, 0.5)
        smoke:SetSpawnColor(0.85, 0.85, 0.85, 0.7, 0.6, 0.6, 0.6, 0.5)
        smoke:SetCurveScaleOverTime(0, 0.6, 1, 2.2)
        smoke:SetCurveColorOverTime(0, 1, 1, 1, 0, 0.2, 1, 1, 1, 0.8, 1, 1, 1, 1, 0)
        smoke:SetGravity(0.3, 0.4, 0)
        inst.Smoke = smoke
    end)

    -- A wooden crate by the camp fire, a box the script builds rather than a model file. The model effect is
    -- looked up among the loaded ones, so the prefab loads it with the crate's picture.
    Define("crate", { Asset("IMAGE", "images/crate.tex"), Asset("SHADER", "shaders/model_normal.qsh") }, nil,
        function(inst)
        inst.entity:AddTag("crate")
        inst.Model = inst.entity:AddModel()
        inst.Model:SetVertexData(BoxVertexData(1.6, 1.0, 1.0))
        inst.Model:SetTexture("images/crate.tex")
    end)

    -- The interface's pictures, for the widgets that draw them, and the effect the panel and the ring draw
    -- their meshes with.
    Define("hud", {
        Asset("ATLAS", "images/ui.xml"),
        Asset("IMAGE", "images/ui.tex"),
        Asset("SHADER", "shaders/textured_unlit_vtxcol.qsh"),
    })

    Define("sample_scene", {}, { "ground", "wanderer", "player", "campfire", "crate", "hud" })
end

-- Builds an instance of a registered prefab; the engine reaches it through SpawnPrefabFromSim, for the scene's
-- own spawns and for the other machine's entities in a network game.
function M.Construct(name)
    local construct = definitions[name]
    local inst = NewInstance(name)
    if construct ~= nil then
        construct(inst)
    end
    return inst.entity
end

function M.Spawn(name)
    local guid = TheSim:SpawnPrefab(name)
    return guid ~= nil and instances[guid] or nil
end

-- A plain entity of the scene that is no prefab (the ground).
function M.NewEntity(name)
    return NewInstance(name)
end

function M.Find(guid)
    return instances[guid]
end

function M.Forget(guid)
    instances[guid] = nil
end

return M
