// Packed data files: the saved bytes are the 4-byte length plus a zlib stream that an
// independent inflate reads back, and bad files are refused with their messages.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "game_dir_fixture.h"
#include <zlib.h>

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
#include "script/packed_data.h"

namespace tsumugi {
namespace {

using testing::HasSubstr;
namespace fs = std::filesystem;

// The raw helpers go around the code under test, so a test can compare the bytes on disk with what
// the loader and saver claim.
class PackedDataTest : public GameDirTest {
  protected:

    // saveDataZlib is called with this full path, while loadDataZlib gets the bare name and
    // locates the file itself.
    std::string path(const std::string& name) const { return dir + "/" + name; }

    // Binary mode keeps "\r\n" intact on Windows. A missing file gives an empty string rather than
    // a failure.
    std::string readRaw(const std::string& name) const {
        std::ifstream in(path(name), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    void writeRaw(const std::string& name, const std::string& bytes) const {
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before the next call reads it.
        std::ofstream(path(name), std::ios::binary) << bytes;
    }

    // loadDataZlib into a fresh block; checks the zero byte after the data.
    bool load(const std::string& name, bool packed, std::string& out) {
        uint8_t* buffer = nullptr;
        size_t size = 0;
        if (!loadDataZlib(engine, name, packed, buffer, size)) return false;
        EXPECT_EQ(buffer[size], 0);
        out.assign(reinterpret_cast<char*>(buffer), size);
        // The block comes from the engine's aligned allocator and the caller owns it, so it must
        // go back through alignedFree.
        alignedFree(buffer);
        return true;
    }

    template <typename F>
    std::string boxesOf(F f) {
        // googletest allows one stderr capture at a time, so f must not call boxesOf itself. A
        // fatal assertion inside f leaves only f, and the capture still ends.
        testing::internal::CaptureStderr();
        f();
        return testing::internal::GetCapturedStderr();
    }

};

TEST_F(PackedDataTest, SavedFilesRoundTripAndKeepTheFormat) {
    const std::string texts[] = {"", "a", "TextSpeed=50\r\n", std::string(200000, 'z')};
    for (const std::string& text : texts) {
        for (bool packed : {true, false}) {
            ASSERT_TRUE(
                saveDataZlib(engine, path("setting.dat"), packed, text.data(), text.size()));
            const std::string raw = readRaw("setting.dat");
            if (packed) {
                ASSERT_GE(raw.size(), 4u);
                const auto* bytes = reinterpret_cast<const uint8_t*>(raw.data());
                // The header holds the unpacked length, low byte first: for "a" it is 01 00 00 00.
                EXPECT_EQ(loadLe32(bytes), text.size());
                // One spare byte lets a stream that is one byte too long show up as a text
                // mismatch; a longer one makes uncompress fail. It also gives the empty text a
                // buffer that is not empty.
                std::string inflated(text.size() + 1, '\0');
                // In and out: the room available on entry, the bytes produced on return.
                uLongf length = inflated.size();
                ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(inflated.data()), &length, bytes + 4,
                                     raw.size() - 4),
                          Z_OK);
                EXPECT_EQ(inflated.substr(0, length), text);
            } else {
                EXPECT_EQ(raw, text);
            }
            std::string out;
            if (text.empty()) continue;  // an empty file is not a valid data file
            ASSERT_TRUE(load("setting.dat", packed, out)) << text.size() << " " << packed;
            EXPECT_EQ(out, text);
        }
    }
    // Nothing but the target is left behind by the atomic write.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(PackedDataTest, SharedBufferServesLoadAndSave) {
    const std::string text = "already read flags";
    ASSERT_TRUE(saveDataZlib(engine, path("already.dat"), true, text.data(), text.size()));
    FileLayer& files = engine.files;
    size_t size = 0;
    // The engine's own buffer is first the destination of a load and then the source of a save.
    // Reading copy.dat into a separate block proves that the content survived both.
    ASSERT_TRUE(loadDataZlib(engine, "already.dat", true, files.shared.data, size));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(files.shared.data), size), text);
    EXPECT_EQ(files.shared.data[size], 0);

