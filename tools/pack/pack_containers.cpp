// tsumugi-pack script / archive: every regular file under a folder becomes one entry,
// named by its path relative to the folder with "/" separators (in Shift-JIS, as the
// engine hashes it). Files go in sorted order, so the same folder gives the same bytes.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "commands.h"
#include "pack_stream.h"
#include "platform/fs.h"
#include "script/container_format.h"
#include "script/container_writer.h"
#include "util/encoding.h"

namespace tsumugi::pack {
namespace {

namespace fs = std::filesystem;

struct Options {
    std::string out;
    std::string dir;
    std::string title{kGameTitle};
    bool fromUtf8 = false;
    bool legacy = false;
    bool plain = false;
    bool scramble = false;
};

int fail(const std::string& message) {
    std::fprintf(stderr, "tsumugi-pack: %s\n", message.c_str());
    return 1;
}

// Decodes one UTF-8 character at text[i] and steps over it; false for bytes that are not
// UTF-8 (bad sequences, overlong forms, surrogates).
bool decodeUtf8(std::string_view text, size_t& i, char32_t& c) {
    const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
    const uint8_t lead = byte(i);
    const size_t length = lead < 0x80         ? 1
                          : (lead >> 5) == 6  ? 2
                          : (lead >> 4) == 14 ? 3
                          : (lead >> 3) == 30 ? 4
                                              : 0;
    if (length == 0 || i + length > text.size()) return false;
    c = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return false;
        c = (c << 6) | (byte(i + k) & 0x3F);
    }
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kMin[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    i += length;
    return true;
}

// UTF-8 to Shift-JIS that refuses what it cannot convert instead of dropping it. On
// failure badLine is the 1-based line of the offending character.
bool toSjisStrict(std::string_view text, std::string& out, size_t& badLine) {
    out.clear();
    out.reserve(text.size());
    size_t line = 1;
    size_t i = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;  // a byte-order mark is not text
    while (i < text.size()) {
        char32_t c = 0;
        const bool decoded = decodeUtf8(text, i, c);
        const uint16_t code = c < 0x80 ? c : c < 0x10000 ? utf16ToSjisCode(c) : 0;
        if (!decoded || (code == 0 && c != 0)) {
            badLine = line;
            return false;
        }
        if (c == '\n') ++line;
        if (code >= 0x100) out += static_cast<char>(code >> 8);
        out += static_cast<char>(code & 0xFF);
    }
    return true;
}

bool readFile(const fs::path& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return !in.bad();
}

// The regular files under dir, as paths relative to it with "/" separators, sorted.
bool listFiles(const std::string& dir, std::vector<std::string>& names, std::string& error) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
        error = "not a folder: " + dir;
        return false;
    }
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec))
            names.push_back(it->path().lexically_relative(dir).generic_string());
    if (ec) {
        error = "cannot list " + dir + ": " + ec.message();
        return false;
    }
    std::sort(names.begin(), names.end());
    return true;
}

bool parseOptions(int argc, char** argv, bool script, Options& o, std::string& error) {
    std::vector<std::string> positional;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if (script && arg == "--title" && i + 1 < argc)
            o.title = argv[++i];
        else if (script && arg == "--from-utf8")
            o.fromUtf8 = true;
        else if (arg == "--legacy")
            o.legacy = true;
        else if (!script && arg == "--plain")
            o.plain = true;
        else if (!script && arg == "--scramble")
            o.scramble = true;
        else if (arg.rfind("--", 0) == 0) {
            error = "unknown or incomplete option: " + arg;
            return false;
        } else
            positional.push_back(arg);
    }
    if (positional.size() != 2) {
        error = script
                    ? "usage: tsumugi-pack script OUT.dat DIR [--title T] [--from-utf8] [--legacy]"
                    : "usage: tsumugi-pack archive OUT.dat DIR [--plain] [--scramble] [--legacy]";
        return false;
    }
    o.out = positional[0];
    o.dir = positional[1];
    return true;
}

