#pragma once

// UTF-8 helpers shared by the command modules. Text reaches them from the
// page (valid UTF-8) and from the file system or SQLite (any bytes).

#include <cstddef>
#include <string>
#include <string_view>

namespace lasuro::text {

// The Unicode White_Space property.
bool is_white_space(char32_t code_point);

// True when the text holds nothing but white space, so that trimming leaves
// nothing. Bytes that are not well-formed UTF-8 (overlong forms and
// surrogates included) count as content.
bool is_blank(std::string_view text);

// The bytes as UTF-8, each invalid sequence (its maximal subpart, as the web
// view's own decoder takes it) replaced by U+FFFD. Never throws.
std::string lossy_utf8(std::string_view bytes);

}  // namespace lasuro::text
