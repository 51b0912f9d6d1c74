// The Squirrel bridge: the one Squirrel VM, the Squirrel argument interface, the entry
// every command has in Squirrel, the print and error function, loading Squirrel files and
// calling Squirrel functions from the other languages.
//
// Squirrel has no limit on its call depth (an endless recursion eats memory until the
// process dies) and none on the nesting its compiler descends into (a deep source
// overflows the C stack). The bridge refuses over-deep sources before compiling them, and
// a debug hook unwinds code that recurses past kSquirrelMaxCallDepth.
#include <algorithm>
#include <cstring>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "core/report.h"
#include "platform/console.h"
#include "script/arguments.h"
#include "script/bridge_messages.h"
#include "script/bridge_state.h"
#include "script/bridges.h"
#include "util/numtext.h"

// The standard library's headers need squirrel.h (from bridge_state.h) before them.
#include <sqstdaux.h>
#include <sqstdblob.h>
#include <sqstdio.h>
#include <sqstdmath.h>
#include <sqstdstring.h>
#include <sqstdsystem.h>

namespace tsumugi {
namespace {

constexpr size_t kErrorTextCapacity = 1024;  // the error text keeps at most 1023 bytes
constexpr size_t kPrintShare = 255;          // bytes one print adds to the error text
constexpr int kReportedLevels = 20;
// The depth is measured on every 64th call only, so a recursion can run up to 63 calls past the
// limit before it is noticed.
constexpr uint32_t kDepthCheckInterval = 64;  // calls between two depth measurements

// Thrown by the debug hook when the call depth passes the limit; unwinds the Squirrel
// frames up to the bridge call that started them.
struct SquirrelOverflow {};

// Relies on the shared pointer that squirrelVM sets right after sq_open. Coroutines share it with
// their parent VM, so v may be either.
Engine& engineOf(HSQUIRRELVM v) { return *static_cast<Engine*>(sq_getsharedforeignptr(v)); }

// The call flag is true when guardedCall enters Squirrel from outside and false when a command is
// being run on behalf of Squirrel code.
class SquirrelScope : public BridgeScope<HSQUIRRELVM> {
public:
    SquirrelScope(Engine& engine, HSQUIRRELVM vm, bool call)
        : BridgeScope(engine, Language::Squirrel, engine.bridges->squirrelRunning,
                      engine.bridges->squirrelDepth, vm, call) {}
};

// Arguments sit above the this-object: argument i is at stack index i + 1.
class SquirrelArguments final : public ArgumentInterface {
public:
    // The count is taken once, before the command runs, so results pushed later are not mistaken
    // for arguments. The this-object accounts for the subtracted 1.
    SquirrelArguments(Engine& engine, HSQUIRRELVM vm)
        : engine_(engine), v_(vm), count_(static_cast<int>(sq_gettop(vm)) - 1) {}

    Language language() const override { return Language::Squirrel; }
    int count(int k) const override { return count_ + k; }
    // An index outside the arguments gives -1 instead of touching the stack; number() then reads
    // it as 0 and getString() as empty text.
    int type(int i) const override {
        return i >= 1 && i <= count_ ? static_cast<int>(sq_gettype(v_, i + 1)) : -1;
    }
    int typeInteger() const override { return OT_INTEGER; }
    int typeFloat() const override { return OT_FLOAT; }
    int typeString() const override { return OT_STRING; }
    // Any index passes as a result target, because the setters below ignore the index and push the
    // value as the command's result.
    bool isIntVariable(int) const override { return true; }
    bool isStringVariable(int) const override { return true; }

    // Integers travel through double, so 3000000000 comes out as INT32_MIN here, while getUnsigned
    // wraps and turns -1 into 4294967295.
    int32_t getInt(int i) override { return truncateToInt32(number(i)); }
    uint32_t getUnsigned(int i) override { return truncateToUint32(number(i)); }
    float getFloat(int i) override { return static_cast<float>(number(i)); }
    double getDouble(int i) override { return number(i); }

