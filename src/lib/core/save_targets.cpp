/*
 * Keeps one list of paths for the whole process, guarded by a mutex, and answers whether a path is
 * in it. Adding and asking reduce the path through the same function, before the lock is taken, so
 * two spellings of one folder compare equal.
 */
#include "lib/core/save_targets.hpp"

#include <algorithm>
#include <mutex>
#include <vector>

#include "lib/core/fs_plugin.hpp"

namespace lasuro::save_targets {
namespace {

std::mutex mutex;
std::vector<std::filesystem::path> chosen_paths;

}  // namespace

std::filesystem::path resolve_folder_of(const std::filesystem::path& path) {
  // A path ending in a slash has no file name and gives an empty result.
  if (!path.is_absolute() || !path.has_filename()) return {};
  auto name = path.filename();
  if (name == "." || name == "..") return {};
  auto folder = fs::resolve(path.parent_path());
  if (!folder) return {};
  return *folder / name;
}

void remember(const std::filesystem::path& chosen) {
  auto resolved = resolve_folder_of(chosen);
  if (resolved.empty()) return;
  std::lock_guard lock(mutex);
  if (std::find(chosen_paths.begin(), chosen_paths.end(), resolved) == chosen_paths.end()) {
    chosen_paths.push_back(std::move(resolved));
  }
}

bool was_chosen(const std::filesystem::path& path) {
  auto resolved = resolve_folder_of(path);
  if (resolved.empty()) return false;
  std::lock_guard lock(mutex);
  return std::find(chosen_paths.begin(), chosen_paths.end(), resolved) != chosen_paths.end();
}

}  // namespace lasuro::save_targets
