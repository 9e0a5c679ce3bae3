#pragma once

#include <string>

#include "lib/json.hpp"
#include "lib/result.hpp"

namespace lasuro::zugferd_xml_validation {

struct XmlValidationResult {
  bool available = false;
  bool xsd_ok = false;
  bool schematron_ok = false;
  bool ok = false;
  std::string summary;
  std::string details;
};
LASURO_JSON_RECORD(XmlValidationResult, available, xsd_ok, schematron_ok, ok, summary, details)

struct XmlToolStatus {
  bool saxon_he = false;
  bool xmllint = false;
};
LASURO_JSON_RECORD(XmlToolStatus, saxon_he, xmllint)

// Checks a CII file against the schema (xmllint) and the compiled Schematron
// rules (Saxon-HE). Never fails: missing files and tools are reported inside
// the record, with `available` false.
XmlValidationResult validate_zugferd_xml_paths(const std::string& xml_path, const std::string& schema_path,
                                               const std::string& schematron_xsl_path);

Result<XmlValidationResult> validate_zugferd_xml(const std::string& xml_path, const std::string& schema_path,
                                         const std::string& schematron_xsl_path);
XmlToolStatus zugferd_xml_tool_status();

}  // namespace lasuro::zugferd_xml_validation
