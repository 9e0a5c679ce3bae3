#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lasuro::host {

struct WindowConfig {
  std::string label;
  std::string start_page;
  std::string title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
};

// Everything the shell needs to know about the application, fixed at build
// time: nothing is read from files or the environment to change it.
struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string package_name;
  WindowConfig window;
  // 32 × 32 RGBA pixels of the window icon.
  std::vector<std::uint8_t> icon_rgba;
  // GResource path under which the embedded interface files live.
  std::string asset_root;
};

AppConfig build_configuration();

}  // namespace lasuro::host
