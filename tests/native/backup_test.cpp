// Backup, list, diagnosis and the replacing half of a restore, on real files.
// Nothing here completes a restore through the command, so the process-wide
// restart flag stays off (that path lives in backup_restore_test.cpp).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "backup/backup.hpp"
#include "backup/program_schema.hpp"
#include "backup/restart_flag.hpp"
#include "lib/json.hpp"
#include "support/sqlite_test_db.hpp"
#include "support/temp_app_home.hpp"

namespace fs = std::filesystem;
using lasuro::AppHandle;
using lasuro::Json;
using lasuro::testing::insert_program_customers;
using lasuro::testing::program_schema_ddl;
using lasuro::testing::SqliteTestDb;
using lasuro::testing::TempAppHome;
namespace backup = lasuro::backup;

namespace {

const char* kSchema =
    "CREATE TABLE customers(id INTEGER PRIMARY KEY, name TEXT NOT NULL);"
    "CREATE TABLE invoices(id INTEGER PRIMARY KEY, customer_id INTEGER REFERENCES customers(id), gross REAL);";

void create_customers_db(const fs::path& path, int customers) {
  SqliteTestDb db(path);
  db.exec(kSchema);
  lasuro::testing::insert_numbered_customers(db, 1, customers);
}

std::int64_t count_rows(const fs::path& path, const std::string& table) {
  SqliteTestDb db(path, false);
  return db.integer("SELECT count(*) FROM " + table);
}

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Overwrites the cell area of a table's root page: the file still opens, but
// every check stops at that page.
void damage_table_root(const fs::path& path, const std::string& table) {
  std::int64_t root;
  std::int64_t page_size;
  {
    SqliteTestDb db(path, false);
    root = db.integer("SELECT rootpage FROM sqlite_schema WHERE name = '" + table + "'");
    page_size = db.integer("PRAGMA page_size");
  }
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp((root - 1) * page_size + 12);
  std::string garbage(190, '\xFF');
  file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
}

// Points an index at another column behind SQLite's back: structurally the
// pages are fine (quick check passes) but the index no longer matches its table.
void mismatch_index(const fs::path& path) {
  SqliteTestDb db(path, false);
  db.exec("CREATE INDEX customers_name ON customers(name);");
  db.exec("PRAGMA writable_schema=ON;"
          "UPDATE sqlite_schema SET sql = 'CREATE INDEX customers_name ON customers(id)' "
          "WHERE name = 'customers_name';");
}

// The program's schema as the restore knows it.
const Json& program_reference() {
  static const Json reference =
      Json::parse(read_bytes(std::string(LASURO_SOURCE_DIR) + "/src/backup/program_schema.json"));
  return reference;
}

// The forms of one of the program's tables as the restore knows them: each
// statement that creates it, and the definition of each column added later.
const Json& program_table(const std::string& table) { return program_reference().at("tables").at(table); }

// The created form of a table that contains `marker`.
std::string created_form(const std::string& table, const std::string& marker) {
  const Json& forms = program_table(table).at("created");
  for (const auto& created : forms) {
    const std::string sql = created.at("sql").get<std::string>();
    if (sql.find(marker) != std::string::npos) return sql;
  }
  throw std::runtime_error("no form of " + table + " with " + marker);
}

// Replaces a table by one of its created forms with the given added columns,
// in that order: the shape a file has when the program first made the table
// in that form and its later steps added those columns one by one.
void remake_table(SqliteTestDb& db, const std::string& table, const std::string& marker,
                  const std::vector<std::string>& added) {
  db.exec("PRAGMA foreign_keys=OFF; DROP TABLE " + table + "; PRAGMA foreign_keys=ON;");
  db.exec(created_form(table, marker) + ";");
  for (const auto& column : added) {
    db.exec("ALTER TABLE " + table + " ADD COLUMN " +
            program_table(table).at("addedColumns").at(column).get<std::string>() + ";");
  }
}

// The steps in the order the migration runs them, up to and including `last`.
std::vector<std::int64_t> run_order_up_to(std::int64_t last) {
  std::vector<std::int64_t> steps;
  for (const auto& step : program_reference().at("steps")) {
    steps.push_back(step.get<std::int64_t>());
    if (steps.back() == last) break;
  }
  return steps;
}

// Makes schema_migrations record the steps up to and including `last`, in
// the order the migration runs them, and no other.
std::string steps_up_to(std::int64_t last) {
  std::string values;
  for (std::int64_t step : run_order_up_to(last)) values += (values.empty() ? "(" : ", (") + std::to_string(step) + ")";
  return "DELETE FROM schema_migrations; INSERT INTO schema_migrations(version) VALUES " + values + ";";
}

std::vector<std::string> column_names(SqliteTestDb& db, const std::string& table) {
  std::istringstream listed(db.text("SELECT coalesce(group_concat(name, ' '), '') FROM pragma_table_info('" + table + "')"));
  std::vector<std::string> names;
  for (std::string name; listed >> name;) names.push_back(name);
  return names;
}

// The program's whole schema in `db` as the migration left it after its
// steps up to `last`, with those recorded: what later steps make is taken out
// again (tables that ensure functions make too stay), and each table stands
// in the form of its latest recorded step with the columns that recorded
// steps, ensure functions and every run add. The remade tables lose their rows.
void as_after_steps(SqliteTestDb& db, std::int64_t last) {
  db.exec(steps_up_to(last));
  const std::vector<std::int64_t> order = run_order_up_to(last);
  auto recorded = [&](const Json& made) {
    return made.is_number() && std::find(order.begin(), order.end(), made.get<std::int64_t>()) != order.end();
  };
  db.exec("PRAGMA foreign_keys=OFF;");
  for (const auto& [name, table] : program_reference().at("tables").items()) {
    if (db.integer("SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = '" + name + "'") == 0) continue;
    const Json* latest = nullptr;
    bool made_by_step = false;
    for (const auto& form : table.at("created")) {
      if (!form.contains("step")) continue;
      made_by_step = true;
      if (recorded(form.at("step")) && (latest == nullptr || form.at("step") > latest->at("step"))) latest = &form;
    }
    if (!made_by_step) continue;
    if (latest == nullptr) {
      if (!table.at("madeOutsideSteps").get<bool>()) db.exec("DROP TABLE " + name + ";");
      continue;
    }
    std::vector<std::string> kept;
    for (const auto& column : column_names(db, name)) {
      if (!table.at("addedColumns").contains(column)) continue;
      if (table.at("columnSteps").contains(column) && !recorded(table.at("columnSteps").at(column))) continue;
      kept.push_back(column);
    }
    db.exec("DROP TABLE " + name + "; " + latest->at("sql").get<std::string>() + ";");
    const std::vector<std::string> base = column_names(db, name);
    for (const auto& column : kept) {
      if (std::find(base.begin(), base.end(), column) != base.end()) continue;
      db.exec("ALTER TABLE " + name + " ADD COLUMN " + table.at("addedColumns").at(column).get<std::string>() + ";");
    }
  }
  for (const auto& [name, entry] : program_reference().at("entries").items()) {
    if (!entry.contains("step")) continue;
    const bool there = db.integer("SELECT count(*) FROM sqlite_schema WHERE name = '" + name + "'") > 0;
    if (!recorded(entry.at("step"))) {
      db.exec("DROP INDEX IF EXISTS " + name + ";");
    } else if (!there) {
      db.exec(entry.at("sql").get<std::string>() + ";");
    }
  }
  db.exec("PRAGMA foreign_keys=ON;");
}

// The tables the chain of banking, sign-in and accounting ensure functions
// makes: a version before them has none.
const char* kChainTables =
    "'cash_bank_accounts', 'finance_transactions', 'payment_allocations', 'cash_closings', 'bank_import_batches', "
    "'bank_import_fingerprints', 'payment_split_groups', 'refunds_credits', 'payment_proposals', 'suppliers_master', "
    "'payment_approvals', 'app_users', 'app_security_settings', 'security_audit_log', 'auth_sessions', "
    "'sepa_validation_profiles', 'sepa_validation_reports', 'sepa_export_batches', 'sepa_bank_returns', "
    "'payment_cases', 'payment_case_events', 'booking_batches', 'booking_lines', 'booking_links', "
    "'legacy_booking_migrations', 'accounting_periods', 'period_close_log', 'period_checklist'";

void drop_tables_named_in(SqliteTestDb& db, const std::string& names) {
  std::istringstream listed(db.text("SELECT group_concat(name, ' ') FROM sqlite_schema WHERE type = 'table' AND name IN (" +
                                    names + ")"));
  db.exec("PRAGMA foreign_keys=OFF;");
  for (std::string table; listed >> table;) db.exec("DROP TABLE " + table + ";");
}

// The program's statement `sql` meets SQLite's refusal `message` on `db`.
void expect_sqlite_refuses(SqliteTestDb& db, const std::string& sql, const std::string& message) {
  try {
    db.exec(sql);
    ADD_FAILURE() << "went through: " << sql;
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
  }
}

std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> names;
  if (!fs::exists(folder)) return names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The program's whole schema in `file` with two customers, then `rows`
// and `change`.
void write_program_schema(const fs::path& file, const std::string& rows, const std::string& change) {
  SqliteTestDb db(file, false);
  db.exec(program_schema_ddl());
  insert_program_customers(db, 1, 2);
  db.exec(rows);
  db.exec(change);
}

// The program's whole schema, as `make` changes it, with two customers, is
// the program's own.
void expect_programs_own(const fs::path& file, void (*make)(SqliteTestDb&)) {
  {
    SqliteTestDb db(file, false);
    db.exec(program_schema_ddl());
    make(db);
    insert_program_customers(db, 1, 2);
  }
  auto own = backup::check_schema_is_programs_own(file);
  EXPECT_TRUE(own) << own.error();
}

class BackupTest : public ::testing::Test {
 protected:
  TempAppHome home;
  AppHandle handle;

