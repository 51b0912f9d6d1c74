// Containers and archives: the writer and the reader agree, hand-built bytes pin the
// layout down independently of the writer, and damaged files are reported, never read
// past their ends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "game_dir_fixture.h"
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/engine.h"
#include "script/container_format.h"
#include "script/container_reader.h"
#include "script/container_writer.h"
#include "script/file_layer.h"

namespace tsumugi {
namespace {

using testing::HasSubstr;
namespace fs = std::filesystem;

// A fixed seed makes a failure repeatable, because the standard fixes the output of mt19937.
// Different seeds give different contents, so reading the wrong entry is noticed.
std::string randomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    return s;
}

// Each test writes its containers into the game folder, has the engine index them and then loads
// by name or id. The index is built only by an explicit read, so files must be written before
// readArchiveIndexes or loadScriptContainers is called.
class ContainerTest : public GameDirTest {
  protected:

    void writeFile(const std::string& name, const std::string& bytes) {
        std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
    }

    void writeContainer(const std::string& file, const std::vector<ContainerSource>& entries,
                        ContainerLayout layout = ContainerLayout::Current) {
        std::string bytes, error;
        // The title's key matters for Script entries, whose data is enciphered with it. A failed
        // assertion leaves only this helper, and the calling test goes on.
        ASSERT_TRUE(buildContainer(entries, layout, containerKeyFor(kGameTitle), bytes, error))
            << error;
        writeFile(file, bytes);
    }

    // loadFile into a caller-owned block; the whole entry unless size is given.
    bool load(const std::string& name, std::string& out, size_t size = 0) {
        // A null buffer with zero capacity makes loadFile allocate. A size of 0 asks for the whole
        // entry.
        uint8_t* buffer = nullptr;
        size_t capacity = 0;
        // size is both the request and the result, so the copy below uses the count that was
        // really loaded.
        const bool ok = loadFile(engine, name, buffer, size, capacity);
        if (ok) out.assign(reinterpret_cast<char*>(buffer), size);
        // Freed on both paths, so a block allocated before a failure does not leak.
        alignedFree(buffer);
        return ok;
    }

    // Runs f and returns what the headless boxes printed.
    template <typename F>
    std::string boxesOf(F f) {
        testing::internal::CaptureStderr();
        f();
        return testing::internal::GetCapturedStderr();
    }

    // Collects the scripts by id. A script reported again after a later container overwrites its
    // earlier text, so the map ends with the newest one. The callback returns true to keep the
    // loading going.
    std::map<FileId, std::string> loadScripts(bool* ok = nullptr) {
        std::map<FileId, std::string> texts;
        const bool result = loadScriptContainers(engine, [&](FileId id, std::string_view text) {
            texts[id] = std::string(text);
            return true;
        });
        if (ok) *ok = result;
        return texts;
    }

