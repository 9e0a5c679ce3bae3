#pragma once

#include <optional>
#include <string>

#include "lib/json.hpp"

namespace lasuro {

// A request too large to hand the web view at once (a file's bytes, a batch's
// JSON text) goes out in several: the first opens it, the next ones add to
// it, the last completes it, and `Abandon` drops one the page could not finish.
enum class Piece { First, Next, Last, Abandon };

// The piece named under "piece" in a request's options; none for any other value.
inline std::optional<Piece> piece_named(const Json& options) {
  if (!options.is_object()) return std::nullopt;
  auto named = options.find("piece");
  if (named == options.end() || !named->is_string()) return std::nullopt;
  const auto& name = named->get_ref<const std::string&>();
  if (name == "first") return Piece::First;
  if (name == "next") return Piece::Next;
  if (name == "last") return Piece::Last;
  if (name == "abandon") return Piece::Abandon;
  return std::nullopt;
}

}  // namespace lasuro
