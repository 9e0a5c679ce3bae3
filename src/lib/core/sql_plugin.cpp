#include "lib/core/sql_plugin.hpp"

#include <sqlite3.h>

#include <malloc.h>

#include <cctype>
#include <charconv>
#include <cstdint>
#include <exception>
#include <iterator>
#include <limits>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "external_command/external_command.hpp"
#include "lib/args.hpp"
#include "payment/document_totals_sql.hpp"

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

// Writes the rows of a statement as JSON text while they are stepped, without
// a document per row. Numbers and texts go through the JSON library's own
// serializer, so they read exactly as in every other answer: REAL values in
// their shortest round-trip form, texts with the library's escaping.
class RowWriter {
 public:
  RowWriter(sqlite3_stmt* stmt, std::string& out)
      : stmt_(stmt), out_(out), serializer_(nlohmann::detail::output_adapter<char>(out), ' ') {
    // A later column of the same name wins, in the place of the first, as
    // when the row is built as an object.
    int columns = sqlite3_column_count(stmt);
    for (int c = 0; c < columns; ++c) {
      const char* raw = sqlite3_column_name(stmt, c);
      std::string name = raw != nullptr ? raw : "";
      bool seen = false;
      for (std::size_t i = 0; i < names_.size(); ++i) {
        if (names_[i] == name) {
          fields_[i].column = c;
          seen = true;
        }
      }
      if (seen) continue;
      names_.push_back(name);
      std::string key = (fields_.empty() ? "{" : ",") + Json(name).dump(-1, ' ', false, Json::error_handler_t::replace) + ":";
      fields_.push_back({std::move(key), c});
    }
  }

