#pragma once

#include <string>

#include <glib.h>

namespace lasuro::host {

struct Asset {
  GBytes* bytes = nullptr;  // owned by the caller
  std::string mime_type;
};

// Looks an interface file up in the embedded resources: the path itself, then
// with ".html", then "<path>/index.html", and finally "index.html", so an
// unknown path shows the interface. Answers an empty Asset when not even
// "index.html" exists.
Asset lookup_asset(const std::string& asset_root, const std::string& request_path);

std::string mime_type_for(const std::string& path);

}  // namespace lasuro::host
