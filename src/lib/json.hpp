#pragma once

#include <nlohmann/json.hpp>

namespace lasuro {
// Answers keep their fields in declaration order.
using Json = nlohmann::ordered_json;
}  // namespace lasuro

// Serialises a record with its fields in declaration order, for plain and
// ordered JSON alike.
#define LASURO_JSON_RECORD(Type, ...)                                          \
  template <class BasicJsonType>                                               \
  void to_json(BasicJsonType& nlohmann_json_j, const Type& nlohmann_json_t) {  \
    NLOHMANN_JSON_EXPAND(NLOHMANN_JSON_PASTE(NLOHMANN_JSON_TO, __VA_ARGS__))   \
  }