// The files under the folder, with their engine names, skipping the output itself (a
// container written into the folder it packs must not swallow its last version).
bool listEntries(const Options& o, std::vector<std::pair<EString, fs::path>>& entries,
                 std::string& error) {
    std::vector<std::string> names;
    if (!listFiles(o.dir, names, error)) return false;
    std::error_code ec;
    const fs::path output = fs::weakly_canonical(o.out, ec);
    for (const std::string& name : names) {
        std::error_code entryError;
        if (!ec && fs::weakly_canonical(fs::path(o.dir) / name, entryError) == output) continue;
        std::string sjis;
        size_t badLine = 0;
        if (!toSjisStrict(name, sjis, badLine)) {
            error = "file name has no Shift-JIS form: " + name;
            return false;
        }
        entries.emplace_back(sjis, fs::path(o.dir) / name);
    }
    // An empty container is almost always a wrong folder name, and would start nothing.
    if (entries.empty()) {
        error = "nothing to pack: " + o.dir + " holds no files";
        return false;
    }
    return true;
}

// Reads every script under the folder (scripts are small; they are converted whole).
bool collectScripts(const Options& o, std::vector<ContainerSource>& entries, std::string& error) {
    std::vector<std::pair<EString, fs::path>> files;
    if (!listEntries(o, files, error)) return false;
    for (const auto& [name, path] : files) {
        ContainerSource source;
        source.kind = EntryKind::Script;
        source.name = name;
        std::string bytes;
        if (!readFile(path, bytes)) {
            error = "cannot read " + path.string();
            return false;
        }
        size_t badLine = 0;
        if (o.fromUtf8 && !toSjisStrict(bytes, source.bytes, badLine)) {
            error = fs::path(path).lexically_relative(o.dir).generic_string() + ":" +
                    std::to_string(badLine) + ": a character is not UTF-8 or has no Shift-JIS code";
            return false;
        }
        if (!o.fromUtf8) source.bytes = std::move(bytes);
        entries.push_back(std::move(source));
    }
    return true;
}

int packScripts(const Options& o) {
    std::vector<ContainerSource> entries;
    std::string error, bytes;
    if (!collectScripts(o, entries, error)) return fail(error);
    const ContainerLayout layout = o.legacy ? ContainerLayout::Legacy : ContainerLayout::Current;
    if (!buildContainer(entries, layout, containerKeyFor(o.title), bytes, error))
        return fail(error);
    // The platform layer takes engine (Shift-JIS) paths.
    if (!platform::writeFileAtomic(platform::enginePath(o.out), bytes))
        return fail("cannot write " + o.out + ": " + std::strerror(errno));
    std::printf("%s: %zu entries, %zu bytes\n", o.out.c_str(), entries.size(), bytes.size());
    return 0;
}

int packArchiveFiles(const Options& o, EntryKind kind) {
    std::vector<std::pair<EString, fs::path>> files;
    std::string error;
    if (!listEntries(o, files, error)) return fail(error);
    std::vector<StreamEntry> entries;
    for (const auto& [name, path] : files) entries.push_back(StreamEntry{name, path.string(), kind});
    const ContainerLayout layout = o.legacy ? ContainerLayout::Legacy : ContainerLayout::Current;
    if (!writeArchiveStreamed(o.out, entries, layout, error)) return fail(error);
    std::error_code ec;
    std::printf("%s: %zu entries, %llu bytes\n", o.out.c_str(), entries.size(),
                static_cast<unsigned long long>(fs::file_size(o.out, ec)));
    return 0;
}

}  // namespace

int packScript(int argc, char** argv) {
    Options o;
    std::string error;
    if (!parseOptions(argc, argv, true, o, error)) return fail(error);
    return packScripts(o);
}

int packArchive(int argc, char** argv) {
    Options o;
    std::string error;
    if (!parseOptions(argc, argv, false, o, error)) return fail(error);
    // Scrambling is a form of plain entry, so it implies --plain.
    const EntryKind kind = o.scramble ? EntryKind::PlainScrambled
                           : o.plain  ? EntryKind::Plain
                                      : EntryKind::Packed;
    return packArchiveFiles(o, kind);
}

}  // namespace tsumugi::pack
