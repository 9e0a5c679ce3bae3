// A completed restore through the command, and what the process does after it.
// The restart flag it sets stays on for the rest of this process, which is why
// these tests have an executable of their own.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <thread>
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

// The program's own database with `customers` customers.
void seed_program_database(const TempAppHome& home, int customers) {
  SqliteTestDb app(home.database_path());
  app.exec(program_schema_ddl());
  insert_program_customers(app, 1, customers);
}

fs::path with_log(const fs::path& database) { return database.string() + "-wal"; }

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
  seed_program_database(home, 3);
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
            "Die Sicherung enthält Programmcode, den Lasuro-Ruvuva nicht anlegt (Trigger \u201Ekunde_macht_admin\u201C); "
            "sie wird nicht wiederhergestellt. Die aktuelle Datenbank bleibt unverändert.");
}

// What the window's command thread would answer: a restore of `chosen` and,
// started while it may still run, "Sicherung erstellen". Both run in a child
// process, so that a restore that never answers shows as such here (and the
// child is ended) instead of holding up the test run; the answers come back
// as one JSON text, or nothing within the wait.
std::optional<Json> restore_then_create(const AppHandle& handle, const fs::path& chosen) {
  int answers[2];
  if (::pipe(answers) != 0) return std::nullopt;
  pid_t child = ::fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    ::close(answers[0]);
    Json restore = nullptr;
    std::thread restoring([&] {
      const Json body = {{"backupPath", chosen.string()}, {"confirmation", "WIEDERHERSTELLEN"}};
      auto answer = lasuro::bridge::dispatch("restore_sqlite_backup", &body, handle);
      restore = *answer ? Json({{"ok", answer->value()}}) : Json({{"error", answer->error()}});
    });
    const Json label = {{"label", "danach"}};
    auto created = lasuro::bridge::dispatch("create_sqlite_backup", &label, handle);
    restoring.join();
    const std::string text =
        Json({{"restore", restore}, {"create", *created ? Json({{"ok", created->value()}}) : Json({{"error", created->error()}})}})
            .dump();
    ssize_t written = ::write(answers[1], text.data(), text.size());
    ::_exit(written == static_cast<ssize_t>(text.size()) ? 0 : 1);
  }
  ::close(answers[1]);
  std::string text;
  // Generous for a busy machine; both commands take well under a second here.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd wait{answers[0], POLLIN, 0};
    if (::poll(&wait, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[4096];
    ssize_t got = ::read(answers[0], buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(answers[0]);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  Json parsed = Json::parse(text, nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

// Makes a FIFO, a device node (the numbers of /dev/null, made in this private
// folder), a socket or a folder under `path`.
void make_entry(const std::string& kind, const fs::path& path) {
  if (kind == "fifo") {
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << std::strerror(errno);
  } else if (kind == "device") {
    ASSERT_EQ(::mknod(path.c_str(), S_IFCHR | 0644, makedev(1, 3)), 0) << std::strerror(errno);
  } else if (kind == "socket") {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.native().size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    ::close(fd);
  } else {
    fs::create_directory(path);
  }
}

// A backup or its log that is no regular file (directly or behind a link) is
// neither listed nor read: the restore refuses it at once and names it, the
// database stays as it was, and "Sicherung erstellen" right after gets its
// answer (a FIFO's open had waited for ever, holding the commands' lock).
TEST(RestoreCommand, RefusesABackupOrLogThatIsNoFileAtOnceAndDoesNotListIt) {
  ASSERT_FALSE(backup::restore_restart_required_140());
  struct Case {
    const char* kind;
    bool log;   // the entry is the log beside an honest backup
    bool link;  // reached through a link in the folder
    const char* what;
  };
  const Case cases[] = {
      {"fifo", false, false, "eine benannte Pipe (FIFO)"},
      {"fifo", false, true, "eine benannte Pipe (FIFO)"},
      {"device", false, false, "eine Gerätedatei"},
      {"device", false, true, "eine Gerätedatei"},
      {"socket", false, false, "ein Socket"},
      {"folder", false, false, "ein Ordner"},
      {"fifo", true, false, "eine benannte Pipe (FIFO)"},
      {"device", true, false, "eine Gerätedatei"},
      {"folder", true, false, "ein Ordner"},
      {"fifo", true, true, "eine symbolische Verknüpfung"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + (c.log ? " as the log" : "") + (c.link ? " behind a link" : ""));
    TempAppHome home;
    AppHandle handle;
    seed_program_database(home, 3);
    auto honest = backup::create_sqlite_backup(handle, "ehrlich");
    ASSERT_TRUE(honest) << honest.error();
    const fs::path folder = fs::canonical(home.backups_dir());
    fs::path chosen = folder / "kovarin-20260101-120000-s.db";
    fs::path odd = chosen;
    if (c.log) {
      fs::copy_file(honest->path, chosen);
      odd = with_log(chosen);
    }
    if (c.link) {
      make_entry(c.kind, folder / "z");
      if (::testing::Test::HasFatalFailure()) return;
      fs::create_symlink("z", odd);
    } else {
      make_entry(c.kind, odd);
      if (::testing::Test::HasFatalFailure()) return;
    }
    SqliteTestDb(home.database_path()).exec("DELETE FROM customers WHERE id <> 'k1';");

    auto list = backup::list_sqlite_backups(handle);
    ASSERT_TRUE(list) << list.error();
    EXPECT_EQ(list->size(), 1u);
    if (!list->empty()) EXPECT_EQ(fs::path((*list)[0].path).filename(), fs::path(honest->path).filename());

    auto answers = restore_then_create(handle, chosen);
    ASSERT_TRUE(answers.has_value()) << "the restore or the backup after it gave no answer";
    const std::string name = "\u201E" + chosen.filename().string() + "\u201C";
    const std::string why =
        c.log ? "Die Sicherung " + name + " ist unbrauchbar: \u201E" + odd.filename().string() +
                    "\u201C neben ihr ist keine gewöhnliche Datei, sondern " + c.what
              : "Die Sicherung " + name + " ist keine gewöhnliche Datei, sondern " + c.what;
    EXPECT_EQ((*answers)["restore"], Json({{"error", why + "; sie wird nicht wiederhergestellt. Die aktuelle Datenbank bleibt unverändert."}}));
    EXPECT_TRUE((*answers)["create"].contains("ok")) << (*answers)["create"].dump();
    EXPECT_EQ(SqliteTestDb(home.database_path()).integer("SELECT count(*) FROM customers"), 1);
    for (const auto& entry : fs::directory_iterator(folder)) {
      EXPECT_FALSE(entry.path().filename().string().starts_with(".partial-")) << entry.path();
      EXPECT_FALSE(entry.path().filename().string().starts_with("pre-restore-")) << entry.path();
    }
  }
}

// The copy a restore checks is written whole, holes of a sparse file too: one
// that the disk cannot hold is refused before a byte of it is written, saying
// what the office can do, whether it would need 2 GB or a terabyte; one that
// is no database at all is refused as such, also before anything is written.
TEST(RestoreCommand, RefusesACopyThatWouldNotFitBeforeWritingIt) {
  ASSERT_FALSE(backup::restore_restart_required_140());
  TempAppHome home;
  AppHandle handle;
  seed_program_database(home, 3);
  fs::create_directories(home.backups_dir());
  if (::mount("tmpfs", home.backups_dir().c_str(), "tmpfs", 0, "size=4m,mode=0700") != 0) {
    GTEST_SKIP() << "no tmpfs may be mounted here";
  }
  struct Unmount {
    fs::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{home.backups_dir()};
  auto honest = backup::create_sqlite_backup(handle, "ehrlich");
  ASSERT_TRUE(honest) << honest.error();
  const fs::path folder = fs::canonical(home.backups_dir());

  struct Case {
    const char* name;
    off_t size;
    const char* shown;
  } cases[] = {
      {"kovarin-20260101-120000-zwei.db", off_t{2} << 30, "2,0 GB"},
      {"kovarin-20260101-120000-tera.db", off_t{1} << 40, "1,0 TB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An honest backup's first pages, then holes up to the size.
    const fs::path sparse = folder / c.name;
    fs::copy_file(honest->path, sparse);
    {
      int fd = ::open(sparse.c_str(), O_WRONLY);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::ftruncate(fd, c.size), 0) << std::strerror(errno);
      ::close(fd);
    }
    auto restored = backup::restore_sqlite_backup(handle, sparse.string(), "WIEDERHERSTELLEN");
    ASSERT_FALSE(restored);
    const std::string prefix = std::string("Die Sicherung \u201E") + c.name + "\u201C ist " + c.shown +
                               " groß; zum Prüfen wird sie in den Sicherungsordner kopiert, dort sind aber nur ";
    EXPECT_TRUE(restored.error().starts_with(prefix)) << restored.error();
    EXPECT_TRUE(restored.error().ends_with(
        " frei; sie wird nicht wiederhergestellt. Die aktuelle Datenbank bleibt unverändert. Bitte auf diesem "
        "Laufwerk Platz schaffen (etwa ältere Sicherungen auf einen anderen Datenträger verschieben) oder eine "
        "andere Sicherung wählen."))
        << restored.error();
    EXPECT_EQ(SqliteTestDb(home.database_path()).integer("SELECT count(*) FROM customers"), 3);
    for (const auto& entry : fs::directory_iterator(folder)) {
      EXPECT_FALSE(entry.path().filename().string().starts_with(".partial-")) << entry.path();
    }
    // Nothing was written: all but the honest backup's blocks are still free.
    struct stat info {};
    ASSERT_EQ(::stat(sparse.c_str(), &info), 0);
    EXPECT_LT(info.st_blocks * 512, 1 << 20);
    fs::remove(sparse);
  }
  // A file of nothing but holes is no backup, and is refused as such before
  // anything is copied, whatever room there is.
  const fs::path zeros = folder / "kovarin-20260101-120000-nullen.db";
  {
    int fd = ::open(zeros.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t{2} << 30), 0) << std::strerror(errno);
    ::close(fd);
  }
  auto refused = backup::restore_sqlite_backup(handle, zeros.string(), "WIEDERHERSTELLEN");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Die Sicherung ist unvollständig oder keine Lasuro-Ruvuva-Datenbank.");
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
