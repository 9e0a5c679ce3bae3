// Payment booking and reversal on real SQLite files made from the schema the
// interface creates (tests/golden/schema-complete.sql), plus two-process
// tests through lasuro-command-cli for locking and crashes.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "backup/restart_flag.hpp"
#include "lib/commands.hpp"
#include "lib/json.hpp"
#include "payment/payment.hpp"
#include "support/sqlite_test_db.hpp"
#include "support/temp_app_home.hpp"
#include "support/test_env.hpp"

// CliRun hands this environment to the tool it starts. Neither the arguments nor the JSON body
// name a database or a pause, so settings of that kind must be in place before a run is created.
extern char** environ;

namespace lasuro::payment {
namespace {

namespace fs = std::filesystem;
namespace ts = lasuro::testing;

// NaN compares false with any number, so a guard of the form "refuse if amount <= limit" would let
// it through. The refusal tables use it to hold the amount checks to a form that catches it.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// A main database with the whole schema, one customer and helpers to add
// invoices, allocations, reversals and bank movements.
class PaymentDb {
 public:
  // The schema has to come first, then customer c1, which the rows written by invoice() refer to.
  PaymentDb() : db_(std::make_unique<ts::SqliteTestDb>(home_.database_path())) {
    db_->exec(ts::program_schema_ddl());
    db_->exec(
        "INSERT INTO customers (id, customer_number, customer_type, company, created_at, updated_at) "
        "VALUES ('c1', 1, 'business', 'Malerei Kunde', 'x', 'x')");
  }

  ts::SqliteTestDb& db() { return *db_; }
  const fs::path& root() const { return home_.root(); }
  fs::path path() const { return home_.database_path(); }

  // Items are (quantity, unit price).
  void invoice(const std::string& id, const std::string& status, double vat,
               const std::vector<std::pair<double, double>>& items) {
    // The invoice number comes from a counter and not from the caller, so several invoices in one
    // database get 1, 2, 3 and so on.
    db_->exec("INSERT INTO invoices (id, invoice_number, customer_id, status, vat_rate, created_at, updated_at) "
              "VALUES ('" + id + "', " + std::to_string(++number_) + ", 'c1', '" + status + "', " + num(vat) +
              ", 'x', 'x')");
    int position = 0;
    for (auto [quantity, price] : items) {
      // Item ids are the invoice id plus the position, such as i1-0 and i1-1. An empty list writes
      // no rows and gives an invoice whose gross is 0.
      db_->exec("INSERT INTO invoice_items (id, invoice_id, position, quantity, unit_price, created_at, updated_at) "
                "VALUES ('" + id + "-" + std::to_string(position) + "', '" + id + "', " + std::to_string(position) +
                ", " + num(quantity) + ", " + num(price) + ", 'x', 'x')");
      ++position;
    }
  }
  // net 100, VAT 19: gross 119.00
  void invoice119(const std::string& id, const std::string& status = "sent") { invoice(id, status, 19, {{1, 100}}); }

  // Puts an earlier payment share straight into the table, without a payment row or an audit
  // entry, so that a test can start from a chosen paid amount. The insert names no columns, so the
  // values must keep the table's order: id, transaction, invoice, type, amount, date, creation
  // time.
  void allocation(const std::string& id, const std::string& transaction, const std::string& invoice, double amount,
                  const std::string& type = "outgoing") {
    db_->exec("INSERT INTO payment_allocations VALUES ('" + id + "', '" + transaction + "', '" + invoice + "', '" +
              type + "', " + num(amount) + ", '2026-03-01', 'x')");
  }
  // Leaves the reason and the other columns to the defaults of the schema. The amount is written
  // unchecked, so a test can set up a rest that lies within the half-cent tolerance.
  void reversal(const std::string& id, const std::string& allocation, double amount) {
    db_->exec("INSERT INTO payment_allocation_reversals (id, allocation_id, reversed_amount) VALUES ('" + id +
              "', '" + allocation + "', " + num(amount) + ")");
  }
  // Positive amounts are money in, negative ones money out. The reconciled mark is left to the
  // schema default; a test that needs it set does so with an UPDATE.
  void bank_movement(const std::string& id, double amount) {
    db_->exec("INSERT INTO finance_transactions (id, account_id, booking_date, amount, created_at) VALUES ('" + id +
              "', 'k1', '2026-03-01', " + num(amount) + ", 'x')");
  }

  std::int64_t count(const std::string& sql) { return db_->integer(sql); }
  std::string text(const std::string& sql) { return db_->text(sql); }
  // Rows of every table a booking or reversal writes, as one comparable text.
  std::string written_rows() {
    std::string rows;
    for (const char* table : {"invoice_payments", "payment_allocations", "payment_allocation_reversals",
                              "invoice_audit_log", "finance_transactions"}) {
      // A count is enough to notice an added or removed row. Invoices are listed by id and status
      // below, because a booking changes their status without adding a row: i1=sent would turn
      // into i1=paid.
      rows += std::string(table) + ":" + std::to_string(count(std::string("SELECT COUNT(*) FROM ") + table)) + " ";
    }
    return rows + "status:" + text("SELECT group_concat(id || '=' || status, ',') FROM invoices");
  }

  // Writes a finite double as an SQL literal. The classic locale keeps the decimal point, since a
  // decimal comma would turn 13.19 into two SQL values. With 17 significant digits the number
  // reads back as the same double, which the check for amounts stored as given relies on.
  static std::string num(double value) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out.precision(17);
    out << value;
    return out.str();
  }

