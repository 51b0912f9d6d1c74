// Writes the fuzzers' seed files: small pictures in every format and option, made by the
// engine's own encoders, into DIR/<format>/, and small Squirrel programs into DIR/squirrel/.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "image/codec.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: fuzz_seeds DIR\n", stderr);
        return 2;
    }
    const std::string root = argv[1];
    ImageBuffer* image = createImage(19, 11, 32);
    for (int i = 0; i < image->pixelCount; ++i) {
        image->pixels[i] = (i % 7 == 0 ? 0x80u : 0xFFu) << 24 | (i * 2654435761u >> 8 & 0xFFFFFF);
    }
    struct Seed {
        const char* folder;
        int format, depth, level, option;
        bool tagged;
    } seeds[] = {{"png", kSavePng, 32, 6, 0, true},     {"png", kSavePng, 8, 6, 1, false},
                 {"png", kSavePng, 24, 1, 1, false},    {"jpeg", kSaveJpeg, 24, 80, 0, true},
                 {"jpeg", kSaveJpeg, 32, 80, 2, false}, {"jpeg", kSaveJpeg, 16, 80, 1, false},
                 {"bmp", kSaveBmp, 8, 0, 0, false},     {"bmp", kSaveBmp, 24, 0, 0, false},
                 {"bmp", kSaveBmp, 32, 0, 0, false},    {"tga", kSaveTga, 24, 0, 0, false},
                 {"tga", kSaveTga, 32, 1, 0, false},    {"tlg", kSaveTlg, 32, 0, 0, true},
                 {"tlg", kSaveTlg, 24, 1, 0, false},    {"tlg", kSaveTlg, 8, 1, 0, false},
                 {"tlg", kSaveTlg, 32, 1, 0, true}};
    int n = 0;
    for (const Seed& s : seeds) {
        std::filesystem::create_directories(root + "/" + s.folder);
        std::strcpy(image->name, s.tagged ? "seed.png" : "");
        image->left = s.tagged ? -3 : 0;
        image->mode = s.tagged ? 1 : 0;
        const std::string path = root + "/" + s.folder + "/seed" + std::to_string(n++);
        if (!saveImage(path.c_str(), image, s.format, s.depth, s.level, s.option)) return 1;
    }
    freeImage(&image);
    const char* const programs[] = {
        "local t = { a = [1, 2.5, \"s\"], b = @\"verbatim \"\" text\" };\n",
        "function f(n) { if (n < 2) return n; return f(n - 1) + f(n - 2); }\n"
        "class C { x = 0; constructor(v) { x = v; } function get() { return x; } }\n",
        "foreach (i, v in [1, 2]) { switch (v) { case 1: break; default: print(i); } }\n"
        "try { throw \"e\"; } catch (e) { print(typeof e + (-!~1)); } // end\n",
    };
    std::filesystem::create_directories(root + "/squirrel");
    for (const char* program : programs)
        std::ofstream(root + "/squirrel/seed" + std::to_string(n++), std::ios::binary) << program;
    return 0;
}
