// Three features beside the main window: the wallpaper of the full-screen margins, the
// game's mouse cursor, and an external player program started as a companion of the game.
//
// The external player: the program is started directly (no shell) with its size and our
// window's id on its command line. This platform has no cross-process child windows, so
// its window is not re-parented into ours; its process follows ours instead (asked to
// close when we close or release it, and ended with us).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/engine.h"
#include "image/image_buffer.h"
#include "platform/cursor.h"
#include "platform/process.h"

namespace tsumugi {

struct ShellExtras {
    // Wallpaper: the picture (null when none or unreadable) and whether the overlay's copy
    // must be made again.
    ImageBuffer* wallpaper = nullptr;
    bool wallpaperChanged = false;
    uintptr_t wallpaperTexture = 0;  // the overlay's copy

    // The game's cursor (null: the system arrow).
    std::unique_ptr<platform::ColourCursor> cursor;

    // The external player.
    std::unique_ptr<platform::ChildProcess> player;

    ~ShellExtras();
};

ShellExtras& shellExtras(Engine& engine);

// setWallPaper: stores the name (setting WallPaper) and reads the picture through the file
// layer; an empty name or an unreadable file leaves the margins plain (reported).
void setWallPaper(Engine& engine, std::string_view name);
// setCursor: stores the name (setting CursorFile) and makes the cursor: ".cur"/".ani" files
// through the cursor reader, any other name as a picture; empty: the system arrow.
void setGameCursor(Engine& engine, std::string_view name);

// executeUnity: 1 when the player was started, else 0 (reported).
int executeUnity(Engine& engine, std::string_view executable, std::string_view extra);
int liveUnity(Engine& engine);
// Asks the player to close, waits up to 1000 ms, then ends it; its exit code (1 when none).
int releaseUnity(Engine& engine);

void registerShellExtraCommands(Engine& engine);

}  // namespace tsumugi
