// Script variables: 256 numbered integers (%0-%255) and strings ($0-$255), and the named
// integer and string variables created by `int` and `string` (or the settings file).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/estring.h"

namespace tsumugi {

// Hash and equality that let the named maps be searched with a string_view.
struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
struct NameEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return a == b; }
};

template <typename T>
using NamedMap = std::unordered_map<EString, T, NameHash, NameEqual>;

struct Variables {
    static constexpr int kNumbered = 256;
    int32_t ints[kNumbered] = {};
    EString strings[kNumbered];
    NamedMap<int32_t> namedInts;
    NamedMap<EString> namedStrings;

    int32_t* findInt(std::string_view name) {
        const auto it = namedInts.find(name);
        return it == namedInts.end() ? nullptr : &it->second;
    }
    EString* findString(std::string_view name) {
        const auto it = namedStrings.find(name);
        return it == namedStrings.end() ? nullptr : &it->second;
    }
};

// Conversions of script numbers (doubles) that are defined for every input: a value
// outside the 32-bit range, or NaN, gives INT32_MIN as the processor's truncation does.
int32_t truncateToInt32(double value);
// Wraps modulo 2^32 for values inside the 64-bit range; 0 otherwise.
uint32_t truncateToUint32(double value);

}  // namespace tsumugi
