#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.hpp"

namespace lasuro::html_pdf {

Result<std::string> export_html_pdf(const std::string& html, const std::string& output_pdf);
Result<std::vector<std::uint8_t>> preview_html_pdf(const std::string& html);

// Whether the extension of the path's last component is "pdf"; a name whose
// only dot is its first character (".pdf") has no extension. With
// ignore_case, "PDF" and "Pdf" pass as well. A path with a NUL byte never
// passes.
bool has_pdf_extension(std::string_view path, bool ignore_case);

// The steps every export of an HTML text to a PDF at the user's path shares:
// the target's folder is created, the HTML is written as html_name into a
// private temporary folder named after temp_prefix, and WeasyPrint writes the
// PDF straight to output_pdf. Answers output_pdf. The restart and extension
// checks stay with the caller, whose rules differ.
Result<std::string> write_html_as_pdf(const std::string& html, const std::string& output_pdf,
                                      std::string_view temp_prefix, std::string_view html_name);

}  // namespace lasuro::html_pdf