    // Reading a container adds to the index that is already there. Tests that rewrite the same
    // file in a loop call this first, or entries from the previous round would remain. The shared
    // buffer is left as it is.
    void resetFiles() {
        FileLayer& files = engine.files;
        files.containerIndex.clear();
        files.archiveIndex.clear();
        files.archivesPresent = files.containersPresent = false;
        files.containerKey = 0;
    }

};

// --- scrambling primitives ---------------------------------------------------------

TEST(ContainerFormat, WordXorLeavesTrailingBytes) {
    const uint32_t key = 0x11223344;
    // changed is size rounded down to a multiple of 4, so 33 bytes give 32 and 3 bytes give 0.
    const struct {
        size_t size;
        size_t changed;  // leading bytes that the XOR touches
    } cases[] = {{0, 0}, {1, 0}, {3, 0}, {4, 4}, {5, 4}, {7, 4}, {8, 8}, {33, 32}};
    for (const auto& c : cases) {
        std::string data(c.size, '\xA5');
        xorWords(reinterpret_cast<uint8_t*>(data.data()), data.size(), key);
        for (size_t i = 0; i < c.size; ++i) {
            // The key is applied low byte first whatever the machine's byte order. With 0x11223344
            // the first byte becomes 0xA5 ^ 0x44 = 0xE1 and the second 0xA5 ^ 0x33 = 0x96.
            const uint8_t keyByte = static_cast<uint8_t>(key >> (8 * (i % 4)));
            const uint8_t expected = i < c.changed ? (0xA5 ^ keyByte) : 0xA5;
            EXPECT_EQ(static_cast<uint8_t>(data[i]), expected) << c.size << " at " << i;
        }
    }
}

TEST(ContainerFormat, ChunkXorUsesAllButTheLastNameByte) {
    // 10 bytes, name "abc": chunks of 3 XORed with 'a' and 'b', the last 4 untouched.
    std::string data(10, '\0');
    chunkXorByName(reinterpret_cast<uint8_t*>(data.data()), data.size(), "abc");
    EXPECT_EQ(data, std::string("aaabbb") + std::string(4, '\0'));

    std::string single(5, 'x');
    // The only byte of a one-byte name is also its last, so no chunk is changed.
    chunkXorByName(reinterpret_cast<uint8_t*>(single.data()), single.size(), "a");
    EXPECT_EQ(single, "xxxxx");
    // An empty name gives no chunks and must not be used as a divisor for the chunk size.
    chunkXorByName(reinterpret_cast<uint8_t*>(single.data()), single.size(), "");
    EXPECT_EQ(single, "xxxxx");
}

TEST(ContainerFormat, MasksDifferAndKeyComesFromTheTitle) {
    EXPECT_NE(currentIndexMask, legacyIndexMask);
    // Pins the hash behind the key. If it changed, the writer and reader would still agree with
    // each other, but containers built earlier could no longer be deciphered.
    EXPECT_EQ(containerKeyFor("123456789"), 0xF1A4F00Au);
}

// --- hand-built bytes: the layout itself, independent of the writer ---------------

// One plain entry whose fields are scrambled by hand as the layout table says.
std::string handBuiltPlain(ContainerLayout layout, const std::string& name, const std::string& data,
                           uint8_t flags) {
    // The id is stored unmasked and its low 32 bits mask the other fields, so a reader can recover
    // them from the entry itself.
    const FileId id = fileIdOf(name);
    const uint32_t k = static_cast<uint32_t>(id);
    // The current layout starts with a four-byte magic and a four-byte count, the legacy one with
    // the count alone.
    const uint32_t header = layout == ContainerLayout::Current ? 8 : 4;
    // An index entry takes 21 bytes: 8 for the id, 1 for the flags and 4 each for offset, stored
    // size and unpacked size. With one entry the data starts at 29 in the current layout and at 25
    // in the legacy one.
    const uint32_t offset = header + 21;
    // For "image/bg.png", 12 bytes long, the middle byte is index 6, 'b', and the quarter byte
    // below is index 3, 'g'. For "z" both are index 0.
    const uint8_t offsetByte = static_cast<uint8_t>(name[name.size() / 2]);
    const uint8_t sizeByte = static_cast<uint8_t>(name[name.size() / 4]);
    std::string out;
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i));
    };
    if (layout == ContainerLayout::Current) {
        out += "ACV1";
        put32(1 ^ currentIndexMask);
    } else {
        put32(1 ^ legacyIndexMask);
    }
    for (int i = 0; i < 8; ++i) out += static_cast<char>(id >> (8 * i));
    out += static_cast<char>(flags ^ (k & 0xFF));
    // Both layouts mask the entry count, but only the current one also masks the offset.
    const uint32_t mask = layout == ContainerLayout::Current ? currentIndexMask : 0;
    // Offset and stored size each mix in their own name byte; the unpacked size does not. The two
    // sizes are equal here because a plain entry is stored uncompressed.
    put32((offset ^ offsetByte) ^ k ^ mask);
    put32((static_cast<uint32_t>(data.size()) ^ sizeByte) ^ k);
    put32(static_cast<uint32_t>(data.size()) ^ k);
    return out + data;
}