    // A string argument is viewed in place, with its stored length, so embedded zero bytes
    // survive. Number text lives in text_, so reading a second number as text replaces the bytes
    // that an earlier view points to.
    std::string_view getString(int i) override {
        switch (type(i)) {
            case OT_STRING: {
                const SQChar* bytes = nullptr;
                sq_getstring(v_, i + 1, &bytes);
                return std::string_view(bytes, static_cast<size_t>(sq_getsize(v_, i + 1)));
            }
            case OT_INTEGER:
            case OT_FLOAT: text_ = dtos10(number(i)); return text_;
            case OT_BOOL: return number(i) != 0 ? "true" : "false";
            case -1: return {};
            default: badType(); return {};
        }
    }

    // The value is left on the stack; squirrelCommandEntry notices that the stack has grown and
    // makes it the return value.
    void setInt(int, int32_t value) override { sq_pushinteger(v_, value); }
    void setString(int, std::string_view value) override { setBytes(0, value); }
    void setBytes(int, std::string_view bytes) override {
        sq_pushstring(v_, bytes.data(), static_cast<SQInteger>(bytes.size()));
    }
    void setNone(int) override { sq_pushnull(v_); }
    // The new array stays on the stack while each setter pushes one element above it. The append
    // methods then move that element into the array at -2, so every append needs exactly one value
    // pushed before it.
    void beginList() override { sq_newarray(v_, 0); }
    void appendToList(int) override { sq_arrayappend(v_, -2); }
    void appendResult() override { sq_arrayappend(v_, -2); }
    // Arguments are read in place by index, so there is nothing to remove.
    void pop(int) override {}
    // This only raises the quit request; squirrelCommandEntry turns it into a Squirrel error once
    // the command has returned.
    void end() override { requestQuit(engine_); }

private:
    Engine& engine_;
    HSQUIRRELVM v_;
    int count_;
    EString text_;

    // Common path of all numeric getters. Booleans count as 1 or 0, strings and absent arguments
    // as 0 without a report, and other types such as tables are reported and then read as 0.
    double number(int i) {
        switch (type(i)) {
            case OT_INTEGER: {
                SQInteger n = 0;
                sq_getinteger(v_, i + 1, &n);
                return static_cast<double>(n);
            }
            case OT_FLOAT: {
                SQFloat f = 0;
                sq_getfloat(v_, i + 1, &f);
                return f;
            }
            case OT_BOOL: {
                SQBool b = SQFalse;
                sq_getbool(v_, i + 1, &b);
                return b ? 1 : 0;
            }
            case OT_STRING:
            case -1: return 0;
            default: badType(); return 0;
        }
    }
    void badType() { errorc(engine_, msg::kBadArgumentType, true); }
};

// The Squirrel entry of every command: its one free variable points at the implementation.
// Returns 1 when the command pushed a value (or a result array), so that it is the value.
SQInteger squirrelCommandEntry(HSQUIRRELVM v) {
    SQUserPointer impl = nullptr;
    // Squirrel pushes a native closure's free variables above the arguments. The pointer has to be
    // popped before SquirrelArguments counts the stack, or it would appear as one extra argument.
    sq_getuserpointer(v, -1, &impl);
    sq_poptop(v);
    Engine& engine = engineOf(v);
    BridgeState& state = *engine.bridges;
    if (state.squirrelUnwinding) throw SquirrelOverflow{};
    // The error unwinds the script as a normal Squirrel failure. Script code may catch it, but the
    // next command it calls fails the same way. The callers suppress their report while a quit is
    // requested.
    if (engine.quitRequested) return sq_throwerror(v, "end");
    const SQInteger before = sq_gettop(v);
    {
        SquirrelScope scope(engine, v, false);
        SquirrelArguments args(engine, v);
        (*static_cast<CommandImpl*>(impl))(engine, args);
    }
    checkRunLimit(engine);
    // A stack overflow further up unwinds every Squirrel frame of the abandoned VM.
    if (state.squirrelUnwinding) throw SquirrelOverflow{};
    // Tested again because the command itself may have requested the quit.
    if (engine.quitRequested) return sq_throwerror(v, "end");
    // Squirrel takes the top of the stack as the value when 1 is returned.
    return sq_gettop(v) > before ? 1 : 0;
}

// Three limits apply: the text's own size, the share of one print and the room left. With 900
// bytes stored the room is 123, so a 300-byte print adds 123 bytes. The inner minimum keeps the
// unsigned subtraction from wrapping.
void appendErrorText(BridgeState& state, std::string_view text) {
    const size_t room = kErrorTextCapacity - 1 - std::min(state.squirrelErrorText.size(),
                                                           kErrorTextCapacity - 1);
    state.squirrelErrorText.append(text.substr(0, std::min({text.size(), kPrintShare, room})));
}

// Formats twice, first to measure and then to write. The first pass uses a copy because vsnprintf
// consumes the argument list. The extra byte takes the terminating zero and is cut off again; a
// failed or empty format gives an empty string.
std::string formatted(const SQChar* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n <= 0) return {};
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<size_t>(n));
    return text;
}

