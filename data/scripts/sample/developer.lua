-- The developer windows over the scene: F1 shows and hides a window of the scene's own figures with a note field
-- (what is typed there stays in the window and does not walk the character), F2 the renderer's statistics.

local Player = require("sample.player")

local M = {}

-- ImGui's condition "the first time the window is used", so that a window the developer moved stays there.
local FIRST_USE_EVER = 4

local shown = false
local note = ""

function M.ToggleWindow()
    shown = not shown
end

function M.ToggleStatistics()
    TheSim:ToggleBGFXStatsDisplay()
end

-- Called every frame while the developer frame is open.
function M.Draw(scene)
    if not shown or scene == nil then
        return
    end
    TheRawImgui:SetNextWindowPos(20, 60, FIRST_USE_EVER)
    TheRawImgui:SetNextWindowSize(340, 150, FIRST_USE_EVER)
    local visible, open = TheRawImgui:Begin("Sample scene", true)
    if visible then
        local x, z = Player.Position(scene.player)
        TheRawImgui:Text(string.format("Character at %.2f, %.2f", x, z))
        TheRawImgui:Text(string.format("%d entities, %.0f fps", TheSim:GetNumberOfEntities(), TheSim:GetFPS()))
        local changed, text = TheRawImgui:InputTextWithHint("Note", "type a note", note)
        if changed then
            note = text
        end
    end
    TheRawImgui:End()
    if not open then
        shown = false
    end
end

function M.Note()
    return note
end

return M