  // The fewest bytes the current row takes as JSON text: its texts at one
  // byte a byte, its blobs at two ("0,"). Read before the row is written.
  std::size_t least_row_size() const {
    std::size_t size = 0;
    for (const auto& field : fields_) {
      const int type = sqlite3_column_type(stmt_, field.column);
      if (type != SQLITE_TEXT && type != SQLITE_BLOB) continue;
      const auto bytes = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, field.column));
      size += type == SQLITE_BLOB ? 2 * bytes : bytes;
    }
    return size;
  }

  void write_row() {
    if (fields_.empty()) out_ += '{';
    for (const auto& field : fields_) {
      out_ += field.key;
      write_value(field.column);
    }
    out_ += '}';
  }

 private:
  struct Field {
    std::string key;  // the separator, the quoted name and the colon
    int column;
  };

  void write_value(int column) {
    switch (sqlite3_column_type(stmt_, column)) {
      case SQLITE_INTEGER:
        return write_integer(sqlite3_column_int64(stmt_, column));
      case SQLITE_FLOAT:
        return serializer_.dump(Json(sqlite3_column_double(stmt_, column)), false, false, 0);
      case SQLITE_TEXT: {
        auto text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
        auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column));
        return write_text(std::string_view(text, size));
      }
      case SQLITE_BLOB: {
        auto bytes = static_cast<const unsigned char*>(sqlite3_column_blob(stmt_, column));
        auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column));
        out_ += '[';
        for (std::size_t i = 0; i < size; ++i) {
          if (i > 0) out_ += ',';
          write_integer(bytes[i]);
        }
        out_ += ']';
        return;
      }
      default:
        out_ += "null";
    }
  }

  void write_integer(std::int64_t number) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    out_.append(digits, end);
  }

  void write_text(std::string_view text) {
    // The one string value is reused, so its buffer is allocated once.
    text_.get_ref<std::string&>().assign(text.data(), text.size());
    std::size_t mark = out_.size();
    try {
      serializer_.dump(text_, false, false, 0);
    } catch (const Json::type_error&) {
      // TEXT read back may hold bytes that are not UTF-8 (a CAST of a blob, a
      // file written by another program); the answer must stay valid JSON, so
      // each broken sequence becomes U+FFFD, as the web view's own decoder does.
      out_.resize(mark);
      out_ += Json(external_command::lossy_utf8(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
    }
  }

  sqlite3_stmt* stmt_;
  std::string& out_;
  nlohmann::detail::serializer<Json> serializer_;
  Json text_ = std::string();
  std::vector<std::string> names_;
  std::vector<Field> fields_;
};

// The arguments of execute and select, decoded as the bridge decodes them.
struct StatementArgs {
  std::string db;
  std::string query;
  const Json* values;
};

const Json& no_values() {
  static const Json kNoValues = Json::array();
  return kNoValues;
}

Result<const Json*> values_arg(const std::string& command, const Json& holder, const std::string& key) {
  auto it = holder.find("values");
  if (it == holder.end() || it->is_null()) return &no_values();
  if (!it->is_array())
    return fail("invalid args `" + key + "` for command `" + command + "`: invalid type: " +
                bridge::describe_unexpected(*it) + ", expected a sequence");
  return &*it;
}

Result<StatementArgs> statement_args(const std::string& command, const Json& body) {
  bridge::Args args(command, &body);
  auto db = args.text("db");
  if (!db) return fail(db.error());
  auto query = args.text("query");
  if (!query) return fail(query.error());
  auto values = values_arg(command, body, "values");
  if (!values) return fail(values.error());
  return StatementArgs{std::move(db).value(), std::move(query).value(), *values};
}

using StatementRunner = std::function<Result<Unit>(const std::string& query, const Json& values)>;

constexpr const char* kStatementsArgPrefix = "invalid args `statements` for command `batch`: ";

// One entry of a batch: an object with a text "query" and an optional list
// "values", as for execute. Answers where both lie in the entry.
Result<std::pair<const std::string*, const Json*>> batch_entry(const Json& entry) {
  const std::string prefix = kStatementsArgPrefix;
  if (!entry.is_object()) return fail(prefix + "invalid type: " + bridge::describe_unexpected(entry) + ", expected a map");
  auto query = entry.find("query");
  if (query == entry.end()) return fail(prefix + "missing field `query`");
  if (!query->is_string())
    return fail(prefix + "invalid type: " + bridge::describe_unexpected(*query) + ", expected a string");
  auto values = values_arg("batch", entry, "statements");
  if (!values) return fail(values.error());
  return std::pair{&query->get_ref<const std::string&>(), *values};
}

// The refusal of a request whose "statements" is missing (nullptr) or no list.
std::string statements_refusal(const Json* statements) {
  const std::string prefix = kStatementsArgPrefix;
  if (statements == nullptr) return prefix + "command batch missing required key statements";
  return prefix + "invalid type: " + bridge::describe_unexpected(*statements) + ", expected a sequence";
}

// The entries of a batch request, each checked; the first that is not an
// entry refuses the request before anything runs.
Result<const Json*> batch_statements(const Json& body) {
  auto it = body.find("statements");
  if (it == body.end()) return fail(statements_refusal(nullptr));
  if (!it->is_array()) return fail(statements_refusal(&*it));
  for (const auto& entry : *it) {
    if (auto checked = batch_entry(entry); !checked) return fail(checked.error());
  }
  return &*it;
}

// The bytes of a batch's pieces, read in order as one text without being
// joined; a character cut between two pieces is read whole.
class PiecesIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  PiecesIterator() = default;
  PiecesIterator(const std::vector<std::string>* pieces, std::size_t piece) : pieces_(pieces), piece_(piece) { skip_empty(); }

  reference operator*() const { return (*pieces_)[piece_][at_]; }
  PiecesIterator& operator++() {
    if (++at_ == (*pieces_)[piece_].size()) {
      ++piece_;
      at_ = 0;
      skip_empty();
    }
    return *this;
  }
  PiecesIterator operator++(int) {
    PiecesIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const PiecesIterator& other) const { return piece_ == other.piece_ && at_ == other.at_; }
  bool operator!=(const PiecesIterator& other) const { return !(*this == other); }

 private:
  void skip_empty() {
    while (piece_ < pieces_->size() && (*pieces_)[piece_].empty()) ++piece_;
  }

  const std::vector<std::string>* pieces_ = nullptr;
  std::size_t piece_ = 0;
  std::size_t at_ = 0;
};

// Reads a batch request ({"db": …, "statements": [{query, values}, …]}) one
// entry at a time: each entry becomes a document of its own, checked and
// then dropped or run, so the request of hundreds of megabytes never exists
// as one document (which took several times its text). As in a document, a
// key given twice counts with its last value: only the last "statements"
// runs, and an entry of an earlier one refuses nothing.
class BatchRequestReader : public nlohmann::json_sax<Json> {
 public:
  // Hands each entry of the last "statements" to `run` once the text was
  // read whole and found sound by a reader without one.
  BatchRequestReader(std::size_t run_occurrence, const StatementRunner* run)
      : run_occurrence_(run_occurrence), run_(run) {}

