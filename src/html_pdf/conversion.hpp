#pragma once

// The one path from an HTML text to a PDF file that every export, preview
// and print job takes: a private temporary folder (0700), the HTML written
// into it, the converter run on it, and its result checked.

#include <filesystem>
#include <string>
#include <string_view>

#include "external_command/external_command.hpp"
#include "lib/result.hpp"

namespace lasuro::html_pdf {

// How a caller words the failures of the shared steps. Each text is followed
// by the system's reason, or for `failed` by the converter's report.
struct ConversionTexts {
  const char* temp_folder;  // the private folder cannot be created
  const char* html_file;    // the HTML cannot be written into it
  const char* failed;       // the converter failed or wrote no file
};

// A finished PDF inside its private folder; both go when the object goes.
struct ConvertedPdf {
  external_command::TempDir folder;
  std::filesystem::path pdf;
};

// Writes the HTML as html_name into a new private folder "<temp_prefix>-…",
// runs the converter on it with a PDF of the same stem beside it, and answers
// that PDF. The conversion counts as done when the converter exited with code
// 0 and the PDF exists as a regular file; warnings it printed are dropped. A converter that
// cannot be started fails with "WeasyPrint konnte nicht gestartet werden: ".
Result<ConvertedPdf> convert_html(const std::string& html, std::string_view temp_prefix, std::string_view html_name,
                                  const ConversionTexts& texts);

}  // namespace lasuro::html_pdf
