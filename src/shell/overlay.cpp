#include "shell/overlay.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>

#include "image/codec.h"
#include "platform/fs.h"
#include "platform/ui_overlay.h"
#include "render/renderer_state.h"
#include "shell/find_box.h"
#include "shell/launcher.h"
#include "shell/message_pump.h"
#include "shell/screen_menu.h"
#include "shell/shell_extras.h"
#include "shell/shell_state.h"
#include "shell/take_over.h"
#include "util/encoding.h"

namespace tsumugi {

struct ShellOverlay {
    platform::UiOverlay ui;
    platform::UiFont font;
    bool popupShown = false;  // the pop-up bar is up
    bool menuOpen = false;    // a menu of the bar was open at the last frame
    bool mouseTaken = false;  // the last button press was the overlay's: so is its release
    float barHeight = float(kMenuHotZone);
    uint32_t lastPaint = 0;
    bool capture = false;
    EString captureFile;  // where the next picture goes as PNG; empty for none
    std::vector<uint32_t> picture;
    int pictureWidth = 0, pictureHeight = 0;
    std::map<int, ImVec2> itemCentres;  // what the last frame drew, and where
    bool drawn = false;  // the last paint drew a frame of ours (its hover state is current)
};

namespace {

using namespace platform;

constexpr float kFontPixels = 14.0f;  // the bar is then about as high as the hot zone
// "ＭＳ ゴシック", looked up as the text does (its installed stand-in is IPA Gothic).
constexpr const char* kUiFace = "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e";
// Characters of the find box's labels, besides the menu's.
constexpr const char* kOtherGlyphs = "検索次へ上下大文字小閉じるを区別する";

ShellOverlay* overlayOf(const Engine& engine) {
    return engine.shell->overlay.get();
}

// The fixed menu bar's band above the picture (0 without one).
int bandOf(const Engine& engine) {
    return engine.shell->window ? engine.shell->window->topBand() : 0;
}

// Every label the screens may show in Japanese, so that the atlas holds their characters.
std::string glyphText(Engine& engine) {
    const bool language = engine.shell->menuJapanese;
    engine.shell->menuJapanese = true;
    const ScreenMenu menu = buildScreenMenu(engine);
    engine.shell->menuJapanese = language;
    std::string text =
        menu.title + menu.barTitle + kOtherGlyphs + takeOverGlyphs() + launcherGlyphs();
    for (const SubMenu& sub : menu.submenus) {
        text += sub.label;
        for (const MenuEntry& e : sub.entries) text += e.label;
    }
    for (const MenuEntry& e : menu.items) text += e.label;
    for (const MenuEntry& e : menu.barItems) text += e.label;
    return text;
}

void noteItem(ShellOverlay& o, int item) {
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    o.itemCentres[item] = ImVec2((a.x + b.x) / 2, (a.y + b.y) / 2);
}

void menuEntries(Engine& engine, ShellOverlay& o, const std::vector<MenuEntry>& entries) {
    for (const MenuEntry& e : entries) {
        if (e.id == 0) {
            ImGui::Separator();
            continue;
        }
        const bool chosen = ImGui::MenuItem(e.label.c_str(), nullptr, e.checked, e.enabled);
        noteItem(o, e.id);
        if (chosen) {
            // Carried out by the pump, outside the frame being painted.
            postMessage(engine, WM_COMMAND, uintptr_t(e.id));
            o.popupShown = false;
        }
    }
}

void drawMenuBar(Engine& engine, ShellOverlay& o) {
    const ScreenMenu menu = buildScreenMenu(engine);
    if (!ImGui::BeginMainMenuBar()) return;
    const bool open = ImGui::BeginMenu(menu.title.c_str());
    noteItem(o, kMenuTitleItem);
    if (open) {
        for (size_t i = 0; i < menu.submenus.size(); ++i) {
            const SubMenu& sub = menu.submenus[i];
            const bool subOpen = ImGui::BeginMenu(sub.label.c_str());
            noteItem(o, kMenuSubmenuItem + int(i));
            if (subOpen) {
                menuEntries(engine, o, sub.entries);
                ImGui::EndMenu();
            }
        }
        menuEntries(engine, o, menu.items);
        ImGui::EndMenu();
    }
    const bool barOpen = ImGui::BeginMenu(menu.barTitle.c_str());
    noteItem(o, kMenuBarTitleItem);
    if (barOpen) {
        menuEntries(engine, o, menu.barItems);
        ImGui::EndMenu();
    }
    o.barHeight = ImGui::GetWindowSize().y;
    ImGui::EndMainMenuBar();
}

// The find box: what is typed, the direction and case marks; its keys are handled by the
// find box itself (shell/find_box.h), which has the keyboard while it is open.
void drawFindBoxWindow(Engine& engine, float top) {
    if (!findBoxOpen(engine)) return;
    const FindBox& b = *engine.shell->findBox;
    const bool ja = engine.shell->menuJapanese;
    ImGui::SetNextWindowPos(ImVec2(4, top + 4), ImGuiCond_Always);
    ImGui::SetNextWindowBgAlpha(0.95f);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_AlwaysAutoResize |
                                   ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;
    if (ImGui::Begin("##find", nullptr, flags)) {
        const std::string text = sjisToUtf8(b.text);
        ImGui::Text("%s %s_", ja ? "検索:" : "Find:", text.c_str());
        ImGui::TextDisabled(
            "%s  %s", (b.flags & kFindDown) ? (ja ? "下へ" : "Down") : (ja ? "上へ" : "Up"),
            (b.flags & kFindMatchCase) ? (ja ? "大文字と小文字を区別する" : "Match case") : "");
    }
    ImGui::End();
}

// The margins around a full-screen picture, tiled with the wallpaper when one is set (they
// are black otherwise: the window is cleared before the picture is placed).
void paintSurround(Engine& engine, ShellOverlay& o, int width, int height) {
    const RendererState& r = *engine.renderer;
    if (!engine.shell->fullScreen || !r.hasPresentRects || !engine.shell->extras) return;
    ShellExtras& x = *engine.shell->extras;
    if (x.wallpaperChanged) {
        if (x.wallpaperTexture) o.ui.deleteTexture(x.wallpaperTexture);
        x.wallpaperTexture =
            x.wallpaper
                ? o.ui.createTexture(x.wallpaper->pixels, x.wallpaper->width, x.wallpaper->height)
                : 0;
        x.wallpaperChanged = false;
    }
    if (!x.wallpaperTexture) return;
    const float tw = float(x.wallpaper->width), th = float(x.wallpaper->height);
    ImDrawList* list = ImGui::GetBackgroundDrawList();
    auto tile = [&](float x0, float y0, float x1, float y1) {
        if (x1 <= x0 || y1 <= y0) return;
        list->AddImage(ImTextureID(x.wallpaperTexture), ImVec2(x0, y0), ImVec2(x1, y1),
                       ImVec2(x0 / tw, y0 / th), ImVec2(x1 / tw, y1 / th));
    };
    const float w = float(width), h = float(height);
    const float l = std::clamp(float(r.presentDest.left), 0.0f, w);
    const float t = std::clamp(float(r.presentDest.top), 0.0f, h);
    const float rr = std::clamp(float(r.presentDest.right), 0.0f, w);
    const float b = std::clamp(float(r.presentDest.bottom), 0.0f, h);
    tile(0, 0, w, t);   // above
    tile(0, b, w, h);   // below
    tile(0, t, l, b);   // left
    tile(rr, t, w, b);  // right
}

void writeWindowPicture(const ShellOverlay& o, const EString& path) {
    ImageBuffer* image = createImage(o.pictureWidth, o.pictureHeight, 24);
    if (!image) return;
    for (size_t i = 0; i < o.picture.size(); ++i) image->pixels[i] = o.picture[i] | 0xFF000000u;
    const std::string file = platform::osPath(path);
    if (saveImage(file.c_str(), image, kSavePng, 24, 6, 0) != 1)
        std::fprintf(stderr, "tsumugi: cannot write %s\n", file.c_str());
    freeImage(&image);
}

// Something of ours is on the window: most games never open the menu, and a frame of the
// toolkit (its programs, its font atlas) costs start-up time and every present.
bool hasSomethingToShow(Engine& engine, const ShellOverlay& o) {
    const ShellState& s = *engine.shell;
    const bool margins = s.fullScreen && s.extras && (s.extras->wallpaper || s.extras->wallpaperTexture);
    return menuBarVisible(engine) || findBoxOpen(engine) || s.takeOver || s.launcher || margins ||
           o.capture || !o.captureFile.empty();
}

// Draws the engine's own screens over the window; answers the area drawn over: nothing,
// the fixed menu bar's band alone, or the whole window.
platform::RECT paint(Engine& engine, int width, int height) {
    ShellOverlay& o = *overlayOf(engine);
    const uint32_t now = engine.clock.timeGetTime();
    const float seconds = o.lastPaint ? float(now - o.lastPaint) / 1000.0f : 0.0f;
    o.lastPaint = now;
    o.drawn = hasSomethingToShow(engine, o);
    if (!o.drawn) {
        o.itemCentres.clear();
        o.ui.idle();
        return platform::RECT{};
    }
    o.ui.beginFrame(width, height, seconds);
    o.itemCentres.clear();
    paintSurround(engine, o, width, height);
    const bool bar = menuBarVisible(engine);
    if (bar) drawMenuBar(engine, o);
    drawFindBoxWindow(engine, bar ? o.barHeight : 0.0f);
    drawTakeOver(engine);
    drawLauncher(engine);
    o.ui.endFrame();
    // After the frame's end, which closes the menus a click outside them dismissed.
    o.menuOpen = ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId);
    if (o.capture || !o.captureFile.empty()) {
        o.picture = UiOverlay::readWindow(width, height);
        o.pictureWidth = width;
        o.pictureHeight = height;
        o.capture = false;
    }
    if (!o.captureFile.empty()) {
        writeWindowPicture(o, o.captureFile);
        o.captureFile.clear();
    }
    const ShellState& s = *engine.shell;
    const int band = bandOf(engine);
    const bool barAlone = bar && !o.popupShown && !o.menuOpen && !findBoxOpen(engine) &&
                          !s.takeOver && !s.launcher && !s.fullScreen &&
                          band > 0 && o.barHeight <= float(band);
    return platform::RECT{0, 0, width, barAlone ? band : height};
}

bool isButton(uint32_t m, int& button, bool& down) {
    switch (m) {
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
            button = 0;
            break;
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
            button = 1;
            break;
        case WM_MBUTTONDOWN:
        case WM_MBUTTONUP:
            button = 2;
            break;
        default:
            return false;
    }
    down = m == WM_LBUTTONDOWN || m == WM_RBUTTONDOWN || m == WM_MBUTTONDOWN;
    return true;
}

}  // namespace

