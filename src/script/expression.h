// Expressions of the own script language, evaluated directly from their text each time.
//
// Five levels, lowest first, each left-associative with both operands always evaluated:
// && || & | ^; comparisons and shifts; + -; * / \ %; unary operators and primaries. "+"
// on strings cuts or concatenates (see plus()). Errors are reported in the error box with
// the expression text and make the value's type -1.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/engine.h"

namespace tsumugi {

struct Value {
    enum Type : int { kError = -1, kNumber = 0, kString = 1 };
    EString str;
    double num = 0;
    int type = kError;

    static Value number(double n) { return Value{EString(), n, kNumber}; }
    static Value string(std::string_view s) { return Value{EString(s), 0, kString}; }
    bool ok() const { return type != kError; }
};

Value evaluate(Engine& engine, std::string_view text);

// Executes one assignment statement of `cal` ("%a += 1", "$s = "x"", "*($s+2)2 = 0x4142").
void assign(Engine& engine, std::string_view text);

// The variable that a text consisting of exactly one reference ("%" or "$" and a
// reference) names, or null. With `create`, a missing named variable is made; without
// it, a missing one is null. Reports nothing.
int32_t* resolveIntRef(Engine& engine, std::string_view text, bool create);
EString* resolveStringRef(Engine& engine, std::string_view text, bool create);

// Reports an expression error: "<slot>[<line>] <text> ※<message>" in the error box.
void expressionError(Engine& engine, std::string_view text, std::string_view message);

}  // namespace tsumugi
