#pragma once

#include <string>

namespace lasuro::backup {

inline constexpr const char* kRestartRequiredText =
    "Nach der Datenwiederherstellung ist ein Neustart von Lasuro-Ruvuva erforderlich.";

// Process-wide: set once a restore has completed, never cleared while the
// process lives. Guarded commands refuse while it is set.
bool restart_required();
void mark_restart_required();

}  // namespace lasuro::backup
