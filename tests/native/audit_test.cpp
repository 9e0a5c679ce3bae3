/*
 * Tests the audit log through its public functions and the command bridge: recording, history,
 * filtering, export and digest. Rows get into the log in two ways. record() goes through the
 * audited function, which sets the time stamp itself, while seed() writes straight into SQLite so
 * that a test can fix the time stamps and compare whole entries. Seeding needs the table to exist,
 * so it reads the history first. Expected lists are written newest first, the reverse of the order
 * of recording.
 */
#include <sqlite3.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "audit/audit.hpp"
#include "lib/commands.hpp"
#include "support/sqlite_test_db.hpp"
#include "support/temp_app_home.hpp"
#include "support/test_env.hpp"

namespace lasuro::audit {

// Stands outside the unnamed namespace, in the namespace of AuditEntry, so that argument-dependent
// lookup finds it when std::vector compares its elements inside EXPECT_EQ.
bool operator==(const AuditEntry& a, const AuditEntry& b) {
  return a.action == b.action && a.entity == b.entity && a.timestamp == b.timestamp && a.user_id == b.user_id;
}

namespace {

using Entries = std::vector<AuditEntry>;

// Writes a row with a chosen time stamp, as only a test needs to.
void insert_entry(sqlite3* db, const AuditEntry& row) {
  sqlite3_stmt* statement = nullptr;
  // ASSERT_EQ needs a function returning void and leaves only this one, so after a failure here
  // the calling test carries on.
  ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO audit_log (action, entity, user_id, created_at) VALUES (?1, ?2, ?3, ?4)",
                               -1, &statement, nullptr),
            SQLITE_OK);
  // The order follows the placeholders, not the struct: the time stamp is the third field of an
  // AuditEntry but fills ?4, created_at.
  const std::string* values[] = {&row.action, &row.entity, &row.user_id, &row.timestamp};
  // SQLite counts parameters from 1, hence i + 1. An empty string is bound as empty text, not as
  // NULL.
  for (int i = 0; i < 4; ++i) sqlite3_bind_text(statement, i + 1, values[i]->c_str(), -1, SQLITE_TRANSIENT);
  EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE);
  sqlite3_finalize(statement);
}

// Asks SQLite's own catalogue over a separate connection, since calling get_audit_history to find
// out would create the table.
bool has_audit_table(const std::filesystem::path& database) {
  testing::SqliteTestDb db(database, false);
  return db.integer("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'audit_log'") == 1;
}

class AuditTest : public ::testing::Test {
 protected:
  void record(const std::string& action, const std::string& entity, const std::string& user) {
    auto recorded = audit_before_database_change(handle, action, entity, user);
    ASSERT_TRUE(recorded.ok()) << recorded.error();
    EXPECT_TRUE(*recorded);
  }
  // Rows with chosen time stamps, in this order of recording.
  void seed(const std::vector<AuditEntry>& rows) {
    ASSERT_TRUE(get_audit_history(handle).ok());  // creates the table
    testing::SqliteTestDb db(home.database_path(), false);
    for (const auto& row : rows) insert_entry(db.get(), row);
  }

  // Members are built in this order and destroyed in reverse, so the home exists before the handle
  // and outlives it.
  testing::TempAppHome home;
  AppHandle handle;
};

TEST_F(AuditTest, HistoryOnFreshDatabaseCreatesTableAndIsEmpty) {
  auto history = get_audit_history(handle);
  ASSERT_TRUE(history.ok()) << history.error();
  EXPECT_TRUE(history->empty());
  EXPECT_TRUE(has_audit_table(home.database_path()));
}

TEST_F(AuditTest, RecordingsComeBackNewestFirstWithUtcTimestamps) {
  record("insert", "customers", "u1");
  record("update", "invoices", "u2");
  // Empty values are accepted and kept as a row of their own. The three recordings can fall within
  // one second, and the time stamps have no fractions, so the order expected below must also hold
  // between equal time stamps.
  record("", "", "");

  auto history = get_audit_history(handle);
  ASSERT_TRUE(history.ok()) << history.error();
  ASSERT_EQ(history->size(), 3u);
  EXPECT_EQ((*history)[0].action, "");
  EXPECT_EQ((*history)[0].entity, "");
  EXPECT_EQ((*history)[0].user_id, "");
  EXPECT_EQ((*history)[1].action, "update");
  EXPECT_EQ((*history)[1].entity, "invoices");
  EXPECT_EQ((*history)[1].user_id, "u2");
  EXPECT_EQ((*history)[2].action, "insert");
  // regex_match has to cover the whole text, so a fraction of a second, a "T" or a zone suffix
  // would fail.
  const std::regex sqlite_utc(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})");
  for (const auto& entry : *history) EXPECT_TRUE(std::regex_match(entry.timestamp, sqlite_utc)) << entry.timestamp;
}

