// tsumugi-pack image: converts a picture between the engine's formats with the engine's
// own codecs, so what a game author writes is exactly what the engine reads.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "commands.h"
#include "image/codec.h"
#include "platform/fs.h"

namespace tsumugi::pack {

namespace {

// Converts one picture by decoding the whole input in memory and handing it to the writer of the
// wanted format. packImage gathers the command line into an ImageJob and takes the format from the
// output's extension when --format is absent. Both routes also set that format's default level, so
// an explicit --level has to be applied after them. The finished job is then checked against the
// writer's limits, and only a job that passes gets its input read, decoded and saved. A failure
// prints a message and gives exit code 1.
constexpr int kUnset = -0x7FFFFFFF;

struct ImageJob {
    // Both paths point into argv, so the job owns nothing and must not outlive the arguments.
    const char* in = nullptr;
    const char* out = nullptr;
    // -1 means no --format was given; packImage then looks at the output's extension.
    int format = -1;
    int level = -1;  // -1: the format's default
    int depth = 0;   // 0: the picture's own
    int option = 0;
};

// Format names and what each means for saveImage (TLG's level picks 5 or 6).
struct FormatName {
    const char* name;
    int format;
    int level;
};
// The last column is the level used when --level is absent: 9 for png, 90 for jpeg. A bare "tlg",
// as in a .tlg extension, means TLG5.
constexpr FormatName kFormats[] = {
    {"bmp", kSaveBmp, 0},  {"png", kSavePng, 9},  {"jpeg", kSaveJpeg, 90}, {"jpg", kSaveJpeg, 90},
    {"tlg5", kSaveTlg, 0}, {"tlg6", kSaveTlg, 1}, {"tlg", kSaveTlg, 0},    {"tga", kSaveTga, 0}};

// Takes its own copy of the name to lower it, so "PNG" finds "png". Null means no such format; a
// hit points into the static table and stays valid.
const FormatName* formatNamed(std::string name) {
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const FormatName& f : kFormats) {
        if (name == f.name) return &f;
    }
    return nullptr;
}

bool parseNumber(const char* text, int& out) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // The whole text must be a number: "12x" leaves end at the x and is refused. Empty text would
    // leave end at the terminator, hence the separate test of the first character.
    if (!text[0] || *end) return false;
    out = static_cast<int>(value);
    return true;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "tsumugi-pack image: %s\n", message.c_str());
    return 1;
}

// Sorts arguments into two file names and options that each take a value. The level from --level
// goes to explicitLevel and not into the job, so "--level 5 --format png" keeps 5 although
// --format stores 9.
bool parseArguments(int argc, char** argv, ImageJob& job, int& explicitLevel, std::string& error) {
    std::vector<const char*> files;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--", 0) != 0) {
            files.push_back(argv[i]);
            continue;
        }
        if (i + 1 >= argc) {
            error = arg + " needs a value";
            return false;
        }
        const char* value = argv[++i];
        if (arg == "--format") {
            const FormatName* f = formatNamed(value);
            if (!f) {
                error =
                    std::string("unknown format \"") + value + "\" (bmp png jpeg tlg5 tlg6 tga)";
                return false;
            }
            job.format = f->format;
            job.level = f->level;
        } else if (arg == "--depth" || arg == "--level" || arg == "--option") {
            int number = 0;
            if (!parseNumber(value, number)) {
                error = arg + " takes a number, not \"" + value + "\"";
                return false;
            }
            if (arg == "--depth") job.depth = number;
            if (arg == "--level") explicitLevel = number;
            if (arg == "--option") job.option = number;
        } else {
            error = "unknown option " + arg;
            return false;
        }
    }
    if (files.size() != 2) {
        error =
            "usage: tsumugi-pack image IN OUT [--format bmp|png|jpeg|tlg5|tlg6|tga] "
            "[--depth N] [--level N] [--option N]";
        return false;
    }
    job.in = files[0];
    job.out = files[1];
    return true;
}

// What each writer can do, so that a value it would quietly replace is refused instead.
struct WriterLimits {
    const char* name;
    std::vector<int> depths;
    int levelMin, levelMax;  // the level's meaning is the format's own
    int optionMax;
};

