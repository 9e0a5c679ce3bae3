#include "lib/core/sql_plugin.hpp"

#include <sqlite3.h>

#include <cstdint>
#include <exception>
#include <limits>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "external_command/external_command.hpp"
#include "lib/args.hpp"

namespace lasuro::sql {

namespace {

constexpr std::string_view kSqlitePrefix = "sqlite:";
constexpr int kBusyTimeoutMs = 5000;

std::string missing_value_text(std::int64_t number) {
  return "Für den Platzhalter $" + std::to_string(number) + " fehlt ein Wert.";
}
constexpr const char* kUnsupportedPlaceholderText =
    "Die SQL-Anweisung enthält einen Platzhalter, der nicht die Form $1, $2, … hat.";
std::string unsupported_value_text(std::size_t number) {
  return "Der Wert für $" + std::to_string(number) +
         " hat einen nicht unterstützten Typ (erlaubt: null, Wahrheitswert, Zahl, Text, Liste von Bytes).";
}
std::string bad_connection_text(const std::string& db) {
  return "Ungültige Datenbankangabe \"" + db + "\": erwartet wird sqlite:<Dateiname> im Konfigurationsordner.";
}

struct StmtCloser {
  void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StmtCloser>;

// A text after the first statement may hold only what SQLite itself would
// skip: whitespace, ";" and comments (an unterminated block comment runs to
// the end). Anything else is a second statement, which is refused as a whole,
// so that "SELECT …; DELETE …" never runs its DELETE behind a read-only first part.
// SQLite stops reading at a NUL byte, so whatever follows one counts as a
// further statement too rather than being dropped without a word.
bool only_blank_remainder(const char* tail, const char* end) {
  for (const char* p = tail; p < end;) {
    char c = *p;
    if (c == ' ' || c == ';' || (c >= '\t' && c <= '\r')) {
      ++p;
    } else if (c == '/' && p + 1 < end && p[1] == '*') {
      p += 2;
      while (p < end && !(p[0] == '*' && p + 1 < end && p[1] == '/')) ++p;
      if (p < end) p += 2;
    } else if (c == '-' && p + 1 < end && p[1] == '-') {
      p += 2;
      while (p < end && *p != '\n') ++p;
      if (p < end) ++p;
    } else {
      return false;
    }
  }
  return true;
}

Json column_value(sqlite3_stmt* stmt, int column) {
  switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER:
      return Json(static_cast<std::int64_t>(sqlite3_column_int64(stmt, column)));
    case SQLITE_FLOAT:
      return Json(sqlite3_column_double(stmt, column));
    case SQLITE_TEXT: {
      auto text = sqlite3_column_text(stmt, column);
      auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt, column));
      // TEXT read back may hold bytes that are not UTF-8 (a CAST of a blob, a
      // file written by another program); the answer must stay valid JSON, so
      // each broken sequence becomes U+FFFD, as the web view's own decoder does.
      return Json(external_command::lossy_utf8(std::string_view(reinterpret_cast<const char*>(text), size)));
    }
    case SQLITE_BLOB: {
      auto bytes = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, column));
      auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt, column));
      Json out = Json::array();
      for (std::size_t i = 0; i < size; ++i) out.push_back(static_cast<int>(bytes[i]));
      return out;
    }
    default:
      return Json(nullptr);
  }
}

bool is_byte_list(const Json& value) {
  if (!value.is_array()) return false;
  for (const auto& item : value) {
    if (!item.is_number_integer()) return false;
    if (item.is_number_unsigned() ? item.get<std::uint64_t>() > 255
                                  : (item.get<std::int64_t>() < 0 || item.get<std::int64_t>() > 255))
      return false;
  }
  return true;
}

bool is_supported_value(const Json& value) {
  return value.is_null() || value.is_boolean() || value.is_number() || value.is_string() || is_byte_list(value);
}

