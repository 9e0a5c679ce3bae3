#include "lib/core/sql_plugin.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "lib/text/process_locale.hpp"
#include "support/piece_gate.hpp"
#include "support/test_env.hpp"

namespace fs = std::filesystem;
using lasuro::fail;
using lasuro::Json;
using lasuro::Result;
using lasuro::sql::SqlPlugin;

namespace {

constexpr const char* kDb = "sqlite:kovarin.db";

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "lasuro-sql-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// --- the table shared with the Node twin ------------------------------------

struct ContractCase {
  std::string name;
  Json steps;
};

std::vector<ContractCase> load_contract_cases() {
  std::ifstream in(fs::path(LASURO_SOURCE_DIR) / "tests" / "contract" / "sql_cases.json");
  Json table = Json::parse(in);
  std::vector<ContractCase> cases;
  for (const auto& item : table.at("cases")) cases.push_back({item.at("name").get<std::string>(), item.at("steps")});
  return cases;
}

void PrintTo(const ContractCase& c, std::ostream* os) { *os << c.name; }

// One piece of plugin:sql|<command>, answered as the page receives it.
Result<Json> send_piece(SqlPlugin& plugin, const Json& options, std::string_view text, const std::string& command = "batch") {
  std::string out;
  auto answered = plugin.answer_piece_into(command, options, text, out);
  if (!answered) return fail(answered.error());
  return Json::parse(out);
}

// The pieces of one batch's request text, as the page sends them: the first
// naming the database, the last completing it (empty when only one is given).
Result<Json> send_pieces(SqlPlugin& plugin, const std::vector<std::string>& pieces) {
  auto first = send_piece(plugin, {{"piece", "first"}, {"db", kDb}}, pieces.at(0));
  if (!first) return first;
  const std::string id = first->get<std::string>();
  for (std::size_t i = 1; i + 1 < pieces.size(); ++i) {
    auto next = send_piece(plugin, {{"piece", "next"}, {"id", id}}, pieces[i]);
    if (!next) return next;
  }
  return send_piece(plugin, {{"piece", "last"}, {"id", id}}, pieces.size() > 1 ? pieces.back() : "");
}

class SqlContract : public ::testing::TestWithParam<ContractCase> {};

TEST_P(SqlContract, AnswersAsTheTableSays) {
  TempDir dir;
  SqlPlugin plugin(dir.path());
  ASSERT_TRUE(plugin.load(kDb));
  const auto& steps = GetParam().steps;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Json& step = steps[i];
    SCOPED_TRACE("step " + std::to_string(i + 1) + ": " + step.dump());
    const bool is_select = step.contains("select");
    Result<Json> answer = fail("");
    if (step.contains("batch")) {
      answer = plugin.handle("batch", {{"db", kDb}, {"statements", step["batch"]}});
    } else if (step.contains("pieces")) {
      answer = send_pieces(plugin, step["pieces"].get<std::vector<std::string>>());
    } else if (step.contains("piece")) {
      answer = send_piece(plugin, step["piece"], step.at("text").get<std::string>(), step.value("command", "batch"));
    } else {
      const std::string query = step.at(is_select ? "select" : "execute").get<std::string>();
      const Json values = step.value("values", Json::array());
      answer = is_select ? plugin.select(kDb, query, values) : plugin.execute(kDb, query, values);
    }

    if (step.contains("error")) {
      ASSERT_FALSE(answer) << answer->dump();
      EXPECT_EQ(answer.error(), step["error"].get<std::string>());
      continue;
    }
    ASSERT_TRUE(answer) << answer.error();
    // ordered_json compares numbers by value, so 2 and 2.0 are equal here too.
    if (step.contains("rows")) EXPECT_EQ(*answer, step["rows"]);
    if (step.contains("result")) EXPECT_EQ(*answer, step["result"]);
    if (step.contains("rowsAffected")) EXPECT_EQ((*answer)[0], step["rowsAffected"]);
  }
}

