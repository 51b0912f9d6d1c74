// Writes the fuzzers' seed files: small pictures in every format and option, made by the
// engine's own encoders, into DIR/<format>/; a script for the lint target in DIR/lint/; small
// Squirrel programs in DIR/squirrel/; setting.dat, already.dat and setting.ini texts in
// DIR/settings/;
// and, from the script cases (CASES/*.case), the scripts (DIR/script), their argument texts
// (DIR/expression) and the scripts packed as containers (DIR/container).
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "image/codec.h"
#include "persist/settings_text.h"
#include "script/container_format.h"
#include "script/container_writer.h"

namespace {

// Missing parent folders are created first, and a file of the same name is replaced, so running
// the tool again on the same DIR refreshes the seeds. Binary mode keeps zero bytes and carriage
// returns as given.
void writeSeed(const std::string& folder, const std::string& name, const std::string& bytes) {
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/" + name, std::ios::binary) << bytes;
}

// The "=== file" sections of one case file.
std::vector<std::string> caseScripts(const std::filesystem::path& path) {
    // Works line by line with one switch, inFile: a line starting with "=== " ends the current
    // section, and a new script opens only if it starts with "=== file". So "=== file", "x", "===
    // other", "y" gives one script, "x\n". Binary mode leaves carriage returns in the lines.
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> scripts;
    std::string line;
    bool inFile = false;
    while (std::getline(in, line)) {
        if (line.rfind("=== ", 0) == 0) {
            inFile = line.rfind("=== file", 0) == 0;
            if (inFile) scripts.emplace_back();
            continue;
        }
        // back() is valid here because inFile turns true only together with emplace_back. getline
        // drops the newline, so it is put back; the last line gets one even if the case file ends
        // without it.
        if (inFile) scripts.back() += line + "\n";
    }
    return scripts;
}

// Turns each script of each .case file into a script seed, a container seed and one expression
// seed per usable line. Script and container share the counter n, so container/seed5 is
// script/seed5 packed; expressions count on their own in e. The directory order is unspecified, so
// a number need not mean the same script on another machine. A container that cannot be built
// stops the work with false, and seeds already written stay.
bool writeScriptSeeds(const std::string& root, const std::string& cases) {
    int n = 0, e = 0;
    for (const auto& entry : std::filesystem::directory_iterator(cases)) {
        if (entry.path().extension() != ".case") continue;
        for (const std::string& script : caseScripts(entry.path())) {
            const std::string name = "seed" + std::to_string(n++);
            writeSeed(root + "/script", name, script);
            std::string container, error;
            // The entry name, layout and key are those the script-run target uses when it packs
            // its own input.
            if (!tsumugi::buildContainer({{"script/0.txt", script, tsumugi::EntryKind::Script}},
                                         tsumugi::ContainerLayout::Current,
                                         tsumugi::containerKeyFor(tsumugi::kGameTitle), container,
                                         error))
                return false;
            writeSeed(root + "/container", name, container);
            std::istringstream lines(script);
            std::string line;
            while (std::getline(lines, line)) {
                const size_t space = line.find(' ');
                // Keeps lines that begin with a letter and contain a space: "int a" gives the seed
                // "a", while "*x", indented lines and a bare "return" are skipped. The empty test
                // must come before line[0] is looked at, and the cast is needed because isalpha is
                // undefined for negative char values, which Shift-JIS bytes can be.
                if (line.empty() || !std::isalpha(static_cast<unsigned char>(line[0])) ||
                    space == std::string::npos)
                    continue;
                writeSeed(root + "/expression", "seed" + std::to_string(e++), line.substr(space + 1));
            }
        }
    }
    return true;
}

}  // namespace