TEST_F(ContainerTest, HandBuiltPlainEntriesInBothLayouts) {
    // stored and expected differ only in the "ab" row: 6 bytes and 2 name bytes give chunks of 3,
    // and 0x20 ^ 'a' (0x61) is 'A', while "xyz" belongs to the last name byte and stays.
    const struct {
        ContainerLayout layout;
        std::string name;
        uint8_t flags;
        std::string stored;    // bytes in the file
        std::string expected;  // bytes loadFile gives
    } cases[] = {
        {ContainerLayout::Current, "image/bg.png", 0, "plain data", "plain data"},
        {ContainerLayout::Legacy, "image/bg.png", 0, "plain data", "plain data"},
        // One-byte name: no chunk XOR, but offset and size are still masked by it.
        {ContainerLayout::Current, "z", 1, "unchanged", "unchanged"},
        // "ab" scrambles the first half of 6 bytes with 'a'.
        {ContainerLayout::Legacy, "ab", 1, std::string("\x20\x20\x20xyz", 6), "AAAxyz"},
    };
    for (const auto& c : cases) {
        writeFile("arc0.dat", handBuiltPlain(c.layout, c.name, c.stored, c.flags));
        // Each case replaces arc0.dat, so the index of the previous one has to go first.
        resetFiles();
        readArchiveIndexes(engine);
        ASSERT_TRUE(engine.files.archivesPresent);
        std::string out;
        ASSERT_TRUE(load(c.name, out)) << c.name;
        EXPECT_EQ(out, c.expected) << c.name;
    }
}

// A script entry deciphered with (low 32 bits of its FileId) ^ the title's key.
TEST_F(ContainerTest, HandBuiltScriptEntry) {
    const std::string name = "script/0.txt";
    const std::string text = "*start\r\n" + std::string(300, 'x');
    // compressBound gives the largest size the stream can have, so compress2 cannot run out of
    // room.
    std::string stream(compressBound(text.size()), '\0');
    uLongf length = stream.size();
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(stream.data()), &length,
                        reinterpret_cast<const Bytef*>(text.data()), text.size(), 9),
              Z_OK);
    // Trimmed before the XOR, because the loop below works on whole words of the real stream
    // length.
    stream.resize(length);
    const FileId id = fileIdOf(name);
    const uint32_t k = static_cast<uint32_t>(id);
    const uint32_t key = k ^ static_cast<uint32_t>(crc64(kGameTitle));
    // Only complete four-byte words are enciphered, low key byte first. A tail of one to three
    // bytes stays as it is, just as in xorWords.
    for (size_t i = 0; i + 4 <= stream.size(); i += 4)
        for (size_t b = 0; b < 4; ++b) stream[i + b] ^= static_cast<char>(key >> (8 * b));

    std::string file;
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) file += static_cast<char>(v >> (8 * i));
    };
    // Legacy header: the masked count and nothing before it.
    put32(1 ^ legacyIndexMask);
    for (int i = 0; i < 8; ++i) file += static_cast<char>(id >> (8 * i));
    file += static_cast<char>(0x02 ^ (k & 0xFF));
    // 25 is the 4-byte header plus one 21-byte entry. Unlike in handBuiltPlain, no name byte is
    // mixed into the offset or the stored size: scripts are read by id, so the reader has no name
    // to take one from.
    put32(25 ^ k);
    put32(static_cast<uint32_t>(stream.size()) ^ k);
    put32(static_cast<uint32_t>(text.size()) ^ k);
    writeFile("script.dat", file + stream);

    auto texts = loadScripts();
    EXPECT_EQ(texts[id], text);
}

// --- writer and reader round trip ---------------------------------------------------

TEST_F(ContainerTest, ArchiveRoundTripsEveryKindAndLayout) {
    const EntryKind kinds[] = {EntryKind::Packed, EntryKind::Plain, EntryKind::PlainScrambled};
    // The last name tests masks taken from bytes above 0x7F, where sign extension would spoil the
    // result. With ".0" added it is 15 bytes long, so its middle byte is index 7, 0x8C, and its
    // quarter byte is index 3, 0x9C.
    const std::string names[] = {"a", "ab", "abc", "bgm/theme.ogg",
                                 "\x89\xE6\x91\x9C/\x94\x77\x8C\x69.png"};  // 画像/背景.png
    // Covers the empty entry, the sizes around one four-byte word, and larger data.
    const size_t sizes[] = {0, 1, 3, 4, 5, 1000, 70001};
    for (ContainerLayout layout : {ContainerLayout::Current, ContainerLayout::Legacy}) {
        for (EntryKind kind : kinds) {
            std::vector<ContainerSource> entries;
            // The size suffix keeps the 35 names unique, and the rising seed gives each entry its
            // own bytes, so a wrong offset cannot pass by chance.
            unsigned seed = 1;
            for (const std::string& name : names)
                for (size_t size : sizes)
                    entries.push_back(
                        {name + "." + std::to_string(size), randomBytes(size, seed++), kind});
            writeContainer("arc0.dat", entries, layout);
            resetFiles();
            readArchiveIndexes(engine);
            for (const ContainerSource& e : entries) {
                std::string out;
                ASSERT_TRUE(load(e.name, out)) << e.name;
                ASSERT_EQ(out, e.bytes) << e.name << " kind " << int(kind);
            }
        }
    }
}

