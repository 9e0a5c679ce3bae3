#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "support/test_env.hpp"

namespace lasuro::testing {

// A private temporary folder (0700) that HOME, XDG_CONFIG_HOME and
// XDG_DATA_HOME point into for the life of the object, so that commands
// resolve the application folders there. The previous values come back and
// the folder is removed on destruction.
class TempAppHome {
 public:
  TempAppHome();
  ~TempAppHome();
  TempAppHome(const TempAppHome&) = delete;
  TempAppHome& operator=(const TempAppHome&) = delete;

  const std::filesystem::path& root() const { return dir_.path(); }
  // <root>/config/de.kovarin.desktop (created)
  std::filesystem::path config_dir() const;
  // <root>/data/de.kovarin.desktop (not created)
  std::filesystem::path data_dir() const;
  // config_dir()/kovarin.db
  std::filesystem::path database_path() const;
  // data_dir()/backups (not created)
  std::filesystem::path backups_dir() const;

 private:
  external_command::TempDir dir_;
  std::vector<std::unique_ptr<ScopedEnv>> env_;
};

}  // namespace lasuro::testing
