/*
 * Bounds picture sizes, prints console lines, edits fixed-size name fields without overrunning
 * them, and writes finished files for the codecs.
 */
#include "image/codec_util.h"

#include <cstdio>
#include <string>

#include "core/estring.h"
#include "platform/console.h"
#include "platform/fs.h"

namespace tsumugi::image {

bool plausibleSize(int64_t width, int64_t height, uint64_t size) {
    if (width < 1 || height < 1) return false;
    const int64_t pixels = width * height;
    if (pixels > kMaxPixels) return false;
    return static_cast<uint64_t>(pixels) <= size * static_cast<uint64_t>(kMaxPixelsPerByte);
}

void consoleLine(std::string_view text) {
    std::string line(text);
    line += '\n';
    platform::consoleWriteError(line);
}

void consolePathLine(std::string_view prefix, const char* path, std::string_view message) {
    std::string line(prefix);
    line += " \"";
    line += path ? path : "";
    line += "\" ";
    line += message;
    consoleLine(line);
}

void replaceNameExtension(ImageBuffer* image, const char extension[4]) {
    // For "a.png" the length is 5 and the dot is at index 1, so bytes 2 to 4 are replaced;
    // "a.jpeg" stays as it is.
    const size_t length = strnlen(image->name, sizeof(image->name) - 1);
    if (length < 4 || image->name[length - 4] != '.') return;
    std::memcpy(image->name + length - 3, extension, 3);
}

void copyName(char* field, size_t capacity, const uint8_t* text, size_t length) {
    size_t n = 0;
    while (n < length && n + 1 < capacity && text[n] != 0) {
        const size_t step = cc::isLead(text[n]) ? 2 : 1;
        // With a capacity of 4, two two-byte characters end after the first: the second would
        // leave no room for the NUL.
        if (n + step >= capacity || n + step > length) break;
        n += step;
    }
    std::memcpy(field, text, n);
    std::memset(field + n, 0, capacity - n);
}

bool writeWholeFile(const char* path, const void* bytes, size_t size) {
    if (!path) return false;
    std::FILE* file = std::fopen(platform::osPath(path).c_str(), "wb");
    if (!file) return false;
    const bool written = std::fwrite(bytes, 1, size, file) == size;
    // fclose comes first so that the file is closed even after a short write; its result also
    // reveals a failed final flush.
    return std::fclose(file) == 0 && written;
}

}  // namespace tsumugi::image