TEST_F(ContainerTest, ScriptContainersRoundTripInBothLayouts) {
    for (ContainerLayout layout : {ContainerLayout::Current, ContainerLayout::Legacy}) {
        // Includes an empty script and a one-byte name, the smallest cases for the compressed
        // stream and the name.
        writeContainer("script.dat",
                       {{"script/0.txt", "*start\r\nprint 1\r\n", EntryKind::Script},
                        {"script/a.txt", "", EntryKind::Script},
                        {"s", "xyz", EntryKind::Script}},
                       layout);
        resetFiles();
        bool ok = false;
        auto texts = loadScripts(&ok);
        ASSERT_TRUE(ok);
        // Loading scripts also sets the presence flag and the key in the file layer, which reading
        // a single script relies on later.
        EXPECT_TRUE(engine.files.containersPresent);
        EXPECT_EQ(engine.files.containerKey, containerKeyFor(kGameTitle));
        EXPECT_EQ(texts[fileIdOf("script/0.txt")], "*start\r\nprint 1\r\n");
        EXPECT_EQ(texts[fileIdOf("script/a.txt")], "");
        EXPECT_EQ(texts[fileIdOf("s")], "xyz");

        EString text;
        // Reads one script through the index that loadScripts has just built, so it has to come
        // after it.
        ASSERT_TRUE(readScriptText(engine, fileIdOf("script/0.txt"), text));
        EXPECT_EQ(text, "*start\r\nprint 1\r\n");
    }
}

TEST_F(ContainerTest, LaterContainersOverrideEarlierOnes) {
    // x.bin is packed in arc0.dat and plain in arc3.dat, so the override must replace the whole
    // index entry and not just its position. The gap between the numbers shows that a missing
    // archive does not end the search.
    writeContainer("arc0.dat", {{"x.bin", "from 0", EntryKind::Packed},
                                {"only0.bin", "zero", EntryKind::Plain}});
    writeContainer("arc3.dat", {{"x.bin", "from 3", EntryKind::Plain}});
    readArchiveIndexes(engine);
    std::string out;
    ASSERT_TRUE(load("x.bin", out));
    EXPECT_EQ(out, "from 3");
    ASSERT_TRUE(load("only0.bin", out));
    EXPECT_EQ(out, "zero");

    writeContainer("script.dat", {{"script/0.txt", "old", EntryKind::Script},
                                  {"script/1.txt", "one", EntryKind::Script}});
    writeContainer("script2.dat", {{"script/0.txt", "new", EntryKind::Script}});
    std::vector<std::pair<std::string, std::string>> seen;
    ASSERT_TRUE(loadScriptContainers(engine, [&](FileId id, std::string_view text) {
        seen.emplace_back(fileIdText(id), std::string(text));
        return true;
    }));
    // Two scripts after script.dat, both again after script2.dat, from their newest place.
    ASSERT_EQ(seen.size(), 4u);
    EString text;
    ASSERT_TRUE(readScriptText(engine, fileIdOf("script/0.txt"), text));
    EXPECT_EQ(text, "new");
    // Only the second round is examined. Contains is used because the order of scripts within a
    // round is not part of the contract.
    const auto last = std::vector(seen.begin() + 2, seen.end());
    EXPECT_THAT(last, testing::Contains(std::pair(std::string(fileIdText(fileIdOf("script/0.txt"))),
                                                  std::string("new"))));
}