// The print function: standard output, and the error text.
void squirrelPrint(HSQUIRRELVM v, const SQChar* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = formatted(format, args);
    va_end(args);
    // The console gets the whole text; only the stored copy is shortened.
    platform::consoleWrite(text);
    appendErrorText(*engineOf(v).bridges, text);
}

// The error function: the same, on standard error where the engine's reports go.
void squirrelError(HSQUIRRELVM v, const SQChar* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = formatted(format, args);
    va_end(args);
    platform::consoleWriteError(text);
    appendErrorText(*engineOf(v).bridges, text);
}

// Walks outwards from firstLevel until Squirrel has no such level. From level 1, levels 1 to 20
// are listed and an existing level 21 becomes the closing "...".
EString stackText(const Engine& engine, HSQUIRRELVM v, int firstLevel) {
    EString text;
    const std::string_view prefix = engine.dataDirectory;
    SQStackInfos info;
    for (int level = firstLevel; SQ_SUCCEEDED(sq_stackinfos(v, level, &info)); ++level) {
        if (level - firstLevel >= kReportedLevels) {
            text += "\n\t...";
            break;
        }
        std::string_view source = info.source ? info.source : "NATIVE";
        // Sources below the data directory are shown relative to it.
        if (!prefix.empty() && source.substr(0, prefix.size()) == prefix)
            source.remove_prefix(prefix.size());
        text += "\n\t";
        text += source;
        text += ":";
        text += std::to_string(static_cast<long long>(info.line));
        text += ": ";
        text += info.funcname ? info.funcname : "unknown";
    }
    return text;
}

// Installed by squirrelVM as the engine's composer for Squirrel errors. Without a bridge state or
// a VM the message goes out with no stack trace.
EString composeSquirrelError(const Engine& engine, std::string_view message) {
    EString text = engine.currentCommandName;
    text += " ";
    text += message;
    const BridgeState* state = engine.bridges.get();
    HSQUIRRELVM v = state ? (state->squirrelRunning ? state->squirrelRunning : state->squirrel)
                          : nullptr;
    // Level 0 is skipped: for an error raised inside a command it is the command's own native
    // frame, already named at the front of the text.
    if (v) text += stackText(engine, v, 1);
    return text;
}

