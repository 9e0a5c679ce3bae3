/*
 * Turns the page's dialog request into plain options, replacing values of the wrong type with
 * defaults, and looks at the disk to choose a start folder.
 */
#include "lib/core/dialog_options.hpp"

#include <cctype>
#include <filesystem>
#include <system_error>

namespace lasuro::dialog {
namespace {

std::string text_or_empty(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool flag(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

// The error_code form answers false for a missing or unreadable path instead of throwing.
bool is_folder(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

}  // namespace

// Gives each ASCII letter both cases and copies other characters: "pdf" becomes "*.[pP][dD][fF]"
// and "7z" becomes "*.7[zZ]".
std::string extension_pattern(const std::string& extension) {
  if (extension == "*") return "*";
  std::string pattern = "*.";
  // unsigned char matters: a negative char passed to isalpha is undefined behaviour.
  for (unsigned char c : extension) {
    if (std::isalpha(c)) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(c));
      pattern += static_cast<char>(std::toupper(c));
      pattern += ']';
    } else {
      pattern += static_cast<char>(c);
    }
  }
  return pattern;
}

DialogOptions parse_dialog_options(const Json& body, bool save) {
  DialogOptions options;
  options.save = save;
  // given may refer to this object, so it must live as long as given does.
  const Json empty = Json::object();
  auto found = body.is_object() ? body.find("options") : body.end();
  const Json& given = found != body.end() && found->is_object() ? *found : empty;

  options.title = text_or_empty(given, "title");
  if (!save) {
    options.multiple = flag(given, "multiple");
    options.directory = flag(given, "directory");
  }
  if (auto filters = given.find("filters"); filters != given.end() && filters->is_array()) {
    for (const auto& filter : *filters) {
      if (!filter.is_object()) continue;
      FileFilter out{text_or_empty(filter, "name"), {}};
      if (auto extensions = filter.find("extensions"); extensions != filter.end() && extensions->is_array())
        for (const auto& extension : *extensions)
          if (extension.is_string() && !extension.get<std::string>().empty())
            out.patterns.push_back(extension_pattern(extension.get<std::string>()));
      // A filter without usable extensions is still added, with an empty pattern list.
      options.filters.push_back(std::move(out));
    }
  }

  std::string default_path = text_or_empty(given, "defaultPath");
  // With "/data/R-1.pdf" and an existing /data, the dialog starts in /data, and a save dialog
  // proposes "R-1.pdf". If the path is itself a folder, no name is proposed.
  if (!default_path.empty()) {
    std::filesystem::path path(default_path);
    if (is_folder(path)) {
      options.start_folder = path.string();
    } else {
      // A folder that does not exist (a PDF folder since removed) is left to
      // the dialog's own choice; the file name is still proposed.
      if (path.has_parent_path() && is_folder(path.parent_path())) options.start_folder = path.parent_path().string();
      if (save && path.has_filename()) options.proposed_name = path.filename().string();
    }
  }
  return options;
}

}  // namespace lasuro::dialog
