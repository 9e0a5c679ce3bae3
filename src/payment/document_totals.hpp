#pragma once

// Invoice totals in whole cents, the same way the web interface computes the
// amounts it prints: each line quantity × unit price taken from the shortest
// decimal texts of the two numbers and rounded half away from zero to the
// cent, the lines summed, VAT taken once from that net. A booking checked
// against an unrounded gross would refuse the amount printed on the invoice.

#include <cstdint>
#include <optional>
#include <vector>

#include "lib/result.hpp"

namespace lasuro::payment {

struct MoneyItem {
  // A missing value counts as 0, as it does on the printed document.
  std::optional<double> quantity;
  std::optional<double> unit_price;
};

struct DocumentTotals {
  std::vector<std::int64_t> line_cents;
  std::int64_t net_cents = 0;
  std::int64_t vat_cents = 0;
  std::int64_t gross_cents = 0;
};

// Fails with "Betrag nicht berechenbar: …" for a value that is not finite or
// an amount beyond ±(2^53 − 1) cents.
Result<std::int64_t> line_cents(std::optional<double> quantity, std::optional<double> unit_price);
Result<DocumentTotals> document_totals(const std::vector<MoneyItem>& items, std::optional<double> vat_rate);
// The VAT of a net already summed in cents; fails as above when the net or
// net + VAT leaves the safe cents.
Result<std::int64_t> vat_cents(std::int64_t net_cents, std::optional<double> vat_rate);

}  // namespace lasuro::payment
