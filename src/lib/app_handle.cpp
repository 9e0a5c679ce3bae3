#include "lib/app_handle.hpp"

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace lasuro {
namespace {

std::filesystem::path env_path(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return {};
  std::filesystem::path p(value);
  // The XDG rules ignore relative values.
  return p.is_absolute() ? p : std::filesystem::path{};
}

Result<std::filesystem::path> home_dir() {
  auto home = env_path("HOME");
  if (home.empty()) return fail("Home-Verzeichnis des Benutzers konnte nicht ermittelt werden.");
  return home;
}

Result<std::filesystem::path> xdg_base(const char* variable, const char* fallback_below_home) {
  auto base = env_path(variable);
  if (!base.empty()) return base;
  auto home = home_dir();
  if (!home) return home;
  return *home / fallback_below_home;
}

}  // namespace

Result<std::filesystem::path> AppHandle::config_dir() const {
  auto base = xdg_base("XDG_CONFIG_HOME", ".config");
  if (!base) return base;
  return *base / kAppIdentifier;
}

Result<std::filesystem::path> AppHandle::data_dir() const {
  auto base = xdg_base("XDG_DATA_HOME", ".local/share");
  if (!base) return base;
  return *base / kAppIdentifier;
}

Result<std::filesystem::path> AppHandle::documents_dir() const {
  auto documents = env_path("XDG_DOCUMENTS_DIR");
  if (!documents.empty()) return documents;
  auto home = home_dir();
  if (!home) return home;
  return *home / "Documents";
}

Result<std::filesystem::path> AppHandle::resource_dir() const {
  // Resources live beside the executable: <dir of exe>/resources, or the
  // source tree's resources folder when run from the build directory.
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fail(ec.message());
  auto dir = exe.parent_path();
  for (auto candidate : {dir / "resources", dir.parent_path() / "resources"}) {
    if (std::filesystem::is_directory(candidate, ec)) return candidate;
  }
  return dir / "resources";
}

}  // namespace lasuro
