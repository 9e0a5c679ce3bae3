/*
 * Runs SQL against SQLite files inside one base folder and answers in JSON text. A command enters
 * through answer_into or handle, which check its arguments; pool_for then finds or opens the
 * connection, and statements run under that pool's mutex. Rows are written as text while they are
 * stepped, and a batch is one transaction around the statements its source hands over. When a
 * select or batch answers an error, the output is cut back to where it began. The lock on the pool
 * map is let go before a pool's own mutex is taken, so a long statement does not hold up other
 * databases.
 */
#include "lib/core/sql_plugin.hpp"

#include <sqlite3.h>

#include <charconv>
#include <cstdint>
#include <exception>
#include <utility>
#include <vector>

#include "external_command/external_command.hpp"
#include "lib/args.hpp"
#include "lib/core/sql_connection.hpp"
#include "lib/core/sql_requests.hpp"

namespace lasuro::sql {

namespace {

constexpr std::string_view kSqlitePrefix = "sqlite:";

std::string bad_connection_text(const std::string& db) {
  return "Ungültige Datenbankangabe \"" + db + "\": erwartet wird sqlite:<Dateiname> im Konfigurationsordner.";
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
    // For "SELECT 1 AS a, 2 AS b, 3 AS a" the third column only redirects the field of the first,
    // so the row reads {"a":3,"b":2}.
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
      // The opening brace or comma is part of the key, so write_row can append keys and values
      // without tracking its position. Escaping the name once here spares doing it again for every
      // row.
      std::string key = (fields_.empty() ? "{" : ",") + Json(name).dump(-1, ' ', false, Json::error_handler_t::replace) + ":";
      fields_.push_back({std::move(key), c});
    }
  }

  // The fewest bytes the current row takes as JSON text: its texts at one
  // byte a byte, its blobs at two ("0,"). Read before the row is written.
  std::size_t least_row_size() const {
    // A text of 5 bytes and a blob of 3 count as 5 + 2 * 3 = 11. Keys, quotes, numbers and nulls
    // are left out, so the real row is larger; the sum is a lower bound for refusing early, not an
    // estimate.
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
    // The first key normally brings the brace; without fields it has to come from here for the row
    // to read {}.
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

  // The type is asked before the value, since SQLite's accessors may convert a value and its type
  // is undefined afterwards. An infinite REAL comes out as null, because JSON has no such number
  // and the library writes null for it.
  void write_value(int column) {
    switch (sqlite3_column_type(stmt_, column)) {
      case SQLITE_INTEGER:
        return write_integer(sqlite3_column_int64(stmt_, column));
      case SQLITE_FLOAT:
        return serializer_.dump(Json(sqlite3_column_double(stmt_, column)), false, false, 0);
      case SQLITE_TEXT: {
        auto text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
        // Asked after sqlite3_column_text, so that it counts the bytes of the UTF-8 form that call
        // produced.
        auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column));
        return write_text(std::string_view(text, size));
      }
      case SQLITE_BLOB: {
        auto bytes = static_cast<const unsigned char*>(sqlite3_column_blob(stmt_, column));
        auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column));
        out_ += '[';
        // SQLite may answer a null pointer for an empty blob; the size is 0 then, the loop reads
        // nothing and the value becomes [].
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
    // The longest value, -9223372036854775808, takes 20 characters, and to_chars adds no
    // terminator, so it cannot run out of room here.
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    out_.append(digits, end);
  }

  void write_text(std::string_view text) {
    // The one string value is reused, so its buffer is allocated once.
    text_.get_ref<std::string&>().assign(text.data(), text.size());
    // The serializer may have put out the opening quote and part of the text before it throws; the
    // mark lets the handler remove that again.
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
  // Appends directly to out_. It keeps the library's default strict handling of bad UTF-8, and the
  // exception that follows is what sends write_text to its fallback.
  nlohmann::detail::serializer<Json> serializer_;
  Json text_ = std::string();
  // Runs parallel to fields_: the same index names the same field, so both must grow together.
  std::vector<std::string> names_;
  std::vector<Field> fields_;
};

}  // namespace

SqlPlugin::SqlPlugin(std::filesystem::path base_dir, StagingLimits staging)
    : base_dir_(std::move(base_dir)), staged_(staging) {}
SqlPlugin::~SqlPlugin() = default;

