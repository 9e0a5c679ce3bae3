// The shared SQLite layer on real files: where the main database lies, what
// every connection has switched on, statements, and the scoped transaction.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "lib/sqlite/connection.hpp"
#include "lib/sqlite/failure_text.hpp"
#include "lib/sqlite/transaction.hpp"
#include "support/sqlite_test_db.hpp"
#include "support/temp_app_home.hpp"
#include "support/test_env.hpp"

namespace fs = std::filesystem;
using lasuro::AppHandle;
using lasuro::Result;
using lasuro::Unit;
using lasuro::testing::ScopedEnv;
using lasuro::testing::SqliteTestDb;
using lasuro::testing::TempAppHome;
namespace sqlite = lasuro::sqlite;

namespace {

// The customer reference is deferred, so the moment it is checked depends on the caller: inside an
// open transaction a missing customer is noticed only at COMMIT, while a lone statement in
// autocommit fails as soon as it ends. The tests below use both.
constexpr const char* kFamilySchema =
    "CREATE TABLE customers(id INTEGER PRIMARY KEY, name TEXT NOT NULL);"
    "CREATE TABLE invoices(id INTEGER PRIMARY KEY,"
    " customer_id INTEGER NOT NULL REFERENCES customers(id) DEFERRABLE INITIALLY DEFERRED);";

// GoogleTest builds a new fixture object for each test, so each one starts with its own home and
// just customer 1 in the database. Tests act through open() and check the outcome through count(),
// which does not share their connection.
class SqliteLayerTest : public ::testing::Test {
 protected:
  // The tables are written through the helper and not through the layer under test. The helper is
  // a local, so its lifetime ends before the test body starts.
  void SetUp() override {
    SqliteTestDb db(path(), false);
    db.exec(kFamilySchema);
    db.exec("INSERT INTO customers VALUES (1, 'Malerei Sommer');");
  }
  fs::path path() const { return home.database_path(); }
  // Uses EXPECT because the ASSERT macros return without a value and so cannot stand in a function
  // that returns a connection.
  sqlite::Connection open(sqlite::Access access = sqlite::Access::read_write) {
    auto connection = sqlite::Connection::open(path(), access);
    EXPECT_TRUE(connection) << connection.error();
    return std::move(connection).value();
  }
  // Reads through a connection of its own, so it sees committed rows only; a row still pending in
  // a test's transaction is not counted. The table name is joined into the SQL because SQLite
  // cannot bind identifiers.
  std::int64_t count(const char* table) {
    return SqliteTestDb(path(), false).integer(std::string("SELECT count(*) FROM ") + table);
  }

