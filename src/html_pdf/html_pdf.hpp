#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lib/app_handle.hpp"
#include "lib/result.hpp"

namespace lasuro::html_pdf {

// Writes only where the user chose (see export_target.hpp).
Result<std::string> export_html_pdf(const std::string& html, const std::string& output_pdf, const AppHandle& app);
Result<std::vector<std::uint8_t>> preview_html_pdf(const std::string& html);

// Whether the extension of the path's last component is "pdf"; a name whose
// only dot is its first character (".pdf") has no extension. With
// ignore_case, "PDF" and "Pdf" pass as well. A path with a NUL byte never
// passes.
bool has_pdf_extension(std::string_view path, bool ignore_case);

}  // namespace lasuro::html_pdf
