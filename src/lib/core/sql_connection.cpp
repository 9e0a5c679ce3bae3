#include "lib/core/sql_connection.hpp"

#include <cctype>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "payment/document_totals_sql.hpp"

namespace lasuro::sql {

namespace {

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

// The page may inspect the schema and read a few settings, nothing more: a
// pragma that writes could switch off the schema's protection or the
// journal, and one that reads other things has no use on the page. Switching
// foreign keys is allowed because tests of the page switch them around a
// deliberately broken fixture.
bool pragma_allowed(std::string_view name, bool has_argument) {
  static constexpr std::string_view kInspections[] = {
      "table_info",       "table_xinfo",       "index_list",      "index_info", "index_xinfo",
      "foreign_key_list", "foreign_key_check", "integrity_check", "quick_check"};
  // data_version is read by SQLite's own full-text index on every use.
  static constexpr std::string_view kReadableSettings[] = {"user_version", "foreign_keys", "journal_mode",
                                                           "synchronous", "data_version"};
  std::string lower(name);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (auto allowed : kInspections)
    if (lower == allowed) return true;
  if (lower == "foreign_keys") return true;
  if (has_argument) return false;
  for (auto allowed : kReadableSettings)
    if (lower == allowed) return true;
  return false;
}

bool equals_ignoring_case(const char* text, std::string_view expected) {
  if (text == nullptr) return false;
  std::string_view given(text);
  if (given.size() != expected.size()) return false;
  for (std::size_t i = 0; i < given.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(given[i])) != expected[i]) return false;
  return true;
}

}  // namespace

SqlPlugin::Pool::~Pool() {
  if (connection != nullptr) sqlite3_close_v2(connection);
}

Result<Unit> SqlPlugin::Pool::configure() {
  sqlite3_busy_timeout(connection, kBusyTimeoutMs);
  // WAL keeps readers going while a write commits and, with synchronous=FULL,
  // every committed statement is on disk before the answer goes back, so a
  // crash or power loss right after "saved" loses nothing.
  // SQLite's default page cache (2 MiB) is smaller than what one bank
  // import of a year's statement changes; the pages of its indexes would be
  // written out and read back before the commit. 16 MiB holds them.
  // Reads go straight to the file's pages, mapped (up to 256 MiB), instead
  // of being copied into the cache one by one: whole-catalogue reads
  // through an index take half the time.
  for (const char* pragma : {"PRAGMA foreign_keys = ON", "PRAGMA journal_mode = WAL", "PRAGMA synchronous = FULL",
                             "PRAGMA cache_size = -16384", "PRAGMA mmap_size = 268435456"}) {
    if (sqlite3_exec(connection, pragma, nullptr, nullptr, nullptr) != SQLITE_OK) return fail(error_text());
  }
  // The page reaches this connection with any SQL text it likes; it must not
  // reach other files (ATTACH, VACUUM INTO), the engine's settings or the
  // schema's internals (writable_schema, shadow tables).
  if (sqlite3_db_config(connection, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr) != SQLITE_OK) return fail(error_text());
  sqlite3_set_authorizer(connection, &Pool::authorize_cb, this);
  if (payment::register_document_totals_functions(connection) != SQLITE_OK) return fail(error_text());
  return Unit{};
}

int SqlPlugin::Pool::authorize_cb(void* user, int action, const char* first, const char* second, const char*,
                                  const char*) {
  auto& pool = *static_cast<Pool*>(user);
  const char* refusal = nullptr;
  switch (action) {
    case SQLITE_ATTACH:  // VACUUM, with or without INTO, attaches its target as well
    case SQLITE_DETACH:
      refusal = kRefusedStatementText;
      break;
    case SQLITE_PRAGMA:
      if (first == nullptr || !pragma_allowed(first, second != nullptr)) refusal = kRefusedStatementText;
      break;
    case SQLITE_FUNCTION:
      if (equals_ignoring_case(second, "load_extension")) refusal = kRefusedStatementText;
      break;
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT:
      if (pool.in_batch_entry) refusal = kBatchTransactionText;
      break;
    default:
      break;
  }
  if (refusal == nullptr) return SQLITE_OK;
  pool.refusal = refusal;
  return SQLITE_DENY;
}

Result<Unit> SqlPlugin::Pool::exec(const char* sql) {
  refusal = nullptr;
  if (sqlite3_exec(connection, sql, nullptr, nullptr, nullptr) != SQLITE_OK) return fail(error_text());
  return Unit{};
}

void SqlPlugin::Pool::rollback() {
  // Some failures (a full disk, an interrupted write) end the transaction
  // themselves; ROLLBACK is then not needed and would fail.
  if (sqlite3_get_autocommit(connection) == 0) sqlite3_exec(connection, "ROLLBACK", nullptr, nullptr, nullptr);
}

Result<Json> SqlPlugin::Pool::run_to_end(sqlite3_stmt* stmt) {
  // changes() keeps the count of the last statement that changed rows, even
  // across later reads or DDL; only a statement that changed something may report it.
  auto total_before = sqlite3_total_changes64(connection);
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) return fail(error_text());
  std::int64_t changed = sqlite3_total_changes64(connection) == total_before ? 0 : sqlite3_changes64(connection);
  return Json::array({changed, static_cast<std::int64_t>(sqlite3_last_insert_rowid(connection))});
}

Result<Json> SqlPlugin::Pool::run_batch_entry(const std::string& query, const Json& values) {
  in_batch_entry = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{in_batch_entry};
  auto stmt = prepare(query, values);
  if (!stmt) return fail(stmt.error());
  auto done = run_to_end(stmt->get());
  if (done && sqlite3_get_autocommit(connection) != 0) return fail(kBatchTransactionText);
  return done;
}

Result<Statement> SqlPlugin::Pool::prepare(const std::string& query, const Json& values) {
  refusal = nullptr;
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

}  // namespace lasuro::sql
