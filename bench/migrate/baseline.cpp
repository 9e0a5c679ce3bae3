// Baseline for bench/migrate: the statements that one full migration of an
// empty database sent through the plugin road, replayed in the same order on
// one SQLite connection with the C API, with the same connection settings as
// the SQL plugin's pool. The two native rebuilds run in-process at their place
// in the sequence, through the same functions their commands call.
//
//   migrate_baseline <recorded calls, JSON> <empty folder>
//
// Prints "<statements ms> <rebuilds ms> <statement count> <SQLite version>".
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <sqlite3.h>

#include "database_migrations/table_rebuilds.hpp"
#include "lib/app_handle.hpp"
#include "lib/json.hpp"

namespace fs = std::filesystem;
using lasuro::Json;
using Clock = std::chrono::steady_clock;

namespace {

// Keeps the column reads from being optimised away.
volatile std::size_t g_sink = 0;

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "migrate_baseline: %s\n", message.c_str());
  std::exit(1);
}

// The plugin's binding of a JSON value: whole numbers as 64-bit integers,
// other numbers as doubles, truth values as 0/1, lists of bytes as blobs.
void bind(sqlite3_stmt* statement, int index, const Json& value) {
  if (value.is_null()) sqlite3_bind_null(statement, index);
  else if (value.is_boolean()) sqlite3_bind_int(statement, index, value.get<bool>() ? 1 : 0);
  else if (value.is_number_integer()) sqlite3_bind_int64(statement, index, value.get<sqlite3_int64>());
  else if (value.is_number()) sqlite3_bind_double(statement, index, value.get<double>());
  else if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  } else {
    std::string bytes;
    for (const auto& byte : value) bytes.push_back(static_cast<char>(byte.get<int>()));
    sqlite3_bind_blob(statement, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
  }
}

// Prepare, bind "$N" to the N-th value, step every row and read every column
// (the plugin turns each row into JSON), finalize.
void run_statement(sqlite3* db, const std::string& sql, const Json& values) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) die(sqlite3_errmsg(db));
  for (int index = 1; index <= sqlite3_bind_parameter_count(statement); ++index) {
    const char* name = sqlite3_bind_parameter_name(statement, index);
    std::size_t number = name != nullptr ? std::strtoul(name + 1, nullptr, 10) : 0;
    if (number == 0 || number > values.size()) die("Platzhalter ohne Wert in: " + sql);
    bind(statement, index, values[number - 1]);
  }
  int step;
  std::size_t sink = 0;
  while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
    for (int column = 0; column < sqlite3_column_count(statement); ++column) {
      sink += static_cast<std::size_t>(sqlite3_column_bytes(statement, column));
    }
  }
  if (step != SQLITE_DONE) die(sqlite3_errmsg(db));
  sqlite3_finalize(statement);
  g_sink = g_sink + sink;
}

struct Times {
  Clock::duration statements{};
  Clock::duration rebuilds{};
  int count = 0;
};

// One full replay on a new database below `root`.
Times replay(const Json& calls, const fs::path& root) {
  // The rebuilds find the database where the application keeps it.
  setenv("HOME", root.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  fs::path file = root / "config" / lasuro::kAppIdentifier / lasuro::kDatabaseFileName;
  fs::create_directories(file.parent_path());

  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    die(sqlite3_errmsg(db));
  }
  sqlite3_busy_timeout(db, 5000);
  for (const char* pragma : {"PRAGMA foreign_keys = ON", "PRAGMA journal_mode = WAL", "PRAGMA synchronous = FULL"}) {
    if (sqlite3_exec(db, pragma, nullptr, nullptr, nullptr) != SQLITE_OK) die(sqlite3_errmsg(db));
  }

  lasuro::AppHandle handle;
  Times times;
  for (const auto& call : calls) {
    const auto command = call.at("command").get<std::string>();
    auto start = Clock::now();
    if (command == "plugin:sql|execute" || command == "plugin:sql|select") {
      run_statement(db, call.at("query").get<std::string>(), call.value("values", Json::array()));
      times.statements += Clock::now() - start;
      ++times.count;
    } else if (command == "migrate_materials_18" || command == "migrate_services_19") {
      const auto& rebuild = command == "migrate_materials_18" ? lasuro::database_migrations::kMaterialsRebuild18
                                                              : lasuro::database_migrations::kServicesRebuild19;
      auto done = lasuro::database_migrations::run_table_rebuild(handle, rebuild);
      if (!done) die(done.error());
      times.rebuilds += Clock::now() - start;
    }
  }
  sqlite3_close(db);
  return times;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) die("Aufruf: migrate_baseline <Aufrufe.json> <leerer Ordner>");
  std::ifstream input(argv[1]);
  Json calls = Json::parse(input, nullptr, false);
  if (calls.is_discarded() || !calls.is_array()) die("Aufrufliste nicht lesbar");

  // The plugin road runs in a warm process; an untimed first replay warms
  // this one (library code paged in, allocator primed) before the timed one.
  replay(calls, fs::path(argv[2]) / "warm-up");
  Times times = replay(calls, fs::path(argv[2]) / "timed");

  auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  std::printf("%.3f %.3f %d %s\n", ms(times.statements), ms(times.rebuilds), times.count, sqlite3_libversion());
  return 0;
}