// Counts calls and, every few, measures the real depth (a level past the limit exists).
// Returns and unwinds do not need counting, so caught exceptions cannot skew it.
void depthHook(HSQUIRRELVM v, SQInteger type, const SQChar*, SQInteger, const SQChar*) {
    // The hook is also invoked for returns and executed lines, which must not advance the counter.
    if (type != 'c') return;
    BridgeState& state = *engineOf(v).bridges;
    if (++state.squirrelCallsSinceCheck < kDepthCheckInterval) return;
    state.squirrelCallsSinceCheck = 0;
    SQStackInfos info;
    if (SQ_FAILED(sq_stackinfos(v, kSquirrelMaxCallDepth, &info))) return;
    // The trace has to be taken before the throw, while the frames are still there to be listed.
    // abandonSquirrel reports it later.
    state.squirrelOverflowText = "stack overflow" + stackText(engineOf(v), v, 0);
    throw SquirrelOverflow{};
}

// Does nothing while Squirrel code is still running further down the C stack, since sq_close would
// free the VM under those frames. After a real close, callSquirrel reports a missing VM until the
// next load creates one.
void closeSquirrel(Engine& engine) {
    BridgeState& state = *engine.bridges;
    if (state.squirrelDepth > 0 || !state.squirrel) return;
    sq_close(state.squirrel);
    state.squirrel = nullptr;
    state.squirrelRunning = nullptr;
}

// After the hook threw: the VM is set aside (it cannot be closed), reported once, and
// every Squirrel frame still further down the C stack is unwound in turn.
void abandonSquirrel(Engine& engine, std::string_view prefix) {
    BridgeState& state = *engine.bridges;
    // A single overflow can pass through several nested guardedCall frames, each of which comes
    // here. The flag lets only the innermost one report.
    if (!state.squirrelOverflowReported && !engine.quitRequested)
        errorc(engine, EString(prefix) + state.squirrelOverflowText, true);
    state.squirrelOverflowReported = true;
    if (state.squirrel) {
        state.abandonedSquirrel.push_back(state.squirrel);
        // Clearing the pointer lets a later load open a fresh VM.
        state.squirrel = nullptr;
    }
    // Bridge calls further out keep the unwinding flag up, which makes squirrelCommandEntry throw
    // again on its way back. When the depth has reached 0, both flags are cleared, ready for the
    // next overflow.
    state.squirrelUnwinding = state.squirrelDepth > 0;
    if (!state.squirrelUnwinding) state.squirrelOverflowReported = false;
}

// The error text, or when the print function wrote nothing (an error raised before the
// error handler could run), the reason Squirrel keeps as its last error.
const EString& failureText(BridgeState& state, HSQUIRRELVM v) {
    // Callers clear the error text before each call, so an empty text here means that this failure
    // printed nothing.
    if (state.squirrelErrorText.empty()) {
        sq_getlasterror(v);
        const SQChar* reason = nullptr;
        if (sq_gettype(v, -1) == OT_STRING && SQ_SUCCEEDED(sq_getstring(v, -1, &reason)))
            appendErrorText(state, reason);
        // sq_getlasterror pushes a value whatever its type, so it is popped even when it is not a
        // string.
        sq_poptop(v);
    }
    return state.squirrelErrorText;
}

// A call made from inside a command continues on the stack of the VM that is running; otherwise
// the main VM is used.
HSQUIRRELVM workVM(const BridgeState& state) {
    return state.squirrelRunning ? state.squirrelRunning : state.squirrel;
}

// Runs sq_call under the scope; false when the depth hook unwound it (already handled).
bool guardedCall(Engine& engine, HSQUIRRELVM v, SQInteger params, bool result,
                 std::string_view overflowPrefix, SQRESULT& status) {
    // True means only that sq_call returned, so the caller must still look at status. After false
    // the VM has been set aside, and callers return without restoring its stack.
    try {
        // Declared inside the try block so that its destructor has run before abandonSquirrel
        // reads the depth.
        SquirrelScope scope(engine, v, true);
        // The last argument makes Squirrel call its error handler on failure, which prints through
        // squirrelError and so fills the error text.
        status = sq_call(v, params, result ? SQTrue : SQFalse, SQTrue);
        return true;
    } catch (const SquirrelOverflow&) {
        abandonSquirrel(engine, overflowPrefix);
        return false;
    }
}

}  // namespace

