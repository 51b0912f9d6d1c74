-- The demo's settings screen, written in Lua: text speed (shown on a sample line), the
-- auto-mode wait, three volume categories, whether skip also runs through unread text,
-- and whether transitions are skipped. Each row is a label and a few text buttons; the
-- chosen option is lit. Leaving the screen writes setting.dat. Its texts come from the
-- own-language script (Shift-JIS, like every engine string) as one comma-separated list.
local rows -- built by settings_screen
local row_y = { 120, 190, 260, 330, 400, 470, 540 }

local function text_button(sprite, button, text, x, y)
    ssp(sprite, text, 0)
    sp_xy(sprite, x, y)
    setBtn(button, sprite, 0)
end

local function volume_text(row)
    return tostring(row.get())
end

-- Lights the chosen option of every row (choice rows) and refreshes the volume figures.
local function light(font)
    for _, row in ipairs(rows) do
        if row.values then
            local current = row.get()
            for i, value in ipairs(row.values) do
                sp_a(row.sprite + i, value == current and 255 or 110)
            end
        else
            ssp_set(font, 28, 30, 0xFFFFFF, 0xFFF0C8, 0x281820)
            ssp(row.sprite + 2, volume_text(row), 0)
            sp_xy(row.sprite + 2, 720, row.y)
        end
    end
end

-- The sample line in the message window at the chosen speed.
local L -- the texts, in the order settings_screen's caller gives them

local function sample()
    formatMess() -- empties the window; clearMess would log the sample with this screen's sprites
    setMessStr(L[21] .. "\\")
    formatMessDraw()
    repeat
        local drawing = setMessDraw()
        eventWait()
    until drawing == 0
    endMessDraw()
end

function settings_screen(font, texts)
    L = {}
    for item in string.gmatch(texts, "([^,]+)") do L[#L + 1] = item end
    rows = {
        { label = L[1], options = { L[2], L[3], L[4] }, values = { 10, 20, 40 },
          get = function() return getMessSpeed() end,
          set = function(v) setMessSpeed(v, v); sample() end },
        { label = L[5], options = { L[6], L[7], L[8] }, values = { 250, 500, 1000 },
          get = function() return getAutoWait() end,
          set = function(v) setAutoWait(v, v) end },
        { label = L[9], get = function() return getBgmVolume() end, set = setBgmVolume },
        { label = L[10], get = function() return getSeVolume() end, set = setSeVolume },
        { label = L[11], get = function() return getVoVolume() end, set = setVoVolume },
        { label = L[12], options = { L[13], L[14] }, values = { 1, 0 },
          get = function() return getAlreadyReadSkip() end, set = setAlreadyReadSkip },
        { label = L[15], options = { L[16], L[17] }, values = { 1, 0 },
          get = function() return getEffectSkip() end, set = setEffectSkip },
    }
    clearBtn()
    for _, n in ipairs({ 80, 81, 82, 83, 100, 101 }) do sp_a(n, 0) end -- the title's own
    formatMess()
    setWindowVisible(3)
    ssp_set(font, 28, 30, 0xFFFFFF, 0xFFF0C8, 0x281820)
    for r, row in ipairs(rows) do
        row.y = row_y[r]
        row.sprite = 40 + (r - 1) * 5 -- the label, then up to four options
        ssp(row.sprite, row.label, 0)
        sp_xy(row.sprite, 330, row.y)
        if row.values then
            for i, option in ipairs(row.options) do
                text_button(row.sprite + i, row.sprite + i, option, 420 + i * 150, row.y)
            end
        else
            text_button(row.sprite + 1, row.sprite + 1, L[19], 600, row.y)
            text_button(row.sprite + 3, row.sprite + 3, L[20], 840, row.y)
        end
    end
    text_button(79, 79, L[18], 640, 640)
    light(font)
    draw()

    while true do
        local event = eventWait()
        local id, code, kind = event[1], event[2], event[3]
        if kind == 3 and code == 1 then
            if id == 79 then break end
            for _, row in ipairs(rows) do
                local i = id - row.sprite
                if row.values and row.values[i] then
                    row.set(row.values[i])
                elseif not row.values and (i == 1 or i == 3) then
                    local v = row.get() + (i == 1 and -10 or 10)
                    row.set(math.max(0, math.min(100, v)))
                end
            end
            sd(10, "sound/click.wav", 0, 0, 80, 0, 1)
            light(font)
            draw()
        end
    end
    saveSetting()
    formatMess() -- empties the window; clearMess would log the sample with this screen's sprites
    setWindowVisible(0)
    clearBtn()
    for n = 40, 79 do sp_d(n) end
    draw()
end
