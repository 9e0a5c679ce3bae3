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

}  // namespace
