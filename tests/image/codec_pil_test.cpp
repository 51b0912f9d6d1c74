// Cross-checks with an independent decoder and encoder (Pillow, from Debian's python3-pil,
// run with /usr/bin/python3): our files must decode there as they do here, and Pillow's
// files must decode here as they do there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "codec_fixtures.h"

namespace tsumugi::codec_test {
namespace {

// "dump" decodes one file and writes "width height", a newline and the RGBA bytes. "make" saves
// one 29 x 19 picture in many formats and dumps each saved file next to it, so the reference for a
// lossy file is what Pillow reads back, not the picture it started from. The 16-bit PNG holds v *
// 257, for example 0x7F as 0x7F7F, so keeping the high byte restores v exactly.
constexpr const char* kScript = R"PY(
import sys
from PIL import Image

def dump(src, out):
    im = Image.open(src)
    im.load()
    if im.mode in ('I', 'I;16'):  # Pillow clips 16-bit samples; a decoder keeps the high byte
        grey = Image.new('L', im.size)
        grey.putdata([v >> 8 for v in im.getdata()])
        im = grey
    rgba = im.convert('RGBA')
    with open(out, 'wb') as f:
        f.write(b'%d %d\n' % rgba.size)
        f.write(rgba.tobytes())

def make(folder):
    w, h = 29, 19
    im = Image.new('RGBA', (w, h))
    im.putdata([((x * 9) % 256, (y * 13) % 256, (x * y) % 256, (x * 8 + y) % 256)
                for y in range(h) for x in range(w)])
    rgb = im.convert('RGB')
    grey = im.convert('L')
    pal = rgb.quantize(16)
    files = {
        'pil_rgb.png': lambda p: rgb.save(p),
        'pil_rgba.png': lambda p: im.save(p),
        'pil_grey.png': lambda p: grey.save(p),
        'pil_grey_trns.png': lambda p: grey.save(p, transparency=0),
        'pil_pal_trns.png': lambda p: pal.save(p, transparency=3),
        'pil_i16.png': lambda p: grey.convert('I').point(lambda v: v * 257).save(p),
        'pil_interlaced.png': lambda p: im.save(p, interlace=1),
        'pil_rgb.bmp': lambda p: rgb.save(p),
        'pil_pal.bmp': lambda p: pal.save(p),
        'pil_1bit.bmp': lambda p: grey.convert('1').save(p),
        'pil_rgb.tga': lambda p: rgb.save(p),
        'pil_rgba.tga': lambda p: im.save(p),
        'pil_rgba_rle.tga': lambda p: im.save(p, compression='tga_rle'),
        'pil_grey.tga': lambda p: grey.save(p),
        'pil_rgb.jpg': lambda p: rgb.save(p, quality=92),
        'pil_grey.jpg': lambda p: grey.save(p, quality=92),
        'pil_progressive.jpg': lambda p: rgb.save(p, quality=92, progressive=True),
    }
    for name, save in files.items():
        path = folder + '/' + name
        save(path)
        dump(path, path + '.rgba')

if sys.argv[1] == 'dump':
    dump(sys.argv[2], sys.argv[3])
else:
    make(sys.argv[2])
)PY";

// Python is started once and the answer kept for all tests. Only the exit status counts, so a
// missing interpreter and a missing module both give false.
bool havePillow() {
    static const bool ok = std::system("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1") == 0;
    return ok;
}

std::string scriptPath() {
    const std::string path = tempPath("pil_check.py");
    // The stream is a temporary that closes at the end of this statement, so the script is
    // complete on disk before Python opens it. Each call rewrites the same file with the same
    // text.
    std::ofstream(path) << kScript;
    return path;
}

// The arguments reach the shell unquoted, so paths must contain no spaces or shell characters; the
// temporary folder and the fixed names used here keep to that. A Python exception gives a non-zero
// status and so false.
bool runPython(const std::string& args) {
    return std::system(("/usr/bin/python3 " + scriptPath() + " " + args).c_str()) == 0;
}

struct Rgba {
    int width = 0, height = 0;
    Bytes bytes;  // R, G, B, A per pixel
};

Rgba readDump(const std::string& path) {
    Rgba out;
    const Bytes all = readFile(path);
    // The first newline ends the text header; later ones are pixel data. For a 31 x 18 picture the
    // header is "31 18" and 31 * 18 * 4 = 2232 bytes follow.
    const auto newline = std::find(all.begin(), all.end(), '\n');
    // A missing or empty dump stays 0 x 0, which the callers' size checks then reject.
    if (newline == all.end()) return out;
    std::sscanf(std::string(all.begin(), newline).c_str(), "%d %d", &out.width, &out.height);
    out.bytes.assign(newline + 1, all.end());
    return out;
}

// Largest per-channel difference between our pixels and Pillow's (alpha included).
int largestDifference(const ImagePtr& ours, const Rgba& theirs) {
    int worst = 0;
    // Indexes their bytes by our pixel count without a bounds check, so callers must first assert
    // that width and height agree.
    for (int i = 0; i < ours->pixelCount; ++i) {
        const uint32_t p = ours->pixels[i];
        // Reorders our packed pixel to the dump's byte order: 0x80102030 becomes 16, 32, 48, 128.
        // The shift binds tighter than the mask, so no inner brackets are needed.
        const int mine[4] = {int(p >> 16 & 0xFF), int(p >> 8 & 0xFF), int(p & 0xFF), int(p >> 24)};
        for (int c = 0; c < 4; ++c)
            worst = std::max(worst, std::abs(mine[c] - theirs.bytes[4 * i + c]));
    }
    return worst;
}

// The tolerance bounds the worst single channel of any pixel, not an average; 0 asks for identical
// pixels. Entries that leave out colourOnly get false.
struct OurFile {
    const char* name;
    int format, depth, level, option;
    int tolerance;
    bool colourOnly;  // Pillow ignores our appended JPEG alpha and the fourth BMP byte
};

class OursReadByPillow : public ::testing::TestWithParam<OurFile> {};

TEST_P(OursReadByPillow, DecodesToTheSamePixels) {
    if (!havePillow()) GTEST_SKIP() << "python3-pil is not installed";
    const OurFile& f = GetParam();
    ImagePtr src = syntheticImage(31, 18, true, 4);
    // Saving under f.name leaves the file at tempPath(f.name), the path Pillow is given below.
    const Bytes file = encoded(src.get(), f.format, f.depth, f.level, f.option, f.name);
    ASSERT_FALSE(file.empty());
    const std::string path = tempPath(f.name);
    ASSERT_TRUE(runPython("dump " + path + " " + path + ".rgba"));
    const Rgba theirs = readDump(path + ".rgba");
    ASSERT_EQ(theirs.width, 31);
    ASSERT_EQ(theirs.height, 18);
    // Both sides decode the same file and neither is compared with the source, so what JPEG
    // encoding loses doesn't count; only a disagreement between the decoders does.
    ImagePtr ours = decoded(file);
    ASSERT_TRUE(ours);
    // Makes our alpha opaque to match the 255 that Pillow's RGBA conversion supplies for a picture
    // it reads without alpha.
    if (f.colourOnly) {
        for (int i = 0; i < ours->pixelCount; ++i) ours->pixels[i] |= 0xFF000000u;
    }
    EXPECT_LE(largestDifference(ours, theirs), f.tolerance);
}

INSTANTIATE_TEST_SUITE_P(Formats, OursReadByPillow,
                         ::testing::Values(OurFile{"ours24.png", kSavePng, 24, 6, 0, 0},
                                           OurFile{"ours32.png", kSavePng, 32, 9, 0, 0},
                                           OurFile{"ours8.png", kSavePng, 8, 9, 0, 0},
                                           OurFile{"ours32i.png", kSavePng, 32, 9, 1, 0},
                                           OurFile{"ours24.bmp", kSaveBmp, 24, 0, 0, 0},
                                           OurFile{"ours32.bmp", kSaveBmp, 32, 0, 0, 0, true},
                                           OurFile{"ours8.bmp", kSaveBmp, 8, 0, 0, 0},
                                           OurFile{"ours24.tga", kSaveTga, 24, 0, 0, 0},
                                           OurFile{"ours32r.tga", kSaveTga, 32, 1, 0, 0},
                                           OurFile{"ours24.jpg", kSaveJpeg, 24, 90, 0, 3, true},
                                           OurFile{"ours32.jpg", kSaveJpeg, 32, 90, 2, 3, true},
                                           OurFile{"ours8.jpg", kSaveJpeg, 8, 90, 1, 3, true}),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so
                             // "ours24.png" becomes "ours24_png". The file itself keeps its dot.
                             std::string n = info.param.name;
                             for (char& ch : n)
                                 ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return n;
                         });