INSTANTIATE_TEST_SUITE_P(SharedTable, SqlContract, ::testing::ValuesIn(load_contract_cases()),
                         [](const ::testing::TestParamInfo<ContractCase>& info) {
                           std::string name = "case" + std::to_string(info.index) + "_";
                           for (char c : info.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

// --- document totals summed in SQL, held to the money table -----------------
// line_cents and vat_cents must give what documentTotals gives for every case
// of tests/contract/money_cases.json; ui/test/sqlMoneyContract.test.ts runs
// the same statements on the Node twin.

constexpr const char* kTooLarge = "Betrag nicht berechenbar: Der Betrag ist zu groß.";
constexpr const char* kDocumentTotalsSql =
    "SELECT net_cents, vat_cents(net_cents, $1) AS vat_cents, net_cents + vat_cents(net_cents, $1) AS gross_cents "
    "FROM (SELECT COALESCE(SUM(line_cents(quantity, unit_price)), 0) AS net_cents FROM items)";

Json money_cases() {
  std::ifstream in(fs::path(LASURO_SOURCE_DIR) / "tests" / "contract" / "money_cases.json");
  return Json::parse(in);
}

TEST(SqlPluginDocumentTotals, LineCentsAnswersEveryLineOfTheMoneyTable) {
  TempDir dir;
  SqlPlugin plugin(dir.path());
  ASSERT_TRUE(plugin.load(kDb));
  for (const auto& line : money_cases().at("lines")) {
    SCOPED_TRACE(line.at("name").get<std::string>());
    auto answer = plugin.select(kDb, "SELECT line_cents($1, $2) AS cents", Json::array({line["quantity"], line["unitPrice"]}));
    if (line.value("refused", false)) {
      ASSERT_FALSE(answer) << answer->dump();
      EXPECT_EQ(answer.error(), kTooLarge);
      continue;
    }
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ((*answer)[0]["cents"], line["cents"]);
  }
}

TEST(SqlPluginDocumentTotals, SumsEveryDocumentOfTheMoneyTableFromStoredItems) {
  TempDir dir;
  SqlPlugin plugin(dir.path());
  ASSERT_TRUE(plugin.load(kDb));
  for (const auto& document : money_cases().at("documents")) {
    SCOPED_TRACE(document.at("name").get<std::string>());
    ASSERT_TRUE(plugin.execute(kDb, "DROP TABLE IF EXISTS items", Json::array()));
    // The columns as invoice_items and quote_items declare them.
    ASSERT_TRUE(plugin.execute(kDb, "CREATE TABLE items (position INTEGER, quantity REAL, unit_price REAL)", Json::array()));
    int position = 0;
    for (const auto& item : document.at("items")) {
      Json values = Json::array({++position, item.value("quantity", Json()), item.value("unitPrice", Json())});
      ASSERT_TRUE(plugin.execute(kDb, "INSERT INTO items (position, quantity, unit_price) VALUES ($1, $2, $3)", values));
    }
    auto totals = plugin.select(kDb, kDocumentTotalsSql, Json::array({document["vatRate"]}));
    if (document.value("refused", false)) {
      ASSERT_FALSE(totals) << totals->dump();
      EXPECT_EQ(totals.error(), kTooLarge);
      continue;
    }
    auto lines = plugin.select(kDb, "SELECT line_cents(quantity, unit_price) AS cents FROM items ORDER BY position", Json::array());
    ASSERT_TRUE(lines) << lines.error();
    Json line_cents = Json::array();
    for (const auto& row : *lines) line_cents.push_back(row["cents"]);
    EXPECT_EQ(line_cents, document["lineCents"]);
    ASSERT_TRUE(totals) << totals.error();
    EXPECT_EQ((*totals)[0]["net_cents"], document["netCents"]);
    EXPECT_EQ((*totals)[0]["vat_cents"], document["vatCents"]);
    EXPECT_EQ((*totals)[0]["gross_cents"], document["grossCents"]);
  }
}

// --- the host-only side: files, connection strings, the request body, threads

TEST(SqlPlugin, LoadCreatesTheFolderAndTheFileInsideTheConfigurationDirectory) {
  TempDir dir;
  fs::path config = dir.path() / "config" / "de.kovarin.desktop";
  SqlPlugin plugin(config);
  auto loaded = plugin.load(kDb);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(*loaded, kDb);
  EXPECT_TRUE(fs::is_regular_file(config / "kovarin.db"));
}

TEST(SqlPlugin, RefusesConnectionStringsOutsideTheConfigurationDirectory) {
  TempDir dir;
  SqlPlugin plugin(dir.path() / "cfg");
  for (const char* db : {"kovarin.db", "sqlite:", "sqlite:../escape.db", "sqlite:a/../../escape.db", "sqlite:/tmp/escape.db",
                         "postgres:kovarin.db"}) {
    SCOPED_TRACE(db);
    auto loaded = plugin.load(db);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), std::string("Ungültige Datenbankangabe \"") + db +
                                  "\": erwartet wird sqlite:<Dateiname> im Konfigurationsordner.");
  }
  EXPECT_FALSE(fs::exists(dir.path() / "escape.db"));
  EXPECT_FALSE(fs::exists("/tmp/escape.db"));
}

TEST(SqlPlugin, AFileThatIsNoDatabaseAnswersSqlitesText) {
  TempDir dir;
  std::ofstream(dir.path() / "kovarin.db") << "kein SQLite, nur Text, lang genug für einen Kopf....................................";
  SqlPlugin plugin(dir.path());
  auto loaded = plugin.load(kDb);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error(), "file is not a database");
}

