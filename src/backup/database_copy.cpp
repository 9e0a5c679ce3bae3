/*
 * Copies a live SQLite database into a single file and judges whether a database file is whole. A
 * backup runs in a fixed order: pages are copied into a file in a staging folder, that file is
 * switched out of WAL mode, checked for integrity, and only then published under the target name.
 * A failure at an earlier step returns before publishing.
 */
#include "backup/database_copy.hpp"

#include <chrono>
#include <optional>
#include <thread>
#include <utility>

#include "backup/backup.hpp"
#include "backup/backup_internal.hpp"
#include "backup/staging_folder.hpp"
#include "lib/sqlite/transaction.hpp"

namespace lasuro::backup {
namespace fs = std::filesystem;
using sqlite::Access;
using sqlite::Connection;
using sqlite::Transaction;

namespace {

constexpr const char* kIntegrityFailedPrefix = "SQLite integrity_check fehlgeschlagen: ";
// After 64 pages the copy pauses 25 ms, which caps it at 40 steps or 2560 pages a second, about 10
// MB with 4096-byte pages.
constexpr int kPagesPerStep = 64;
constexpr auto kStepPause = std::chrono::milliseconds(25);

}  // namespace

IntegrityOutcome check_integrity(const fs::path& path) {
  auto conn = Connection::open(path, Access::read_only);
  if (!conn) return {fail(conn.error()), false};
  auto text = conn->first_text("PRAGMA integrity_check;");
  if (!text) {
    // The low byte is the primary code: an extended 267 (11 + 256) becomes 11, SQLITE_CORRUPT.
    int code = sqlite3_errcode(conn->get()) & 0xFF;
    return {fail(text.error()), code == SQLITE_CORRUPT || code == SQLITE_NOTADB};
  }
  if (*text != "ok") return {fail(kIntegrityFailedPrefix + *text), true};
  return {Unit{}, false};
}

Result<std::string> journal_mode(const Connection& db) { return db.first_text("PRAGMA journal_mode;"); }

Result<Unit> check_is_application_database(const fs::path& path) {
  std::error_code ec;
  auto size = fs::file_size(path, ec);
  if (ec) return fail(ec.message());
  if (size == 0) return fail(kNotABackupText);
  auto conn = Connection::open(path, Access::read_only);
  if (!conn) return fail(conn.error());
  auto tables = conn->first_integer("SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = 'customers'");
  if (!tables) {
    int code = sqlite3_errcode(conn->get()) & 0xFF;
    if (code == SQLITE_NOTADB) return fail(kNotABackupText);
    // Success here does not prove that the table exists, so a caller still needs check_integrity.
    if (code == SQLITE_CORRUPT) return Unit{};
    return fail(tables.error());
  }
  if (*tables == 0) return fail(kNotABackupText);
  return Unit{};
}

Result<Unit> copy_pages(const Connection& source, const Connection& target, int* step_code) {
  auto mode = journal_mode(source);
  if (!mode) return fail(mode.error());
  std::optional<Transaction> snapshot;
  // In rollback-journal mode a read transaction held across the steps would block commits for the
  // whole copy, so none is opened.
  if (*mode == "wal") {
    auto begun = Transaction::begin(source, Transaction::Mode::deferred);
    if (!begun) return Failure{begun.error()};
    snapshot.emplace(std::move(begun).value());
    // The read transaction starts with the first read.
    if (auto read = source.first_text("SELECT count(*) FROM sqlite_schema;"); !read) return fail(read.error());
  }

  sqlite3_backup* copy = sqlite3_backup_init(target.get(), "main", source.get(), "main");
  if (copy == nullptr) return fail(target.error_text());
  int rc = SQLITE_OK;
  for (;;) {
    rc = sqlite3_backup_step(copy, kPagesPerStep);
    if (rc == SQLITE_DONE) break;
    int primary = rc & 0xFF;
    // Busy and locked are retried after the pause; other errors end the loop, and finish still has
    // to release the copy object.
    if (primary != SQLITE_OK && primary != SQLITE_BUSY && primary != SQLITE_LOCKED) break;
    std::this_thread::sleep_for(kStepPause);
  }
  int finished = sqlite3_backup_finish(copy);
  // A completed copy reports SQLITE_DONE here, not SQLITE_OK; the early returns above leave the
  // caller's value untouched.
  if (step_code != nullptr) *step_code = rc & 0xFF;
  if (rc != SQLITE_DONE || finished != SQLITE_OK) {
    // backup_finish leaves the step's error on the target connection.
    std::string text = target.error_text();
    return fail(text.empty() || text == "not an error" ? sqlite3_errstr(rc) : text);
  }
  return Unit{};
}

Result<Unit> make_self_contained(const Connection& target) {
  // The copied first page carries the source's WAL mark, so the mode has to be changed after the
  // copy.
  auto mode = target.first_text("PRAGMA journal_mode=DELETE;");
  if (!mode) return fail(mode.error());
  return Unit{};
}

Result<Unit> integrity(const fs::path& path) { return check_integrity(path).result; }

Result<Unit> online_backup(const fs::path& source, const fs::path& target) {
  auto staging = StagingFolder::create(target.parent_path());
  if (!staging) return Failure{staging.error()};
  const fs::path staged = staging->path() / kStagedName;
  {
    auto from = Connection::open(source, Access::read_only);
    if (!from) return fail(from.error());
    auto to = Connection::open(staged, Access::create);
    if (!to) return fail(to.error());
    if (auto copied = copy_pages(*from, *to); !copied) return copied;
    if (auto contained = make_self_contained(*to); !contained) return contained;
  }
  if (auto checked = integrity(staged); !checked) return checked;
  return staging->publish(kStagedName, target);
}

}  // namespace lasuro::backup
