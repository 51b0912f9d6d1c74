// The container readers: the input is written as a script container, a resource archive
// and a packed data file; both indexes are read, every script entry unpacked, and the data
// file loaded packed and plain.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/engine.h"
#include "script/container_reader.h"
#include "script/file_layer.h"
#include "script/packed_data.h"

namespace {

void enterFolder() {
    static bool entered = false;
    if (entered) return;
    char pattern[] = "/tmp/tsumugi-fuzz-XXXXXX";
    if (!mkdtemp(pattern) || chdir(pattern) != 0) std::abort();
    entered = true;
}

void write(const char* path, const uint8_t* data, size_t size) {
    if (FILE* f = std::fopen(path, "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tsumugi;
    enterFolder();
    write("script.dat", data, size);
    write("data.dat", data, size);
    write("arc0.dat", data, size);
    // One engine for the whole run (making one costs far more than a run); the indexes
    // start empty for each input, the shared buffer is kept as the engine keeps it.
    static Engine* shared = [] {
        auto* e = new Engine;
        e->dialogs.headless = true;
        e->userFolder = "/dev/null/";
        return e;
    }();
    Engine& engine = *shared;
    FileLayer& files = engine.files;
    files.containerIndex.clear();
    files.archiveIndex.clear();
    files.archivesPresent = files.containersPresent = false;
    files.containerKey = 0;
    engine.loadedScripts.clear();
    engine.fileNameTable.clear();
    loadScriptContainers(engine, [](FileId, std::string_view) { return true; });
    readArchiveIndexes(engine);
    uint8_t* buffer = nullptr;
    size_t length = 0;
    for (bool packed : {true, false}) {
        if (loadDataZlib(engine, "data.dat", packed, buffer, length)) alignedFree(buffer);
        buffer = nullptr;
    }
    return 0;
}