TEST(SqlPlugin, HandleDecodesTheRequestBodyLikeTheBridge) {
  TempDir dir;
  SqlPlugin plugin(dir.path());
  struct Case {
    const char* command;
    Json body;
    bool ok;
    Json answer_or_error;
  };
  const std::vector<Case> cases = {
      {"load", {{"db", kDb}}, true, kDb},
      {"execute", {{"db", kDb}, {"query", "CREATE TABLE t (a)"}}, true, Json::array({0, 0})},
      {"execute", {{"db", kDb}, {"query", "INSERT INTO t VALUES ($1)"}, {"values", {4}}}, true, Json::array({1, 1})},
      {"select", {{"db", kDb}, {"query", "SELECT a FROM t"}, {"values", nullptr}}, true, Json::parse(R"([{"a":4}])")},
      {"select", {{"db", kDb}}, false,
       "invalid args `query` for command `select`: command select missing required key query"},
      {"execute", {{"query", "SELECT 1"}}, false,
       "invalid args `db` for command `execute`: command execute missing required key db"},
      {"select", {{"db", kDb}, {"query", 5}}, false, "invalid args `query` for command `select`: invalid type: integer `5`, expected a string"},
      {"select", {{"db", kDb}, {"query", "SELECT $1"}, {"values", "x"}}, false,
       "invalid args `values` for command `select`: invalid type: string \"x\", expected a sequence"},
      {"drop", {{"db", kDb}}, false, "Command plugin:sql|drop not found"},
      {"close", {{"db", kDb}}, true, true},
      {"close", {{"db", kDb}}, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.body.dump());
    auto answer = plugin.handle(c.command, c.body);
    ASSERT_EQ(answer.ok(), c.ok) << (answer ? answer->dump() : answer.error());
    if (c.ok) EXPECT_EQ(*answer, c.answer_or_error);
    else EXPECT_EQ(answer.error(), c.answer_or_error.get<std::string>());
  }
}

// The window's process runs under the user's locale; Debian's SQLite reads
// the reals of its JSON functions with the C library's strtod, which under a
// German LC_NUMERIC stops at the point and turned 153.53 into 153. Bank
// imports, material imports and a service's time per unit all pass their
// amounts through these functions.
TEST(SqlPluginUnderTheHostLocale, JsonRealsKeepTheirDecimalsUnderAGermanDesktop) {
  lasuro::testing::ScopedGermanLocale german;
  lasuro::testing::ScopedEnv lang("LANG", "de_DE.UTF-8");
  lasuro::testing::ScopedEnv all("LC_ALL", "de_DE.UTF-8");
  lasuro::text::use_host_locale();
  EXPECT_STREQ(std::setlocale(LC_MESSAGES, nullptr), "de_DE.UTF-8");
  EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "de_DE.UTF-8");
  EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");

  TempDir dir;
  SqlPlugin plugin(dir.path());
  const char* query =
      "SELECT '[153.53]' ->> 0 AS arrow, json_extract('{\"timePerUnit\": 0.75}', '$.timePerUnit') AS extracted, "
      "(SELECT value FROM json_each('[12.49]')) AS each_value, "
      "(SELECT value ->> 1 FROM json_each($1)) AS bound_amount, (SELECT value ->> 2 FROM json_each($1)) AS bound_debit, "
      "$2 * 4 AS bound_real, CAST('18.99' AS REAL) AS cast_real, "
      // The catalogue's packed columns: reals written with 17 digits, as JSON.
      "json_group_array(json(printf('%!.17g', 12.600000000000001))) AS packed";
  // As the bridge hands it over: the request's JSON text, the answer's JSON text.
  Json body = Json::parse(
      Json{{"db", kDb}, {"query", query}, {"values", {R"([["RE-1", 153.53, -4.9]])", 0.75}}}.dump());
  std::string answer;
  ASSERT_TRUE(plugin.answer_into("load", body, answer));
  answer.clear();
  auto selected = plugin.answer_into("select", body, answer);
  ASSERT_TRUE(selected) << selected.error();
  EXPECT_EQ(answer,
            R"([{"arrow":153.53,"extracted":0.75,"each_value":12.49,"bound_amount":153.53,"bound_debit":-4.9,"bound_real":3.0,"cast_real":18.99,"packed":"[12.600000000000001]"}])");
}

TEST(SqlPlugin, CommittedRowsSurviveCloseAndAreSeenByOtherConnections) {
  TempDir dir;
  {
    SqlPlugin plugin(dir.path());
    ASSERT_TRUE(plugin.execute(kDb, "CREATE TABLE t (a INTEGER)", Json::array()));
    ASSERT_TRUE(plugin.execute(kDb, "INSERT INTO t VALUES ($1)", Json::array({1})));
    // A native command opens its own connection while the page's pool is open.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((dir.path() / "kovarin.db").c_str(), &other), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(other, "SELECT COUNT(*) FROM t", -1, &stmt, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(stmt, 0), 1);
    sqlite3_finalize(stmt);
    sqlite3_close(other);

    ASSERT_TRUE(plugin.close(kDb));
    auto rows = plugin.select(kDb, "SELECT a FROM t", Json::array());  // opens the pool again
    ASSERT_TRUE(rows) << rows.error();
    EXPECT_EQ(*rows, Json::parse(R"([{"a":1}])"));
  }
  SqlPlugin fresh(dir.path());
  auto rows = fresh.select(kDb, "SELECT a FROM t", Json::array());
  ASSERT_TRUE(rows) << rows.error();
  EXPECT_EQ(*rows, Json::parse(R"([{"a":1}])"));
}

