/*
 * Writes entries to the audit_log table of the main database and reads them back, newest first,
 * either in full or narrowed by date, user and action. The three functions that touch the database
 * each open their own connection through open_log, so they share no state except the table itself.
 * Both reading paths end in read_entries, which turns rows into AuditEntry values by column
 * position. A failing step stops the function and hands its error text to the caller.
 */
#include "audit/audit.hpp"

#include <algorithm>
#include <iterator>

#include "lib/sqlite/connection.hpp"

namespace lasuro::audit {
namespace {

// AUTOINCREMENT makes SQLite give each new row a higher id than any row before it, even after
// deletions. Sorting by id therefore yields the order of insertion, also for entries that share
// the same second in created_at.
constexpr const char* kCreateTableSql =
    "CREATE TABLE IF NOT EXISTS audit_log ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " action TEXT NOT NULL,"
    " entity TEXT NOT NULL,"
    " user_id TEXT NOT NULL,"
    " created_at TEXT NOT NULL)";

// The column order is a contract with read_entries, which reads by position: action, entity,
// created_at, user_id. It differs from the order in the table, and a change here must be made
// there and in AuditEntry too.
constexpr const char* kSelectEntriesSql = "SELECT action, entity, created_at, user_id FROM audit_log";

// Can run before every use: a table that already exists stays as it is, even when its columns
// differ from the statement above.
Result<Unit> ensure_table(const sqlite::Connection& connection) { return connection.exec(kCreateTableSql); }

// The log lives in the main database, created when missing like the
// interface would.
Result<sqlite::Connection> open_log(const AppHandle& handle) {
  return sqlite::open_main_database(handle, sqlite::Access::create);
}

Result<std::string> column_as_text(const sqlite::Statement& row, int column) {
  // Only a table not made by this module can hold NULL here.
  if (row.column_is_null(column)) {
    return fail(std::string("Ungültiger Eintrag im Audit-Protokoll: Spalte ") + row.column_name(column) +
                " ist leer (NULL).");
  }
  return row.column_text(column);
}

// Reads every row of a statement selecting action, entity, created_at,
// user_id; any failure answers no entries at all.
Result<std::vector<AuditEntry>> read_entries(sqlite::Statement& statement) {
  std::vector<AuditEntry> entries;
  auto read = statement.for_each_row([&](const sqlite::Statement& row) -> Result<Unit> {
    std::string fields[4];
    for (int column = 0; column < 4; ++column) {
      auto text = column_as_text(row, column);
      if (!text) return Failure{text.error()};
      fields[column] = std::move(text).value();
    }
    // Filled by position, so created_at, the third column, becomes the entry's timestamp.
    entries.push_back({std::move(fields[0]), std::move(fields[1]), std::move(fields[2]), std::move(fields[3])});
    return Unit{};
  });
  if (!read) return Failure{read.error()};
  return entries;
}

// True only for a value that is present and not empty. The filter uses it for user and action,
// while the dates only need to be present.
bool given(const std::optional<std::string>& text) { return text && !text->empty(); }

// The member pointer selects which text of the entry is compared, so one loop serves both user_id
// and action. The order of the entries is kept.
std::vector<AuditEntry> keep_if(const std::vector<AuditEntry>& entries, std::string AuditEntry::*field,
                                const std::string& wanted) {
  std::vector<AuditEntry> kept;
  std::copy_if(entries.begin(), entries.end(), std::back_inserter(kept),
               [&](const AuditEntry& entry) { return entry.*field == wanted; });
  return kept;
}

}  // namespace

// Answers true once the row is inserted and a Failure otherwise, never false. SQLite sets the time
// itself, in UTC and to the second, as "YYYY-MM-DD HH:MM:SS".
Result<bool> audit_before_database_change(const AppHandle& handle, const std::string& action,
                                          const std::string& entity, const std::string& user_id) {
  auto connection = open_log(handle);
  if (!connection) return Failure{connection.error()};
  if (auto created = ensure_table(*connection); !created) return Failure{created.error()};

  auto insert = connection->prepare(
      "INSERT INTO audit_log (action, entity, user_id, created_at) VALUES (?1, ?2, ?3, datetime('now'))");
  if (!insert) return Failure{insert.error()};
  const std::string* values[] = {&action, &entity, &user_id};
  // SQLite numbers its parameters from 1, so values[0] goes to ?1. The array must keep the order
  // of the column list in the INSERT.
  for (int i = 0; i < 3; ++i) {
    if (auto bound = insert.value().bind_text(i + 1, *values[i]); !bound) return Failure{bound.error()};
  }
  if (auto done = insert.value().step(); !done) return Failure{done.error()};
  return true;
}

Result<std::vector<AuditEntry>> get_audit_history(const AppHandle& handle) {
  auto connection = open_log(handle);
  if (!connection) return Failure{connection.error()};
  if (auto created = ensure_table(*connection); !created) return Failure{created.error()};
  auto select = connection->prepare(std::string(kSelectEntriesSql) + " ORDER BY id DESC");
  if (!select) return Failure{select.error()};
  return read_entries(select.value());
}

Result<std::vector<AuditEntry>> filter_audit_history(const AppHandle& handle,
                                                     const std::optional<std::string>& from_date,
                                                     const std::optional<std::string>& to_date,
                                                     const std::optional<std::string>& user_id,
                                                     const std::optional<std::string>& action) {
  auto connection = open_log(handle);
  if (!connection) return Failure{connection.error()};

  // No table creation here: a database without the log answers SQLite's
  // "no such table" text.
  std::string sql = std::string(kSelectEntriesSql) + " WHERE 1 = 1";
  // Only placeholder names are added to the SQL; the values are bound below. The dates compare as
  // text: the bare day "2000-01-02" sorts before "2000-01-02 08:00:00", so as from_date it
  // includes that day, and as to_date it stops before that day's entries.
  if (from_date) sql += " AND created_at >= :from_date ";
  if (to_date) sql += " AND created_at <= :to_date ";
  if (given(user_id)) sql += " AND user_id = :user_id ";
  if (given(action)) sql += " AND action = :action ";
  sql += " ORDER BY id DESC ";

  auto select = connection->prepare(sql);
  if (!select) return Failure{select.error()};
  const std::pair<const char*, const std::optional<std::string>*> parameters[] = {
      {":from_date", &from_date}, {":to_date", &to_date}, {":user_id", &user_id}, {":action", &action}};
  for (const auto& [name, value] : parameters) {
    int index = select->parameter_index(name);
    // Index 0 means the statement has no such parameter because its condition was not added above.
    // This check also guards the double dereference below: a placeholder is present only when its
    // optional holds a value.
    if (index == 0) continue;
    if (auto bound = select.value().bind_text(index, **value); !bound) return Failure{bound.error()};
  }

  auto entries = read_entries(select.value());
  if (!entries) return entries;
  std::vector<AuditEntry> kept = std::move(entries).value();
  // Comparing again in C++ keeps the match exact to the byte, even if an existing table has a
  // collation on these columns that ignores case.
  if (given(user_id)) kept = filter_user(kept, *user_id);
  if (given(action)) kept = filter_action(kept, *action);
  return kept;
}

std::vector<AuditEntry> filter_user(const std::vector<AuditEntry>& entries, const std::string& user_id) {
  return keep_if(entries, &AuditEntry::user_id, user_id);
}

std::vector<AuditEntry> filter_action(const std::vector<AuditEntry>& entries, const std::string& action) {
  return keep_if(entries, &AuditEntry::action, action);
}

}  // namespace lasuro::audit
