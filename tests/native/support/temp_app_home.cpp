/*
 * Builds a throwaway home folder and points three environment variables into it; each override
 * needs the folder that the initializer list has already created. The config folder is made on
 * disk, while the data paths are only computed.
 */
#include "support/temp_app_home.hpp"

namespace lasuro::testing {

TempAppHome::TempAppHome() : dir_(make_temp_dir("lasuro-test-home")) {
  env_.push_back(std::make_unique<ScopedEnv>("HOME", root().string()));
  env_.push_back(std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", (root() / "config").string()));
  env_.push_back(std::make_unique<ScopedEnv>("XDG_DATA_HOME", (root() / "data").string()));
  std::filesystem::create_directories(config_dir());
}

// The body runs before dir_ is destroyed, so the variables are back first.
TempAppHome::~TempAppHome() {
  // Restored in reverse order, so nested homes hand back the outer one.
  while (!env_.empty()) env_.pop_back();
}

std::filesystem::path TempAppHome::config_dir() const { return root() / "config" / "de.kovarin.desktop"; }
std::filesystem::path TempAppHome::data_dir() const { return root() / "data" / "de.kovarin.desktop"; }
std::filesystem::path TempAppHome::database_path() const { return config_dir() / "kovarin.db"; }
std::filesystem::path TempAppHome::backups_dir() const { return data_dir() / "backups"; }

}  // namespace lasuro::testing