// The page fires many statements at once; the transport answers each from a
// worker thread. Every answer must belong to its own statement.
TEST(SqlPlugin, ConcurrentStatementsFromWorkerThreadsEachGetTheirOwnAnswer) {
  TempDir dir;
  SqlPlugin plugin(dir.path());
  ASSERT_TRUE(plugin.execute(kDb, "CREATE TABLE t (id INTEGER PRIMARY KEY, worker INTEGER NOT NULL)", Json::array()));
  constexpr int kWorkers = 8;
  constexpr int kPerWorker = 100;
  std::atomic<int> wrong{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      for (int i = 0; i < kPerWorker; ++i) {
        int id = w * kPerWorker + i + 1;
        auto answer = plugin.handle("execute", {{"db", kDb}, {"query", "INSERT INTO t (id, worker) VALUES ($1, $2)"}, {"values", {id, w}}});
        if (!answer || *answer != Json::array({1, id})) ++wrong;
        auto rows = plugin.handle("select", {{"db", kDb}, {"query", "SELECT COUNT(*) AS n FROM t WHERE worker = $1"}, {"values", {w}}});
        if (!rows || (*rows)[0]["n"] != i + 1) ++wrong;
        auto noop = plugin.handle("execute", {{"db", kDb}, {"query", "SELECT 1"}});
        if (!noop || (*noop)[0] != 0) ++wrong;
      }
    });
  }
  for (auto& t : workers) t.join();
  EXPECT_EQ(wrong.load(), 0);
  auto total = plugin.select(kDb, "SELECT COUNT(*) AS n FROM t", Json::array());
  ASSERT_TRUE(total);
  EXPECT_EQ((*total)[0]["n"], kWorkers * kPerWorker);
}

TEST(SqlPlugin, CloseWhileOtherThreadsRunStatementsNeverCrashesOrLosesRows) {
  TempDir dir;
  SqlPlugin plugin(dir.path());
  ASSERT_TRUE(plugin.execute(kDb, "CREATE TABLE t (id INTEGER PRIMARY KEY)", Json::array()));
  std::atomic<int> failed{0};
  std::thread writer([&] {
    for (int i = 1; i <= 300; ++i)
      if (!plugin.execute(kDb, "INSERT INTO t (id) VALUES ($1)", Json::array({i}))) ++failed;
  });
  std::thread closer([&] {
    for (int i = 0; i < 50; ++i) (void)plugin.close(kDb);
  });
  writer.join();
  closer.join();
  EXPECT_EQ(failed.load(), 0);
  auto total = plugin.select(kDb, "SELECT COUNT(*) AS n FROM t", Json::array());
  ASSERT_TRUE(total);
  EXPECT_EQ((*total)[0]["n"], 300);
}

// The rows are written as text while they are stepped; the text must be the
// JSON library's own form of the same values, byte for byte, as every other
// answer is, and a failure half-way must leave the answer as it was.
TEST(SqlPlugin, SelectWritesTheLibrarysOwnJsonTextAndNothingOnFailure) {
  TempDir dir;
  SqlPlugin plugin(dir.path());
  ASSERT_TRUE(plugin.execute(kDb, "CREATE TABLE t (i INTEGER, r REAL, s TEXT, b BLOB)", Json::array()));
  ASSERT_TRUE(plugin.execute(kDb, "INSERT INTO t VALUES (-7, 2.0, 'Größe \"\\ \x01', x'00ff'), (NULL, 1e-7, '', x''), (9007199254740993, 123.456, '€', NULL)",
                             Json::array()));
  for (const char* query : {"SELECT i, r, s, b, i AS r FROM t", "SELECT * FROM t WHERE i IS NULL", "SELECT 1 WHERE 0",
                            "SELECT r * 3 AS x, CAST(b AS TEXT) AS y FROM t"}) {
    SCOPED_TRACE(query);
    std::string text = "{\"ok\":";
    auto written = plugin.select_into(kDb, query, Json::array(), text);
    ASSERT_TRUE(written) << written.error();
    text += '}';
    Json parsed = Json::parse(text);
    EXPECT_EQ(text, parsed.dump(-1, ' ', false, Json::error_handler_t::replace));
  }
  // abs() of the smallest integer fails on the second row, after the first was written.
  std::string text = "before";
  auto failed = plugin.select_into(kDb, "SELECT abs(CASE WHEN i IS NULL THEN -9223372036854775807 - 1 ELSE i END) FROM t",
                                   Json::array(), text);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "integer overflow");
  EXPECT_EQ(text, "before");
}

