#pragma once

// What the backup module's own files share; nothing outside the module
// includes this.

#include <filesystem>
#include <string>

#include "lib/result.hpp"
#include "lib/sqlite/failure_text.hpp"

namespace lasuro::backup {

inline constexpr const char* kNotABackupText = "Die Sicherung ist unvollständig oder keine Lasuro-Ruvuva-Datenbank.";
// The name under which a copy is written inside its staging folder.
inline constexpr const char* kStagedName = "copy.db";

std::string errno_text(int error);

// Answers carry paths as text; names that are not valid UTF-8 keep their
// readable part and get U+FFFD for each broken sequence.
std::string path_text(const std::filesystem::path& path);

std::string local_stamp();

Result<bool> file_exists(const std::filesystem::path& path);

// What the backup page shows after its own prefix: the condition in German,
// SQLite's or the system's words only after it.
template <class T>
Result<T> in_german(Result<T> result) {
  if (!result) return fail(sqlite::failure_in_german(result.error()));
  return result;
}

}  // namespace lasuro::backup
