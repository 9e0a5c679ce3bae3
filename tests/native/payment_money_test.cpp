// The invoice totals of the payment commands against the shared case table of
// the web interface's money module: both sides must print and check the same
// cents for the same stored quantities and prices.
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "lib/json.hpp"
#include "payment/document_totals.hpp"

namespace lasuro::payment {
namespace {

// Reads the case table from the path under LASURO_SOURCE_DIR, so the directory the tests are
// started in plays no part in the lookup. A file that cannot be opened leaves the text empty;
// Json::parse then throws and the test fails instead of passing with no cases.
Json cases() {
  std::ifstream in(std::string(LASURO_SOURCE_DIR) + "/tests/contract/money_cases.json");
  std::stringstream text;
  text << in.rdbuf();
  return Json::parse(text.str());
}

// A JSON null becomes an absent operand, which stays distinct from a stored 0.
std::optional<double> number(const Json& value) {
  if (value.is_null()) return std::nullopt;
  return value.get<double>();
}

TEST(PaymentMoney, LinesMatchTheSharedCaseTable) {
  const Json table = cases();
  // An empty list would let the loop below pass without checking anything.
  ASSERT_FALSE(table.at("lines").empty());
  for (const auto& line : table.at("lines")) {
    SCOPED_TRACE(line.at("name").get<std::string>());
    auto cents = line_cents(number(line.at("quantity")), number(line.at("unitPrice")));
    // The presence of the key decides, not its value.
    if (line.contains("refused")) {
      ASSERT_FALSE(cents.ok());
      EXPECT_EQ(cents.error(), "Betrag nicht berechenbar: Der Betrag ist zu groß.");
    } else {
      ASSERT_TRUE(cents.ok()) << cents.error();
      EXPECT_EQ(*cents, line.at("cents").get<std::int64_t>());
    }
  }
}

TEST(PaymentMoney, DocumentsMatchTheSharedCaseTable) {
  const Json table = cases();
  ASSERT_FALSE(table.at("documents").empty());
  for (const auto& document : table.at("documents")) {
    SCOPED_TRACE(document.at("name").get<std::string>());
    std::vector<MoneyItem> items;
    for (const auto& item : document.at("items")) {
      // A missing key falls back to a null Json, so it arrives as an absent operand just like an
      // explicit null.
      items.push_back({number(item.value("quantity", Json())), number(item.value("unitPrice", Json()))});
    }
    auto totals = document_totals(items, number(document.value("vatRate", Json())));
    if (document.contains("refused")) {
      EXPECT_FALSE(totals.ok());
      // Only the refusal itself is checked here, not its text, and there are no totals to compare.
      continue;
    }
    ASSERT_TRUE(totals.ok()) << totals.error();
    EXPECT_EQ(totals->line_cents, document.at("lineCents").get<std::vector<std::int64_t>>());
    EXPECT_EQ(totals->net_cents, document.at("netCents").get<std::int64_t>());
    EXPECT_EQ(totals->vat_cents, document.at("vatCents").get<std::int64_t>());
    EXPECT_EQ(totals->gross_cents, document.at("grossCents").get<std::int64_t>());
  }
}

TEST(PaymentMoney, ValuesThatAreNoAmountAreRefusedNotComputed) {
  const double infinite = std::numeric_limits<double>::infinity();
  auto line = line_cents(infinite, 1);
  ASSERT_FALSE(line.ok());
  EXPECT_EQ(line.error(), "Betrag nicht berechenbar: Die Menge ist keine endliche Zahl.");
  // Far below a cent, far above any amount: neither overflows on the way.
  EXPECT_EQ(*line_cents(1e-300, 5), 0);
  EXPECT_FALSE(line_cents(1e300, 1).ok());
  // The single line is worth 1.00, so the refusal comes from the VAT rate alone.
  EXPECT_FALSE(document_totals({{1, 1}}, 1e300).ok());
}

}  // namespace
}  // namespace lasuro::payment