// Estimates the compiler's recursion from the bytes alone, as the sum of three counters. In "if
// (a) { x = -(b); }" the deepest point is 4, at the second "(": two open brackets plus the
// operators "=" and "-".
SquirrelNesting squirrelNesting(std::string_view s) {
    SquirrelNesting deepest;
    int line = 1;
    int brackets = 0;
    int prefixRun = 0;   // operators and prefix keywords since the last operand
    int statements = 0;  // compound-statement keywords since the last ; { or }
    auto note = [&] {
        const int depth = brackets + prefixRun + statements;
        // Only a strictly greater depth is recorded, so the reported line is the first one to
        // reach the maximum.
        if (depth > deepest.depth) deepest = SquirrelNesting{depth, line};
    };
    auto isWord = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_';
    };
    const size_t n = s.size();
    for (size_t i = 0; i < n;) {
        const char c = s[i];
        if (c == '\n') {
            ++line;
            ++i;
        } else if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (c == '#' || (c == '/' && i + 1 < n && s[i + 1] == '/')) {
            while (i < n && s[i] != '\n') ++i;
        } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            // Brackets inside comments are passed over but line feeds are still counted. An
            // unterminated comment runs to the end, and the outer loop condition copes with an
            // index past it.
            for (i += 2; i < n && !(s[i] == '*' && i + 1 < n && s[i + 1] == '/'); ++i)
                if (s[i] == '\n') ++line;
            i += 2;
        } else if (c == '"' || c == '\'' || (c == '@' && i + 1 < n && s[i + 1] == '"')) {
            const bool verbatim = c == '@';
            const char quote = verbatim ? '"' : c;
            for (i += verbatim ? 2 : 1; i < n; ++i) {
                if (s[i] == '\n') ++line;
                if (!verbatim && s[i] == '\\') {
                    // Skips the escaped byte, so a \" does not end the string.
                    ++i;
                } else if (s[i] == quote) {
                    // In a verbatim string a doubled quote stands for one quote and the string
                    // goes on.
                    if (verbatim && i + 1 < n && s[i + 1] == '"') ++i;
                    else break;
                }
            }
            ++i;
            // A string literal is an operand, so it ends the run of prefix operators.
            prefixRun = 0;
        } else if (isWord(c)) {
            const size_t start = i;
            // A word that starts with a digit also takes dots, so 1.5 is one operand and not two
            // around an operator.
            while (i < n && (isWord(s[i]) || (s[start] >= '0' && s[start] <= '9' && s[i] == '.')))
                ++i;
            const std::string_view word = s.substr(start, i - start);
            static constexpr std::string_view kCompound[] = {
                "if", "else", "while", "do", "for", "foreach", "switch", "try", "catch",
                "function", "class"};
            static constexpr std::string_view kPrefix[] = {
                "typeof", "clone", "delete", "resume", "return", "yield", "throw", "local",
                "in", "instanceof", "extends", "case"};
            bool keyword = false;
            for (std::string_view k : kCompound)
                if (word == k) keyword = true, ++statements;
            for (std::string_view k : kPrefix)
                if (word == k) keyword = true, ++prefixRun;
            // An ordinary word or number is an operand and ends the run; keywords from either list
            // leave it growing.
            if (!keyword) prefixRun = 0;
            note();
        } else if (c == '(' || c == '[' || c == '{') {
            ++brackets;
            // The pending keywords are dropped, and the brace itself carries the depth until it is
            // closed.
            if (c == '{') statements = 0;
            note();
            ++i;
        } else if (c == ')' || c == ']' || c == '}') {
            // A stray closing bracket must not push the count below zero, which would hide later
            // nesting.
            if (brackets > 0) --brackets;
            if (c == '}') statements = 0;
            prefixRun = 0;
            ++i;
        } else if (c == ';') {
            statements = 0;
            prefixRun = 0;
            ++i;
        } else {
            ++prefixRun;  // an operator byte (a two-byte operator counts twice: still bounded)
            note();
            ++i;
        }
    }
    return deepest;
}