// Finds the pool under the text of `db` as given, or opens it. The map stays locked through
// opening and configuring, so two callers asking for the same new database cannot both open it. A
// pool enters the map after everything has succeeded; one that failed is freed on return, and its
// destructor closes the connection.
Result<std::shared_ptr<SqlPlugin::Pool>> SqlPlugin::pool_for(const std::string& db, bool open_if_missing) {
  std::lock_guard lock(pools_mutex_);
  if (auto it = pools_.find(db); it != pools_.end()) return it->second;
  if (!open_if_missing) return fail("Die Datenbank " + db + " ist nicht geöffnet.");

  // "sqlite:data/shop.db" passes and becomes data/shop.db below the base folder. The prefix has to
  // stand at the very start.
  if (db.rfind(kSqlitePrefix, 0) != 0) return fail(bad_connection_text(db));
  std::filesystem::path relative(db.substr(kSqlitePrefix.size()));
  // Only files inside the configuration folder: no absolute path, no "..".
  if (relative.empty() || relative.is_absolute() || !relative.has_filename()) return fail(bad_connection_text(db));
  for (const auto& part : relative)
    if (part == ".." || part == ".") return fail(bad_connection_text(db));
  // SQLite gets the path as a C string, which would end at the NUL and name another file than the
  // one checked.
  if (relative.native().find('\0') != std::string::npos) return fail(bad_connection_text(db));

  std::filesystem::path file = base_dir_ / relative;
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return fail("Der Ordner " + file.parent_path().string() + " konnte nicht angelegt werden: " + ec.message());

  auto pool = std::make_shared<Pool>();
  int rc = sqlite3_open_v2(file.c_str(), &pool->connection, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually hands out a connection even when opening fails, and its message says more
    // than the bare code; without one, only the code is left to explain.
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

// Prepares the statement and runs `step` on it, all under the pool's mutex. The order of the
// locals matters: the statement is finalized first, then the mutex is unlocked, then the pool is
// let go. `step` must not come back to the same database, since the mutex is not recursive. Each
// error is wrapped as Answer because the deduced return type must be the same on all paths.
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
  // The size limit counts from here, so text the caller already had in `out` does not use it up.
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
      // The check before writing used a lower bound; escaping can make the row longer, as a quote
      // of one byte becomes two.
      if (out.size() - mark > kMaxSelectAnswerBytes) return fail(kSelectAnswerTooLargeText);
    }
    // The loop also ends on an error in the middle of the rows, so anything but SQLITE_DONE means
    // the list is incomplete.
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

// Runs the statements `source` hands over in one transaction and appends a list with one [rows
// affected, last insert id] per statement. An insert that gets id 7, followed by an update
// matching no row, gives [[1,7],[0,7]]. The pool's mutex is held throughout, so no other statement
// gets between BEGIN and COMMIT, and `source` must not use this database except through the runner
// it is given. With `empty` set, `source` is not called and no transaction starts.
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
  // COMMIT can fail too, for instance on a deferred foreign key, and may leave the transaction
  // open; it therefore takes the same way out as a failed statement.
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

// False when the database was not open; what is staged for it is dropped either way. A later
// statement naming it opens it again.
Result<bool> SqlPlugin::close(const std::string& db) {
  staged_.drop_for(db);
  // Declared before the lock on its mutex, so that the mutex is unlocked before the pool owning it
  // can be freed.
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

Result<Unit> SqlPlugin::answer_piece_into(const std::string& command, const Json& options, std::string_view bytes,
                                          std::string& out) {
  return staged_.answer_piece_into(command, options, bytes, out,
                                   [this](const std::string& db, bool empty, const StatementSource& source, std::string& text) {
                                     return batch_into(db, empty, source, text);
                                   });
}

void SqlPlugin::drop_staged() { staged_.drop_all(); }

std::size_t SqlPlugin::staged_bytes() { return staged_.held_bytes(); }

void SqlPlugin::on_piece_taken(std::function<void()> hook) { staged_.on_piece_taken(std::move(hook)); }

// Exceptions from argument handling or the JSON library end here as an ordinary error answer.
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
          // Entries are checked as their turn comes, inside the transaction: a malformed third
          // entry rolls back the two before it.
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

// A select goes around handle so that its rows are written to `out` without a JSON document being
// built and dumped again.
Result<Unit> SqlPlugin::answer_into(const std::string& command, const Json& body, std::string& out) {
  try {
    if (command == "select") {
      auto request = statement_args(command, body);
      if (!request) return fail(request.error());
      return select_into(request->db, request->query, *request->values, out);
    }
    auto answer = handle(command, body);
    if (!answer) return fail(answer.error());
    // Replacing bad UTF-8 instead of throwing keeps an answer that echoes its input, such as the
    // name from load, valid JSON.
    out += answer->dump(-1, ' ', false, Json::error_handler_t::replace);
    return Unit{};
  } catch (const std::exception& error) {
    return fail(std::string("Interner Fehler des SQL-Plugins: ") + error.what());
  }
}

}  // namespace lasuro::sql
