// The game's plug-in libraries: loadLibrary / freeLibrary keep one record per loaded
// library, and the renderer calls each library's "DeviceLost" / "DeviceReset" entry points
// around a reset of the device.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/engine.h"

namespace tsumugi {

using PluginHook = void (*)();

struct PluginRecord {
    void* module = nullptr;  // null: a load that failed (the record stays, as scripts expect)
    EString name;            // as the script wrote it, matched by freeLibrary
    PluginHook deviceReset = nullptr;
    PluginHook deviceLost = nullptr;
};

struct PluginState {
    std::vector<PluginRecord> records;  // in load order, the order the hooks run in
};

// Loads the library into a new record; false (after the script error name +
// " LoadLibrary Error") when it cannot be loaded. A name ending ".dll" is looked up with
// this platform's suffix; a bare name is looked for in the plug-in folder first.
bool loadPluginLibrary(Engine& engine, std::string_view name);
// Unloads the first library loaded under that name and drops its record; false (after
// the script error) when none is.
bool freePluginLibrary(Engine& engine, std::string_view name);

// Calls every library's "DeviceReset" (reset true) or "DeviceLost" entry point, in load
// order. Nothing when no library was ever loaded.
void callPluginDeviceHooks(Engine& engine, bool reset);

// The OS paths tried for a library name, in order.
std::vector<std::string> pluginLibraryCandidates(const Engine& engine, std::string_view name);

}  // namespace tsumugi

namespace tsumugi {

// loadLibrary and freeLibrary (and the find box's findText).
void registerPluginCommands(Engine& engine);

}  // namespace tsumugi
