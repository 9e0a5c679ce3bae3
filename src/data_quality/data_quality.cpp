/*
 * Looks for rows whose parent row is missing and reports each with its table, its id and a reason.
 * Every check opens the main database itself, runs one LEFT JOIN query through a shared collector
 * and keeps the rows where the join found no partner. The report runs the checks one after another
 * and joins their findings, so they need no particular order except for the order of the findings.
 */
#include "data_quality/data_quality.hpp"

#include "lib/sqlite/connection.hpp"

namespace lasuro::data_quality {
namespace {

constexpr const char* kCustomerMissing = "customer reference missing";
constexpr const char* kInvoiceMissing = "invoice reference missing";

// c.id is NULL here only when no customer matched, so an invoice with a NULL customer_id is found
// just like one with customer_id 'k7' when no customer 'k7' exists.
constexpr const char* kOrphanInvoicesSql =
    "SELECT i.id FROM invoices i LEFT JOIN customers c ON c.id = i.customer_id WHERE c.id IS NULL";
constexpr const char* kOrphanItemsSql =
    "SELECT ii.id FROM invoice_items ii LEFT JOIN invoices i ON i.id = ii.invoice_id WHERE i.id IS NULL";

// An allocation names either an outgoing invoice (invoices) or a supplier
// invoice (incoming_invoices), told apart by invoice_type; each is looked up
// in its own table. Databases that never used the accounting area have no
// incoming_invoices table, and an incoming allocation there has no invoice.
constexpr const char* kOrphanAllocationsSql =
    "SELECT pa.id FROM payment_allocations pa"
    " LEFT JOIN invoices i ON pa.invoice_type IS NOT 'incoming' AND i.id = pa.invoice_id"
    " LEFT JOIN incoming_invoices ii ON pa.invoice_type = 'incoming' AND ii.id = pa.invoice_id"
    " WHERE i.id IS NULL AND ii.id IS NULL";
// Naming a table that does not exist would already fail in prepare, hence this second form. IS NOT
// also holds for a NULL invoice_type, which is therefore looked up in invoices, while an
// 'incoming' row never joins and is always reported.
constexpr const char* kOrphanAllocationsWithoutIncomingTableSql =
    "SELECT pa.id FROM payment_allocations pa"
    " LEFT JOIN invoices i ON pa.invoice_type IS NOT 'incoming' AND i.id = pa.invoice_id"
    " WHERE i.id IS NULL";

// The query must give the id as its first column. An error while reading drops the rows gathered
// so far, so a partial list is never returned as a result.
Result<std::vector<OrphanRecord>> collect_orphans(const sqlite::Connection& connection, const char* sql,
                                                  const char* table_name, const char* reason) {
  auto statement = connection.prepare(sql);
  if (!statement) return Failure{statement.error()};
  std::vector<OrphanRecord> orphans;
  auto read = statement.value().for_each_row([&](const sqlite::Statement& row) -> Result<Unit> {
    // Ids that are not text cannot be named in a finding; they are left out.
    if (const char* id = row.column_text_or_null(0)) orphans.push_back({table_name, id, reason});
    return Unit{};
  });
  if (!read) return Failure{read.error()};
  return orphans;
}

// Only a table counts, not a view of the same name, and the name must match in upper and lower
// case.
Result<bool> table_exists(const sqlite::Connection& connection, const char* name) {
  auto statement = connection.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
  if (!statement) return Failure{statement.error()};
  if (auto bound = statement.value().bind_text(1, name); !bound) return Failure{bound.error()};
  auto found = statement.value().step();
  if (!found) return Failure{found.error()};
  return *found;
}

// Read-write and created when missing, as the interface would create it.
Result<sqlite::Connection> open_checked_database(const AppHandle& handle) {
  return sqlite::open_main_database(handle, sqlite::Access::create);
}

}  // namespace

Result<std::vector<OrphanRecord>> find_orphan_invoices(const AppHandle& handle) {
  auto connection = open_checked_database(handle);
  if (!connection) return Failure{connection.error()};
  return collect_orphans(*connection, kOrphanInvoicesSql, "invoices", kCustomerMissing);
}

Result<std::vector<OrphanRecord>> find_orphan_invoice_items(const AppHandle& handle) {
  auto connection = open_checked_database(handle);
  if (!connection) return Failure{connection.error()};
  return collect_orphans(*connection, kOrphanItemsSql, "invoice_items", kInvoiceMissing);
}

Result<std::vector<OrphanRecord>> find_orphan_payment_allocations(const AppHandle& handle) {
  auto connection = open_checked_database(handle);
  if (!connection) return Failure{connection.error()};
  // Asked on the connection that runs the query afterwards, so both look at the same database.
  auto has_incoming = table_exists(*connection, "incoming_invoices");
  if (!has_incoming) return Failure{has_incoming.error()};
  return collect_orphans(*connection,
                         *has_incoming ? kOrphanAllocationsSql : kOrphanAllocationsWithoutIncomingTableSql,
                         "payment_allocations", kInvoiceMissing);
}

// The first failing check ends the report with its error and discards earlier findings. An invoice
// without a customer still exists, so its items are not reported along with it.
Result<std::vector<OrphanRecord>> generate_data_quality_report(const AppHandle& handle) {
  std::vector<OrphanRecord> report;
  for (auto check : {find_orphan_invoices, find_orphan_invoice_items, find_orphan_payment_allocations}) {
    auto found = check(handle);
    if (!found) return Failure{found.error()};
    report.insert(report.end(), found->begin(), found->end());
  }
  return report;
}

}  // namespace lasuro::data_quality
