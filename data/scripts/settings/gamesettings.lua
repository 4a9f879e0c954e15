-- The game settings the engine reads before the window exists, in a read-only state of their own. The save
-- ("SAVEGAME:gamesettings") holds "key=value" lines.
local M = {}

local defaults = {
    ["graphics.fullscreen"] = false,
    ["graphics.max_y_resolution"] = 0,
}

function M.CreateReadOnlySettings()
    local settings = { values = {} }
    for key, value in pairs(defaults) do
        settings.values[key] = value
    end

    function settings:Get(key)
        return self.values[key]
    end

    function settings:LoadAsReadOnly(text)
        for key, value in text:gmatch("([%w%._]+)=([^\n]+)") do
            if defaults[key] ~= nil then
                if value == "true" then
                    self.values[key] = true
                elseif value == "false" then
                    self.values[key] = false
                else
                    self.values[key] = tonumber(value) or defaults[key]
                end
            end
        end
    end

    return settings
end

return M