 private:
  // Must stay declared before db_: members are built in this order, and the constructor asks home_
  // for the path when it opens the database. On destruction the connection goes first and the home
  // after it.
  ts::TempAppHome home_;
  std::unique_ptr<ts::SqliteTestDb> db_;
  int number_ = 0;
};

// Runs the command inside the test process. The AppHandle is empty and no path is passed, so a
// PaymentDb or TempAppHome has to be alive during the call. Note the changed order: the payment id
// comes third here but last in the command.
Result<PaymentBookingResult> book(const std::string& invoice, double amount, const std::string& payment_id = "p1",
                                  const std::string& date = "2026-03-01", const std::string& reference = "Ref") {
  return book_outgoing_invoice_payment(AppHandle{}, invoice, amount, date, reference, payment_id);
}

// An absent amount asks for all that is still reversible, and a negative one is taken by its size.
// A reason left out is stored as NULL.
Result<PaymentReversalResult> reverse(const std::string& allocation, std::optional<double> amount,
                                      const std::string& reversal_id, std::optional<std::string> reason = {}) {
  return reverse_payment_allocation(AppHandle{}, allocation, amount, reason, reversal_id);
}

// Gives a success a text of its own, so an unexpected success appears as "<ok>" in the failed
// comparison and no error is read from a result that has none.
template <class T>
std::string error_of(const Result<T>& result) {
  return result.ok() ? std::string("<ok>") : result.error();
}

// --- booking ----------------------------------------------------------------

TEST(PaymentBooking, RefusesEveryFailureOfTheTableAndWritesNothing) {
  // One refused booking. The loop below creates i1 with a gross of 119.00 before it calls prepare,
  // so a case only adds what differs from a plain unpaid invoice.
  struct Case {
    const char* name;
    std::function<void(PaymentDb&)> prepare;
    std::string invoice;
    double amount;
    std::string payment_id;
    std::string date;
    std::string expected;
  };
  const std::string over = "Der Zahlungsbetrag muss größer als 0 sein.";
  auto nothing = [](PaymentDb&) {};
  std::vector<Case> cases = {
      {"amount 0", nothing, "i1", 0, "p1", "2026-03-01", over},
      {"amount exactly half a cent", nothing, "i1", 0.005, "p1", "2026-03-01", over},
      {"negative amount", nothing, "i1", -5, "p1", "2026-03-01", over},
      {"NaN", nothing, "i1", kNaN, "p1", "2026-03-01", over},
      {"infinite", nothing, "i1", std::numeric_limits<double>::infinity(), "p1", "2026-03-01", over},
      {"blank date", nothing, "i1", 10, "p1", " \t", "Das Zahlungsdatum fehlt."},
      {"blank payment id", nothing, "i1", 10, "  ", "2026-03-01", "Interne Zahlungs-ID fehlt."},
      {"unknown invoice", nothing, "nope", 10, "p1", "2026-03-01", "Rechnung nicht gefunden."},
      {"blank invoice id", nothing, "", 10, "p1", "2026-03-01", "Rechnung nicht gefunden."},
      {"draft", [](PaymentDb& d) { d.invoice119("d1", "draft"); }, "d1", 10, "p1", "2026-03-01",
       "Für einen Rechnungsentwurf kann kein Zahlungseingang gebucht werden."},
      {"cancelled", [](PaymentDb& d) { d.invoice119("x1", "cancelled"); }, "x1", 10, "p1", "2026-03-01",
       "Für eine stornierte Rechnung kann kein Zahlungseingang gebucht werden."},
      {"reversed by a cancellation invoice", [](PaymentDb& d) {
         d.invoice119("x1", "sent");
         // The invoice acted upon comes first and the one acting on it second, so x2 cancels x1.
         // The status of x1 is still sent and x2 has no row in invoices: the link alone must bring
         // the refusal.
         d.db().exec("INSERT INTO invoice_links VALUES ('l1', 'x1', 'x2', 'storno', 'x')");
       }, "x1", 10, "p1", "2026-03-01", "Für eine stornierte Rechnung kann kein Zahlungseingang gebucht werden."},
      {"replaced by an issued correction invoice", [](PaymentDb& d) {
         d.invoice119("k1", "sent");
         // k1 was created as sent, and that makes i1 replaced. With k1 as a draft the same link
         // has no such effect, as a later case shows.
         d.db().exec("INSERT INTO invoice_links VALUES ('l1', 'i1', 'k1', 'correction', 'x')");
       }, "i1", 10, "p1", "2026-03-01",
       "Für eine durch eine Korrekturrechnung ersetzte Rechnung kann kein Zahlungseingang gebucht werden."},
      {"corrected and also cancelled", [](PaymentDb& d) {
         d.invoice119("k1", "paid");
         d.db().exec("INSERT INTO invoice_links VALUES ('l1', 'i1', 'k1', 'correction', 'x')");
         // Both links apply to i1, and the cancellation message must win over the one about the
         // correction.
         d.db().exec("INSERT INTO invoice_links VALUES ('l2', 'i1', 's1', 'storno', 'y')");
       }, "i1", 10, "p1", "2026-03-01", "Für eine stornierte Rechnung kann kein Zahlungseingang gebucht werden."},
      // Its correction still a draft or deleted, or only the target of a
      // cancellation: the invoice is still owed.
      {"correction only drafted or deleted, still owed", [](PaymentDb& d) {
         d.invoice119("k1", "draft");
         d.db().exec("INSERT INTO invoice_links VALUES ('l1', 'i1', 'k1', 'correction', 'x')");
         d.db().exec("INSERT INTO invoice_links VALUES ('l2', 'i1', 'gone', 'correction', 'x')");
         // Here i1 stands on the acting side, so it cancels x3 and is not cancelled itself. The
         // amount of 119.01 is chosen so that the refusal names the open amount, which shows that
         // none of the three links stopped the booking.
         d.db().exec("INSERT INTO invoice_links VALUES ('l3', 'x3', 'i1', 'storno', 'x')");
       }, "i1", 119.01, "p1", "2026-03-01", "Der Zahlungsbetrag überschreitet den offenen Betrag von 119.00 EUR."},
      {"without items gross is 0", [](PaymentDb& d) { d.invoice("e1", "sent", 19, {}); }, "e1", 10, "p1",
       "2026-03-01", "Die Rechnung ist bereits vollständig bezahlt."},
      {"already paid", [](PaymentDb& d) { d.allocation("a0", "t0", "i1", 119); }, "i1", 1, "p1", "2026-03-01",
       "Die Rechnung ist bereits vollständig bezahlt."},
      {"more than open", nothing, "i1", 119.01, "p1", "2026-03-01",
       "Der Zahlungsbetrag überschreitet den offenen Betrag von 119.00 EUR."},
      {"more than half a cent over open", nothing, "i1", 119.006, "p1", "2026-03-01",
       "Der Zahlungsbetrag überschreitet den offenen Betrag von 119.00 EUR."},
      {"open above a thousand", [](PaymentDb& d) { d.invoice("big", "sent", 0, {{1, 1234.5}}); }, "big", 2000,
       "p1", "2026-03-01", "Der Zahlungsbetrag überschreitet den offenen Betrag von 1234.50 EUR."},
      {"payment id used before", [](PaymentDb& d) {
         // The new payment collides with this row. The expected text is the table name followed by
         // SQLite's own message.
         d.db().exec("INSERT INTO invoice_payments VALUES ('p1', 'i1', 1, '2026-01-01', '', 'x')");
       }, "i1", 10, "p1", "2026-03-01", "invoice_payments: UNIQUE constraint failed: invoice_payments.id"},
      {"allocation id taken", [](PaymentDb& d) { d.allocation("manual-payment-p1", "t", "zz", 1); }, "i1", 10, "p1",
       "2026-03-01", "payment_allocations: UNIQUE constraint failed: payment_allocations.id"},
      {"status update refused", [](PaymentDb& d) {
         // Paying the full 119 is what makes the booking set the status to paid and so run into
         // the trigger. The payment and its allocation must not remain when that step fails.
         d.db().exec("CREATE TRIGGER no_paid BEFORE UPDATE OF status ON invoices BEGIN SELECT RAISE(ABORT, 'gesperrt'); END");
       }, "i1", 119, "p1", "2026-03-01", "Rechnungsstatus: gesperrt"},
      {"audit insert refused", [](PaymentDb& d) {
         // The audit id is built from the payment id, so this row of another invoice blocks it. A
         // missing audit table is tolerated, but a failing insert into an existing one must undo
         // the whole booking.
         d.db().exec("INSERT INTO invoice_audit_log VALUES ('payment-audit-p1', 'zz', 'a', 't', 'd', 'x')");
       }, "i1", 10, "p1", "2026-03-01", "Zahlungs-Audit: UNIQUE constraint failed: invoice_audit_log.id"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PaymentDb d;
    d.invoice119("i1");
    c.prepare(d);
    // Taken after prepare, so the rows a case sets up belong to the starting state and only
    // changes made by the booking count.
    const std::string before = d.written_rows();
    auto result = book(c.invoice, c.amount, c.payment_id, c.date);
    EXPECT_EQ(error_of(result), c.expected);
    EXPECT_EQ(d.written_rows(), before);
  }
}

TEST(PaymentBooking, MissingDatabaseFileAndMissingTablesOneByOne) {
  {
    ts::TempAppHome empty;
    EXPECT_EQ(error_of(book("i1", 10)), "SQLite-Datenbank nicht gefunden.");
    // SQLite by default creates a missing file when it opens one. The refusal must therefore come
    // without leaving an empty database behind.
    EXPECT_FALSE(fs::exists(empty.database_path()));
  }
  for (const char* table : {"invoices", "invoice_items", "invoice_payments", "payment_allocations"}) {
    SCOPED_TRACE(table);
    PaymentDb d;
    d.invoice119("i1");
    // With foreign keys enforced, DROP TABLE first deletes the rows of the table, which rows in
    // other tables that refer to them could block. Enforcement is therefore switched off on this
    // connection.
    d.db().exec("PRAGMA foreign_keys=OFF");
    d.db().exec(std::string("DROP TABLE ") + table);
    // A view of the same name is no table.
    d.db().exec(std::string("CREATE VIEW ") + table + " AS SELECT 1 AS id");
    EXPECT_EQ(error_of(book("i1", 10)), std::string("Benötigte Datenbanktabelle fehlt: ") + table);
  }
}

// Each case books one payment on a fresh invoice of 119.00, after earlier
// allocations of `earlier`. Amounts are taken as given, not cut to cents.
TEST(PaymentBooking, WorkedFiguresOfTheTolerances) {
  // The field status is what the command answers, while status_before and status_after are what
  // the invoice row holds. They can differ: a part payment answers partial, yet the row stays
  // sent.
  struct Case {
    const char* name;
    const char* status_before;
    double earlier;
    double amount;
    double paid;
    double open;
    const char* status;
    const char* status_after;
  };
  const Case cases[] = {
      {"the whole gross settles", "sent", 0, 119, 119, 0, "paid", "paid"},
      {"a part leaves the stored status", "sent", 0, 50, 50, 69, "partial", "sent"},
      {"marked paid with something open takes more", "paid", 100, 19, 119, 0, "paid", "paid"},
      {"just above half a cent is a payment", "sent", 0, 0.0051, 0.0051, 118.9949, "partial", "sent"},
      {"up to half a cent above the open amount settles", "sent", 0, 119.004, 119.004, 0, "paid", "paid"},
      {"a rest of half a cent counts as settled", "sent", 100, 18.995, 118.995, 0.005, "paid", "paid"},
      {"a rest just above half a cent does not", "sent", 100, 18.994, 118.994, 0.006, "partial", "sent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PaymentDb d;
    d.invoice119("i1", c.status_before);
    // An earlier amount of 0 stands for no allocation at all, not for a row with 0 in it.
    if (c.earlier != 0) d.allocation("a0", "t0", "i1", c.earlier);
    auto booked = book("i1", c.amount);
    ASSERT_TRUE(booked.ok()) << booked.error();
    // Sums such as 100 + 18.995 are not exact in binary, so the figures are compared within 1e-9.
    // That is far finer than the half cent that decides between paid and partial.
    EXPECT_NEAR(booked->paidAmount, c.paid, 1e-9);
    // The open amount stops at 0: paying 119.004 on 119.00 would leave -0.004 and is reported as
    // 0.
    EXPECT_NEAR(booked->openAmount, c.open, 1e-9);
    EXPECT_EQ(booked->status, c.status);
    EXPECT_EQ(d.text("SELECT status FROM invoices WHERE id = 'i1'"), c.status_after);
    // Stored as given: the books see the same figure.
    EXPECT_EQ(d.text("SELECT allocated_amount = " + PaymentDb::num(c.amount) +
                     " FROM payment_allocations WHERE id = 'manual-payment-p1'"),
              "1");
  }

  // The audit text is rounded to cents although the stored amount is not: 119.004 reads 119.00
  // there.
  PaymentDb d;
  d.invoice119("i1");
  ASSERT_TRUE(book("i1", 119.004).ok());
  EXPECT_EQ(d.text("SELECT details FROM invoice_audit_log"), "119.00 EUR am 2026-03-01");
}

TEST(PaymentBooking, WritesPaymentAllocationAuditAndStatusWithOneTimeStamp) {
  PaymentDb d;
  d.invoice119("i1");
  auto result = book("i1", 119, "p1", "2026-03-01", "Überweisung 4711");
  ASSERT_TRUE(result.ok()) << result.error();

  // The whole text is compared, so the names of the keys, their order and the form of the numbers
  // are all part of what is checked.
  EXPECT_EQ(Json(*result).dump(), R"({"paymentId":"p1","paidAmount":119.0,"openAmount":0.0,"status":"paid"})");
  EXPECT_EQ(d.text("SELECT invoice_id || '|' || amount || '|' || payment_date || '|' || reference "
                   "FROM invoice_payments WHERE id = 'p1'"),
            "i1|119.0|2026-03-01|Überweisung 4711");
  // A manual booking has no bank movement behind it, so its transaction id is made from the
  // payment id: p1 gives manual-p1. The allocation becomes manual-payment-p1, the id by which
  // later tests reverse it.
  EXPECT_EQ(d.text("SELECT transaction_id || '|' || invoice_id || '|' || invoice_type || '|' || allocated_amount "
                   "|| '|' || allocation_date FROM payment_allocations WHERE id = 'manual-payment-p1'"),
            "manual-p1|i1|outgoing|119.0|2026-03-01");
  EXPECT_EQ(d.text("SELECT invoice_id || '|' || action || '|' || title || '|' || details "
                   "FROM invoice_audit_log WHERE id = 'payment-audit-p1'"),
            "i1|payment|Zahlungseingang erfasst|119.00 EUR am 2026-03-01");
  const std::string stamp = d.text("SELECT created_at FROM invoice_payments");
  // The offset must be written as +00:00 and not as Z. A fraction may be absent or have 3, 6 or 9
  // digits.
  EXPECT_TRUE(std::regex_match(stamp, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)")))
      << stamp;
  // One distinct value over the four sources means that a single time was taken and reused. The
  // invoice belongs in the list because the full 119 changes its status and with it updated_at.
  EXPECT_EQ(d.count("SELECT COUNT(DISTINCT created_at) FROM (SELECT created_at FROM invoice_payments UNION ALL "
                    "SELECT created_at FROM payment_allocations UNION ALL SELECT created_at FROM invoice_audit_log "
                    "UNION ALL SELECT updated_at FROM invoices WHERE id = 'i1')"),
            1);
  // The fraction is cut to the fewest of 3, 6 or 9 digits, never to others.
  EXPECT_FALSE(std::regex_search(stamp, std::regex(R"(\.(\d{3}|\d{6})000\+)"))) << stamp;
}

TEST(PaymentBooking, MissingAuditTableIsNoFailureAndReversalsCountOnlyWhenTheirTableExists) {
  PaymentDb d;
  d.invoice119("i1");
  d.allocation("a1", "t1", "i1", 119);
  d.reversal("r1", "a1", 119);
  // Fully reversed: nothing counts as paid.
  auto booked = book("i1", 119, "p1");
  ASSERT_TRUE(booked.ok()) << booked.error();
  // Counted as 119 allocated, less 119 reversed, plus the 119 just booked.
  EXPECT_DOUBLE_EQ(booked->paidAmount, 119);

  d.invoice119("i2");
  d.allocation("a2", "t2", "i2", 119);
  // Unlike the four required tables, these two may be missing. Without the reversals table the
  // allocation on i2 counts in full, so it has nothing open; i3 then shows that a booking goes
  // through without an audit entry.
  d.db().exec("PRAGMA foreign_keys=OFF; DROP TABLE payment_allocation_reversals; DROP TABLE invoice_audit_log;");
  EXPECT_EQ(error_of(book("i2", 1, "p2")), "Die Rechnung ist bereits vollständig bezahlt.");
  d.invoice119("i3");
  ASSERT_TRUE(book("i3", 10, "p3").ok());
  EXPECT_EQ(d.count("SELECT COUNT(*) FROM invoice_payments WHERE id = 'p3'"), 1);
}

// The printed gross rounds each line to the cent; an unrounded gross would be
// 13.19115 and refuse the 13.21 on the invoice.
TEST(PaymentBooking, ChecksAgainstTheGrossPrintedOnTheInvoice) {
  PaymentDb d;
  // The lines are 4.995, 2.775 and 3.315, rounded to 5.00, 2.78 and 3.32, which makes a net of
  // 11.10. VAT is 2.109, rounded to 2.11, so the gross is 13.21.
  d.invoice("i1", "sent", 19, {{1.5, 3.33}, {2.5, 1.11}, {1.5, 2.21}});
  auto paid = book("i1", 13.21, "p1");
  ASSERT_TRUE(paid.ok()) << paid.error();
  EXPECT_EQ(paid->status, "paid");
  d.invoice("i2", "sent", 19, {{1.5, 3.33}, {2.5, 1.11}, {1.5, 2.21}});
  // One cent more on an equal, still unpaid invoice is refused, so the limit is 13.21 itself and
  // not a wider tolerance that happens to let it through.
  EXPECT_EQ(error_of(book("i2", 13.22, "p2")), "Der Zahlungsbetrag überschreitet den offenen Betrag von 13.21 EUR.");
}

// GTK sets LC_NUMERIC from the user's locale; the messages keep their point
// and have no thousands separator.
TEST(PaymentBooking, AmountsKeepTheirDecimalPointUnderAGermanLocale) {
  ts::ScopedGermanLocale german;
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.2f", 13.19);
  // Proves that the German locale is really in force. Without this check the test could pass under
  // a locale with a decimal point and show nothing.
  EXPECT_STREQ(probe, "13,19");

  PaymentDb d;
  d.invoice("i1", "sent", 19, {{1.5, 3.33}, {2.5, 1.11}, {1.5, 2.21}});
  ASSERT_TRUE(book("i1", 0.5, "p1").ok());
  // The 13.21 gross less the 0.50 just booked leaves 12.71.
  EXPECT_EQ(error_of(book("i1", 20, "p2")), "Der Zahlungsbetrag überschreitet den offenen Betrag von 12.71 EUR.");
  EXPECT_EQ(d.text("SELECT details FROM invoice_audit_log"), "0.50 EUR am 2026-03-01");
  d.invoice("big", "sent", 0, {{1, 1234.5}});
  EXPECT_EQ(error_of(book("big", 2000, "p3")), "Der Zahlungsbetrag überschreitet den offenen Betrag von 1234.50 EUR.");
  // The limit of a reversal comes from the allocation and not from the invoice: 40 is more than
  // the 13.21 gross of i1, and still 40.00 can be taken back.
  d.allocation("a1", "t1", "i1", 40);
  EXPECT_EQ(error_of(reverse("a1", 40.01, "r1")),
            "Der Rücknahmebetrag überschreitet den noch rücknehmbaren Betrag von 40.00 €.");
  d.allocation("a2", "t1", "big", 1500);
  // Leaves 1500 - 265.5 = 1234.50, above a thousand, so a thousands separator would show in the
  // message.
  d.reversal("r0", "a2", 265.5);
  EXPECT_EQ(error_of(reverse("a2", 1300, "r2")),
            "Der Rücknahmebetrag überschreitet den noch rücknehmbaren Betrag von 1234.50 €.");
  // The locale belongs to the whole process, so tests that run later need the decimal point back.
  std::setlocale(LC_ALL, "C");
}

// --- reversal ---------------------------------------------------------------

TEST(PaymentReversal, RefusesEveryFailureOfTheTableAndWritesNothing) {
  // One refused reversal. Each case starts from a1, which allocates the whole 100 of movement t1
  // to i1, and prepare then adds what makes the reversal fail.
  struct Case {
    const char* name;
    std::function<void(PaymentDb&)> prepare;
    std::string allocation;
    std::optional<double> amount;
    std::string reversal_id;
    std::string expected;
  };
  const std::string zero = "Der Rücknahmebetrag muss größer als 0 sein.";
  auto nothing = [](PaymentDb&) {};
  // The half cent works at both ends. With 99.996 of 100 reversed, the rest of 0.004 counts as
  // nothing left. With 60 reversed, 40 is left and 40.006 is 0.006 too much. The -0.005 is refused
  // for its size and not its sign, as WorkedFigures accepts -25.
  std::vector<Case> cases = {
      {"blank allocation", nothing, " ", 10.0, "r1", "Zahlungszuordnung fehlt."},
      {"blank reversal id", nothing, "a1", 10.0, "", "Interne Rücknahme-ID fehlt."},
      {"amount 0", nothing, "a1", 0.0, "r1", zero},
      {"amount of half a cent", nothing, "a1", -0.005, "r1", zero},
      {"NaN", nothing, "a1", kNaN, "r1", zero},
      {"unknown allocation", nothing, "nope", 10.0, "r1", "Zahlungszuordnung nicht gefunden."},
      {"fully reversed", [](PaymentDb& d) { d.reversal("r0", "a1", 99.996); }, "a1", std::nullopt, "r1",
       "Diese Zahlungszuordnung ist bereits vollständig zurückgenommen."},
      {"above reversible", [](PaymentDb& d) { d.reversal("r0", "a1", 60); }, "a1", 40.01, "r1",
       "Der Rücknahmebetrag überschreitet den noch rücknehmbaren Betrag von 40.00 €."},
      {"more than half a cent above reversible", [](PaymentDb& d) { d.reversal("r0", "a1", 60); }, "a1", 40.006,
       "r1", "Der Rücknahmebetrag überschreitet den noch rücknehmbaren Betrag von 40.00 €."},
      {"reversal id used before", [](PaymentDb& d) { d.reversal("r1", "a1", 1); }, "a1", 1.0, "r1",
       "Zahlungsrücknahme: UNIQUE constraint failed: payment_allocation_reversals.id"},
      {"transaction update refused", [](PaymentDb& d) {
         // The reversal must bring the mark of t1 up to date, and the trigger refuses that. The
         // new reversal row must then be gone as well.
         d.db().exec("CREATE TRIGGER no_mark BEFORE UPDATE ON finance_transactions BEGIN SELECT RAISE(ABORT, 'gesperrt'); END");
       }, "a1", 1.0, "r1", "Transaktionsabgleich: gesperrt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PaymentDb d;
    d.invoice119("i1");
    // Without a row for t1 there would be no mark to update, and the case with the refused
    // transaction update could not fail.
    d.bank_movement("t1", 100);
    d.allocation("a1", "t1", "i1", 100);
    c.prepare(d);
    const std::string before = d.written_rows();
    EXPECT_EQ(error_of(reverse(c.allocation, c.amount, c.reversal_id)), c.expected);
    EXPECT_EQ(d.written_rows(), before);
  }
}

TEST(PaymentReversal, MissingDatabaseFileAndMissingTablesOneByOne) {
  {
    ts::TempAppHome empty;
    EXPECT_EQ(error_of(reverse("a1", {}, "r1")), "SQLite-Datenbank nicht gefunden.");
  }
  // Only these two tables are required. A missing finance_transactions is tolerated, as
  // ReconciledMarkOfTheTransaction shows.
  for (const char* table : {"payment_allocations", "payment_allocation_reversals"}) {
    SCOPED_TRACE(table);
    PaymentDb d;
    d.db().exec(std::string("PRAGMA foreign_keys=OFF; DROP TABLE ") + table);
    EXPECT_EQ(error_of(reverse("a1", {}, "r1")), std::string("Benötigte Datenbanktabelle fehlt: ") + table);
  }
}

TEST(PaymentReversal, WorkedFigures) {
  PaymentDb d;
  // Neither the transaction nor the invoice has a row here, so the figures rest on the allocation
  // and its reversals alone. Two reversals of 30 leave 40.
  d.allocation("a1", "t-none", "i1", 100);
  for (const char* id : {"r1", "r2"}) {
    auto part = reverse("a1", 30.0, id, std::string("Rückläufer"));
    ASSERT_TRUE(part.ok()) << part.error();
  }
  // Up to half a cent above what is left is taken as it is given.
  auto last = reverse("a1", 40.004, "r3");
  ASSERT_TRUE(last.ok()) << last.error();
  EXPECT_DOUBLE_EQ(last->reversedAmount, 40.004);
  // Computed as 100 - 60 - 40.004 this would be -0.004; the rest is reported as 0, never below it.
  EXPECT_DOUBLE_EQ(last->remainingAfter, 0);
  EXPECT_EQ(error_of(reverse("a1", 1.0, "r4")), "Diese Zahlungszuordnung ist bereits vollständig zurückgenommen.");
  EXPECT_EQ(d.text("SELECT reason FROM payment_allocation_reversals WHERE id = 'r1'"), "Rückläufer");
  EXPECT_EQ(d.count("SELECT reason IS NULL FROM payment_allocation_reversals WHERE id = 'r3'"), 1);

  d.allocation("a2", "t-none", "i1", 100);
  auto negative = reverse("a2", -25.0, "r5");
  ASSERT_TRUE(negative.ok()) << negative.error();
  // The answer gives the size without the sign, and the rest falls from 100 to 75.
  EXPECT_DOUBLE_EQ(negative->reversedAmount, 25);
  EXPECT_DOUBLE_EQ(negative->remainingAfter, 75);
  // With no amount given, the 75 still left is taken as a whole.
  auto whole = reverse("a2", std::nullopt, "r6");
  ASSERT_TRUE(whole.ok()) << whole.error();
  EXPECT_DOUBLE_EQ(whole->reversedAmount, 75);
  EXPECT_DOUBLE_EQ(whole->remainingAfter, 0);

  // Parts of a cent are recorded as given.
  d.allocation("a3", "t-none", "i1", 10);
  auto fraction = reverse("a3", 0.0051, "r7");
  ASSERT_TRUE(fraction.ok()) << fraction.error();
  EXPECT_DOUBLE_EQ(fraction->remainingAfter, 9.9949);
  EXPECT_EQ(d.text("SELECT reversed_amount FROM payment_allocation_reversals WHERE id = 'r7'"), "0.0051");
}

// A reversal reopens the open amount in every figure, but leaves the stored
// invoice as it is: one marked paid stays paid, even where a trigger would
// refuse any change of the invoice.
TEST(PaymentReversal, LeavesTheInvoiceUntouched) {
  PaymentDb d;
  d.invoice119("i1");
  ASSERT_TRUE(book("i1", 119).ok());
  ASSERT_EQ(d.text("SELECT status FROM invoices WHERE id = 'i1'"), "paid");
  // Read after the booking, which changes updated_at itself, so a difference later could only come
  // from the reversal.
  const std::string stamp = d.text("SELECT updated_at FROM invoices WHERE id = 'i1'");
  // The trigger fires even for an update that writes the same values. The success of the reversal
  // therefore shows that it sends no update for the invoice at all, which a comparison of the row
  // could not tell.
  d.db().exec("CREATE TRIGGER no_change BEFORE UPDATE ON invoices BEGIN SELECT RAISE(ABORT, 'gesperrt'); END");

  auto reversed = reverse("manual-payment-p1", std::nullopt, "r1");
  ASSERT_TRUE(reversed.ok()) << reversed.error();
  EXPECT_DOUBLE_EQ(reversed->reversedAmount, 119);
  EXPECT_EQ(d.text("SELECT status || '|' || updated_at FROM invoices WHERE id = 'i1'"), "paid|" + stamp);
  // The open amount is back: the whole gross can be booked again.
  d.db().exec("DROP TRIGGER no_change");
  auto again = book("i1", 119, "p2");
  ASSERT_TRUE(again.ok()) << again.error();
  // The earlier 119 is cancelled out by its reversal, so the answer is 119 and not 238, although
  // the invoice was still marked paid when it was booked again.
  EXPECT_DOUBLE_EQ(again->paidAmount, 119);
}

TEST(PaymentReversal, ReconciledMarkOfTheTransaction) {
  PaymentDb d;
  d.invoice119("i1");
  // A manual booking's pseudo transaction has no row: the mark stays null.
  ASSERT_TRUE(book("i1", 50, "p1").ok());
  auto manual = reverse("manual-payment-p1", 10.0, "r1");
  ASSERT_TRUE(manual.ok()) << manual.error();
  EXPECT_FALSE(manual->transactionReconciled.has_value());
  // An absent mark is written as null and the key is kept. The rest is 50 - 10 = 40.
  EXPECT_EQ(Json(*manual).dump(),
            R"({"reversalId":"r1","allocationId":"manual-payment-p1","reversedAmount":10.0,"remainingAfter":40.0,)"
            R"("transactionReconciled":null})");

  // 100 allocated in two parts, 1 reversed: 99 + 0.005 < 100.
  d.bank_movement("t1", 100);
  // Set beforehand, so that the change to 0 is visible in the row.
  d.db().exec("UPDATE finance_transactions SET reconciled = 1 WHERE id = 't1'");
  d.allocation("a1", "t1", "i1", 60);
  // The other part is of type incoming. Shares of both types count towards the same movement: 60 +
  // 40 = 100.
  d.allocation("a2", "t1", "x", 40, "incoming");
  auto one = reverse("a1", 1.0, "r2");
  ASSERT_TRUE(one.ok()) << one.error();
  EXPECT_EQ(one->transactionReconciled, std::optional<bool>(false));
  EXPECT_EQ(d.count("SELECT reconciled FROM finance_transactions WHERE id = 't1'"), 0);

  // Money out: |−50| is matched by 50.01 allocated less a reversal of 0.01.
  d.bank_movement("t2", -50);
  d.allocation("a3", "t2", "x", 50.01, "incoming");
  auto out = reverse("a3", 0.01, "r3");
  ASSERT_TRUE(out.ok()) << out.error();
  // The mark is worked out anew by the reversal and can also come out true: 50.01 - 0.01 = 50
  // covers the size of the movement.
  EXPECT_EQ(out->transactionReconciled, std::optional<bool>(true));
  EXPECT_EQ(d.count("SELECT reconciled FROM finance_transactions WHERE id = 't2'"), 1);

  // A movement of 0 is never reconciled.
  d.bank_movement("t3", 0);
  d.db().exec("UPDATE finance_transactions SET reconciled = 1 WHERE id = 't3'");
  d.allocation("a4", "t3", "x", 5, "incoming");
  // This needs a rule of its own: 5 - 5 = 0, and 0 + 0.005 is not below 0, so the plain comparison
  // would call the movement reconciled.
  auto zero = reverse("a4", 5.0, "r4");
  ASSERT_TRUE(zero.ok()) << zero.error();
  EXPECT_EQ(zero->transactionReconciled, std::optional<bool>(false));

  // Without the movements table nothing is compared.
  d.allocation("a5", "t1", "x", 5, "incoming");
  // a5 belongs to t1, which had a row until now, so the absent mark comes from the missing table
  // and not from an unknown movement.
  d.db().exec("DROP TABLE finance_transactions");
  auto without = reverse("a5", 1.0, "r5");
  ASSERT_TRUE(without.ok()) << without.error();
  EXPECT_FALSE(without->transactionReconciled.has_value());
}

// --- two processes: locks and crashes ---------------------------------------

// One run of the command tool with its answer on a pipe.
class CliRun {
 public:
  // Starts the tool with the command as its argument, writes the body to its standard input and
  // returns while the tool is still running. That lets two runs overlap, or a test kill one
  // midway.
  CliRun(const std::string& command, const Json& body) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The tool reads from the first pipe and prints to the second. Its standard error stays that
    // of the test process.
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // These run after the two copies above, in the order they were added. If the child kept its
    // copy of in[1], it would hold its own input open and never see the end of it.
    for (int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    const std::string program = std::string(LASURO_BINARY_DIR) + "/lasuro-command-cli";
    // The list must end with a null pointer. The casts only satisfy the signature of posix_spawn,
    // which does not alter the strings.
    std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>(command.c_str()), nullptr};
    // posix_spawn returns an error number directly, so anything other than 0 is a failure.
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
      throw std::runtime_error("spawn " + program);
    }
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    // The parent must give up its copy of the writing end. Otherwise finish() would wait for more
    // output even after the tool has ended.
    close(out[1]);
    const std::string text = body.dump();
    if (write(in[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) throw std::runtime_error("write");
    // Closing the pipe is what tells the tool that the body is complete.
    close(in[1]);
    out_ = out[0];
  }
  // Covers a run that a test left without calling finish(): the tool is waited for, so no zombie
  // process remains. After finish() pid_ is -1 and there is no second wait.
  ~CliRun() {
    if (out_ >= 0) close(out_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  // SIGKILL cannot be caught, so the tool gets no chance to commit or roll back. Call this only
  // before finish(): afterwards pid_ is -1, which kill() takes as all processes it may signal.
  void kill_hard() { kill(pid_, SIGKILL); }
  // Everything the tool printed, once it has ended.
  std::string finish() {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(out_, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    // The wait comes after reading to the end. In the opposite order a tool blocked on a full pipe
    // would never exit.
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return text;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

// The date and the empty reference are fixed, so runs differ only in invoice, amount and payment
// id. The body serves both the command tool and the direct dispatch in the restart test.
Json booking_body(const std::string& invoice, double amount, const std::string& payment_id) {
  return {{"invoiceId", invoice}, {"amount", amount}, {"paymentDate", "2026-03-01"}, {"reference", ""},
          {"paymentId", payment_id}};
}

TEST(PaymentProcesses, TwoFullPaymentsAtOnceBookOnlyOne) {
  PaymentDb d;
  d.invoice119("i1");
  // The pause holds the first booking inside its transaction while the
  // second one starts; it must wait for the lock, then find nothing open.
  ts::ScopedEnv pause("LASURO_TEST_PAYMENT_PAUSE_MS", "300");
  CliRun first("book_outgoing_invoice_payment", booking_body("i1", 119, "p1"));
  CliRun second("book_outgoing_invoice_payment", booking_body("i1", 119, "p2"));
  // Either process may get the lock first, so only the pair of answers is fixed and not which run
  // gives which.
  std::multiset<std::string> answers;
  for (auto* run : {&first, &second}) {
    Json answer = Json::parse(run->finish());
    answers.insert(answer.contains("ok") ? std::string("ok") : answer.at("error").get<std::string>());
  }
  EXPECT_EQ(answers, (std::multiset<std::string>{"ok", "Die Rechnung ist bereits vollständig bezahlt."}));
  EXPECT_EQ(d.count("SELECT COUNT(*) FROM invoice_payments"), 1);
  EXPECT_EQ(d.count("SELECT COUNT(*) FROM payment_allocations"), 1);
}

TEST(PaymentProcesses, ABookingWaitsForAnotherWriterUpToFiveSeconds) {
  // A hold of 2000 ms ends within the waiting time of the booking, one of 6000 ms outlasts it.
  for (auto [hold, expect_ok] : {std::pair{std::chrono::milliseconds(2000), true},
                                 std::pair{std::chrono::milliseconds(6000), false}}) {
    SCOPED_TRACE(hold.count());
    PaymentDb d;
    d.invoice119("i1");
    ts::SqliteTestDb writer(d.path());  // the plugin's kind of connection
    // BEGIN IMMEDIATE takes the write lock at once instead of at the first write. It is held
    // before the tool starts, so the booking cannot slip in ahead of it.
    writer.exec("BEGIN IMMEDIATE; UPDATE customers SET notes = 'x';");
    CliRun booking("book_outgoing_invoice_payment", booking_body("i1", 50, "p1"));
    std::this_thread::sleep_for(hold);
    writer.exec("COMMIT");
    // In the long case the tool is expected to have given up while the lock was still held; its
    // answer waits in the pipe until it is read here.
    Json answer = Json::parse(booking.finish());
    if (expect_ok) {
      EXPECT_TRUE(answer.contains("ok")) << answer.dump();
      EXPECT_EQ(d.count("SELECT COUNT(*) FROM invoice_payments"), 1);
    } else {
      EXPECT_EQ(answer.value("error", ""), "database is locked");
      // The lock is free again by now, so this also shows that the refused booking was not written
      // late.
      EXPECT_EQ(d.count("SELECT COUNT(*) FROM invoice_payments"), 0);
    }
  }
}

TEST(PaymentProcesses, KilledBookingsLeaveNoHalfWrittenPayment) {
  PaymentDb d;
  // The gross is 119000.00, so ten bookings of 10 never come near it and none can be refused for
  // exceeding the open amount.
  d.invoice("i1", "sent", 19, {{1000, 100}});
  // Stretches the time a booking spends inside its transaction, so that more of the kills land
  // there.
  ts::ScopedEnv pause("LASURO_TEST_PAYMENT_PAUSE_MS", "150");
  // The fixed seed repeats the same delays, though how far a process gets in that time still
  // varies.
  std::mt19937 random(20260301);
  std::set<std::string> confirmed;
  int killed = 0;
  for (int i = 0; i < 10; ++i) {
    const std::string id = "p" + std::to_string(i);
    CliRun run("book_outgoing_invoice_payment", booking_body("i1", 10, id));
    // From 0 to 450 ms, so that a kill can fall before the booking begins, during its 150 ms pause
    // or after it has finished.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 450)(random)));
    run.kill_hard();
    // What the tool printed before the kill stays in the pipe and can still be read.
    std::string printed = run.finish();
    // A printed ok is a promise that the payment is stored. A kill between commit and output
    // leaves a stored payment without one; it counts as killed, and the checks below allow it.
    if (printed.find("\"ok\"") != std::string::npos) confirmed.insert(id);
    else ++killed;
  }
  // If all runs had finished before their kill, the checks below would say nothing about crashes.
  EXPECT_GT(killed, 0);
  EXPECT_EQ(d.text("PRAGMA integrity_check"), "ok");
  // Looks for a payment that lacks its allocation or its audit entry. The next query goes the
  // other way, for an allocation without its payment.
  EXPECT_EQ(d.count("SELECT COUNT(*) FROM invoice_payments p WHERE NOT EXISTS (SELECT 1 FROM payment_allocations a "
                    "WHERE a.id = 'manual-payment-' || p.id) OR NOT EXISTS (SELECT 1 FROM invoice_audit_log l "
                    "WHERE l.id = 'payment-audit-' || p.id)"),
            0);
  EXPECT_EQ(d.count("SELECT COUNT(*) FROM payment_allocations a WHERE a.id LIKE 'manual-payment-%' AND NOT EXISTS "
                    "(SELECT 1 FROM invoice_payments p WHERE a.id = 'manual-payment-' || p.id)"),
            0);
  for (const auto& id : confirmed) {
    // Exactly one row for each confirmed id. Stored payments that were not confirmed are not
    // counted as errors.
    EXPECT_EQ(d.count("SELECT COUNT(*) FROM invoice_payments WHERE id = '" + id + "'"), 1) << id;
  }
}

// Last in the file: the flag cannot be cleared within the process.
TEST(PaymentRestartGuard, BothCommandsRefuseAfterARestoreAndWriteNothing) {
  PaymentDb d;
  d.invoice119("i1");
  // Gives the reversal a real allocation to act on, as i1 does for the booking, so that neither
  // request is refused for lack of its target.
  d.allocation("a1", "t1", "i1", 10);
  backup::mark_restart_required();
  const std::string before = d.written_rows();
  // Both bodies are complete requests; the null amount asks to reverse all of a1.
  for (const auto& [name, body] :
       {std::pair<std::string, Json>{"book_outgoing_invoice_payment", booking_body("i1", 10, "p1")},
        std::pair<std::string, Json>{"reverse_payment_allocation",
                                     {{"allocationId", "a1"}, {"amount", nullptr}, {"reason", nullptr},
                                      {"reversalId", "r1"}}}}) {
    auto answer = bridge::dispatch(name, &body, AppHandle{});
    // The answer is an optional around a result, so its presence is asserted before the error is
    // read.
    ASSERT_TRUE(answer.has_value()) << name;
    EXPECT_EQ(answer->error(), backup::kRestartRequiredText) << name;
  }
  EXPECT_EQ(d.written_rows(), before);
}

}  // namespace
}  // namespace lasuro::payment
