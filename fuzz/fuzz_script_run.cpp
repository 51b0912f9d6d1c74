// A whole game script: the input is packed as "script/0.txt" and run by a headless engine
// under the virtual clock until it ends or its statement budget is spent (--max-ms 20:
// about twenty thousand statements). `screen` is left out, so no GL device is made and
// every drawing command takes its no-device path; so are the commands that reach outside
// the process (downloads, the shell, the full-screen switch).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/engine.h"
#include "core/hash.h"
#include "core/interpreter.h"
#include "core/startup.h"
#include "script/container_format.h"
#include "script/container_writer.h"

namespace {

// Each run starts in a fresh working folder of this process.
void enterFolder() {
    static bool entered = false;
    if (entered) return;
    char pattern[] = "/tmp/tsumugi-fuzz-XXXXXX";
    if (!mkdtemp(pattern) || chdir(pattern) != 0) std::abort();
    entered = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tsumugi;
    enterFolder();
    std::string container, error;
    const ContainerSource script{"script/0.txt", std::string(reinterpret_cast<const char*>(data), size),
                                 EntryKind::Script};
    if (!buildContainer({script}, ContainerLayout::Current, containerKeyFor(kGameTitle), container,
                        error))
        return 0;
    if (FILE* f = std::fopen("script.dat", "wb")) {
        std::fwrite(container.data(), 1, container.size(), f);
        std::fclose(f);
    }
    Engine engine;
    engine.dialogs.headless = true;
    engine.userFolder = "/dev/null/";  // no Information.txt, settings or saves
    engine.clock.reset(true);
    engine.options.maxMs = 20;
    if (startEngine(engine)) {
        for (const char* name : {"screen", "shellExecute", "fileDownload", "isNetworkAlive",
                                 "setFullScreen"})
            engine.commandTable.erase(crc32(name));
        runInterpreter(engine);
    }
    shutdownEngine(engine);
    return 0;
}
