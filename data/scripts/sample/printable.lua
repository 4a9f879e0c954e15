-- What the interface and the log show of a text that another player chose (a chat line, a persona): its
-- printable characters only, cut to a field. A peer's bytes may hold anything: controls, escape sequences,
-- broken UTF-8.

local M = {}

-- A text that is no UTF-8 keeps its ASCII only.
local function Clean(text)
    text = tostring(text or "")
    local ok, length = pcall(utf8.len, text)
    if ok and length ~= nil then
        return text
    end
    return (text:gsub("[\128-\255]", ""))
end

-- The printable characters of the texts one after the other, at most limit of them (counted in characters,
-- never cut inside one).
function M.Join(limit, ...)
    local shown = {}
    local count = 0
    for i = 1, select("#", ...) do
        for _, code in utf8.codes(Clean((select(i, ...)))) do
            if count >= limit then
                return table.concat(shown)
            end
            -- C0 and C1 controls and DEL; line and paragraph separators would break the field's lines too.
            if code >= 0x20 and code ~= 0x7F and not (code >= 0x80 and code <= 0x9F) and code ~= 0x2028
                and code ~= 0x2029 then
                count = count + 1
                shown[count] = utf8.char(code)
            end
        end
    end
    return table.concat(shown)
end

function M.Text(text, limit)
    return M.Join(limit, text)
end

return M
