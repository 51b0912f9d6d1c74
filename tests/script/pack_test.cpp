// tsumugi-pack script / archive, run as the game author runs it; the engine's reader
// must find every file under the name the author would write in a script.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/engine.h"
#include "script/container_format.h"
#include "script/container_reader.h"
#include "script/container_writer.h"
#include "script/file_layer.h"
#include "image/codec.h"
#include "image/image_buffer.h"

namespace tsumugi {
namespace {

using testing::HasSubstr;
namespace fs = std::filesystem;

// The build defines TSUMUGI_BINARY_DIR, so the tests run the tool from the same build tree and not
// one found on the path.
const std::string kPack = std::string(TSUMUGI_BINARY_DIR) + "/tsumugi-pack";

// Each test gets its own temporary folder: sources go under src, packed output usually under game,
// where the engine looks for its data. The tests write sources, run the tool as a separate
// process, then read the result back through the engine or as raw bytes.
class PackTest : public testing::Test {
  protected:
    void SetUp() override {
        // Checked first so that an unbuilt tool is reported as such, not as an odd exit status in
        // every test.
        ASSERT_TRUE(fs::exists(kPack)) << "build the tsumugi-pack target first";
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/tsumugi-pack-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        fs::create_directories(dir + "/src/script");
        fs::create_directories(dir + "/game");
        engine.dialogs.headless = true;
        engine.dataDirectory = dir + "/game/";
        engine.userFolder = dir + "/";
    }
    void TearDown() override { fs::remove_all(dir); }

    void writeSource(const std::string& name, const std::string& bytes) {
        const fs::path path = fs::path(dir) / "src" / name;
        fs::create_directories(path.parent_path());
        // The temporary stream closes at the end of the statement, so the bytes are on disk before
        // the tool runs.
        std::ofstream(path, std::ios::binary) << bytes;
    }