  bool sound = true;              // the text is JSON and an object
  bool db_is_text = false;        // "db" holds a text (the last one given)
  std::string db;
  std::size_t occurrences = 0;    // how often "statements" was given
  std::optional<Json> not_a_list; // the last "statements", when it is no list
  std::size_t entries = 0;        // the entries of the last "statements"
  std::optional<std::string> refused;  // the first refused entry of the last "statements"
  std::optional<std::string> failed;   // what stopped a run

  bool null() override { return scalar(Json(nullptr)); }
  bool boolean(bool value) override { return scalar(Json(value)); }
  bool number_integer(number_integer_t value) override { return scalar(Json(value)); }
  bool number_unsigned(number_unsigned_t value) override { return scalar(Json(value)); }
  bool number_float(number_float_t value, const string_t&) override { return scalar(Json(value)); }
  bool string(string_t& value) override { return scalar(Json(std::move(value))); }
  bool binary(binary_t& value) override { return scalar(Json::binary(std::move(value))); }
  bool start_object(std::size_t) override { return open(Json::object()); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& name) override {
    if (skipping_ == 0 && level_ == Level::Request && building_.empty()) key_ = std::move(name);
    else if (!building_.empty()) entry_key_ = std::move(name);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    sound = false;
    return false;
  }

 private:
  enum class Level { Outside, Request, Statements, Done };

  bool scalar(Json value) {
    if (skipping_ > 0) return true;
    if (!building_.empty()) {
      add(std::move(value));
      return true;
    }
    switch (level_) {
      case Level::Outside:
        sound = false;
        return false;
      case Level::Request:
        request_value(value);
        return true;
      case Level::Statements:
        return entry_done(value);
      case Level::Done:
        return true;
    }
    return true;
  }

  bool open(Json container) {
    if (skipping_ > 0) {
      ++skipping_;
      return true;
    }
    if (!building_.empty()) {
      building_.push_back(add(std::move(container)));
      return true;
    }
    switch (level_) {
      case Level::Outside:
        if (!container.is_object()) {
          sound = false;
          return false;
        }
        level_ = Level::Request;
        return true;
      case Level::Request:
        if (key_ == "statements" && container.is_array()) {
          start_statements();
          level_ = Level::Statements;
          return true;
        }
        request_value(container);
        skipping_ = 1;
        return true;
      case Level::Statements:
        entry_ = std::move(container);
        building_.push_back(&entry_);
        return true;
      case Level::Done:
        return true;
    }
    return true;
  }

  bool close() {
    if (skipping_ > 0) {
      --skipping_;
      return true;
    }
    if (!building_.empty()) {
      building_.pop_back();
      if (!building_.empty()) return true;
      Json entry = std::move(entry_);
      entry_ = Json();
      return entry_done(entry);
    }
    level_ = level_ == Level::Statements ? Level::Request : Level::Done;
    return true;
  }

  // A value of the request object itself (a container arrives empty: only
  // its kind is needed).
  void request_value(const Json& value) {
    if (key_ == "db") {
      db_is_text = value.is_string();
      db = db_is_text ? value.get<std::string>() : std::string();
    } else if (key_ == "statements") {
      start_statements();
      not_a_list = value;
    }
  }

  void start_statements() {
    ++occurrences;
    not_a_list.reset();
    entries = 0;
    refused.reset();
  }

  Json* add(Json value) {
    Json& container = *building_.back();
    if (container.is_array()) {
      container.push_back(std::move(value));
      return &container.back();
    }
    Json& slot = container[entry_key_];
    slot = std::move(value);
    return &slot;
  }

  bool entry_done(const Json& entry) {
    ++entries;
    if (refused) return true;
    auto checked = batch_entry(entry);
    if (!checked) {
      refused = checked.error();
      return true;
    }
    if (run_ == nullptr || occurrences != run_occurrence_) return true;
    auto ran = (*run_)(*checked->first, *checked->second);
    if (ran) return true;
    failed = ran.error();
    return false;
  }

