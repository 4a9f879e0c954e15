-- The player's controls: WASD or the arrow keys walk, as does a game controller's left stick; F12 saves a
-- screenshot (in the per-user folder's "cache/screenshots"); Escape quits; F1 and F2 show and hide the developer
-- windows. Outside a network game, H hosts one for friends and 1 to 4 join the friends' games the menu lists.

local Player = require("sample.player")
local Developer = require("sample.developer")
local Session = require("sample.session")

local M = {}

-- The engine's key codes.
local KEY_ESCAPE = 1
local KEY_UP = 6
local KEY_DOWN = 7
local KEY_LEFT = 8
local KEY_RIGHT = 9
local KEY_F1 = 28
local KEY_F2 = 29
local KEY_F12 = 39
local KEY_1 = 51
local KEY_4 = 54
local KEY_A = 60
local KEY_D = 63
local KEY_H = 67
local KEY_S = 78
local KEY_W = 82

local STICK_DEAD_ZONE = 0.2

local held = {}
local stick = { x = 0, y = 0 }
local screenshots = 0
local scene = nil

local function Axis(negative, positive)
    local value = 0
    if held[negative] then
        value = value - 1
    end
    if held[positive] then
        value = value + 1
    end
    return value
end

-- The wanted walking direction on the ground, x and z each -1..1.
function M.MoveDirection()
    local dx = Axis(KEY_A, KEY_D) + Axis(KEY_LEFT, KEY_RIGHT)
    local dz = Axis(KEY_S, KEY_W) + Axis(KEY_DOWN, KEY_UP)
    if math.abs(stick.x) > STICK_DEAD_ZONE or math.abs(stick.y) > STICK_DEAD_ZONE then
        dx, dz = dx + stick.x, dz + stick.y
    end
    return math.max(-1, math.min(1, dx)), math.max(-1, math.min(1, dz))
end

local function OnKeyDown(key, modifiers)
    held[key] = true
    if key == KEY_F12 then
        local x, z = Player.Position(scene.player)
        print(string.format("Sample: screenshot requested with the character at %.2f, %.2f", x, z))
        TheSim:RequestScreenshot()
    elseif key == KEY_F1 then
        Developer.ToggleWindow()
    elseif key == KEY_F2 then
        Developer.ToggleStatistics()
    elseif key == KEY_H then
        Session.Host()
    elseif key >= KEY_1 and key <= KEY_4 then
        Session.Join(key - KEY_1 + 1)
    elseif key == KEY_ESCAPE then
        M.Quit()
    end
end

-- Escape, or the window's close button: the sample has nothing to ask the player first. The engine asks again
-- as the quit goes through, so the line is written once.
local quitting = false
function M.Quit()
    if not quitting then
        quitting = true
        print("Sample: quitting")
    end
    TheSim:Quit()
end

local function OnKeyUp(key, modifiers)
    held[key] = nil
end

local function OnStick(gamepad, leftX, leftY)
    stick.x, stick.y = leftX, leftY
end

-- The next name no screenshot has yet: the count starts again with each run, and the pictures of earlier
-- runs are the player's.
local function NextScreenshotName()
    local name
    repeat
        screenshots = screenshots + 1
        name = string.format("quorlan_%03d", screenshots)
    until not TheSim:FileExists("CACHE:screenshots/" .. name .. ".jpg")
    return name
end

local function OnScreenshotReady()
    TheSim:SaveLastScreenshotAsFile(NextScreenshotName())
end

function M.Start(current)
    scene = current
    TheSim:SetKeyDownFn(OnKeyDown)
    TheSim:SetKeyUpFn(OnKeyUp)
    TheSim:SetGamepadAnalogInputFn(OnStick)
    TheSim:SetScreenshotReadyFn(OnScreenshotReady)
end

return M