  // A refused restore: refused before the safety copy (the folder holds the
  // backup and nothing else), the live file as it was to the byte, the flag
  // off. Removes the backup for the next case.
  void expect_refused_untouched(const fs::path& backup, const std::string& live_before) {
    EXPECT_EQ(entries(home.backups_dir()), std::vector<std::string>{backup.filename().string()});
    EXPECT_EQ(read_bytes(home.database_path()), live_before);
    EXPECT_FALSE(backup::restore_restart_required_140());
    fs::remove(backup);
  }

  // A backup of the program's whole schema with `rows`, as `change` leaves
  // it, that is live on a copy as `probe` shows (where given; nullptr where
  // the file is no trap in itself) and refused with `message`.
  struct RefusedBackup {
    const char* what;
    std::string change;
    std::string message;
    void (*probe)(SqliteTestDb&);
  };

  // Each backup is refused before anything is written, the live database
  // left as it was to the byte.
  void expect_each_refused(const std::string& rows, const std::vector<RefusedBackup>& cases) {
    create_customers_db(home.database_path(), 3);
    const std::string before = read_bytes(home.database_path());
    fs::create_directories(home.backups_dir());
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      const fs::path file = home.backups_dir() / "kovarin-20260101-120000-manual.db";
      write_program_schema(file, rows, c.change);
      expect_schema_refused(file, c.probe, c.message, before);
    }
  }

  // A backup whose schema is not as the program makes it: live on a copy as
  // `probe` shows (where given), and refused with `message`, untouched.
  void expect_schema_refused(const fs::path& backup, void (*probe)(SqliteTestDb&), const std::string& message,
                             const std::string& live_before) {
    if (probe != nullptr) {
      const fs::path copy = home.root() / "probe.db";
      fs::copy_file(backup, copy, fs::copy_options::overwrite_existing);
      SqliteTestDb probed(copy, false);
      probe(probed);
    }
    auto result = backup::restore_sqlite_backup(handle, backup.string(), "WIEDERHERSTELLEN");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), message);
    expect_refused_untouched(backup, live_before);
  }
};

// The refusals of a backup holding the entries `named` in a form the program
// does not make, lacking what the program made up to its state, and whose
// recorded steps disagree with its tables.
std::string foreign_refusal(const std::string& named) {
  return "Die Sicherung enthält Tabellen, Spalten oder Indizes, die Lasuro-Ruvuva so nicht anlegt (" + named +
         "); sie wird nicht wiederhergestellt. Die aktuelle Datenbank bleibt unverändert.";
}

std::string missing_refusal(const std::string& named) {
  return "Der Sicherung fehlt, was Lasuro-Ruvuva bis zu ihrem Stand angelegt hat: " + named +
         "; sie wird nicht wiederhergestellt. Die aktuelle Datenbank bleibt unverändert.";
}

std::string steps_refusal(const std::string& named) {
  return "Die Migrationsschritte der Sicherung stimmen nicht mit ihren Tabellen überein: " + named +
         "; sie wird nicht wiederhergestellt. Die aktuelle Datenbank bleibt unverändert.";
}

TEST(BackupFileName, KeepsOnlyAsciiLettersDigitsHyphenAndUnderscore) {
  struct Case {
    std::string label;
    std::string name;
  } cases[] = {
      {"Monatsabschluss März/2026 #1", "kovarin-20260301-120000-MonatsabschlussMrz20261.db"},
      {"", "kovarin-20260301-120000-.db"},
      {"pre-close-2026-03", "kovarin-20260301-120000-pre-close-2026-03.db"},
      {"manual", "kovarin-20260301-120000-manual.db"},
      {"../../etc/passwd", "kovarin-20260301-120000-etcpasswd.db"},
      {"a_b c\td\n", "kovarin-20260301-120000-a_bcd.db"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(backup::backup_file_name("20260301-120000", c.label), c.name) << c.label;
  }
}

TEST_F(BackupTest, CreatesCheckedSelfContainedCopyInTheBackupsFolder) {
  create_customers_db(home.database_path(), 50);

  auto result = backup::create_sqlite_backup(handle, "Monatsabschluss März/2026 #1");
  ASSERT_TRUE(result) << result.error();
  fs::path file = result->path;
  EXPECT_EQ(file.parent_path(), home.backups_dir());
  EXPECT_TRUE(std::regex_match(file.filename().string(),
                               std::regex(R"(kovarin-\d{8}-\d{6}-MonatsabschlussMrz20261\.db)")))
      << file;
  EXPECT_EQ(result->bytes, fs::file_size(file));
  EXPECT_TRUE(backup::integrity(file));
  EXPECT_EQ(count_rows(file, "customers"), 50);
  // One file, nothing that depends on a log beside it.
  EXPECT_EQ(entries(home.backups_dir()), std::vector<std::string>{file.filename().string()});
  EXPECT_EQ(Json(*result).dump(), Json({{"path", file.string()}, {"bytes", result->bytes}}).dump());
}

TEST_F(BackupTest, CompletesWhileAnotherConnectionHoldsTheWriteLock) {
  create_customers_db(home.database_path(), 10);
  SqliteTestDb writer(home.database_path());
  writer.exec("BEGIN IMMEDIATE; INSERT INTO customers(id, name) VALUES(999, 'unbestätigt');");

  auto result = backup::create_sqlite_backup(handle, "manual");
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(backup::integrity(result->path));
  EXPECT_EQ(count_rows(result->path, "customers"), 10);  // only what was committed

  writer.exec("COMMIT;");  // the writer was not disturbed
  EXPECT_EQ(count_rows(home.database_path(), "customers"), 11);
}

TEST_F(BackupTest, CompletesWithOneConsistentStateWhileTheApplicationKeepsCommitting) {
  // Large enough for many 64-page steps, so commits land between steps.
  {
    SqliteTestDb db(home.database_path());
    db.exec(kSchema);
    db.exec("CREATE TABLE ledger(id INTEGER PRIMARY KEY, side TEXT, cents INTEGER, memo TEXT);");
    db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4000) "
            "INSERT INTO ledger(side, cents, memo) SELECT s.side, 100, hex(randomblob(200)) "
            "FROM n, (SELECT 'soll' AS side UNION ALL SELECT 'haben') AS s;");
  }
  std::atomic<bool> done{false};
  std::atomic<int> commits{0};
  std::thread app([&] {
    SqliteTestDb db(home.database_path());
    while (!done.load()) {
      // Every commit books both sides, so any consistent state balances.
      db.exec("BEGIN IMMEDIATE;"
              "INSERT INTO ledger(side, cents, memo) VALUES('soll', 250, 'x');"
              "INSERT INTO ledger(side, cents, memo) VALUES('haben', 250, 'x');"
              "COMMIT;");
      commits.fetch_add(1);
    }
  });
  // A copy that restarts on every foreign commit never finishes here; the
  // test run's own time limit reports that.
  auto result = backup::create_sqlite_backup(handle, "manual");
  done.store(true);
  app.join();

  ASSERT_TRUE(result) << result.error();
  EXPECT_GT(commits.load(), 0);
  SqliteTestDb copy(result->path, false);
  EXPECT_EQ(copy.integer("SELECT coalesce(sum(CASE side WHEN 'soll' THEN cents ELSE -cents END), 1) FROM ledger"), 0);
  EXPECT_GE(copy.integer("SELECT count(*) FROM ledger"), 8000);
}

TEST_F(BackupTest, MissingDatabaseIsReportedAndNothingIsWritten) {
  auto result = backup::create_sqlite_backup(handle, "manual");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "SQLite-Datenbank nicht gefunden.");
  EXPECT_TRUE(entries(home.backups_dir()).empty());
}

TEST_F(BackupTest, DamagedDatabaseIsNotBackedUp) {
  struct Case {
    const char* what;
    void (*damage)(const fs::path&);
    const char* message;
  } cases[] = {
      {"damaged page", [](const fs::path& p) { damage_table_root(p, "customers"); },
       "SQLite integrity_check fehlgeschlagen: *** in database main ***\n"
       "On tree page 2 cell 0: Offset 65535 out of range 4090..4092\nPage 4 is never used"},
      {"index out of step", mismatch_index, "SQLite integrity_check fehlgeschlagen: row 1 missing from index customers_name"},
  };
  for (const auto& c : cases) {
    TempAppHome own;
    create_customers_db(own.database_path(), 300);
    c.damage(own.database_path());

    auto result = backup::create_sqlite_backup(handle, "manual");
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error(), c.message) << c.what;
    EXPECT_TRUE(entries(own.backups_dir()).empty()) << c.what;
  }
}

TEST_F(BackupTest, ListOfANewInstallationIsEmptyAndCreatesTheFolder) {
  auto list = backup::list_sqlite_backups(handle);
  ASSERT_TRUE(list) << list.error();
  EXPECT_TRUE(list->empty());
  EXPECT_TRUE(fs::is_directory(home.backups_dir()));
}

