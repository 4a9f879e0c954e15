-- The interface over the scene: the frame rate and the number of entities in the top-left corner, a star from
-- the interface atlas in the top-right one, a panel with the controls along the bottom-left edge and a ring
-- in the bottom-right corner that fills while the character walks and empties while it rests; in a network
-- game, a line with the players under the readout and the last chat lines above the panel; outside one, the
-- network menu under the readout. Interface
-- places are window pixels, y up, offset from the corner each element is anchored to.

local M = {}

local ATLAS = "images/ui.xml"
-- The panel's and the ring's meshes carry their own vertices, which the interface's quad effect does not read.
local MESH_EFFECT = "shaders/textured_unlit_vtxcol.qsh"
local ANCHOR_LEFT = 1
local ANCHOR_TOP = 1
local ANCHOR_RIGHT = 2
local ANCHOR_BOTTOM = 2
local ALIGN_LEFT = 1

local MARGIN = 12
local READOUT_WIDTH, READOUT_HEIGHT = 360, 28
-- The readout changes a few times a second: every frame would only flicker.
local READOUT_PERIOD = 0.25
-- The network game's line and menu: wide enough for a line that says why a game ended.
local NETWORK_WIDTH = 600
local PANEL_WIDTH, PANEL_HEIGHT = 440, 64
local STAR_SIZE = 40
local RING_SIZE = 56
-- Seconds of walking that fill the ring, and of rest that empty it.
local RING_FILL_SECONDS = 3
local RING_EMPTY_SECONDS = 1.5
-- The chat field: its last lines, each cut to the characters that fit its width.
local CHAT_WIDTH, CHAT_LINE_HEIGHT = 440, 22
local CHAT_LINES = 4
local CHAT_CHARS = 44

local function NewElement(hAnchor, vAnchor, x, y)
    local entity = TheSim:CreateEntity()
    local transform = entity:AddUITransform()
    transform:SetHAnchor(hAnchor)
    transform:SetVAnchor(vAnchor)
    transform:SetPosition(x, y)
    return entity
end

local function NewText(entity, size, width, height)
    local text = entity:AddTextWidget()
    text:SetFont("default")
    text:SetFontSize(size)
    text:SetRegionSize(width, height)
    text:SetHAlign(ALIGN_LEFT)
    return text
end

-- The readout's line, e.g. "60 fps, 12 entities".
function M.ReadoutText(fps, entities)
    return string.format("%d fps, %d entities", math.floor(fps + 0.5), entities)
end

-- What another player's chat line shows: "name: text" of printable characters only (a peer's bytes may hold
-- anything: controls, broken UTF-8), cut to the field's characters.
function M.ChatLine(name, text, limit)
    limit = limit or CHAT_CHARS
    local shown = {}
    local count = 0
    local function Add(part)
        for _, code in utf8.codes(part) do
            if count >= limit then
                return
            end
            -- C0 and C1 controls and DEL; line and paragraph separators would break the field's lines too.
            if code >= 0x20 and code ~= 0x7F and not (code >= 0x80 and code <= 0x9F) and code ~= 0x2028
                and code ~= 0x2029 then
                count = count + 1
                shown[count] = utf8.char(code)
            end
        end
    end
    local function Valid(part)
        local ok, length = pcall(utf8.len, part)
        return ok and length ~= nil
    end
    -- A part that is no UTF-8 keeps its ASCII only.
    local function Clean(part)
        part = tostring(part or "")
        if Valid(part) then
            return part
        end
        return (part:gsub("[\128-\255]", ""))
    end
    Add(Clean(name))
    Add(": ")
    Add(Clean(text))
    return table.concat(shown)
end

-- Shows another player's chat line under the earlier ones (the oldest goes) and returns it as shown.
function M.AddChat(hud, name, text)
    local line = M.ChatLine(name, text)
    if hud.chatEntity == nil then
        hud.chatLines = {}
        hud.chatEntity = NewElement(ANCHOR_LEFT, ANCHOR_BOTTOM, MARGIN + CHAT_WIDTH / 2,
            MARGIN + PANEL_HEIGHT + MARGIN + CHAT_LINE_HEIGHT * CHAT_LINES / 2)
        hud.chat = NewText(hud.chatEntity, 18, CHAT_WIDTH, CHAT_LINE_HEIGHT * CHAT_LINES)
        hud.chat:SetGlyphColor(0.85, 0.95, 1, 1)
    end
    table.insert(hud.chatLines, line)
    if #hud.chatLines > CHAT_LINES then
        table.remove(hud.chatLines, 1)
    end
    hud.chat:SetString(table.concat(hud.chatLines, "\n"))
    return line
end

