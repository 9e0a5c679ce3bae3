/*
 * Writes a double as fixed-point text into a stack buffer and returns the used part.
 */
#include "lib/text/decimal.hpp"

#include <array>
#include <charconv>
#include <system_error>

namespace lasuro::text {

std::string two_decimals(double value) {
  // The largest double has 309 digits before the point; sign, point and two decimals make 313
  // characters, so 400 are enough.
  std::array<char, 400> buffer{};
  auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, 2);
  if (ec != std::errc{}) return "0.00";
  return std::string(buffer.data(), end);
}

}  // namespace lasuro::text
