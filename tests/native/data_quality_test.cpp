/*
 * Checks the search for orphaned rows, the quality alerts and reports, and the list of feature
 * records, partly by direct calls and partly through the bridge. The orphan tests write rows over
 * their own connection, and the functions then open the same file through the AppHandle, so the
 * two sides meet only in the database on disk. Alerts and reports are computed from their
 * arguments alone. The feature record tests share one store, so they measure against the size read
 * at their start and not against zero.
 */
#include <sqlite3.h>

#include <cstdio>
#include <optional>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "data_quality/data_quality.hpp"
#include "lib/sqlite/connection.hpp"
#include "lib/commands.hpp"
#include "support/sqlite_test_db.hpp"
#include "support/temp_app_home.hpp"
#include "support/test_env.hpp"

namespace lasuro::data_quality {

// Declared in the namespace of OrphanRecord, outside the unnamed one, so that argument-dependent
// lookup finds it when whole vectors of records are compared.
bool operator==(const OrphanRecord& a, const OrphanRecord& b) {
  return a.table_name == b.table_name && a.record_id == b.record_id && a.reason == b.reason;
}
// Lets GoogleTest print a differing record in readable form, for example
// invoices/inv-lost/customer reference missing.
std::ostream& operator<<(std::ostream& out, const OrphanRecord& r) {
  return out << r.table_name << "/" << r.record_id << "/" << r.reason;
}

namespace {

using Orphans = std::vector<OrphanRecord>;

// The columns of the invoicing, payment and accounting tables that the
// checks read; customer_id stays nullable so that a null reference can be shown.
constexpr const char* kSchema = R"sql(
  CREATE TABLE customers (id TEXT PRIMARY KEY, name TEXT NOT NULL DEFAULT '');
  CREATE TABLE invoices (id TEXT PRIMARY KEY, invoice_number TEXT NOT NULL DEFAULT '',
                         customer_id TEXT REFERENCES customers(id) ON DELETE RESTRICT);
  CREATE TABLE invoice_items (id TEXT PRIMARY KEY,
                              invoice_id TEXT NOT NULL REFERENCES invoices(id) ON DELETE CASCADE,
                              description TEXT NOT NULL DEFAULT '');
  CREATE TABLE payment_allocations (id TEXT PRIMARY KEY, transaction_id TEXT NOT NULL, invoice_id TEXT NOT NULL,
                                    invoice_type TEXT NOT NULL, allocated_amount REAL NOT NULL,
                                    allocation_date TEXT NOT NULL, created_at TEXT NOT NULL);
)sql";
// Kept apart from kSchema so that a test can choose whether this table exists. One test below
// depends on it being absent.
constexpr const char* kIncomingInvoices = R"sql(
  CREATE TABLE incoming_invoices (id TEXT PRIMARY KEY, invoice_number TEXT NOT NULL, supplier TEXT NOT NULL,
                                  invoice_date TEXT NOT NULL, gross_amount REAL NOT NULL DEFAULT 0);
)sql";

// These texts are part of the answer sent over the bridge, so a change of wording shows up in the
// JSON comparison as well.
const char* kCustomerMissing = "customer reference missing";
const char* kInvoiceMissing = "invoice reference missing";

class DataQualityTest : public ::testing::Test {
 protected:
  // Orphans only arise where foreign keys were not enforced, so the fixture
  // writes without enforcement.
  void SetUp() override {
    // The connection is built here and not as a plain member because one test has to close it
    // early, which reset() on the optional allows.
    db_.emplace(home.database_path(), false);
    // SQLite keeps this setting per connection and ignores a change inside a transaction, so it is
    // set on its own before the first write. With enforcement on, deleting a customer that still
    // has an invoice would be refused by ON DELETE RESTRICT.
    exec("PRAGMA foreign_keys = OFF");
    exec(kSchema);
  }

  void exec(const std::string& sql) { db_->exec(sql); }

  // One intact customer, invoice, item and outgoing allocation.
  void seed_intact() {
    // The allocation is inserted by position, so a column added to payment_allocations in kSchema
    // requires a new value here and in the other inserts of that kind. Its type 'outgoing' ties it
    // to inv1 in invoices.
    exec(R"sql(
      INSERT INTO customers (id) VALUES ('c1');
      INSERT INTO invoices (id, customer_id) VALUES ('inv1', 'c1');
      INSERT INTO invoice_items (id, invoice_id) VALUES ('it1', 'inv1');
      INSERT INTO payment_allocations VALUES ('pa1', 'tx1', 'inv1', 'outgoing', 119.0, '2026-03-01', '2026-03-01');
    )sql");
  }