// Needs the final format and level, because the level decides which TLG limits apply: tlg5 with
// --level 1 is checked, and later written, as tlg6.
WriterLimits limitsOf(const ImageJob& job) {
    switch (job.format) {
        case kSaveBmp: return {"bmp", {8, 24, 32}, 0, 0, 0};
        case kSavePng: return {"png", {8, 24, 32}, 0, 9, 1};
        case kSaveJpeg: return {"jpeg", {8, 16, 24, 32}, 0, 100, 15};
        // TLG5 has no grey form its reader takes; the level only picks 5 or 6.
        case kSaveTlg:
            return job.level == 0 ? WriterLimits{"tlg5", {24, 32}, 0, 0, 0}
                                  : WriterLimits{"tlg6", {8, 24, 32}, 0, 0x7FFFFFFF, 0};
        default: return {"tga", {24, 32}, 0, 0x7FFFFFFF, 0};
    }
}

// Joins the values for a message: {8, 24, 32} gives "8, 24 or 32" and {24, 32} gives "24 or 32".
std::string listOf(const std::vector<int>& values) {
    std::string text;
    for (size_t i = 0; i < values.size(); ++i)
        text += (i == 0 ? "" : i + 1 == values.size() ? " or " : ", ") + std::to_string(values[i]);
    return text;
}

// "" when the writer can do what the job asks.
std::string refusal(const ImageJob& job) {
    const WriterLimits l = limitsOf(job);
    // Depth 0 passes for each format, since it stands for the picture's own depth.
    if (job.depth != 0 &&
        std::find(l.depths.begin(), l.depths.end(), job.depth) == l.depths.end())
        return "--depth " + std::to_string(job.depth) + ": " + l.name + " takes depth " +
               listOf(l.depths);
    if (job.level < l.levelMin || job.level > l.levelMax)
        return "--level " + std::to_string(job.level) + ": " + l.name +
               (l.levelMax == 0 ? " has no level"
                                : " takes a level from " + std::to_string(l.levelMin) + " to " +
                                      std::to_string(l.levelMax));
    // The range test alone would let this through: option 7 is within 0 to 15, but its low two
    // bits are 3, which is not one of the accepted values.
    const bool jpegBad = job.format == kSaveJpeg && (job.option & 3) == 3;
    if (job.option < 0 || job.option > l.optionMax || jpegBad)
        return "--option " + std::to_string(job.option) + ": " +
               (job.format == kSavePng    ? std::string("png takes 0 or 1 (interlaced)")
                : job.format == kSaveJpeg ? std::string("jpeg takes bits 0-1 as 0, 1 or 2 and bits "
                                                        "2-3 as 0, 4, 8 or 12")
                                          : std::string(l.name) + " has no options");
    return {};
}

bool formatFromExtension(ImageJob& job) {
    // Looks from the last dot, so "a.v2.PNG" is a png. A name without a dot, or with an unknown
    // ending, returns false and leaves the job unchanged.
    const char* dot = std::strrchr(job.out, '.');
    const FormatName* f = dot ? formatNamed(dot + 1) : nullptr;
    if (!f) return false;
    job.format = f->format;
    job.level = f->level;
    return true;
}

}  // namespace

int packImage(int argc, char** argv) {
    ImageJob job;
    // A value of its own and not -1, so that "--level -1" counts as given and is refused by the
    // limits instead of passing for the default.
    int explicitLevel = kUnset;
    std::string error;
    if (!parseArguments(argc, argv, job, explicitLevel, error)) return fail(error);
    if (job.format < 0 && !formatFromExtension(job)) {
        return fail(std::string("cannot tell the format of \"") + job.out +
                    "\" from its extension; give --format");
    }
    if (explicitLevel != kUnset) job.level = explicitLevel;
    if (const std::string why = refusal(job); !why.empty()) return fail(why);
    std::ifstream in(job.in, std::ios::binary);
    if (!in) return fail(std::string("cannot open \"") + job.in + "\"");
    // The extra parentheses keep this from being read as a function declaration.
    const std::vector<char> data((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
    ImageBuffer* image = loadImage(data.data(), static_cast<uint32_t>(data.size()));
    if (!image)
        return fail(std::string("\"") + job.in + "\" is not a picture this engine can read");
    const EString outPath = platform::enginePath(job.out);
    const int saved =
        saveImage(outPath.c_str(), image, job.format, job.depth, job.level, job.option);
    // Freed before the result is tested, so a failed save releases the picture too.
    freeImage(&image);
    if (!saved) return fail(std::string("could not write \"") + job.out + "\"");
    return 0;
}

}  // namespace tsumugi::pack
