// Conversions between Shift-JIS (code page 932), UTF-16 and UTF-8, driven by fixed tables.
//
// Each converter allocates its result with malloc, terminates it with zero bytes (two for
// UTF-16, three for UTF-8, one for Shift-JIS), reports the result's byte length through
// the in/out length (which holds the input's byte length on entry) and returns null when
// memory runs out. The caller frees the result with free(). Exported to plug-ins.
//
// No converter reads past the length it is given. A Shift-JIS lead byte that ends the
// input is a single byte (which maps to 0); a UTF-8 sequence cut off by the end is dropped.
// UTF-16 input may be unaligned; an odd last byte is ignored. An unmapped code converts to
// 0, written like any other unit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" {

uint16_t* sjis_to_utf16(const char* sjis, size_t* length);
char* sjis_to_utf8(const char* sjis, size_t* length);
// As sjis_to_utf8; when capacity is non-zero the result is copied back over the input
// buffer if that holds at least the result length + 3 bytes (and the input buffer is
// returned), otherwise the result is dropped and null is returned.
char* sjis_to_utf8_s(char* sjis, size_t* length, size_t capacity);
// A leading byte-order mark U+FEFF is skipped; the result then holds one unit fewer (the
// unit past the end is not read in its place).
char* utf16_to_sjis(const uint16_t* utf16, size_t* length);
char* utf16_to_utf8(const uint16_t* utf16, size_t* length);
char* utf8_to_sjis(const char* utf8, size_t* length);
uint16_t* utf8_to_utf16(const char* utf8, size_t* length);

}  // extern "C"

namespace tsumugi {

// The fixed tables. Single bytes map through the first; a two-byte code (lead * 256 +
// trail) indexes the second. Both give 0 for an undefined code.
uint16_t sjisByteToUtf16(uint8_t byte);
uint16_t sjisPairToUtf16(uint16_t code);
// The Shift-JIS code of a UTF-16 unit: 0 when none, a value >= 256 is two bytes, high first.
uint16_t utf16ToSjisCode(uint16_t unit);

// Conveniences for engine code at the borders (console, file names, FreeType).
std::string sjisToUtf8(std::string_view sjis);
// For text a person reads (console, boxes, logs, window titles): a byte sequence with no
// character becomes U+FFFD instead of a NUL byte.
std::string sjisToUtf8Readable(std::string_view sjis);
std::string utf8ToSjis(std::string_view utf8);
std::u16string sjisToUtf16(std::string_view sjis);
std::string utf16ToSjis(std::u16string_view utf16);

}  // namespace tsumugi
