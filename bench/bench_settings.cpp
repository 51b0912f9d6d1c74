// setting.dat and already.dat (100 scripts of 2,000 text blocks each) written and read
// as the engine does it, against a floor doing the same file work with zlib alone on text
// built beforehand: the ratio is what building and parsing the texts add.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "persist/settings_text.h"
#include "platform/fs.h"

namespace tsumugi {
namespace {

// Four engine benchmarks, writing and reading the settings and the read record, are each paired
// with a floor. The engine side builds the text, packs it and writes it atomically, or reads,
// unpacks and applies it, all inside the loop. The floor side prepares its text or file before the
// loop and leaves only file access and a plain zlib call to be timed. All files go into one folder
// per process, which is made on first use and removed at exit.
std::string folderPath() {
    return "/tmp/tsumugi-bench-settings-" + std::to_string(::getpid()) + "/";
}

const std::string& folder() {
    static const std::string dir = [] {
        platform::createFolders(folderPath());
        // The handler builds the path again instead of using dir: atexit takes a function without
        // captures, and dir, whose construction finishes after this registration, is destroyed
        // before the handler runs.
        std::atexit([] { std::filesystem::remove_all(folderPath()); });
        return folderPath();
    }();
    return dir;
}

std::unordered_map<FileId, ReadFlags> bigRecord() {
    std::unordered_map<FileId, ReadFlags> scripts;
    for (int f = 0; f < 100; ++f) {
        ReadFlags& flags = scripts[fileIdOf("script/" + std::to_string(f) + ".txt")];
        for (int i = 0; i < 2000; ++i) flags.add(i * 3);
        // The index is a position from 0 to 1998, not one of the added values, which run from 0 to
        // 5997, so the adds have to come first. Every third position is set, 667 of 2,000.
        for (int i = 0; i < 2000; i += 3) flags.flags[size_t(i)] = 1;
    }
    return scripts;
}

Variables someVariables() {
    Variables v;
    for (int i = 0; i < 20; ++i) {
        v.namedInts["s_flag" + std::to_string(i)] = i;
        v.namedStrings["s_name" + std::to_string(i)] = "name " + std::to_string(i);
    }
    return v;
}

// The floor's packing: the length word and one compress2 call.
std::string zlibOnly(const std::string& text) {
    // The bound is the largest size compress2 can need for this input, so the call cannot run out
    // of room.
    uLongf bound = compressBound(uLong(text.size()));
    std::string out(4 + bound, '\0');
    // bound goes in as the room available and comes back as the compressed size, which the resize
    // then uses to cut off the unused end. The four bytes in front stay zero, as the floor files
    // are not read back.
    compress2(reinterpret_cast<Bytef*>(out.data() + 4), &bound,
              reinterpret_cast<const Bytef*>(text.data()), uLong(text.size()), 9);
    out.resize(4 + bound);
    return out;
}

void BM_SettingsWrite(benchmark::State& state) {
    const Settings settings;
    const PersistState persist;
    const Variables vars = someVariables();
    const std::string path = folder() + "setting.dat";
    for (auto _ : state) {
        // The text is built inside the loop on purpose, as this is the work the floor leaves out.
        const EString text = buildSettingsText(settings, persist, vars, 1234);
        platform::writeFileAtomic(path, packData(text));
    }
}

void BM_SettingsWriteFloor(benchmark::State& state) {
    const Variables vars = someVariables();
    const std::string text = buildSettingsText(Settings{}, PersistState{}, vars, 1234);
    const std::string path = folder() + "floor_setting.dat";
    for (auto _ : state) platform::writeFileAtomic(path, zlibOnly(text));
}

void BM_SettingsRead(benchmark::State& state) {
    const std::string path = folder() + "read_setting.dat";
    platform::writeFileAtomic(
        path, packData(buildSettingsText(Settings{}, PersistState{}, someVariables(), 1234)));
    for (auto _ : state) {
        std::string stored, text;
        bool tooLarge = false;
        // The limit of 4 MB is given twice, once for the stored bytes and once for the unpacked
        // text.
        platform::readFileUpTo(path, 1 << 22, stored, tooLarge);
        unpackData(stored, 1 << 22, text);
        // New targets in each iteration, so the text is always applied to default values.
        Settings s;
        PersistState p;
        Variables v;
        benchmark::DoNotOptimize(applySettingsText(text, s, &p, &v));
    }
}

void BM_SettingsReadFloor(benchmark::State& state) {
    const std::string path = folder() + "read_setting.dat";
    // The same file with the same content as in BM_SettingsRead, written again so that either
    // benchmark can run alone.
    platform::writeFileAtomic(
        path, packData(buildSettingsText(Settings{}, PersistState{}, someVariables(), 1234)));
    for (auto _ : state) {
        std::string stored, text;
        platform::readWholeFile(path, stored);
        // n goes in as the room and comes back as the text's size. The settings text has to fit
        // into these 64 KB, or uncompress returns an error instead of the whole text.
        uLongf n = 1 << 16;
        text.resize(n);
        uncompress(reinterpret_cast<Bytef*>(text.data()), &n,
                   reinterpret_cast<const Bytef*>(stored.data() + 4), uLong(stored.size() - 4));
        benchmark::DoNotOptimize(text.data());
    }
}

void BM_ReadRecordWrite(benchmark::State& state) {
    const auto scripts = bigRecord();
    const std::string path = folder() + "already.dat";
    for (auto _ : state) platform::writeFileAtomic(path, packData(buildReadRecordText(scripts)));
}

void BM_ReadRecordWriteFloor(benchmark::State& state) {
    const std::string text = buildReadRecordText(bigRecord());
    const std::string path = folder() + "floor_already.dat";
    for (auto _ : state) platform::writeFileAtomic(path, zlibOnly(text));
}

void BM_ReadRecordRead(benchmark::State& state) {
    auto scripts = bigRecord();
    const std::string path = folder() + "read_already.dat";
    platform::writeFileAtomic(path, packData(buildReadRecordText(scripts)));
    for (auto _ : state) {
        std::string stored, text;
        bool tooLarge = false;
        platform::readFileUpTo(path, 1 << 26, stored, tooLarge);
        unpackData(stored, 1 << 26, text);
        // The target is the map the text was built from and it is kept across iterations, unlike
        // the new targets of BM_SettingsRead.
        benchmark::DoNotOptimize(applyReadRecordText(text, scripts));
    }
}

void BM_ReadRecordReadFloor(benchmark::State& state) {
    const std::string text = buildReadRecordText(bigRecord());
    const std::string path = folder() + "read_already.dat";
    platform::writeFileAtomic(path, packData(text));
    for (auto _ : state) {
        std::string stored, out;
        platform::readWholeFile(path, stored);
        // The text is still at hand here, so its exact size serves as the room, where the settings
        // floor uses a fixed one.
        uLongf n = uLongf(text.size());
        out.resize(n);
        uncompress(reinterpret_cast<Bytef*>(out.data()), &n,
                   reinterpret_cast<const Bytef*>(stored.data() + 4), uLong(stored.size() - 4));
        benchmark::DoNotOptimize(out.data());
    }
}

// The settings are small enough to be shown in microseconds; the record, with 200,000 blocks, is
// shown in milliseconds.
BENCHMARK(BM_SettingsWrite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SettingsWriteFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SettingsRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SettingsReadFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadRecordWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadRecordWriteFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadRecordRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadRecordReadFloor)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tsumugi