  TempAppHome home;
};

TEST(MainDatabasePath, LiesDirectlyInTheConfigFolder) {
  struct Case {
    const char* what;
    std::optional<std::string> home;
    std::optional<std::string> config_home;
    std::optional<std::string> expected;  // nullopt: no location
  } cases[] = {
      {"configuration home set", "/home/maler", "/home/maler/.cfg", "/home/maler/.cfg/de.kovarin.desktop/kovarin.db"},
      {"configuration home unset", "/home/maler", std::nullopt, "/home/maler/.config/de.kovarin.desktop/kovarin.db"},
      {"relative configuration home is ignored", "/home/maler", "cfg",
       "/home/maler/.config/de.kovarin.desktop/kovarin.db"},
      {"no home at all", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both variables are set anew inside the loop body, so no row depends on the environment of
    // the machine or on the row before it.
    ScopedEnv home("HOME", c.home);
    ScopedEnv config("XDG_CONFIG_HOME", c.config_home);
    auto path = sqlite::main_database_path(AppHandle{});
    if (c.expected) {
      ASSERT_TRUE(path) << path.error();
      EXPECT_EQ(*path, fs::path(*c.expected));
    } else {
      ASSERT_FALSE(path);
      EXPECT_EQ(path.error(), "Home-Verzeichnis des Benutzers konnte nicht ermittelt werden.");
    }
  }
}

// No path is passed in. Finding the customer that SetUp wrote under path() shows that the layer
// arrives at the same file by itself.
TEST_F(SqliteLayerTest, OpensTheMainDatabaseThroughTheOneLocation) {
  auto connection = sqlite::open_main_database(AppHandle{}, sqlite::Access::read_only);
  ASSERT_TRUE(connection) << connection.error();
  EXPECT_EQ(*connection->first_text("SELECT name FROM customers"), "Malerei Sommer");
}

// The order of the rows matters: three of them share one missing file, and the row that creates it
// has to come last. Placed earlier, it would let the other two open the file and fail their
// checks.
TEST_F(SqliteLayerTest, OpeningFollowsTheAccessAsked) {
  const fs::path missing = home.root() / "neu.db";
  const fs::path no_folder = home.root() / "gibt-es-nicht" / "neu.db";
  struct Case {
    const char* what;
    fs::path file;
    sqlite::Access access;
    std::optional<std::string> error;
    bool file_after;
  } cases[] = {
      {"read-only, missing file", missing, sqlite::Access::read_only, "unable to open database file", false},
      {"read-write, missing file", missing, sqlite::Access::read_write, "unable to open database file", false},
      {"create, missing folder", no_folder, sqlite::Access::create, "unable to open database file", false},
      {"create, missing file", missing, sqlite::Access::create, std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto connection = sqlite::Connection::open(c.file, c.access);
    if (c.error) {
      ASSERT_FALSE(connection);
      EXPECT_EQ(connection.error(), *c.error);
    } else {
      ASSERT_TRUE(connection) << connection.error();
    }
    // Checked after failures too, so that a refused open cannot leave an empty file behind. With
    // create, SQLite makes the file but not its parent folder, hence the failure for the missing
    // folder.
    EXPECT_EQ(fs::exists(c.file), c.file_after);
  }
}

// Opening succeeds and the refusal comes only with the write itself. The layer hands on SQLite's
// own English message here; turning it into German is a separate step, tested next.
TEST_F(SqliteLayerTest, ReadOnlyConnectionsRefuseWrites) {
  auto reader = open(sqlite::Access::read_only);
  auto written = reader.exec("INSERT INTO customers VALUES (2, 'Farbenhaus')");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "attempt to write a readonly database");
  EXPECT_EQ(count("customers"), 1);
}

TEST(FailureInGerman, NamesTheConditionFirstAndKeepsTheRawWordsAfterIt) {
  struct Case {
    const char* raw;
    const char* shown;
  } cases[] = {
      {"attempt to write a readonly database",
       "Die Datenbank ist schreibgeschützt und kann nicht beschrieben werden. (attempt to write a readonly database)"},
      {"database disk image is malformed", "Die Datei ist beschädigt oder unvollständig. (database disk image is malformed)"},
      {"file is not a database", "Die Datei ist keine SQLite-Datenbank. (file is not a database)"},
      {"database is locked",
       "Die Datenbank wird gerade von einem anderen Vorgang benutzt; bitte erneut versuchen. (database is locked)"},
      {"No space left on device", "Der Datenträger ist voll. (No space left on device)"},
      {"Permission denied", "Keine Berechtigung für die Datei oder ihren Ordner. (Permission denied)"},
      // Our own German texts pass unchanged.
      {"Bestätigung fehlt.", "Bestätigung fehlt."},
  };
  for (const auto& c : cases) EXPECT_EQ(sqlite::failure_in_german(c.raw), c.shown) << c.raw;
}

// SQLite keeps foreign key enforcement per connection and not in the database file, so each access
// mode has to be asked separately.
TEST_F(SqliteLayerTest, EveryConnectionEnforcesForeignKeys) {
  for (auto access : {sqlite::Access::read_only, sqlite::Access::read_write, sqlite::Access::create}) {
    EXPECT_EQ(*open(access).first_integer("PRAGMA foreign_keys"), 1);
  }
  auto writer = open();
  // There is no open transaction, so even the deferred reference is checked at the end of this
  // statement and customer 404 is missed at once.
  auto orphan = writer.exec("INSERT INTO invoices VALUES (1, 404)");
  ASSERT_FALSE(orphan);
  EXPECT_EQ(orphan.error(), "FOREIGN KEY constraint failed");
  // Invoice id 1 is still free because the orphan was refused. The insert is valid, and it is the
  // DELETE that fails, since the new invoice now refers to customer 1.
  auto parent_gone = writer.exec("INSERT INTO invoices VALUES (1, 1); DELETE FROM customers WHERE id = 1");
  ASSERT_FALSE(parent_gone);
  EXPECT_EQ(parent_gone.error(), "FOREIGN KEY constraint failed");
  EXPECT_EQ(count("customers"), 1);
}

TEST_F(SqliteLayerTest, TransactionKeepsItsWritesOnlyWhenCommitted) {
  // The outcome of the body and the decision to commit vary independently. A body may succeed and
  // still lose its rows, either because nobody commits or because the commit is refused. In the
  // third row the duplicate customer id 1 undoes only its own statement, so the invoice written
  // before it vanishes only with the rollback of the whole transaction.
  struct Case {
    const char* what;
    // Runs inside the transaction.
    Result<Unit> (*body)(const sqlite::Connection&);
    bool body_succeeds;
    bool commit;
    std::int64_t invoices_after;
    std::optional<std::string> commit_error;
  } cases[] = {
      {"committed", [](const sqlite::Connection& db) { return db.exec("INSERT INTO invoices VALUES (1, 1)"); }, true, true,
       1, std::nullopt},
      {"left without commit",
       [](const sqlite::Connection& db) { return db.exec("INSERT INTO invoices VALUES (1, 1)"); }, true, false,
       0, std::nullopt},
      {"second statement refused after the first was written",
       [](const sqlite::Connection& db) -> Result<Unit> {
         if (auto first = db.exec("INSERT INTO invoices VALUES (1, 1)"); !first) return first;
         return db.exec("INSERT INTO customers VALUES (1, 'Doppelt')");
       },
       false, false, 0, std::nullopt},
      // A deferred reference is checked at COMMIT: the failed commit must not
      // leave the transaction open with the first row in it.
      {"commit refused by a deferred reference",
       [](const sqlite::Connection& db) -> Result<Unit> {
         if (auto first = db.exec("INSERT INTO invoices VALUES (1, 1)"); !first) return first;
         return db.exec("INSERT INTO invoices VALUES (2, 404)");
       },
       true, true, 0, "FOREIGN KEY constraint failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The first row really commits invoice 1. Without this clearing, the next insert of id 1 would
    // hit a duplicate key and the counts would carry over.
    SqliteTestDb(path(), false).exec("DELETE FROM invoices");
    // Declared outside the inner block so that it outlives the transaction and can be examined
    // once that has ended.
    auto db = open();
    {
      auto transaction = sqlite::Transaction::begin(db);
      ASSERT_TRUE(transaction) << transaction.error();
      auto written = c.body(db);
      EXPECT_EQ(written.ok(), c.body_succeeds) << (written ? "" : written.error());
      if (c.commit) {
        auto committed = transaction.value().commit();
        // A successful commit becomes an empty optional, which equals the nullopt of the rows that
        // expect no error.
        EXPECT_EQ(committed ? std::optional<std::string>() : committed.error(), c.commit_error);
      }
    }
    // SQLite reports autocommit as on only when no transaction is open. The question makes sense
    // only after the block, because leaving the scope is what ends an uncommitted transaction.
    EXPECT_TRUE(sqlite3_get_autocommit(db.get())) << "the transaction is still open";
    EXPECT_EQ(count("invoices"), c.invoices_after);
    // The connection takes the next transaction as usual.
    auto next = sqlite::Transaction::begin(db);
    EXPECT_TRUE(next) << next.error();
  }
}

TEST_F(SqliteLayerTest, AMovedTransactionEndsOnce) {
  auto db = open();
  // An optional lets the test end the transaction's lifetime at a chosen point, by reset(), while
  // the connection stays open.
  std::optional<sqlite::Transaction> kept;
  {
    auto begun = sqlite::Transaction::begin(db);
    ASSERT_TRUE(begun);
    kept.emplace(std::move(begun).value());
  }  // the moved-from one goes out of scope here and must not roll back
  // Had the moved-from object rolled back, this insert would run in autocommit and the commit
  // after it would fail for want of an open transaction.
  ASSERT_TRUE(db.exec("INSERT INTO invoices VALUES (1, 1)"));
  ASSERT_TRUE(kept->commit());
  kept.reset();
  EXPECT_EQ(count("invoices"), 1);
}

// BEGIN IMMEDIATE takes the write lock at once, so the second writer has to wait about 300 ms for
// the COMMIT on the other thread. The default timeout of open() must therefore be longer than
// that.
TEST_F(SqliteLayerTest, AWriterWaitsForACompetingWriterWithinTheBusyTimeout) {
  SqliteTestDb other(path(), false);
  other.exec("BEGIN IMMEDIATE; INSERT INTO customers VALUES (2, 'Farbenhaus');");
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    other.exec("COMMIT");
  });
  auto db = open();
  auto transaction = sqlite::Transaction::begin(db);
  // Joined before the first ASSERT: a failing ASSERT returns from the test, and destroying a
  // thread that is still joinable terminates the whole program.
  release.join();
  ASSERT_TRUE(transaction) << transaction.error();
  ASSERT_TRUE(db.exec("INSERT INTO customers VALUES (3, 'Lackwerk')"));
  ASSERT_TRUE(transaction.value().commit());
  // Customer 1 comes from SetUp, 2 from the competing writer and 3 from the one that waited.
  EXPECT_EQ(count("customers"), 3);
}

// The lock is held until after the checks, so waiting cannot help, and 50 ms keeps the test short.
// The error already appears at begin(), which shows that it claims the write lock itself; a plain
// BEGIN would succeed and leave the conflict to the first write.
TEST_F(SqliteLayerTest, AWriterGivesUpAfterItsBusyTimeout) {
  SqliteTestDb other(path(), false);
  other.exec("BEGIN IMMEDIATE; INSERT INTO customers VALUES (2, 'Farbenhaus');");
  auto db = sqlite::Connection::open(path(), sqlite::Access::read_write, std::chrono::milliseconds(50));
  ASSERT_TRUE(db);
  auto transaction = sqlite::Transaction::begin(*db);
  ASSERT_FALSE(transaction);
  EXPECT_EQ(transaction.error(), "database is locked");
  other.exec("ROLLBACK");
}

TEST_F(SqliteLayerTest, StatementsBindAndReadValuesUnchanged) {
  auto db = open();
  // Using ?1 twice lets one binding return both the value and the storage class SQLite gave it.
  auto select = db.prepare("SELECT ?1, typeof(?1)");
  ASSERT_TRUE(select) << select.error();
  struct Case {
    const char* what;
    Result<Unit> (*bind)(lasuro::sqlite::Statement&);
    const char* type;
    // A std::string and not a char pointer, because one expected text has a NUL byte inside, where
    // a plain C string would end.
    std::string text;
  } cases[] = {
      {"text with umlauts and a NUL byte",
       [](sqlite::Statement& s) { return s.bind_text(1, std::string("Gr\xC3\xBCn\0wei\xC3\x9F", 10)); }, "text",
       std::string("Gr\xC3\xBCn\0wei\xC3\x9F", 10)},
      {"empty text", [](sqlite::Statement& s) { return s.bind_text(1, ""); }, "text", ""},
      {"largest integer",
       [](sqlite::Statement& s) { return s.bind_int64(1, std::numeric_limits<std::int64_t>::max()); }, "integer",
       "9223372036854775807"},
      {"smallest integer",
       [](sqlite::Statement& s) { return s.bind_int64(1, std::numeric_limits<std::int64_t>::min()); }, "integer",
       "-9223372036854775808"},
      {"real", [](sqlite::Statement& s) { return s.bind_double(1, 19.99); }, "real", "19.99"},
      {"null", [](sqlite::Statement& s) { return s.bind_null(1); }, "null", ""},
  };
  auto& statement = select.value();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The same statement serves all rows, and one that has been stepped takes new bindings only
    // after a reset.
    ASSERT_TRUE(statement.reset());
    ASSERT_TRUE(c.bind(statement));
    auto row = statement.step();
    ASSERT_TRUE(row) << row.error();
    ASSERT_TRUE(*row);
    EXPECT_EQ(statement.column_text(1), c.type);
    EXPECT_EQ(statement.column_text(0), c.text);
    // Non-null for text only: numbers and NULL both give a null pointer here, though column_text
    // renders numbers as digits. This is also what tells an empty text from NULL, since
    // column_text gives "" for both.
    EXPECT_EQ(statement.column_text_or_null(0) != nullptr, std::string(c.type) == "text");
    // A SELECT without FROM yields exactly one row, so the second step must succeed and report
    // that there is none left.
    auto done = statement.step();
    ASSERT_TRUE(done);
    EXPECT_FALSE(*done);
  }
  // SQLite numbers parameters from 1, which leaves 0 free to mean that the name is unknown.
  EXPECT_EQ(statement.parameter_index("?1"), 1);
  EXPECT_EQ(statement.parameter_index(":gibt_es_nicht"), 0);
}