TEST_F(ContainerTest, ContainerCallbackRunsAfterEachIndexAndCanStop) {
    writeContainer("script.dat", {{"a", "1", EntryKind::Script}});
    writeContainer("script8.dat", {{"b", "2", EntryKind::Script}});
    writeContainer("script9.dat", {{"c", "3", EntryKind::Script}});  // beyond the last number
    std::vector<std::string> paths;
    std::vector<size_t> sizes;
    // The index has already grown when the callback runs: one entry after script.dat, two after
    // script8.dat. The missing numbers in between are skipped.
    ASSERT_TRUE(forEachScriptContainer(engine, [&](const EString& path) {
        paths.push_back(path);
        sizes.push_back(engine.files.containerIndex.size());
        return true;
    }));
    EXPECT_EQ(paths, (std::vector<std::string>{dir + "/script.dat", dir + "/script8.dat"}));
    EXPECT_EQ(sizes, (std::vector<size_t>{1, 2}));

    resetFiles();
    // A false from the callback ends the walk and becomes the result of the whole call.
    EXPECT_FALSE(forEachScriptContainer(engine, [](const EString&) { return false; }));
}

TEST_F(ContainerTest, NoContainersIsNotAnError) {
    // Starts as false, so the check below passes only if loadScripts really reports success.
    bool ok = false;
    const std::string boxes = boxesOf([&] {
        loadScripts(&ok);
        readArchiveIndexes(engine);
    });
    EXPECT_TRUE(ok);
    EXPECT_FALSE(engine.files.containersPresent);
    EXPECT_FALSE(engine.files.archivesPresent);
    EXPECT_EQ(boxes, "");
}

// --- openFile / loadFile --------------------------------------------------------------

TEST_F(ContainerTest, ArchiveEntryComesBeforeLooseFile) {
    writeFile("a.txt", "loose");
    writeFile("b.txt", "only loose");
    writeContainer("arc0.dat", {{"a.txt", "archived", EntryKind::Plain}});
    readArchiveIndexes(engine);
    std::string out;
    ASSERT_TRUE(load("a.txt", out));
    EXPECT_EQ(out, "archived");
    ASSERT_TRUE(load("b.txt", out));
    EXPECT_EQ(out, "only loose");

    size_t size = 0;
    // Starts at 1 so that the 0 expected below must have been written by openFile. 0 marks a loose
    // file rather than an archive entry.
    FileId id = 1;
    std::FILE* f = openFile(engine, "b.txt", size, id);
    ASSERT_NE(f, nullptr);
    // The caller owns the returned stream and has to close it.
    std::fclose(f);
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(size, 10u);
}

TEST_F(ContainerTest, NameWithColonIsOpenedAsGiven) {
    fs::create_directory(dir + "/data");
    writeFile("x:y.txt", "outside");
    writeFile("data/inside.txt", "inside");
    // Plain names are now looked up below data/. The file with the colon lies outside it, so it
    // can be found only if its path is used without that prefix.
    engine.dataDirectory = dir + "/data/";
    std::string out;
    ASSERT_TRUE(load(dir + "/x:y.txt", out));
    EXPECT_EQ(out, "outside");
    ASSERT_TRUE(load("inside.txt", out));
    EXPECT_EQ(out, "inside");
}

TEST_F(ContainerTest, RequestedSizeLimitsPlainButNotPackedEntries) {
    const std::string data = "0123456789";
    writeContainer("arc0.dat", {{"plain.bin", data, EntryKind::Plain},
                                {"packed.bin", data, EntryKind::Packed}});
    writeFile("loose.bin", data);
    readArchiveIndexes(engine);
    // A request below the entry size cuts the result, and one above it is reduced to what exists:
    // 50 becomes 10.
    const struct {
        const char* name;
        size_t request;
        std::string expected;
    } cases[] = {
        {"plain.bin", 4, "0123"},
        {"loose.bin", 4, "0123"},
        {"plain.bin", 50, data},  // never past the entry
        {"loose.bin", 50, data},
    };
    for (const auto& c : cases) {
        std::string out;
        ASSERT_TRUE(load(c.name, out, c.request)) << c.name;
        EXPECT_EQ(out, c.expected) << c.name << " " << c.request;
    }
    // A packed entry is inflated whole; the size keeps the smaller request.
    uint8_t* buffer = nullptr;
    size_t size = 4, capacity = 0;
    ASSERT_TRUE(loadFile(engine, "packed.bin", buffer, size, capacity));
    EXPECT_EQ(size, 4u);
    // Compares all ten bytes although size is 4, because the whole entry was inflated into the
    // buffer.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 10), data);
    // The second call passes the same buffer and capacity again, so the block is freed only once,
    // at the end.
    size = 50;
    ASSERT_TRUE(loadFile(engine, "packed.bin", buffer, size, capacity));
    EXPECT_EQ(size, 10u);
    alignedFree(buffer);
}

