// A small reader for cursor files: ".cur" (and ".ico", hot spot at the top-left) holding
// BMP-style or PNG images, and ".ani" animated cursors, of which the first frame is used
// (the window's cursor is a still picture here). Pure, bounds-checked, for outside data.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tsumugi {

struct CursorPicture {
    int width = 0;
    int height = 0;
    int hotX = 0;
    int hotY = 0;
    std::vector<uint32_t> pixels;  // 0xAARRGGBB, straight alpha, top row first
};

// Reads the largest image of a cursor or icon file, or the first frame of an animated
// cursor. False with the reason in `error` for anything truncated, inconsistent or
// unsupported.
bool readCursorFile(std::string_view bytes, CursorPicture& out, std::string& error);

}  // namespace tsumugi
