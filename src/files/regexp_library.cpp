/*
 * Loads the bregexp plug-in and wraps its calls in engine strings. loadRegexpLibrary fills the
 * table kept in the engine's scriptFiles, and the four wrappers call through that table without
 * checking it, so loading must have succeeded first. Each wrapper makes one plug-in call, copies
 * what it needs out of the result record and lets Call free that record.
 */
#include "files/regexp_library.h"

#include <cstring>

#include "core/engine.h"
#include "platform/dynlib.h"

namespace tsumugi {
namespace {

template <typename F>
F entry(void* library, const char* name) {
    return reinterpret_cast<F>(platform::librarySymbol(library, name));
}

// The message buffer the plug-in writes into, as the engine's text.
EString messageText(const char* buffer) {
    // The bound matches the size of Call's buffer, so a message filling it without a zero is not
    // read past its end.
    return EString(buffer, strnlen(buffer, 80));
}

// Owns the record of a single plug-in call. It starts null, so each call compiles its pattern
// afresh, and it is freed on every way out of the wrapper. Results must be copied before then,
// since the record's pointers end with it. The library is held by reference and has to outlive the
// call.
struct Call {
    const RegexpLibrary& library;
    BREGEXP* record = nullptr;
    char message[80] = {};
    explicit Call(const RegexpLibrary& l) : library(l) {}
    ~Call() {
        if (record) library.regfree(record);
    }
};

}  // namespace

// RegexpLibrary is a plain table that never closes its handle; this destructor does it, after
// which the entries must not be called.
ScriptFiles::~ScriptFiles() {
    if (regexp.library) platform::closeLibrary(regexp.library);
}

bool loadRegexpLibraryFile(const std::string& osPath, RegexpLibrary& library) {
    std::string error;
    void* handle = platform::openLibrary(osPath, error);
    if (!handle) return false;
    RegexpLibrary l;
    l.library = handle;
    l.match = entry<BMatchFn>(handle, "BMatch");
    l.subst = entry<BSubstFn>(handle, "BSubst");
    l.trans = entry<BSubstFn>(handle, "BTrans");
    l.split = entry<BSplitFn>(handle, "BSplit");
    l.regfree = entry<BRegfreeFn>(handle, "BRegfree");
    l.matchW = platform::librarySymbol(handle, "BMatchW");
    l.substW = platform::librarySymbol(handle, "BSubstW");
    l.transW = platform::librarySymbol(handle, "BTransW");
    l.splitW = platform::librarySymbol(handle, "BSplitW");
    l.regfreeW = platform::librarySymbol(handle, "BRegfreeW");
    // Only the narrow entries are required; a plug-in without the wide ones still loads. On
    // failure the caller's table is left untouched, so another candidate can be tried.
    if (!l.match || !l.subst || !l.trans || !l.split || !l.regfree) {
        platform::closeLibrary(handle);
        return false;
    }
    // The handle now belongs to the caller's table. Any handle already there would be overwritten
    // unclosed, which is why loadRegexpLibrary returns early when one is loaded.
    library = l;
    return true;
}

bool loadRegexpLibrary(Engine& engine) {
    RegexpLibrary& library = engine.scriptFiles.regexp;
    if (library.loaded()) return true;
    const std::string file = platform::sharedLibraryName("bregexp.dll");
    std::string folder = engine.options.pluginDirectory;
    if (folder.empty()) folder = "plugin/";
    std::vector<std::string> candidates;
    constexpr std::string_view kPluginFolder = "plugin/";
    // A folder ending in "plugin/" gets a sibling tried first: "game/plugin/" leads to
    // "game/plugin64/", then to itself, then to the bare file name. The folder is joined directly,
    // so it must end with a separator.
    if (folder.size() >= kPluginFolder.size() &&
        folder.compare(folder.size() - kPluginFolder.size(), kPluginFolder.size(), kPluginFolder) ==
            0)
        candidates.push_back(folder.substr(0, folder.size() - kPluginFolder.size()) + "plugin64/" +
                             file);
    candidates.push_back(folder + file);
    candidates.push_back(file);
    for (const std::string& path : candidates)
        if (loadRegexpLibraryFile(path, library)) return true;
    return false;
}

int regexpSubstitute(const RegexpLibrary& library, std::string_view op, std::string_view text,
                     EString& out, EString& message) {
    // The plug-in reads the operator up to a zero, which a string_view does not promise, hence the
    // copy. The target travels with an end pointer and needs none.
    const EString pattern(op);
    Call call(library);
    const int r = library.subst(pattern.c_str(), text.data(), text.data() + text.size(),
                                &call.record, call.message);
    // With no replacement out keeps its old content, so callers must look at the count before
    // using it; regexpTranslate instead fills out with the source text.
    if (r < 0)
        message = messageText(call.message);
    else if (r > 0 && call.record && call.record->outp)
        out.assign(call.record->outp, call.record->outendp);
    return r;
}

int regexpTranslate(const RegexpLibrary& library, std::string_view op, std::string_view text,
                    EString& out, EString& message) {
    const EString pattern(op);
    Call call(library);
    const int r = library.trans(pattern.c_str(), text.data(), text.data() + text.size(),
                                &call.record, call.message);
    if (r < 0)
        message = messageText(call.message);
    else if (call.record && call.record->outp)
        out.assign(call.record->outp, call.record->outendp);
    else
        out.assign(text);
    return r;
}

int regexpMatch(const RegexpLibrary& library, std::string_view op, std::string_view text,
                size_t& position, size_t& length, EString& message) {
    const EString pattern(op);
    Call call(library);
    const int r = library.match(pattern.c_str(), text.data(), text.data() + text.size(),
                                &call.record, call.message);
    if (r < 0) message = messageText(call.message);
    if (r > 0 && call.record && call.record->startp && call.record->startp[0]) {
        // Offsets are in bytes from the start of text: "b" found in "abc" gives position 1 and
        // length 1. Without a match both outputs stay as they were.
        position = static_cast<size_t>(call.record->startp[0] - text.data());
        length = static_cast<size_t>(call.record->endp[0] - call.record->startp[0]);
    }
    return r;
}

int regexpSplit(const RegexpLibrary& library, std::string_view op, std::string_view text,
                std::vector<EString>& pieces, EString& message) {
    const EString pattern(op);
    Call call(library);
    const int r = library.split(pattern.c_str(), text.data(), text.data() + text.size(), 0,
                                &call.record, call.message);
    if (r < 0) {
        message = messageText(call.message);
        return r;
    }
    // Cleared only after success, so a failed split keeps the caller's old list. Piece i lies
    // between splitp[2i] and splitp[2i+1]; piece 1 uses entries 2 and 3.
    pieces.clear();
    if (call.record && call.record->splitp)
        for (int i = 0; i < call.record->splitctr; ++i)
            pieces.emplace_back(call.record->splitp[2 * i], call.record->splitp[2 * i + 1]);
    return r;
}

}  // namespace tsumugi
