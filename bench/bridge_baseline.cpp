// Baseline for bench/bridge.mjs: the statement the page sends through the
// bridge, run directly with the SQLite C API (prepare, bind, step every row,
// read every column), and, for the breakdown, through the SQL plugin's own
// select in this process (rows written as the answer's JSON text, without the
// web view). It stays running so that the benchmark can alternate between
// the page and these within one run: for each input line
// "<limit> <calls> <c|plugin>" it answers one line with the time of each call
// in microseconds.
//   bridge_baseline <database file>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include <sqlite3.h>

#include "lib/core/sql_plugin.hpp"

namespace {

std::size_t sink = 0;

double one_call(sqlite3* db, const char* sql, int limit) {
  auto start = std::chrono::steady_clock::now();
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
  sqlite3_bind_int(stmt, sqlite3_bind_parameter_index(stmt, "$1"), limit);
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
      if (sqlite3_column_type(stmt, c) == SQLITE_TEXT) sink += static_cast<std::size_t>(sqlite3_column_bytes(stmt, c));
      else sink += static_cast<std::size_t>(sqlite3_column_int64(stmt, c));
    }
  }
  sqlite3_finalize(stmt);
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

double one_plugin_call(lasuro::sql::SqlPlugin& plugin, const char* sql, int limit) {
  auto start = std::chrono::steady_clock::now();
  std::string answer = "{\"ok\":";
  auto written = plugin.select_into("sqlite:kovarin.db", sql, lasuro::Json::array({limit}), answer);
  sink += written ? answer.size() : 0;
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return 1;
  lasuro::sql::SqlPlugin plugin(std::filesystem::path(argv[1]).parent_path());
  const char* sql = "SELECT id, name, city, amount FROM bench_rows ORDER BY id LIMIT $1";
  int limit = 0;
  int calls = 0;
  std::string side;
  while (std::cin >> limit >> calls >> side) {
    std::string line;
    for (int i = 0; i < calls; ++i) {
      double micros = side == "plugin" ? one_plugin_call(plugin, sql, limit) : one_call(db, sql, limit);
      line += (i ? " " : "") + std::to_string(micros);
    }
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  }
  sqlite3_close(db);
  return static_cast<int>(sink % 2);
}
