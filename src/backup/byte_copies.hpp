#pragma once

// Byte copies of files read only as regular files: the backup a restore was
// chosen from, staged before it is checked, and a damaged database kept as
// the safety copy.

#include <filesystem>

#include "lib/result.hpp"

namespace lasuro::backup {

// Copies the backup the user chose into `staged`, reading it once through
// one descriptor, together with its log where one lies beside it (a safety
// copy of a damaged database keeps committed work there). The checks and the
// restore then read these bytes only: the chosen file may be replaced while
// they run, and a restore must put in place exactly what was checked. The
// name was confined to the backups folder as a path; a link put in its place
// since is not followed. Messages name the backup by `chosen`, the name the
// user chose it by (a link in the folder leads to another).
Result<Unit> stage_backup(const std::filesystem::path& backup, const std::filesystem::path& chosen,
                          const std::filesystem::path& staged);

Result<Unit> raw_safety_copy(const std::filesystem::path& database, const std::filesystem::path& target);

}  // namespace lasuro::backup