// Opens the VM on first use, or again after a close or an overflow. With create false it only
// looks up the current one, which may be null.
HSQUIRRELVM squirrelVM(Engine& engine, bool create) {
    BridgeState& state = bridgeState(engine);
    if (state.squirrel || !create) return state.squirrel;
    HSQUIRRELVM v = sq_open(1024);
    if (!v) return nullptr;
    // Must come before anything that can print or trigger the hook, because those callbacks find
    // the engine through this pointer.
    sq_setsharedforeignptr(v, &engine);
    sq_setprintfunc(v, squirrelPrint, squirrelError);
    // The library registration functions add their names to the table on top of the stack, here
    // the root table.
    sq_pushroottable(v);
    sqstd_register_iolib(v);
    sqstd_register_bloblib(v);
    sqstd_register_mathlib(v);
    sqstd_register_systemlib(v);
    sqstd_register_stringlib(v);
    // These handlers print errors and the call stack through squirrelError, which is how the
    // details reach the error text.
    sqstd_seterrorhandlers(v);
    sq_pop(v, 1);
    sq_setnativedebughook(v, depthHook);
    auto& impls = state.commandImpls;
    // The list is completed before the closures take addresses into it. Those addresses must stay
    // valid as long as a VM can call them, so a second VM reuses the entries and appends only
    // missing ones.
    while (impls.size() < engine.commandSpecs.size())
        impls.push_back(engine.commandSpecs[impls.size()].impl);
    for (size_t i = 0; i < engine.commandSpecs.size(); ++i) {
        const CommandSpec& spec = engine.commandSpecs[i];
        if (!(spec.languages & kInSquirrel)) continue;
        sq_pushroottable(v);
        sq_pushstring(v, spec.name, -1);
        sq_pushuserpointer(v, &impls[i]);
        // Takes the pointer off the stack as the closure's one free variable. What remains is root
        // table, name, closure, so the table is at -3 for sq_newslot, which consumes the other
        // two.
        sq_newclosure(v, squirrelCommandEntry, 1);
        sq_setnativeclosurename(v, -1, spec.name);
        sq_newslot(v, -3, SQFalse);
        sq_pop(v, 1);
    }
    state.squirrel = v;
    state.squirrelCallsSinceCheck = 0;
    engine.squirrelErrorComposer = [&engine](std::string_view message) {
        return composeSquirrelError(engine, message);
    };
    return v;
}

// Reads, checks, compiles and runs one file. An unreadable file is dismissed before a VM is
// created for it.
void loadSquirrelFile(Engine& engine, std::string_view name) {
    EString source;
    if (!readBridgeSource(engine, name, source)) return;
    BridgeState& state = bridgeState(engine);
    if (state.squirrelUnwinding || !squirrelVM(engine, true)) return;
    HSQUIRRELVM v = workVM(state);
    // Remembered so that the exits which keep using the VM leave its stack as they found it, which
    // matters when a running script loads another file.
    const SQInteger top = sq_gettop(v);
    const EString fileName(name);
    state.squirrelErrorText.clear();
    const SquirrelNesting nesting = squirrelNesting(source);
    // Checked before compiling because the compiler's recursion cannot be stopped halfway.
    if (nesting.depth > kSquirrelMaxNesting) {
        appendErrorText(state, fileName + " line = (" + std::to_string(nesting.line) +
                                   ") : error nesting too deep");
        errorc(engine, fileName + EString(msg::kCouldNotLoad) + state.squirrelErrorText, true);
        closeSquirrel(engine);
        return;
    }
    if (SQ_FAILED(sq_compilebuffer(v, source.data(), static_cast<SQInteger>(source.size()),
                                   fileName.c_str(), SQTrue))) {
        // Reported before the VM is closed, because composing the message may walk its stack.
        errorc(engine, fileName + EString(msg::kCouldNotLoad) + state.squirrelErrorText, true);
        sq_settop(v, top);
        closeSquirrel(engine);
        return;
    }
    // The root table becomes the this-object of the file's main function, the single parameter
    // counted in the call below.
    sq_pushroottable(v);
    state.squirrelErrorText.clear();
    SQRESULT status = SQ_OK;
    const EString runFailed = fileName + EString(msg::kCouldNotRun);
    if (!guardedCall(engine, v, 1, false, runFailed, status)) return;
    if (SQ_FAILED(status)) {
        // While quitting, the failure is just the "end" error thrown by a command, so it is not
        // reported.
        if (!engine.quitRequested) errorc(engine, runFailed + failureText(state, v), true);
        sq_settop(v, top);
        closeSquirrel(engine);
        return;
    }
    sq_settop(v, top);
}