  // Members are destroyed in reverse order, so db_ closes its connection while home still exists.
  // Declaring them the other way round would end the home first.
  testing::TempAppHome home;
  AppHandle handle;
  std::optional<testing::SqliteTestDb> db_;
};

// Unwraps a result for comparison. On failure it returns an empty list, which would equal an
// expected empty list; the EXPECT_TRUE is therefore what makes the test fail, with the error text
// as its message.
Orphans ok(const Result<Orphans>& result) {
  EXPECT_TRUE(result.ok()) << result.error();
  return result.ok() ? *result : Orphans{};
}

TEST_F(DataQualityTest, IntactDatabaseHasNoFindings) {
  seed_intact();
  exec(kIncomingInvoices);
  EXPECT_EQ(ok(find_orphan_invoices(handle)), Orphans{});
  EXPECT_EQ(ok(find_orphan_invoice_items(handle)), Orphans{});
  EXPECT_EQ(ok(find_orphan_payment_allocations(handle)), Orphans{});
  EXPECT_EQ(ok(generate_data_quality_report(handle)), Orphans{});
}

TEST_F(DataQualityTest, ReportListsInvoiceThenItemThenAllocationFindings) {
  seed_intact();
  // The customer c-gone is inserted and then deleted, leaving inv-lost with a reference to
  // nothing, whereas inv-null has no reference at all. Both count as a missing customer. The item
  // and the allocation point to inv-never, which has not existed at any time.
  exec(R"sql(
    INSERT INTO customers (id) VALUES ('c-gone');
    INSERT INTO invoices (id, customer_id) VALUES ('inv-lost', 'c-gone'), ('inv-null', NULL);
    DELETE FROM customers WHERE id = 'c-gone';
    INSERT INTO invoice_items (id, invoice_id) VALUES ('it-lost', 'inv-never');
    INSERT INTO payment_allocations VALUES ('pa-lost', 'manual-p1', 'inv-never', 'outgoing', 5, '2026-03-01', '');
  )sql");
  const Orphans invoices = {{"invoices", "inv-lost", kCustomerMissing}, {"invoices", "inv-null", kCustomerMissing}};
  const Orphans items = {{"invoice_items", "it-lost", kInvoiceMissing}};
  const Orphans allocations = {{"payment_allocations", "pa-lost", kInvoiceMissing}};

  auto found_invoices = ok(find_orphan_invoices(handle));
  // The order of the two invoice findings is not fixed by this test, so their ids are compared as
  // a set. The at() calls throw when fewer than two findings came back, where [] would read past
  // the end.
  EXPECT_EQ(std::set<std::string>({found_invoices.at(0).record_id, found_invoices.at(1).record_id}),
            std::set<std::string>({"inv-lost", "inv-null"}));
  EXPECT_EQ(ok(find_orphan_invoice_items(handle)), items);
  EXPECT_EQ(ok(find_orphan_payment_allocations(handle)), allocations);

  // The report is compared with the invoice findings in the order the single check returned them,
  // followed by items and then allocations. The two calls must therefore agree on the order within
  // invoices too.
  Orphans expected = found_invoices;
  expected.insert(expected.end(), items.begin(), items.end());
  expected.insert(expected.end(), allocations.begin(), allocations.end());
  EXPECT_EQ(ok(generate_data_quality_report(handle)), expected);

  Json none = Json::object();
  auto answer = bridge::dispatch("find_orphan_invoice_items", &none, handle);
  ASSERT_TRUE(answer && answer->ok());
  // Comparing the dumped text also fixes the order of the keys, which a comparison of values might
  // not.
  EXPECT_EQ(answer->value().dump(),
            R"([{"table_name":"invoice_items","record_id":"it-lost","reason":"invoice reference missing"}])");
}

