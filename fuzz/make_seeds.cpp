// Writes the fuzzers' seed files: small pictures in every format and option, made by the
// engine's own encoders, into DIR/<format>/, and a script for the lint target in DIR/lint/.
#include <cstdio>
#include <cstring>
#include <filesystem>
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
    // A script for the lint target: labels, jumps, conditions, loops, text with tags.
    std::filesystem::create_directories(root + "/lint");
    std::FILE* f = std::fopen((root + "/lint/seed0").c_str(), "wb");
    if (!f) return 1;
    std::fputs("int a\npreMessGosub \"*pre\"\nfor %a, 1, 3\nif (%a == 2) goto *x\n"
               "elseif (%a <> 3) gosub \"*y\"\nelse print 'q' ; c\nnext\n"
               "\x81\x79n\x81\x7a{a/b}[p 3]t@\n*z\n\n*x\n*pre\nreturn\nsp 1, \"i.png\"\n",
               f);
    return std::fclose(f) == 0 ? 0 : 1;
}