function M.Create()
    local hud = { sinceReadout = READOUT_PERIOD, ring = 0, measured = false }

    -- Widgets are centred on their entity's place: each sits half its size in from its corner.
    hud.readoutEntity = NewElement(ANCHOR_LEFT, ANCHOR_TOP, MARGIN + READOUT_WIDTH / 2,
        -(MARGIN + READOUT_HEIGHT / 2))
    hud.readout = NewText(hud.readoutEntity, 22, READOUT_WIDTH, READOUT_HEIGHT)
    hud.readout:SetGlyphColor(1, 1, 1, 1)

    hud.starEntity = NewElement(ANCHOR_RIGHT, ANCHOR_TOP, -(MARGIN + STAR_SIZE / 2), -(MARGIN + STAR_SIZE / 2))
    hud.star = hud.starEntity:AddImageWidget()
    hud.star:SetTexture(0, ATLAS, "star")
    hud.star:SetSize(STAR_SIZE, STAR_SIZE)

    hud.panelEntity = NewElement(ANCHOR_LEFT, ANCHOR_BOTTOM, MARGIN + PANEL_WIDTH / 2, MARGIN + PANEL_HEIGHT / 2)
    hud.panel = hud.panelEntity:AddNineSlice()
    hud.panel:SetTexture(ATLAS, "panel")
    hud.panel:SetEffect(MESH_EFFECT)
    hud.panel:SetSize(PANEL_WIDTH, PANEL_HEIGHT)
    -- The text over the panel, as a child that moves with it.
    hud.helpEntity = TheSim:CreateEntity()
    hud.helpEntity:SetParent(hud.panelEntity)
    hud.helpEntity:AddUITransform()
    hud.help = NewText(hud.helpEntity, 18, PANEL_WIDTH - 32, PANEL_HEIGHT - 16)
    hud.help:SetGlyphColor(0.95, 0.9, 0.75, 1)
    hud.help:SetString("WASD, arrows or left stick: walk\nF12: screenshot  F1 F2: debug  Esc: quit")

    hud.ringEntity = NewElement(ANCHOR_RIGHT, ANCHOR_BOTTOM, -(MARGIN + RING_SIZE / 2), MARGIN + RING_SIZE / 2)
    hud.ringWidget = hud.ringEntity:AddRadialProgress()
    hud.ringWidget:SetTexture(ATLAS, "ring")
    hud.ringWidget:SetEffect(MESH_EFFECT)
    hud.ringWidget:SetSize(RING_SIZE, RING_SIZE)
    hud.ringWidget:SetProgress(0)

    M.Update(hud, 0, false)
    return hud
end

-- The network game's line under the readout: the players and what became of the game.
local function ShowNetwork(hud, status)
    if hud.networkEntity == nil then
        hud.networkEntity = NewElement(ANCHOR_LEFT, ANCHOR_TOP, MARGIN + NETWORK_WIDTH / 2,
            -(MARGIN + READOUT_HEIGHT * 3 / 2))
        hud.network = NewText(hud.networkEntity, 18, NETWORK_WIDTH, READOUT_HEIGHT)
        hud.network:SetGlyphColor(1, 0.95, 0.7, 1)
    end
    if status ~= hud.networkStatus then
        hud.networkStatus = status
        hud.network:SetString(status)
        print("Sample: the interface shows " .. status)
    end
end

-- The network menu's lines, under the game's line; nil hides it.
local MENU_LINES = 5
local function ShowMenu(hud, text)
    if text == hud.menuText then
        return
    end
    hud.menuText = text
    if hud.menuEntity == nil then
        hud.menuEntity = NewElement(ANCHOR_LEFT, ANCHOR_TOP, MARGIN + NETWORK_WIDTH / 2,
            -(MARGIN + READOUT_HEIGHT * 2 + CHAT_LINE_HEIGHT * MENU_LINES / 2))
        hud.menu = NewText(hud.menuEntity, 18, NETWORK_WIDTH, CHAT_LINE_HEIGHT * MENU_LINES)
        hud.menu:SetGlyphColor(0.8, 1, 0.8, 1)
    end
    hud.menu:SetString(text or "")
    if text ~= nil then
        print("Sample: the menu shows " .. text:gsub("\n", " | "))
    end
end

-- dt: the frame's wall time; walking: whether the character moves; status: the network game's line, nil
-- outside one; menu: the network menu's text, nil while a game starts or runs.
function M.Update(hud, dt, walking, status, menu)
    if status ~= nil then
        ShowNetwork(hud, status)
    end
    ShowMenu(hud, menu)
    hud.sinceReadout = hud.sinceReadout + dt
    if hud.sinceReadout >= READOUT_PERIOD then
        hud.sinceReadout = 0
        local fps = TheSim:GetFPS()
        local text = M.ReadoutText(fps, TheSim:GetNumberOfEntities())
        hud.readout:SetString(text)
        -- Until the first frames have been timed the rate reads 0; the log says when it first reads more.
        if fps >= 0.5 and not hud.measured then
            hud.measured = true
            print("Sample: the readout shows " .. text)
        end
    end
    local rate = walking and 1 / RING_FILL_SECONDS or -1 / RING_EMPTY_SECONDS
    hud.ring = math.max(0, math.min(1, hud.ring + rate * dt))
    hud.ringWidget:SetProgress(hud.ring)
end

return M