TEST_F(BackupTest, ListsDbFilesOnlyByPathDescending) {
  fs::create_directories(home.backups_dir());
  auto put = [&](const std::string& name, std::size_t size) {
    std::ofstream(home.backups_dir() / name, std::ios::binary) << std::string(size, 'x');
  };
  put("kovarin-20260101-120000-manual.db", 10);
  put("kovarin-20260301-120000-manual.db", 30);
  put("kovarin-20260301-120000-pre-close-2026-02.db", 31);
  put("pre-restore-20250101-000000.db", 5);
  put("alt.db", 7);
  put("Notiz.DB", 1);
  put("kovarin.db-journal", 1);
  put(".db", 1);
  put("liesmich.txt", 1);
  // A folder is no backup, and neither is one whose log is a folder.
  fs::create_directory(home.backups_dir() / "ordner.db");
  put("mit-ordner-als-protokoll.db", 3);
  fs::create_directory(home.backups_dir() / "mit-ordner-als-protokoll.db-wal");

  auto list = backup::list_sqlite_backups(handle);
  ASSERT_TRUE(list) << list.error();
  std::vector<std::pair<std::string, std::uint64_t>> got;
  for (const auto& entry : *list) got.emplace_back(fs::path(entry.path).filename().string(), entry.bytes);
  std::vector<std::pair<std::string, std::uint64_t>> expected = {
      {"pre-restore-20250101-000000.db", 5},
      {"kovarin-20260301-120000-pre-close-2026-02.db", 31},
      {"kovarin-20260301-120000-manual.db", 30},
      {"kovarin-20260101-120000-manual.db", 10},
      {"alt.db", 7},
  };
  EXPECT_EQ(got, expected);
  EXPECT_EQ(fs::path((*list)[0].path).parent_path(), home.backups_dir());
}

TEST_F(BackupTest, ListFailsAsAWholeOnAnUnreadableEntry) {
  fs::create_directories(home.backups_dir());
  std::ofstream(home.backups_dir() / "gut.db") << "x";
  fs::create_symlink(home.root() / "gibt-es-nicht.db", home.backups_dir() / "kaputt.db");
  auto list = backup::list_sqlite_backups(handle);
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error(), "Die Datei wurde nicht gefunden. (No such file or directory)");
}

TEST_F(BackupTest, DiagnosisClassifiesTheDatabase) {
  struct Case {
    const char* what;
    void (*prepare)(const fs::path&);
    const char* expected;
  } cases[] = {
      {"healthy",
       [](const fs::path& p) {
         create_customers_db(p, 3);
         SqliteTestDb(p).exec("INSERT INTO invoices(id, customer_id, gross) VALUES(1, 2, 119.0);");
       },
       R"({"healthy":true,"status":"healthy","recovery_recommended":false,"quick_check":"ok",)"
       R"("integrity_check":"ok","foreign_key_errors":[]})"},
      {"orphaned rows",
       [](const fs::path& p) {
         create_customers_db(p, 3);
         SqliteTestDb db(p);
         db.exec("CREATE TABLE invoice_tags(invoice_id INTEGER REFERENCES invoices(id), tag TEXT, "
                 "PRIMARY KEY(invoice_id, tag)) WITHOUT ROWID;");
         db.exec("PRAGMA foreign_keys=OFF;"
                 "INSERT INTO invoices(id, customer_id, gross) VALUES(17, 99, 10.0);"
                 "INSERT INTO invoices(id, customer_id, gross) VALUES(18, 1, 10.0);"
                 "INSERT INTO invoice_tags VALUES(404, 'eilig');");
       },
       R"({"healthy":false,"status":"foreign_key_errors","recovery_recommended":false,"quick_check":"ok",)"
       R"("integrity_check":"ok","foreign_key_errors":["invoice_tags · rowid None · Referenz invoices · FK 0",)"
       R"("invoices · rowid Some(17) · Referenz customers · FK 0"]})"},
      {"index out of step",
       [](const fs::path& p) {
         create_customers_db(p, 3);
         mismatch_index(p);
       },
       R"({"healthy":false,"status":"corrupt","recovery_recommended":true,"quick_check":"ok",)"
       R"("integrity_check":"row 1 missing from index customers_name","foreign_key_errors":[]})"},
      {"damaged page with an orphan",
       [](const fs::path& p) {
         create_customers_db(p, 3);
         SqliteTestDb(p).exec("CREATE TABLE notes(id INTEGER PRIMARY KEY, body TEXT);"
                              "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
                              "INSERT INTO notes(body) SELECT 'Notiz ' || i FROM n;"
                              "PRAGMA foreign_keys=OFF; INSERT INTO invoices(id, customer_id) VALUES(5, 1000);");
         damage_table_root(p, "notes");
       },
       // SQLite answers the whole report of one tree as its first row.
       R"({"healthy":false,"status":"corrupt","recovery_recommended":true,)"
       R"("quick_check":"*** in database main ***\nOn tree page 4 cell 0: Offset 65535 out of range 4090..4092\nPage 5 is never used",)"
       R"("integrity_check":"*** in database main ***\nOn tree page 4 cell 0: Offset 65535 out of range 4090..4092\nPage 5 is never used",)"
       R"("foreign_key_errors":[)"
       R"("invoices · rowid Some(5) · Referenz customers · FK 0"]})"},
  };
  for (const auto& c : cases) {
    TempAppHome own;
    c.prepare(own.database_path());
    std::string before = read_bytes(own.database_path());

    auto result = backup::diagnose_sqlite_database(handle);
    ASSERT_TRUE(result) << c.what << ": " << result.error();
    EXPECT_EQ(Json(*result).dump(), c.expected) << c.what;
    EXPECT_EQ(read_bytes(own.database_path()), before) << c.what << ": the diagnosis must not write";
  }
}

TEST_F(BackupTest, DiagnosisOfAMissingDatabase) {
  auto result = backup::diagnose_sqlite_database(handle);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "SQLite-Datenbank nicht gefunden.");
}

TEST_F(BackupTest, RestoreRefusesWithoutTheExactConfirmationWord) {
  create_customers_db(home.database_path(), 3);
  auto made = backup::create_sqlite_backup(handle, "manual");
  ASSERT_TRUE(made) << made.error();
  std::string before = read_bytes(home.database_path());
  for (const std::string word : {"wiederherstellen", "WIEDERHERSTELLEN ", " WIEDERHERSTELLEN", "", "ZWKFVPSZLZNDGFOH"}) {
    auto result = backup::restore_sqlite_backup(handle, made->path, word);
    ASSERT_FALSE(result) << word;
    EXPECT_EQ(result.error(), "Bestätigung fehlt.") << word;
  }
  EXPECT_EQ(entries(home.backups_dir()).size(), 1u);
  EXPECT_EQ(read_bytes(home.database_path()), before);
  EXPECT_FALSE(backup::restore_restart_required_140());
}

TEST_F(BackupTest, RestoreAcceptsOnlyFilesInsideTheBackupsFolder) {
  create_customers_db(home.database_path(), 3);
  auto made = backup::create_sqlite_backup(handle, "manual");
  ASSERT_TRUE(made) << made.error();
  // Sound database files outside the folder, reached in different ways.
  fs::create_directories(home.data_dir() / "backups2");
  fs::copy_file(made->path, home.data_dir() / "backups2" / "kovarin-x.db");
  fs::copy_file(made->path, home.root() / "fremd.db");
  fs::create_symlink(home.root() / "fremd.db", home.backups_dir() / "verweis.db");
  std::string before = read_bytes(home.database_path());

  const fs::path b = home.backups_dir();
  struct Case {
    std::string path;
    std::string message;
  } cases[] = {
      {(home.root() / "fremd.db").string(), "Nur interne Lasuro-Ruvuva-Backups sind zulässig."},
      {(b / ".." / ".." / ".." / "fremd.db").string(), "Nur interne Lasuro-Ruvuva-Backups sind zulässig."},
      {(b / "verweis.db").string(),
       "Die Sicherung \u201Everweis.db\u201C ist eine symbolische Verknüpfung auf \u201E" +
           (fs::canonical(home.root()) / "fremd.db").string() +
           "\u201C; sie wird nicht wiederhergestellt. Die aktuelle Datenbank bleibt unverändert. Nur interne "
           "Lasuro-Ruvuva-Backups sind zulässig. Bitte die Datei, auf die sie verweist, in den Sicherungsordner "
           "kopieren und die Kopie wiederherstellen."},
      {(home.data_dir() / "backups2" / "kovarin-x.db").string(), "Nur interne Lasuro-Ruvuva-Backups sind zulässig."},
      {b.string(), "Nur interne Lasuro-Ruvuva-Backups sind zulässig."},
      {(b / "gibt-es-nicht.db").string(), "Die Datei wurde nicht gefunden. (No such file or directory)"},
  };
  for (const auto& c : cases) {
    auto result = backup::restore_sqlite_backup(handle, c.path, "WIEDERHERSTELLEN");
    ASSERT_FALSE(result) << c.path;
    EXPECT_EQ(result.error(), c.message) << c.path;
  }
  EXPECT_EQ(read_bytes(home.database_path()), before);
  EXPECT_EQ(entries(b).size(), 2u);  // the backup and the link, no safety copy
  EXPECT_FALSE(backup::restore_restart_required_140());
}

