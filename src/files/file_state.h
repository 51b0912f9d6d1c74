// What the script's file, text-list and regular-expression commands keep for the whole
// run: the text list and its encoding, the file list, and the loaded bregexp library.
#pragma once

#include <cstdint>
#include <vector>

#include "core/estring.h"
#include "files/bregexp_api.h"

namespace tsumugi {

// The encodings a text list may be in; each has its own two-byte line end.
enum TextListMode : uint16_t { kTextShiftJis = 0, kTextUtf16Le = 1, kTextUtf16Be = 2 };

struct TextList {
    std::vector<EString> lines;  // each with its line end as read or written
    uint16_t mode = kTextShiftJis;
};

// The regular-expression plug-in: null entries until regexp_create loads it. The wide
// entries are looked up for plug-ins' sake; the commands use the narrow ones.
struct RegexpLibrary {
    void* library = nullptr;
    BMatchFn match = nullptr;
    BSubstFn subst = nullptr;
    BSubstFn trans = nullptr;
    BSplitFn split = nullptr;
    BRegfreeFn regfree = nullptr;
    void* matchW = nullptr;
    void* substW = nullptr;
    void* transW = nullptr;
    void* splitW = nullptr;
    void* regfreeW = nullptr;
    bool loaded() const { return library != nullptr; }
};

struct ScriptFiles {
    TextList text;
    std::vector<EString> fileList;
    RegexpLibrary regexp;

    ScriptFiles() = default;
    ScriptFiles(const ScriptFiles&) = delete;
    ScriptFiles& operator=(const ScriptFiles&) = delete;
    ~ScriptFiles();  // closes the library
};

}  // namespace tsumugi
