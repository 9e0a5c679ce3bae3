/*
 * Finds the user's folders from environment variables, with fallbacks below HOME, and the
 * resources folder from the place of the running executable. An empty path stands for "not set"
 * between the helpers, and only a missing HOME turns into a failure there. Nothing is created
 * here, so a returned folder need not exist.
 */
#include "lib/app_handle.hpp"

#include <cstdlib>
#include <fstream>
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

// HOME is asked only when the variable gives no usable path, so an absolute variable works without
// HOME. With HOME=/home/a and the variable unset or relative, ".config" gives /home/a/.config.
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

// The documents folder that the desktop names in <config home>/user-dirs.dirs
// (a German desktop writes XDG_DOCUMENTS_DIR="$HOME/Dokumente"); values are
// "$HOME/…" or absolute, anything else is ignored as the format demands.
static std::filesystem::path documents_from_user_dirs(const std::filesystem::path& home) {
  auto config = xdg_base("XDG_CONFIG_HOME", ".config");
  if (!config) return {};
  // A file that cannot be opened makes the first getline fail, so the loop is skipped and the
  // answer is empty.
  std::ifstream in(*config / "user-dirs.dirs");
  const std::string key = "XDG_DOCUMENTS_DIR=\"";
  for (std::string line; std::getline(in, line);) {
    auto start = line.find_first_not_of(" \t");
    // The key must be the first thing after blanks, which also passes over lines commented out
    // with "#". The first match decides, even when its value is unusable.
    if (start == std::string::npos || line.compare(start, key.size(), key) != 0) continue;
    auto value_start = start + key.size();
    auto value_end = line.find('"', value_start);
    if (value_end == std::string::npos) return {};
    std::string value = line.substr(value_start, value_end - value_start);
    // The character after "$HOME" is checked so that "$HOMEX/a" is not taken for a folder below
    // home.
    if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/')) {
      // The leading slashes must go: joining home with "/Dokumente" would drop home and give
      // "/Dokumente". A bare "$HOME" or "$HOME/" means home itself.
      std::string rest = value.substr(5);
      while (!rest.empty() && rest.front() == '/') rest.erase(rest.begin());
      return rest.empty() ? home : home / rest;
    }
    if (!value.empty() && value.front() == '/') return value;
    return {};
  }
  return {};
}

Result<std::filesystem::path> AppHandle::documents_dir() const {
  auto documents = env_path("XDG_DOCUMENTS_DIR");
  if (!documents.empty()) return documents;
  auto home = home_dir();
  if (!home) return home;
  auto named = documents_from_user_dirs(*home);
  if (!named.empty()) return named;
  return *home / "Documents";
}

Result<std::filesystem::path> AppHandle::resource_dir() const {
  // Resources live beside the executable: <dir of exe>/resources, or the
  // source tree's resources folder when run from the build directory.
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fail(ec.message());
  auto dir = exe.parent_path();
  // For /opt/x/bin/app this tries /opt/x/bin/resources, then /opt/x/resources. If neither is a
  // folder, the first is answered all the same, not a failure.
  for (auto candidate : {dir / "resources", dir.parent_path() / "resources"}) {
    if (std::filesystem::is_directory(candidate, ec)) return candidate;
  }
  return dir / "resources";
}

}  // namespace lasuro
