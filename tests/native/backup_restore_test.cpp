// A completed restore through the command, and what the process does after it.
// The restart flag it sets stays on for the rest of this process, which is why
// these tests have an executable of their own.
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backup/backup.hpp"
#include "backup/restart_flag.hpp"
#include "lib/commands.hpp"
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

std::size_t entry_count(const fs::path& folder) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++n;
  return n;
}

// Another process may replace the chosen backup while a restore runs. The
// restore puts in place the very bytes it checked: here the file is swapped
// for one carrying a trigger right after the checks. The restore runs in a
// child process, so that the restart flag it sets stays off here and for the
// tests after it.
TEST(RestoreCommand, RestoresTheBytesItCheckedWhenTheFileIsSwappedMeanwhile) {
  ASSERT_FALSE(backup::restore_restart_required_140());
  TempAppHome home;
  AppHandle handle;
  {
    SqliteTestDb app(home.database_path());
    app.exec(program_schema_ddl());
    insert_program_customers(app, 1, 3);
  }
  auto clean = backup::create_sqlite_backup(handle, "sauber");
  ASSERT_TRUE(clean) << clean.error();
  const fs::path trapped = home.root() / "falle.db";
  fs::copy_file(clean->path, trapped);
  SqliteTestDb(trapped, false)
      .exec("CREATE TRIGGER kunde_macht_admin AFTER INSERT ON customers BEGIN UPDATE app_users SET role = 'admin'; END;");
  SqliteTestDb(home.database_path()).exec("DELETE FROM customers WHERE id <> 'k1';");

  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    backup::set_restore_checked_hook([&] {
      const fs::path swap = home.root() / "tausch.db";
      fs::copy_file(trapped, swap);
      fs::rename(swap, clean->path);
    });
    auto restored = backup::restore_sqlite_backup(handle, clean->path, "WIEDERHERSTELLEN");
    ::_exit(restored ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the restore failed";

  SqliteTestDb live(home.database_path());
  EXPECT_EQ(live.integer("SELECT count(*) FROM sqlite_schema WHERE type = 'trigger'"), 0);
  EXPECT_EQ(live.integer("SELECT count(*) FROM customers"), 3);
  // The file was swapped indeed: under its name lies the trapped one now, refused as such.
  auto again = backup::restore_sqlite_backup(handle, clean->path, "WIEDERHERSTELLEN");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(),
            "Die Sicherung enthält Programmcode, den Lasuro-Ruvuva nicht anlegt (Trigger \u201Ekunde_macht_admin\u201C), "
            "und wird nicht wiederhergestellt. Die aktuelle Datenbank bleibt unverändert.");
}

// Declared before the tests that set the flag: gtest runs the tests of a file
// in this order, and this one needs the flag still off.
TEST(RestoreCommand, ReplacesTheContentUnderTheInterfacesOpenConnection) {
  ASSERT_FALSE(backup::restore_restart_required_140());
  TempAppHome home;
  AppHandle handle;
  SqliteTestDb app(home.database_path());
  app.exec(program_schema_ddl());
  insert_program_customers(app, 1, 10);
  auto saved = backup::create_sqlite_backup(handle, "manual");
  ASSERT_TRUE(saved) << saved.error();

  // Later work that is committed but still only in the write-ahead log: with
  // a file swapped underneath, this log would be replayed onto the backup.
  app.exec("PRAGMA wal_autocheckpoint=0;");
  insert_program_customers(app, 11, 15);
  const fs::path wal = home.database_path().string() + "-wal";
  ASSERT_GT(fs::file_size(wal), 0u);

  auto result = backup::restore_sqlite_backup(handle, saved->path, "WIEDERHERSTELLEN");
  ASSERT_TRUE(result) << result.error();
  ASSERT_TRUE(result->safety_backup.has_value());
  fs::path safety = *result->safety_backup;
  EXPECT_EQ(safety.parent_path(), fs::canonical(home.backups_dir()));
  EXPECT_TRUE(std::regex_match(safety.filename().string(), std::regex(R"(pre-restore-\d{8}-\d{6}\.db)")));
  EXPECT_EQ(Json(*result).dump(),
            Json({{"restored", true}, {"restart_required", true}, {"safety_backup", safety.string()}}).dump());
  EXPECT_TRUE(backup::restore_restart_required_140());

  // The connection that was open all along reads the backup's content.
  EXPECT_EQ(app.integer("SELECT count(*) FROM customers"), 10);
  EXPECT_FALSE(fs::exists(home.database_path().string() + "-journal"));
  EXPECT_EQ(fs::file_size(wal), 0u);
  // The safety copy holds the state before the restore, log included.
  EXPECT_EQ(SqliteTestDb(safety, false).integer("SELECT count(*) FROM customers"), 15);

  // It goes on writing into the restored database, and that survives a reopen.
  insert_program_customers(app, 100, 100);
  EXPECT_EQ(app.integer("SELECT count(*) FROM customers"), 11);
  SqliteTestDb reopened(home.database_path());
  EXPECT_EQ(reopened.integer("SELECT count(*) FROM customers"), 11);
  EXPECT_EQ(reopened.text("PRAGMA integrity_check"), "ok");
}

