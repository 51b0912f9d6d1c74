// Delivery of a list of pieces (split results, file names) to the calling language.
//
// The own language names, from a fixed argument on, one result variable per piece: "$name"
// or "%name" (or a numbered or indirect reference), optionally followed by "=" and a
// default text that stands in for a missing or empty piece. Pieces beyond the variables
// are dropped. Lua and Squirrel receive the pieces as one list instead.
#pragma once

#include <span>
#include <string_view>

#include "core/engine.h"
#include "script/arguments.h"

namespace tsumugi {

// Stores piece k (or the k-th variable's default) into the k-th variable of `variables`,
// each given as its raw argument text. A variable text that is not a reference is
// reported and skipped.
void storeOutputList(Engine& engine, std::span<const std::string_view> variables,
                     std::span<const std::string_view> pieces);

// Lua and Squirrel: the pieces as a list (a table indexed from 1, or an array), each
// piece as bytes. `position` is where the own language would have its first variable.
void deliverPieceList(ArgumentInterface& args, int position,
                      std::span<const std::string_view> pieces);

}  // namespace tsumugi
