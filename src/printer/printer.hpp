/*
 * Declares calls that list printers, read one printer's options and print HTML or a PDF file. Each
 * returns a Result, so callers must check for failure before using the value.
 */
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "lib/result.hpp"

namespace lasuro::printer {

Result<std::vector<std::string>> list_printers();
Result<std::string> get_printer_options(const std::string& printer);
Result<std::string> print_html(const std::string& printer, const std::string& html, std::uint32_t copies,
                               const std::string& orientation, const std::map<std::string, std::string>& options);
Result<std::string> print_pdf(const std::string& printer, const std::string& pdf_path, std::uint32_t copies,
                              const std::string& orientation);

}  // namespace lasuro::printer
