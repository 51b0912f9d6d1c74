// The scripted-input file: one action per line, checked completely before the run starts.
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <iterator>
#include <string>
#include <utility>

#include "input/scripted_input.h"
#include "platform/events.h"
#include "platform/fs.h"
#include "shell/overlay.h"

namespace tsumugi {
namespace {

using Kind = ScriptedAction::Kind;

// Each step is posted as a message of its own, so this also bounds how many messages one line can
// produce.
constexpr int kMostWheelSteps = 1000;
// The highest command id of the Screen menu.
constexpr int kMostMenuId = 99;

// The Screen menu's submenus by name, in the order the menu shows them.
constexpr const char* kSubmenuNames[] = {"mode", "size", "position", "fullmode", "filter", "vsync"};

// Names players know keys by, besides the VK_ names.
struct Alias {
    // Names are stored in capitals, because scriptedKey compares them with the upper-cased word.
    const char* name;
    int vk;
};
constexpr Alias kAliases[] = {
    {"ENTER", platform::VK_RETURN}, {"ESC", platform::VK_ESCAPE},   {"CTRL", platform::VK_CONTROL},
    {"ALT", platform::VK_MENU},     {"PAGEUP", platform::VK_PRIOR}, {"PAGEDOWN", platform::VK_NEXT},
};

// Always returns false, so that a handler can set the reason and give up in one return statement.
bool fail(std::string& why, std::string text) {
    why = std::move(text);
    return false;
}

// The carriage return counts as a blank, so files with CRLF line ends parse like those with plain
// newlines.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// The result is a view into the same text, as are the words cut from it; nothing is copied.
std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

// The first word of `s`, which loses it and the blanks after it.
std::string_view takeWord(std::string_view& s) {
    // With nothing left the word is empty, which toInt refuses, so a missing number is caught
    // without a test of its own. From "click  10 20" this returns "click" and leaves "10 20".
    size_t n = 0;
    while (n < s.size() && !isBlank(s[n])) ++n;
    const std::string_view word = s.substr(0, n);
    s = trim(s.substr(n));
    return word;
}

bool toInt(std::string_view t, int& value) {
    // The number must fill the whole word and fit an int. "12x" is refused, yet `value` already
    // holds 12 by then, so a caller must not use it after a failure.
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    return ec == std::errc() && end == t.data() + t.size() && !t.empty();
}

std::string upper(std::string_view s) {
    std::string u(s);
    // The cast matters for bytes above 0x7F: toupper is undefined for negative values other than
    // EOF.
    for (char& c : u) c = char(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

// Reads one line at a time and appends to the list it was given. One parser must serve the whole
// file, because time_ adds up from line to line. The handlers share rest_, the unread part of the
// current line, and each takes its words from the front.
class Parser {
  public:
    explicit Parser(ScriptedInput& out) : out_(out) {}

    bool line(int number, std::string_view text, std::string& error) {
        text = trim(text);
        // Ignored lines return before any state changes; the caller still counts them, so reported
        // line numbers match the file.
        if (text.empty() || text.front() == '#') return true;
        const std::string_view verb = takeWord(text);
        rest_ = text;
        lineNumber_ = number;
        std::string why;
        if (!action(verb, why)) {
            error = "line " + std::to_string(number) + ": " + why;
            return false;
        }
        return true;
    }

  private:
    ScriptedInput& out_;
    std::string_view rest_;
    uint32_t time_ = 0;
    int lineNumber_ = 0;

    // The reference points into the vector and is good only until the next add. Handlers therefore
    // add at most one action per line. Some add it before reading their arguments, so a failed
    // line can leave a half-filled action behind.
    ScriptedAction& add(Kind kind) {
        ScriptedAction& a = out_.actions.emplace_back();
        a.kind = kind;
        a.due = time_;
        a.line = lineNumber_;
        return a;
    }

    bool ints(int count, int* values) {
        for (int i = 0; i < count; ++i)
            if (!toInt(takeWord(rest_), values[i])) return false;
        return true;
    }

    bool point(ScriptedAction& a, std::string& why) {
        int v[2];
        if (!ints(2, v)) return fail(why, "expected X Y");
        a.x = v[0], a.y = v[1], a.hasPoint = true;
        return true;
    }

    bool done(std::string& why) {
        if (rest_.empty()) return true;
        why = "unexpected \"" + std::string(rest_) + "\"";
        return false;
    }

    // The longer forms are tested first. Plain `wait`, `move` and `click` would try to read
    // "button" or "menu" as a number and refuse the line.
    bool action(std::string_view verb, std::string& why) {
        if (verb == "wait" && rest_.substr(0, 6) == "button") return waitButton(why);
        if (verb == "wait") return wait(why);
        if (verb == "shot") return shot(why);
        if ((verb == "move" || verb == "click") && takesMenu())
            return menu(verb == "move" ? Kind::MoveMenu : Kind::ClickMenu, why);
        if (verb == "move") return point(add(Kind::Move), why) && done(why);
        if (verb == "click") return click(why);
        if (verb == "down") return key(Kind::Down, why);
        if (verb == "up") return key(Kind::Up, why);
        if (verb == "key") return key(Kind::Key, why);
        if (verb == "wheel") return wheel(why);
        if (verb == "drop") return drop(why);
        if (verb == "auto") return autoClick(why);
        if (verb == "quit") {
            add(Kind::Quit);
            return done(why);
        }
        why = "unknown action \"" + std::string(verb) + "\"";
        return false;
    }

    bool wait(std::string& why) {
        int ms;
        if (!ints(1, &ms) || ms < 0) return fail(why, "expected a duration in ms");
        // Adds no action, only moves the time that add() stamps on later ones. `wait 100`, `key
        // A`, `wait 50`, `quit` gives due times 100 and 150.
        time_ += uint32_t(ms);
        return done(why);
    }

    bool button(ScriptedAction& a, std::string& why) {
        // Drops the word "button" that the caller has already seen; the id goes to `amount`, since
        // the `button` field holds which mouse button to use.
        takeWord(rest_);
        if (!ints(1, &a.amount) || a.amount < 0 || a.amount >= kButtonCount)
            return fail(why, "expected a button number (0 to 399)");
        return true;
    }

    bool waitButton(std::string& why) {
        return button(add(Kind::WaitButton), why) && done(why);
    }

    // A bare "menu" matches too, so that menu() can answer it with the list of accepted items.
    bool takesMenu() const { return rest_ == "menu" || rest_.substr(0, 5) == "menu "; }

    bool menu(Kind kind, std::string& why) {
        takeWord(rest_);
        const std::string_view item = takeWord(rest_);
        int code = 0;
        if (item == "screen") {
            code = kMenuTitleItem;
        } else if (item == "bar") {
            code = kMenuBarTitleItem;
        } else if (toInt(item, code)) {
            if (code < 1 || code > kMostMenuId) return fail(why, "expected a menu command id");
        } else {
            // toInt may have left the leading digits of a word like "12x" here; without the reset
            // it would pass for a valid code below.
            code = 0;
            // A submenu's code is its place in the table added to the base code, so "size" becomes
            // kMenuSubmenuItem + 1. Reordering the names changes what they point at.
            for (int i = 0; i < int(std::size(kSubmenuNames)); ++i)
                if (item == kSubmenuNames[i]) code = kMenuSubmenuItem + i;
            if (!code)
                return fail(why,
                            "expected a menu command id, screen, bar, mode, size, position, "
                            "fullmode, filter or vsync");
        }
        add(kind).amount = code;
        return done(why);
    }

    bool shot(std::string& why) {
        // The blank is part of the test. The line has been trimmed, so `shot window` alone saves
        // the frame as window.png, while `shot window title` asks for a picture of the window
        // named title.png.
        const bool window = rest_.substr(0, 7) == "window ";
        if (window) takeWord(rest_);
        const std::string_view name = takeWord(rest_);
        if (name.empty() || name.find('/') != std::string_view::npos || name[0] == '.')
            return fail(why, "expected a picture name without a folder");
        add(window ? Kind::WindowShot : Kind::Shot).path = EString(name);
        return done(why);
    }

    bool click(std::string& why) {
        // On a button, `amount` gets the id and the point stays unset, because the centre is
        // looked up when the click is posted.
        const bool onButton = rest_.substr(0, 6) == "button";
        ScriptedAction& a = add(onButton ? Kind::ClickButton : Kind::Click);
        if (onButton ? !button(a, why) : !point(a, why)) return false;
        if (rest_.empty()) return true;
        const std::string_view which = takeWord(rest_);
        if (which == "left")
            a.button = 0;
        else if (which == "right")
            a.button = 1;
        else if (which == "middle")
            a.button = 2;
        else
            return fail(why, "expected left, right or middle");
        return done(why);
    }

    bool key(Kind kind, std::string& why) {
        const std::string_view name = takeWord(rest_);
        const int vk = scriptedKey(name);
        if (vk == 0) return fail(why, "unknown key \"" + std::string(name) + "\"");
        add(kind).key = vk;
        return done(why);
    }

    bool wheel(std::string& why) {
        int steps;
        if (!ints(1, &steps) || steps == 0 || std::abs(steps) > kMostWheelSteps)
            return fail(why, "expected a step count (1 to 1000, negative towards the player)");
        add(Kind::Wheel).amount = steps;
        return done(why);
    }

    bool drop(std::string& why) {
        if (rest_.empty()) return fail(why, "expected a path");
        // Takes the rest of the line whole, so a path may contain blanks and no done() check
        // follows.
        add(Kind::Drop).path = platform::enginePath(rest_);
        return true;
    }

    bool autoClick(std::string& why) {
        if (rest_ == "off") {
            add(Kind::AutoOff);
            return true;
        }
        int ms;
        if (!ints(1, &ms) || ms <= 0) return fail(why, "expected a duration in ms or off");
        ScriptedAction& a = add(Kind::Auto);
        a.amount = ms;
        // Without a point hasPoint stays false, and each auto click then goes to wherever the
        // cursor is.
        if (!rest_.empty() && !point(a, why)) return false;
        return done(why);
    }
};

}  // namespace

// Numbers are tried before names, so "5" means key code 5 and not the digit key. Codes outside 1
// to 255 give 0, the same answer as an unknown name.
int scriptedKey(std::string_view text) {
    int value = 0;
    if (text.size() > 2 && (text.substr(0, 2) == "0x" || text.substr(0, 2) == "0X")) {
        const auto [end, ec] =
            std::from_chars(text.data() + 2, text.data() + text.size(), value, 16);
        return ec == std::errc() && end == text.data() + text.size() && value > 0 && value < 256
                   ? value
                   : 0;
    }
    if (toInt(text, value)) return value > 0 && value < 256 ? value : 0;
    const std::string name = upper(text);
    for (const Alias& a : kAliases)
        if (name == a.name) return a.vk;
    if (name.rfind("VK_", 0) == 0) return platform::virtualKeyFromName(name);
    // Lets the prefix be left out: "return" is looked up as VK_RETURN.
    return platform::virtualKeyFromName("VK_" + name);
}

// Stops at the first bad line. Actions from the lines before it stay in `out`, which is never
// cleared here, so pass a fresh one and do not play it after a failure.
bool parseScriptedInput(std::string_view text, ScriptedInput& out, std::string& error) {
    Parser parser(out);
    int number = 0;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        ++number;
        if (!parser.line(number, text.substr(0, end), error)) return false;
        // The last line may lack its newline; a final newline does not start another line.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return true;
}

std::string pendingActionsReport(const ScriptedInput& input) {
    if (input.next >= input.actions.size()) return {};
    // A gate that never opened is itself the first action left, so the report names its line. With
    // 10 actions and `next` at 7 it says "3 actions".
    const size_t left = input.actions.size() - input.next;
    return std::to_string(left) + (left == 1 ? " action" : " actions") +
           " of the scripted input never happened (the game ended first), from line " +
           std::to_string(input.actions[input.next].line);
}

bool loadScriptedInput(const std::string& osPath, ScriptedInput& out, std::string& error) {
    std::string text;
    // readWholeFile is given an engine path, hence the conversion. The error leaves out the file
    // name, which main prints in front of it.
    if (!platform::readWholeFile(platform::enginePath(osPath), text)) {
        error = "cannot read the file";
        return false;
    }
    return parseScriptedInput(text, out, error);
}

}  // namespace tsumugi
