// The two native table rebuilds of the migration run, on real database files
// in a private folder that HOME and the XDG variables point to.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "database_migrations/database_migrations.hpp"
#include "database_migrations/table_rebuilds.hpp"

namespace fs = std::filesystem;
using namespace lasuro;
using namespace lasuro::database_migrations;

namespace {

// The schema as it stands before step 18: article and service numbers are
// INTEGER, labor_rate_profile_id sits at the end of service_catalog, and the
// material calculation columns of an old database may hold NULL.
constexpr const char* kSchemaBefore18 = R"sql(
CREATE TABLE schema_migrations (version INTEGER PRIMARY KEY);
CREATE TABLE projects (id TEXT PRIMARY KEY NOT NULL, title TEXT NOT NULL DEFAULT '');
CREATE TABLE materials (
  id TEXT PRIMARY KEY NOT NULL, article_number INTEGER NOT NULL UNIQUE, name TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '', unit TEXT NOT NULL DEFAULT 'Stk.',
  purchase_price REAL NOT NULL DEFAULT 0, sale_price REAL NOT NULL DEFAULT 0,
  stock_quantity REAL NOT NULL DEFAULT 0, minimum_stock REAL NOT NULL DEFAULT 0,
  supplier TEXT NOT NULL DEFAULT '', active INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL, updated_at TEXT NOT NULL,
  freight_percent REAL, calculation_purchase_price REAL, material_markup_percent REAL, calculated_sale_price REAL);
CREATE TABLE material_usages (
  id TEXT PRIMARY KEY NOT NULL,
  material_id TEXT NOT NULL REFERENCES materials(id) ON DELETE CASCADE,
  project_id TEXT REFERENCES projects(id) ON DELETE SET NULL,
  usage_date TEXT NOT NULL, quantity REAL NOT NULL DEFAULT 0, note TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL, updated_at TEXT NOT NULL);
CREATE TABLE service_catalog (
  id TEXT PRIMARY KEY NOT NULL, service_number INTEGER NOT NULL UNIQUE, name TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '', unit TEXT NOT NULL DEFAULT 'm²', time_per_unit REAL NOT NULL DEFAULT 0,
  hourly_rate REAL NOT NULL DEFAULT 0, labor_cost REAL NOT NULL DEFAULT 0, equipment_cost REAL NOT NULL DEFAULT 0,
  other_cost REAL NOT NULL DEFAULT 0, material_cost REAL NOT NULL DEFAULT 0, base_cost REAL NOT NULL DEFAULT 0,
  markup_percent REAL NOT NULL DEFAULT 0, calculated_price REAL NOT NULL DEFAULT 0, sale_price REAL NOT NULL DEFAULT 0,
  active INTEGER NOT NULL DEFAULT 1, created_at TEXT NOT NULL, updated_at TEXT NOT NULL,
  labor_rate_profile_id TEXT);
CREATE TABLE service_materials (
  id TEXT PRIMARY KEY NOT NULL,
  service_id TEXT NOT NULL REFERENCES service_catalog(id) ON DELETE CASCADE,
  material_id TEXT NOT NULL REFERENCES materials(id) ON DELETE RESTRICT,
  quantity_per_unit REAL NOT NULL DEFAULT 0, created_at TEXT NOT NULL, updated_at TEXT NOT NULL,
  UNIQUE(service_id, material_id));
INSERT INTO schema_migrations (version) VALUES (1),(2),(3),(4),(5),(6),(7),(8),(9),(10),(11),(12),(13),(14),(15),(16),(17);
)sql";

// A usage and a service line both refer to m1, so deleting it exercises the cascade and the
// restriction together. m1 leaves the four calculation columns NULL while m2 fills them, which
// shows how the copy treats either kind.
constexpr const char* kSampleRows = R"sql(
INSERT INTO projects (id, title) VALUES ('p1', 'Fassade');
INSERT INTO materials (id, article_number, name, purchase_price, sale_price, created_at, updated_at,
  freight_percent, calculation_purchase_price, material_markup_percent, calculated_sale_price)
  VALUES ('m1', 1000, 'Dispersionsfarbe', 12.5, 19.9, 't0', 't1', NULL, NULL, NULL, NULL),
         ('m2', 1001, 'Tiefgrund', 8.0, 11.0, 't0', 't1', 5, 8.4, 20, 10.08);
