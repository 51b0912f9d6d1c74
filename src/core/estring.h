// The engine string and the byte classes every scanner shares.
//
// Inside the engine, text is Shift-JIS (code page 932) bytes. A byte in 0x81-0x9F or
// 0xE0-0xFC leads a two-byte character whose trail byte is never inspected for syntax,
// so every scanner steps over both bytes. Lengths are in bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tsumugi {

// A growable byte string with length, holding Shift-JIS text.
using EString = std::string;

namespace cc {

// One bit per class; a 256-entry table maps each byte to its classes.
enum : uint32_t {
    kLetter = 1u << 0,        // A-Z a-z: first byte of a command line or statement
    kCommandName = 1u << 1,   // . 0-9 @ A-Z _ a-z
    kLiteralStart = 1u << 2,  // - . 0-9 @ A-Z _ a-z
    kUpper = 1u << 3,
    kLower = 1u << 4,
    kLead = 1u << 5,          // Shift-JIS lead byte
    kLabel = 1u << 6,         // . 0-9 @ A-Z _ a-z, half-width kana
    kIdentifier = 1u << 7,    // label class plus " and '
    kNonBlank = 1u << 8,      // all but tab, LF, CR, space
    kBlank = 1u << 9,         // tab, space
    kNoOp = 1u << 10,         // 0x00 and "*"
    kDigitStart = 1u << 11,   // 0-9
    kDecimal = 1u << 12,      // . 0-9
    kHexDigit = 1u << 13,     // 0-9 A-F a-f
};

extern const std::array<uint32_t, 256> kClassTable;
// Digit values for bases up to 32: 0-9, A-V and a-v give 0..31, every other byte 0.
extern const std::array<uint8_t, 256> kDigitValue;

inline bool is(uint8_t byte, uint32_t cls) { return (kClassTable[byte] & cls) != 0; }
inline bool isLetter(uint8_t b) { return is(b, kLetter); }
inline bool isCommandName(uint8_t b) { return is(b, kCommandName); }
inline bool isLiteralStart(uint8_t b) { return is(b, kLiteralStart); }
inline bool isUpper(uint8_t b) { return is(b, kUpper); }
inline bool isLower(uint8_t b) { return is(b, kLower); }
inline bool isLead(uint8_t b) { return is(b, kLead); }
inline bool isLabel(uint8_t b) { return is(b, kLabel); }
inline bool isIdentifier(uint8_t b) { return is(b, kIdentifier); }
inline bool isNonBlank(uint8_t b) { return is(b, kNonBlank); }
inline bool isBlank(uint8_t b) { return is(b, kBlank); }
inline bool isNoOp(uint8_t b) { return is(b, kNoOp); }
inline bool isDigitStart(uint8_t b) { return is(b, kDigitStart); }
inline bool isDecimal(uint8_t b) { return is(b, kDecimal); }
inline bool isHexDigit(uint8_t b) { return is(b, kHexDigit); }
inline uint8_t digitValue(uint8_t b) { return kDigitValue[b]; }

}  // namespace cc

// Byte length of the character starting at text[i]: 2 for a lead byte followed by a
// trail byte inside the text, else 1. A lead byte at the very end counts as one byte.
inline size_t sjisCharLength(std::string_view text, size_t i) {
    return (cc::isLead(static_cast<uint8_t>(text[i])) && i + 1 < text.size()) ? 2 : 1;
}

// Removes the blank bytes (tab, LF, CR, space) at both ends.
std::string_view trimBlanks(std::string_view text);

}  // namespace tsumugi