// The process dies (killed, power gone) in the middle of a large batch: after
// reopening the file holds the batch whole or not at all, never a part.
TEST(SqlPlugin, ABatchKilledHalfWayLeavesNothingOfItAfterReopening) {
  TempDir dir;
  {
    SqlPlugin plugin(dir.path());
    ASSERT_TRUE(plugin.execute(kDb, "CREATE TABLE item (id INTEGER PRIMARY KEY, invoice INTEGER, text TEXT)", Json::array()));
    ASSERT_TRUE(plugin.execute(kDb, "INSERT INTO item (invoice, text) VALUES (0, 'vorher')", Json::array()));
  }
  const fs::path wal = dir.path() / "kovarin.db-wal";
  ASSERT_FALSE(fs::exists(wal));  // the last connection folded it in on closing

  constexpr int kItems = 200000;
  pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    Json statements = Json::array();
    for (int i = 0; i < kItems; ++i)
      statements.push_back({{"query", "INSERT INTO item (invoice, text) VALUES ($1, $2)"},
                            {"values", {1, "Position " + std::to_string(i) + std::string(80, 'x')}}});
    SqlPlugin plugin(dir.path());
    auto answer = plugin.handle("batch", {{"db", kDb}, {"statements", statements}});
    _exit(answer ? 0 : 1);
  }
  // Pages spilled into the log while the transaction is open show that it is
  // well under way; the whole batch writes far more than this.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  int status = 0;
  bool exited = false;
  while (std::chrono::steady_clock::now() < deadline) {
    std::error_code ec;
    auto size = fs::file_size(wal, ec);
    if (!ec && size > 4u * 1024 * 1024) break;
    if (waitpid(child, &status, WNOHANG) == child) {
      exited = true;
      break;
    }
    usleep(1000);
  }
  if (!exited) {
    kill(child, SIGKILL);
    ASSERT_EQ(waitpid(child, &status, 0), child);
  }
  ASSERT_TRUE(WIFSIGNALED(status)) << "the batch ended before it could be killed";

  SqlPlugin reopened(dir.path());
  auto counts = reopened.select(kDb, "SELECT invoice, COUNT(*) AS n FROM item GROUP BY invoice ORDER BY invoice", Json::array());
  ASSERT_TRUE(counts) << counts.error();
  EXPECT_EQ(*counts, Json::parse(R"([{"invoice":0,"n":1}])"));
  auto check = reopened.select(kDb, "PRAGMA integrity_check", Json::array());
  ASSERT_TRUE(check) << check.error();
  EXPECT_EQ((*check)[0]["integrity_check"], "ok");
}

// --- a batch sent in pieces --------------------------------------------------

// A batch's request text and its cuts: the statements insert the texts into
// t, and the text is cut at the given byte offsets.
std::string batch_text(const std::vector<std::string>& texts) {
  Json statements = Json::array();
  for (const auto& text : texts) statements.push_back({{"query", "INSERT INTO t (a) VALUES ($1)"}, {"values", {text}}});
  return Json({{"db", kDb}, {"statements", statements}}).dump();
}

Json stored_texts(SqlPlugin& plugin) {
  auto rows = plugin.select(kDb, "SELECT a FROM t ORDER BY id", Json::array());
  EXPECT_TRUE(rows) << rows.error();
  Json texts = Json::array();
  if (rows)
    for (const auto& row : *rows) texts.push_back(row["a"]);
  return texts;
}

class SqlPluginPieces : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(plugin.execute(kDb, "CREATE TABLE t (id INTEGER PRIMARY KEY, a TEXT)", Json::array())); }
  Json first_piece() const { return {{"piece", "first"}, {"db", kDb}}; }
  static Json piece(const char* name, const std::string& id) { return {{"piece", name}, {"id", id}}; }

  TempDir dir;
  SqlPlugin plugin{dir.path(), lasuro::sql::StagingLimits{4096, std::chrono::minutes(10)}};
};

// Cut anywhere, inside a character of several bytes as well: the bytes are
// joined before they are read.
TEST_F(SqlPluginPieces, PiecesCutAnywhereAreJoinedInOrder) {
  const std::vector<std::string> texts = {"Rechnung RE-1 Müller\nZeile 2", "€ und \"Anführung\"", "letzte"};
  const std::string text = batch_text(texts);
  const std::size_t euro = text.find("€") + 1;  // inside its three bytes
  auto answer = send_pieces(plugin, {text.substr(0, 7), text.substr(7, euro - 7), text.substr(euro, 1), text.substr(euro + 1)});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, Json::parse("[[1,1],[1,2],[1,3]]"));
  EXPECT_EQ(stored_texts(plugin), Json(texts));
}