TEST_F(DataQualityTest, AllocationsAreCheckedAgainstTheTableOfTheirInvoiceType) {
  seed_intact();
  exec(kIncomingInvoices);
  // Each row points to an id chosen by table: sup1 exists only among incoming invoices, inv1 only
  // among outgoing ones and sup9 in neither. So in-ok passes, in-wrong and out-wrong fail although
  // their ids exist in the other table, and in-missing fails outright. A check that looked in both
  // tables for every row would miss the two wrong ones.
  exec(R"sql(
    INSERT INTO incoming_invoices (id, invoice_number, supplier, invoice_date) VALUES ('sup1', 'L-1', 'Farben AG', '2026-02-01');
    INSERT INTO payment_allocations VALUES
      ('in-ok',        'BANKRETURN:r1', 'sup1', 'incoming', 50, '2026-03-01', ''),
      ('in-wrong',     'tx2',           'inv1', 'incoming', 50, '2026-03-01', ''),
      ('in-missing',   'tx3',           'sup9', 'incoming', 50, '2026-03-01', ''),
      ('out-wrong',    'tx4',           'sup1', 'outgoing', 50, '2026-03-01', '');
  )sql");
  auto found = ok(find_orphan_payment_allocations(handle));
  std::set<std::string> ids;
  for (const auto& record : found) ids.insert(record.record_id);
  EXPECT_EQ(ids, (std::set<std::string>{"in-wrong", "in-missing", "out-wrong"}));
  // The set would hide a row reported twice, so the number of findings is checked separately.
  EXPECT_EQ(found.size(), 3u);
}

TEST_F(DataQualityTest, IncomingAllocationWithoutIncomingInvoiceTableIsAFinding) {
  seed_intact();
  // Without incoming_invoices no incoming allocation can have its invoice, so the row is reported
  // and the query does not fail. The seeded outgoing allocation stays out of the findings because
  // inv1 is present.
  exec("INSERT INTO payment_allocations VALUES ('in1', 'tx9', 'sup1', 'incoming', 10, '2026-03-01', '')");
  EXPECT_EQ(ok(find_orphan_payment_allocations(handle)),
            (Orphans{{"payment_allocations", "in1", kInvoiceMissing}}));
}

TEST_F(DataQualityTest, MissingAllocationTableFailsCheckAndWholeReport) {
  seed_intact();
  exec("DROP TABLE payment_allocations");
  // This check reads other tables and is not affected by the dropped one.
  EXPECT_EQ(ok(find_orphan_invoices(handle)), Orphans{});
  auto check = find_orphan_payment_allocations(handle);
  ASSERT_FALSE(check.ok());
  EXPECT_EQ(check.error(), "no such table: payment_allocations");
  // Adds a real invoice finding before the report is made. The report must still answer with the
  // error alone and not with the finding it could have collected first.
  exec("INSERT INTO invoices (id, customer_id) VALUES ('lost', 'nobody')");
  auto report = generate_data_quality_report(handle);
  ASSERT_FALSE(report.ok());
  EXPECT_EQ(report.error(), "no such table: payment_allocations");
}

TEST_F(DataQualityTest, MissingDatabaseFileIsCreatedAndTheQueryNamesTheMissingTable) {
  // The test's own connection is closed before the file is removed, so the check has to open the
  // path itself and cannot meet a file that is still held open.
  db_.reset();
  std::filesystem::remove(home.database_path());
  auto check = find_orphan_invoices(handle);
  ASSERT_FALSE(check.ok());
  // The error comes from the query and not from opening the file: a missing database is created
  // empty, and the first table asked for is then unknown.
  EXPECT_EQ(check.error(), "no such table: invoices");
  EXPECT_TRUE(std::filesystem::exists(home.database_path()));
}

TEST_F(DataQualityTest, RowsWhoseIdIsNotTextAreLeftOut) {
  // All three items refer to the same missing invoice and differ only in their id: a blob, NULL
  // and text. SQLite does not convert a blob in a TEXT column and accepts NULL in a primary key of
  // this kind, so such rows can really occur.
  exec(R"sql(
    INSERT INTO invoice_items (id, invoice_id) VALUES (X'6974', 'x'), (NULL, 'x'), ('it-text', 'x');
  )sql");
  EXPECT_EQ(ok(find_orphan_invoice_items(handle)), (Orphans{{"invoice_items", "it-text", kInvoiceMissing}}));
}

