// Cursor files (.cur, .ico, .ani) under libFuzzer: any bytes; a picture read must be as
// large as it says and its hot spot inside it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "shell/cursor_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tsumugi::CursorPicture picture;
    std::string error;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (tsumugi::readCursorFile(bytes, picture, error)) {
        if (picture.width <= 0 || picture.height <= 0 ||
            picture.pixels.size() != size_t(picture.width) * size_t(picture.height) ||
            picture.hotX < 0 || picture.hotX >= picture.width || picture.hotY < 0 ||
            picture.hotY >= picture.height)
            std::abort();
    } else if (error.empty()) {
        std::abort();
    }
    return 0;
}
