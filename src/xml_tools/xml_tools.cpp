#include "xml_tools/xml_tools.hpp"

#include <cctype>
#include <sys/stat.h>

namespace lasuro::xml_tools {
namespace {

namespace ec = external_command;

bool is_scheme_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '-' || c == '.';
}

}  // namespace

bool looks_like_url(std::string_view path) {
  if (path.empty() || std::isalpha(static_cast<unsigned char>(path.front())) == 0) return false;
  std::size_t at = 1;
  while (at < path.size() && is_scheme_char(path[at])) ++at;
  return at < path.size() && path[at] == ':';
}

bool has_doctype(std::string_view xml) {
  constexpr std::string_view kMark = "<!DOCTYPE";
  // '<' occurs in the mark only at its start, so a mismatch restarts the
  // match there and nothing is missed.
  std::size_t matched = 0;
  for (char c : xml) {
    if (c == '\0') continue;
    if (c == kMark[matched]) {
      if (++matched == kMark.size()) return true;
    } else {
      matched = c == kMark[0] ? 1 : 0;
    }
  }
  return false;
}

std::optional<std::string> refusal_of_file(std::string_view kind, const std::string& path) {
  const std::string not_local = std::string(kind) + "-Pfad ist keine lokale Datei.";
  if (looks_like_url(path)) return not_local;
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return std::nullopt;
  // A device or a pipe (/dev/zero, /dev/stdin) would never end.
  if (!S_ISREG(info.st_mode)) return not_local;
  auto bytes = ec::read_file(path);
  if (bytes && has_doctype(*bytes)) return doctype_refusal(kind);
  return std::nullopt;
}

std::string doctype_refusal(std::string_view kind) {
  return std::string(kind) + "-Datei enthält eine DOCTYPE-Deklaration und wird nicht geprüft.";
}

external_command::Command xmllint_schema_check(const std::string& schema, const std::string& xml) {
  return {"xmllint", {"--nonet", "--noout", "--schema", ec::path_argument(schema), ec::path_argument(xml)}, {}};
}

external_command::Command saxon_transform(const std::string& xml, const std::string& xsl) {
  // Saxon would parse with the distribution's Xerces, which knows no access
  // restrictions; Java's own parser does, for the document, the stylesheet
  // and whatever they import alike. With both restrictions empty it loads no
  // DTD and no external entity by any protocol, file: included.
  // Saxon reads its arguments as "-name:value", so the paths need no guard.
  return {"java",
          {"-Djavax.xml.parsers.SAXParserFactory=com.sun.org.apache.xerces.internal.jaxp.SAXParserFactoryImpl",
           "-Djavax.xml.accessExternalDTD=", "-Djavax.xml.accessExternalSchema=", "-jar", kSaxonJar, "-s:" + xml,
           "-xsl:" + xsl},
          {}};
}

}  // namespace lasuro::xml_tools