TEST_F(ContainerTest, BuffersAreReusedAndAligned) {
    writeContainer("arc0.dat", {{"big", std::string(5000, 'b'), EntryKind::Packed},
                                {"small", "s", EntryKind::Plain}});
    readArchiveIndexes(engine);
    uint8_t* buffer = nullptr;
    size_t size = 0, capacity = 0;
    ASSERT_TRUE(loadFile(engine, "big", buffer, size, capacity));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer) % 16, 0u);
    // The block has room beyond the data: for 5000 bytes at least 5000 + 625 + 12 = 5637.
    EXPECT_GE(capacity, 5000u + 5000u / 8 + 12);
    uint8_t* const first = buffer;
    // The previous call left 5000 here, which would count as a request. 0 asks for the whole entry
    // again.
    size = 0;
    ASSERT_TRUE(loadFile(engine, "small", buffer, size, capacity));
    // The small entry fits the existing capacity, so the block must not be replaced.
    EXPECT_EQ(buffer, first);
    alignedFree(buffer);

    // The shared buffer is used when the caller passes it.
    FileLayer& files = engine.files;
    size = 0;
    // The engine owns this block, so the test does not free it.
    ASSERT_TRUE(loadFile(engine, "big", files.shared.data, size, files.shared.capacity));
    EXPECT_EQ(size, 5000u);
    EXPECT_EQ(files.shared.data[4999], 'b');
    EXPECT_EQ(reinterpret_cast<uintptr_t>(files.shared.data) % 16, 0u);
}

TEST_F(ContainerTest, MissingFileIsReportedTwiceAndIndexIsNotTouched) {
    writeContainer("arc0.dat", {{"present", "p", EntryKind::Plain}});
    readArchiveIndexes(engine);
    std::string out;
    bool ok = true;
    const std::string boxes = boxesOf([&] { ok = load("absent.png", out); });
    EXPECT_FALSE(ok);
    // The failure is reported at two levels, first by openFile and then by its caller loadFile.
    EXPECT_THAT(boxes, HasSubstr("absent.png ファイルが存在しません(openFile)"));
    EXPECT_THAT(boxes, HasSubstr("(loadFile1)"));
    // A lookup must not insert the missing id, as a map's operator[] would; the index still holds
    // only "present".
    EXPECT_EQ(engine.files.archiveIndex.size(), 1u);
}

TEST_F(ContainerTest, ExistenceChecksArchiveThenRegularFiles) {
    writeContainer("arc0.dat", {{"in/archive.png", "p", EntryKind::Packed}});
    writeFile("loose.txt", "x");
    fs::create_directory(dir + "/folder");
    readArchiveIndexes(engine);
    EXPECT_TRUE(resourceExists(engine, "in/archive.png"));
    EXPECT_TRUE(resourceExists(engine, "loose.txt"));
    // The folder exists on disk but is not a regular file, so it does not count as a resource.
    EXPECT_FALSE(resourceExists(engine, "folder"));
    EXPECT_FALSE(resourceExists(engine, "absent"));
    EXPECT_EQ(engine.files.archiveIndex.size(), 1u);
}

TEST_F(ContainerTest, PlugInExportsReachTheActiveEngine) {
    writeContainer("arc0.dat", {{"data.bin", "exported", EntryKind::Packed}});
    readArchiveIndexes(engine);
    uint8_t** shared = nullptr;
    size_t* capacity = nullptr;
    size_t size = 0;
    // Without an active engine the exports must return 0 instead of using a null engine.
    setActiveEngine(nullptr);
    EXPECT_EQ(getFileMemory(&shared, &capacity), 0);
    // The leading :: selects the exported function rather than the engine's own loadFile in this
    // namespace.
    EXPECT_EQ(::loadFile("data.bin", shared, &size, capacity), 0);

    setActiveEngine(&engine);
    ASSERT_EQ(getFileMemory(&shared, &capacity), 1);
    // The plug-in gets the address of the engine's own field, so a block replaced during a load is
    // seen by both sides.
    EXPECT_EQ(shared, &engine.files.shared.data);
    // Both output pointers are optional.
    EXPECT_EQ(getFileMemory(nullptr, nullptr), 1);
    ASSERT_EQ(::loadFile("data.bin", shared, &size, capacity), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(*shared), size), "exported");

    uint8_t* own = nullptr;
    size_t ownCapacity = 0;
    // Reset because the previous call left the entry's size here, which would be taken as a
    // request.
    size = 0;
    ASSERT_EQ(::loadFile("data.bin", &own, &size, &ownCapacity), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(own), size), "exported");
    // A block the plug-in asked for is returned through the matching export.
    freeMemory(own);
    // Cleared so that no pointer to this fixture's engine outlives the test.
    setActiveEngine(nullptr);
}