  const std::size_t run_occurrence_;
  const StatementRunner* run_;
  Level level_ = Level::Outside;
  int skipping_ = 0;
  std::string key_;
  std::string entry_key_;
  Json entry_;
  std::vector<Json*> building_;
};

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
  // Set by the authorizer when it refuses; the refusal is answered instead of
  // SQLite's bare "not authorized".
  const char* refusal = nullptr;
  // While an entry of a batch is prepared or stepped: the batch owns the
  // transaction, so an entry may neither end it nor open another.
  bool in_batch_entry = false;

  ~Pool() {
    if (connection != nullptr) sqlite3_close_v2(connection);
  }

  std::string error_text() const { return refusal != nullptr ? refusal : sqlite3_errmsg(connection); }

  Result<Unit> configure() {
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

  static int authorize_cb(void* user, int action, const char* first, const char* second, const char*, const char*) {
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

  Result<Unit> exec(const char* sql) {
    refusal = nullptr;
    if (sqlite3_exec(connection, sql, nullptr, nullptr, nullptr) != SQLITE_OK) return fail(error_text());
    return Unit{};
  }

  void rollback() {
    // Some failures (a full disk, an interrupted write) end the transaction
    // themselves; ROLLBACK is then not needed and would fail.
    if (sqlite3_get_autocommit(connection) == 0) sqlite3_exec(connection, "ROLLBACK", nullptr, nullptr, nullptr);
  }

  // Steps a statement to its end; answers [rows affected, last insert id].
  Result<Json> run_to_end(sqlite3_stmt* stmt) {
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

  Result<Json> run_batch_entry(const std::string& query, const Json& values) {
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

  Result<Statement> prepare(const std::string& query, const Json& values) {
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
};

SqlPlugin::SqlPlugin(std::filesystem::path base_dir, StagingLimits staging)
    : base_dir_(std::move(base_dir)), staging_(staging) {}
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
auto SqlPlugin::with_statement(const std::string& db, const std::string& query, const Json& values, Step&& step) {
  using Answer = decltype(step(std::declval<Pool&>(), static_cast<sqlite3_stmt*>(nullptr)));
  auto pool = pool_for(db, true);
  if (!pool) return Answer(fail(pool.error()));
  Pool& p = **pool;
  std::lock_guard lock(p.mutex);
  auto stmt = p.prepare(query, values);
  if (!stmt) return Answer(fail(stmt.error()));
  return step(p, stmt->get());
}

Result<Json> SqlPlugin::execute(const std::string& db, const std::string& query, const Json& values) {
  return with_statement(db, query, values, [](Pool& p, sqlite3_stmt* s) { return p.run_to_end(s); });
}

Result<Unit> SqlPlugin::select_into(const std::string& db, const std::string& query, const Json& values,
                                    std::string& out) {
  const std::size_t mark = out.size();
  auto written = with_statement(db, query, values, [&out, mark](Pool& p, sqlite3_stmt* s) -> Result<Unit> {
    RowWriter writer(s, out);
    out += '[';
    bool first = true;
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
      // A single value of a gigabyte is refused before it is written out.
      if (out.size() - mark + writer.least_row_size() > kMaxSelectAnswerBytes) return fail(kSelectAnswerTooLargeText);
      if (!first) out += ',';
      first = false;
      writer.write_row();
      if (out.size() - mark > kMaxSelectAnswerBytes) return fail(kSelectAnswerTooLargeText);
    }
    if (rc != SQLITE_DONE) return fail(p.error_text());
    out += ']';
    if (out.size() - mark > kMaxSelectAnswerBytes) return fail(kSelectAnswerTooLargeText);
    return Unit{};
  });
  if (!written) out.resize(mark);
  return written;
}

Result<Json> SqlPlugin::select(const std::string& db, const std::string& query, const Json& values) {
  std::string text;
  auto written = select_into(db, query, values, text);
  if (!written) return fail(written.error());
  return Json::parse(text);
}

Result<Unit> SqlPlugin::batch_into(const std::string& db, bool empty, const StatementSource& source, std::string& out) {
  auto pool = pool_for(db, true);
  if (!pool) return fail(pool.error());
  Pool& p = **pool;
  std::lock_guard lock(p.mutex);
  if (empty) {
    out += "[]";
    return Unit{};
  }
  const std::size_t mark = out.size();
  // IMMEDIATE takes the write lock up front: a batch waits for another writer
  // at its start (busy timeout) instead of failing half-way with SQLITE_BUSY.
  if (auto begun = p.exec("BEGIN IMMEDIATE"); !begun) return fail(begun.error());
  out += '[';
  bool first = true;
  auto ran = source([&](const std::string& query, const Json& values) -> Result<Unit> {
    auto done = p.run_batch_entry(query, values);
    if (!done) return fail(done.error());
    if (!first) out += ',';
    first = false;
    out += done->dump();
    return Unit{};
  });
  if (ran) ran = p.exec("COMMIT");
  if (!ran) {
    std::string error = ran.error();
    p.rollback();
    out.resize(mark);
    return fail(error);
  }
  out += ']';
  return Unit{};
}

Result<Json> SqlPlugin::batch(const std::string& db, const std::vector<BatchStatement>& statements) {
  std::string out;
  auto ran = batch_into(db, statements.empty(), [&](const StatementRunner& run) -> Result<Unit> {
    for (const auto& entry : statements) {
      if (auto done = run(entry.query, entry.values); !done) return done;
    }
    return Unit{};
  }, out);
  if (!ran) return fail(ran.error());
  return Json::parse(out);
}

Result<bool> SqlPlugin::close(const std::string& db) {
  {
    std::lock_guard lock(staged_mutex_);
    drop_staged_where([&db](const StagedBatch& staged) { return staged.db == db; });
  }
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

void SqlPlugin::drop_staged_where(const std::function<bool(const StagedBatch&)>& drop) {
  for (auto it = staged_.begin(); it != staged_.end();) {
    if (!drop(it->second)) {
      ++it;
      continue;
    }
    staged_bytes_ -= it->second.bytes;
    it = staged_.erase(it);
  }
}

void SqlPlugin::drop_staged() {
  std::lock_guard lock(staged_mutex_);
  drop_staged_where([](const StagedBatch&) { return true; });
}

Result<Unit> SqlPlugin::run_staged(const StagedBatch& staged, std::string& out) {
  const PiecesIterator begin(&staged.pieces, 0);
  const PiecesIterator end(&staged.pieces, staged.pieces.size());
  // Read whole first: nothing runs unless the whole text is a sound request,
  // and it is refused for the same reason as when it came in one piece.
  BatchRequestReader checked(0, nullptr);
  Json::sax_parse(begin, end, &checked);
  if (!checked.sound) return fail(kBadRequestText);
  // The batch runs on the file its first piece named, which close() knew it by.
  if (!checked.db_is_text || checked.db != staged.db) return fail(kBadPieceText);
  if (checked.occurrences == 0) return fail(statements_refusal(nullptr));
  if (checked.not_a_list) return fail(statements_refusal(&*checked.not_a_list));
  if (checked.refused) return fail(*checked.refused);
  const std::size_t run_occurrence = checked.occurrences;
  return batch_into(staged.db, checked.entries == 0, [&](const StatementRunner& run) -> Result<Unit> {
    BatchRequestReader reader(run_occurrence, &run);
    Json::sax_parse(begin, end, &reader);
    if (reader.failed) return fail(*reader.failed);
    // The text was read soundly a moment ago and has not changed since.
    if (!reader.sound) return fail(kBadRequestText);
    return Unit{};
  }, out);
}

namespace {

// The batch a piece names by its id, if any: every piece but the first.
std::optional<std::string> named_batch(const Json& options) {
  if (!options.is_object()) return std::nullopt;
  auto piece = options.find("piece");
  if (piece != options.end() && *piece == "first") return std::nullopt;
  auto id = options.find("id");
  if (id == options.end() || !id->is_string()) return std::nullopt;
  return id->get<std::string>();
}

// Gives the memory of a batch of hundreds of megabytes back to the system:
// freed in many pieces, it would otherwise stay with the process.
void give_back_memory() { malloc_trim(0); }

}  // namespace

Result<Unit> SqlPlugin::answer_piece_into(const std::string& command, const Json& options, std::string_view bytes,
                                          std::string& out) {
  try {
    const auto piece = piece_named(options);
    const char* name = piece == Piece::First ? "db" : "id";
    auto named = options.is_object() ? options.find(name) : Json::const_iterator();
    if (command != "batch" || !piece || named == options.end() || !named->is_string()) {
      // A refused piece ends the batch it names: a later piece must not
      // complete it with a gap in its text.
      if (auto id = named_batch(options)) {
        std::lock_guard lock(staged_mutex_);
        if (auto found = staged_.find(*id); found != staged_.end()) {
          staged_bytes_ -= found->second.bytes;
          staged_.erase(found);
        }
      }
      return fail(kBadPieceText);
    }

    std::string id;
    StagedBatch staged;
    {
      std::lock_guard lock(staged_mutex_);
      const auto now = std::chrono::steady_clock::now();
      drop_staged_where([&](const StagedBatch& staged) { return now - staged.touched > staging_.idle; });
      if (*piece == Piece::First) {
        id = std::to_string(++last_staged_id_);
        staged.db = named->get<std::string>();
      } else {
        id = named->get<std::string>();
        auto found = staged_.find(id);
        if (found == staged_.end() && *piece == Piece::Abandon) {
          out += "null";
          return Unit{};
        }
        if (found == staged_.end()) return fail(kStagedBatchUnknownText);
        staged = std::move(found->second);
        staged_.erase(found);
      }
      // Whatever ends the batch here takes its bytes out of the count; a
      // batch being added to keeps them in it.
      if (*piece == Piece::Abandon) {
        staged_bytes_ -= staged.bytes;
        out += "null";
        return Unit{};
      }
      if (bytes.size() > staging_.max_bytes - staged_bytes_) {
        staged_bytes_ -= staged.bytes;
        return fail(kStagedBatchTooLargeText);
      }
      staged_bytes_ += bytes.size();
      staged.bytes += bytes.size();
    }
    // Until the batch is put back or has run, its bytes are counted, and
    // only this call holds it.
    struct Release {
      SqlPlugin& plugin;
      std::size_t bytes = 0;
      ~Release() {
        if (bytes == 0) return;
        std::lock_guard lock(plugin.staged_mutex_);
        plugin.staged_bytes_ -= bytes;
      }
    } release{*this, staged.bytes};
    if (!bytes.empty()) staged.pieces.emplace_back(bytes);
    if (*piece != Piece::Last) {
      staged.touched = std::chrono::steady_clock::now();
      std::lock_guard lock(staged_mutex_);
      staged_.emplace(id, std::move(staged));
      release.bytes = 0;
      if (*piece == Piece::First) out += Json(id).dump();
      else out += "null";
      return Unit{};
    }
    auto ran = run_staged(staged, out);
    staged.pieces.clear();
    staged.pieces.shrink_to_fit();
    give_back_memory();
    return ran;
  } catch (const std::exception& error) {
    return fail(std::string("Interner Fehler des SQL-Plugins: ") + error.what());
  }
}

Result<Json> SqlPlugin::handle(const std::string& command, const Json& body) {
  try {
    if (command != "load" && command != "close" && command != "execute" && command != "select" && command != "batch")
      return fail("Command plugin:sql|" + command + " not found");
    bridge::Args args(command, &body);
    if (command == "load" || command == "close" || command == "batch") {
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
      auto statements = batch_statements(body);
      if (!statements) return fail(statements.error());
      std::string out;
      auto ran = batch_into(*db, (*statements)->empty(), [&](const StatementRunner& run) -> Result<Unit> {
        for (const auto& entry : **statements) {
          auto checked = batch_entry(entry);
          if (!checked) return fail(checked.error());
          if (auto done = run(*checked->first, *checked->second); !done) return done;
        }
        return Unit{};
      }, out);
      if (!ran) return fail(ran.error());
      return Json::parse(out);
    }
    auto request = statement_args(command, body);
    if (!request) return fail(request.error());
    return command == "execute" ? execute(request->db, request->query, *request->values)
                                : select(request->db, request->query, *request->values);
  } catch (const std::exception& error) {
    return fail(std::string("Interner Fehler des SQL-Plugins: ") + error.what());
  }
}

Result<Unit> SqlPlugin::answer_into(const std::string& command, const Json& body, std::string& out) {
  try {
    if (command == "select") {
      auto request = statement_args(command, body);
      if (!request) return fail(request.error());
      return select_into(request->db, request->query, *request->values, out);
    }
    auto answer = handle(command, body);
    if (!answer) return fail(answer.error());
    out += answer->dump(-1, ' ', false, Json::error_handler_t::replace);
    return Unit{};
  } catch (const std::exception& error) {
    return fail(std::string("Interner Fehler des SQL-Plugins: ") + error.what());
  }
}

}  // namespace lasuro::sql
