// The snapshot reader: the input is taken as a stored save file (unpacked when it is a
// packed file, as it stands otherwise), split into snapshots and each one parsed and
// checked. Nothing may crash, and the text written for a backlog image record must read
// back as the same record.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "persist/settings_text.h"
#include "persist/snapshot.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tsumugi;
    const std::string_view stored(reinterpret_cast<const char*>(data), size);
    std::string unpacked;
    const std::string_view text =
        unpackData(stored, size_t{1} << 24, unpacked) ? std::string_view(unpacked) : stored;
    for (std::string_view part : splitSaveText(text)) {
        SnapshotData snapshot;
        SnapshotError error;
        if (!parseSnapshot(part, snapshot, error)) {
            if (error.problem.empty()) __builtin_trap();
            continue;
        }
        for (const BacklogEntry& entry : snapshot.backlog) {
            if (entry.images.size() > size_t(kBacklogImageLimit)) __builtin_trap();
            for (const BacklogImage& image : entry.images) {
                EString record;
                if (!backlogImageText(image, record)) continue;
                SnapshotData again;
                if (!parseSnapshot("msgImage0=" + record + "\n", again, error) ||
                    again.backlog[0].images.size() != 1 ||
                    again.backlog[0].images[0].fileName != image.fileName)
                    __builtin_trap();
            }
        }
    }
    return 0;
}
