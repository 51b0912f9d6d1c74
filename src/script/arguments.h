// The argument interface: how a command reads its arguments and delivers its results,
// whichever language called it. Each command is written once against it; the own script
// language, Lua and Squirrel each provide one implementation. Positions are 1-based.
//
// In the own language a result is stored in the variable named by the argument at the
// result's position; Lua and Squirrel leave result variables out and get values back, so
// count(k) adds the k result positions a command has for them.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/engine.h"
#include "script/expression.h"

namespace tsumugi {

class ArgumentInterface {
public:
    virtual ~ArgumentInterface() = default;

    virtual Language language() const = 0;
    // The number of arguments, counting k result positions the caller leaves out.
    virtual int count(int k = 0) const = 0;
    // Type of argument i in this language's codes (see the type-code accessors).
    virtual int type(int i) const = 0;
    virtual int typeInteger() const = 0;
    virtual int typeFloat() const = 0;
    virtual int typeString() const = 0;
    bool isString(int i) const { return type(i) == typeString(); }
    virtual bool isIntVariable(int i) const = 0;
    virtual bool isStringVariable(int i) const = 0;

    virtual int32_t getInt(int i) = 0;
    virtual uint32_t getUnsigned(int i) = 0;
    virtual float getFloat(int i) = 0;
    virtual double getDouble(int i) = 0;
    // Bytes of a string argument (a number gives its text); valid until the next call.
    virtual std::string_view getString(int i) = 0;

    virtual void setInt(int position, int32_t value) = 0;
    virtual void setString(int position, std::string_view value) = 0;
    // Bytes that may contain zeros.
    virtual void setBytes(int position, std::string_view bytes) = 0;
    // "Not found": nil in Lua, null in Squirrel, nothing in the own language.
    virtual void setNone(int position) = 0;

    // Results that Lua and Squirrel receive as one list (a table or an array).
    virtual void beginList() = 0;
    virtual void appendToList(int index) = 0;
    virtual void appendResult() = 0;
    virtual void pop(int n) = 0;

    // Ends the program (and stops the running Lua or Squirrel code).
    virtual void end() = 0;
};

// The own language's arguments: the argument text split at "," (quote aware, trimmed)
// and every piece evaluated once, in order, before the command runs.
class OwnArguments final : public ArgumentInterface {
public:
    OwnArguments(Engine& engine, std::string_view text);

    Language language() const override { return Language::Own; }
    int count(int) const override { return static_cast<int>(pieces_.size()); }
    int type(int i) const override;
    int typeInteger() const override { return Value::kNumber; }
    int typeFloat() const override { return Value::kNumber; }
    int typeString() const override { return Value::kString; }
    bool isIntVariable(int i) const override;
    bool isStringVariable(int i) const override;

    int32_t getInt(int i) override;
    uint32_t getUnsigned(int i) override;
    float getFloat(int i) override;
    double getDouble(int i) override;
    std::string_view getString(int i) override;

    void setInt(int position, int32_t value) override;
    void setString(int position, std::string_view value) override;
    void setBytes(int position, std::string_view bytes) override { setString(position, bytes); }
    void setNone(int) override {}
    void beginList() override {}
    void appendToList(int) override {}
    void appendResult() override {}
    void pop(int) override {}
    void end() override { requestQuit(engine_); }

    std::string_view piece(int i) const;

private:
    Engine& engine_;
    std::vector<std::string_view> pieces_;
    std::vector<Value> values_;
    std::vector<bool> missing_;  // a whole reference to a named variable not made yet
    EString numberText_;

    const Value* value(int i);
};

// True when the text is exactly one reference to a named variable that does not exist.
bool isMissingVariableReference(Engine& engine, std::string_view text);

}  // namespace tsumugi
