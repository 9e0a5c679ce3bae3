#pragma once

#include <optional>
#include <string>
#include <vector>

#include "lib/json.hpp"

namespace lasuro::dialog {

struct FileFilter {
  std::string name;
  // Shell patterns, one per extension, matching the extension in any letter case.
  std::vector<std::string> patterns;
};

// What the page asked of an open or save dialog. Values of the wrong JSON type
// count as not given: the page's options never make the host fail.
struct DialogOptions {
  bool save = false;
  std::string title;
  bool multiple = false;   // open only
  bool directory = false;  // open only
  std::vector<FileFilter> filters;
  // Where the dialog starts, derived from the default path: the folder to
  // show and, for a save dialog, the proposed file name.
  std::optional<std::string> start_folder;
  std::optional<std::string> proposed_name;
};

// Reads the request body {options: {...}} of "plugin:dialog|open" or "|save".
DialogOptions parse_dialog_options(const Json& body, bool save);

// "*.pdf" as a pattern that also matches "RECHNUNG.PDF" and "a.Pdf"; "*" stays "*".
std::string extension_pattern(const std::string& extension);

}  // namespace lasuro::dialog