int bind_value(sqlite3_stmt* stmt, int index, const Json& value) {
  if (value.is_null()) return sqlite3_bind_null(stmt, index);
  if (value.is_boolean()) return sqlite3_bind_int64(stmt, index, value.get<bool>() ? 1 : 0);
  if (value.is_number_unsigned()) {
    auto number = value.get<std::uint64_t>();
    if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return sqlite3_bind_int64(stmt, index, static_cast<sqlite3_int64>(number));
    return sqlite3_bind_double(stmt, index, static_cast<double>(number));
  }
  if (value.is_number_integer()) return sqlite3_bind_int64(stmt, index, value.get<std::int64_t>());
  if (value.is_number_float()) return sqlite3_bind_double(stmt, index, value.get<double>());
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    return sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  }
  // A byte list (checked beforehand): the form in which blobs come back.
  std::vector<unsigned char> bytes;
  bytes.reserve(value.size());
  for (const auto& item : value) bytes.push_back(static_cast<unsigned char>(item.get<int>()));
  if (bytes.empty()) return sqlite3_bind_zeroblob(stmt, index, 0);
  return sqlite3_bind_blob64(stmt, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
}

// The number N of a placeholder "$N" (also "?N", ":N", "@N"); none for
// anonymous "?" and for names that are not numbers.
std::optional<std::int64_t> placeholder_number(const char* name) {
  if (name == nullptr || name[0] == '\0' || name[1] == '\0') return std::nullopt;
  std::int64_t number = 0;
  for (const char* p = name + 1; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return std::nullopt;
    if (number > 1'000'000'000) return std::nullopt;
    number = number * 10 + (*p - '0');
  }
  return number;
}

}  // namespace

// One connection per pool, its use serialised by the pool's mutex. The page
// sends single statements that each commit on their own, so a second
// connection would buy only read concurrency while costing the coherence of
// changes() and last_insert_rowid, which SQLite keeps per connection and
// which must be read under the same lock as the statement that set them.
// Separate pools (other files) run in parallel.
struct SqlPlugin::Pool {
  std::mutex mutex;
  sqlite3* connection = nullptr;

  ~Pool() {
    if (connection != nullptr) sqlite3_close_v2(connection);
  }

  std::string error_text() const { return sqlite3_errmsg(connection); }

  Result<Unit> configure() {
    sqlite3_busy_timeout(connection, kBusyTimeoutMs);
    // WAL keeps readers going while a write commits and, with synchronous=FULL,
    // every committed statement is on disk before the answer goes back, so a
    // crash or power loss right after "saved" loses nothing.
    for (const char* pragma : {"PRAGMA foreign_keys = ON", "PRAGMA journal_mode = WAL", "PRAGMA synchronous = FULL"}) {
      if (sqlite3_exec(connection, pragma, nullptr, nullptr, nullptr) != SQLITE_OK) return fail(error_text());
    }
    return Unit{};
  }

  Result<Statement> prepare(const std::string& query, const Json& values) {
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(connection, query.c_str(), static_cast<int>(query.size()) + 1, &raw, &tail) != SQLITE_OK) {
      sqlite3_finalize(raw);
      return fail(error_text());
    }
    Statement stmt(raw);
    if (!stmt) return fail(kEmptyStatementText);
    if (tail != nullptr && !only_blank_remainder(tail, query.data() + query.size()))
      return fail(kMultipleStatementsText);

    for (std::size_t i = 0; i < values.size(); ++i)
      if (!is_supported_value(values[i])) return fail(unsupported_value_text(i + 1));

    int count = sqlite3_bind_parameter_count(stmt.get());
    for (int index = 1; index <= count; ++index) {
      auto number = placeholder_number(sqlite3_bind_parameter_name(stmt.get(), index));
      if (!number || *number < 1) return fail(kUnsupportedPlaceholderText);
      if (static_cast<std::size_t>(*number) > values.size()) return fail(missing_value_text(*number));
      if (bind_value(stmt.get(), index, values[static_cast<std::size_t>(*number - 1)]) != SQLITE_OK)
        return fail(error_text());
    }
    return stmt;
  }
};

SqlPlugin::SqlPlugin(std::filesystem::path base_dir) : base_dir_(std::move(base_dir)) {}
SqlPlugin::~SqlPlugin() = default;