// --- damaged containers ---------------------------------------------------------------

// Index field positions of the first entry after a current (8-byte) or legacy header.
constexpr size_t kOffsetField = 9, kStoredField = 13, kUnpackedField = 17;

// Overwrites a 32-bit field of the first index entry with a scrambled value.
void patchField(std::string& bytes, size_t header, size_t field, uint32_t value, FileId id,
                uint32_t extraMask = 0) {
    const uint32_t k = static_cast<uint32_t>(id);
    // The name byte is left out, so a patched offset or stored size decodes to value with its low
    // byte altered. The values used for those fields are far enough past the end of the file for
    // that not to matter.
    storeLe32(reinterpret_cast<uint8_t*>(bytes.data()) + header + field, value ^ k ^ extraMask);
}

TEST_F(ContainerTest, DamagedArchivesAreReportedNotRead) {
    const std::string name = "damaged.bin";
    const FileId id = fileIdOf(name);
    std::string good, error;
    ASSERT_TRUE(buildContainer({{name, randomBytes(3000, 9), EntryKind::Packed}},
                               ContainerLayout::Current, 0, good, error));
    // Where the entry's data starts: the 8-byte header plus one 21-byte index entry.
    const size_t data = 8 + 21;
    const struct {
        const char* what;
        std::function<void(std::string&)> damage;
        const char* report;
    } cases[] = {
        {"empty file", [](std::string& b) { b.clear(); }, "arc0.dat は不正なファイルです"},
        {"magic only", [](std::string& b) { b.resize(4); }, "arc0.dat は不正なファイルです"},
        {"index cut", [](std::string& b) { b.resize(20); }, "arc0.dat は不正なファイルです"},
        {"huge count",
         [](std::string& b) {
             // Unmasking gives ~mask ^ mask = 0xFFFFFFFF, the largest count there is.
             storeLe32(reinterpret_cast<uint8_t*>(b.data()) + 4, ~currentIndexMask);
         },
         "arc0.dat は不正なファイルです"},
        {"offset past end",
         [&](std::string& b) { patchField(b, 8, kOffsetField, 0xFFFFFF00u, id, currentIndexMask); },
         "damaged.bin は不正なファイルです(openFile1)"},
        {"size past end", [&](std::string& b) { patchField(b, 8, kStoredField, 1u << 30, id); },
         "damaged.bin は不正なファイルです(openFile1)"},
        {"data cut", [&](std::string& b) { b.resize(data + 100); },
         "damaged.bin は不正なファイルです(openFile1)"},
        {"bad zlib",
         [&](std::string& b) {
             // Past the two-byte zlib header, so the stream starts normally and the damage lies
             // further in.
             b[data + 10] ^= 0x55;
             b[data + 11] ^= 0x55;
         },
         "damaged.bin は不正なファイルです(loadFile5): the compressed data is damaged"},
        {"absurd unpacked size",
         [&](std::string& b) { patchField(b, 8, kUnpackedField, 0xFFFFFFF0u, id); },
         "damaged.bin は不正なファイルです(loadFile5): the archive index gives an impossible "
         "unpacked size"},
        {"unpacked size too small",
         [&](std::string& b) { patchField(b, 8, kUnpackedField, 100, id); },
         "damaged.bin は不正なファイルです(loadFile5): the data is longer than its recorded size"},
    };
    for (const auto& c : cases) {
        // Each case damages its own copy, so the damages do not add up.
        std::string bytes = good;
        c.damage(bytes);
        writeFile("arc0.dat", bytes);
        resetFiles();
        std::string out;
        bool ok = true;
        // Indexing and loading share one capture because some damage is reported while the index
        // is read and the rest only when the entry is opened or inflated.
        const std::string boxes = boxesOf([&] {
            readArchiveIndexes(engine);
            ok = load(name, out);
        });
        EXPECT_FALSE(ok) << c.what;
        EXPECT_THAT(boxes, HasSubstr(c.report)) << c.what;
    }
}

