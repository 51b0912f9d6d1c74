// The general commands as Lua and Squirrel see them: results come back as pushed values or
// lists rather than through result variables, and counts include the left-out results.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "script/arguments.h"
#include "script/commands.h"

namespace tsumugi {
namespace {

// A stack-like argument source that records what the command pushes, in order.
class FakeBridgeArguments final : public ArgumentInterface {
  public:
    using Arg = std::variant<double, std::string>;
    FakeBridgeArguments(Language language, std::vector<Arg> args)
        : language_(language), args_(std::move(args)) {}

    // Each entry is one call: a tag letter and its value, such as "i3" or "@1", or a bare word or
    // sign when there is no value. The target position given to the setters is dropped, so tests
    // compare order and content only.
    std::vector<std::string> pushed;

    Language language() const override { return language_; }
    // Adds k for results the caller left out: one argument and a k of 1 count as 2, as if the
    // result variable had been passed.
    int count(int k) const override { return static_cast<int>(args_.size()) + k; }
    // Anything that is not text, even a position out of range, reports the number type. Integer
    // and float share the value 3, so a number passes a check for either.
    int type(int i) const override { return isText(i) ? 4 : 3; }
    int typeInteger() const override { return 3; }
    int typeFloat() const override { return 3; }
    int typeString() const override { return 4; }
    bool isIntVariable(int) const override { return true; }
    bool isStringVariable(int) const override { return true; }
    int32_t getInt(int i) override { return static_cast<int32_t>(number(i)); }
    uint32_t getUnsigned(int i) override { return static_cast<uint32_t>(number(i)); }
    float getFloat(int i) override { return static_cast<float>(number(i)); }
    double getDouble(int i) override { return number(i); }
    // The view points into text_, which the next call replaces, so it must be copied if it is
    // needed longer than that.
    std::string_view getString(int i) override {
        text_ = isText(i) ? std::get<std::string>(args_[i - 1]) : std::string();
        return text_;
    }
    void setInt(int, int32_t v) override { record('i', std::to_string(v)); }
    void setString(int, std::string_view v) override { record('s', v); }
    void setBytes(int, std::string_view v) override { record('b', v); }
    void setNone(int) override { pushed.push_back("none"); }
    void beginList() override { pushed.push_back("list"); }
    void appendToList(int index) override { record('@', std::to_string(index)); }
    void appendResult() override { pushed.push_back("+"); }
    void pop(int) override {}
    void end() override { pushed.push_back("end"); }

  private:
    Language language_;
    std::vector<Arg> args_;
    std::string text_;

    void record(char tag, std::string_view value) {
        std::string entry(1, tag);
        entry.append(value);
        pushed.push_back(std::move(entry));
    }
    // Positions start at 1, hence the i - 1 wherever args_ is indexed.
    bool valid(int i) const { return i >= 1 && i <= static_cast<int>(args_.size()); }
    bool isText(int i) const { return valid(i) && args_[i - 1].index() == 1; }
    // Text and missing arguments read as 0, so std::get is not reached with the wrong alternative,
    // which would throw.
    double number(int i) const {
        return valid(i) && args_[i - 1].index() == 0 ? std::get<double>(args_[i - 1]) : 0;
    }
};

class GeneralBridge : public testing::Test {
  protected:
    GeneralBridge() {
        engine.dialogs.headless = true;
        engine.userFolder = testing::TempDir();
        registerGeneralCommands(engine);
    }

    // Runs the implementation directly on the fake. The Lua flag selects the spec for Squirrel
    // calls too. An unknown name records a failure, because the empty list returned could
    // otherwise pass where a test expects no pushes.
    std::vector<std::string> call(const char* name, Language language,
                                  std::vector<FakeBridgeArguments::Arg> args) {
        FakeBridgeArguments fake(language, std::move(args));
        for (const CommandSpec& spec : engine.commandSpecs)
            if (std::string_view(spec.name) == name && (spec.languages & kInLua)) {
                spec.impl(engine, fake);
                return fake.pushed;
            }
        ADD_FAILURE() << name << " is not available to the bridges";
        return {};
    }

    Engine engine;
};

using Pushed = std::vector<std::string>;

// The z in "xyz" is at offset 2, reported as 3 to Lua and 2 to Squirrel, while the list slots
// start at @1 for both.
TEST_F(GeneralBridge, MatchGivesAListWithALanguagePosition) {
    EXPECT_EQ(call("match", Language::Lua, {"xyz", "z"}),
              (Pushed{"list", "i3", "@1", "i1", "@2", "sz", "@3"}));
    EXPECT_EQ(call("match", Language::Squirrel, {"xyz", "z"}),
              (Pushed{"list", "i2", "@1", "i1", "@2", "sz", "@3"}));
    EXPECT_EQ(call("match", Language::Lua, {"xyz", "q"}), (Pushed{"none"}));
}

TEST_F(GeneralBridge, SplitGivesEveryPieceAsAList) {
    EXPECT_EQ(call("split", Language::Lua, {"a,b,", ","}),
              (Pushed{"list", "ba", "@1", "bb", "@2", "b", "@3"}));
    EXPECT_EQ(call("split", Language::Squirrel, {"", ","}), (Pushed{"list"}));
    // The explicit length keeps the embedded zero bytes, at which a plain literal would be cut
    // after "a".
    const std::string u16("a\0,\0b\0", 6);
    EXPECT_EQ(call("splitU", Language::Lua, {u16, std::string(",\0", 2)}),
              (Pushed{"list", std::string("ba\0", 3), "@1", std::string("bb\0", 3), "@2"}));
}

// 43200 seconds is noon UTC on 1 January 1970, so the year is 1970 in every time zone; 0 would
// fall in 1969 west of Greenwich. The 13 entries are "list" plus six pairs of value and "+".
TEST_F(GeneralBridge, LocalTimeGivesSixValues) {
    const Pushed p = call("getLocalTime2", Language::Squirrel, {43200.0});
    ASSERT_EQ(p.size(), 13u);
    EXPECT_EQ(p[0], "list");
    EXPECT_EQ(p[1], "i1970");
    for (size_t i = 2; i < p.size(); i += 2) EXPECT_EQ(p[i], "+");
}

// Each call leaves out its result variable and still passes the count check.
TEST_F(GeneralBridge, SingleResultsWithoutTheirVariable) {
    struct Case {
        const char* name;
        std::vector<FakeBridgeArguments::Arg> args;
        Pushed want;
    };
    // lenU gets two UTF-16 characters in four bytes and gives 3: one for A, two for あ. 1 January
    // 2000 was a Saturday, hence 6; without the day getWeek pushes nothing.
    const Case cases[] = {
        {"lenU", {std::string("A\0\x42\x30", 4)}, {"i3"}},
        {"count", {"a,b,,c", ","}, {"i3"}},
        {"itos16", {255.0}, {"sFF"}},
        {"stoi16", {"1f"}, {"i31"}},
        {"codeConv", {"A", 0.0}, {std::string("bA\0", 3)}},
        {"getWeek", {2000.0, 1.0, 1.0}, {"i6"}},
        {"getWeek", {2000.0, 1.0}, {}},
        {"confirm", {"ok?"}, {"i1"}},
    };
    for (const Case& c : cases) EXPECT_EQ(call(c.name, Language::Lua, c.args), c.want) << c.name;
}

TEST_F(GeneralBridge, EndStopsTheRunningCode) {
    EXPECT_EQ(call("end", Language::Lua, {}), (Pushed{"end"}));
}

}  // namespace
}  // namespace tsumugi
