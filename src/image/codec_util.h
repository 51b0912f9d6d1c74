// Helpers shared by the codecs: bounded little/big-endian reads, the pixel-count limits
// that keep a lying header from causing a huge allocation, console messages, the
// extension rewrite of layer names and the one-piece file write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "image/image_buffer.h"

namespace tsumugi::image {

// No decoder makes an image above this many pixels (a 16384 x 16384 picture, 1 GiB).
constexpr int64_t kMaxPixels = int64_t{1} << 28;
// A compressed stream expands by at most this many pixels per input byte in any of the
// formats (deflate tops out near 1032:1 on 1-bit rows; LZSS and Golomb runs stay below).
constexpr int64_t kMaxPixelsPerByte = 1 << 14;

inline uint16_t le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint16_t be16(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
inline uint32_t be32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}
inline void putLe32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// True when a width x height picture may be made from `size` bytes of compressed data.
bool plausibleSize(int64_t width, int64_t height, uint64_t size);

// Prints one line (engine text) on the diagnostic console.
void consoleLine(std::string_view text);
// Prints `prefix "path" message`, the shape of every save failure.
void consolePathLine(std::string_view prefix, const char* path, std::string_view message);

// A name whose fourth-last byte is "." gets its last three bytes replaced by `extension`.
void replaceNameExtension(ImageBuffer* image, const char extension[4]);
// Copies at most `capacity - 1` bytes of text into a NUL-terminated field without cutting
// a two-byte Shift-JIS character in half.
void copyName(char* field, size_t capacity, const uint8_t* text, size_t length);

// Writes the bytes to the engine path in one piece; false when the file cannot be written.
bool writeWholeFile(const char* path, const void* bytes, size_t size);

// Engine text pieces of the console messages.
namespace msg {
inline constexpr std::string_view kHeaderUnreadable =  // ヘッダーを読み込めませんでした
    "\x83\x77\x83\x62\x83\x5F\x81\x5B\x82\xF0\x93\xC7\x82\xDD\x8D\x9E\x82\xDF\x82\xDC\x82\xB9"
    "\x82\xF1\x82\xC5\x82\xB5\x82\xBD";
inline constexpr std::string_view kEmpty =  // 画像データが空です
    "\x89\xE6\x91\x9C\x83\x66\x81\x5B\x83\x5E\x82\xAA\x8B\xF3\x82\xC5\x82\xB7";
inline constexpr std::string_view kNotSaved =  // 画像を保存出来ませんでした
    "\x89\xE6\x91\x9C\x82\xF0\x95\xDB\x91\xB6\x8F\x6F\x97\x88\x82\xDC\x82\xB9\x82\xF1\x82\xC5"
    "\x82\xB5\x82\xBD";
inline constexpr std::string_view kNoMemory =  // メモリを確保出来ませんでした
    "\x83\x81\x83\x82\x83\x8A\x82\xF0\x8A\x6D\x95\xDB\x8F\x6F\x97\x88\x82\xDC\x82\xB9\x82\xF1"
    "\x82\xC5\x82\xB5\x82\xBD";
inline constexpr std::string_view kEightBitOrLess =  // 8bit以下には対応していません
    "8bit\x88\xC8\x89\xBA\x82\xC9\x82\xCD\x91\xCE\x89\x9E\x82\xB5\x82\xC4\x82\xA2\x82\xDC\x82"
    "\xB9\x82\xF1";
}  // namespace msg

}  // namespace tsumugi::image
