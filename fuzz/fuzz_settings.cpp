// The settings and read-record readers: the input is taken as a stored setting.dat or
// already.dat (unpacked when it is a packed file, as it stands otherwise) and given to the
// setting.dat, already.dat and setting.ini readers. Whatever they made of it must be
// written back in a form they read again without a complaint.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/hash.h"
#include "persist/settings_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tsumugi;
    const std::string_view stored(reinterpret_cast<const char*>(data), size);
    std::string unpacked;
    const std::string_view text =
        unpackData(stored, size_t{1} << 24, unpacked) ? std::string_view(unpacked) : stored;

    Settings settings;
    PersistState persist;
    Variables variables;
    applySettingsText(text, settings, &persist, &variables);
    applyInitializationText(text, settings);
    const EString written = buildSettingsText(settings, persist, variables, settings.TotalTime);
    Settings again;
    PersistState persistAgain;
    Variables variablesAgain;
    // The file format writes strings unescaped between single quotes: a value holding a
    // quote followed by a comma can be told from the item's end only by guessing, so
    // those are left out of the round-trip check.
    bool quoted = false;
    for (const auto& [name, value] : variables.namedStrings)
        quoted = quoted || value.find('\'') != EString::npos;
    if (applySettingsText(written, again, &persistAgain, &variablesAgain).rejected != 0 && !quoted)
        __builtin_trap();

    std::unordered_map<FileId, ReadFlags> scripts;
    for (int i = 0; i < 40; ++i) scripts[fileIdOf("script/0.txt")].add(i);
    scripts[fileIdOf("script/1.txt")].add(0);
    const ReadRecordOutcome out = applyReadRecordText(text, scripts);
    (void)out;
    std::string record;
    if (!unpackData(packData(buildReadRecordText(scripts)), size_t{1} << 24, record))
        __builtin_trap();
    if (applyReadRecordText(record, scripts).damaged) __builtin_trap();
    return 0;
}
