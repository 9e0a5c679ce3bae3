/*
 * Assembles the application's settings from constants and paints the window icon as one opaque
 * colour.
 */
#include "lib/host/config.hpp"

#include "lib/app_handle.hpp"

namespace lasuro::host {

AppConfig build_configuration() {
  AppConfig config;
  config.product_name = kProductName;
  config.version = kAppVersion;
  config.identifier = kAppIdentifier;
  config.package_name = "lasuro-office";
  // Filled by position: 1280 × 800 is the default size, 1000 × 700 the minimum.
  config.window = WindowConfig{"main", "index.html", kProductName, 1280, 800, 1000, 700};
  config.icon_rgba.reserve(32 * 32 * 4);
  // 1024 pixels make 4096 bytes; window_icon in run.cpp hard-codes the same 32 × 32 layout, so
  // change both together.
  for (int i = 0; i < 32 * 32; ++i) config.icon_rgba.insert(config.icon_rgba.end(), {0x2d, 0x2d, 0x2d, 0xff});
  config.asset_root = "/de/kovarin/desktop/ui";
  return config;
}

}  // namespace lasuro::host
