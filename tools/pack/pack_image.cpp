// tsumugi-pack image: converts a picture between the engine's formats with the engine's
// own codecs, so what a game author writes is exactly what the engine reads.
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

struct ImageJob {
    const char* in = nullptr;
    const char* out = nullptr;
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
constexpr FormatName kFormats[] = {
    {"bmp", kSaveBmp, 0},  {"png", kSavePng, 9},  {"jpeg", kSaveJpeg, 90}, {"jpg", kSaveJpeg, 90},
    {"tlg5", kSaveTlg, 0}, {"tlg6", kSaveTlg, 1}, {"tlg", kSaveTlg, 0},    {"tga", kSaveTga, 0}};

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
    if (!text[0] || *end) return false;
    out = static_cast<int>(value);
    return true;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "tsumugi-pack image: %s\n", message.c_str());
    return 1;
}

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

bool formatFromExtension(ImageJob& job) {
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
    int explicitLevel = -1;
    std::string error;
    if (!parseArguments(argc, argv, job, explicitLevel, error)) return fail(error);
    if (job.format < 0 && !formatFromExtension(job)) {
        return fail(std::string("cannot tell the format of \"") + job.out +
                    "\" from its extension; give --format");
    }
    if (explicitLevel >= 0) job.level = explicitLevel;
    if (job.depth != 0 && job.depth != 8 && job.depth != 24 && job.depth != 32 &&
        !(job.depth == 16 && job.format == kSaveJpeg)) {
        return fail("--depth must be 8, 24 or 32 (16 for jpeg: grey with alpha)");
    }
    std::ifstream in(job.in, std::ios::binary);
    if (!in) return fail(std::string("cannot open \"") + job.in + "\"");
    const std::vector<char> data((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
    ImageBuffer* image = loadImage(data.data(), static_cast<uint32_t>(data.size()));
    if (!image)
        return fail(std::string("\"") + job.in + "\" is not a picture this engine can read");
    const EString outPath = platform::enginePath(job.out);
    const int saved =
        saveImage(outPath.c_str(), image, job.format, job.depth, job.level, job.option);
    freeImage(&image);
    if (!saved) return fail(std::string("could not write \"") + job.out + "\"");
    return 0;
}

}  // namespace tsumugi::pack