TEST_F(ContainerTest, DamagedScriptsAreReported) {
    const std::string name = "script/0.txt";
    const FileId id = fileIdOf(name);
    std::string good, error;
    ASSERT_TRUE(buildContainer({{name, std::string(4000, 'a'), EntryKind::Script}},
                               ContainerLayout::Legacy, containerKeyFor(kGameTitle), good, error));
    // Script messages begin with the id as text, since the reader does not know the name.
    const std::string readFailed =
        std::string(fileIdText(id)) + ": スクリプトの読み込みに失敗しました";
    const struct {
        const char* what;
        std::function<void(std::string&)> damage;
        std::string report;
    } cases[] = {
        {"index cut", [](std::string& b) { b.resize(10); }, "script.dat は不正なファイルです"},
        {"offset past end",
         [&](std::string& b) { patchField(b, 4, kOffsetField, 0x7FFFFFFFu, id); }, readFailed},
        {"data cut", [](std::string& b) { b.resize(b.size() - 1); }, readFailed},
        {"bad zlib",
         [](std::string& b) {
             // 4 + 21 skips the legacy header and the index entry, so these are the fourth and
             // sixth bytes of the stream.
             b[4 + 21 + 3] ^= 0x7F;
             b[4 + 21 + 5] ^= 0x7F;
         },
         readFailed},
        {"absurd unpacked size",
         [&](std::string& b) { patchField(b, 4, kUnpackedField, 0xFFFFFFFFu, id); }, readFailed},
    };
    for (const auto& c : cases) {
        // The cases patch with header size 4 and no extra mask, because the legacy layout leaves
        // the offset free of the index mask.
        std::string bytes = good;
        c.damage(bytes);
        writeFile("script.dat", bytes);
        resetFiles();
        bool ok = true;
        const std::string boxes = boxesOf([&] { loadScripts(&ok); });
        EXPECT_FALSE(ok) << c.what;
        EXPECT_THAT(boxes, HasSubstr(c.report)) << c.what;
    }
}

TEST_F(ContainerTest, ScriptReportsForUnknownIdAndWrongKey) {
    EString text;
    // Nothing has been indexed yet, so this id cannot be found.
    const FileId unknown = fileIdOf("nowhere.txt");
    std::string boxes = boxesOf([&] { EXPECT_FALSE(readScriptText(engine, unknown, text)); });
    EXPECT_THAT(boxes, HasSubstr(std::string(fileIdText(unknown)) +
                                 ": スクリプトファイルハッシュが不正です"));

    // A container built for another title cannot be deciphered.
    std::string bytes, error;
    // The index masks do not depend on the title, so the index still reads correctly and the
    // failure shows only when the script's data is deciphered and inflated.
    ASSERT_TRUE(buildContainer({{"script/0.txt", std::string(100, 'q'), EntryKind::Script}},
                               ContainerLayout::Current, containerKeyFor("another game"), bytes,
                               error));
    writeFile("script.dat", bytes);
    bool ok = true;
    boxes = boxesOf([&] { loadScripts(&ok); });
    EXPECT_FALSE(ok);
    EXPECT_THAT(boxes, HasSubstr("スクリプトの読み込みに失敗しました"));

    // The index from the load above still holds the script, so readScriptText gets as far as
    // opening the file and names its path in the message.
    fs::remove(dir + "/script.dat");
    boxes = boxesOf([&] { EXPECT_FALSE(readScriptText(engine, fileIdOf("script/0.txt"), text)); });
    EXPECT_THAT(boxes, HasSubstr("readScript " + dir + "/script.dat "));
}

TEST(ContainerWriter, RefusesDuplicateNames) {
    std::string out, error;
    // The two entries differ in data and kind, so the name alone decides. The index is keyed by
    // the id made from the name, and two equal names could not both be reached.
    EXPECT_FALSE(buildContainer({{"a", "1", EntryKind::Plain}, {"a", "2", EntryKind::Packed}},
                                ContainerLayout::Current, 0, out, error));
    EXPECT_THAT(error, HasSubstr("duplicate"));
}

}  // namespace
}  // namespace tsumugi