TEST(RestoreCommand, AfterARestoreTheGuardedCommandsRefuseFirst) {
  // Normally set by the test above; set here too so this test also runs alone.
  if (!backup::restart_required()) backup::mark_restart_required();
  TempAppHome home;
  AppHandle handle;
  {
    SqliteTestDb db(home.database_path());
    db.exec("CREATE TABLE customers(id INTEGER PRIMARY KEY, name TEXT NOT NULL);");
  }
  fs::create_directories(home.backups_dir());
  fs::path sound = home.backups_dir() / "kovarin-20260101-120000-manual.db";
  ASSERT_TRUE(backup::online_backup(home.database_path(), sound));
  const std::size_t entries_before = entry_count(home.backups_dir());

  struct Call {
    const char* command;
    Json body;
  } guarded[] = {
      {"create_sqlite_backup", {{"label", "manual"}}},
      {"restore_sqlite_backup", {{"backupPath", sound.string()}, {"confirmation", "WIEDERHERSTELLEN"}}},
      {"restore_sqlite_backup", {{"backupPath", sound.string()}, {"confirmation", "falsch"}}},
      {"restore_sqlite_backup", {{"backupPath", "/etc/passwd"}, {"confirmation", "WIEDERHERSTELLEN"}}},
      {"diagnose_sqlite_database", Json::object()},
      {"book_outgoing_invoice_payment",
       {{"invoiceId", "inv-1"}, {"amount", 10.5}, {"paymentDate", "2026-03-01"}, {"reference", "R1"},
        {"paymentId", "pay-1"}}},
      {"reverse_payment_allocation",
       {{"allocationId", "alloc-1"}, {"amount", 1.0}, {"reason", "Test"}, {"reversalId", "rev-1"}}},
      {"export_html_pdf", {{"html", "<p>x</p>"}, {"outputPdf", (home.root() / "x.txt").string()}}},
      {"preview_html_pdf", {{"html", "<p>x</p>"}}},
      {"export_journal_pdf", {{"html", "<p>x</p>"}, {"outputPdf", (home.root() / "j.pdf").string()}}},
      {"create_zugferd_pdfa3",
       {{"html", "<p>x</p>"}, {"xml", "<x/>"}, {"outputPdf", (home.root() / "z.pdf").string()}, {"profile", nullptr}}},
  };
  for (const auto& call : guarded) {
    auto answer = lasuro::bridge::dispatch(call.command, &call.body, handle);
    ASSERT_TRUE(answer.has_value()) << call.command;
    ASSERT_FALSE(*answer) << call.command << " answered " << answer->value().dump();
    EXPECT_EQ(answer->error(), backup::kRestartRequiredText) << call.command;
  }
  EXPECT_EQ(entry_count(home.backups_dir()), entries_before);
  EXPECT_FALSE(fs::exists(home.root() / "j.pdf"));

  // Arguments are decoded before the flag is looked at.
  const Json no_label = Json::object();
  auto undecodable = lasuro::bridge::dispatch("create_sqlite_backup", &no_label, handle);
  ASSERT_TRUE(undecodable.has_value());
  ASSERT_FALSE(*undecodable);
  EXPECT_EQ(undecodable->error(),
            "invalid args `label` for command `create_sqlite_backup`: command create_sqlite_backup missing required "
            "key label");

  // These go on working.
  const Json none = Json::object();
  auto flag = lasuro::bridge::dispatch("restore_restart_required_140", &none, handle);
  ASSERT_TRUE(flag && *flag);
  EXPECT_EQ(flag->value(), Json(true));
  auto list = backup::list_sqlite_backups(handle);
  ASSERT_TRUE(list) << list.error();
  EXPECT_EQ(list->size(), 1u);
  auto record = backup::create_backup_command("nach-restore");
  EXPECT_EQ(record.id, "nach-restore");
  EXPECT_EQ(backup::list_backup_records_command().size(), 1u);
}

}  // namespace
