#pragma once

#include <string>

#include "lib/result.hpp"

namespace lasuro::journal_pdf {

Result<std::string> export_journal_pdf(const std::string& html, const std::string& output_pdf);

}  // namespace lasuro::journal_pdf
