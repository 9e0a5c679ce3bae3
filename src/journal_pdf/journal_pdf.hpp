/*
 * Declares the PDF export that accepts only targets with a lower-case pdf extension.
 */
#pragma once

#include <string>

#include "lib/app_handle.hpp"
#include "lib/result.hpp"

namespace lasuro::journal_pdf {

Result<std::string> export_journal_pdf(const std::string& html, const std::string& output_pdf, const AppHandle& app);

}  // namespace lasuro::journal_pdf
