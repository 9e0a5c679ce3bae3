#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lib/result.hpp"

namespace lasuro::html_pdf {

Result<std::string> export_html_pdf(const std::string& html, const std::string& output_pdf);
Result<std::vector<std::uint8_t>> preview_html_pdf(const std::string& html);

}  // namespace lasuro::html_pdf