// Nothing reaches the file before the last piece, and a batch that is dropped
// (abandoned, its file closed, its page gone) takes its pieces with it.
TEST_F(SqlPluginPieces, AbandonedOrClosedBatchesLeaveNothing) {
  const std::string text = batch_text({"eins", "zwei"});
  for (const std::string dropped_by : {"abandon", "close", "page gone"}) {
    SCOPED_TRACE(dropped_by);
    auto first = send_piece(plugin, first_piece(), text.substr(0, 40));
    ASSERT_TRUE(first) << first.error();
    const std::string id = first->get<std::string>();
    ASSERT_TRUE(send_piece(plugin, piece("next", id), text.substr(40, 20)));
    EXPECT_EQ(stored_texts(plugin), Json::array());
    if (dropped_by == "close") ASSERT_TRUE(plugin.close(kDb));
    else if (dropped_by == "page gone") plugin.drop_staged();
    else ASSERT_TRUE(send_piece(plugin, piece("abandon", id), ""));
    auto last = send_piece(plugin, piece("last", id), text.substr(60));
    ASSERT_FALSE(last);
    EXPECT_EQ(last.error(), lasuro::sql::kStagedBatchUnknownText);
    EXPECT_EQ(stored_texts(plugin), Json::array());
  }
}

// The statements of the last piece run in one transaction with all before
// them: a failure at the end takes back the rows already inserted.
TEST_F(SqlPluginPieces, AFailingStatementInTheLastPieceLeavesNothing) {
  ASSERT_TRUE(plugin.execute(kDb, "CREATE UNIQUE INDEX t_a ON t (a)", Json::array()));
  const std::string text = batch_text({"eins", "zwei", "drei", "eins"});
  const std::size_t cut = text.find("drei");
  auto failed = send_pieces(plugin, {text.substr(0, cut / 2), text.substr(cut / 2, cut - cut / 2), text.substr(cut)});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "UNIQUE constraint failed: t.a");
  EXPECT_EQ(stored_texts(plugin), Json::array());
  // The failed batch is gone: its id answers no further piece.
  auto again = send_piece(plugin, piece("last", "1"), "");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), lasuro::sql::kStagedBatchUnknownText);
}

// What all unfinished batches hold is bounded: up to the bound is taken, one
// byte past it refuses that batch and frees its bytes for others.
TEST_F(SqlPluginPieces, StagingIsBoundedOverAllUnfinishedBatches) {
  auto one = send_piece(plugin, first_piece(), std::string(3000, ' '));
  ASSERT_TRUE(one) << one.error();
  auto two = send_piece(plugin, first_piece(), std::string(1000, ' '));
  ASSERT_TRUE(two) << two.error();
  ASSERT_TRUE(send_piece(plugin, piece("next", two->get<std::string>()), std::string(96, ' ')));  // 4096: at the bound
  auto past = send_piece(plugin, piece("next", one->get<std::string>()), " ");
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error(), lasuro::sql::kStagedBatchTooLargeText);
  EXPECT_EQ(send_piece(plugin, piece("next", one->get<std::string>()), "").error(), lasuro::sql::kStagedBatchUnknownText);
  // The refused batch's 3000 bytes are free again; the other batch still runs.
  auto three = send_piece(plugin, first_piece(), std::string(2999, ' '));
  ASSERT_TRUE(three) << three.error();
  ASSERT_TRUE(send_piece(plugin, piece("abandon", three->get<std::string>()), ""));
  const std::string text = batch_text({"übrig"});
  auto last = send_piece(plugin, piece("last", two->get<std::string>()), text);
  ASSERT_TRUE(last) << last.error();
  EXPECT_EQ(stored_texts(plugin), Json::parse(R"(["übrig"])"));
}

// A batch whose page went away without abandoning it does not hold its bytes
// for ever: once idle past the limit it is freed, without waiting for some
// later piece to arrive.
TEST(SqlPluginPiecesIdle, ABatchLeftIdleIsFreedWhenItsTimeIsOver) {
  TempDir dir;
  SqlPlugin plugin(dir.path(), lasuro::sql::StagingLimits{4096, std::chrono::milliseconds(100)});
  auto left = send_piece(plugin, {{"piece", "first"}, {"db", kDb}}, std::string(4000, ' '));
  ASSERT_TRUE(left) << left.error();
  EXPECT_EQ(plugin.staged_bytes(), 4000u);
  EXPECT_TRUE(lasuro::testing::eventually([&] { return plugin.staged_bytes() == 0; })) << plugin.staged_bytes() << " bytes held";
  auto gone = send_piece(plugin, {{"piece", "next"}, {"id", left->get<std::string>()}}, "");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), lasuro::sql::kStagedBatchUnknownText);
}

// --- pieces on their way when something else arrives ---------------------

