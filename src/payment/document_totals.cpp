#include "payment/document_totals.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

namespace lasuro::payment {
namespace {

using Wide = __int128;

// value = digits × 10^-scale; a negative scale is a whole number with
// trailing zeros (1.5e21), kept unexpanded so that no factor overflows
// before its product is known.
struct Decimal {
  Wide digits = 0;
  int scale = 0;
};

constexpr std::int64_t kMaxCents = (std::int64_t{1} << 53) - 1;
constexpr int kMaxPowerOfTen = 38;  // 10^38 still fits in 127 bits

Failure too_large() { return fail("Betrag nicht berechenbar: Der Betrag ist zu groß."); }

Wide power_of_ten(int exponent) {
  Wide result = 1;
  for (int i = 0; i < exponent; ++i) result *= 10;
  return result;
}

// The number by its shortest round-trip text, which is also what JavaScript's
// String(x) denotes, so both sides multiply the same decimal digits.
Result<Decimal> decimal_of(std::optional<double> value, const char* what) {
  if (!value) return Decimal{};
  if (!std::isfinite(*value)) {
    return fail(std::string("Betrag nicht berechenbar: ") + what + " ist keine endliche Zahl.");
  }
  std::array<char, 64> buffer{};
  auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), *value);
  if (ec != std::errc{}) return fail(std::string("Betrag nicht berechenbar: ") + what + " ist keine Dezimalzahl.");
  std::string_view text(buffer.data(), static_cast<std::size_t>(end - buffer.data()));

  bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  Decimal decimal;
  int fraction_digits = 0;
  bool in_fraction = false;
  std::size_t i = 0;
  for (; i < text.size() && text[i] != 'e'; ++i) {
    if (text[i] == '.') {
      in_fraction = true;
      continue;
    }
    decimal.digits = decimal.digits * 10 + (text[i] - '0');
    if (in_fraction) ++fraction_digits;
  }
  int exponent = 0;
  if (i < text.size()) {
    std::string_view exponent_text = text.substr(i + 1);
    if (!exponent_text.empty() && exponent_text.front() == '+') exponent_text.remove_prefix(1);
    std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
  }
  decimal.scale = fraction_digits - exponent;
  if (negative) decimal.digits = -decimal.digits;
  return decimal;
}

// numerator / 10^places, halves away from zero; places < 0 multiplies.
Result<Wide> divide_rounded(Wide numerator, int places) {
  if (places <= 0) {
    if (-places > kMaxPowerOfTen) return numerator == 0 ? Result<Wide>(Wide{0}) : Result<Wide>(too_large());
    Wide scaled = 0;
    if (__builtin_mul_overflow(numerator, power_of_ten(-places), &scaled)) return too_large();
    return scaled;
  }
  // Every numerator here is below 10^38, so it is less than half of a
  // larger divisor and rounds to 0.
  if (places > kMaxPowerOfTen) return Wide{0};
  Wide divisor = power_of_ten(places);
  Wide magnitude = numerator < 0 ? -numerator : numerator;
  Wide quotient = magnitude / divisor;
  if ((magnitude % divisor) * 2 >= divisor) quotient += 1;
  return numerator < 0 ? -quotient : quotient;
}

Result<Wide> product_cents(const Decimal& a, const Decimal& b) {
  Wide digits = 0;
  if (__builtin_mul_overflow(a.digits, b.digits, &digits)) return too_large();
  return divide_rounded(digits, a.scale + b.scale - 2);
}

Result<std::int64_t> safe_cents(Wide cents) {
  if (cents > kMaxCents || cents < -kMaxCents) return too_large();
  return static_cast<std::int64_t>(cents);
}

}  // namespace

Result<std::int64_t> line_cents(std::optional<double> quantity, std::optional<double> unit_price) {
  auto q = decimal_of(quantity, "Die Menge");
  if (!q) return Failure{q.error()};
  auto p = decimal_of(unit_price, "Der Einzelpreis");
  if (!p) return Failure{p.error()};
  auto cents = product_cents(*q, *p);
  if (!cents) return Failure{cents.error()};
  return safe_cents(*cents);
}

namespace {

// net cents × rate / 100: the rate's own decimals plus the two of "per cent".
Result<Wide> vat_of(Wide net, std::optional<double> vat_rate) {
  auto rate = decimal_of(vat_rate, "Der Steuersatz");
  if (!rate) return Failure{rate.error()};
  Wide vat_numerator = 0;
  if (__builtin_mul_overflow(net, rate->digits, &vat_numerator)) return too_large();
  return divide_rounded(vat_numerator, rate->scale + 2);
}

}  // namespace

Result<DocumentTotals> document_totals(const std::vector<MoneyItem>& items, std::optional<double> vat_rate) {
  if (auto rate = decimal_of(vat_rate, "Der Steuersatz"); !rate) return Failure{rate.error()};
  DocumentTotals totals;
  Wide net = 0;
  for (const auto& item : items) {
    auto cents = line_cents(item.quantity, item.unit_price);
    if (!cents) return Failure{cents.error()};
    totals.line_cents.push_back(*cents);
    net += *cents;  // at most 2^53 per line: no item count reaches 2^127
  }
  auto vat = vat_of(net, vat_rate);
  if (!vat) return Failure{vat.error()};
  auto net_cents = safe_cents(net);
  if (!net_cents) return Failure{net_cents.error()};
  auto vat_cents = safe_cents(*vat);
  if (!vat_cents) return Failure{vat_cents.error()};
  auto gross_cents = safe_cents(net + *vat);
  if (!gross_cents) return Failure{gross_cents.error()};
  totals.net_cents = *net_cents;
  totals.vat_cents = *vat_cents;
  totals.gross_cents = *gross_cents;
  return totals;
}

Result<std::int64_t> vat_cents(std::int64_t net_cents, std::optional<double> vat_rate) {
  if (auto net = safe_cents(net_cents); !net) return Failure{net.error()};
  auto vat = vat_of(net_cents, vat_rate);
  if (!vat) return Failure{vat.error()};
  if (auto gross = safe_cents(Wide{net_cents} + *vat); !gross) return Failure{gross.error()};
  return safe_cents(*vat);
}

}  // namespace lasuro::payment
