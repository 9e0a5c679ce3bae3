#include "lib/text/decimal.hpp"

#include <array>
#include <charconv>
#include <system_error>

namespace lasuro::text {

std::string two_decimals(double value) {
  std::array<char, 400> buffer{};
  auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, 2);
  if (ec != std::errc{}) return "0.00";
  return std::string(buffer.data(), end);
}

std::string german_two_decimals(double value) {
  std::string plain = two_decimals(value);
  bool negative = !plain.empty() && plain.front() == '-';
  std::string digits = plain.substr(negative ? 1 : 0);
  std::size_t point = digits.find('.');
  std::string whole = digits.substr(0, point);
  std::string grouped;
  for (std::size_t i = 0; i < whole.size(); ++i) {
    if (i > 0 && (whole.size() - i) % 3 == 0) grouped += '.';
    grouped += whole[i];
  }
  std::string cents = point == std::string::npos ? "00" : digits.substr(point + 1);
  if (negative && (grouped != "0" || cents != "00")) grouped.insert(0, "-");
  return grouped + "," + cents;
}

}  // namespace lasuro::text