// The piece of a batch that one case stops on its way (on a thread of its
// own), and what it expects of the batch afterwards: whatever arrives beside
// it or ends the batch meanwhile, nothing of the batch is stored, the stopped
// piece is refused, and so is every later piece.
struct StoppedPiece {
  const char* name;
  const char* at_work;  // "first", "next" or "last"
  const char* beside;   // the piece sent while it is stopped; "" for a reload
};

void PrintTo(const StoppedPiece& c, std::ostream* os) { *os << c.name; }

class SqlPluginPiecesAtWork : public ::testing::TestWithParam<StoppedPiece> {};

TEST_P(SqlPluginPiecesAtWork, NothingOfTheBatchIsStored) {
  const StoppedPiece& c = GetParam();
  const std::string text = batch_text({"eins", "zwei", "drei"});
  const std::size_t third = text.size() / 3;
  const std::string parts[3] = {text.substr(0, third), text.substr(third, third), text.substr(2 * third)};
  lasuro::testing::PieceGate gate;
  TempDir dir;
  SqlPlugin plugin(dir.path());
  ASSERT_TRUE(plugin.execute(kDb, "CREATE TABLE t (id INTEGER PRIMARY KEY, a TEXT)", Json::array()));
  plugin.on_piece_taken(gate.hook());
  const auto options = [](const std::string& piece) -> Json {
    if (piece == "first") return {{"piece", "first"}, {"db", kDb}};
    return {{"piece", piece}, {"id", "1"}};  // the first batch of a plugin
  };
  const auto part_of = [&](const std::string& piece) {
    return piece == "first" ? parts[0] : piece == "next" ? parts[1] : parts[2];
  };
  const std::string at_work = c.at_work;
  if (at_work != "first") ASSERT_TRUE(send_piece(plugin, options("first"), parts[0]));
  if (at_work == "last") ASSERT_TRUE(send_piece(plugin, options("next"), parts[1]));

  gate.arm();
  Result<Json> stopped = fail("");
  std::thread on_its_way([&] { stopped = send_piece(plugin, options(at_work), part_of(at_work)); });
  ASSERT_TRUE(gate.wait_held());
  const std::string beside = c.beside;
  if (beside.empty()) {
    plugin.drop_staged();
  } else {
    auto refused = send_piece(plugin, options(beside), part_of(beside));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), lasuro::sql::kStagedBatchUnknownText);
  }
  gate.open();
  on_its_way.join();
  ASSERT_FALSE(stopped) << stopped->dump();
  EXPECT_EQ(stopped.error(), lasuro::sql::kStagedBatchUnknownText);
  for (const char* later : {"next", "last"}) {
    if (std::string(later) == "next" && at_work == "last") continue;
    auto refused = send_piece(plugin, options(later), part_of(later));
    ASSERT_FALSE(refused) << later;
    EXPECT_EQ(refused.error(), lasuro::sql::kStagedBatchUnknownText);
  }
  EXPECT_EQ(stored_texts(plugin), Json::array());
  EXPECT_EQ(plugin.staged_bytes(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, SqlPluginPiecesAtWork,
    ::testing::Values(StoppedPiece{"next_beside_next", "next", "next"}, StoppedPiece{"last_beside_next", "next", "last"},
                      StoppedPiece{"next_beside_last", "last", "next"}, StoppedPiece{"reload_during_first", "first", ""},
                      StoppedPiece{"reload_during_next", "next", ""}, StoppedPiece{"reload_during_last", "last", ""}),
    [](const ::testing::TestParamInfo<StoppedPiece>& info) { return std::string(info.param.name); });

// A size the kernel keeps for this process, in bytes ("VmRSS", "VmHWM").
std::size_t process_memory(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stoull(line.substr(field.size() + 1)) * 1024;
  }
  return 0;
}