TEST_F(AuditTest, BridgeAnswersEntriesWithKeysInRecordOrder) {
  // The argument is named userId on the way in, while the entry that comes back calls the same
  // value user_id.
  Json body = {{"action", "löschen"}, {"entity", "invoice:7"}, {"userId", "admin"}};
  auto recorded = bridge::dispatch("audit_before_database_change", &body, handle);
  ASSERT_TRUE(recorded && recorded->ok());
  EXPECT_EQ(recorded->value(), Json(true));

  Json empty = Json::object();
  auto history = bridge::dispatch("get_audit_history", &empty, handle);
  ASSERT_TRUE(history && history->ok());
  const Json& entry = history->value().at(0);
  // The vector keeps the sequence in which the object yields its keys, so a missing, additional or
  // displaced key fails the comparison.
  std::vector<std::string> keys;
  for (auto it = entry.begin(); it != entry.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"action", "entity", "timestamp", "user_id"}));
  EXPECT_EQ(entry["action"], "löschen");
  EXPECT_EQ(entry["user_id"], "admin");
}

TEST_F(AuditTest, FailuresOfLocationAndOpeningPassTheirText) {
  // With the folder gone, SQLite cannot create the database file, and its own message has to
  // arrive unchanged.
  std::filesystem::remove_all(home.config_dir());
  auto missing_folder = audit_before_database_change(handle, "a", "b", "c");
  ASSERT_FALSE(missing_folder.ok());
  EXPECT_EQ(missing_folder.error(), "unable to open database file");

  // Both variables have to go, since the configuration folder can be derived from either. This
  // half comes second because the one above needs a location that can still be determined.
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("HOME");
  auto no_home = get_audit_history(handle);
  ASSERT_FALSE(no_home.ok());
  EXPECT_EQ(no_home.error(), "Home-Verzeichnis des Benutzers konnte nicht ermittelt werden.");
}

TEST_F(AuditTest, FilterCombinesConditionsAsTextComparisons) {
  // The rows differ in day, user and letter case of the action, so that each condition can be seen
  // to drop some of them.
  const AuditEntry feb{"insert", "customers", "2026-02-28 23:59:59", "anna"};
  const AuditEntry mar1a{"update", "invoices", "2026-03-01 09:15:02", "anna"};
  const AuditEntry mar1b{"insert", "invoices", "2026-03-01 17:00:00", "ben"};
  const AuditEntry mar2{"Update", "invoices", "2026-03-02 08:00:00", "anna"};
  seed({feb, mar1a, mar1b, mar2});
  using Text = std::optional<std::string>;
  struct Case {
    const char* name;
    Text from, to, user, action;
    Entries expected;
  };
  // Bounds are compared as text, and a prefix sorts before the longer text. As an end,
  // "2026-03-02" is smaller than "2026-03-02 08:00:00", so mar2 drops out; as a start,
  // "2026-03-01" is smaller than "2026-03-01 09:15:02", so mar1a stays. An empty bound is still a
  // bound: no time stamp is at or below "", and every one is above it. Only the user treats empty
  // as absent.
  const Case cases[] = {
      {"no filter", {}, {}, {}, {}, {mar2, mar1b, mar1a, feb}},
      {"user only", {}, {}, "anna", {}, {mar2, mar1a, feb}},
      {"empty user counts as absent", {}, {}, "", {}, {mar2, mar1b, mar1a, feb}},
      {"bare day as end excludes that day", "2026-03-01", "2026-03-02", {}, {}, {mar1b, mar1a}},
      {"empty end matches nothing", {}, "", {}, {}, {}},
      {"empty start matches everything", "", {}, {}, {}, {mar2, mar1b, mar1a, feb}},
      {"action is case-sensitive", {}, {}, {}, "update", {mar1a}},
      {"all four", "2026-02-01", "2026-03-03", "anna", "Update", {mar2}},
      {"unknown user", {}, {}, "carl", {}, {}},
  };
  for (const auto& c : cases) {
    auto found = filter_audit_history(handle, c.from, c.to, c.user, c.action);
    ASSERT_TRUE(found.ok()) << c.name << ": " << found.error();
    EXPECT_EQ(*found, c.expected) << c.name;
  }
}

TEST_F(AuditTest, FilterValuesAreBoundNotSpliced) {
  seed({{"insert", "customers", "2026-03-01 10:00:00", "anna"}});
  // Spliced between quotes, this value would make the condition user_id = 'x' OR '1'='1', which is
  // true for anna's row. Bound, it is just a user name that nobody has.
  auto found = filter_audit_history(handle, {}, {}, "x' OR '1'='1", {});
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_TRUE(found->empty());
}