bool callSquirrel(Engine& engine, BridgeCall& call, std::string_view arguments) {
    PreparedCall prepared;
    if (!prepareCall(engine, call, arguments, prepared)) return false;
    BridgeState& state = bridgeState(engine);
    // A call does not create a VM: some file must have been loaded first to define the function.
    if (!state.squirrel || state.squirrelUnwinding) {
        errorc(engine, msg::kNoSquirrelVM, true);
        return false;
    }
    if (engine.quitRequested) return false;
    HSQUIRRELVM v = workVM(state);
    const SQInteger top = sq_gettop(v);
    state.squirrelErrorText.clear();
    sq_pushroottable(v);
    sq_pushstring(v, call.name.data(), static_cast<SQInteger>(call.name.size()));
    // Replaces the name with the value found in the root table at -2.
    if (SQ_FAILED(sq_get(v, -2))) {
        errorc(engine, "sq_get\n" + failureText(state, v), true);
        sq_settop(v, top);
        return false;
    }
    // This second root table is the this-object, which is why params is the argument count plus 1.
    sq_pushroottable(v);
    for (const Value& value : prepared.arguments) {
        // Numbers arrive as floats even when whole, so a script passing 3 hands the function 3.0.
        if (value.type == Value::kNumber)
            sq_pushfloat(v, static_cast<SQFloat>(value.num));
        else
            sq_pushstring(v, value.str.data(), static_cast<SQInteger>(value.str.size()));
    }
    // Other result types ask for no value, so nothing may be read from the stack top after the
    // call.
    const bool wantsResult = call.resultType == 1 || call.resultType == 2;
    state.squirrelErrorText.clear();
    SQRESULT status = SQ_OK;
    const SQInteger params = static_cast<SQInteger>(prepared.arguments.size()) + 1;
    if (!guardedCall(engine, v, params, wantsResult, "sq_call\n", status)) return false;
    if (SQ_FAILED(status)) {
        if (!engine.quitRequested) errorc(engine, "sq_call\n" + failureText(state, v), true);
        sq_settop(v, top);
        return false;
    }
    bool ok = true;
    if (call.resultType == 1) {
        SQInteger n = 0;
        // The return code is ignored: a value that cannot be converted leaves n at 0, and that 0
        // is delivered.
        sq_getinteger(v, -1, &n);
        deliverCallResult(call, prepared, truncateToInt32(static_cast<double>(n)));
    } else if (call.resultType == 2) {
        if (sq_gettype(v, -1) == OT_STRING) {
            const SQChar* bytes = nullptr;
            sq_getstring(v, -1, &bytes);
            // The view points into the string on the Squirrel stack, so it is delivered before
            // sq_settop drops that string.
            deliverCallResult(call, prepared,
                              std::string_view(bytes, static_cast<size_t>(sq_getsize(v, -1))));
        } else {
            // Unlike getString, this path does not convert numbers to text.
            errorc(engine, msg::kResultNotString, true);
            ok = false;
        }
    }
    sq_settop(v, top);
    return ok;
}

}  // namespace tsumugi