// Returns 2 for a wrong argument count, 1 when a checked step fails and 0 at the end. The order
// matters: the movie seeds read back pictures saved earlier, and the counter n runs on from the
// pictures to the Squirrel programs.
int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fputs("usage: fuzz_seeds DIR [CASES]\n", stderr);
        return 2;
    }
    const std::string root = argv[1];
    // A width of 19 makes 57-byte rows at 24 bits, which is no multiple of four, so the BMP rows
    // need padding.
    ImageBuffer* image = createImage(19, 11, 32);
    for (int i = 0; i < image->pixelCount; ++i) {
        // Every seventh pixel is half transparent, the rest opaque. The colour is bits 8 to 31 of
        // a product that wraps at 32 bits, which scatters neighbouring values: i = 1 gives
        // 0x9E3779B1, so the pixel is 0xFF9E3779.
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
        // One image serves all rows, so name, left and mode are set on every pass; otherwise an
        // untagged row would inherit the values of a tagged one before it.
        std::strcpy(image->name, s.tagged ? "seed.png" : "");
        image->left = s.tagged ? -3 : 0;
        image->mode = s.tagged ? 1 : 0;
        // The number runs across folders instead of restarting in each: the three PNG rows take 0
        // to 2, so the first JPEG is jpeg/seed3. The movie part below reads png/seed0 and
        // jpeg/seed3 by name, so reordering the table means changing those paths too.
        const std::string path = root + "/" + s.folder + "/seed" + std::to_string(n++);
        if (!saveImage(path.c_str(), image, s.format, s.depth, s.level, s.option)) return 1;
    }
    freeImage(&image);
    // Movies: an "MJPG" container (engine layout, with a sound part and a repeated frame)
    // and an AVI (AVI layout), both over the PNG and JPEG seeds written above.
    {
        auto readAll = [](const std::string& path) {
            std::ifstream in(path, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        };
        // Writes v at offset at, lowest byte first, growing the string with zeros when it is too
        // short. Passing the current size therefore appends: 300 becomes 2C 01 00 00.
        auto le32 = [](std::string& b, size_t at, uint32_t v) {
            if (b.size() < at + 4) b.resize(at + 4, '\0');
            for (int i = 0; i < 4; ++i) b[at + i] = char(v >> (8 * i));
        };
        const std::string png = readAll(root + "/png/seed0"), jpeg = readAll(root + "/jpeg/seed3");
        // Several header values match other parts of this seed: 3 is the number of chunks in the
        // loop below, 19 and 11 are the picture's size, and 4 is the length of "snd!".
        std::string mjpg(44, '\0');
        mjpg.replace(0, 4, "MJPG");
        le32(mjpg, 20, 300);
        le32(mjpg, 24, 3);
        le32(mjpg, 28, 19);
        le32(mjpg, 32, 11);
        le32(mjpg, 40, 4);
        mjpg += "snd!";
        // The null pointer stands for the repeated frame: a chunk with length 0 and no data. It
        // needs the cast because all elements of the braced list must have the same type.
        for (const std::string* p : {&png, static_cast<const std::string*>(nullptr), &jpeg}) {
            mjpg += "00dc";
            le32(mjpg, mjpg.size(), 0);
            le32(mjpg, mjpg.size(), p ? uint32_t(p->size()) : 0);
            if (p) mjpg += *p;
        }
        writeSeed(root + "/movie", "seed0", mjpg);
        std::string avi(2048, '\0');
        avi.replace(0, 4, "RIFF");
        le32(avi, 48, 2);
        le32(avi, 64, 19);
        le32(avi, 68, 11);
        le32(avi, 132, 15);
        avi.replace(196, 4, "MJPG");
        for (const std::string* p : {&jpeg, &png}) {
            avi += "00dc";
            le32(avi, avi.size(), uint32_t(p->size()));
            avi += *p;
            // RIFF chunks start at even offsets. The padding byte is not counted in the length
            // written before the data.
            if (p->size() & 1) avi += '\0';
        }
        avi += "idx1";
        le32(avi, avi.size(), 0);
        // The RIFF length leaves out the first eight bytes and is known only once everything is
        // appended, so it is filled in last.
        le32(avi, 4, uint32_t(avi.size() - 8));
        writeSeed(root + "/movie", "seed1", avi);
    }
    // A script for the lint target: labels, jumps, conditions, loops, text with tags.
    std::filesystem::create_directories(root + "/lint");
    std::FILE* f = std::fopen((root + "/lint/seed0").c_str(), "wb");
    if (!f) return 1;
    // The script defines *x and *pre, which it jumps to, and *z, which it does not; *y is called
    // but has no label.
    std::fputs("int a\npreMessGosub \"*pre\"\nfor %a, 1, 3\nif (%a == 2) goto *x\n"
               "elseif (%a <> 3) gosub \"*y\"\nelse print 'q' ; c\nnext\n"
               "\x81\x79n\x81\x7a{a/b}[p 3]t@\n*z\n\n*x\n*pre\nreturn\nsp 1, \"i.png\"\n",
               f);
    // Buffered text may reach the disk only at fclose, so a failed write can show up here.
    if (std::fclose(f) != 0) return 1;
    // Text lists in the three encodings (the last one with an odd byte count), and bregexp
    // operator texts followed by a zero byte and a Shift-JIS target.
    const std::string lists[] = {"\x95\x5C\x8E\xA6\r\nb\nrest", std::string("\xFF\xFE" "a\0\n\0b\0", 8),
                                 std::string("\xFE\xFF\0a\0\n\0b", 8), std::string("\xFF\xFE" "a\0\n", 5)};
    // The UTF-16 texts contain zero bytes, hence their explicit lengths, which must change with
    // the text. "\xFF\xFE" stands apart from "a" because a hex escape would otherwise swallow that
    // letter as another digit.
    for (size_t i = 0; i < std::size(lists); ++i) writeSeed(root + "/text_list", "seed" + std::to_string(i), lists[i]);
    const char* const regexps[] = {"s/\\\\n/\n/kg", "m/(\\w+)@(\\w+)/i", "s/(a|b)*c/[$1]/g",
                                   "tr/a-z\x82\x9F-\x82\xF1/A-Z\x83\x40-\x83\x93/kd", "/[,\x81\x41]\\s*/k",
                                   "s#x{2,}#$&#gx"};
    // The bregexp target cuts its input at the first zero byte, which is added as a one-character
    // string because a literal would end there. The subject text has two-byte characters whose
    // second byte is 0x5C, the code of a backslash, and a real backslash right after the first of
    // them.
    for (size_t i = 0; i < std::size(regexps); ++i)
        writeSeed(root + "/bregexp", "seed" + std::to_string(i),
                  std::string(regexps[i]) + std::string(1, '\0') + "a\x95\x5C\\nbc,\x83\x5C@x xx\r\n");
    // A 2x2 32-bit cursor with its hot spot at (1, 1), and an animated cursor holding it.
    std::string cursor("\0\0\2\0\1\0\2\2\0\0\1\0\1\0\x48\0\0\0\x16\0\0\0", 22);
    std::string header(40, '\0');
    header[0] = 40;
    header[4] = 2;
    // The height field of a cursor's bitmap header counts the colour rows and the mask rows
    // together, so a picture 2 high says 4.
    header[8] = 4;
    header[12] = 1;
    header[14] = 32;
    // Header, pixels and mask make 40 + 16 + 16 = 72 bytes, the 0x48 in the directory entry above;
    // they begin at offset 22, its 0x16. Changing any part means changing those bytes.
    cursor += header + std::string("\x10\x20\x30\xff\x40\x50\x60\xff\0\0\0\0\xff\xff\xff\xff", 16) +
              std::string(16, '\0');
    writeSeed(root + "/cursor", "seed0", cursor);
    auto le32 = [](size_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    // Each length counts what follows it, so the file is built from the inside out. The cursor has
    // 22 + 72 = 94 bytes, an even number needing no padding; with "fram", "icon" and the length
    // field, the list comes to 106.
    const std::string frames = "fram" + std::string("icon") + le32(cursor.size()) + cursor;
    const std::string body = "ACON" + std::string("anih") + le32(36) + std::string(36, '\0') + "LIST" +
                             le32(frames.size()) + frames;
    writeSeed(root + "/cursor", "seed1", "RIFF" + le32(body.size()) + body);
    writeSeed(root + "/scripted_input", "seed0",
              "# every action\nwait button 0\nwait 100\nmove 640 5\nclick menu screen\n"
              "move menu size\nclick menu 11 \nshot window w\nshot f\nclick 1 2 right\n"
              "key ALT\ndown 0x0D\nup ENTER\nwheel -2\nauto 100 3 4\nauto off\n"
              "click button 3\ndrop /tmp/a b\nquit\n");
    if (argc == 3 && !writeScriptSeeds(root, argv[2])) return 1;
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
    // setting.dat as the engine writes it (packed and plain), already.dat, setting.ini.
    tsumugi::Settings settings;
    tsumugi::PersistState persist;
    persist.saveProtect[3] = 1;
    tsumugi::Variables variables;
    variables.namedInts["s_count"] = 12;
    // The value has a comma but no single quote, so the settings target still applies its
    // round-trip check to it.
    variables.namedStrings["s_name"] = "a, b";
    const std::string settingsText =
        tsumugi::buildSettingsText(settings, persist, variables, 0x1234);
    std::unordered_map<tsumugi::FileId, tsumugi::ReadFlags> scripts;
    for (int i = 0; i < 30; ++i) scripts[tsumugi::fileIdOf("script/0.txt")].add(i);
    scripts[tsumugi::fileIdOf("script/0.txt")].flags[4] = 1;
    scripts[tsumugi::fileIdOf("script/1.txt")].add(0);
    const std::string recordText = tsumugi::buildReadRecordText(scripts);
    // Both forms are written because the settings target unpacks a packed input and takes any
    // other as it stands.
    writeSeed(root + "/settings", "setting_packed", tsumugi::packData(settingsText));
    writeSeed(root + "/settings", "setting_plain", settingsText);
    writeSeed(root + "/settings", "already_packed", tsumugi::packData(recordText));
    writeSeed(root + "/settings", "already_plain", recordText);
    writeSeed(root + "/settings", "ini", "Resolution = 1280\r\nFullScreen = 1\r\n");
    // Save files: one snapshot with every kind of line, a stack of two, packed and plain.
    std::string list;
    // Makes 201 values: 0 to 6 over and over for 200 entries, then a final 0 without a comma. Six
    // lines of the snapshot share this list.
    for (int i = 0; i < 200; ++i) list += std::to_string(i % 7) + ",";
    list += "0";
    const std::string snapshot =
        "ScQ=1, 10,0, 3,0, 0,0, 40,0, 100,0, 2.5,0, 1,0\n"
        "ScXYWH=0,0,0,0, 120,0,0,0, 2000,0,0,0, 0,0,100,100, 80,0,0,0, 4.8,0,100,100\n"
        "Image1=bg.png,,,0,0,0,0,0,0, 0,0,0,0,0,0,0, 6,0,0,1,20,100,3, 0,0,0,0,0,0,0,0, "
        "0,255,0,0,FFFFFF,32,24,40,30,1,1,0,0,0,0,0,0,0,0,0,0, 0,0,0, 0,0,0,0\n"
        "ImageX1_0=250,0,0,1, 0,300,1000,0\nImageA1_0=0,0,0,1, 255,100,400,0\n"
        "ImageM1_0=0,0,0,1, 0,256,100,0,0\nImageS1_0=0,0,0,1, 0,256,100,0,b.png\n"
        "ImageF1=0,0,10,1000,0,10,0\n"
        "Sound1=bgm.ogg,0,100,0,12345,0\n"
        "tagBuffer2=Ann, B\nmsgBuffer2=\"text, \"with\" quotes\"\n"
        "msgImage2=bg.png|||0|0|0|0|40|30|0|0|100|100|0|255|0|FFFFFF|0|0\n"
        "msgScreenX=" + list + "\nmsgScreenW=" + list + "\nmsgHash=" + list +
        "\nmsgLine=" + list + "\nmsgSave=" + list + "\nsaveFlags=" + list + "\n"
        "Massage=65536,65536,0,0,0,0,3,4,1\n"
        "Font=,1E,1000000,FFFFFF,1000000,font,E,FFFFFF,FFFFFF,0,26\n"
        "Window=8,16,0,26,26,0,2,23,16,26,26,0,2,23,16\n"
        "Integer=g_a=1,g_b=-2,\nString=g_s='a, b',g_t='it''s',\n"
        "File=0,12\nFile2=" + std::string(tsumugi::fileIdText(tsumugi::fileIdOf("script/2.txt"))) +
        ",4\nComment=chapter, one\n";
    writeSeed(root + "/snapshot", "plain", snapshot);
    writeSeed(root + "/snapshot", "packed", tsumugi::packData(snapshot));
    writeSeed(root + "/snapshot", "stack", snapshot + "`\n" + snapshot);
    return 0;
}
