// The "Screen" menu: its entries (labels in the menu language, command ids, checks, greyed
// entries) built from the engine's state, and what each command id does. Drawing it is the
// overlay's job (shell/overlay.h); a chosen entry arrives as WM_COMMAND with its id, so
// tests and scripted input reach every command headless.
//
// Labels are UTF-8 (they go to the overlay, not into the engine).
#pragma once

#include <string>
#include <vector>

#include "core/engine.h"

namespace tsumugi {

// Command ids of the menu entries.
enum ScreenMenuId : int {
    kMenuWindow = 1,
    kMenuFullScreen = 2,
    kMenuAspectWide = 3,
    kMenuAspectNarrow = 4,
    kMenuFixedSize = 10,
    kMenuPresetFirst = 11,  // 11..20: the ten size presets
    kMenuCentre = 30,
    kMenuKeepPosition = 31,
    kMenuTopMost = 32,
    kMenuFullModeFirst = 40,  // 40..44: FullMode 0..4
    kMenuFilterFirst = 50,    // 50..57: Interpolation 0..7
    kMenuVSyncFirst = 60,     // 60..62: VSyncWait 0..2
    kMenuScreenshot = 70,
    kMenuOpenFolder = 80,
    // The two items the system menu carries on other systems, in the same bar here.
    kMenuBarShown = 90,
    kMenuBarFixed = 91,
};

struct MenuEntry {
    std::string label;
    int id = 0;  // 0: a separator
    bool checked = false;
    bool enabled = true;
};

struct SubMenu {
    std::string label;
    std::vector<MenuEntry> entries;
};

struct ScreenMenu {
    std::string title;  // "画面" / "Screen"
    std::vector<SubMenu> submenus;
    std::vector<MenuEntry> items;  // the entries after the submenus
    std::string barTitle;          // the menu of the two menu-bar items
    std::vector<MenuEntry> barItems;
};

// Japanese unless the message language chosen with setMessLang names another language.
bool menuIsJapanese(const Engine& engine);

// The menu as it stands now (setMenuText rebuilds it with the current language).
ScreenMenu buildScreenMenu(const Engine& engine);

// Carries out a menu command; unknown ids and greyed entries do nothing. False when the id
// was not the menu's.
bool screenMenuCommand(Engine& engine, int id);

}  // namespace tsumugi
