/*
 * Serves the interface's files from the GResource data registered in the process: lookup_asset
 * turns a request path into resource names, and the first that exists is returned with the type
 * mime_type_for reads from its ending.
 */
#include "lib/host/assets.hpp"

#include <array>
#include <utility>

#include <gio/gio.h>

namespace lasuro::host {

std::string mime_type_for(const std::string& path) {
  static const std::array<std::pair<const char*, const char*>, 12> kTypes = {{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".jpg", "image/jpeg"},
      {".txt", "text/plain; charset=utf-8"},
  }};
  for (const auto& [suffix, type] : kTypes) {
    std::string s(suffix);
    // Without the size check, a path shorter than the suffix would wrap the subtraction and make
    // compare throw. The match is case-sensitive, so "A.PNG" falls through to the generic type.
    if (path.size() >= s.size() && path.compare(path.size() - s.size(), s.size(), s) == 0) return type;
  }
  return "application/octet-stream";
}

Asset lookup_asset(const std::string& asset_root, const std::string& request_path) {
  std::string path = request_path;
  while (!path.empty() && path.front() == '/') path.erase(path.begin());
  if (path.empty()) path = "index.html";
  const std::array<std::string, 4> candidates = {path, path + ".html", path + "/index.html", "index.html"};
  for (const auto& candidate : candidates) {
    std::string resource = asset_root + "/" + candidate;
    GBytes* bytes = g_resources_lookup_data(resource.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    // The type follows the name that matched, not the request: "/about" found as "about.html" is
    // sent as HTML. The caller must unref the bytes.
    if (bytes != nullptr) return Asset{bytes, mime_type_for(candidate)};
  }
  return Asset{};
}

}  // namespace lasuro::host