TEST(PillowFilesReadByUs, DecodeToTheSamePixels) {
    if (!havePillow()) GTEST_SKIP() << "python3-pil is not installed";
    const std::string dir = tempDir() + "/pil";
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(runPython("make " + dir));
    // The depth is what our decoder must report: 24 for pictures without transparency, grey and
    // palette ones included, and 32 where the file carries alpha or a transparent entry.
    struct Expect {
        const char* name;
        int depth;
        int tolerance;
    } files[] = {
        {"pil_rgb.png", 24, 0},        {"pil_rgba.png", 32, 0},       {"pil_grey.png", 24, 0},
        {"pil_grey_trns.png", 32, 0},  {"pil_pal_trns.png", 32, 0},   {"pil_i16.png", 24, 0},
        {"pil_interlaced.png", 32, 0}, {"pil_rgb.bmp", 24, 0},        {"pil_pal.bmp", 24, 0},
        {"pil_1bit.bmp", 24, 0},       {"pil_rgb.tga", 24, 0},        {"pil_rgba.tga", 32, 0},
        {"pil_rgba_rle.tga", 32, 0},   {"pil_grey.tga", 24, 0},       {"pil_rgb.jpg", 24, 3},
        {"pil_grey.jpg", 24, 3},       {"pil_progressive.jpg", 24, 3}};
    for (const Expect& e : files) {
        SCOPED_TRACE(e.name);
        const std::string path = dir + "/" + e.name;
        const Bytes file = readFile(path);
        ImagePtr ours = decoded(file);
        ASSERT_TRUE(ours);
        EXPECT_EQ(ours->depth, e.depth);
        // The dump was written by "make" right after it saved the picture, so no further Python
        // run is needed.
        const Rgba theirs = readDump(path + ".rgba");
        ASSERT_EQ(ours->width, theirs.width);
        ASSERT_EQ(ours->height, theirs.height);
        EXPECT_LE(largestDifference(ours, theirs), e.tolerance);
    }
}