    // A file that cannot be opened gives an empty string, not a failure, so callers compare the
    // content or check the exit status themselves.
    std::string readRaw(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Runs tsumugi-pack; its standard error lands in errors.
    int pack(const std::string& arguments) {
        const std::string log = dir + "/pack.log";
        // The line goes through the shell, so arguments with blanks, such as titles, need their
        // own quotes.
        const int status = std::system((kPack + " " + arguments + " >/dev/null 2>" + log).c_str());
        errors = readRaw(log);
        // A tool killed by a signal yields -1 or the shell's code above 128, so a crash cannot
        // pass for the expected 0 or 1.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Needs loadScriptContainers to have run on engine. The name is given in Shift-JIS bytes, and
    // the text comes back in Shift-JIS too.
    std::string scriptText(const std::string& name) {
        EString text;
        EXPECT_TRUE(readScriptText(engine, fileIdOf(name), text)) << name;
        return text;
    }

    // Needs readArchiveIndexes first. loadFile allocates through the buffer reference and the
    // caller owns the result, so the bytes are copied out before alignedFree. A failed load leaves
    // a test failure and, with no buffer, an empty string.
    std::string resource(const std::string& name) {
        uint8_t* buffer = nullptr;
        size_t size = 0, capacity = 0;
        EXPECT_TRUE(loadFile(engine, name, buffer, size, capacity)) << name;
        std::string out(reinterpret_cast<char*>(buffer), buffer ? size : 0);
        alignedFree(buffer);
        return out;
    }

    std::string dir;
    // Belongs to the latest pack call only, since each run overwrites the log.
    std::string errors;
    Engine engine;
};

TEST_F(PackTest, ScriptsAreNamedByRelativePathAndConvertedFromUtf8) {
    writeSource("script/0.txt", "*start\r\n\xE6\x97\xA5\xE6\x9C\xAC\r\n");  // 日本
    writeSource("script/sub/\xE7\xAB\xA0.txt", "\xEF\xBD\xB1");  // script/sub/章.txt: ｱ
    const std::string out = dir + "/game/script.dat";
    ASSERT_EQ(pack("script " + out + " " + dir + "/src --from-utf8"), 0) << errors;
    EXPECT_EQ(readRaw(out).substr(0, 4), "ACV1");

    ASSERT_TRUE(loadScriptContainers(engine, [](FileId, std::string_view) { return true; }));
    EXPECT_EQ(engine.files.containerIndex.size(), 2u);
    EXPECT_EQ(scriptText("script/0.txt"), "*start\r\n\x93\xFA\x96\x7B\r\n");
    EXPECT_EQ(scriptText("script/sub/\x8F\xCD.txt"), "\xB1");  // half-width kana: one byte

    // The same folder packs to the same bytes.
    const std::string first = readRaw(out);
    ASSERT_EQ(pack("script " + out + " " + dir + "/src --from-utf8"), 0) << errors;
    EXPECT_EQ(readRaw(out), first);
}

TEST_F(PackTest, ScriptOptionsForLayoutTitleAndRawBytes) {
    writeSource("script/0.txt", "\x93\xFA\x96\x7B");  // already Shift-JIS: kept as is
    const std::string out = dir + "/game/script.dat";

    // Without --from-utf8 the Shift-JIS bytes pass through unchanged. --legacy writes a container
    // without the ACV1 mark, and the same load call still opens it.
    ASSERT_EQ(pack("script " + out + " " + dir + "/src --legacy"), 0) << errors;
    EXPECT_NE(readRaw(out).substr(0, 4), "ACV1");
    ASSERT_TRUE(loadScriptContainers(engine, [](FileId, std::string_view) { return true; }));
    EXPECT_EQ(scriptText("script/0.txt"), "\x93\xFA\x96\x7B");

    // A container for another title does not open with this engine's key.
    ASSERT_EQ(pack("script " + out + " " + dir + "/src --title 'another game'"), 0) << errors;
    // A fresh engine is needed, because engine already holds the scripts loaded above and could
    // not show that this container fails to open.
    Engine other;
    other.dialogs.headless = true;
    other.dataDirectory = engine.dataDirectory;
    other.userFolder = engine.userFolder;
    // The engine is headless, so its error message goes to standard error, where the test can
    // capture it.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(loadScriptContainers(other, [](FileId, std::string_view) { return true; }));
    EXPECT_THAT(testing::internal::GetCapturedStderr(),
                HasSubstr("スクリプトの読み込みに失敗しました"));

    // Naming the engine's own title must give the same key as the default, so this container opens
    // again.
    ASSERT_EQ(pack("script " + out + " " + dir + "/src --title '" + std::string(kGameTitle) + "'"),
              0);
    Engine same;
    same.dialogs.headless = true;
    same.userFolder = engine.userFolder;
    same.dataDirectory = engine.dataDirectory;
    EXPECT_TRUE(loadScriptContainers(same, [](FileId, std::string_view) { return true; }));
}

TEST_F(PackTest, CharactersWithoutShiftJisAreRefusedWithFileAndLine) {
    writeSource("script/0.txt", "ok\n");
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"hangul", "one\ntwo\n\xED\x95\x9C\n"},  // 한
        {"emoji", "one\ntwo\n\xF0\x9F\x98\x80"},
        {"not utf-8", "one\ntwo\n\x93\xFA"},
        {"cut sequence", "one\ntwo\n\xE6\x97"},
    };
    for (const auto& c : cases) {
        writeSource("script/bad.txt", c.text);
        const std::string out = dir + "/game/script.dat";
        EXPECT_EQ(pack("script " + out + " " + dir + "/src --from-utf8"), 1) << c.what;
        EXPECT_THAT(errors, HasSubstr("script/bad.txt:3")) << c.what;
        // One bad file refuses the whole container, although script/0.txt is fine, and no partial
        // output may remain.
        EXPECT_FALSE(fs::exists(out)) << c.what;
    }
}

TEST_F(PackTest, ArchiveKindsReadBack) {
    const std::string picture(5000, '\x7F');
    writeSource("image/bg.png", picture);
    writeSource("x", "single byte name");
    // The flags show what each option does to an entry: packed is the default, --plain stores it
    // as is, and --scramble implies storing unpacked, with or without --plain. --legacy alters the
    // layout and leaves the flags alone.
    const struct {
        const char* options;
        uint8_t flags;
    } cases[] = {
        {"", kFlagPacked},
        {"--legacy", kFlagPacked},
        {"--plain", 0},
        {"--plain --scramble", kFlagScrambled},
        {"--scramble --legacy", kFlagScrambled},
    };
    for (const auto& c : cases) {
        const std::string out = dir + "/game/arc0.dat";
        ASSERT_EQ(pack("archive " + out + " " + dir + "/src " + c.options), 0) << errors;
        // Every case rewrites arc0.dat, so entries indexed from the previous one must go before
        // the new index is read.
        engine.files.archiveIndex.clear();
        readArchiveIndexes(engine);
        ASSERT_EQ(engine.files.archiveIndex.size(), 2u) << c.options;
        EXPECT_EQ(engine.files.archiveIndex.at(fileIdOf("image/bg.png")).flags, c.flags);
        EXPECT_EQ(resource("image/bg.png"), picture) << c.options;
        EXPECT_EQ(resource("x"), "single byte name") << c.options;
    }
}

// Archives are written a chunk at a time; the bytes must be those of the in-memory writer,
// across chunk borders (a packed stream of several chunks, the scramble's position rule).
TEST_F(PackTest, StreamedArchivesEqualTheInMemoryWriter) {
    // The shift binds tighter than the |, giving 5242880 + 3 = 5242883 bytes, which leaves 3 over
    // when divided by 4.
    std::string noise(5u << 20 | 3, '\0');  // over four 1 MiB chunks, not a multiple of 4
    uint32_t state = 12345;
    for (char& c : noise) {
        // A fixed seed makes the noise repeatable. Taking the top byte avoids the short cycles of
        // this generator's low bits, so the data hardly compresses and the packed stream stays
        // several chunks long.
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    writeSource("movie/op.bin", noise);
    writeSource("se/click.wav", "short");
    // Each row pairs command-line options with the entry kind and layout that buildContainer needs
    // to produce the same archive. A new option must be described on both sides.
    const struct {
        const char* options;
        EntryKind kind;
        ContainerLayout layout;
    } cases[] = {
        {"", EntryKind::Packed, ContainerLayout::Current},
        {"--plain --legacy", EntryKind::Plain, ContainerLayout::Legacy},
        {"--scramble", EntryKind::PlainScrambled, ContainerLayout::Current},
    };
    for (const auto& c : cases) {
        const std::string out = dir + "/game/arc0.dat";
        ASSERT_EQ(pack("archive " + out + " " + dir + "/src " + c.options), 0) << errors;
        std::string expected, error;
        // The entries are listed in the order the tool writes them; a different order would change
        // the bytes.
        ASSERT_TRUE(buildContainer({{"movie/op.bin", noise, c.kind}, {"se/click.wav", "short", c.kind}},
                                   c.layout, 0, expected, error));
        // Compared with == inside EXPECT_TRUE so that a mismatch does not print megabytes of
        // binary data.
        EXPECT_TRUE(readRaw(out) == expected) << c.options;
    }
}

TEST_F(PackTest, OutputInsideTheFolderIsNotPackedIntoItself) {
    writeSource("a.txt", "a");
    const std::string out = dir + "/src/arc0.dat";
    ASSERT_EQ(pack("archive " + out + " " + dir + "/src"), 0) << errors;
    // The second run is the real check: arc0.dat from the first now lies in the folder being
    // packed, yet the index must hold a.txt alone.
    ASSERT_EQ(pack("archive " + out + " " + dir + "/src"), 0) << errors;
    engine.dataDirectory = dir + "/src/";
    readArchiveIndexes(engine);
    EXPECT_EQ(engine.files.archiveIndex.size(), 1u);
}

TEST_F(PackTest, BadArgumentsFail) {
    const std::string out = dir + "/game/x.dat";
    // Gives the "nothing to pack" cases a folder that exists but has no files, unlike /missing,
    // which is not there at all.
    fs::create_directories(dir + "/empty");
    writeSource("a.txt", "a");
    const struct {
        std::string arguments;
        const char* message;
    } cases[] = {
        {"script " + out, "usage"},
        {"archive " + out + " " + dir + "/src extra", "usage"},
        {"script " + out + " " + dir + "/src --plain", "--plain"},
        {"archive " + out + " " + dir + "/src --from-utf8", "--from-utf8"},
        {"script " + out + " " + dir + "/src --title", "--title"},
        {"archive " + out + " " + dir + "/missing", "missing"},
        {"archive " + dir + "/no/folder/x.dat " + dir + "/src", "cannot write"},
        {"archive " + out + " " + dir + "/empty", "nothing to pack"},
        {"script " + out + " " + dir + "/empty", "nothing to pack"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pack(c.arguments), 1) << c.arguments;
        EXPECT_THAT(errors, HasSubstr(c.message)) << c.arguments;
    }
}

// Values a writer would quietly replace, and depths it cannot write, are refused by name.
TEST_F(PackTest, ImageOptionsOutsideTheWritersRangeAreRefused) {
    ImageBuffer* image = createImage(4, 4, 32);
    ASSERT_NE(image, nullptr);
    for (int i = 0; i < 16; ++i) image->pixels[i] = 0x80FF8040u;
    const std::string in = dir + "/in.png";
    ASSERT_EQ(saveImage(in.c_str(), image, kSavePng, 32, 9, 0), 1);
    freeImage(&image);
    const std::string out = dir + "/out";
    // Each option string starts with the output extension, which picks the format. A plain .tlg
    // means tlg5, which refuses depth 8, while --format tlg6 accepts it. The accepted rows include
    // limits such as level 0, so a range check that is too strict fails as well.
    const struct {
        std::string options;
        const char* message;  // nullptr: accepted
    } cases[] = {
        {".png --level 10", "--level 10: png takes a level from 0 to 9"},
        {".png --level -1", "--level -1"},
        {".png --option 2", "--option 2: png takes 0 or 1"},
        {".png --depth 16", "--depth 16: png takes depth 8, 24 or 32"},
        {".jpg --level 101", "--level 101: jpeg takes a level from 0 to 100"},
        {".jpg --option 3", "--option 3: jpeg takes"},
        {".jpg --option 16", "--option 16"},
        {".tga --depth 8", "--depth 8: tga takes depth 24 or 32"},
        {".tlg --depth 8", "--depth 8: tlg5 takes depth 24 or 32"},
        {".bmp --option 1", "--option 1: bmp has no options"},
        {".png --level abc", "--level takes a number"},
        {".png --level 0 --option 1 --depth 8", nullptr},
        {".jpg --depth 16 --option 9 --level 0", nullptr},
        {".tlg --format tlg6 --depth 8", nullptr},
        {".tga --depth 24 --level 1", nullptr},
    };
    for (const auto& c : cases) {
        // Relies on a dot and three letters followed by one blank: ".png --level 10" splits into
        // the target out.png and the arguments "--level 10".
        const std::string target = out + c.options.substr(0, 4);
        const int status = pack("image " + in + " " + target + " " + c.options.substr(5));
        if (!c.message) {
            EXPECT_EQ(status, 0) << c.options << ": " << errors;
            EXPECT_TRUE(fs::exists(target)) << c.options;
            // Rows share target names, so a file left here would break the check that a refused
            // row writes nothing.
            fs::remove(target);
            continue;
        }
        EXPECT_EQ(status, 1) << c.options;
        EXPECT_THAT(errors, HasSubstr(c.message)) << c.options;
        EXPECT_FALSE(fs::exists(target)) << c.options;
    }
}

}  // namespace
}  // namespace tsumugi
