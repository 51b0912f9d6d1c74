/*
 * Cuts the own language's argument text into pieces, evaluates them in order at construction and
 * serves them by 1-based position. The getters share value(), which also evaluates a piece that
 * was held back at construction because its variable did not exist. The setters ignore the stored
 * values and resolve the piece's text as a variable reference, so a result lands in the script
 * variable and an already evaluated argument keeps its old value.
 */
#include "script/arguments.h"

#include "core/report.h"
#include "script/messages.h"
#include "script/tokenizer.h"
#include "util/numtext.h"

namespace tsumugi {

// pieces_ holds views rather than copies, so the text passed in must outlive this object.
OwnArguments::OwnArguments(Engine& engine, std::string_view text)
    : engine_(engine), pieces_(splitPieces(text, ',', false)) {
    values_.reserve(pieces_.size());
    missing_.reserve(pieces_.size());
    for (std::string_view p : pieces_) {
        // A result variable that does not exist yet is made when the result is stored;
        // evaluating it now would report it as missing.
        const bool missing = isMissingVariableReference(engine, p);
        missing_.push_back(missing);
        values_.push_back(missing ? Value{} : evaluate(engine, p));
    }
}

std::string_view OwnArguments::piece(int i) const {
    return i >= 1 && i <= count(0) ? pieces_[static_cast<size_t>(i - 1)] : std::string_view();
}

const Value* OwnArguments::value(int i) {
    if (i < 1 || i > count(0)) return nullptr;
    const size_t k = static_cast<size_t>(i - 1);
    if (missing_[k]) {
        // Reading it as a value reports it now, as an expression would.
        values_[k] = evaluate(engine_, pieces_[k]);
        missing_[k] = false;
    }
    return &values_[k];
}

// Reads the stored value directly, so asking for the type of a held-back piece does not evaluate
// or report it.
int OwnArguments::type(int i) const {
    if (i < 1 || i > count(0)) return Value::kError;
    return values_[static_cast<size_t>(i - 1)].type;
}

bool OwnArguments::isIntVariable(int i) const {
    const std::string_view p = piece(i);
    return !p.empty() && p[0] == '%' && resolveIntRef(engine_, p, true) != nullptr;
}

bool OwnArguments::isStringVariable(int i) const {
    const std::string_view p = piece(i);
    return !p.empty() && p[0] == '$' && resolveStringRef(engine_, p, true) != nullptr;
}

int32_t OwnArguments::getInt(int i) {
    const Value* v = value(i);
    return v ? truncateToInt32(v->num) : 0;
}

uint32_t OwnArguments::getUnsigned(int i) {
    const Value* v = value(i);
    return v ? truncateToUint32(v->num) : 0;
}

float OwnArguments::getFloat(int i) {
    const Value* v = value(i);
    return v ? static_cast<float>(v->num) : 0.0f;
}

double OwnArguments::getDouble(int i) {
    const Value* v = value(i);
    return v ? v->num : 0.0;
}

// A number is formatted into the one numberText_ buffer, so fetching a second numeric argument
// overwrites the text returned for the first.
std::string_view OwnArguments::getString(int i) {
    const Value* v = value(i);
    if (!v) return {};
    if (v->type == Value::kNumber) {
        numberText_ = dtos10(v->num);
        return numberText_;
    }
    return v->str;
}

// A position outside the argument list is dropped silently, while a piece that is present but
// names no integer variable is reported.
void OwnArguments::setInt(int position, int32_t value) {
    if (position < 1 || position > count(0)) return;
    if (int32_t* target = resolveIntRef(engine_, piece(position), true)) {
        *target = value;
        return;
    }
    errorc(engine_, msg::kResultNotVariable, true);
}

void OwnArguments::setString(int position, std::string_view value) {
    if (position < 1 || position > count(0)) return;
    if (EString* target = resolveStringRef(engine_, piece(position), true)) {
        target->assign(value);
        return;
    }
    errorc(engine_, msg::kResultNotVariable, true);
}

}  // namespace tsumugi
