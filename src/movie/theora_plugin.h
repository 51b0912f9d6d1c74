// The binding to the TheoraLib plug-in: its five entries resolved by name, and the load
// order of theora_create.
#pragma once

#include <string>

#include "movie/theoralib_api.h"

namespace tsumugi {

struct Engine;

struct TheoraPlugin {
    void* library = nullptr;
    TheoraLibCreateFn create = nullptr;
    TheoraLibLoadFn load = nullptr;
    TheoraLibSetVReversFn setvrevers = nullptr;
    TheoraLibDecodeFrameFn decodeframe = nullptr;
    TheoraLibFreeFn free = nullptr;
    bool loaded() const { return library != nullptr; }
};

// Loads one library file with all five entries; false (nothing kept) otherwise.
bool loadTheoraLibrary(const std::string& osPath, TheoraPlugin& plugin);
// The places theora_create tries, in order.
std::string theoraLibraryCandidate(const Engine& engine, int index);
// theora_create: does nothing when loaded; reports the error box when no place has it.
bool loadTheoraPlugin(Engine& engine);

}  // namespace tsumugi
