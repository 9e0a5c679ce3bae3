/*
 * Compares a plugin command's full name with a fixed list and refuses whatever is not on it. The
 * match is exact and case-sensitive: "plugin:sql|Load" is refused.
 */
#include "lib/core/acl.hpp"

#include <array>
#include <string_view>

namespace lasuro::acl {

bool plugin_command_allowed(const std::string& full_name) {
  static constexpr std::array<std::string_view, 11> kAllowed = {
      "plugin:sql|load",         "plugin:sql|execute", "plugin:sql|select",
      "plugin:sql|close",        "plugin:sql|batch",   "plugin:dialog|open", "plugin:dialog|save",
      "plugin:fs|read_file",     "plugin:fs|read_text_file", "plugin:fs|write_text_file",
      "plugin:fs|text_file_size",
  };
  for (auto allowed : kAllowed)
    if (full_name == allowed) return true;
  return false;
}

}  // namespace lasuro::acl