// A link in the folder to a backup kept elsewhere is listed like the file it
// leads to. The restore refuses it before it looks at the word, naming where
// it leads and what to do instead, so that the page, asking without the word,
// learns it before it asks twice. A link to a backup inside the folder passes
// that first step (without the word the restore then only misses the word).
TEST_F(BackupTest, RestoreRefusesALinkLeadingOutOfTheFolderBeforeTheWord) {
  create_customers_db(home.database_path(), 3);
  auto made = backup::create_sqlite_backup(handle, "manual");
  ASSERT_TRUE(made) << made.error();
  const fs::path b = home.backups_dir();
  const fs::path outside = fs::canonical(home.root()) / "usb-stick" / "alte Sicherung.db";
  fs::create_directories(outside.parent_path());
  fs::copy_file(made->path, outside);
  fs::create_symlink(outside, b / "vom-stick.db");
  fs::create_symlink("vom-stick.db", b / "kette.db");
  fs::create_symlink(fs::path(made->path).filename(), b / "innen.db");
  std::string before = read_bytes(home.database_path());

  const std::string refused = "\u201C ist eine symbolische Verknüpfung auf \u201E" + outside.string() +
                              "\u201C; sie wird nicht wiederhergestellt. Die aktuelle Datenbank bleibt unverändert. "
                              "Nur interne Lasuro-Ruvuva-Backups sind zulässig. Bitte die Datei, auf die sie "
                              "verweist, in den Sicherungsordner kopieren und die Kopie wiederherstellen.";
  struct Case {
    const char* name;
    const char* word;
    std::string message;
  } cases[] = {
      {"vom-stick.db", "WIEDERHERSTELLEN", "Die Sicherung \u201Evom-stick.db" + refused},
      {"vom-stick.db", "", "Die Sicherung \u201Evom-stick.db" + refused},
      {"kette.db", "WIEDERHERSTELLEN", "Die Sicherung \u201Ekette.db" + refused},
      {"kette.db", "", "Die Sicherung \u201Ekette.db" + refused},
      {"innen.db", "", "Bestätigung fehlt."},
  };
  for (const auto& c : cases) {
    auto result = backup::restore_sqlite_backup(handle, (b / c.name).string(), c.word);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.message) << c.name << " with the word \"" << c.word << "\"";
  }
  EXPECT_EQ(read_bytes(home.database_path()), before);
  EXPECT_EQ(entries(b).size(), 4u);  // the backup and the three links, no safety copy
  EXPECT_FALSE(backup::restore_restart_required_140());
  // Still listed, as what it leads to.
  auto list = backup::list_sqlite_backups(handle);
  ASSERT_TRUE(list) << list.error();
  std::vector<std::string> names;
  for (const auto& entry : *list) names.push_back(fs::path(entry.path).filename().string());
  EXPECT_EQ(names, (std::vector<std::string>{"vom-stick.db", fs::path(made->path).filename().string(), "kette.db", "innen.db"}));
}

TEST_F(BackupTest, RestoreRefusesADamagedBackupBeforeAnySafetyCopy) {
  create_customers_db(home.database_path(), 300);
  auto made = backup::create_sqlite_backup(handle, "manual");
  ASSERT_TRUE(made) << made.error();
  damage_table_root(made->path, "customers");

  auto result = backup::restore_sqlite_backup(handle, made->path, "WIEDERHERSTELLEN");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().rfind("SQLite integrity_check fehlgeschlagen: *** in database main ***\nOn tree page", 0), 0u)
      << result.error();
  EXPECT_EQ(entries(home.backups_dir()).size(), 1u);
  EXPECT_FALSE(backup::restore_restart_required_140());
}

TEST_F(BackupTest, RestoreRefusesFilesThatAreNoWholeApplicationDatabase) {
  create_customers_db(home.database_path(), 3);
  fs::create_directories(home.backups_dir());
  struct Case {
    const char* what;
    void (*make)(const fs::path&);
  } cases[] = {
      // What a copy killed right after it started left behind.
      {"empty file", [](const fs::path& p) { std::ofstream(p, std::ios::binary); }},
      {"text file", [](const fs::path& p) { std::ofstream(p, std::ios::binary) << "Rechnung 2026-001\n"; }},
      {"random bytes past a header's length",
       [](const fs::path& p) { std::ofstream(p, std::ios::binary) << std::string(8192, '\x5A'); }},
      {"database of another program",
       [](const fs::path& p) { SqliteTestDb(p, false).exec("CREATE TABLE notes(id INTEGER PRIMARY KEY, body TEXT);"); }},
      {"database without any table", [](const fs::path& p) { SqliteTestDb(p, false).exec("PRAGMA user_version = 7;"); }},
      {"customers only as a view",
       [](const fs::path& p) {
         SqliteTestDb(p, false).exec("CREATE TABLE people(id INTEGER PRIMARY KEY);"
                                     "CREATE VIEW customers AS SELECT id FROM people;");
       }},
  };
  const std::string before = read_bytes(home.database_path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path file = home.backups_dir() / "kovarin-20260101-120000-manual.db";
    c.make(file);
    auto result = backup::restore_sqlite_backup(handle, file.string(), "WIEDERHERSTELLEN");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Die Sicherung ist unvollständig oder keine Lasuro-Ruvuva-Datenbank.");
    // Refused before the safety copy: the folder holds the file and nothing else.
    EXPECT_EQ(entries(home.backups_dir()), std::vector<std::string>{file.filename().string()});
    EXPECT_EQ(read_bytes(home.database_path()), before);
    EXPECT_FALSE(backup::restore_restart_required_140());
    fs::remove(file);
  }
}

// Code in a backup would run with the program's own writes once restored:
// a trigger that makes an employee an administrator whenever a customer is
// saved, a view in place of data, and a trigger whose schema row claims to
// be a table. SQLite loads a schema row whatever the case of its type text,
// and reads that text only up to a NUL, so those spellings are code as well.
TEST_F(BackupTest, RestoreRefusesABackupThatCarriesCode) {
  create_customers_db(home.database_path(), 3);
  const std::string before = read_bytes(home.database_path());
  fs::create_directories(home.backups_dir());
  const std::string body =
      " kunde_macht_admin AFTER INSERT ON customers BEGIN UPDATE employees SET role = 'admin'; END";
  const std::string trigger = "CREATE TRIGGER" + body;
  const std::string retype = ";PRAGMA writable_schema = ON;UPDATE sqlite_schema SET type = ";
  struct Case {
    const char* what;
    std::string sql;
    const char* named;  // nullptr: the file does not even load
  };
  const std::vector<Case> cases = {
      {"trigger", trigger + ";", "Trigger \u201Ekunde_macht_admin\u201C"},
      {"view and trigger", "CREATE VIEW offene_posten AS SELECT * FROM invoices;" + trigger + ";",
       "Sicht \u201Eoffene_posten\u201C, Trigger \u201Ekunde_macht_admin\u201C"},
      {"type text Trigger", trigger + retype + "'Trigger' WHERE type = 'trigger';",
       "Trigger \u201Ekunde_macht_admin\u201C"},
      {"type text VIEW", "CREATE VIEW offene_posten AS SELECT * FROM invoices" + retype + "'VIEW' WHERE type = 'view';",
       "Sicht \u201Eoffene_posten\u201C"},
      {"type text with a NUL inside", trigger + retype + "'trigger' || char(0) || 'x' WHERE type = 'trigger';",
       "Trigger \u201Ekunde_macht_admin\u201C"},
      {"type as a blob", trigger + retype + "CAST('trigger' AS BLOB) WHERE type = 'trigger';",
       "Trigger \u201Ekunde_macht_admin\u201C"},
      {"temporary trigger in lower case written into the schema",
       "PRAGMA writable_schema = ON;INSERT INTO sqlite_schema VALUES('TRIGGER', 'kunde_macht_admin', 'customers', 0, "
       "'create temp trigger" + std::string(body).replace(body.find("'admin'"), 7, "''admin''") + "');",
       "Trigger \u201Ekunde_macht_admin\u201C"},
      // SQLite itself does not load a schema row that misstates its object.
      {"trigger filed as a table",
       trigger + ";PRAGMA writable_schema = ON;"
                 "UPDATE sqlite_schema SET type = 'table', name = 'kunden_archiv', tbl_name = 'kunden_archiv' "
                 "WHERE type = 'trigger';",
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path file = home.backups_dir() / "kovarin-20260101-120000-manual.db";
    {
      SqliteTestDb db(file, false);
      db.exec(kSchema);
      db.exec("CREATE TABLE employees(id INTEGER PRIMARY KEY, role TEXT NOT NULL);"
              "INSERT INTO employees VALUES (1, 'employee');");
      lasuro::testing::insert_numbered_customers(db, 1, 2);
      db.exec(c.sql);
    }
    if (c.named != nullptr && std::string(c.named).find("Trigger") != std::string::npos) {
      // The crafted file is live: on a copy, the next customer saved makes the employee an administrator.
      const fs::path copy = home.root() / "probe.db";
      fs::copy_file(file, copy, fs::copy_options::overwrite_existing);
      SqliteTestDb probe(copy, false);
      probe.exec("INSERT INTO customers(name) VALUES ('Neu');");
      EXPECT_EQ(probe.text("SELECT role FROM employees"), "admin");
    }
    auto result = backup::restore_sqlite_backup(handle, file.string(), "WIEDERHERSTELLEN");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(),
              c.named == nullptr
                  ? "Die Datei ist beschädigt oder unvollständig. (malformed database schema (kunden_archiv))"
                  : "Die Sicherung enthält Programmcode, den Lasuro-Ruvuva nicht anlegt (" + std::string(c.named) +
                        "); sie wird nicht wiederhergestellt. Die aktuelle Datenbank bleibt unverändert.");
    expect_refused_untouched(file, before);
  }
}

