#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lib/core/pieces.hpp"
#include "lib/core/sql_staged_batches.hpp"
#include "lib/json.hpp"
#include "lib/result.hpp"

namespace lasuro::sql {

// Refusal texts shared with the Node twin of the plugin (the web interface's
// tests run against it); both answer exactly these words.
inline constexpr const char* kMultipleStatementsText =
    "Pro Aufruf ist nur eine SQL-Anweisung erlaubt; es wurde nichts ausgeführt.";
inline constexpr const char* kEmptyStatementText = "Die SQL-Anweisung ist leer.";
inline constexpr const char* kRefusedStatementText =
    "Die SQL-Anweisung ist nicht erlaubt: andere Datenbankdateien, VACUUM, Erweiterungen und Änderungen an den "
    "Datenbankeinstellungen sind gesperrt; es wurde nichts ausgeführt.";
inline constexpr const char* kBatchTransactionText =
    "Eine Anweisung der Sammelausführung darf keine Transaktion beginnen, beenden oder zurücksetzen; es wurde nichts "
    "ausgeführt.";

// A select's answer is bounded: the page receives it whole, and one of
// gigabytes left the window without an answer for many minutes. Counted in
// bytes of the answer's JSON text; a larger one ends with this text.
inline constexpr std::size_t kMaxSelectAnswerBytes = 256u * 1024 * 1024;
inline constexpr const char* kSelectAnswerTooLargeText =
    "Das Ergebnis der Abfrage ist größer als 256 MB und wird nicht übertragen; bitte die Auswahl eingrenzen.";

// One entry of a batch: an SQL text with its values, as the page sends it.
struct BatchStatement {
  std::string query;
  Json values;
};

// The SQL plugin behind "plugin:sql|load", "|execute", "|select", "|batch" and "|close".
// Connection strings "sqlite:<file>" name files in the application
// configuration directory. Every method is safe to call from worker threads.
class SqlPlugin {
 public:
  explicit SqlPlugin(std::filesystem::path base_dir, StagingLimits staging = {});
  ~SqlPlugin();
  SqlPlugin(const SqlPlugin&) = delete;
  SqlPlugin& operator=(const SqlPlugin&) = delete;

  // Opens (creating the folder and file if missing) and answers the connection string.
  Result<std::string> load(const std::string& db);
  // Answers [rows affected, last insert id].
  Result<Json> execute(const std::string& db, const std::string& query, const Json& values);
  // Answers an array of row objects keyed by column name or alias.
  Result<Json> select(const std::string& db, const std::string& query, const Json& values);
  // The same answer as select, appended to out as JSON text while the rows are
  // stepped; on failure out is left as it was. Stepping stops as soon as the
  // text passes kMaxSelectAnswerBytes, which fails with its text.
  Result<Unit> select_into(const std::string& db, const std::string& query, const Json& values, std::string& out);
  // Runs every statement in one transaction: all of them or, at the first
  // failure, none. Answers one [rows affected, last insert id] per statement.
  Result<Json> batch(const std::string& db, const std::vector<BatchStatement>& statements);
  // True when an open pool was closed, false when none was open. Unfinished
  // batches for the file are dropped with it.
  Result<bool> close(const std::string& db);
  // One piece of a batch sent in several requests (see StagedBatches); the
  // last one runs the whole batch as `batch` does, in one transaction.
  Result<Unit> answer_piece_into(const std::string& command, const Json& options, std::string_view bytes, std::string& out);
  // Drops every unfinished batch: the page that sent their pieces is gone
  // (reloaded, closed) and will never send their last piece.
  void drop_staged();
  // What the unfinished batches hold together.
  std::size_t staged_bytes();
  // For tests: runs on a piece's own thread once it has taken hold of its
  // batch, before it adds its bytes.
  void on_piece_taken(std::function<void()> hook);

  // Runs one decoded plugin request ("load", "execute", "select", "close") with
  // its JSON body; the answer is the JSON the page receives.
  Result<Json> handle(const std::string& command, const Json& body);
  // The same as handle, appending the answer's JSON text to out (unchanged on
  // failure); a select writes its rows straight into it, without a document.
  Result<Unit> answer_into(const std::string& command, const Json& body, std::string& out);

 private:
  struct Pool;
  // Shared so that a close racing with a running statement cannot pull the
  // connection away underneath it; the last holder closes it.
  Result<std::shared_ptr<Pool>> pool_for(const std::string& db, bool open_if_missing);
  // Prepares the query on the pool of db and hands it to step, which runs it,
  // while the pool's lock is held.
  template <class Step>
  auto with_statement(const std::string& db, const std::string& query, const Json& values, Step&& step);

  // Runs what `source` hands out as one batch on db (none at all when
  // `empty`) and appends the answers' JSON text to out, unchanged on failure.
  Result<Unit> batch_into(const std::string& db, bool empty, const StatementSource& source, std::string& out);

  std::filesystem::path base_dir_;
  std::mutex pools_mutex_;
  std::unordered_map<std::string, std::shared_ptr<Pool>> pools_;

  StagedBatches staged_;
};

}  // namespace lasuro::sql
