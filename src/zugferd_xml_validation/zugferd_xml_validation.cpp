#include "zugferd_xml_validation/zugferd_xml_validation.hpp"

#include <filesystem>
#include <unistd.h>

#include "lib/not_available.hpp"

namespace lasuro::zugferd_xml_validation {
namespace {

bool on_search_path(const char* program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string_view rest(path);
  while (!rest.empty()) {
    auto colon = rest.find(':');
    auto dir = rest.substr(0, colon);
    auto candidate = std::filesystem::path(dir.empty() ? "." : std::string(dir)) / program;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return false;
}

}  // namespace

Result<XmlValidationResult> validate_zugferd_xml(const std::string&, const std::string&, const std::string&) {
  return fail(kNotAvailableText);
}

XmlToolStatus zugferd_xml_tool_status() {
  std::error_code ec;
  return XmlToolStatus{std::filesystem::exists("/usr/share/java/Saxon-HE.jar", ec) && on_search_path("java"),
                       on_search_path("xmllint")};
}

}  // namespace lasuro::zugferd_xml_validation