TEST_F(AuditTest, FilterWithoutTableFailsWhileHistoryCreatesIt) {
  auto filtered = filter_audit_history(handle, {}, {}, {}, {});
  ASSERT_FALSE(filtered.ok());
  EXPECT_EQ(filtered.error(), "no such table: audit_log");
  // The failed filter must not have created the table on the way. This has to be checked before
  // the history call below, which does create it.
  EXPECT_FALSE(has_audit_table(home.database_path()));

  ASSERT_TRUE(get_audit_history(handle).ok());
  auto after = filter_audit_history(handle, {}, {}, {}, {});
  ASSERT_TRUE(after.ok()) << after.error();
  EXPECT_TRUE(after->empty());
}

TEST_F(AuditTest, ExportWritesHeaderThenOneLinePerEntryWithBreaksAndSeparatorsEscaped) {
  // Unlike the filter, the export works on a fresh database and then consists of the header alone.
  auto empty = export_audit_history(handle);
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_EQ(*empty, "Lasuro-Ruvuva Audit Export\nVersion: 29.58.0\n============================\n");

  // The second entry tries to forge a whole line of its own.
  seed({{"Rechnung geändert", "invoices | 7", "2026-03-01 09:15:02", "jürgen"},
        {"a\n2026-01-01 00:00:00 | admin | gelöscht | x\r", "C:\\n", "2026-03-02 10:00:00", "u"}});
  // The columns are time stamp, user, action and entity. A line feed becomes a backslash and "n",
  // a carriage return a backslash and "r", and a bar gets a backslash before it. The backslash
  // itself is doubled, so the entity C:\n, typed with a real backslash, comes out as C:\\n and
  // cannot be mistaken for an escaped line break.
  auto text = export_audit_history(handle);
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(*text,
            "Lasuro-Ruvuva Audit Export\nVersion: 29.58.0\n============================\n"
            "2026-03-02 10:00:00 | u | a\\n2026-01-01 00:00:00 \\| admin \\| gelöscht \\| x\\r | C:\\\\n\n"
            "2026-03-01 09:15:02 | jürgen | Rechnung geändert | invoices \\| 7\n");
}

// The digest as the coreutils program computes it over the same bytes.
std::string sha256sum_of(const std::filesystem::path& folder, const std::string& bytes) {
  auto file = folder / "export.txt";
  // The temporary stream is closed at the end of this statement, so the bytes are on file before
  // sha256sum reads them. Binary mode keeps them unchanged.
  std::ofstream(file, std::ios::binary) << bytes;
  // The program prints the digest before the file name; SHA-256 is 32 bytes, hence 64 hex digits.
  return testing::run_ok("sha256sum", {"--", file.string()}).substr(0, 64);
}

TEST_F(AuditTest, DigestEqualsSha256sumOfTheExportAndFollowsNewEntries) {
  std::vector<std::string> digests;
  // Round 0 signs the header of an empty log; round 1 adds an entry with umlauts, so text beyond
  // ASCII is hashed as well.
  for (int round = 0; round < 2; ++round) {
    if (round == 1) record("Überweisung gelöscht", "payment_allocations", "müller");
    auto text = export_audit_history(handle);
    // The digest is made by a second call, so it matches only if two exports of an unchanged log
    // are the same byte for byte.
    auto digest = sign_audit_export(handle);
    ASSERT_TRUE(text.ok() && digest.ok());
    EXPECT_EQ(*digest, sha256sum_of(home.root(), *text)) << "round " << round;
    EXPECT_TRUE(std::regex_match(*digest, std::regex("[0-9a-f]{64}"))) << *digest;
    digests.push_back(*digest);
  }
  EXPECT_NE(digests[0], digests[1]);
}

TEST_F(AuditTest, RecordingWaitsForAnotherWriterInsteadOfFailing) {
  // Creates the table, which the other connection's insert needs.
  ASSERT_TRUE(get_audit_history(handle).ok());
  testing::SqliteTestDb other(home.database_path(), false);
  // The lock is taken before the thread starts, so the recording below cannot slip in ahead of it.
  other.exec("BEGIN EXCLUSIVE");
  other.exec("INSERT INTO audit_log (action, entity, user_id, created_at) VALUES ('web', 'x', 'w', datetime('now'))");
  // The commit needs a thread of its own, because this one is held up in the recording until the
  // lock is released.
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    other.exec("COMMIT");
  });
  auto recorded = audit_before_database_change(handle, "native", "y", "n");
  // Joined before the assertion: ASSERT_TRUE returns from the test on failure, and destroying a
  // thread that is still joinable ends the whole program.
  release.join();
  ASSERT_TRUE(recorded.ok()) << recorded.error();

  auto history = get_audit_history(handle);
  ASSERT_TRUE(history.ok());
  ASSERT_EQ(history->size(), 2u);
  // "native" as the newest entry shows that it was written after the other writer's row, not in
  // place of it.
  EXPECT_EQ((*history)[0].action, "native");
  EXPECT_EQ((*history)[1].action, "web");
}

}  // namespace
}  // namespace lasuro::audit