// The host holds a batch's text until its last piece and then runs it: a
// batch of some tens of megabytes of small statements (each a document of
// several times its text, were the request read as one) takes at most about
// twice its text while it runs, and gives it back afterwards. Measured in a
// child of its own, whose peak is reset before the first piece.
TEST(SqlPluginPiecesMemory, ABatchTakesAboutTwiceItsTextAndGivesItBack) {
  TempDir dir;
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    close(report[0]);
    std::size_t figures[4] = {0, 0, 0, 0};  // ran, batch bytes, peak growth, growth afterwards
    {
      SqlPlugin plugin(dir.path());
      if (!plugin.execute(kDb, "CREATE TABLE t (id INTEGER PRIMARY KEY, a TEXT)", Json::array())) _exit(3);
      constexpr std::size_t kBatchBytes = 64u * 1024 * 1024;
      constexpr std::size_t kPieceBytes = 4u * 1024 * 1024;
      const std::size_t before = process_memory("VmRSS");
      {
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5";
      }
      std::string piece = std::string("{\"db\":\"") + kDb + "\",\"statements\":[";
      std::string id;
      std::size_t sent = 0;
      for (int row = 0; sent + piece.size() < kBatchBytes; ++row) {
        if (row > 0) piece += ',';
        piece += R"j({"query":"INSERT INTO t (a) VALUES ($1)","values":["Zeile )j" + std::to_string(row) + " " +
                 std::string(90, 'x') + "\"]}";
        if (piece.size() < kPieceBytes) continue;
        auto answer = id.empty() ? send_piece(plugin, {{"piece", "first"}, {"db", kDb}}, piece)
                                 : send_piece(plugin, {{"piece", "next"}, {"id", id}}, piece);
        if (!answer) _exit(4);
        if (id.empty()) id = answer->get<std::string>();
        sent += piece.size();
        piece.clear();
      }
      piece += "]}";
      sent += piece.size();
      {
        std::string out;
        figures[0] = plugin.answer_piece_into("batch", {{"piece", "last"}, {"id", id}}, piece, out) ? 1 : 0;
      }
      std::string().swap(piece);
      figures[1] = sent;
      figures[2] = process_memory("VmHWM") - before;
      const std::size_t after = process_memory("VmRSS");
      figures[3] = after > before ? after - before : 0;
    }
    _exit(write(report[1], figures, sizeof figures) == sizeof figures ? 0 : 5);
  }
  close(report[1]);
  std::size_t figures[4] = {0, 0, 0, 0};
  const auto got = read(report[0], figures, sizeof figures);
  close(report[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  ASSERT_EQ(got, static_cast<ssize_t>(sizeof figures));
  ASSERT_EQ(figures[0], 1u) << "the batch did not run";
  const std::size_t batch = figures[1];
  constexpr std::size_t kMiB = 1024 * 1024;
  // SQLite's page cache (16 MiB) comes on top of the batch and stays.
  EXPECT_LE(figures[2], 2 * batch + 16 * kMiB) << "peak " << figures[2] / kMiB << " MiB for " << batch / kMiB << " MiB";
  EXPECT_LE(figures[3], 32 * kMiB) << "held afterwards " << figures[3] / kMiB << " MiB";
  SqlPlugin plugin(dir.path());
  auto count = plugin.select(kDb, "SELECT count(*) AS n, max(id) AS last FROM t", Json::array());
  ASSERT_TRUE(count) << count.error();
  EXPECT_GT((*count)[0]["n"].get<std::int64_t>(), 100000);
  EXPECT_EQ((*count)[0]["n"], (*count)[0]["last"]);
}

// A piece that is refused (an unknown piece name, a piece sent to another
// command) ends the batch it names; a batch refused by the bound with its
// next piece is gone as well. Its other pieces are refused after that, and
// nothing of it is stored, not the pieces before the refused one either.
TEST_F(SqlPluginPieces, ARefusedPieceEndsItsBatch) {
  const std::string text = batch_text({"vor", "Lücke", "nach"});
  const std::size_t gap = text.find("Lücke");
  struct Refusal {
    const char* name;
    std::string command;
    Json options;  // "{id}" stands for the batch's id
    std::string bytes;
    std::string error;
  };
  const std::vector<Refusal> refusals = {
      {"unknown piece", "batch", {{"piece", "weiter"}}, text.substr(gap, 10), lasuro::sql::kBadPieceText},
      {"other command", "execute", {{"piece", "next"}}, text.substr(gap, 10), lasuro::sql::kBadPieceText},
      {"past the bound", "batch", {{"piece", "next"}}, std::string(4096, ' '), lasuro::sql::kStagedBatchTooLargeText},
  };
  for (const auto& refusal : refusals) {
    SCOPED_TRACE(refusal.name);
    auto first = send_piece(plugin, first_piece(), text.substr(0, gap));
    ASSERT_TRUE(first) << first.error();
    const std::string id = first->get<std::string>();
    Json options = refusal.options;
    options["id"] = id;
    auto refused = send_piece(plugin, options, refusal.bytes, refusal.command);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), refusal.error);
    for (const char* name : {"next", "last"}) {
      auto later = send_piece(plugin, piece(name, id), text.substr(gap + 10));
      ASSERT_FALSE(later) << name;
      EXPECT_EQ(later.error(), lasuro::sql::kStagedBatchUnknownText);
    }
    EXPECT_EQ(stored_texts(plugin), Json::array());
  }
  // The bytes of the ended batches are free again: one at the bound is taken.
  auto whole = send_piece(plugin, first_piece(), std::string(4096, ' '));
  ASSERT_TRUE(whole) << whole.error();
}

// Only a batch comes in pieces.
TEST(SqlPluginPiecesCommands, OtherCommandsRefusePieces) {
  TempDir dir;
  SqlPlugin plugin(dir.path());
  std::string out = "vorher";
  auto refused = plugin.answer_piece_into("execute", {{"piece", "first"}, {"db", kDb}}, "{}", out);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), lasuro::sql::kBadPieceText);
  EXPECT_EQ(out, "vorher");
}

}  // namespace