// A failure in the middle of the scan must fail the check: answering the rows
// read so far would pass a partial diagnosis off as complete.
TEST_F(DataQualityTest, FailureWhileSteppingFailsTheCheckAndTheReport) {
  // The table is replaced by a view of the same name, so the check runs its usual query. Rows it-a
  // and it-b come out normally; for it-c the text starts with a brace, json() is applied to it and
  // raises an error. The failure thus arises after rows were already delivered, not when the
  // statement is prepared.
  exec(R"sql(
    DROP TABLE invoice_items;
    CREATE TABLE raw_items (seq INTEGER PRIMARY KEY, id TEXT, invoice_id TEXT);
    INSERT INTO raw_items (id, invoice_id) VALUES ('it-a', 'gone'), ('it-b', 'gone'), ('it-c', '{broken'), ('it-d', 'gone');
    CREATE VIEW invoice_items AS
      SELECT id, CASE WHEN invoice_id LIKE '{%' THEN json(invoice_id) ELSE invoice_id END AS invoice_id
      FROM raw_items ORDER BY seq;
  )sql");
  auto check = find_orphan_invoice_items(handle);
  ASSERT_FALSE(check.ok()) << "answered " << check->size() << " findings";
  EXPECT_EQ(check.error(), "malformed JSON");
  // The invoice check before it succeeds on an empty table, so the error must travel out of the
  // item check and end the whole report.
  auto report = generate_data_quality_report(handle);
  ASSERT_FALSE(report.ok());
  EXPECT_EQ(report.error(), "malformed JSON");
}

TEST_F(DataQualityTest, ChecksReadTheMainDatabaseOfTheConfigFolder) {
  auto path = sqlite::main_database_path(handle);
  ASSERT_TRUE(path.ok());
  EXPECT_EQ(*path, home.database_path());
  // A database elsewhere is not what the checks read.
  testing::SqliteTestDb elsewhere(home.root() / "kovarin.db", false);
  // The second file gets the same schema and one certain orphan, while the main database has its
  // tables but no rows. An empty answer therefore proves which file was read; reading the other
  // one would return 'fremd'.
  elsewhere.exec("PRAGMA foreign_keys = OFF");
  elsewhere.exec(kSchema);
  elsewhere.exec("INSERT INTO invoices (id, customer_id) VALUES ('fremd', 'gone')");
  auto check = find_orphan_invoices(handle);
  ASSERT_TRUE(check.ok()) << check.error();
  EXPECT_EQ(*check, Orphans{});
}

// Only a value above the threshold is a WARNING; an equal value is still OK.
TEST(QualityAlert, StatusComparesValueWithThreshold) {
  struct Case {
    std::int64_t value, threshold;
    const char* status;
  };
  // The last two rows put the largest and smallest 64-bit integers against each other. Deciding by
  // the sign of value minus threshold would overflow there, so the two numbers have to be compared
  // directly.
  const Case cases[] = {{10, 10, "OK"},
                        {11, 10, "WARNING"},
                        {-5, -10, "WARNING"},
                        {-10, -5, "OK"},
                        {INT64_MAX, INT64_MIN, "WARNING"},
                        {INT64_MIN, INT64_MAX, "OK"}};
  for (const auto& c : cases) {
    auto alert = create_quality_alert("open_items", c.value, c.threshold);
    EXPECT_EQ(alert.status, c.status) << c.value << " vs " << c.threshold;
    EXPECT_EQ(alert.metric, "open_items");
    EXPECT_EQ(alert.current_value, c.value);
    EXPECT_EQ(alert.threshold, c.threshold);
  }
}

TEST(QualityAlert, AcknowledgingReplacesOnlyTheStatusAndNothingIsKept) {
  AppHandle handle;
  // The value 3 lies under the threshold 5, so the status starts as OK. Acknowledging does not
  // depend on the alert having been a WARNING.
  Json body = {{"alert", {{"metric", "Dubletten"}, {"current_value", 3}, {"threshold", 5}, {"status", "OK"}}}};
  auto answer = bridge::dispatch("acknowledge_quality_alert_command", &body, handle);
  ASSERT_TRUE(answer && answer->ok());
  EXPECT_EQ(answer->value().dump(),
            R"({"metric":"Dubletten","current_value":3,"threshold":5,"status":"ACKNOWLEDGED"})");
  Json none = Json::object();
  auto history = bridge::dispatch("get_quality_alert_history", &none, handle);
  ASSERT_TRUE(history && history->ok());
  // The alert acknowledged just before does not appear here, so the history stays empty even after
  // a successful call.
  EXPECT_EQ(history->value(), Json::array());
}

