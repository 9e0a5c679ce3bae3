#include "payment/document_totals_sql.hpp"

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "payment/document_totals.hpp"

namespace lasuro::payment {
namespace {

// A stored amount as document_totals reads it: NULL is missing, a whole
// number is taken as the double it denotes (as the page's JSON would carry
// it), anything else is no number at all.
bool number_of(sqlite3_value* value, std::optional<double>& out) {
  switch (sqlite3_value_type(value)) {
    case SQLITE_NULL:
      out.reset();
      return true;
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
      out = sqlite3_value_double(value);
      return true;
    default:
      return false;
  }
}

void fail_with(sqlite3_context* context, const std::string& text) {
  sqlite3_result_error(context, text.c_str(), static_cast<int>(text.size()));
}

void line_cents_cb(sqlite3_context* context, int, sqlite3_value** args) {
  std::optional<double> quantity;
  std::optional<double> unit_price;
  if (!number_of(args[0], quantity)) return fail_with(context, "Betrag nicht berechenbar: Die Menge ist keine Zahl.");
  if (!number_of(args[1], unit_price)) {
    return fail_with(context, "Betrag nicht berechenbar: Der Einzelpreis ist keine Zahl.");
  }
  auto cents = line_cents(quantity, unit_price);
  if (!cents) return fail_with(context, cents.error());
  sqlite3_result_int64(context, *cents);
}

void vat_cents_cb(sqlite3_context* context, int, sqlite3_value** args) {
  std::int64_t net = 0;
  switch (sqlite3_value_type(args[0])) {
    case SQLITE_NULL:
      break;
    case SQLITE_INTEGER:
      net = sqlite3_value_int64(args[0]);
      break;
    case SQLITE_FLOAT: {
      // A sum of whole cents that went through a REAL column on its way.
      double value = sqlite3_value_double(args[0]);
      if (!std::isfinite(value) || std::trunc(value) != value) {
        return fail_with(context, "Betrag nicht berechenbar: Der Nettobetrag ist keine ganze Zahl von Cent.");
      }
      if (std::fabs(value) > 9007199254740991.0) return fail_with(context, "Betrag nicht berechenbar: Der Betrag ist zu groß.");
      net = static_cast<std::int64_t>(value);
      break;
    }
    default:
      return fail_with(context, "Betrag nicht berechenbar: Der Nettobetrag ist keine ganze Zahl von Cent.");
  }
  std::optional<double> rate;
  if (!number_of(args[1], rate)) return fail_with(context, "Betrag nicht berechenbar: Der Steuersatz ist keine Zahl.");
  auto vat = vat_cents(net, rate);
  if (!vat) return fail_with(context, vat.error());
  sqlite3_result_int64(context, *vat);
}

}  // namespace

int register_document_totals_functions(sqlite3* connection) {
  // Deterministic and free of side effects: usable in indexes and views, and
  // callable from statements the page sends.
  constexpr int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
  int rc = sqlite3_create_function_v2(connection, "line_cents", 2, flags, nullptr, &line_cents_cb, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return rc;
  return sqlite3_create_function_v2(connection, "vat_cents", 2, flags, nullptr, &vat_cents_cb, nullptr, nullptr, nullptr);
}

}  // namespace lasuro::payment
