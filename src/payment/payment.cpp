/*
 * Books customer payments against outgoing invoices and takes payment allocations back, working on
 * the SQLite main database. Both commands follow the same path: they check the arguments, open
 * their own connection, begin an immediate transaction, read the current state, write their rows
 * and commit last. A failed step returns its error before the commit is reached. The amount still
 * open or still reversible is worked out anew from the stored rows on each call, so nothing is
 * remembered between calls. Money is handled in euros as doubles, which is why the limits are
 * compared with a small tolerance.
 */
#include "payment/payment.hpp"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <thread>
#include <vector>

#include "lib/sqlite/transaction.hpp"
#include "lib/text/decimal.hpp"
#include "lib/text/utf8.hpp"
#include "payment/document_totals.hpp"

namespace lasuro::payment {
namespace {

using text::two_decimals;

namespace fs = std::filesystem;

// Below half a cent an amount counts as nothing: the minimum payment, "fully
// paid", the allowed overpayment and "settled" all use it.
constexpr double kTolerance = 0.005;

constexpr const char* kDatabaseMissingText = "SQLite-Datenbank nicht gefunden.";
constexpr const char* kMissingTableText = "Benötigte Datenbanktabelle fehlt: ";

// Set only by the crash tests: a pause between the writes of a booking, so
// that a kill lands inside the open transaction for certain.
constexpr const char* kTestPauseVariable = "LASURO_TEST_PAYMENT_PAUSE_MS";

// RFC 3339 in UTC with "+00:00" and the fewest of 0, 3, 6 or 9 fraction
// digits that show the instant exactly.
std::string rfc3339_now() {
  auto now = std::chrono::system_clock::now();
  // The clock's own tick may be coarser or finer; casting to nanoseconds gives the fraction its
  // nine digits whatever the platform uses.
  auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch());
  // Floor, unlike truncation, rounds down before 1970 as well, so the remainder stays within 0 to
  // 999999999 and prints without a sign.
  auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
  long long nanos = (since_epoch - seconds).count();
  std::time_t whole = static_cast<std::time_t>(seconds.count());
  std::tm utc{};
  // gmtime_r fills the caller's own struct, so two threads making stamps do not share a buffer.
  gmtime_r(&whole, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &utc);
  std::string text = stamp;
  if (nanos != 0) {
    char fraction[16];
    std::snprintf(fraction, sizeof fraction, "%09lld", nanos);
    // Zeros are cut in groups of three. 120000000 ns gives "120000000", then "120000", then "120",
    // and the stamp ends in ".120". 1000 ns gives "000001000" and stops at "000001". The leading
    // zeros must stay, since they carry the place value.
    std::string digits = fraction;
    while (digits.size() > 3 && digits.compare(digits.size() - 3, 3, "000") == 0) digits.resize(digits.size() - 3);
    text += "." + digits;
  }
  return text + "+00:00";
}

void pause_for_tests() {
  const char* pause = std::getenv(kTestPauseVariable);
  if (pause == nullptr) return;
  // atoi answers 0 for text that is no number, so such a value means no pause, as does a negative
  // one.
  int milliseconds = std::atoi(pause);
  if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Checks the names in the order given and reports the first one missing. The callers run this
// before their first query, so a database without the table gets a readable reason instead of
// SQLite's prepare error.
Result<Unit> require_tables(const sqlite::Connection& db, std::initializer_list<const char*> tables) {
  for (const char* table : tables) {
    auto exists = table_exists(db, table);
    if (!exists) return Failure{exists.error()};
    if (!*exists) return fail(std::string(kMissingTableText) + table);
  }
  return Unit{};
}

// Puts the table or step in front of the database's text, so that the message tells which write of
// a booking or reversal failed.
Failure with_prefix(const char* prefix, const std::string& error) { return fail(prefix + error); }

// The main database, opened like the interface's SQL plugin opens it (WAL,
// synchronous=FULL, foreign keys, a 5-second busy timeout), for commands that
// must find the file in place rather than create an empty one.
Result<sqlite::Connection> open_existing_main_database(const AppHandle& handle) {
  auto path = sqlite::main_database_path(handle);
  if (!path) return Failure{path.error()};
  std::error_code ec;
  auto status = fs::status(*path, ec);
  // A missing file can arrive as an error code too. That one code is let through so the next check
  // answers with the German text; other errors, such as a denied permission, keep the system's
  // message.
  if (ec && ec != std::errc::no_such_file_or_directory) return fail(ec.message());
  if (!fs::exists(status)) return fail(kDatabaseMissingText);
  auto db = sqlite::Connection::open(*path, sqlite::Access::read_write);
  if (!db) return db;
  // These have to run before the callers begin their transaction: inside one, SQLite ignores a
  // change of foreign_keys and refuses the switch to WAL.
  for (const char* pragma : {"PRAGMA journal_mode=WAL;", "PRAGMA synchronous=FULL;", "PRAGMA foreign_keys=ON;"}) {
    if (auto done = db->exec(pragma); !done) return Failure{done.error()};
  }
  return db;
}

// Binds the texts to ?1, ?2 and so on in list order. Parameters that are not text therefore take
// the numbers after the texts, and the caller binds them itself, as the bookings do with the
// amount as ?6.
Result<sqlite::Statement> prepare_bound(const sqlite::Connection& db, const char* sql,
                                        std::initializer_list<std::string_view> texts) {
  auto statement = db.prepare(sql);
  if (!statement) return statement;
  int index = 1;
  for (auto text : texts) {
    if (auto bound = statement.value().bind_text(index++, text); !bound) return Failure{bound.error()};
  }
  return statement;
}

// The first row's single number; no row answers `none`.
Result<double> single_number(sqlite::Statement& statement, double none) {
  auto row = statement.step();
  if (!row) return Failure{row.error()};
  // NULL counts like a missing row. replacement_of relies on this, because its MAX returns a row
  // holding NULL when no link matches.
  double value = !*row || statement.column_is_null(0) ? none : statement.column_double(0);
  // No read may stay pending across the writes and the commit.
  if (auto reset = statement.reset(); !reset) return Failure{reset.error()};
  return value;
}

// Builds the error for a required column that is empty. SQLite reads NULL as the number 0, so
// without this check a missing tax rate or amount would pass as a real zero.
Failure null_column(const char* table, const char* column) {
  return fail(std::string("Ungültiger Wert in ") + table + "." + column + ": NULL");
}

// Σ allocated − Σ reversed over the allocations matched by `where`, whose
// one parameter is bound to `key`. Reversal sums are grouped per allocation
// first, so an allocation without reversals counts in full.
Result<double> net_allocated(const sqlite::Connection& db, bool with_reversals, const std::string& where,
                             const std::string& key) {
  // Joining the reversals directly would repeat the allocation: 100 with reversals of 30 and 20
  // would give two rows and 200 − 50 = 150. Grouped first, it gives 100 − 50 = 50. Without the
  // reversals table the statement must not name it, or preparing would fail. The condition is
  // pasted into the SQL, so callers pass fixed text there and the variable part as the key.
  std::string sql =
      with_reversals
          ? "SELECT COALESCE(SUM(a.allocated_amount), 0) - COALESCE(SUM(r.reversed), 0) FROM payment_allocations a "
            "LEFT JOIN (SELECT allocation_id, SUM(reversed_amount) AS reversed FROM payment_allocation_reversals "
            "GROUP BY allocation_id) r ON r.allocation_id = a.id WHERE " +
                where
          : "SELECT COALESCE(SUM(a.allocated_amount), 0) FROM payment_allocations a WHERE " + where;
  auto statement = prepare_bound(db, sql.c_str(), {key});
  if (!statement) return Failure{statement.error()};
  return single_number(statement.value(), 0);
}

// Reads the lines from which document_totals works out the gross amount. An invoice without lines
// gives an empty list, not an error.
Result<std::vector<MoneyItem>> invoice_items(const sqlite::Connection& db, const std::string& invoice_id) {
  auto statement =
      prepare_bound(db, "SELECT quantity, unit_price FROM invoice_items WHERE invoice_id = ?1", {invoice_id});
  if (!statement) return Failure{statement.error()};
  std::vector<MoneyItem> items;
  auto read = statement.value().for_each_row([&](const sqlite::Statement& row) -> Result<Unit> {
    MoneyItem item;
    // A NULL column leaves the field at its default instead of storing SQLite's 0, so that
    // document_totals decides how a missing value counts.
    if (!row.column_is_null(0)) item.quantity = row.column_double(0);
    if (!row.column_is_null(1)) item.unit_price = row.column_double(1);
    items.push_back(item);
    return Unit{};
  });
  if (!read) return Failure{read.error()};
  return items;
}

// What has taken an invoice's place. Both kinds of replacement stop a booking, but the user gets a
// different reason for each.
enum class Replacement { none, cancellation, correction };

// Whether another invoice has taken the invoice's place: a cancellation
// invoice reverses it, or an issued correction invoice replaces it. Both keep
// the original's own status; only their link says that nobody owes it any
// more. A correction still being drafted replaces nothing yet. The links
// table is made on the first cancellation or correction; a file without it
// has none.
Result<Replacement> replacement_of(const sqlite::Connection& db, const std::string& invoice_id) {
  auto links = table_exists(db, "invoice_links");
  if (!links) return Failure{links.error()};
  if (!*links) return Replacement::none;
  // The comparison inside MAX is 1 for a cancellation and 0 for a correction. One cancellation
  // among several links gives 1, corrections alone give 0, and no match gives NULL, which becomes
  // −1 below. A cancellation thus outranks a correction when an invoice has both.
  auto statement = prepare_bound(
      db,
      "SELECT MAX(l.relation_type = 'storno') FROM invoice_links l WHERE l.source_invoice_id = ?1 AND "
      "(l.relation_type = 'storno' OR (l.relation_type = 'correction' AND EXISTS (SELECT 1 FROM invoices c "
      "WHERE c.id = l.target_invoice_id AND c.status <> 'draft')))",
      {invoice_id});
  if (!statement) return Failure{statement.error()};
  // MAX over no link is NULL: nothing replaces the invoice.
  auto found = single_number(statement.value(), -1);
  if (!found) return Failure{found.error()};
  if (*found < 0) return Replacement::none;
  return *found != 0 ? Replacement::cancellation : Replacement::correction;
}

// For writes without a result row: one step carries out the whole INSERT or UPDATE. The number of
// changed rows is not looked at, so an UPDATE that matches nothing also succeeds.
Result<Unit> run(sqlite::Statement& statement) {
  auto done = statement.step();
  if (!done) return Failure{done.error()};
  return Unit{};
}

}  // namespace

// EXISTS yields a single row with 0 or 1, so an absent table is an ordinary false and not an
// error. The commands use this to work with databases in which optional tables have not been made
// yet.
Result<bool> table_exists(const sqlite::Connection& connection, const std::string& table) {
  auto statement = prepare_bound(
      connection, "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1)", {table});
  if (!statement) return Failure{statement.error()};
  auto row = statement.value().step();
  if (!row) return Failure{row.error()};
  bool exists = *row && statement->column_int64(0) != 0;
  // The same rule as in single_number: the read is ended before the caller goes on to write and
  // commit.
  if (auto reset = statement.value().reset(); !reset) return Failure{reset.error()};
  return exists;
}

// Works in three stages: refuse invoices that cannot take a payment, compute the open amount from
// lines and earlier allocations, then write payment, allocation, status and audit entry. The
// refusals come before the first insert, so a rejected booking has written nothing.
Result<PaymentBookingResult> book_outgoing_invoice_payment(const AppHandle& handle, const std::string& invoice_id,
                                                           double amount, const std::string& payment_date,
                                                           const std::string& reference,
                                                           const std::string& payment_id) {
  // NaN compares false with everything and would slip past the limit, hence the separate test for
  // finite numbers. 0.005 itself is refused; 0.01 is the smallest whole-cent amount that passes.
  if (!std::isfinite(amount) || amount <= kTolerance) return fail("Der Zahlungsbetrag muss größer als 0 sein.");
  if (text::is_blank(payment_date)) return fail("Das Zahlungsdatum fehlt.");
  // The ids of the allocation, its transaction and the audit entry are built from this id, so a
  // blank one would leave them with their bare prefixes.
  if (text::is_blank(payment_id)) return fail("Interne Zahlungs-ID fehlt.");

  auto db = open_existing_main_database(handle);
  if (!db) return Failure{db.error()};
  // IMMEDIATE: the open amount is read under the write lock, so a booking
  // running at the same time cannot pay the same rest twice, and the busy
  // timeout covers the whole booking instead of failing at the first insert.
  auto transaction = sqlite::Transaction::begin(*db, sqlite::Transaction::Mode::immediate);
  if (!transaction) return Failure{transaction.error()};

  // Just the tables the booking cannot do without. Links, reversals and audit log are looked up
  // separately further down and skipped when absent.
  if (auto tables = require_tables(*db, {"invoices", "invoice_items", "invoice_payments", "payment_allocations"});
      !tables) {
    return Failure{tables.error()};
  }

  auto invoice = prepare_bound(*db, "SELECT status, vat_rate FROM invoices WHERE id = ?1", {invoice_id});
  if (!invoice) return Failure{invoice.error()};
  auto found = invoice.value().step();
  if (!found) return Failure{found.error()};
  if (!*found) return fail("Rechnung nicht gefunden.");
  if (invoice->column_is_null(0)) return null_column("invoices", "status");
  if (invoice->column_is_null(1)) return null_column("invoices", "vat_rate");
  // Status and rate are copied out before the reset, because SQLite's column values do not outlive
  // it.
  std::string status = invoice->column_text(0);
  double vat_rate = invoice->column_double(1);
  if (auto reset = invoice.value().reset(); !reset) return Failure{reset.error()};
  if (status == "draft") return fail("Für einen Rechnungsentwurf kann kein Zahlungseingang gebucht werden.");
  if (status == "cancelled") return fail("Für eine stornierte Rechnung kann kein Zahlungseingang gebucht werden.");
  // The status checks above miss an invoice that was replaced by another one, since its own status
  // stays as it was; the links have to be asked as well.
  auto replaced = replacement_of(*db, invoice_id);
  if (!replaced) return Failure{replaced.error()};
  if (*replaced == Replacement::cancellation) {
    return fail("Für eine stornierte Rechnung kann kein Zahlungseingang gebucht werden.");
  }
  if (*replaced == Replacement::correction) {
    return fail("Für eine durch eine Korrekturrechnung ersetzte Rechnung kann kein Zahlungseingang gebucht werden.");
  }

  auto items = invoice_items(*db, invoice_id);
  if (!items) return Failure{items.error()};
  // The gross amount is calculated in whole cents and turned into euros just once, at the end:
  // 11900 cents become 119.00. Adding the lines up in euros would collect rounding errors.
  auto totals = document_totals(*items, vat_rate);
  if (!totals) return Failure{totals.error()};
  double gross = static_cast<double>(totals->gross_cents) / 100;

  auto with_reversals = table_exists(*db, "payment_allocation_reversals");
  if (!with_reversals) return Failure{with_reversals.error()};
  // The type belongs to the condition, so an allocation recorded for another kind of invoice under
  // the same id is not counted as paid here.
  auto paid = net_allocated(*db, *with_reversals, "a.invoice_id = ?1 AND a.invoice_type = 'outgoing'", invoice_id);
  if (!paid) return Failure{paid.error()};

  // With a gross of 119.00 and 50.00 paid, 69.00 is open. A payment of 69.00 passes, 69.01 exceeds
  // 69.005 and is refused. An invoice that is already overpaid gives 0 rather than a negative
  // amount and ends at the "fully paid" message.
  double open = std::max(gross - *paid, 0.0);
  if (open <= kTolerance) return fail("Die Rechnung ist bereits vollständig bezahlt.");
  if (amount > open + kTolerance) {
    return fail("Der Zahlungsbetrag überschreitet den offenen Betrag von " + two_decimals(open) + " EUR.");
  }

  // Taken once, so that the rows of this booking and the invoice's update carry the identical
  // time.
  const std::string now = rfc3339_now();
  // The amount is ?6 although it stands third in the column list, because prepare_bound hands ?1
  // to ?5 to the texts.
  auto payment = prepare_bound(
      *db,
      "INSERT INTO invoice_payments (id, invoice_id, amount, payment_date, reference, created_at) "
      "VALUES (?1, ?2, ?6, ?3, ?4, ?5)",
      {payment_id, invoice_id, payment_date, reference, now});
  if (!payment) return with_prefix("invoice_payments: ", payment.error());
  if (auto bound = payment.value().bind_double(6, amount); !bound) return with_prefix("invoice_payments: ", bound.error());
  if (auto inserted = run(payment.value()); !inserted) return with_prefix("invoice_payments: ", inserted.error());

  pause_for_tests();

  // This row, not the one in invoice_payments, is what net_allocated adds up, so the next booking
  // sees the payment through it. The transaction id is made from the payment id, as no finance
  // transaction is involved here.
  auto allocation = prepare_bound(
      *db,
      "INSERT INTO payment_allocations (id, transaction_id, invoice_id, invoice_type, allocated_amount, "
      "allocation_date, created_at) VALUES (?1, ?2, ?3, 'outgoing', ?6, ?4, ?5)",
      {"manual-payment-" + payment_id, "manual-" + payment_id, invoice_id, payment_date, now});
  if (!allocation) return with_prefix("payment_allocations: ", allocation.error());
  if (auto bound = allocation.value().bind_double(6, amount); !bound) {
    return with_prefix("payment_allocations: ", bound.error());
  }
  if (auto inserted = run(allocation.value()); !inserted) return with_prefix("payment_allocations: ", inserted.error());

  // Of 69.00 open, a payment of 69.00 leaves 0 and settles the invoice; 40.00 leaves 29.00. The
  // clamp covers a payment that exceeds the open amount within the tolerance.
  double rest = std::max(open - amount, 0.0);
  bool settled = rest <= kTolerance;
  // A part payment leaves the stored status untouched; "partial" exists just in the returned
  // result.
  if (settled) {
    auto update = prepare_bound(*db, "UPDATE invoices SET status = 'paid', updated_at = ?2 WHERE id = ?1",
                                {invoice_id, now});
    if (!update) return with_prefix("Rechnungsstatus: ", update.error());
    if (auto updated = run(update.value()); !updated) return with_prefix("Rechnungsstatus: ", updated.error());
  }

  // The audit log is optional, but once the table exists its entry is part of the booking: if it
  // cannot be written, the function returns before the commit.
  auto with_audit = table_exists(*db, "invoice_audit_log");
  if (!with_audit) return Failure{with_audit.error()};
  if (*with_audit) {
    auto audit = prepare_bound(
        *db,
        "INSERT INTO invoice_audit_log (id, invoice_id, action, title, details, created_at) "
        "VALUES (?1, ?2, 'payment', 'Zahlungseingang erfasst', ?3, ?4)",
        {"payment-audit-" + payment_id, invoice_id, two_decimals(amount) + " EUR am " + payment_date, now});
    if (!audit) return with_prefix("Zahlungs-Audit: ", audit.error());
    if (auto inserted = run(audit.value()); !inserted) return with_prefix("Zahlungs-Audit: ", inserted.error());
  }

  // Here the rows are written but not yet committed, the last moment at which a kill must leave no
  // trace of the booking.
  pause_for_tests();
  if (auto committed = transaction.value().commit(); !committed) return Failure{committed.error()};
  // The paid amount is the earlier net sum, with reversals already taken off, plus this payment.
  return PaymentBookingResult{payment_id, *paid + amount, rest, settled ? "paid" : "partial"};
}

// Leaves the allocation row as it is and adds a reversal row beside it, so what is still
// reversible is the allocation less its earlier reversals. Afterwards the mark of the finance
// transaction is worked out again from the new sums.
Result<PaymentReversalResult> reverse_payment_allocation(const AppHandle& handle, const std::string& allocation_id,
                                                         std::optional<double> amount,
                                                         const std::optional<std::string>& reason,
                                                         const std::string& reversal_id) {
  if (text::is_blank(allocation_id)) return fail("Zahlungszuordnung fehlt.");
  if (text::is_blank(reversal_id)) return fail("Interne Rücknahme-ID fehlt.");
  constexpr const char* kAmountText = "Der Rücknahmebetrag muss größer als 0 sein.";
  // The sign is ignored: −20 and 20 both ask for 20 to be taken back. A missing amount skips the
  // check, because it stands for whatever is left.
  if (amount && (!std::isfinite(*amount) || std::fabs(*amount) <= kTolerance)) return fail(kAmountText);

  auto db = open_existing_main_database(handle);
  if (!db) return Failure{db.error()};
  // Taken with the write lock before the first read, so two reversals at the same time cannot both
  // use up the same remainder.
  auto transaction = sqlite::Transaction::begin(*db, sqlite::Transaction::Mode::immediate);
  if (!transaction) return Failure{transaction.error()};

  // Unlike the booking, which treats a missing reversals table as "no reversals", this command
  // writes to it and has to insist on it.
  if (auto tables = require_tables(*db, {"payment_allocations", "payment_allocation_reversals"}); !tables) {
    return Failure{tables.error()};
  }

  auto allocation = prepare_bound(
      *db,
      "SELECT allocated_amount, transaction_id FROM payment_allocations WHERE id = ?1",
      {allocation_id});
  if (!allocation) return Failure{allocation.error()};
  auto found = allocation.value().step();
  if (!found) return Failure{found.error()};
  if (!*found) return fail("Zahlungszuordnung nicht gefunden.");
  if (allocation->column_is_null(0)) return null_column("payment_allocations", "allocated_amount");
  if (allocation->column_is_null(1)) return null_column("payment_allocations", "transaction_id");
  double allocated = allocation->column_double(0);
  std::string transaction_id = allocation->column_text(1);
  if (auto reset = allocation.value().reset(); !reset) return Failure{reset.error()};

  auto reversed_sum = prepare_bound(
      *db, "SELECT COALESCE(SUM(reversed_amount), 0) FROM payment_allocation_reversals WHERE allocation_id = ?1",
      {allocation_id});
  if (!reversed_sum) return Failure{reversed_sum.error()};
  auto reversed = single_number(reversed_sum.value(), 0);
  if (!reversed) return Failure{reversed.error()};

  // Compared by size, so a negative allocation can be taken back too. An allocation of 100 with 30
  // already reversed leaves 70: no amount means 70, a request for 70.01 is refused, and once the
  // remainder is 0.005 or less the allocation counts as fully taken back.
  double reversible = std::max(std::fabs(allocated) - std::fabs(*reversed), 0.0);
  if (reversible <= kTolerance) return fail("Diese Zahlungszuordnung ist bereits vollständig zurückgenommen.");
  double to_reverse = amount ? std::fabs(*amount) : reversible;
  if (to_reverse > reversible + kTolerance) {
    return fail("Der Rücknahmebetrag überschreitet den noch rücknehmbaren Betrag von " + two_decimals(reversible) + " €.");
  }
  if (to_reverse <= kTolerance) return fail(kAmountText);

  // The texts fill ?1 and ?2; amount and reason are bound by hand, the reason because it may have
  // to be NULL.
  auto insert = prepare_bound(
      *db, "INSERT INTO payment_allocation_reversals (id, allocation_id, reversed_amount, reason) VALUES (?1, ?2, ?3, ?4)",
      {reversal_id, allocation_id});
  if (!insert) return with_prefix("Zahlungsrücknahme: ", insert.error());
  if (auto bound = insert.value().bind_double(3, to_reverse); !bound) return with_prefix("Zahlungsrücknahme: ", bound.error());
  auto reason_bound = reason ? insert.value().bind_text(4, *reason) : insert.value().bind_null(4);
  if (!reason_bound) return with_prefix("Zahlungsrücknahme: ", reason_bound.error());
  if (auto inserted = run(insert.value()); !inserted) return with_prefix("Zahlungsrücknahme: ", inserted.error());

  // Stays empty when no finance transaction was found, which the JSON shows as null. That differs
  // from false, which says the transaction was found and is no longer covered.
  std::optional<bool> reconciled;
  if (!text::is_blank(transaction_id)) {
    auto with_transactions = table_exists(*db, "finance_transactions");
    if (!with_transactions) return Failure{with_transactions.error()};
    if (*with_transactions) {
      // Finding no row is no error. An allocation from a manual booking carries an id built from
      // the payment, and the reversal then goes through without a mark to update.
      auto read = prepare_bound(*db, "SELECT amount FROM finance_transactions WHERE id = ?1", {transaction_id});
      if (!read) return Failure{read.error()};
      auto row = read.value().step();
      if (!row) return Failure{row.error()};
      if (*row) {
        if (read->column_is_null(0)) return null_column("finance_transactions", "amount");
        double transaction_amount = read->column_double(0);
        if (auto reset = read.value().reset(); !reset) return Failure{reset.error()};
        // Runs after the insert in the same transaction, so the new reversal is already included.
        // The sum covers the allocations of the whole transaction, not just the one being
        // reversed. The reversals table is known to exist from the check at the start.
        auto net = net_allocated(*db, true, "a.transaction_id = ?1", transaction_id);
        if (!net) return Failure{net.error()};
        // For a transaction of 100 fully allocated, taking back 30 leaves 70, and 70.005 is below
        // 100, so the mark is cleared. If other allocations still cover the amount, it stays set.
        // A transaction of 0 would count as covered by nothing at all and is therefore excluded.
        bool mark = transaction_amount != 0 && std::fabs(*net) + kTolerance >= std::fabs(transaction_amount);
        auto update = prepare_bound(*db, "UPDATE finance_transactions SET reconciled = ?2 WHERE id = ?1",
                                    {transaction_id});
        if (!update) return with_prefix("Transaktionsabgleich: ", update.error());
        if (auto bound = update.value().bind_int64(2, mark ? 1 : 0); !bound) {
          return with_prefix("Transaktionsabgleich: ", bound.error());
        }
        if (auto updated = run(update.value()); !updated) return with_prefix("Transaktionsabgleich: ", updated.error());
        reconciled = mark;
      }
    }
  }

  if (auto committed = transaction.value().commit(); !committed) return Failure{committed.error()};
  // Returns the amount actually reversed, which the caller does not know if it passed none. The
  // remainder is clamped because the request may exceed it within the tolerance.
  return PaymentReversalResult{reversal_id, allocation_id, to_reverse, std::max(reversible - to_reverse, 0.0),
                               reconciled};
}

}  // namespace lasuro::payment