TEST(QualityReport, SingleScoreReportKeepsValuesAndCountsIssues) {
  struct Case {
    double score;
    std::uint64_t issues;
    const char* summary;
  };
  // Scores outside 0 to 100, such as 250 and -3, are kept as given and not clamped. The summary
  // follows from the number of issues alone: 0 has its own sentence, and any other tested number,
  // 1 included, is put before the same plural wording.
  const Case cases[] = {{95.5, 0, "Keine Qualitätsprobleme erkannt"},
                        {250, 1, "1 Qualitätsprobleme erkannt"},
                        {-3, 12, "12 Qualitätsprobleme erkannt"}};
  for (const auto& c : cases) {
    auto report = create_quality_report("2026-03", c.score, c.issues);
    EXPECT_EQ(report.report_id, "QUALITY-2026-03");
    EXPECT_EQ(report.period, "2026-03");
    EXPECT_EQ(report.quality_score, c.score);
    EXPECT_EQ(report.issues_found, c.issues);
    EXPECT_EQ(report.summary, c.summary);
  }
}

TEST(QualityReport, TrendReportScoresLevelsAndRoundsOnlyTheText) {
  struct Case {
    std::vector<double> scores;
    double score;
    const char* summary;
  };
  // The score is the share of values that reach 100, not their average: of 100, 95 and 80 one
  // does, giving 33.33, while the average 91.67 decides the level. An average of 90 still reads
  // Stabil and 70 reads Beobachten; just under 70 is Kritisch. 120 counts as reaching 100 and
  // enters the average uncapped, giving 110. An empty list has its own label, with average 0 and
  // score 100, so nothing is divided by zero.
  const Case cases[] = {
      {{}, 100.0, "Qualitätstrend: Keine Daten | Durchschnitt: 0.00% | Score: 100.00%"},
      {{100, 95, 80}, 100.0 / 3.0, "Qualitätstrend: Stabil | Durchschnitt: 91.67% | Score: 33.33%"},
      {{100, 100}, 100.0, "Qualitätstrend: Stabil | Durchschnitt: 100.00% | Score: 100.00%"},
      {{99.9, 100}, 50.0, "Qualitätstrend: Stabil | Durchschnitt: 99.95% | Score: 50.00%"},
      // 69.995 lies just above its binary neighbour: the text rounds up, the level does not.
      {{70, 69.99}, 0.0, "Qualitätstrend: Kritisch | Durchschnitt: 70.00% | Score: 0.00%"},
      {{70, 70}, 0.0, "Qualitätstrend: Beobachten | Durchschnitt: 70.00% | Score: 0.00%"},
      {{89.99, 90.01}, 0.0, "Qualitätstrend: Stabil | Durchschnitt: 90.00% | Score: 0.00%"},
      {{120, 100}, 100.0, "Qualitätstrend: Stabil | Durchschnitt: 110.00% | Score: 100.00%"},
  };
  for (const auto& c : cases) {
    auto report = create_quality_report_command("Q1", c.scores, 7);
    EXPECT_EQ(report.report_id, "REPORT-Q1");
    EXPECT_EQ(report.issues_found, 7u);
    // The number keeps its full precision, 33.333... where the text shows 33.33, and is compared
    // with a tolerance of a few last binary places because the order of multiplying and dividing
    // can change the final bit.
    EXPECT_DOUBLE_EQ(report.quality_score, c.score) << c.summary;
    EXPECT_EQ(report.summary, c.summary);
  }
}

TEST(QualityReport, SummaryUsesDecimalPointUnderAGermanLocale) {
  // Held in an optional so that the locale can be ended in the middle of the test, before the
  // final comparison.
  std::optional<testing::ScopedGermanLocale> german(std::in_place);
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.2f", 91.67);
  // Proves that the comma locale is really in force. Without this check the test would also pass
  // where the locale had no effect on formatting.
  ASSERT_STREQ(probe, "91,67");
  auto report = create_quality_report_command("Q1", {100, 95, 80}, 0);
  // The summary is finished text by now, so restoring the locale cannot change it.
  german.reset();
  EXPECT_EQ(report.summary, "Qualitätstrend: Stabil | Durchschnitt: 91.67% | Score: 33.33%");
}