TEST_F(SqliteLayerTest, ARowReadCutShortFailsAsAWhole) {
  auto db = open();
  // The third row makes the statement fail part-way through.
  auto select = db.prepare(
      "SELECT json(value) FROM (SELECT '1' AS value UNION ALL SELECT '2' UNION ALL SELECT '{kaputt')");
  ASSERT_TRUE(select);
  std::vector<std::string> seen;
  // Rows are handed over as they are produced, so the handler has already seen 1 and 2 when the
  // third fails. Whatever a handler collected must count as incomplete when the result is an
  // error.
  auto read = select.value().for_each_row([&](const sqlite::Statement& row) -> Result<Unit> {
    seen.push_back(row.column_text(0));
    return Unit{};
  });
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "malformed JSON");
  EXPECT_EQ(seen, (std::vector<std::string>{"1", "2"}));

  // A refusal of the row handler ends the read with its text.
  auto again = db.prepare("SELECT name FROM customers");
  ASSERT_TRUE(again);
  auto refused = again.value().for_each_row(
      [](const sqlite::Statement&) -> Result<Unit> { return lasuro::fail("Zeile unbrauchbar"); });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Zeile unbrauchbar");
}

// The two readers treat a missing row differently: first_text gives an empty string, the same as
// for NULL, while first_integer fails. A caller who must tell these cases apart cannot do so with
// first_text.
TEST_F(SqliteLayerTest, FirstValueOfAQuery) {
  auto db = open();
  EXPECT_EQ(*db.first_text("SELECT name FROM customers"), "Malerei Sommer");
  EXPECT_EQ(*db.first_text("SELECT name FROM customers WHERE id = 404"), "");
  EXPECT_EQ(*db.first_text("SELECT NULL"), "");
  // An aggregate such as count(*) returns a row even when nothing matches, so it does not run into
  // the missing-row error below.
  EXPECT_EQ(*db.first_integer("SELECT count(*) FROM customers"), 1);
  auto none = db.first_integer("SELECT id FROM customers WHERE id = 404");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "Query returned no rows");
  // The empty string stands only for no row or NULL; a query that SQLite rejects is still an
  // error.
  auto broken = db.first_text("SELECT * FROM gibt_es_nicht");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), "no such table: gibt_es_nicht");
}

}  // namespace