void installShellOverlay(Engine& engine) {
    RendererState& r = *engine.renderer;
    ShellState& s = *engine.shell;
    if (!r.device || s.overlay) return;
    s.menuJapanese = menuIsJapanese(engine);
    s.overlay = std::make_shared<ShellOverlay>();
    platform::UiFont& font = s.overlay->font;
    font.face = kUiFace;
    font.pixelSize = kFontPixels;
    font.glyphs = glyphText(engine);
    s.overlay->ui.setFont(font);
    Engine* e = &engine;
    r.device->setWindowPainter([e](int w, int h) { return paint(*e, w, h); },
                               [e] {
                                   if (ShellOverlay* o = overlayOf(*e)) o->ui.releaseGl();
                                   // The texture went with the context: made again on use.
                                   if (ShellExtras* x = e->shell->extras.get()) {
                                       x->wallpaperTexture = 0;
                                       x->wallpaperChanged = true;
                                   }
                               });
}

void addOverlayGlyphs(Engine& engine, const std::string& text) {
    ShellOverlay* o = overlayOf(engine);
    if (!o || text.empty()) return;
    o->font.glyphs += text;
    o->ui.setFont(o->font);
}

bool menuBarVisible(const Engine& engine) {
    const ShellOverlay* o = overlayOf(engine);
    if (!o) return false;
    return o->popupShown || o->menuOpen || bandOf(engine) > 0;
}

