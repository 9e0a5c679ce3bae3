#pragma once

namespace lasuro {
// Answer of commands whose module is not built yet.
inline constexpr const char* kNotAvailableText = "Diese Funktion ist noch nicht verfügbar.";
}  // namespace lasuro