INSERT INTO material_usages (id, material_id, project_id, usage_date, quantity, created_at, updated_at)
  VALUES ('u1', 'm1', 'p1', '2024-03-01', 3, 't0', 't0');
INSERT INTO service_catalog (id, service_number, name, time_per_unit, hourly_rate, sale_price, created_at, updated_at,
  labor_rate_profile_id) VALUES ('s1', 1000, 'Wand streichen', 6, 52, 7.5, 't0', 't1', 'lr1');
INSERT INTO service_materials (id, service_id, material_id, quantity_per_unit, created_at, updated_at)
  VALUES ('sm1', 's1', 'm1', 0.15, 't0', 't0');
)sql";

// Each test gets a fresh folder, and the commands must find the same file that db_path_ names. The
// helpers close their connection before they return, except open, so none is left holding a lock
// when a command runs.
class TableRebuildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters inside the buffer it is given, so the pattern must be
    // a writable string and root_ may be taken from it only after the call.
    std::string pattern = (fs::temp_directory_path() / "lasuro-rebuild-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    setenv("HOME", root_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    // Must equal the path the commands derive from XDG_CONFIG_HOME, hence the program's own
    // constants for the folder and file name.
    db_path_ = root_ / "config" / kAppIdentifier / kDatabaseFileName;
  }

  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // Creates the folder; run creates the file by opening it. SQL for an existing database is added
  // to what is there.
  void create_database(const std::string& sql) {
    fs::create_directories(db_path_.parent_path());
    run(sql);
  }

  // Without SQLITE_OPEN_CREATE a missing file is an error instead of a new empty database. The
  // caller owns the connection and must close it.
  sqlite3* open() {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(db_path_.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    return db;
  }

  void run(const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(db_path_.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    // The message is copied before SQLite's buffer is freed. The assertion comes last because its
    // failure returns at once, which would skip the cleanup.
    std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << message;
  }

  // Every row of a query, each column rendered as "<type>:<text>", so that a
  // changed storage class shows as well as a changed value.
  std::vector<std::string> rows(const std::string& sql) {
    std::vector<std::string> out;
    sqlite3* db = open();
    sqlite3_stmt* statement = nullptr;
    // SQL that does not compile leaves statement null: the failure is recorded and the answer is
    // an empty list.
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    while (statement && sqlite3_step(statement) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(statement); ++i) {
        // Indexed by SQLite's type codes, which run from 1 for integers to 5 for NULL, so the
        // first entry only fills place 0. A count of one thus reads int:1.
        static const char* kTypes[] = {"", "int", "real", "text", "blob", "null"};
        const unsigned char* text = sqlite3_column_text(statement, i);
        if (i) row += "|";
        row += std::string(kTypes[sqlite3_column_type(statement, i)]) + ":" +
               (text ? reinterpret_cast<const char*>(text) : "");
      }
      out.push_back(row);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return out;
  }

  // Schema text and contents of everything a rebuild may touch.
  std::vector<std::string> snapshot() {
    // The stored CREATE statements are included, so a table left behind or rebuilt shows even when
    // the rows are equal. Each query is ordered because snapshots are compared element by element.
    auto out = rows("SELECT type, name, sql FROM sqlite_master ORDER BY name");
    for (const char* q : {"SELECT * FROM schema_migrations ORDER BY version", "SELECT * FROM materials ORDER BY id",
                          "SELECT * FROM service_catalog ORDER BY id", "SELECT * FROM material_usages ORDER BY id",
                          "SELECT * FROM service_materials ORDER BY id"}) {
      auto part = rows(q);
      out.insert(out.end(), part.begin(), part.end());
    }
    return out;
  }

  // The answer keeps the prefix that rows adds, so an INTEGER column gives text:INTEGER. A missing
  // table or column gives an empty string.
  std::string declared_type(const char* table, const char* column) {
    auto found = rows(std::string("SELECT type FROM pragma_table_info('") + table + "') WHERE name='" + column + "'");
    return found.empty() ? "" : found.front();
  }

  fs::path root_;
  fs::path db_path_;
  AppHandle handle_;
};

// Ties a command to the rebuild it should carry out, so one test body serves both tables;
// number_column is the column whose declared type changes.
struct Instance {
  const char* name;
  std::function<Result<Unit>(const AppHandle&)> command;
  const TableRebuild* rebuild;
  const char* number_column;
};

// Tests that share one database run step 18 before step 19, and the failure cases pick their entry
// by index, so the order of these two matters.
const Instance kInstances[] = {
    {"materials", migrate_materials_18, &kMaterialsRebuild18, "article_number"},
    {"services", migrate_services_19, &kServicesRebuild19, "service_number"},
};

// Records the step beforehand, then expects the command to succeed without touching anything. A
// number column that is still INTEGER shows that the recorded version counts, not the state of the
// table.
TEST_F(TableRebuildTest, RecordedStepAnswersNullAndChangesNothing) {
  for (const auto& instance : kInstances) {
    SCOPED_TRACE(instance.name);
    // Each round needs a database with only its own step recorded, 18 or 19, and the schema's
    // CREATE TABLE statements would fail on the file of the round before.
    fs::remove_all(db_path_.parent_path());
    create_database(std::string(kSchemaBefore18) + kSampleRows +
                    "INSERT INTO schema_migrations (version) VALUES (" + std::to_string(instance.rebuild->version) +
                    ");");
    auto before = snapshot();
    auto answer = instance.command(handle_);
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(declared_type(instance.rebuild->table, instance.number_column), "text:INTEGER");
  }
}

TEST_F(TableRebuildTest, EmptyTablesAreRebuiltAndRecorded) {
  create_database(kSchemaBefore18);
  for (const auto& instance : kInstances) {
    SCOPED_TRACE(instance.name);
    auto answer = instance.command(handle_);
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(declared_type(instance.rebuild->table, instance.number_column), "text:TEXT");
    EXPECT_EQ(rows("SELECT COUNT(*) FROM schema_migrations WHERE version=" +
                   std::to_string(instance.rebuild->version)),
              std::vector<std::string>{"int:1"});
  }
  // In LIKE the underscore stands for any one character, so this catches materials_new and
  // service_catalog_new, which must both be gone.
  EXPECT_EQ(rows("SELECT name FROM sqlite_master WHERE name LIKE '%_new'"), std::vector<std::string>{});
}

TEST_F(TableRebuildTest, NumbersBecomeTextAndEveryValueIsKept) {
  create_database(std::string(kSchemaBefore18) + kSampleRows);
  ASSERT_TRUE(migrate_materials_18(handle_).ok());
  ASSERT_TRUE(migrate_services_19(handle_).ok());

  // m1's four NULLs arrive as 0.0, m2's values are kept, and the integer 1000 becomes the text
  // 1000. The price 8 reads real:8.0 because the column is REAL. Selecting all columns also pins
  // their order.
  EXPECT_EQ(rows("SELECT * FROM materials ORDER BY id"),
            (std::vector<std::string>{
                "text:m1|text:1000|text:Dispersionsfarbe|text:|text:Stk.|real:12.5|real:19.9|real:0.0|real:0.0|text:|"
                "int:1|text:t0|text:t1|real:0.0|real:0.0|real:0.0|real:0.0",
                "text:m2|text:1001|text:Tiefgrund|text:|text:Stk.|real:8.0|real:11.0|real:0.0|real:0.0|text:|"
                "int:1|text:t0|text:t1|real:5.0|real:8.4|real:20.0|real:10.08",
            }));
  // labor_rate_profile_id moves from the end to its place behind time_per_unit.
  EXPECT_EQ(rows("SELECT * FROM service_catalog"),
            (std::vector<std::string>{
                "text:s1|text:1000|text:Wand streichen|text:|text:m²|real:6.0|text:lr1|real:52.0|real:0.0|real:0.0|"
                "real:0.0|real:0.0|real:0.0|real:0.0|real:0.0|real:7.5|int:1|text:t0|text:t1"}));
  // cid counts from 0, so 6 is the seventh column: id, service_number, name, description, unit and
  // time_per_unit come before it.
  EXPECT_EQ(rows("SELECT name FROM pragma_table_info('service_catalog') WHERE cid=6"),
            std::vector<std::string>{"text:labor_rate_profile_id"});

  // The references of other tables now point at the rebuilt tables and are
  // still enforced: a service line keeps its material, a usage follows it.
  sqlite3* db = open();
  // SQLite sets foreign key enforcement per connection and leaves it off by default; without this
  // line the delete below would succeed and the test would fail.
  sqlite3_exec(db, "PRAGMA foreign_keys=ON", nullptr, nullptr, nullptr);
  EXPECT_NE(sqlite3_exec(db, "DELETE FROM materials WHERE id='m1'", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_STREQ(sqlite3_errmsg(db), "FOREIGN KEY constraint failed");
  // Deleting s1 first cascades to sm1, the line that held m1 back, so the second delete can pass.
  // That one takes usage u1 along through its own cascade, and both tables end up empty.
  EXPECT_EQ(sqlite3_exec(db, "DELETE FROM service_catalog WHERE id='s1'; DELETE FROM materials WHERE id='m1'",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  EXPECT_EQ(rows("SELECT COUNT(*) FROM material_usages"), std::vector<std::string>{"int:0"});
  EXPECT_EQ(rows("SELECT COUNT(*) FROM service_materials"), std::vector<std::string>{"int:0"});
}

TEST_F(TableRebuildTest, OrphanAnywhereStopsTheRebuildAndChangesNothing) {
  // Each rebuild checks the whole database, so both refuse on one orphaned
  // service line, whichever table they rebuild.
  create_database(std::string(kSchemaBefore18) + kSampleRows +
                  "INSERT INTO service_materials (id, service_id, material_id, quantity_per_unit, created_at, "
                  "updated_at) VALUES ('sm-orphan', 's1', 'gone', 1, 't0', 't0');");
  // The orphan could be inserted because run does not turn foreign keys on. One snapshot serves
  // both rounds, as the first refusal must leave the file unchanged for the second.
  auto unchanged = snapshot();
  for (const auto& instance : kInstances) {
    SCOPED_TRACE(instance.name);
    auto answer = instance.command(handle_);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), std::string(instance.rebuild->foreign_key_prefix) + "1 Fremdschlüsselfehler");
    EXPECT_EQ(snapshot(), unchanged);
  }
}

// Starts with working tables of the wrong shape and a stray row x. If they were kept, creating the
// new table would fail or x would turn up among the materials.
TEST_F(TableRebuildTest, LeftOverNewTableIsReplaced) {
  create_database(std::string(kSchemaBefore18) + kSampleRows +
                  "CREATE TABLE materials_new (id TEXT, junk TEXT); INSERT INTO materials_new VALUES ('x', 'y');"
                  "CREATE TABLE service_catalog_new (id TEXT);");
  for (const auto& instance : kInstances) {
    SCOPED_TRACE(instance.name);
    auto answer = instance.command(handle_);
    ASSERT_TRUE(answer.ok()) << answer.error();
  }
  EXPECT_EQ(rows("SELECT id FROM materials ORDER BY id"), (std::vector<std::string>{"text:m1", "text:m2"}));
  EXPECT_EQ(rows("SELECT name FROM sqlite_master WHERE name LIKE '%_new'"), std::vector<std::string>{});
}

// No database is created here, so a command that opened the file with a create flag would be
// caught by the check after it.
TEST_F(TableRebuildTest, MissingFileIsReportedAndNotCreated) {
  for (const auto& instance : kInstances) {
    SCOPED_TRACE(instance.name);
    auto answer = instance.command(handle_);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), "SQLite-Datenbank nicht gefunden.");
    EXPECT_FALSE(fs::exists(db_path_));
  }
  // A folder in the file's place is no database either.
  fs::create_directories(db_path_);
  EXPECT_EQ(migrate_materials_18(handle_).error(), "SQLite-Datenbank nicht gefunden.");
}

TEST_F(TableRebuildTest, DatabaseFailuresAnswerSqliteTextAndRollBack) {
  struct Case {
    const char* name;
    std::string schema;
    const Instance& instance;
    std::string expected;
  };
  // The first case names schema_migrations although materials lacks its columns too, so the
  // version is looked up before the copy. In the third the old table allows a NULL name, and the
  // message shows that service_catalog_new existed and refused it.
  const Case cases[] = {
      {"no migration table", "CREATE TABLE materials (id TEXT);", kInstances[0],
       "no such table: schema_migrations"},
      // A column missing in the old table fails inside the copy, after the new
      // table was created: the rollback must take that table away again.
      {"column missing in the old table",
       "CREATE TABLE schema_migrations (version INTEGER PRIMARY KEY);"
       "CREATE TABLE materials (id TEXT PRIMARY KEY, article_number INTEGER, name TEXT, description TEXT, unit TEXT,"
       " purchase_price REAL, sale_price REAL, stock_quantity REAL, minimum_stock REAL, supplier TEXT,"
       " active INTEGER, created_at TEXT, updated_at TEXT);"
       "INSERT INTO materials (id, article_number, name, created_at, updated_at) VALUES ('m1', 1, 'A', 't', 't');",
       kInstances[0], "no such column: freight_percent"},
      {"value the new table refuses",
       "CREATE TABLE schema_migrations (version INTEGER PRIMARY KEY);"
       "CREATE TABLE service_catalog (id TEXT PRIMARY KEY, service_number INTEGER, name TEXT, description TEXT,"
       " unit TEXT, time_per_unit REAL, hourly_rate REAL, labor_cost REAL, equipment_cost REAL, other_cost REAL,"
       " material_cost REAL, base_cost REAL, markup_percent REAL, calculated_price REAL, sale_price REAL,"
       " active INTEGER, created_at TEXT, updated_at TEXT, labor_rate_profile_id TEXT);"
       "INSERT INTO service_catalog (id, service_number, name, created_at, updated_at) VALUES ('s1', 1, NULL, 't', 't');",
       kInstances[1], "NOT NULL constraint failed: service_catalog_new.name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(db_path_.parent_path());
    create_database(c.schema);
    // Only the schema is compared: these databases lack tables that snapshot reads, and its
    // queries would record failures of their own.
    auto schema_before = rows("SELECT type, name, sql FROM sqlite_master ORDER BY name");
    auto answer = c.instance.command(handle_);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), c.expected);
    EXPECT_EQ(rows("SELECT type, name, sql FROM sqlite_master ORDER BY name"), schema_before);
  }
}

TEST_F(TableRebuildTest, LockedDatabaseAnswersLockAndChangesNothing) {
  create_database(std::string(kSchemaBefore18) + kSampleRows);
  auto before = snapshot();
  sqlite3* holder = open();
  // BEGIN IMMEDIATE takes the write lock at once without changing anything, so the rebuild meets a
  // busy database for as long as holder keeps its transaction open.
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

  // Calls the rebuild directly to pass a wait of 50 milliseconds, which the command's signature
  // has no room for.
  auto answer = run_table_rebuild(handle_, kMaterialsRebuild18, std::chrono::milliseconds(50));
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "database is locked");

  sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
  EXPECT_EQ(snapshot(), before);
  // Once the lock is gone the same rebuild goes through.
  EXPECT_TRUE(migrate_materials_18(handle_).ok());
}

}  // namespace