bool overlayMessage(Engine& engine, const Message& m) {
    ShellOverlay* o = overlayOf(engine);
    if (!o) return false;
    // Messages carry picture positions; the overlay draws over the whole window.
    const int band = bandOf(engine);
    int button = 0;
    bool down = false;
    switch (m.message) {
        case WM_MOUSEMOVE: {
            const int x = lowSigned(uintptr_t(m.lParam)), y = highSigned(uintptr_t(m.lParam));
            o->ui.mouseMove(x, y + band);
            if (engine.shell->active && band == 0) {  // a fixed bar stays where it is
                if (y < kMenuHotZone)
                    o->popupShown = true;
                else if (!o->menuOpen && y >= int(o->barHeight))
                    o->popupShown = false;
            }
            return false;  // the game follows the pointer too
        }
        case WM_MOUSEWHEEL:
            o->ui.mouseWheel(float(wheelDelta(m.wParam)) / float(WHEEL_DELTA));
            return o->menuOpen;
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
        case WM_KEYUP:
        case WM_SYSKEYUP: {
            const bool keyDown = m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN;
            o->ui.key(int(m.wParam), keyDown);
            if (!keyDown && int(m.wParam) == VK_MENU) {
                // Alt shows or hides the pop-up bar (and, with the bar switched off, is the
                // way back to the two menu-bar items).
                o->popupShown = !o->popupShown;
                return false;
            }
            return o->menuOpen;  // the open menu has the keyboard
        }
        default:
            break;
    }
    if (!isButton(m.message, button, down)) return false;
    const int y = highSigned(uintptr_t(m.lParam)) + band;
    if (down) {
        o->ui.mouseMove(lowSigned(uintptr_t(m.lParam)), y);
        // The open launcher or take-over list has every click; otherwise the bar, an open menu, or
        // another of our windows under the pointer at the last frame.
        o->mouseTaken = engine.shell->launcher || engine.shell->takeOver || o->menuOpen ||
                        (menuBarVisible(engine) && y < int(o->barHeight)) ||
                        (o->drawn && o->ui.wantsMouse());
        if (o->mouseTaken) o->ui.mouseButton(button, true);
        return o->mouseTaken;
    }
    if (!o->mouseTaken) return false;
    o->ui.mouseButton(button, false);
    o->mouseTaken = false;
    return true;
}

