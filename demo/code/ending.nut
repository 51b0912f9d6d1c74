// The demo's closing title, laid out in Squirrel: the title centred at the foot of the
// screen, and a button over the whole screen so that a click anywhere goes back to the
// title screen. The own-language script passes the font and the text.
function ending_credits(font, title) {
    local width = getScreenWidth();
    local height = getScreenHeight();
    ssp_set(font, 64, 30, 0xFFFFFF, 0xF0D090, 0x301808);
    ssp(80, title, 0);
    sp_xy(80, width / 2, height - 52);
    setBtnRect(20, 0, width, 0, height);
}