// Grey 0 was saved as the transparent value, so alpha must be 0 exactly where the grey is 0 and
// 255 elsewhere.
TEST(PillowFilesReadByUs, GreyPngHasEqualChannelsAndTrnsGivesAlphaZero) {
    if (!havePillow()) GTEST_SKIP() << "python3-pil is not installed";
    const std::string dir = tempDir() + "/pil";
    std::filesystem::create_directories(dir);
    // Builds the files again rather than relying on the test above, so each test also works when
    // run alone.
    ASSERT_TRUE(runPython("make " + dir));
    ImagePtr grey = decoded(readFile(dir + "/pil_grey_trns.png"));
    ASSERT_TRUE(grey);
    bool sawTransparent = false;
    for (int i = 0; i < grey->pixelCount; ++i) {
        const uint32_t p = grey->pixels[i];
        ASSERT_EQ(p & 0xFF, (p >> 8) & 0xFF);
        ASSERT_EQ(p & 0xFF, (p >> 16) & 0xFF);
        if ((p & 0xFF) == 0) {
            EXPECT_EQ(p >> 24, 0u);
            sawTransparent = true;
        } else {
            EXPECT_EQ(p >> 24, 0xFFu);
        }
    }
    // Keeps the loop from passing without meeting a transparent pixel. The source has one at the
    // top left, where red, green and blue are all 0.
    EXPECT_TRUE(sawTransparent);
}

}  // namespace
}  // namespace tsumugi::codec_test
