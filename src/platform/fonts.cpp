// fontconfig behind the engine's font vocabulary. fontconfig keeps its own process-wide
// configuration; fonts added by a game join it and stay for the life of the process.
#include "platform/fonts.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <unordered_map>

#include "platform/fs.h"
#include "util/encoding.h"

namespace tsumugi::platform {
namespace {

struct PatternDeleter {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
struct FontSetDeleter {
    void operator()(FcFontSet* s) const { FcFontSetDestroy(s); }
};
struct ObjectSetDeleter {
    void operator()(FcObjectSet* s) const { FcObjectSetDestroy(s); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;

struct Alias {
    const char* face;    // Shift-JIS
    const char* family;  // installed stand-in
};

// Windows Japanese faces and their IPA stand-ins: fixed-pitch faces map to the fixed-pitch
// IPA fonts, proportional ones to the proportional IPA fonts.
constexpr std::array<Alias, 19> kAliases{{
    {"\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e", "IPAGothic"},  // ＭＳ ゴシック
    {"\x82\x6c\x82\x72\x83\x53\x83\x56\x83\x62\x83\x4e", "IPAGothic"},      // ＭＳゴシック
    {"MS Gothic", "IPAGothic"},
    {"\x82\x6c\x82\x72\x20\x96\xbe\x92\xa9", "IPAMincho"},  // ＭＳ 明朝
    {"\x82\x6c\x82\x72\x96\xbe\x92\xa9", "IPAMincho"},      // ＭＳ明朝
    {"MS Mincho", "IPAMincho"},
    {"\x82\x6c\x82\x72\x20\x82\x6f\x83\x53\x83\x56\x83\x62\x83\x4e",
     "IPAPGothic"},  // ＭＳ Ｐゴシック
    {"MS PGothic", "IPAPGothic"},
    {"\x82\x6c\x82\x72\x20\x82\x6f\x96\xbe\x92\xa9", "IPAPMincho"},  // ＭＳ Ｐ明朝
    {"MS PMincho", "IPAPMincho"},
    {"\x82\x6c\x82\x72\x20\x82\x74\x82\x68\x20\x83\x53\x83\x56\x83\x62\x83\x4e",
     "IPAPGothic"},  // ＭＳ ＵＩ ゴシック
    {"MS UI Gothic", "IPAPGothic"},
    {"\x83\x81\x83\x43\x83\x8a\x83\x49", "IPAPGothic"},  // メイリオ
    {"Meiryo", "IPAPGothic"},
    {"Meiryo UI", "IPAPGothic"},
    {"\x9f\xe0\x83\x53\x83\x56\x83\x62\x83\x4e", "IPAPGothic"},  // 游ゴシック
    {"Yu Gothic", "IPAPGothic"},
    {"\x9f\xe0\x96\xbe\x92\xa9", "IPAPMincho"},  // 游明朝
    {"Yu Mincho", "IPAPMincho"},
}};

bool initialised() {
    return FcInit() == FcTrue;
}

int pitchOf(FcPattern* font) {
    int spacing = FC_PROPORTIONAL;
    FcPatternGetInteger(font, FC_SPACING, 0, &spacing);
    // Dual width (half- and full-width cells) is how Japanese fixed-pitch fonts declare it.
    return spacing == FC_MONO || spacing == FC_DUAL ? kFixedPitch : kVariablePitch;
}

bool isOutline(FcPattern* font) {
    FcChar8* format = nullptr;
    if (FcPatternGetString(font, FC_FONTFORMAT, 0, &format) != FcResultMatch) return false;
    const std::string_view f(reinterpret_cast<const char*>(format));
    return f == "TrueType" || f == "CFF";
}

bool hasLang(FcPattern* font, const char* lang) {
    FcLangSet* langs = nullptr;
    if (FcPatternGetLangSet(font, FC_LANG, 0, &langs) != FcResultMatch) return false;
    return FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>(lang)) != FcLangDifferentLang;
}

// The Shift-JIS spelling of a UTF-8 name, or "" when some character has none.
EString sjisName(const char* utf8) {
    EString sjis = utf8ToSjis(utf8);
    return sjisToUtf8(sjis) == utf8 ? sjis : EString();
}

void addFamilies(FcPattern* font, std::unordered_map<EString, FontFamily>& out) {
    FontFamily base;
    base.pitchAndFamily = pitchOf(font);
    base.outline = isOutline(font);
    base.ansi = hasLang(font, "en");
    base.japanese = hasLang(font, "ja");
    FcChar8* name = nullptr;
    for (int n = 0; FcPatternGetString(font, FC_FAMILY, n, &name) == FcResultMatch; ++n) {
        FontFamily family = base;
        family.name = sjisName(reinterpret_cast<const char*>(name));
        if (family.name.empty()) continue;
        auto [it, added] = out.emplace(family.name, family);
        if (added) continue;
        // Styles of one family may differ; a family counts as covering what any style covers.
        it->second.outline |= family.outline;
        it->second.ansi |= family.ansi;
        it->second.japanese |= family.japanese;
    }
}

}  // namespace

std::vector<FontFamily> listFontFamilies() {
    std::vector<FontFamily> list;
    if (!initialised()) return list;
    Pattern all(FcPatternCreate());
    std::unique_ptr<FcObjectSet, ObjectSetDeleter> objects(
        FcObjectSetBuild(FC_FAMILY, FC_SPACING, FC_FONTFORMAT, FC_LANG, nullptr));
    std::unique_ptr<FcFontSet, FontSetDeleter> fonts(FcFontList(nullptr, all.get(), objects.get()));
    if (!fonts) return list;
    std::unordered_map<EString, FontFamily> byName;
    for (int i = 0; i < fonts->nfont; ++i) addFamilies(fonts->fonts[i], byName);
    for (auto& [name, family] : byName) list.push_back(std::move(family));
    std::sort(list.begin(), list.end(),
              [](const FontFamily& a, const FontFamily& b) { return a.name < b.name; });
    return list;
}

EString fontAlias(std::string_view face) {
    for (const Alias& alias : kAliases)
        if (face == alias.face) return alias.family;
    return EString(face);
}

bool matchFontFace(std::string_view face, FontMatch& match) {
    if (!initialised()) return false;
    const std::string family = sjisToUtf8(fontAlias(face));
    Pattern pattern(FcPatternCreate());
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    // The engine's text is Japanese: a substitute must be able to show it.
    FcPatternAddString(pattern.get(), FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
    FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    Pattern font(FcFontMatch(nullptr, pattern.get(), &result));
    if (!font) return false;
    FcChar8* file = nullptr;
    if (FcPatternGetString(font.get(), FC_FILE, 0, &file) != FcResultMatch) return false;
    match.file = reinterpret_cast<const char*>(file);
    match.index = 0;
    FcPatternGetInteger(font.get(), FC_INDEX, 0, &match.index);
    FcChar8* chosen = nullptr;
    match.family.clear();
    if (FcPatternGetString(font.get(), FC_FAMILY, 0, &chosen) == FcResultMatch)
        match.family = utf8ToSjis(reinterpret_cast<const char*>(chosen));
    return true;
}

bool addApplicationFont(std::string_view enginePath) {
    if (!initialised()) return false;
    const std::string path = osPath(enginePath);
    return FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(path.c_str())) ==
           FcTrue;
}

EString temporaryFolder() {
    std::error_code error;
    std::string folder = std::filesystem::temp_directory_path(error).string();
    if (error || folder.empty()) folder = "/tmp";
    if (folder.back() != '/') folder += '/';
    return enginePath(folder);
}

}  // namespace tsumugi::platform