Result<std::shared_ptr<SqlPlugin::Pool>> SqlPlugin::pool_for(const std::string& db, bool open_if_missing) {
  std::lock_guard lock(pools_mutex_);
  if (auto it = pools_.find(db); it != pools_.end()) return it->second;
  if (!open_if_missing) return fail("Die Datenbank " + db + " ist nicht geöffnet.");

  if (db.rfind(kSqlitePrefix, 0) != 0) return fail(bad_connection_text(db));
  std::filesystem::path relative(db.substr(kSqlitePrefix.size()));
  // Only files inside the configuration folder: no absolute path, no "..".
  if (relative.empty() || relative.is_absolute() || !relative.has_filename()) return fail(bad_connection_text(db));
  for (const auto& part : relative)
    if (part == ".." || part == ".") return fail(bad_connection_text(db));
  if (relative.native().find('\0') != std::string::npos) return fail(bad_connection_text(db));

  std::filesystem::path file = base_dir_ / relative;
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return fail("Der Ordner " + file.parent_path().string() + " konnte nicht angelegt werden: " + ec.message());

  auto pool = std::make_shared<Pool>();
  int rc = sqlite3_open_v2(file.c_str(), &pool->connection, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    std::string message = pool->connection != nullptr ? pool->error_text() : sqlite3_errstr(rc);
    return fail(message);
  }
  if (auto configured = pool->configure(); !configured) return fail(configured.error());
  pools_.emplace(db, pool);
  return pool;
}

Result<std::string> SqlPlugin::load(const std::string& db) {
  auto pool = pool_for(db, true);
  if (!pool) return fail(pool.error());
  return db;
}

template <class Step>
Result<Json> SqlPlugin::with_statement(const std::string& db, const std::string& query, const Json& values,
                                       Step&& step) {
  auto pool = pool_for(db, true);
  if (!pool) return fail(pool.error());
  Pool& p = **pool;
  std::lock_guard lock(p.mutex);
  auto stmt = p.prepare(query, values);
  if (!stmt) return fail(stmt.error());
  return step(p, stmt->get());
}

Result<Json> SqlPlugin::execute(const std::string& db, const std::string& query, const Json& values) {
  return with_statement(db, query, values, [](Pool& p, sqlite3_stmt* s) -> Result<Json> {
    // changes() keeps the count of the last statement that changed rows, even
    // across later reads or DDL; only a statement that changed something may report it.
    auto total_before = sqlite3_total_changes64(p.connection);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) return fail(p.error_text());
    std::int64_t changed = sqlite3_total_changes64(p.connection) == total_before ? 0 : sqlite3_changes64(p.connection);
    return Json::array({changed, static_cast<std::int64_t>(sqlite3_last_insert_rowid(p.connection))});
  });
}

Result<Json> SqlPlugin::select(const std::string& db, const std::string& query, const Json& values) {
  return with_statement(db, query, values, [](Pool& p, sqlite3_stmt* s) -> Result<Json> {
    Json rows = Json::array();
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
      Json row = Json::object();
      int columns = sqlite3_column_count(s);
      for (int c = 0; c < columns; ++c) {
        const char* name = sqlite3_column_name(s, c);
        row[name != nullptr ? name : ""] = column_value(s, c);
      }
      rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) return fail(p.error_text());
    return rows;
  });
}

Result<bool> SqlPlugin::close(const std::string& db) {
  std::shared_ptr<Pool> pool;
  {
    std::lock_guard lock(pools_mutex_);
    auto it = pools_.find(db);
    if (it == pools_.end()) return false;
    pool = std::move(it->second);
    pools_.erase(it);
  }
  // Waits for a statement still running on it; the connection closes when the
  // last holder lets go.
  std::lock_guard lock(pool->mutex);
  return true;
}

Result<Json> SqlPlugin::handle(const std::string& command, const Json& body) {
  try {
    if (command != "load" && command != "close" && command != "execute" && command != "select")
      return fail("Command plugin:sql|" + command + " not found");
    bridge::Args args(command, &body);
    auto db = args.text("db");
    if (!db) return fail(db.error());
    if (command == "load") {
      auto loaded = load(*db);
      if (!loaded) return fail(loaded.error());
      return Json(*loaded);
    }
    if (command == "close") {
      auto closed = close(*db);
      if (!closed) return fail(closed.error());
      return Json(*closed);
    }
    auto query = args.text("query");
    if (!query) return fail(query.error());
    static const Json kNoValues = Json::array();
    const Json* values = &kNoValues;
    if (auto it = body.find("values"); it != body.end() && !it->is_null()) {
      if (!it->is_array())
        return fail("invalid args `values` for command `" + command + "`: invalid type: " +
                    bridge::describe_unexpected(*it) + ", expected a sequence");
      values = &*it;
    }
    return command == "execute" ? execute(*db, *query, *values) : select(*db, *query, *values);
  } catch (const std::exception& error) {
    return fail(std::string("Interner Fehler des SQL-Plugins: ") + error.what());
  }
}

}  // namespace lasuro::sql
