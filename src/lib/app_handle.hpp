#pragma once

#include <filesystem>

#include "lib/result.hpp"

namespace lasuro {

inline constexpr const char* kAppIdentifier = "de.kovarin.desktop";
inline constexpr const char* kProductName = "Lasuro-Ruvuva";
inline constexpr const char* kAppVersion = "29.93.0";
inline constexpr const char* kDatabaseFileName = "kovarin.db";

// The application handle that the bridge hands to commands that need the
// application's folders. It resolves them from the XDG variables on every call,
// so tests can point HOME and XDG_* at a temporary folder.
class AppHandle {
 public:
  // <config home>/de.kovarin.desktop
  Result<std::filesystem::path> config_dir() const;
  // <data home>/de.kovarin.desktop
  Result<std::filesystem::path> data_dir() const;
  // The user's documents folder (XDG_DOCUMENTS_DIR, else ~/Documents).
  Result<std::filesystem::path> documents_dir() const;
  // Folder with the files installed beside the program (resources/…).
  Result<std::filesystem::path> resource_dir() const;
};

}  // namespace lasuro