    // Saving data that lives in the shared buffer must not lose it when the buffer grows.
    ASSERT_TRUE(saveDataZlib(engine, path("copy.dat"), true, files.shared.data, size));
    std::string out;
    ASSERT_TRUE(load("copy.dat", true, out));
    EXPECT_EQ(out, text);
}

TEST_F(PackedDataTest, DataFilesAreFoundInArchivesToo) {
    std::string bytes, error;
    ASSERT_TRUE(buildContainer({{"data/list.txt", "abcdefgh", EntryKind::PlainScrambled}},
                               ContainerLayout::Current, 0, bytes, error));
    writeRaw("arc0.dat", bytes);
    // The index must be read after the archive is written. No loose data/list.txt exists, so the
    // load below can succeed only through the archive.
    readArchiveIndexes(engine);
    std::string out;
    ASSERT_TRUE(load("data/list.txt", false, out));
    EXPECT_EQ(out, "abcdefgh");
}

TEST_F(PackedDataTest, BadFilesAreRefused) {
    std::string good;
    {
        const std::string text(1000, 'k');
        ASSERT_TRUE(saveDataZlib(engine, path("good.dat"), true, text.data(), text.size()));
        good = readRaw("good.dat");
    }
    // Three bytes cut into the four-byte checksum that ends a zlib stream, so a file can be
    // refused even if its compressed data is complete.
    std::string truncated = good.substr(0, good.size() - 3);
    std::string lying = good;
    storeLe32(reinterpret_cast<uint8_t*>(lying.data()), 2000);  // longer than the stream
    std::string absurd = good;
    storeLe32(reinterpret_cast<uint8_t*>(absurd.data()), 0xFFFFFFF0u);
    // Each row pairs a file with the message it must cause. Files over the size limit are refused
    // in both modes, and short.dat has fewer than four bytes, so even its length header is
    // incomplete. lying.dat promises 2000 bytes where the stream yields 1000.
    const struct {
        const char* name;
        std::string bytes;
        bool packed;
        const char* report;
    } cases[] = {
        {"big.dat", std::string(kMaxDataFileSize + 1, 'x'), false, "big.dat は不正なファイルです"},
        {"bigpacked.dat", std::string(kMaxDataFileSize + 1, 'x'), true,
         "bigpacked.dat は不正なファイルです"},
        {"empty.dat", "", false, "empty.dat は不正なファイルです"},
        {"short.dat", "\x05\x00", true, "short.dat の読み込みに失敗しました"},
        {"truncated.dat", truncated, true, "truncated.dat の読み込みに失敗しました"},
        {"lying.dat", lying, true, "lying.dat の読み込みに失敗しました"},
        {"absurd.dat", absurd, true, "absurd.dat の読み込みに失敗しました"},
    };
    for (const auto& c : cases) {
        writeRaw(c.name, c.bytes);
        std::string out;
        // Starts as true so that only a real false from load satisfies the check.
        bool ok = true;
        const std::string boxes = boxesOf([&] { ok = load(c.name, c.packed, out); });
        EXPECT_FALSE(ok) << c.name;
        EXPECT_THAT(boxes, HasSubstr(c.report)) << c.name;
    }
    // Exactly the limit is still a data file.
    writeRaw("limit.dat", std::string(kMaxDataFileSize, 'x'));
    std::string out;
    ASSERT_TRUE(load("limit.dat", false, out));
    EXPECT_EQ(out.size(), kMaxDataFileSize);
}

TEST_F(PackedDataTest, MissingAndUnwritableFilesAreReported) {
    std::string out;
    std::string boxes = boxesOf([&] { EXPECT_FALSE(load("none.dat", true, out)); });
    EXPECT_THAT(boxes, HasSubstr("loadDataZlib\nnone.dat "));

    // The parent folders do not exist, so the file cannot be created. The message must repeat the
    // full path as it was passed in.
    const std::string target = path("no/such/folder/save001.dat");
    boxes = boxesOf([&] { EXPECT_FALSE(saveDataZlib(engine, target, true, "x", 1)); });
    EXPECT_THAT(boxes, HasSubstr("saveDataZlib\n" + target + " "));
    // The error box also logs to Information.txt in the user folder.
    EXPECT_THAT(readRaw("Information.txt"), HasSubstr("saveDataZlib\n" + target));
}

}  // namespace
}  // namespace tsumugi
