#pragma once

// The cent rule of document_totals as SQL functions, so that a page can have
// the totals of thousands of invoices summed inside SQLite instead of reading
// every item across the bridge:
//
//   line_cents(quantity, unit_price)  one line in whole cents
//   vat_cents(net_cents, vat_rate)    the VAT of a summed net, taken once
//
// net = SUM(line_cents(...)), gross = net + vat_cents(net, rate). NULL counts
// as 0 as on the printed document; text, blobs, non-finite numbers and amounts
// beyond ±(2^53 − 1) cents fail the statement with the German reason.

#include <sqlite3.h>

namespace lasuro::payment {

// Returns SQLite's result code; SQLITE_OK once both functions are registered.
int register_document_totals_functions(sqlite3* connection);

}  // namespace lasuro::payment
