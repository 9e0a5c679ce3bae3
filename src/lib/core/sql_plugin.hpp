#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "lib/json.hpp"
#include "lib/result.hpp"

namespace lasuro::sql {

// The SQL plugin behind "plugin:sql|load", "|execute", "|select" and "|close".
// Connection strings "sqlite:<file>" name files in the application
// configuration directory. Every method is safe to call from worker threads.
class SqlPlugin {
 public:
  explicit SqlPlugin(std::filesystem::path base_dir);
  ~SqlPlugin();
  SqlPlugin(const SqlPlugin&) = delete;
  SqlPlugin& operator=(const SqlPlugin&) = delete;

  // Opens (creating the folder and file if missing) and answers the connection string.
  Result<std::string> load(const std::string& db);
  // Answers [rows affected, last insert id].
  Result<Json> execute(const std::string& db, const std::string& query, const Json& values);
  // Answers an array of row objects keyed by column name or alias.
  Result<Json> select(const std::string& db, const std::string& query, const Json& values);
  Result<bool> close(const std::string& db);

  // Runs one decoded plugin request ("load", "execute", "select", "close") with
  // its JSON body; the answer is the JSON the page receives.
  Result<Json> handle(const std::string& command, const Json& body);

 private:
  struct Pool;
  Result<Pool*> pool_for(const std::string& db, bool open_if_missing);

  std::filesystem::path base_dir_;
  std::mutex pools_mutex_;
  std::unordered_map<std::string, std::unique_ptr<Pool>> pools_;
};

}  // namespace lasuro::sql