TEST(QualityReport, BridgeRejectsFractionalIssueCount) {
  AppHandle handle;
  // The fraction must be refused and not cut down to 1. The command name is known, so an answer
  // exists and the refusal sits inside it.
  Json fraction = {{"period", "Q1"}, {"qualityScore", 90.0}, {"issuesFound", 1.5}};
  auto rejected = bridge::dispatch("create_quality_report", &fraction, handle);
  ASSERT_TRUE(rejected);
  EXPECT_FALSE(rejected->ok());

  Json body = {{"period", "Q1"}, {"qualityScore", 90.5}, {"issuesFound", 0}};
  auto answer = bridge::dispatch("create_quality_report", &body, handle);
  ASSERT_TRUE(answer && answer->ok());
  EXPECT_EQ(answer->value().dump(),
            R"({"report_id":"QUALITY-Q1","period":"Q1","quality_score":90.5,"issues_found":0,"summary":"Keine Qualitätsprobleme erkannt"})");
}

TEST(FeatureRecords, BlankIdOrNameIsRefusedAndNothingStored) {
  struct Case {
    const char* id;
    const char* name;
    const char* error;
  };
  // The id is checked before the name, so two blanks report the id. Tabs and line breaks count as
  // blank, and so do the no-break space and the ideographic space in the last row, which a test
  // for ASCII whitespace alone would let through.
  const Case cases[] = {{"", "", "Feature ID fehlt"},
                        {" \t\n", "Export", "Feature ID fehlt"},
                        {"f1", "   ", "Feature Name fehlt"},
                        {"f1", "\u00a0\u3000", "Feature Name fehlt"}};
  auto before = load_feature_records_command();
  ASSERT_TRUE(before.ok());
  for (const auto& c : cases) {
    auto created = create_feature_record_command(c.id, c.name);
    ASSERT_FALSE(created.ok()) << c.id << "/" << c.name;
    EXPECT_EQ(created.error(), c.error);
  }
  // The refused calls must leave the store at the size it had before them.
  EXPECT_EQ(load_feature_records_command()->size(), before->size());
}

TEST(FeatureRecords, CreationsAppendInOrderUntrimmedAndDuplicatesAllowed) {
  auto before = load_feature_records_command();
  ASSERT_TRUE(before.ok());
  AppHandle handle;
  // Both records use the same id, so the store must not treat it as a unique key. The spaces
  // around the first name must survive: blankness is judged without altering what is stored.
  Json first = {{"id", "dup"}, {"name", " Mahnwesen "}};
  Json second = {{"id", "dup"}, {"name", "Kasse"}};
  auto a = bridge::dispatch("create_feature_record_command", &first, handle);
  auto b = bridge::dispatch("create_feature_record_command", &second, handle);
  ASSERT_TRUE(a && a->ok() && b && b->ok());
  EXPECT_EQ(a->value().dump(), R"({"id":"dup","name":" Mahnwesen ","status":"created"})");

  auto after = load_feature_records_command();
  ASSERT_TRUE(after.ok());
  // Stops on a wrong size before the two new records are read by index. They stand directly behind
  // the earlier ones, at before->size() and the place after it.
  ASSERT_EQ(after->size(), before->size() + 2);
  EXPECT_EQ((*after)[before->size()].name, " Mahnwesen ");
  EXPECT_EQ((*after)[before->size() + 1].name, "Kasse");
}

TEST(FeatureRecords, ConcurrentCreationsAreAllKept) {
  auto before = load_feature_records_command()->size();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      // Four threads with 250 records each give the 1000 checked below. The thread number becomes
      // the id and the counter the name, so each record tells where it came from and in which
      // position.
      for (int i = 0; i < 250; ++i) create_feature_record_command("t" + std::to_string(t), std::to_string(i));
    });
  }
  for (auto& thread : threads) thread.join();
  auto after = load_feature_records_command();
  ASSERT_TRUE(after.ok());
  ASSERT_EQ(after->size(), before + 1000);
  // Each thread's records keep their own order.
  std::map<std::string, int> next;
  for (std::size_t i = before; i < after->size(); ++i) {
    const auto& record = (*after)[i];
    // The map starts a new id at 0 and counts up with each record of that id. Records of different
    // threads may be mixed in any way, but the names under t0, for example, must read 0, 1, 2 and
    // so on up to 249. A lost, repeated or swapped record breaks the sequence.
    EXPECT_EQ(record.name, std::to_string(next[record.id]++));
  }
}

}  // namespace
}  // namespace lasuro::data_quality
