// Baseline for bench/bridge: the same queries the page sends through the
// bridge, run directly with the SQLite C API in one process (prepare, bind,
// step every row, read every column). Prints median and p99 in microseconds.
//   bridge_baseline <database file> <rounds>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sqlite3.h>

namespace {

double percentile(std::vector<double> samples, double p) {
  std::sort(samples.begin(), samples.end());
  auto index = static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1) + 0.5);
  return samples[index];
}

void measure(sqlite3* db, const char* label, const char* sql, int limit, int rounds) {
  std::vector<double> samples;
  std::size_t sink = 0;
  for (int i = 0; i < rounds; ++i) {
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
    samples.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  std::printf("%s %.1f %.1f %zu\n", label, percentile(samples, 0.5), percentile(samples, 0.99), sink % 2);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return 1;
  int rounds = std::atoi(argv[2]);
  const char* sql = "SELECT id, name, city, amount FROM bench_rows ORDER BY id LIMIT $1";
  measure(db, "select1", sql, 1, rounds);
  measure(db, "select1000", sql, 1000, rounds);
  sqlite3_close(db);
  return 0;
}
