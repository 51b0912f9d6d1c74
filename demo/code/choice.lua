-- The demo's choice between the two threads, written in Lua: the two options with their
-- buttons, then the wait for a pick by mouse or keyboard. The own-language script passes
-- the font and the option texts and receives 0 (first thread) or 1 (second thread).
function pick_thread(font, first, second)
    sp_a(5, 0) -- no speaker while choosing
    sp_a(4, 0)
    ssp_set(font, 30, 30, 0xFFFFFF, 0xFFFFFF, 0x201010)
    local options = { first, second }
    for i = 0, 1 do
        ssp(10 + i, options[i + 1], 0)
        sp_xy(10 + i, 640, 250 + i * 90)
    end
    for i = 0, 1 do
        sp(12 + i, "image/choice.png", 0, 16) -- two cells: normal and lit
        sp_xy(12 + i, 640, 250 + i * 90)
    end
    setBtn(10, 12, 64)
    setBtn(11, 13, 64)
    draw()

    local choice
    repeat
        local event = eventWait() -- { button or key, code, state }
        local id, code, kind = event[1], event[2], event[3]
        local hovered = getBtnNow()
        sp_l(12, hovered == 10 and 1 or 0)
        sp_l(13, hovered == 11 and 1 or 0)
        -- a click on an option, or Enter while it is lit
        if kind == 3 and code == 1 and (id == 10 or id == 11) then choice = id - 10 end
    until choice
    sd(11, "sound/choice.wav", 0, 0, 100, 0, 1) -- the choice is heard

    clearBtn()
    for n = 10, 13 do sp_d(n) end
    draw()
    return choice
end
