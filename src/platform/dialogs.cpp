/*
 * Asks the user through an SDL message box, or answers for them. showBox tries showSystemBox when
 * the settings and the display allow it; if that is ruled out or fails, answerHeadless prints the
 * text and picks the result, so the caller gets an answer on every path.
 */
#include "platform/dialogs.h"

#include <SDL.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/console.h"
#include "util/encoding.h"

namespace tsumugi::platform {
namespace {

// A box may be needed before SDL's video has started, so the environment is consulted too. A
// variable that is set but empty counts as no display.
bool displayAvailable() {
    if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

EString withoutCarriageReturns(std::string_view text) {
    EString out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '\r') out += c;
    return out;
}

BoxResult answerHeadless(const DialogSettings& settings, const BoxRequest& request) {
    EString line = "[";
    line += boxTitle(request.kind);
    line += "] ";
    line += withoutCarriageReturns(request.message);
    line += '\n';
    consoleWriteError(line);
    if (request.kind != BoxKind::Confirm) return BoxResult::Ok;
    // Cancel is not a possible answer to a Yes/No box, so a configured Cancel turns into No there.
    if (settings.confirmDefault == BoxResult::Cancel && !request.withCancel) return BoxResult::No;
    return settings.confirmDefault;
}

// Returns false when the system could not show the box.
bool showSystemBox(const BoxRequest& request, BoxResult& result) {
    const std::string title = boxTitle(request.kind);
    const std::string message = sjisToUtf8Readable(request.message);
    std::vector<std::string> captions;
    std::vector<SDL_MessageBoxButtonData> buttons;
    // Each button's id is the number of its BoxResult, which lets the pressed id be cast straight
    // back: Yes travels as 6. The text pointer stays null until the captions are complete.
    auto add = [&](BoxResult id, const char* fallback, const EString& label, Uint32 flags) {
        captions.push_back(label.empty() ? std::string(fallback) : sjisToUtf8(label));
        buttons.push_back({flags, static_cast<int>(id), nullptr});
    };
    if (request.kind == BoxKind::Confirm) {
        add(BoxResult::Yes, "Yes", request.labels[0], SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT);
        // Escape belongs to the last button: Cancel when there is one, otherwise No.
        add(BoxResult::No, "No", request.labels[1], request.withCancel ? 0 : SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT);
        if (request.withCancel)
            add(BoxResult::Cancel, "Cancel", request.labels[2], SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT);
    } else {
        add(BoxResult::Ok, "OK", EString(),
            SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT);
    }
    // The pointers are taken only now because a growing vector moves its strings, which would
    // leave earlier c_str() pointers dangling.
    for (size_t i = 0; i < buttons.size(); ++i) buttons[i].text = captions[i].c_str();

    SDL_MessageBoxData data{};
    data.flags = request.kind == BoxKind::Error ? SDL_MESSAGEBOX_ERROR
               : request.kind == BoxKind::Confirm ? SDL_MESSAGEBOX_WARNING
                                                  : SDL_MESSAGEBOX_INFORMATION;
    // The box is attached to the window whose GL context is current on this thread; with none,
    // this is null and the box has no parent.
    data.window = SDL_GL_GetCurrentWindow();
    data.title = title.c_str();
    data.message = message.c_str();
    data.numbuttons = static_cast<int>(buttons.size());
    data.buttons = buttons.data();

    // A box must be answerable even while the game hides the cursor.
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_ShowCursor(SDL_ENABLE);
    int pressed = 0;
    // On failure result stays untouched, and showBox goes on to the headless answer.
    if (SDL_ShowMessageBox(&data, &pressed) != 0) return false;
    // A negative id means the box was closed without a button: a confirm box then answers No, even
    // with Cancel on offer, and the others answer Ok.
    result = pressed < 0 ? (request.kind == BoxKind::Confirm ? BoxResult::No : BoxResult::Ok)
                         : static_cast<BoxResult>(pressed);
    return true;
}

}  // namespace

const char* boxTitle(BoxKind kind) {
    switch (kind) {
        case BoxKind::Error: return "Error";
        case BoxKind::Information: return "Information";
        case BoxKind::Confirm: return "Confirm";
    }
    return "";
}

BoxResult showBox(const DialogSettings& settings, const BoxRequest& request) {
    BoxResult result = BoxResult::Ok;
    if (!settings.headless && displayAvailable() && showSystemBox(request, result)) return result;
    return answerHeadless(settings, request);
}

}  // namespace tsumugi::platform