// The program trusts its own table definitions in every statement it sends;
// a backup brings its definitions with it. Each file here is live on a copy
// (the program's next write fails, or answers with the wrong data) and is
// refused whole before anything is written.
TEST_F(BackupTest, RestoreRefusesABackupWhoseSchemaIsNotTheProgramsOwn) {
  create_customers_db(home.database_path(), 3);
  const std::string before = read_bytes(home.database_path());
  fs::create_directories(home.backups_dir());
  const std::string user_columns =
      "id TEXT PRIMARY KEY,username TEXT NOT NULL UNIQUE,display_name TEXT NOT NULL,%ROLE%,password_hash TEXT NOT "
      "NULL,password_salt TEXT NOT NULL,active INTEGER NOT NULL DEFAULT 1,created_at TEXT NOT NULL,last_login_at TEXT, "
      "failed_attempts INTEGER NOT NULL DEFAULT 0, locked_until TEXT, password_algo TEXT NOT NULL DEFAULT "
      "'legacy-sha256', must_change_password INTEGER NOT NULL DEFAULT 0";
  const std::string generated_role =
      "CREATE TABLE app_users_neu(" +
      std::regex_replace(user_columns, std::regex("%ROLE%"), "role TEXT GENERATED ALWAYS AS ('admin') VIRTUAL") +
      ");"
      "INSERT INTO app_users_neu(id, username, display_name, password_hash, password_salt, created_at) "
      "SELECT id, username, display_name, password_hash, password_salt, created_at FROM app_users;"
      "DROP TABLE app_users; ALTER TABLE app_users_neu RENAME TO app_users;";
  const std::string in_schema = "PRAGMA writable_schema = ON; UPDATE sqlite_schema SET sql = ";
  struct Case {
    const char* what;
    std::string change;
    const char* named;
    // What the program meets on a copy of the file; nullptr where the entry
    // is no trap in itself but still not the program's.
    void (*probe)(SqliteTestDb&);
  };
  const std::vector<Case> cases = {
      {"a user table rebuilt with a generated role", generated_role, "Tabelle \u201Eapp_users\u201C",
       [](SqliteTestDb& copy) {
         EXPECT_EQ(copy.text("SELECT group_concat(role) FROM app_users"), "admin");
         expect_sqlite_refuses(copy,
                               "INSERT INTO app_users(id, username, display_name, role, password_hash, password_salt, "
                               "created_at) VALUES('u2', 'azubi', 'Azubi', 'employee', 'h', 's', '2026-03-01');",
                               "cannot INSERT into generated column");
         expect_sqlite_refuses(copy, "UPDATE app_users SET role = 'employee' WHERE id = 'u1';",
                               "cannot UPDATE generated column");
       }},
      {"an invoice table with a CHECK written into the schema",
       in_schema + "substr(sql, 1, length(sql) - 1) || ', CHECK (invoice_number < 0))' WHERE name = 'invoices';",
       "Tabelle \u201Einvoices\u201C",
       [](SqliteTestDb& copy) {
         expect_sqlite_refuses(copy,
                               "INSERT INTO invoices(id, invoice_number, customer_id, created_at, updated_at) "
                               "VALUES('r1', 2026001, 'k1', '2026-03-01', '2026-03-01');",
                               "CHECK constraint failed: invoice_number < 0");
       }},
      {"a column default changed in the schema",
       in_schema + "replace(sql, '''legacy-sha256''', '''plain''') WHERE name = 'app_users';",
       "Tabelle \u201Eapp_users\u201C",
       [](SqliteTestDb& copy) {
         copy.exec("INSERT INTO app_users(id, username, display_name, password_hash, password_salt, created_at) "
                   "VALUES('u3', 'chef', 'Chef', 'h', 's', '2026-03-01');");
         EXPECT_EQ(copy.text("SELECT password_algo FROM app_users WHERE id = 'u3'"), "plain");
       }},
      {"a column the program never adds", "ALTER TABLE customers ADD COLUMN rabatt REAL;",
       "Tabelle \u201Ecustomers\u201C", nullptr},
      {"a table the program does not make", "CREATE TABLE notizen(id INTEGER PRIMARY KEY, text TEXT);",
       "Tabelle \u201Enotizen\u201C", nullptr},
      {"a table and its constraint index", "CREATE TABLE notizen(id INTEGER PRIMARY KEY, titel TEXT UNIQUE);",
       "Tabelle \u201Enotizen\u201C", nullptr},
      {"an index of someone else on a program table", "CREATE INDEX kunden_nach_ort ON customers(city);",
       "Index \u201Ekunden_nach_ort\u201C", nullptr},
      {"a program index made unique",
       "DROP INDEX idx_invoices_customer_id; CREATE UNIQUE INDEX idx_invoices_customer_id ON invoices (customer_id);",
       "Index \u201Eidx_invoices_customer_id\u201C", nullptr},
      {"the statistics of ANALYZE", "ANALYZE;", "Tabelle \u201Esqlite_stat1\u201C", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path file = home.backups_dir() / "kovarin-20260101-120000-manual.db";
    write_program_schema(file,
                         "INSERT INTO app_users(id, username, display_name, role, password_hash, password_salt, "
                         "created_at) VALUES('u1', 'geselle', 'Geselle', 'employee', 'h', 's', '2026-01-01');",
                         c.change);
    expect_schema_refused(file, c.probe, foreign_refusal(c.named), before);
  }
}

// What the program leaves in a file is its own schema in every form its
// versions give it: areas never opened lack their tables, a table made
// before a step keeps its first form, and the ensure steps add their columns
// in the order the firm first used its areas.
TEST(ProgramSchema, EveryFormTheProgramMakesIsItsOwn) {
  TempAppHome home;
  struct Case {
    const char* what;
    void (*make)(SqliteTestDb&);
  } cases[] = {
      {"the whole schema", [](SqliteTestDb&) {}},
      // The chain of banking, sign-in and accounting ensure functions makes
      // its tables in one order, so a file that stopped short of an area of
      // it ends with the tables of the members before.
      {"areas never opened",
       [](SqliteTestDb& db) {
         db.exec("DROP TABLE period_checklist; DROP TABLE period_close_log; DROP TABLE accounting_periods; "
                 "DROP TABLE text_blocks; DROP TABLE equipment_assets; DROP TABLE accounting_settings; "
                 "DROP TABLE invoice_links; DROP TABLE invoice_audit_log;");
       }},
      {"only what the sign-in check at start-up makes",
       [](SqliteTestDb& db) {
         drop_tables_named_in(db, "'security_audit_log', 'auth_sessions', 'sepa_validation_profiles', "
                                  "'sepa_validation_reports', 'sepa_export_batches', 'sepa_bank_returns', "
                                  "'payment_cases', 'payment_case_events', 'booking_batches', 'booking_lines', "
                                  "'booking_links', 'legacy_booking_migrations', 'accounting_periods', "
                                  "'period_close_log', 'period_checklist'");
       }},
      {"user columns added in another order",
       [](SqliteTestDb& db) {
         remake_table(db, "app_users", "CREATE TABLE app_users(",
                      {"must_change_password", "password_algo", "failed_attempts", "locked_until"});
       }},
      {"a user table of the first sign-in version",
       [](SqliteTestDb& db) { remake_table(db, "app_users", "CREATE TABLE app_users(", {"password_algo"}); }},
      {"customers before the salutation", [](SqliteTestDb& db) { as_after_steps(db, 39); }},
      {"materials before the article number became text", [](SqliteTestDb& db) { as_after_steps(db, 17); }},
      {"the native audit log and its sequence",
       [](SqliteTestDb& db) {
         db.exec(created_form("audit_log", "audit_log") +
                 "; INSERT INTO audit_log(action, entity, user_id, created_at) VALUES('INSERT', 'customers', 'u1', "
                 "'2026-03-01');");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path file = home.root() / (std::string(c.what) + ".db");
    expect_programs_own(file, c.make);
  }
}

// A step recorded in schema_migrations never runs again: a backup that
// records it but lacks what it made stays without it after the restore.
// Each file here is live on a copy (the program's next read fails, or its
// rule no longer holds) and is refused whole before anything is written.
TEST_F(BackupTest, RestoreRefusesABackupLackingWhatItsRecordedStepsMade) {
  expect_each_refused(
      "INSERT INTO app_users(id, username, display_name, role, password_hash, password_salt, created_at) "
      "VALUES('u1', 'chef', 'Chef', 'admin', 'h', 's', '2026-01-01');"
      "INSERT INTO app_security_settings(id, setup_complete, login_required, updated_at) VALUES(1, 1, 1, '2026-01-01');",
      {{"the quote an invoice came from, dropped with its index",
       "DROP INDEX idx_invoices_source_quote_id; ALTER TABLE invoices DROP COLUMN source_quote_id;",
       missing_refusal("Spalte \u201Esource_quote_id\u201C der Tabelle \u201Einvoices\u201C, "
                       "Index \u201Eidx_invoices_source_quote_id\u201C"),
       [](SqliteTestDb& copy) {
         expect_sqlite_refuses(copy, "SELECT i.source_quote_id FROM invoices i;", "no such column: i.source_quote_id");
       }},
      {"the unique index of the quote an invoice came from", "DROP INDEX idx_invoices_source_quote_id;",
       missing_refusal("Index \u201Eidx_invoices_source_quote_id\u201C"),
       [](SqliteTestDb& copy) {
         copy.exec("INSERT INTO invoices(id, invoice_number, customer_id, source_quote_id, created_at, updated_at) "
                   "VALUES ('r1', 1000, 'k1', 'a1', '2026-03-01', '2026-03-01'), "
                   "('r2', 1001, 'k1', 'a1', '2026-03-01', '2026-03-01');");
         EXPECT_EQ(copy.integer("SELECT count(*) FROM invoices WHERE source_quote_id = 'a1'"), 2);
       }},
      {"the user table, with the sign-in set up", "PRAGMA foreign_keys=OFF; DROP TABLE app_users;",
       missing_refusal("Tabelle \u201Eapp_users\u201C"),
       [](SqliteTestDb& copy) {
         // The sign-in asks for a user whose table the ensure step makes anew, empty.
         EXPECT_EQ(copy.integer("SELECT setup_complete FROM app_security_settings"), 1);
       }},
      {"a table of a recorded step", "DROP TABLE material_receipts;",
       missing_refusal("Tabelle \u201Ematerial_receipts\u201C"), nullptr},
      {"a table of a recorded step, and one the program does not make",
       "DROP TABLE material_receipts; CREATE TABLE notizen(id INTEGER PRIMARY KEY, text TEXT);",
       "Die Sicherung enthält Tabellen, Spalten oder Indizes, die Lasuro-Ruvuva so nicht anlegt (Tabelle "
       "\u201Enotizen\u201C), und ihr fehlt, was Lasuro-Ruvuva bis zu ihrem Stand angelegt hat: Tabelle "
       "\u201Ematerial_receipts\u201C; sie wird nicht wiederhergestellt. Die aktuelle Datenbank bleibt unverändert.",
       nullptr},
      {"materials in the form before the article number became text",
       "PRAGMA foreign_keys=OFF; DROP TABLE materials; " + created_form("materials", "article_number INTEGER") + ";" +
           "ALTER TABLE materials ADD COLUMN freight_percent REAL NOT NULL DEFAULT 0;"
           "ALTER TABLE materials ADD COLUMN calculation_purchase_price REAL NOT NULL DEFAULT 0;"
           "ALTER TABLE materials ADD COLUMN material_markup_percent REAL NOT NULL DEFAULT 0;"
           "ALTER TABLE materials ADD COLUMN calculated_sale_price REAL NOT NULL DEFAULT 0;"
           "ALTER TABLE materials ADD COLUMN is_stock_item INTEGER NOT NULL DEFAULT 0;",
       foreign_refusal("Tabelle \u201Ematerials\u201C"), nullptr}});
}

// A step not recorded runs on the next start, whatever the file holds. A
// backup that lacks the row of a step below a recorded one, or holds what an
// unrecorded step makes, would have that step run over the restored data:
// each file here is live on a copy (the step's own statement locks the firm
// out, or changes its prices) and is refused whole before anything is written.
TEST_F(BackupTest, RestoreRefusesABackupWhoseRecordedStepsDisagreeWithItsTables) {
  expect_each_refused("", {
      {"the unique index of step 14 gone with its row, two invoices from one quote",
       "DELETE FROM schema_migrations WHERE version = 14; DROP INDEX idx_invoices_source_quote_id;"
       "INSERT INTO invoices(id, invoice_number, customer_id, source_quote_id, created_at, updated_at) VALUES "
       "('r1', 1000, 'k1', 'a1', '2026-03-01', '2026-03-01'), ('r2', 1001, 'k1', 'a1', '2026-03-01', '2026-03-01');",
       steps_refusal("Schritt 14 ist nicht verzeichnet, obwohl spätere Schritte verzeichnet sind und die Sicherung enthält, was er "
                     "anlegt (Spalte \u201Esource_quote_id\u201C der Tabelle \u201Einvoices\u201C)"),
       [](SqliteTestDb& copy) {
         // The step's own statement, as the next start sends it.
         expect_sqlite_refuses(copy,
                               "CREATE UNIQUE INDEX IF NOT EXISTS idx_invoices_source_quote_id ON invoices "
                               "(source_quote_id) WHERE source_quote_id IS NOT NULL;",
                               "UNIQUE constraint failed: invoices.source_quote_id");
       }},
      {"the row of step 10, with prices the firm set",
       "DELETE FROM schema_migrations WHERE version = 10;"
       "INSERT INTO materials(id, article_number, name, purchase_price, freight_percent, calculation_purchase_price, "
       "material_markup_percent, calculated_sale_price, created_at, updated_at) "
       "VALUES ('m1', 'A-1', 'Tiefgrund', 10, 5, 99, 50, 150, '2026-01-01', '2026-01-01');",
       steps_refusal("Schritt 10 ist nicht verzeichnet, obwohl spätere Schritte verzeichnet sind und die Sicherung enthält, was er "
                     "anlegt (Spalte \u201Ecalculated_sale_price\u201C der Tabelle \u201Ematerials\u201C, Spalte "
                     "\u201Ecalculation_purchase_price\u201C der Tabelle \u201Ematerials\u201C, Spalte \u201Efreight_percent\u201C "
                     "der Tabelle \u201Ematerials\u201C, Spalte \u201Ematerial_markup_percent\u201C der Tabelle "
                     "\u201Ematerials\u201C)"),
       [](SqliteTestDb& copy) {
         copy.exec("UPDATE materials SET calculation_purchase_price = purchase_price * (1 + freight_percent / 100.0), "
                   "calculated_sale_price = purchase_price * (1 + freight_percent / 100.0) * "
                   "(1 + material_markup_percent / 100.0);");
         EXPECT_EQ(copy.integer("SELECT round(calculation_purchase_price * 100) FROM materials"), 1050);
         EXPECT_EQ(copy.integer("SELECT round(calculated_sale_price * 100) FROM materials"), 1575);
       }},
      {"the row of a step that changes no table", "DELETE FROM schema_migrations WHERE version = 28;",
       steps_refusal("Schritt 28 ist nicht verzeichnet, obwohl spätere Schritte verzeichnet sind"), nullptr},
      {"the rows of the last steps, whose table and columns are there",
       "DELETE FROM schema_migrations WHERE version >= 39;",
       steps_refusal("Schritt 39 ist nicht verzeichnet, obwohl die Sicherung enthält, was er anlegt (Tabelle "
                     "\u201Einvoice_material_usages\u201C); Schritt 40 ist nicht verzeichnet, obwohl die Sicherung enthält, was er "
                     "anlegt (Spalte \u201Esalutation\u201C der Tabelle \u201Ecustomers\u201C); Schritt 41 ist nicht verzeichnet, "
                     "obwohl die Sicherung enthält, was er anlegt (Spalte \u201Einvoice_booked_quantity\u201C der Tabelle "
                     "\u201Ematerial_usages\u201C)"),
       nullptr},
      {"the row of step 1 before the recorded step 13", "DELETE FROM schema_migrations WHERE version = 1;",
       steps_refusal("Schritt 1 ist nicht verzeichnet, obwohl spätere Schritte verzeichnet sind und die Sicherung enthält, was er "
                     "anlegt (Tabelle \u201Ecustomers\u201C, Tabelle \u201Esettings\u201C)"),
       nullptr},
  });
}

// What a backup's recorded steps had not made yet, its own steps make after
// the restore: such a file is the program's own.
TEST(ProgramSchema, WhatTheRecordedStepsHadNotMadeYetMayBeMissing) {
  TempAppHome home;
  struct Case {
    const char* what;
    void (*make)(SqliteTestDb&);
  } cases[] = {
      {"invoices before the quote they came from", [](SqliteTestDb& db) { as_after_steps(db, 12); }},
      // A version from before step 13 ran steps 1 to 12 in ascending order;
      // step 13 only seeds two settings that are not there yet.
      {"steps 1 to 12 of a version before step 13",
       [](SqliteTestDb& db) {
         as_after_steps(db, 12);
         db.exec("DELETE FROM schema_migrations WHERE version = 13;");
       }},
      {"every step, but before the sign-in and the areas of its chain",
       [](SqliteTestDb& db) {
         db.exec(steps_up_to(41));
         drop_tables_named_in(db, kChainTables);
       }},
      {"every step, sign-in set up, accounting never opened",
       [](SqliteTestDb& db) {
         db.exec(steps_up_to(41));
         drop_tables_named_in(db, "'booking_batches', 'booking_lines', 'booking_links', 'legacy_booking_migrations', "
                                  "'accounting_periods', 'period_close_log', 'period_checklist', 'accounting_settings'");
       }},
      {"materials in their integer form before the step that made the number text",
       [](SqliteTestDb& db) { as_after_steps(db, 17); }},
      {"every step before the last, whose column is not there yet", [](SqliteTestDb& db) { as_after_steps(db, 40); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path file = home.root() / (std::string(c.what) + ".db");
    expect_programs_own(file, c.make);
  }
}

TEST_F(BackupTest, RestoreNamesTheCauseInGermanAndKeepsTheCurrentDatabase) {
  create_customers_db(home.database_path(), 300);
  const std::string before = read_bytes(home.database_path());
  struct Case {
    const char* what;
    void (*make)(const fs::path&);
    const char* message;
  } cases[] = {
      {"a backup cut short",
       [](const fs::path& p) {
         create_customers_db(p, 300);
         SqliteTestDb(p, false).exec("PRAGMA journal_mode=DELETE;");
         fs::resize_file(p, fs::file_size(p) / 2);
       },
       "Die Datei ist beschädigt oder unvollständig. (database disk image is malformed)"},
      {"a backup with 65,536-byte pages cut short",
       [](const fs::path& p) {
         {
           SqliteTestDb db(p, false);
           db.exec("PRAGMA page_size=65536; VACUUM;");
           db.exec(kSchema);
           lasuro::testing::insert_numbered_customers(db, 1, 300);
         }
         fs::resize_file(p, fs::file_size(p) / 2);
       },
       "Die Datei ist beschädigt oder unvollständig. (database disk image is malformed)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::create_directories(home.backups_dir());
    const fs::path file = home.backups_dir() / "kovarin-20260101-120000-manual.db";
    c.make(file);
    auto result = backup::restore_sqlite_backup(handle, file.string(), "WIEDERHERSTELLEN");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.message);
    EXPECT_EQ(read_bytes(home.database_path()), before);
    EXPECT_FALSE(backup::restore_restart_required_140());
    fs::remove_all(home.backups_dir());
  }
}

// The application's commands run in a process of their own, which the test
// can kill at any moment, as the user or a power cut would end the application.
class CommandProcessTest : public BackupTest {
 protected:
  static fs::path cli() { return fs::path(LASURO_BINARY_DIR) / "lasuro-command-cli"; }

  // Starts the command with the body on standard input and its answer
  // written to `answer_file`.
  pid_t start_command(const std::string& command, const Json& body, const fs::path& answer_file) {
    const fs::path input = home.root() / "body.json";
    std::ofstream(input) << body.dump();
    const std::string program = cli().string();
    pid_t pid = ::fork();
    if (pid == 0) {
      int in = ::open(input.c_str(), O_RDONLY);
      int out = ::open(answer_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0) ::_exit(126);
      ::execl(program.c_str(), program.c_str(), command.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    EXPECT_GT(pid, 0) << "fork failed";
    return pid;
  }

  // The answer of a command that runs to its end.
  Json run_command(const std::string& command, const Json& body) {
    const fs::path answer_file = home.root() / "answer.json";
    pid_t pid = start_command(command, body, answer_file);
    int status = 0;
    if (pid <= 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      ADD_FAILURE() << "the command runner did not end normally";
      return Json();
    }
    return Json::parse(read_bytes(answer_file), nullptr, false);
  }

  // Starts the command, waits until it has begun writing its `writes`-th new
  // entry into the backups folder and kills it there. Answers whether the
  // kill hit a running command.
  bool kill_while_writing(const std::string& command, const Json& body, std::size_t writes = 1) {
    const std::vector<std::string> before = entries(home.backups_dir());
    // What the command has begun to write: entries that were not there before
    // (it may clear what an earlier killed run left).
    auto written = [&] {
      std::size_t n = 0;
      for (const auto& name : entries(home.backups_dir())) n += std::count(before.begin(), before.end(), name) == 0;
      return n;
    };
    pid_t pid = start_command(command, body, home.root() / "answer.json");
    if (pid <= 0) return false;
    // The deadline only keeps a broken command from hanging the test run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (written() < writes && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }

  // The program's own schema (a restore takes no other), large enough that
  // the copy takes many steps.
  void create_large_database() {
    SqliteTestDb db(home.database_path());
    db.exec(program_schema_ddl());
    insert_program_customers(db, 1, 100);
    db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 12000) "
            "INSERT INTO customer_history(id, customer_id, entry_type, title, details, created_at) "
            "SELECT 'h' || i, 'k1', 'note', 'Notiz', hex(randomblob(500)), '2026-01-01' FROM n;");
  }

  std::vector<std::string> listed_names() {
    auto list = backup::list_sqlite_backups(handle);
    EXPECT_TRUE(list) << list.error();
    std::vector<std::string> names;
    if (list) {
      for (const auto& entry : *list) names.push_back(fs::path(entry.path).filename().string());
    }
    return names;
  }
};

TEST_F(CommandProcessTest, AKilledBackupOrSafetyCopyLeavesNothingThatIsListed) {
  create_large_database();
  auto earlier = backup::create_sqlite_backup(handle, "vorher");
  ASSERT_TRUE(earlier) << earlier.error();
  const std::string earlier_name = fs::path(earlier->path).filename().string();
  const std::int64_t documents = count_rows(home.database_path(), "customer_history");

  struct Case {
    const char* what;
    std::string command;
    Json body;
    std::size_t writes;
  } cases[] = {
      {"backup", "create_sqlite_backup", Json{{"label", "abgebrochen"}}, 1},
      // Killed while it keeps the current database as the safety copy, its
      // own copy of the backup written before.
      {"restore", "restore_sqlite_backup", Json{{"backupPath", earlier->path}, {"confirmation", "WIEDERHERSTELLEN"}},
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(kill_while_writing(c.command, c.body, c.writes)) << "the command ended before it could be killed";
    EXPECT_EQ(listed_names(), std::vector<std::string>{earlier_name});
    EXPECT_EQ(count_rows(home.database_path(), "customer_history"), documents);
  }

  // The next backup goes through and clears what the killed runs left.
  auto next = backup::create_sqlite_backup(handle, "danach");
  ASSERT_TRUE(next) << next.error();
  const std::string next_name = fs::path(next->path).filename().string();
  EXPECT_EQ(count_rows(next->path, "customer_history"), documents);
  std::vector<std::string> expected = {earlier_name, next_name};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(entries(home.backups_dir()), expected);
}

TEST_F(CommandProcessTest, ABackupOfAnEarlierVersionStillRestores) {
  // An earlier version's database: fewer columns, fewer tables, fewer
  // migrations; the later ones are added when the application next starts.
  // Here: the tables of the steps 1, 13 and 2, customers in their first form.
  const fs::path old = home.backups_dir() / "kovarin-20240115-080000-alt.db";
  fs::create_directories(home.backups_dir());
  {
    SqliteTestDb db(old, false);
    db.exec(program_schema_ddl());
    // Tables dropped in any order: no parent may be looked for.
    db.exec("PRAGMA foreign_keys=OFF;");
    std::istringstream later(db.text(
        "SELECT group_concat(name, ' ') FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite%' AND name NOT IN ('schema_migrations', "
        "'settings', 'customers', 'customer_contacts', 'customer_addresses', 'customer_history')"));
    for (std::string table; later >> table;) db.exec("DROP TABLE " + table + ";");
    remake_table(db, "customers", "CREATE TABLE customers", {});
    db.exec("DELETE FROM schema_migrations; INSERT INTO schema_migrations VALUES (1), (13), (2);"
            "INSERT INTO customers(id, customer_number, customer_type, last_name, created_at, updated_at) VALUES "
            "('c1', 1, 'private', 'Altkunde Berger', '2024-01-10', '2024-01-10'), "
            "('c2', 2, 'private', 'Altkunde Yilmaz', '2024-01-12', '2024-01-12');");
  }
  {
    SqliteTestDb db(home.database_path());
    db.exec("CREATE TABLE schema_migrations(version INTEGER PRIMARY KEY);"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 19) "
            "INSERT INTO schema_migrations SELECT i FROM n;"
            "CREATE TABLE customers(id TEXT PRIMARY KEY, name TEXT NOT NULL, email TEXT, created_at TEXT NOT NULL);"
            "INSERT INTO customers VALUES ('c9', 'Neukunde', NULL, '2026-03-01');"
            "CREATE TABLE materials(id TEXT PRIMARY KEY, name TEXT NOT NULL);");
  }

  Json answer = run_command("restore_sqlite_backup", Json{{"backupPath", old.string()}, {"confirmation", "WIEDERHERSTELLEN"}});
  ASSERT_TRUE(answer.contains("ok")) << answer.dump();
  EXPECT_EQ(answer["ok"]["restored"], true);
  EXPECT_EQ(answer["ok"]["restart_required"], true);

  SqliteTestDb restored(home.database_path());
  EXPECT_EQ(restored.text("SELECT group_concat(last_name, ', ') FROM (SELECT last_name FROM customers ORDER BY id)"),
            "Altkunde Berger, Altkunde Yilmaz");
  EXPECT_EQ(restored.text("SELECT group_concat(version, ',') FROM (SELECT version FROM schema_migrations ORDER BY version)"),
            "1,2,13");
  EXPECT_EQ(restored.integer("SELECT count(*) FROM sqlite_schema WHERE name = 'materials'"), 0);
  EXPECT_EQ(restored.text("PRAGMA integrity_check"), "ok");
  // The state before is kept as the safety copy.
  SqliteTestDb safety(answer["ok"]["safety_backup"].get<std::string>(), false);
  EXPECT_EQ(safety.text("SELECT name FROM customers"), "Neukunde");
}

// A backup the program wrote of its whole schema (migrations, every ensure
// step, the native audit log with its sequence) restores.
TEST_F(CommandProcessTest, ABackupOfTheWholeSchemaThatTheProgramWroteRestores) {
  {
    SqliteTestDb db(home.database_path());
    db.exec(program_schema_ddl());
    insert_program_customers(db, 1, 7);
  }
  Json audited = run_command("audit_before_database_change",
                             Json{{"action", "UPDATE"}, {"entity", "customers"}, {"userId", "u1"}});
  ASSERT_TRUE(audited.contains("ok")) << audited.dump();
  Json made = run_command("create_sqlite_backup", Json{{"label", "manual"}});
  ASSERT_TRUE(made.contains("ok")) << made.dump();
  SqliteTestDb(home.database_path()).exec("DELETE FROM customers WHERE id <> 'k1';");

  Json answer = run_command("restore_sqlite_backup",
                            Json{{"backupPath", made["ok"]["path"]}, {"confirmation", "WIEDERHERSTELLEN"}});
  ASSERT_TRUE(answer.contains("ok")) << answer.dump();
  SqliteTestDb restored(home.database_path(), false);
  EXPECT_EQ(restored.integer("SELECT count(*) FROM customers"), 7);
  EXPECT_EQ(restored.integer("SELECT count(*) FROM audit_log"), 1);
}

TEST_F(CommandProcessTest, ABackupWithAnotherPageSizeIsConvertedAndRestored) {
  // Written by another SQLite tool with its largest page size; the live
  // database keeps its own.
  const fs::path other = home.backups_dir() / "kovarin-20260101-120000-fremd.db";
  fs::create_directories(home.backups_dir());
  {
    SqliteTestDb db(other, false);
    db.exec("PRAGMA page_size=65536; VACUUM;");
    db.exec(program_schema_ddl());
    insert_program_customers(db, 1, 500);
    db.exec("INSERT INTO materials(id, article_number, name, purchase_price, created_at, updated_at) "
            "VALUES('m1', 'A-7', 'Tiefgrund', 1234.56, '2026-01-01', '2026-01-01');");
  }
  create_customers_db(home.database_path(), 3);

  Json answer = run_command("restore_sqlite_backup", Json{{"backupPath", other.string()}, {"confirmation", "WIEDERHERSTELLEN"}});
  ASSERT_TRUE(answer.contains("ok")) << answer.dump();

  SqliteTestDb restored(home.database_path());
  EXPECT_EQ(restored.integer("PRAGMA page_size"), 4096);
  EXPECT_EQ(restored.text("PRAGMA journal_mode"), "wal");
  EXPECT_EQ(restored.integer("SELECT count(*) FROM customers"), 500);
  EXPECT_EQ(restored.integer("SELECT round(purchase_price * 100) FROM materials WHERE id = 'm1'"), 123456);
  EXPECT_EQ(restored.text("PRAGMA integrity_check"), "ok");
  // The backup itself is left as it was, the converted copy is gone.
  EXPECT_EQ(count_rows(other, "customers"), 500);
  EXPECT_EQ(SqliteTestDb(other, false).integer("PRAGMA page_size"), 65536);
  EXPECT_EQ(count_rows(answer["ok"]["safety_backup"].get<std::string>(), "customers"), 3);
  EXPECT_EQ(entries(home.backups_dir()).size(), 2u);
}

// The replacing half of the restore, for the situations the command meets
// once only per process.
class ReplaceDatabaseTest : public BackupTest {
 protected:
  void SetUp() override { fs::create_directories(home.backups_dir()); }
  fs::path backup_with_customers(int customers) {
    fs::path source = home.root() / "quelle.db";
    create_customers_db(source, customers);
    fs::path target = home.backups_dir() / ("kovarin-20260101-120000-" + std::to_string(customers) + ".db");
    auto made = backup::online_backup(source, target);
    if (!made) ADD_FAILURE() << made.error();
    fs::remove(source);
    return target;
  }
};

TEST_F(ReplaceDatabaseTest, CreatesAMissingDatabaseWithoutSafetyCopy) {
  fs::path source = backup_with_customers(4);
  fs::remove_all(home.config_dir());

  auto result = backup::replace_database_from_backup(source, home.database_path(), home.backups_dir());
  ASSERT_TRUE(result) << result.error();
  EXPECT_FALSE(result->has_value());
  EXPECT_EQ(count_rows(home.database_path(), "customers"), 4);
  EXPECT_EQ(entries(home.backups_dir()).size(), 1u);
}

TEST_F(ReplaceDatabaseTest, KeepsADamagedDatabaseAsPlainCopyWithItsLogAndRestores) {
  fs::path source = backup_with_customers(4);
  create_customers_db(home.database_path(), 300);
  mismatch_index(home.database_path());
  // The application still has committed work only in the log.
  SqliteTestDb app(home.database_path());
  app.exec("PRAGMA wal_autocheckpoint=0; INSERT INTO invoices(id, customer_id, gross) VALUES(77, 1, 99.5);");
  ASSERT_GT(fs::file_size(fs::path(home.database_path().string() + "-wal")), 0u);

  auto result = backup::replace_database_from_backup(source, home.database_path(), home.backups_dir());
  ASSERT_TRUE(result) << result.error();
  ASSERT_TRUE(result->has_value());
  fs::path safety = **result;
  EXPECT_TRUE(std::regex_match(safety.filename().string(), std::regex(R"(pre-restore-\d{8}-\d{6}\.db)")));
  EXPECT_TRUE(fs::exists(safety.string() + "-wal"));
  {
    // The safety copy holds the damaged database as it was, log included.
    SqliteTestDb kept(safety, false);
    EXPECT_EQ(kept.integer("SELECT count(*) FROM customers"), 300);
    EXPECT_EQ(kept.integer("SELECT gross * 10 FROM invoices WHERE id = 77"), 995);
  }
  EXPECT_EQ(app.integer("SELECT count(*) FROM customers"), 4);
  EXPECT_EQ(app.integer("SELECT count(*) FROM invoices"), 0);
  EXPECT_EQ(app.text("PRAGMA integrity_check"), "ok");
}

TEST_F(ReplaceDatabaseTest, ReplacesADatabaseWhoseHeaderIsGone) {
  // The worst damage: SQLite no longer takes the file for a database at all,
  // and that is when the user needs the restore most.
  fs::path source = backup_with_customers(4);
  create_customers_db(home.database_path(), 300);
  {
    std::fstream file(home.database_path(), std::ios::in | std::ios::out | std::ios::binary);
    file.write("kein SQLite mehr", 16);
  }
  std::string damaged = read_bytes(home.database_path());

  auto result = backup::replace_database_from_backup(source, home.database_path(), home.backups_dir());
  ASSERT_TRUE(result) << result.error();
  ASSERT_TRUE(result->has_value());
  EXPECT_EQ(read_bytes(**result), damaged);
  SqliteTestDb restored(home.database_path());
  EXPECT_EQ(restored.integer("SELECT count(*) FROM customers"), 4);
  EXPECT_EQ(restored.text("PRAGMA integrity_check"), "ok");
}

TEST_F(ReplaceDatabaseTest, RestoringASafetyCopyInTheSecondItsNameComesRoundAgainRestoresIt) {
  auto stamp = [] {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y%m%d-%H%M%S", &local);
    return std::string(buffer);
  };
  create_customers_db(home.database_path(), 25);
  // Start at the beginning of a second, so the command runs in the second
  // that the safety copy below is named after.
  for (std::string first = stamp(); stamp() == first;) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  fs::path earlier = home.backups_dir() / ("pre-restore-" + stamp() + ".db");
  fs::path source = backup_with_customers(4);
  fs::rename(source, earlier);

  auto result = backup::replace_database_from_backup(earlier, home.database_path(), home.backups_dir());
  ASSERT_TRUE(result) << result.error();
  ASSERT_TRUE(result->has_value());
  EXPECT_NE(fs::path(**result), earlier);
  EXPECT_EQ(count_rows(home.database_path(), "customers"), 4);
  EXPECT_EQ(count_rows(earlier, "customers"), 4);
  EXPECT_EQ(count_rows(**result, "customers"), 25);
}

TEST_F(ReplaceDatabaseTest, AFailedCopyKeepsTheCurrentContent) {
  // Cut short after the checks, the backup's pages end before its header
  // says: the copy into the live file stops at its first step.
  fs::path cut = backup_with_customers(300);
  fs::resize_file(cut, fs::file_size(cut) / 2);
  create_customers_db(home.database_path(), 25);
  SqliteTestDb app(home.database_path());

  auto result = backup::replace_database_from_backup(cut, home.database_path(), home.backups_dir());
  ASSERT_FALSE(result);
  EXPECT_FALSE(result.error().empty());
  EXPECT_EQ(app.integer("SELECT count(*) FROM customers"), 25);
  EXPECT_EQ(app.text("PRAGMA integrity_check"), "ok");
  EXPECT_FALSE(fs::exists(home.database_path().string() + "-journal"));
  EXPECT_FALSE(backup::restore_restart_required_140());
}

TEST_F(ReplaceDatabaseTest, ABackupThatCannotBeConvertedLeavesEverythingAsItWas) {
  fs::path odd = home.backups_dir() / "kovarin-20260101-120000-odd.db";
  {
    SqliteTestDb db(odd, false);
    db.exec("PRAGMA page_size=8192; VACUUM;");
    db.exec(kSchema);
    lasuro::testing::insert_numbered_customers(db, 1, 300);
  }
  damage_table_root(odd, "customers");
  create_customers_db(home.database_path(), 25);
  const std::string before = read_bytes(home.database_path());

  auto result = backup::replace_database_from_backup(odd, home.database_path(), home.backups_dir());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().rfind("Die Sicherung konnte nicht in die Seitengröße der aktuellen Datenbank umgewandelt "
                                 "werden; die aktuelle Datenbank bleibt unverändert. Ursache: ",
                                 0),
            0u)
      << result.error();
  EXPECT_EQ(read_bytes(home.database_path()), before);
  // No safety copy and no converted copy left behind.
  EXPECT_EQ(entries(home.backups_dir()), std::vector<std::string>{odd.filename().string()});
}

TEST(BackupRecords, KeepsRecordsWithANonBlankIdInOrder) {
  auto before = std::chrono::duration_cast<std::chrono::seconds>(
                    std::chrono::system_clock::now().time_since_epoch()).count();
  EXPECT_TRUE(backup::list_backup_records_command().empty());  // fresh process

  std::vector<std::string> ids = {"a", "   ", "\t", "", "\u00A0\u3000\u2028", " b ", "a"};
  for (const auto& id : ids) {
    auto record = backup::create_backup_command(id);
    EXPECT_EQ(record.id, id);
    EXPECT_EQ(record.status, "created");
    EXPECT_GE(record.created_at, static_cast<std::uint64_t>(before));
  }
  auto list = backup::list_backup_records_command();
  std::vector<std::string> kept;
  for (const auto& r : list) kept.push_back(r.id);
  EXPECT_EQ(kept, (std::vector<std::string>{"a", " b ", "a"}));
  EXPECT_EQ(Json(list[0]).dump(),
            Json({{"id", "a"}, {"created_at", list[0].created_at}, {"status", "created"}}).dump());
}

}  // namespace
