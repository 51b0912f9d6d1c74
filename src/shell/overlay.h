// The engine's own screens over the game: the "Screen" menu bar, the find box and the
// wallpaper around a full-screen picture. They are painted into the window after the frame
// has been presented from its target, so saves, the backlog's thumbnails and the frames a
// run writes never contain them.
//
// A fixed menu bar (WindowMenu and MenuLock1, in window mode) has a band of its own above
// the picture (main_window.h: updateMenuBand). Otherwise the bar pops up over the top of
// the picture while the pointer is within the top 20 pixels, and Alt shows or hides it.
// A click on the bar or in an open menu is the bar's, not the game's. Messages carry
// picture positions (the band at negative y); the overlay draws over the whole window.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/engine.h"
#include "platform/events.h"

namespace tsumugi {

// The pointer within this many pixels of the top edge pops the menu bar up.
inline constexpr int kMenuHotZone = 20;

// Makes the overlay and hands it to the device as its window painter. Needs the device.
void installShellOverlay(Engine& engine);

// Adds characters (UTF-8) the screens are about to show to the font's atlas, such as the
// names of other games; the atlas is made again at the next frame.
void addOverlayGlyphs(Engine& engine, const std::string& text);

// The pump hands every message here before the window procedure. True when the message
// was the overlay's (a click on the menu bar); the game does not see it then.
bool overlayMessage(Engine& engine, const platform::Message& message);

// The menu bar is on screen now (fixed or popped up).
bool menuBarVisible(const Engine& engine);

// Where the last painted frame drew a menu entry (its command id), the "Screen" title
// (kMenuTitleItem) or a submenu (kMenuSubmenuItem + its index): the centre as a picture
// position, as messages carry it. False when it was not drawn. Tests click there as a player would.
inline constexpr int kMenuTitleItem = -1;
inline constexpr int kMenuBarTitleItem = -2;
inline constexpr int kMenuSubmenuItem = -100;
bool menuItemCentre(const Engine& engine, int item, int& x, int& y);

// Where one of our dialogs (launcher, take-over list) drew a control, from the window
// positions it noted: the centre as a picture position, as messages carry it. False when it
// was not drawn.
bool dialogControlCentre(const Engine& engine,
                         const std::map<std::string, std::pair<int, int>>& centres,
                         const std::string& control, int& x, int& y);

// Keeps a copy of the window's next painted picture, overlay included (0xRRGGBB, top row
// first): tests and the README's picture of the menu bar.
void captureNextWindowPicture(Engine& engine);
bool windowPicture(const Engine& engine, std::vector<uint32_t>& pixels, int& width, int& height);
// The same picture written as a PNG file (engine path) when it is painted: scripted input's
// `shot window`.
void captureNextWindowPictureTo(Engine& engine, const EString& path);

}  // namespace tsumugi