bool menuItemCentre(const Engine& engine, int item, int& x, int& y) {
    const ShellOverlay* o = overlayOf(engine);
    if (!o) return false;
    const auto it = o->itemCentres.find(item);
    if (it == o->itemCentres.end()) return false;
    x = int(it->second.x);
    y = int(it->second.y) - bandOf(engine);
    return true;
}

bool dialogControlCentre(const Engine& engine,
                         const std::map<std::string, std::pair<int, int>>& centres,
                         const std::string& control, int& x, int& y) {
    const auto it = centres.find(control);
    if (it == centres.end()) return false;
    x = it->second.first;
    y = it->second.second - bandOf(engine);
    return true;
}

void captureNextWindowPicture(Engine& engine) {
    if (ShellOverlay* o = overlayOf(engine)) o->capture = true;
}

void captureNextWindowPictureTo(Engine& engine, const EString& path) {
    if (ShellOverlay* o = overlayOf(engine)) o->captureFile = path;
}

bool windowPicture(const Engine& engine, std::vector<uint32_t>& pixels, int& width, int& height) {
    const ShellOverlay* o = overlayOf(engine);
    if (!o || o->picture.empty()) return false;
    pixels = o->picture;
    width = o->pictureWidth;
    height = o->pictureHeight;
    return true;
}

}  // namespace tsumugi
