/*
 * Checks an invoice XML file in two passes, against an XSD schema with xmllint and then against a
 * Schematron stylesheet with Saxon, and folds both verdicts and the tools' output into one record.
 * The three paths are screened before either tool starts, and the first one refused or missing
 * ends the check. Saxon runs even when the schema check has failed, so one call brings the
 * findings of both. Callers have to read `available` before `ok`, because a check that could not
 * run has `ok` false as well.
 */
#include "zugferd_xml_validation/zugferd_xml_validation.hpp"

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "external_command/external_command.hpp"
#include "xml_tools/xml_tools.hpp"

namespace lasuro::zugferd_xml_validation {
namespace {

namespace ec = external_command;

// An empty PATH entry between two colons stands for the current directory: "/usr/bin::/bin" is
// tried as "/usr/bin", "." and "/bin".
bool on_search_path(const char* program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string_view rest(path);
  while (!rest.empty()) {
    auto colon = rest.find(':');
    auto dir = rest.substr(0, colon);
    auto candidate = std::filesystem::path(dir.empty() ? "." : std::string(dir)) / program;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    // Without this break the last entry would loop forever: npos + 1 wraps to 0, and nothing would
    // be removed from `rest`.
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return false;
}

bool file_exists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

std::string tool_text(const ec::Outcome& outcome) {
  return ec::lossy_utf8(outcome.out) + ec::lossy_utf8(outcome.err);
}

std::string lower(std::string text) {
  // Only ASCII letters change, so the bytes of UTF-8 characters such as "ü" pass through
  // untouched.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return text;
}

XmlValidationResult unavailable(std::string summary, std::string details) {
  return XmlValidationResult{false, false, false, false, std::move(summary), std::move(details)};
}

}  // namespace

XmlValidationResult validate_zugferd_xml_paths(const std::string& xml_path, const std::string& schema_path,
                                               const std::string& schematron_xsl_path) {
  const std::pair<const char*, const std::string*> files[] = {
      {"XML", &xml_path}, {"XSD", &schema_path}, {"Schematron/XSLT", &schematron_xsl_path}};
  for (const auto& [kind, path] : files) {
    // The refusal comes first because it lets a missing file through, which the next line then
    // reports.
    if (auto refusal = xml_tools::refusal_of_file(kind, *path)) return unavailable(*refusal, *path);
    if (!file_exists(*path)) return unavailable(std::string(kind) + "-Datei fehlt.", *path);
  }

  auto xmllint = ec::run(xml_tools::xmllint_schema_check(schema_path, xml_path));
  if (!xmllint) return unavailable("xmllint ist nicht verfügbar.", xmllint.error());
  const std::string xsd_text = tool_text(*xmllint);
  const bool xsd_ok = xmllint->succeeded();

  auto saxon = ec::run(xml_tools::saxon_transform(xml_path, schematron_xsl_path));
  if (!saxon) {
    // The schema verdict and its text are kept, although the record as a whole counts as not
    // available.
    return XmlValidationResult{false, xsd_ok, false, false, "Saxon HE ist nicht verfügbar.",
                               "XSD:\n" + xsd_text + "\nSaxon: " + saxon.error()};
  }
  // A broken rule shows up as a failed-assert element in the report, not necessarily in Saxon's
  // exit status, so both are looked at.
  const std::string schematron_text = tool_text(*saxon);
  // Every failed assertion fails, warnings included: the official rules mark
  // as warnings what recipients' validators reject.
  const bool schematron_ok = saxon->succeeded() && lower(schematron_text).find("failed-assert") == std::string::npos;
  const bool ok = xsd_ok && schematron_ok;
  return XmlValidationResult{true, xsd_ok, schematron_ok, ok,
                             ok ? "XSD- und Schematron-Prüfung bestanden." : "ZUGFeRD-XML-Prüfung nicht bestanden.",
                             "XSD:\n" + xsd_text + "\n\nSchematron/SVRL:\n" + schematron_text};
}

Result<XmlValidationResult> validate_zugferd_xml(const std::string& xml_path, const std::string& schema_path,
                                                 const std::string& schematron_xsl_path) {
  // The result never holds an error; failures are inside the record.
  return validate_zugferd_xml_paths(xml_path, schema_path, schematron_xsl_path);
}

XmlToolStatus zugferd_xml_tool_status() {
  std::error_code error;
  // With the error_code, exists() reports false instead of throwing. The jar counts only together
  // with a java to run it.
  return XmlToolStatus{std::filesystem::exists(xml_tools::kSaxonJar, error) && on_search_path("java"), on_search_path("xmllint")};
}

}  // namespace lasuro::zugferd_xml_validation
